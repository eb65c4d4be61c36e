// The display interpreter without I/O: the events a display file's bytes give, whatever the
// pieces they come in, and the pager's count of lines.
#include "kit/display_lexer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kit/display_lexer_paths.h"

namespace {

using Kind = kit::DisplayEvent::Kind;
using kit::display_lexer_paths::Path;

// The events of `file` as one string: text as it stands (a CR LF inside it as "[end]"),
// every other event as "[name]" ("[caller:A]" for a code), the file handed over in pieces
// of `piece` bytes (0: whole) the way ShowFile keeps unused bytes for the next call.
// `line_ends` adds up the CR LFs counted inside runs of text.
std::string Events(std::string_view file, bool whole_lines, std::size_t piece = 0,
                   int* line_ends = nullptr) {
  std::string out;
  std::string held;
  std::size_t given = 0;
  auto give = [&] {
    const std::size_t n = piece == 0 ? file.size() - given : std::min(piece, file.size() - given);
    held.append(file.substr(given, n));
    given += n;
  };
  give();
  if (line_ends) *line_ends = 0;
  while (true) {
    const kit::DisplayEvent e = kit::NextDisplayEvent(held, given == file.size(), whole_lines);
    if (e.kind == Kind::kMore) {
      EXPECT_LT(held.size(), 4u) << "an event needs at most three bytes after its first";
      if (given == file.size()) {
        ADD_FAILURE() << "more asked for after the end";
        break;
      }
      give();
      continue;
    }
    if (e.kind == Kind::kEnd) break;
    EXPECT_GT(e.used, 0u);
    switch (e.kind) {
      case Kind::kText: {
        std::string text(e.text);
        int found = 0;
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos; ++found) {
          text.replace(at, 2, "[end]");
        }
        EXPECT_EQ(found, e.line_ends);
        if (line_ends) *line_ends += e.line_ends;
        out += text;
        break;
      }
      case Kind::kLineEnd: out += "[end]"; break;
      case Kind::kWaitForEnter: out += "[enter]"; break;
      case Kind::kNothing: out += "[nothing]"; break;
      case Kind::kPausesOn: out += "[pauses]"; break;
      case Kind::kPausesOff: out += "[nonstop]"; break;
      case Kind::kClearScreen: out += "[clear]"; break;
      case Kind::kOneSecond: out += "[second]"; break;
      case Kind::kCallerInfo:
        out += std::string("[caller:") + static_cast<char>(e.code) + "]";
        break;
      case Kind::kSystemInfo:
        out += std::string("[system:") + static_cast<char>(e.code) + "]";
        break;
      default: out += "[?]"; break;
    }
    held.erase(0, e.used);
  }
  return out;
}

TEST(DisplayLexerTest, EventsOfEachCommandInAnySplit) {
  struct Row {
    const char* name;
    std::string file;
    const char* events;
  };
  const Row rows[] = {
      {"LineEndsOfEachForm", "a\r\nb\rc\nd\r\n\n", "a[end]b[end]c[end]d[end][end]"},
      {"Commands", "\x01\x02\x03\x04\x05\x0c\x17",
       "[enter][nothing][nothing][pauses][nonstop][clear][second]"},
      {"ClearScreenSequence", "a\x1b[2Jb", "a[clear]b"},
      {"OtherEscapesAreText", "\x1b[1;31mred\x1b[2K\x1b[2", "\x1b[1;31mred\x1b[2K\x1b[2"},
      {"InformationCodes",
       "\x06"
       "A\x0b"
       "Ox",
       "[caller:A][system:O]x"},
      {"CodeAtALineEndStandsForNothing", "\x06\r\n\x0b", "[nothing][end][nothing]"},
      {"OrdinaryControlsAreText", "\x07\x08\x09\x0e\x1f", "\x07\x08\x09\x0e\x1f"},
      {"HighBytesAreText", "\xdb\xb0\xff", "\xdb\xb0\xff"},
      // Nothing after a 1Ah counts, whatever is ahead of it or follows it.
      {"EndOfFileByteEndsTheFile", "ab\r\ncd\x1a\r\nSAUCE\x01", "ab[end]cd"},
      {"EndOfFileByteAfterACode",
       "x\x06\x1a"
       "A",
       "x[nothing]"},
      {"EndOfFileByteAfterAnEscape",
       "x\x1b[\x1a"
       "2J",
       "x\x1b["},
      {"EndOfFileByteAfterACr", "x\r\x1a\n", "x[end]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (bool whole_lines : {false, true}) {
      for (std::size_t piece = 0; piece <= 4; ++piece) {
        SCOPED_TRACE(testing::Message()
                     << "whole lines " << whole_lines << ", pieces of " << piece);
        EXPECT_EQ(Events(row.file, whole_lines, piece), row.events);
      }
    }
  }
}

// With whole lines a CR LF stays inside the run of text it ends, an empty line's included
// (but a run never begins with one, and a CR or LF alone ends it); without, every line end
// is an event of its own.
TEST(DisplayLexerTest, CrLfStaysInTextOnlyWithWholeLines) {
  const std::string file = "ab\r\ncd\r\n\r\ne\nf";
  int line_ends = 0;
  EXPECT_EQ(Events(file, true, 0, &line_ends), "ab[end]cd[end][end]e[end]f");
  EXPECT_EQ(line_ends, 3) << "the LF alone is an event";
  Events(file, false, 0, &line_ends);
  EXPECT_EQ(line_ends, 0);
}

// Wherever a control byte stands in a long run of text (the run is looked at many bytes at a
// time), the run ends just before the ones that are events of their own and goes on over the
// others; a CR LF taken along is counted.
TEST(DisplayLexerTest, TextRunEndsAtTheRightControlAnywhere) {
  struct Case {
    const char* control;
    bool ends_run;       // with whole lines
    bool ends_run_else;  // without
  };
  const Case kCases[] = {
      {"\x01", true, true},      {"\x02", true, true},   {"\x03", true, true},
      {"\x04", true, true},      {"\x05", true, true},   {"\x06", true, true},
      {"\x0b", true, true},      {"\x0c", true, true},   {"\x17", true, true},
      {"\x1b[2J", true, true},   {"\r", true, true},     {"\n", true, true},
      {"\r\r\n", true, true},    {"\r\n", false, true},  {"\x1b[1m", false, false},
      {"\x1b[2K", false, false}, {"\x07", false, false}, {"\x1f", false, false},
      {"\x1a", true, true},      {"\x00", false, false}};
  for (const Case& c : kCases) {
    for (bool whole_lines : {true, false}) {
      for (std::size_t offset = 1; offset < 40; ++offset) {
        const std::string control(c.control, c.control[0] == 0 ? 1 : std::strlen(c.control));
        const std::string file = std::string(offset, 'x') + control + std::string(40, 'y');
        SCOPED_TRACE(testing::Message()
                     << "control " << static_cast<int>(control[0]) << " of " << control.size()
                     << " at " << offset << ", whole lines " << whole_lines);
        const kit::DisplayEvent e = kit::NextDisplayEvent(file, true, whole_lines);
        ASSERT_EQ(e.kind, Kind::kText);
        const bool ends = whole_lines ? c.ends_run : c.ends_run_else;
        EXPECT_EQ(e.used, ends ? offset : file.size());
        EXPECT_EQ(e.line_ends, !ends && control == "\r\n" ? 1 : 0);
      }
    }
  }
}

// Long text: every byte is used once, in order, whatever the split, and an event never asks
// for more than the three bytes after its first.
TEST(DisplayLexerTest, LongTextIsUsedWholeInAnySplit) {
  std::string file;
  for (int i = 0; i < 2000; ++i) {
    file += "\x1b[" + std::to_string(30 + i % 8) + "m" +
            std::string(static_cast<std::size_t>(i % 19), 'x');
    if (i % 7 == 0) file += "\r\n";
    if (i % 11 == 0) file += "\x1b";
  }
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{17}, std::size_t{4096}}) {
    SCOPED_TRACE(piece);
    std::string held, shown;
    std::size_t given = 0;
    while (true) {
      const kit::DisplayEvent e = kit::NextDisplayEvent(held, given == file.size(), true);
      if (e.kind == Kind::kMore) {
        ASSERT_LT(held.size(), 4u);
        const std::size_t n = std::min(piece, file.size() - given);
        held.append(file, given, n);
        given += n;
        continue;
      }
      if (e.kind == Kind::kEnd) break;
      ASSERT_TRUE(e.kind == Kind::kText || e.kind == Kind::kLineEnd);
      shown += e.kind == Kind::kText ? std::string(e.text) : "\r\n";
      held.erase(0, e.used);
    }
    EXPECT_EQ(shown, file);
  }
}

// The ways of finding a run of text this machine has, each with its name.
std::vector<std::pair<Path, const char*>> PathsHere() {
  std::vector<std::pair<Path, const char*>> paths;
  for (auto [path, name] : {std::pair{Path::kBytes, "bytes"}, std::pair{Path::kSse2, "SSE2"},
                            std::pair{Path::kAvx2, "AVX2"}}) {
    if (kit::display_lexer_paths::Runs(path)) paths.emplace_back(path, name);
  }
  return paths;
}

// `plain` is true exactly when no byte of the run is below 20h but the CR LFs taken along:
// whatever the control byte and wherever it stands, near the edges of the sixteens and
// thirty-twos the bytes are looked at in, or past the first of them.
TEST(DisplayLexerTest, PlainOnlyWithoutControlBytesButCrLfTakenAlong) {
  struct Case {
    std::string name;
    std::string held;
    bool whole_lines;
    std::size_t used;
    int line_ends;
    bool plain;
  };
  const std::string x(100000, 'x');
  std::vector<Case> cases = {
      {"Plain", "hello, world", false, 12, 0, true},
      {"HighBytes", "\xdb\xb0\xff ", false, 4, 0, true},
      {"CrLfTakenAlong", "ab\r\ncd\r\n", true, 8, 2, true},
      {"CrLfEndsTheRun", "ab\r\ncd", false, 2, 0, true},
      {"LoneCrEndsTheRun", "ab\rcd", true, 2, 0, true},
      {"LoneLfEndsTheRun", "ab\ncd", true, 2, 0, true},
      {"CrCrLf", "ab\r\r\n", true, 2, 0, true},
      {"CommandEndsTheRun",
       "ab\x01"
       "cd",
       true, 2, 0, true},
      {"ClearScreenEndsTheRun", "ab\x1b[2Jcd", true, 2, 0, true},
      {"Escape", "a\x1b[1mb", true, 6, 0, false},
      {"EscapeFirst", "\x1b[1mb", true, 5, 0, false},
      {"EscapeNearTheEnd", "ab\x1b[1", true, 2, 0, true},
      {"Tab", "a\tb", true, 3, 0, false},
      {"Backspace", "a\bb", true, 3, 0, false},
      {"Bell",
       "a\x07"
       "b",
       true, 3, 0, false},
      {"Nul", std::string("a\0b", 3), true, 3, 0, false},
      {"EndOfFileByte",
       "a\x1a"
       "b",
       true, 1, 0, true},
      {"UnitSeparator",
       "a\x1f"
       "b",
       true, 3, 0, false},
      {"ControlFirst",
       "\x07"
       "ab",
       true, 3, 0, false},
      {"LongPlain", x, true, x.size(), 0, true},
      {"LongWithTabAtTheEnd", x + "\t", true, x.size() + 1, 0, false},
      {"LongWithEscapeAtTheEnd", x + "\x1b[0m", true, x.size() + 4, 0, false},
  };
  std::string lines;
  for (int i = 0; i < 2000; ++i)
    lines += std::string(static_cast<std::size_t>(1 + i % 83), 'x') + "\r\n";
  cases.push_back({"LongLines", lines, true, lines.size(), 2000, true});
  cases.push_back({"LongLinesThenBell", lines + "\x07", true, lines.size() + 1, 2000, false});
  for (std::size_t n : {1,  14, 15, 16, 17, 18, 19, 20, 30,  31,  32,  33,  34,
                        35, 36, 63, 64, 65, 66, 67, 68, 127, 128, 129, 130, 131}) {
    const std::string xs(n, 'x'), at = " at " + std::to_string(n);
    cases.push_back({"RunOf" + std::to_string(n), xs, true, n, 0, true});
    cases.push_back({"StopAt" + at, xs + "\x0c" + x.substr(0, 80), true, n, 0, true});
    cases.push_back({"TabAt" + at, xs + "\t" + x.substr(0, 80), true, n + 81, 0, false});
    cases.push_back({"TabAtEnd" + at, xs + "\t", true, n + 1, 0, false});
    cases.push_back({"CrLfAt" + at, xs + "\r\n" + x.substr(0, 80), true, n + 82, 1, true});
    cases.push_back({"CrLfEnds" + at, xs + "\r\n", true, n + 2, 1, true});
    cases.push_back({"CrAtEnd" + at, xs + "\r", true, n, 0, true});
    cases.push_back({"EscapeAt" + at, xs + "\x1b[1m" + x.substr(0, 80), true, n + 84, 0, false});
    cases.push_back({"TabAfterStop" + at, xs + "\x04\t", true, n, 0, true});
  }
  for (auto [path, name] : PathsHere()) {
    SCOPED_TRACE(name);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const kit::DisplayEvent e =
          kit::display_lexer_paths::NextDisplayEvent(path, c.held, true, c.whole_lines);
      ASSERT_EQ(e.kind, Kind::kText);
      EXPECT_EQ(e.used, c.used);
      EXPECT_EQ(e.line_ends, c.line_ends);
      EXPECT_EQ(e.plain, c.plain);
    }
  }
  for (const char* other : {"\r\n", "\x01", "\x1b[2J", "\x0c",
                            "\x06"
                            "A"}) {
    EXPECT_FALSE(kit::NextDisplayEvent(other, true, true).plain) << "not a run of text";
  }
}

// One display event, everything in it, as a string to compare.
std::string Describe(const kit::DisplayEvent& e) {
  return std::to_string(static_cast<int>(e.kind)) + " used " + std::to_string(e.used) + " ends " +
         std::to_string(e.line_ends) + (e.plain ? " plain" : "") + " code " +
         std::to_string(e.code);
}

// Files of bytes drawn mostly from the ones that matter to the lexer, with long stretches of
// text between them, in a given density.
std::string RandomFile(uint64_t& seed, std::size_t size, int per_mille_special) {
  static const char kSpecial[] =
      "\r\n\r\n\x1b\x1b[2J\x01\x04\x05\x06\x0b\x0c\x17\x07\x08\t\x1a\x1f";
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(seed >> 33);
  };
  std::string file;
  while (file.size() < size) {
    if (static_cast<int>(next() % 1000) < per_mille_special) {
      file += kSpecial[next() % (sizeof kSpecial - 1)];
    } else if (next() % 8 == 0) {
      file += static_cast<char>(0x80 + next() % 128);
    } else if (next() % 64 == 0) {
      file += '\0';
    } else {
      file += static_cast<char>('a' + next() % 26);
    }
  }
  return file;
}

// Every way of finding runs of text gives the same events, `plain` and the count of line ends
// included, for the same bytes held: random files of every density, and files built to put CR
// LFs, ESCs and ESC [2J across the edges of the bytes looked at together, each from every
// start to every end.
TEST(DisplayLexerTest, EveryPathGivesTheSameEvents) {
  std::vector<std::string> files;
  uint64_t seed = 19;
  for (int density : {0, 2, 10, 40, 150, 500, 1000}) {
    for (int i = 0; i < 6; ++i) files.push_back(RandomFile(seed, 40 + (seed >> 40) % 120, density));
  }
  const std::size_t random_files = files.size();  // looked at from every start; the rest from
                                                  // the first few
  for (const char* piece : {"\r\n", "\x1b[2J", "\x1b[1m", "\r", "\x1b", "\t"}) {
    for (std::size_t at = 12; at <= 70; ++at) {
      std::string file = std::string(at, 'x') + piece + std::string(140 - at, 'y');
      file.replace(file.size() - 36 + at % 5, 2, "\r\n");
      files.push_back(file);
    }
  }
  const auto paths = PathsHere();
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string& file = files[f];
    SCOPED_TRACE(testing::Message() << "file " << f << " of " << file.size() << " bytes");
    for (bool whole_lines : {true, false}) {
      const std::size_t starts = f < random_files ? file.size() : 4;
      for (std::size_t from = 0; from < starts; ++from) {
        for (std::size_t to = from + 1; to <= file.size(); ++to) {
          // Held in memory of its own: a read past its end is one the sanitizers see.
          const std::vector<char> own(file.begin() + static_cast<std::ptrdiff_t>(from),
                                      file.begin() + static_cast<std::ptrdiff_t>(to));
          const std::string_view held(own.data(), own.size());
          for (bool ended : {true, false}) {
            std::string first;
            for (auto [path, name] : paths) {
              const std::string got = Describe(
                  kit::display_lexer_paths::NextDisplayEvent(path, held, ended, whole_lines));
              if (first.empty()) {
                first = got;
              } else if (got != first) {
                FAIL() << name << " gives " << got << ", the bytes way " << first << ", for bytes "
                       << from << " to " << to << ", whole lines " << whole_lines << ", ended "
                       << ended;
              }
            }
          }
        }
      }
    }
  }
  if (!kit::display_lexer_paths::Runs(Path::kAvx2)) {
    GTEST_SKIP() << "this processor has no AVX2: only the SSE2 and bytes ways compared";
  }
}

// The pager: every 24th line that is not empty ends a page; empty lines count but never end
// one; with pauses off no page ends, and the count goes on for when they come back on.
TEST(DisplayPagerTest, PromptsAfterEveryTwentyFourthLine) {
  auto text = [](std::string_view s, int line_ends) {
    kit::DisplayEvent e;
    e.kind = Kind::kText;
    e.text = s;
    e.used = s.size();
    e.line_ends = line_ends;
    return e;
  };
  kit::DisplayEvent end;
  end.kind = Kind::kLineEnd;
  end.used = 2;

  kit::DisplayPager pager(true);
  std::string prompts;
  for (int line = 1; line <= 50; ++line) {
    const bool empty = line == 24 || line == 30;
    if (!empty) pager.Before(text("x", 0));
    pager.Before(end);
    if (pager.LineEnded()) prompts += std::to_string(line) + " ";
  }
  EXPECT_EQ(prompts, "48 ") << "line 24 was empty";

  kit::DisplayPager nonstop(true);
  nonstop.PausesOff();
  EXPECT_TRUE(nonstop.WholeLines());
  // 23 lines in one run of text, then pauses back on: the 24th line ends a page.
  std::string run;
  for (int i = 0; i < 23; ++i) run += "x\r\n";
  nonstop.Before(text(run, 23));
  EXPECT_FALSE(nonstop.InLine());
  nonstop.PausesOn();
  EXPECT_FALSE(nonstop.WholeLines());
  nonstop.Before(text("y", 0));
  EXPECT_TRUE(nonstop.InLine());
  EXPECT_TRUE(nonstop.LineEnded());

  kit::DisplayPager art(false);
  EXPECT_TRUE(art.WholeLines());
  for (int line = 1; line <= 48; ++line) {
    art.Before(text("x", 0));
    art.Before(end);
    EXPECT_FALSE(art.LineEnded());
  }
}

}  // namespace
