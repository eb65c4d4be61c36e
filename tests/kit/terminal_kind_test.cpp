#include "kit/terminal_kind.h"

#include <string>
#include <vector>

#include "kit/doorstate.h"
#include "kit/exitcodes.h"
#include "kit/fossillayer.h"
#include "kit/inputline.h"
#include "kit/statusline.h"
#include "kit/textout.h"
#include "kit/timekeys.h"
#include "tests/support/kit_fixture.h"

namespace {

using namespace std::string_literals;
using Step = kit::CallerKeyDecoder::Step;

// The keys that `bytes` make, fed one by one to a decoder; a '\xfe' in `bytes` stands for a
// pause in which no byte came (Timeout), as does the end of the bytes. A key that is no
// character shows as "<seq>", a refused character as "<no>".
std::string KeysOf(std::string_view bytes, bool utf8) {
  kit::CallerKeyDecoder d(utf8);
  std::string keys;
  auto put = [&](uint8_t key) {
    if (key == kit::kSequenceKey) {
      keys += "<seq>";
    } else if (key == kit::kRefusedKey) {
      keys += "<no>";
    } else {
      keys.push_back(static_cast<char>(key));
    }
  };
  bool pending = false;
  auto step = [&](Step s, uint8_t key, uint8_t b, auto& self) -> void {
    pending = s == Step::kMore;
    if (s == Step::kKey || s == Step::kKeyAndAgain) put(key);
    if (s == Step::kKeyAndAgain || s == Step::kAgainNoKey) {
      uint8_t again = 0;
      const Step next = d.Feed(b, again);
      self(next, again, b, self);
    }
  };
  for (char ch : bytes) {
    uint8_t key = 0;
    if (ch == '\xfe' && !utf8) {
      if (pending) {
        const Step s = d.Timeout(key);
        step(s, key, 0, step);
      }
      continue;
    }
    const Step s = d.Feed(static_cast<uint8_t>(ch), key);
    step(s, key, static_cast<uint8_t>(ch), step);
  }
  uint8_t key = 0;
  if (pending) {
    const Step s = d.Timeout(key);
    step(s, key, 0, step);
  }
  return keys;
}

// What the keys of common terminals make. ESC is "<seq>" too: both are the same key code.
TEST(CallerKeyDecoderTest, EscapeSequencesAreOneKey) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string keys;
  } rows[] = {
      {"xterm arrows", "a\x1b[A\x1b[B\x1b[C\x1b[Db", "a<seq><seq><seq><seq>b"},
      {"xterm Ctrl-Right and Shift-Up", "\x1b[1;5C\x1b[1;2A", "<seq><seq>"},
      {"xterm Home and End", "\x1b[H\x1b[F", "<seq><seq>"},
      {"VT100 application cursor keys and PF1-PF4", "\x1bOA\x1bOP\x1bOQ\x1bOR\x1bOS",
       "<seq><seq><seq><seq><seq>"},
      {"PuTTY and VT220 F1, F5, F12, Home, Delete", "\x1b[11~\x1b[15~\x1b[24~\x1b[1~\x1b[3~",
       "<seq><seq><seq><seq><seq>"},
      {"the linux console's F1",
       "\x1b[[A"
       "x",
       "<seq>x"},
      {"PuTTY's keypad in application mode", "\x1bOp\x1bOM", "<seq><seq>"},
      {"a private CSI with an intermediate byte",
       "\x1b[?1$y"
       "z",
       "<seq>z"},
      {"a cursor report is no key", "a\x1b[12;40Rb", "ab"},
      {"a report with one number is a key", "\x1b[5R", "<seq>"},
      {"a lone ESC is the ESC key once nothing follows",
       "a\x1b\xfe"
       "b",
       "a<seq>b"},
      {"ESC ESC: the first is the ESC key", "\x1b\x1b[A", "<seq><seq>"},
      {"ESC then CR: the ESC key and Enter", "\x1b\r", "<seq>\r"},
      {"Alt and a letter", "\x1bxy", "<seq>y"},
      {"a sequence cut by a control byte leaves that byte", "\x1b[12\r", "\r"},
      {"a sequence cut short by silence is dropped",
       "\x1b[12\xfe"
       "a",
       "a"},
      {"a sequence past the bound is dropped to its end", "\x1b[" + std::string(60, '1') + "Ab",
       "b"},
      {"DEL, BS, CR, LF and NUL are keys as they are", "\x7f\x08\r\n"s + '\0',
       "\x7f\x08\r\n"s + "<no>"},
      {"8-bit bytes from a BBS terminal are keys as they are", "\x89\x82", "\x89\x82"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(KeysOf(r.bytes, false), r.keys);
  }
}

TEST(CallerKeyDecoderTest, Utf8CharactersBecomeTheirCp437Bytes) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string keys;
  } rows[] = {
      {"two-byte characters", "Zo\xc3\xab \xc3\xa9\xc3\xbc\xc3\x9f", "Zo\x89 \x82\x81\xe1"},
      {"three-byte characters CP437 has", "\xe2\x94\x80\xe2\x96\x88\xe2\x82\xa7", "\xc4\xdb\x9e"},
      {"characters CP437 lacks are refused",
       "a\xe2\x82\xac\xc5\x81"
       "b",
       "a<no><no>b"},
      {"a four-byte character is refused",
       "\xf0\x9f\x98\x80"
       "x",
       "<no>x"},
      {"the no-break space", "\xc2\xa0", "\xff"},
      {"a stray continuation byte is no key",
       "a\x80\xbf"
       "b",
       "ab"},
      {"leads UTF-8 never uses",
       "\xc0\xc1\xf5\xff"
       "a",
       "a"},
      {"an overlong form",
       "\xc0\xaf\xe0\x80\xaf"
       "a",
       "a"},
      {"a surrogate",
       "\xed\xa0\x80"
       "a",
       "a"},
      {"beyond U+10FFFF",
       "\xf4\x90\x80\x80"
       "a",
       "a"},
      {"a character cut by a new one", "\xc3\xc3\xab", "\x89"},
      {"a character cut by ESC", "\xe2\x94\x1b[A", "<seq>"},
      {"a character cut short at the end", "a\xe2\x94", "a"},
      {"arrows among characters", "\xc3\xab\x1b[D\xc3\xab", "\x89<seq>\x89"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(KeysOf(r.bytes, true), r.keys);
  }
}

class TerminalKindTest : public testsupport::KitTest {
 protected:
  TerminalKindTest() {
    SetTime(10, 0, 0);
    DoorState.LastMinuteStamp = 600;  // no minute tick
  }
  void Utf8() { kit::SetTerminalKind(lintel(), kit::TerminalKind::kUtf8); }
};

// What a UTF-8 caller receives, byte by byte and a piece at a time (OUTBUFF=ON).
TEST_F(TerminalKindTest, Utf8OutputIsTheCp437CharactersInUtf8) {
  struct Row {
    const char* name;
    std::string text;
    std::string sent;
  } rows[] = {
      {"ASCII and escape sequences as they are", "ab\x1b[0;1;37;40m\r\n", "ab\x1b[0;1;37;40m\r\n"},
      {"box and block characters", "\xc9\xcd\xbb\xb0\xdb", "╔═╗░█"},
      {"letters", "Zo\x89 J\x81rgen \x98", "Zoë Jürgen ÿ"},
      {"control bytes keep their meaning", "\x07\x08\x09\x1a", "\x07\x08\x09\x1a"},
      {"FF clears and homes",
       "a\x0c"
       "b",
       "a\x1b[H\x1b[2Jb"},
      {"FFh is a blank",
       "a\xff"
       "b",
       "a b"},
  };
  for (bool buffered : {false, true}) {
    DoorState.OutputBuffered = buffered;
    Utf8();
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (buffered ? ", buffered" : ""));
      kit::SendChars(lintel(), r.text);
      EXPECT_EQ(Sent(), r.sent);
    }
  }
}

// A piece is translated a run of eight plain bytes at a time: at every length and alignment,
// and for every byte, it is what the bytes give one by one.
TEST_F(TerminalKindTest, Utf8PieceIsItsBytesOneByOne) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += "abcdefghij"s.substr(0, b % 11) + static_cast<char>(b);
  for (size_t start = 0; start < 9; ++start) {
    for (size_t length :
         {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{17}, all.size() - start}) {
      SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(length));
      const std::string piece = all.substr(start, length);
      std::string expected;
      for (char c : piece) {
        char bytes[8];
        expected.append(bytes, kit::Utf8Char(static_cast<uint8_t>(c), bytes));
      }
      EXPECT_EQ(std::string(kit::Utf8Piece(lintel(), piece)), expected);
    }
  }
}

// FF as a UTF-8 terminal clears, then the ANSI clear and home that every ANSI caller gets.
TEST_F(TerminalKindTest, Utf8ClearScreenClearsAndHomes) {
  Utf8();
  kit::ClearScreen(lintel());
  EXPECT_EQ(Sent(), "\x1b[H\x1b[2J\x1b[2J\x1b[1;1H");
  kit::SetTerminalKind(lintel(), kit::TerminalKind::kBbs);
  kit::ClearScreen(lintel());
  EXPECT_EQ(Sent(), "\x0c\x1b[2J\x1b[1;1H");
}

// Answers typed by a UTF-8 caller: the line in CP437, the echo in UTF-8.
TEST_F(TerminalKindTest, Utf8InputLine) {
  struct Row {
    const char* name;
    std::string keys;
    uint16_t upper;
    int16_t max;
    std::string line;
    std::string sent;
  } rows[] = {
      {"two-byte letters", "Zo\xc3\xab J\xc3\xbcrgen\r", 0, 40, "Zo\x89 J\x81rgen",
       "Zoë Jürgen\r\n"},
      {"upper-casing leaves them", "zo\xc3\xab\r", 1, 40, "ZO\x89", "ZOë\r\n"},
      {"characters CP437 lacks: no echo",
       "a\xe2\x82\xac\xf0\x9f\x98\x80"
       "b\r",
       0, 40, "ab", "ab\r\n"},
      {"the limit counts characters", "\xc3\xab\xc3\xab\xc3\xab\xc3\xab\r", 0, 3, "\x89\x89\x89",
       "ëëë\a\r\n"},
      {"an erase takes the whole character",
       "\xc3\xa9\x7f"
       "e\r",
       0, 40, "e", "é\b \be\r\n"},
      {"invalid UTF-8 is dropped", "a\xc3(\x80z\r", 0, 40, "a(z", "a(z\r\n"},
      {"arrows and function keys", "\x1b[Aa\x1bOP\x1b[11~\r", 0, 40, "a", "a\r\n"},
  };
  Utf8();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Type(r.keys);
    EXPECT_EQ(kit::InputLine(lintel(), r.upper, r.max), r.line);
    EXPECT_EQ(Sent(), r.sent);
    EXPECT_TRUE(fossil().incoming.empty());
  }
}

// The bytes of one key may come apart; a lone ESC is a key once about 100 ms pass.
TEST_F(TerminalKindTest, KeysCutAcrossReads) {
  Utf8();
  Type("a\xc3");
  clock().After(300, [this] { Type("\xab\x1b"); });
  clock().After(350, [this] { Type("[1"); });
  clock().After(700, [this] { Type("1~b\x1b"); });
  clock().After(1000, [this] { Type("c\r"); });  // long after the ESC: a key of its own
  EXPECT_EQ(kit::InputLine(lintel(), 0, 40),
            "a\x89"
            "bc");
  EXPECT_EQ(Sent(), "aëbc\r\n");

  Type("\x1b");
  const int64_t start = clock().Millis();
  EXPECT_EQ(kit::GetKey(lintel()), 0x1B);
  EXPECT_GE(clock().Millis() - start, 100);
  EXPECT_LT(clock().Millis() - start, 1000);
}

// A sequence without end holds no key back for ever, nor the time check: the time limit ends
// the call at its minute while the caller is still sending.
TEST_F(TerminalKindTest, AnEndlessSequenceLetsTheTimeLimitEndTheCall) {
  DoorState.MinutesLeft = 1;
  Type("\x1b[");
  for (int i = 1; i <= 400; ++i) clock().After(500 * i, [this] { Type("1;"); });
  EXPECT_EQ(EndCode([&] { kit::InputLine(lintel(), 0, 40); }), kit::kExitTimeLimit);
  EXPECT_LE(clock().Millis(), 61000);
}

TEST_F(TerminalKindTest, StatusLineShowsUtf8ForAnAnsiCaller) {
  Utf8();
  kit::DrawStatusLine(lintel());
  EXPECT_EQ(screen().RowText(25).substr(42, 6), "[UTF8]");
  DoorState.GraphicsMode = 0;
  kit::DrawStatusLine(lintel());
  EXPECT_EQ(screen().RowText(25).substr(42, 6), "      ");
}

TEST(TerminalSettingTest, Names) {
  EXPECT_EQ(kit::ParseTerminalSetting("bbs"), kit::TerminalSetting::kBbs);
  EXPECT_EQ(kit::ParseTerminalSetting("UTF8"), kit::TerminalSetting::kUtf8);
  EXPECT_EQ(kit::ParseTerminalSetting("utf-8"), kit::TerminalSetting::kUtf8);
  EXPECT_EQ(kit::ParseTerminalSetting("Auto"), kit::TerminalSetting::kAuto);
  EXPECT_EQ(kit::ParseTerminalSetting(""), kit::TerminalSetting::kUnset);
  EXPECT_EQ(kit::ParseTerminalSetting("ansi"), kit::TerminalSetting::kUnset);
}

// The probe of `auto` against terminals that answer as UTF-8 and 8-bit ones do, and one that
// never answers. Its replies never become keys; what the caller types meanwhile is kept.
TEST_F(TerminalKindTest, AutoProbe) {
  struct Row {
    const char* name;
    std::string replies;
    kit::TerminalKind kind;
    std::string erase;
    int64_t at_most_ms;
  } rows[] = {
      {"UTF-8: one column", "\x1b[5;1R\x1b[5;2R", kit::TerminalKind::kUtf8, "\x1b[5;1H \x1b[5;1H",
       0},
      {"8-bit: two columns", "\x1b[3;10R\x1b[3;12R", kit::TerminalKind::kBbs,
       "\x1b[3;10H  \x1b[3;10H", 0},
      {"no answer", "", kit::TerminalKind::kBbs, "\b\b  \b\b", kit::kProbeMs},
      {"keys typed around the replies", "a\x1b[5;1Rb\x1b[5;2R", kit::TerminalKind::kUtf8,
       "\x1b[5;1H \x1b[5;1H", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    lintel().terminal = kit::CallerTerminal{};
    Type(r.replies);
    const int64_t start = clock().Millis();
    kit::StartCallerTerminal(lintel(), kit::TerminalSetting::kAuto);
    EXPECT_EQ(lintel().terminal.kind, r.kind);
    EXPECT_EQ(Sent(), "\x1b[6n\xc3\xa9\x1b[6n" + r.erase);
    EXPECT_EQ(clock().Millis() - start, r.at_most_ms);
    EXPECT_EQ(Local(), "");
  }
  // The keys typed during the last probe come first; a report that comes late is no key.
  Type("\x1b[5;3Rc\r");
  EXPECT_EQ(kit::InputLine(lintel(), 0, 40), "abc");
}

// The drop file's character set sets the kind unless ASKWELL_TERMINAL is given.
TEST_F(TerminalKindTest, TheDropFilesCharacterSetUnlessASettingIsGiven) {
  struct Row {
    const char* charset;
    kit::TerminalSetting setting;
    kit::TerminalKind kind;
  } rows[] = {
      {"UTF-8", kit::TerminalSetting::kUnset, kit::TerminalKind::kUtf8},
      {"utf8", kit::TerminalSetting::kUnset, kit::TerminalKind::kUtf8},
      {"IBM437", kit::TerminalSetting::kUnset, kit::TerminalKind::kBbs},
      {"", kit::TerminalSetting::kUnset, kit::TerminalKind::kBbs},
      {"UTF-8", kit::TerminalSetting::kBbs, kit::TerminalKind::kBbs},
      {"IBM437", kit::TerminalSetting::kUtf8, kit::TerminalKind::kUtf8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.charset);
    DoorState.CharacterSet = r.charset;
    kit::StartCallerTerminal(lintel(), r.setting);
    EXPECT_EQ(lintel().terminal.kind, r.kind);
    EXPECT_EQ(Sent(), "");
  }
  // `auto` asks the terminal whatever the drop file says.
  DoorState.CharacterSet = "UTF-8";
  kit::StartCallerTerminal(lintel(), kit::TerminalSetting::kAuto);
  EXPECT_EQ(lintel().terminal.kind, kit::TerminalKind::kBbs);  // no answer
  EXPECT_EQ(Sent().substr(0, 4), "\x1b[6n");
}

TEST_F(TerminalKindTest, NoProbeInALocalCall) {
  DoorState.LocalMode = true;
  kit::StartCallerTerminal(lintel(), kit::TerminalSetting::kAuto);
  EXPECT_EQ(lintel().terminal.kind, kit::TerminalKind::kBbs);
  EXPECT_EQ(Sent(), "");
}

}  // namespace
