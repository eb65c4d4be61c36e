// A long write that leaves out what scrolls away unseen gives the screen that interpreting
// every byte gives: every cell, the cursor, the attribute, the saved cursor, the bells and
// whether a sequence is under way, after every piece. The streams are ANSI art of the kind
// that lets bytes be left out (80-column rows on the wrap, CR LF, colours with resets,
// ESC[nC), with now and then what must keep them (saved and restored cursors, upward and
// absolute moves, clears, gaps left by ESC[nC on short rows, a lone CR or LF, TAB, BS, BEL,
// modes and broken sequences, sequences cut between pieces), written with text areas of
// several sizes (rows 1-23 among them) while the status line's rows are written directly and
// the cursor is put anywhere between pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace platform {
namespace {

// What keeps bytes from being left out, one kind at a time.
// clang-format off
const char* const kOdd[] = {
    "\x1b[s", "\x1b[u", "\x1b[2A", "\x1b[A", "\x1b[5;10H", "\x1b[H", "\x1b[2J", "\x1b[J",
    "\x1b[K", "\x1b[1K", "\x1b[3B", "\r", "\n", "\t", "\b", "\x07", "\x1b[?7h",
    "\x1b[1;3\x07", "\x1b" "7", "\x1b[12;40f", "\x1b[5;8m",
    "\x1b[1;3;4;5;6;7;8;9;0;1;2;3;4;5;6;7;8;9m", "\x1b[3D", "\x1b[D", "\b\b\b",
    "\r\n\x1b[30C", "\r\n\x1b[20C\x1b[K", "\x1b[35;47m", "\x1b[25;5;22;1m"};
// clang-format on
constexpr int kOddKinds = sizeof kOdd / sizeof kOdd[0];

// Rows of art; `odd` (one of kOdd, or -1: any of them) at about `rate` in a thousand steps,
// with colour resets in the SGRs, without them, or with foreground colours alone.
enum class Colours { kResets, kNoResets, kForegrounds };
std::string MakeArt(std::size_t size, int odd, int rate, Colours colours, std::mt19937& rnd) {
  auto below = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
  static const char kCells[] = "\xdb\xb0\xb1\xb2\xdc\xdf  ab.\x01";
  std::string out;
  while (out.size() < size) {
    int col = 0;
    while (col < 80) {
      if (below(1000) < rate) {
        out += kOdd[odd >= 0 ? odd : below(kOddKinds)];
        continue;
      }
      const int r = below(100);
      if (r < 10 && col > 0 && col < 70) {
        const int n = 1 + below(9);
        out += "\x1b[" + std::to_string(n) + "C";
        col += n;
        continue;
      }
      if (r < 60) {
        static const char* const kWithResets[] = {"0;1;%d;%d", "1;%d;%d", "0;%d", "%d;%d",
                                                  "%d",        "0",       "",     "%d;0"};
        static const char* const kWithout[] = {"1;%d;%d", "%d;%d", "%d", "22;%d", "5;%d", "25;%d"};
        const std::string form = colours == Colours::kResets     ? kWithResets[below(8)]
                                 : colours == Colours::kNoResets ? kWithout[below(6)]
                                                                 : "%d";
        std::string sgr;
        for (std::size_t i = 0; i < form.size(); ++i) {
          if (form[i] == '%') {
            const int tens = colours == Colours::kForegrounds ? 0 : below(2);
            sgr += std::to_string(30 + below(8) + 10 * tens);
            ++i;
          } else {
            sgr += form[i];
          }
        }
        out += "\x1b[" + sgr + "m";
      }
      const int run = std::min(80 - col, 1 + below(20));
      for (int i = 0; i < run; ++i) out += kCells[below(sizeof kCells - 1)];
      col += run;
    }
    // Half the rows end on the wrap; now and then a short row leaves columns unwritten.
    if (below(2) == 0) out += "\r\n";
    if (below(1000) < rate * 4) {
      out += std::string(static_cast<std::size_t>(below(60)), 'x') + "\r\n";
    }
  }
  return out;
}

void ExpectSame(const ScreenModel& skipping, const ScreenModel& full) {
  ASSERT_EQ(skipping.CursorX(), full.CursorX());
  ASSERT_EQ(skipping.CursorY(), full.CursorY());
  ASSERT_EQ(skipping.Attr(), full.Attr());
  ASSERT_EQ(skipping.bells(), full.bells());
  ASSERT_EQ(skipping.InSequence(), full.InSequence());
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int col = 1; col <= ScreenModel::kCols; ++col) {
      if (skipping.At(col, row) == full.At(col, row)) continue;
      FAIL() << "cell " << col << "," << row << ": '" << skipping.At(col, row).ch << "' "
             << int{skipping.At(col, row).attr} << " against '" << full.At(col, row).ch << "' "
             << int{full.At(col, row).attr};
    }
  }
  // The saved cursor, as a restore shows it (a restore after a sequence under way breaks it
  // first, in both alike).
  auto a = std::make_unique<ScreenModel>(skipping), b = std::make_unique<ScreenModel>(full);
  a->Write("\x18\x1b[u");
  b->Write("\x18\x1b[u");
  ASSERT_EQ(a->CursorX(), b->CursorX()) << "saved cursor";
  ASSERT_EQ(a->CursorY(), b->CursorY()) << "saved cursor";
}

// Writes `stream` in pieces to a model that leaves bytes out and to one that does not, with
// rows 1 to `last_row` kept, comparing them after every piece; adds to `skipped` what was
// left out.
void Compare(const std::string& stream, int last_row, std::mt19937& rnd, uint64_t* skipped) {
  // The models are large (a table of known sequences): kept off the stack.
  auto skipping = std::make_unique<ScreenModel>(), full = std::make_unique<ScreenModel>();
  skipping->SkipFromBytes(0);
  full->SkipFromBytes(SIZE_MAX);
  // A screen of anything to begin with: a cell taken from before a tail shows.
  for (int i = 0; i < ScreenModel::kBytes; ++i) {
    const auto b = static_cast<uint8_t>(rnd());
    skipping->Memory()[i] = full->Memory()[i] = b;
  }
  std::size_t at = 0;
  for (int piece = 0; at < stream.size(); ++piece) {
    // Between pieces, what the door does besides: the status line written directly, the
    // cursor put anywhere (below the area too), a colour set.
    const unsigned between = rnd() % 8;
    for (ScreenModel* m : {skipping.get(), full.get()}) {
      if (between == 0) m->Put(1 + piece % 80, 24 + piece % 2, Cell{'S', 0x1F});
      if (between == 1) m->SetCursor(1 + piece % 80, 1 + piece % 25);
      if (between == 2) m->SetAttr(static_cast<uint8_t>(piece));
    }
    const unsigned shape = rnd() % 10;
    const std::size_t most = shape < 2 ? 40 : shape < 5 ? 3000 : 20000;
    const std::size_t n = std::min(stream.size() - at, 1 + rnd() % most);
    const std::string_view bytes(stream.data() + at, n);
    at += n;
    skipping->WriteKeepingRows(bytes, last_row);
    full->WriteKeepingRows(bytes, last_row);
    SCOPED_TRACE(::testing::Message() << "piece " << piece << " ending at byte " << at);
    ExpectSame(*skipping, *full);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(full->skipped(), 0u);
  *skipped += skipping->skipped();
}

TEST(ScreenModelSkip, LeavingOutWhatScrollsAwayGivesTheScreenOfEveryByte) {
  uint64_t skipped = 0, written = 0;  // of the streams with nothing odd in them
  for (int last_row : {23, 25, 24, 12, 3, 1}) {
    for (Colours colours : {Colours::kResets, Colours::kNoResets, Colours::kForegrounds}) {
      for (unsigned seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(::testing::Message() << "last row " << last_row << ", colours "
                                          << static_cast<int>(colours) << ", seed " << seed);
        std::mt19937 rnd(seed * 104729 +
                         static_cast<unsigned>(last_row * 3 + static_cast<int>(colours)));
        const std::string stream = MakeArt(100000, -1, 0, colours, rnd);
        const bool resets = colours == Colours::kResets;
        if (resets) written += stream.size();
        uint64_t none = 0;
        Compare(stream, last_row, rnd, resets ? &skipped : &none);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
  // Streams like these are mostly left out: the test sees that way at work, not only the way
  // that keeps every byte.
  EXPECT_GT(skipped, written / 2);
}

// Each thing that can reach back before a tail, alone and then all mixed, at a rate that lets
// tails with it in them be tried.
TEST(ScreenModelSkip, WhatReachesBackIsFollowedOrKeepsTheBytes) {
  for (int odd = -1; odd < kOddKinds; ++odd) {
    for (int last_row : {23, 25, 7}) {
      for (int rate : {2, 10, 60}) {
        SCOPED_TRACE(::testing::Message() << "odd " << (odd < 0 ? "all" : kOdd[odd])
                                          << ", last row " << last_row << ", rate " << rate);
        std::mt19937 rnd(static_cast<unsigned>(odd * 1000 + last_row * 10 + rate + 7));
        uint64_t skipped = 0;
        Compare(MakeArt(60000, odd, rate, Colours::kResets, rnd), last_row, rnd, &skipped);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Writes of dense art left out in part on the door's text area (rows 1-23) give what every
// byte gives, and a write that clears or saves before its tail is taken whole.
TEST(ScreenModelSkip, WhatReachesBeforeTheTailKeepsTheWholeWrite) {
  std::mt19937 rnd(7);
  const std::string art = MakeArt(30000, -1, 0, Colours::kResets, rnd);
  struct Row {
    const char* name;
    std::string before;
    bool skips;
  };
  const Row rows[] = {
      {"art alone", "", true},
      {"a clear", "\x1b[2J", false},
      {"a clear with its ESC in the write before", "[2J", false},
      {"a save", "\x1b[s", false},
      {"a save cut after its parameters", ";5s", false},
      {"a restore", "\x1b[u", true},
      {"bells", "\x07\x07\x1b[1;\x07m", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto skipping = std::make_unique<ScreenModel>(), full = std::make_unique<ScreenModel>();
    skipping->SkipFromBytes(0);
    full->SkipFromBytes(SIZE_MAX);
    const std::string bytes = r.before + art;
    for (ScreenModel* m : {skipping.get(), full.get()}) {
      m->Write("\x1b[5;5H\x1b[s\x1b[10;1H");
      m->Put(1, 24, Cell{'S', 0x1F});
      m->WriteKeepingRows(bytes, 23);
    }
    ExpectSame(*skipping, *full);
    EXPECT_EQ(skipping->skipped() > 0, r.skips);
  }
}

// Text of short lines, whose last columns no row writes, left out before a tail: what the
// bytes before it never write is known from the rows as they were, so long as nothing in them
// reaches elsewhere. Each thing that must keep the bytes is mixed in alone, now and then.
TEST(ScreenModelSkip, ShortLinesAreLeftOutWhereTheColumnsTheyNeverWriteAreKnown) {
  struct Kind {
    const char* name;
    const char* odd;  // put in now and then, between or inside lines
    int widest;       // the widest line
    bool skips;       // long writes of it are left out in part with rows 1-23 or 1 kept
  };
  const Kind kinds[] = {
      {"short lines", "", 79, true},
      {"lines that end on the wrap", "", 80, false},
      {"bells and backspaces", "\x07\b", 60, true},
      {"a glyph below 20h", "\x01", 60, false},
      {"a TAB", "\t", 60, false},
      {"a move right", "\x1b[5C", 60, false},
      {"a clear to the row's end", "\x1b[K", 60, false},
      {"a move up", "\x1b[A", 60, false},
      {"a lone LF", "\n", 70, false},
      {"a lone CR", "\r", 70, true},
      {"a mode", "\x1b[?7h", 60, false},
      {"a save", "\x1b[s", 60, false},
      {"a clear", "\x1b[2J", 60, false},
      {"a colour without a reset", "\x1b[1;44m", 60, true},
  };
  for (const Kind& kind : kinds) {
    for (int last_row : {23, 25, 1}) {
      SCOPED_TRACE(::testing::Message() << kind.name << ", last row " << last_row);
      std::mt19937 rnd(static_cast<unsigned>(last_row * 31 + kind.widest));
      auto below = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
      std::string stream;
      while (stream.size() < 600000) {
        const int width = 1 + below(kind.widest);
        const int colour_at = below(4) == 0 ? below(width) : -1;
        for (int col = 0; col < width; ++col) {
          if (col == colour_at) {
            stream += std::string("\x1b[") + (below(2) ? "0;" : "1;") +
                      std::to_string(30 + below(8)) + ";" + std::to_string(40 + below(8)) + "m";
          }
          if (below(3000) == 0) stream += kind.odd;
          stream += static_cast<char>(below(5) == 0 ? ' ' : 'a' + below(26));
        }
        if (width < 80 || below(2) == 0) stream += "\r\n";
      }
      auto skipping = std::make_unique<ScreenModel>(), full = std::make_unique<ScreenModel>();
      skipping->SkipFromBytes(ScreenModel::kSkipFromBytes);  // the tails of the door's writes
      full->SkipFromBytes(SIZE_MAX);
      // From a screen of anything, the cursor anywhere.
      for (int i = 0; i < ScreenModel::kBytes; ++i) {
        skipping->Memory()[i] = full->Memory()[i] = static_cast<uint8_t>(rnd());
      }
      std::size_t at = 0;
      for (int piece = 0; at < stream.size(); ++piece) {
        const int x = 1 + below(80), y = 1 + below(25);
        const auto attr = static_cast<uint8_t>(rnd());
        if (piece % 2 == 0) {
          // Cells of anything, as other writes leave them.
          for (int i = 0; i < ScreenModel::kBytes; ++i) {
            skipping->Memory()[i] = full->Memory()[i] = static_cast<uint8_t>(rnd());
          }
        }
        for (ScreenModel* m : {skipping.get(), full.get()}) {
          if (piece % 3 == 0) m->SetCursor(x, y);
          if (piece % 4 == 1) m->SetAttr(attr);
        }
        const std::size_t n = std::min(stream.size() - at, 1 + rnd() % 150000);
        skipping->WriteKeepingRows(std::string_view(stream).substr(at, n), last_row);
        full->WriteKeepingRows(std::string_view(stream).substr(at, n), last_row);
        at += n;
        SCOPED_TRACE(::testing::Message() << "piece " << piece << " ending at byte " << at);
        ExpectSame(*skipping, *full);
        if (::testing::Test::HasFatalFailure()) return;
      }
      // Text the first way leaves whole (its tail alone proves nothing) is left out in part.
      if (kind.skips && last_row < 25) {
        EXPECT_GT(skipping->skipped(), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace platform
