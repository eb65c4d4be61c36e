// The character stream in pieces of any size gives the local screen that the same bytes give
// one at a time (the step-by-step way, one byte and one sequence at a time): every cell, the
// cursor, the attribute, the saved cursor, the bells and whether a sequence is under way, after
// every piece. Streams are random bytes and ANSI-art-like ones (colours, cursor moves, saves
// and restores, clears, broken, overlong and mode sequences, text, CR, LF, TAB, BS, BEL) from
// fixed seeds, split at random, written plainly and with text areas of several sizes kept,
// from a cursor and attribute anywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace platform {
namespace {

enum class Kind { kRandomBytes, kSequenceBytes, kArt, kPlainText };

// Bytes of the given kind, about `size` of them.
std::string MakeStream(Kind kind, std::size_t size, std::mt19937& rnd) {
  auto below = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
  auto number = [&]() -> std::string {
    switch (below(6)) {
      case 0: return "";
      case 1: return std::to_string(below(3));
      case 2: return std::to_string(below(100));
      case 3: return std::to_string(below(100000));
      default: return std::to_string(below(10));
    }
  };
  auto text = [&](std::string& out, int n) {
    static const char kCells[] = "\xdb\xb0\xb1\xb2\xdc\xdf   abcXYZ.:-\x7f\x80\xff";
    for (int i = 0; i < n; ++i) out += kCells[below(sizeof kCells - 1)];
  };
  std::string out;
  while (out.size() < size) {
    switch (kind) {
      case Kind::kRandomBytes: out += static_cast<char>(below(256)); break;
      case Kind::kSequenceBytes: {
        // Mostly the bytes sequences are made of, so that broken ones of every shape come.
        static const char kBytes[] = "\x1b\x1b\x1b[[[[0123456789;;;mmmCCDAHJKsu?\r\n\t\b\x07 a\xdb";
        out += kBytes[below(sizeof kBytes - 1)];
        break;
      }
      case Kind::kArt: {
        const int r = below(100);
        if (r < 30) {
          text(out, 1 + below(r < 3 ? 90 : 24));
        } else if (r < 55) {
          // Colours in the forms art uses, and every attribute the model knows.
          static const char* const kForms[] = {"0;1;%d;%d", "1;%d;%d", "%d;%d", "%d", "0",
                                               "",          "%d;%d;5", "7",     "27", "8",
                                               "22;25",     "39;49",   ";%d",   "%d;"};
          std::string form = kForms[below(sizeof kForms / sizeof kForms[0])], sgr;
          for (std::size_t i = 0; i < form.size(); ++i) {
            if (form[i] == '%') {
              sgr += std::to_string(below(4) == 0 ? below(60) : 30 + below(8) + 10 * below(2));
              ++i;
            } else {
              sgr += form[i];
            }
          }
          out += "\x1b[" + sgr + "m";
        } else if (r < 68) {
          static const char kMoves[] = "CCCCDAB";
          out += "\x1b[" + number() + kMoves[below(sizeof kMoves - 1)];
        } else if (r < 72) {
          out += "\x1b[" + number() + ";" + number() + (below(2) ? "H" : "f");
        } else if (r < 76) {
          out += below(2) ? "\x1b[s" : "\x1b[u";
        } else if (r < 79) {
          static const char* const kClears[] = {"\x1b[2J", "\x1b[J", "\x1b[K", "\x1b[0K",
                                                "\x1b[1K"};
          out += kClears[below(5)];
        } else if (r < 84) {
          // Broken and odd: a control or a high byte inside, no '[', a mode, parameters
          // around the sixteen bytes looked at in one go, and too many of them, NULs.
          switch (below(8)) {
            case 0: out += std::string("\x1b[1;3") + "\r\n\x07\t\b\x80"[below(6)]; break;
            case 1: out += "\x1b" + std::string(1, "a7M\x1b"[below(4)]); break;
            case 2: out += below(2) ? "\x1b[?25h" : "\x1b[=3h"; break;
            case 3:
              out +=
                  "\x1b[" + std::string(10 + below(5), '0') + std::to_string(30 + below(8)) + "m";
              break;
            case 4: out += "\x1b[" + std::string(30 + below(6), ';') + "C"; break;
            case 5:
              out += "\x1b[" + std::string(11 + below(5), '0') + std::to_string(below(10)) + "C";
              break;
            case 6:
              // Broken by NULs, with a byte that could end a sequence beyond them.
              out += "\x1b[" + std::string(10 + below(6), '\0') + "1m";
              break;
            default: out += "\x1b[1;31"; break;  // cut off by what comes next
          }
        } else {
          static const char* const kControls[] = {"\r\n", "\r\n", "\r", "\n", "\t", "\b", "\x07"};
          out += kControls[below(7)];
        }
        break;
      }
      case Kind::kPlainText: {
        // Lines, long and short, now and then a colour, so that whole screens of text scroll
        // away within one piece.
        if (below(20) == 0) out += "\x1b[" + std::to_string(30 + below(8)) + "m";
        text(out, below(8) == 0 ? 80 + below(100) : below(60));
        out += below(5) == 0 ? "\n" : "\r\n";
        break;
      }
    }
  }
  return out;
}

// Writes one byte at a time; with a text area kept, scrolls the area after each byte that
// left the cursor below it.
void WriteSingly(ScreenModel& m, std::string_view bytes, int last_row) {
  for (char c : bytes) {
    m.Write(std::string_view(&c, 1));
    if (last_row == 0 || m.CursorY() <= last_row) continue;
    uint8_t* mem = m.Memory();
    std::memmove(mem, mem + 160, static_cast<std::size_t>(last_row - 1) * 160);
    for (int col = 0; col < 80; ++col) mem[(last_row - 1) * 160 + col * 2] = ' ';
    m.SetCursor(m.CursorX(), last_row);
  }
}

void ExpectSame(const ScreenModel& bulk, const ScreenModel& single) {
  ASSERT_EQ(bulk.CursorX(), single.CursorX());
  ASSERT_EQ(bulk.CursorY(), single.CursorY());
  ASSERT_EQ(bulk.Attr(), single.Attr());
  ASSERT_EQ(bulk.bells(), single.bells());
  ASSERT_EQ(bulk.InSequence(), single.InSequence());
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int col = 1; col <= ScreenModel::kCols; ++col) {
      if (bulk.At(col, row) == single.At(col, row)) continue;
      FAIL() << "cell " << col << "," << row << ": '" << bulk.At(col, row).ch << "' "
             << int{bulk.At(col, row).attr} << " against '" << single.At(col, row).ch << "' "
             << int{single.At(col, row).attr};
    }
  }
  if (!bulk.InSequence()) {
    // The saved cursor, as a restore shows it.
    ScreenModel a = bulk, b = single;
    a.Write("\x1b[u");
    b.Write("\x1b[u");
    ASSERT_EQ(a.CursorX(), b.CursorX()) << "saved cursor";
    ASSERT_EQ(a.CursorY(), b.CursorY()) << "saved cursor";
  }
}

struct BulkCase {
  const char* name;
  Kind kind;
  std::size_t bytes;
};
// A case prints as its name in test listings.
inline void PrintTo(const BulkCase& c, std::ostream* os) { *os << c.name; }

class ScreenModelBulk : public ::testing::TestWithParam<BulkCase> {};

TEST_P(ScreenModelBulk, PiecesGiveTheScreenOfSingleBytes) {
  const BulkCase& c = GetParam();
  for (int last_row : {0, 1, 2, 12, 23, 24, 25}) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(::testing::Message() << "last row " << last_row << ", seed " << seed);
      std::mt19937 rnd(seed * 7919 + static_cast<unsigned>(last_row));
      const std::string stream = MakeStream(c.kind, c.bytes, rnd);
      // The models are large (a table of known sequences): kept off the stack.
      auto bulk = std::make_unique<ScreenModel>(), single = std::make_unique<ScreenModel>();
      const int x = 1 + static_cast<int>(rnd() % 80), y = 1 + static_cast<int>(rnd() % 25);
      const auto attr = static_cast<uint8_t>(rnd());
      for (ScreenModel* m : {bulk.get(), single.get()}) {
        m->SetCursor(x, y);
        m->SetAttr(attr);
      }
      std::size_t at = 0;
      for (int piece = 0; at < stream.size(); ++piece) {
        // Pieces of a few bytes, of dozens, of hundreds and of thousands, so that sequences
        // are cut everywhere and long runs are taken at once.
        const unsigned shape = rnd() % 20;
        const std::size_t most = shape < 6 ? 3 : shape < 14 ? 80 : shape < 19 ? 600 : 6000;
        const std::size_t n = std::min(stream.size() - at, 1 + rnd() % most);
        const std::string_view bytes(stream.data() + at, n);
        at += n;
        if (last_row == 0) {
          bulk->Write(bytes);
        } else {
          bulk->WriteKeepingRows(bytes, last_row);
        }
        WriteSingly(*single, bytes, last_row);
        SCOPED_TRACE(::testing::Message() << "piece " << piece << " ending at byte " << at);
        ExpectSame(*bulk, *single);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, ScreenModelBulk,
                         ::testing::Values(BulkCase{"RandomBytes", Kind::kRandomBytes, 6000},
                                           BulkCase{"SequenceBytes", Kind::kSequenceBytes, 8000},
                                           BulkCase{"AnsiArt", Kind::kArt, 12000},
                                           BulkCase{"PlainText", Kind::kPlainText, 12000}),
                         [](const ::testing::TestParamInfo<BulkCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace platform
