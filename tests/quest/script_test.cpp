/*
 * Checks the quest script language from both ends: how a command line is recognised and its fields
 * are taken from fixed columns, and how the Form functions build such lines. In the usual path a
 * line goes through UpperLine, then Recognize picks the command by the word the line starts with,
 * and the matching Read function takes out the fields. The form tests send built lines back along
 * that path, so a column changed on one side alone makes them fail. The later tests cover the
 * rules an answer must meet and compare NumericPrefix with NumericAnswer over many texts. The
 * tests share no mutable state.
 */
#include "quest/script.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quest::Command;

// The number is read from the left: blanks are skipped, one sign is taken, $ switches to
// hexadecimal, and the first character that does not fit ends it, so "12.5" gives 12 and "1 2"
// gives 1. Text with no readable number gives 0, not an error, as in "- 5", where a blank follows
// the sign. A tab is not skipped as a blank is. Results wrap to 16 bits: 32768 becomes 32768 -
// 65536 = -32768, and 65537 becomes 1.
TEST(ParseNumber, Table) {
  struct Row {
    const char* text;
    int16_t want;
  } rows[] = {
      {"12", 12},    {"12 ", 12},   {" 5", 5},        {"   7", 7},       {"7X", 7},    {"X7", 0},
      {"", 0},       {"   ", 0},    {"-", 0},         {"+", 0},          {"-5", -5},   {"+42", 42},
      {" -12", -12}, {"$1F", 31},   {"$1f", 31},      {"$", 0},          {"$G", 0},    {"$1G", 1},
      {"-$10", -16}, {"5-", 5},     {"- 5", 0},       {"1 2", 1},        {"076", 76},  {"999", 999},
      {"-99", -99},  {"$FFFF", -1}, {"32767", 32767}, {"32768", -32768}, {"65537", 1}, {"0x1F", 0},
      {"\t5", 0},    {"12.5", 12},
  };
  for (const Row& r : rows) {
    // A failed EXPECT does not end the loop, so the trace is what tells which rows went wrong.
    SCOPED_TRACE(std::string("text \"") + r.text + "\"");
    EXPECT_EQ(quest::ParseNumber(r.text), r.want);
  }
}

// A line matches when it starts with the word, whatever follows: ASKED is still ASK, while AS and
// CLEARSCREE are too short. DISPLAY counts only with the blank after it, which keeps it apart from
// DISPLAYLF and DISPLAYFILE. The word must start in column 1, so one leading blank makes the line
// no command.
TEST(Recognize, CommandWordsByPrefixInTableOrder) {
  struct Row {
    const char* line;  // as read from the file, before upper-casing
    std::optional<Command> want;
  } rows[] = {
      {"CAPITALS", Command::Capitals},
      {"capitals off", Command::Capitals},
      {"ASK  5  3", Command::Ask},
      {"ASKED", Command::Ask},
      {"AS", std::nullopt},
      {"CHANGECOLOR 7  0 N", Command::ChangeColor},
      {"CLEARSCREEN", Command::ClearScreen},
      {"CLEARSCREE", std::nullopt},
      {"BLANKLINE", Command::BlankLine},
      {"display 7  0 Hello", Command::Display},
      {"DISPLAY", std::nullopt},
      {"DISPLAYLF 3  0 Hi", Command::DisplayLf},
      {"DISPLAYFILE LOGON", Command::DisplayFile},
      {"DISPLAYFILE", Command::DisplayFile},
      {"DISPLAYX", std::nullopt},
      {"SPACE", Command::Space},
      {"GETCHOICE YN", Command::GetChoice},
      {"LISTANSWER 4", Command::ListAnswer},
      {"QUIT", Command::Quit},
      {"QUITTING", Command::Quit},
      {"IFYES 5  ABC", Command::IfYes},
      {"VALIDATE 3  10", Command::Validate},
      {"PAUSE", Command::Pause},
      {"PAUSED", Command::Pause},
      {"OUTPUTANSWER 2    Name", Command::OutputAnswer},
      {"POSTINFO", Command::PostInfo},
      {"", std::nullopt},
      {" ASK 5 3", std::nullopt},
      {"; a comment", std::nullopt},
      {"HELLO", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("line \"") + r.line + "\"");
    EXPECT_EQ(quest::Recognize(quest::UpperLine(r.line)), r.want);
  }
}

// The byte 84h and the brace, which comes right after z in ASCII, pass through unchanged. One
// character in gives one out, so the columns stay where they were.
TEST(UpperLine, OnlyLettersAToZChange) {
  EXPECT_EQ(quest::UpperLine("display 7 hello, World! \x84z{"), "DISPLAY 7 HELLO, WORLD! \x84Z{");
}

// Columns count from 1 and both ends are included: in "ASK  5  3" the 5 stands in column 6, so
// columns 5 to 7 give it with a blank on each side. A last column far past the end only cuts the
// result short.
TEST(Field, CutAtTheLineEndAndEmptyPastIt) {
  struct Row {
    const char* line;
    int first, last;
    const char* want;
  } rows[] = {
      {"ASK  5  3", 5, 7, " 5 "}, {"ASK  5  3", 9, 11, "3"}, {"ASK  5", 9, 11, ""},
      {"ASK  5", 6, 6, "5"},      {"ASK  5", 7, 7, ""},      {"", 1, 3, ""},
      {"ABC", 1, 300, "ABC"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.line) + " " + std::to_string(r.first) + "-" +
                 std::to_string(r.last));
    EXPECT_EQ(quest::Field(r.line, r.first, r.last), r.want);
  }
}

TEST(ReadFields, ShortAndHandWrittenLines) {
  // The length stands in columns 5 and 6, where this line ends. The slot's columns are then empty,
  // and the slot reads as 0.
  EXPECT_EQ(quest::ReadAsk("ASK 20").length, 20);
  EXPECT_EQ(quest::ReadAsk("ASK 20").slot, 0);
  // Capitals are on unless the full OFF stands after the word: OFFICE begins with it and turns
  // them off, OF does not.
  EXPECT_TRUE(quest::CapitalsOn("CAPITALS"));
  EXPECT_TRUE(quest::CapitalsOn("CAPITALS ON"));
  EXPECT_FALSE(quest::CapitalsOn("CAPITALS OFFICE"));
  EXPECT_TRUE(quest::CapitalsOn("CAPITALS OF"));

  // The line ends at the background in column 16, so there is no blink flag to read, and that
  // means no blinking.
  quest::ColorFields c = quest::ReadChangeColor("CHANGECOLOR 14 1");
  EXPECT_EQ(c.foreground, 14);
  EXPECT_EQ(c.background, 1);
  EXPECT_FALSE(c.blink);

  // Word, colours and blanks fill 13 columns, so the text starts in column 14. At most 76
  // characters of it are kept, and the other 24 are dropped.
  std::string long_text(100, 'T');
  quest::DisplayFields d = quest::ReadDisplay("DISPLAY 7  0 " + long_text);
  EXPECT_EQ(d.text, std::string(76, 'T'));
  EXPECT_EQ(quest::ReadDisplayLf("DISPLAYLF 3").text, "");
  // A file name has eight columns, 13 to 20, and the rest of a longer one is ignored.
  EXPECT_EQ(quest::ReadDisplayFile("DISPLAYFILE VERYLONGNAME"), "VERYLONG");
  EXPECT_EQ(quest::ReadGetChoice("GETCHOICE YN"), "YN");
  EXPECT_EQ(quest::ReadGetChoice("GETCHOICE"), "");
  EXPECT_EQ(quest::ReadIfYes("IFYES 5").id, "");
  // Blanks after a file name or an id are padding: a note may follow them in the columns.
  EXPECT_EQ(quest::ReadDisplayFile("DISPLAYFILE AB      "), "AB");
  // AB and six blanks fill the eight columns exactly, so the note starts in column 21, outside the
  // name.
  EXPECT_EQ(quest::ReadDisplayFile("DISPLAYFILE AB      LOGO SCREEN"), "AB");
  // Only blanks at the end are padding; those before or inside the name belong to it.
  EXPECT_EQ(quest::ReadDisplayFile("DISPLAYFILE  A B "), " A B");
  EXPECT_EQ(quest::ReadDisplayFile("DISPLAYFILE         "), "");
  EXPECT_EQ(quest::ReadIfYes("IFYES 5  B  ").id, "B");
  // The id has three columns, 10 to 12, so this note starts right after them in column 13.
  EXPECT_EQ(quest::ReadIfYes("IFYES 5  B  TO THE SECOND PART").id, "B");
  EXPECT_EQ(quest::ReadIfYes("IFYES 5     ").id, "");
  EXPECT_EQ(quest::ReadIfYes("IFYES 5   B ").id, " B");
  EXPECT_EQ(quest::ReadValidate("VALIDATE 3").level, 0);
  quest::SlotTextFields o = quest::ReadOutputAnswer("OUTPUTANSWER 2    NAME: ");
  EXPECT_EQ(o.slot, 2);
  // Unlike a file name or an id, a label keeps its blank at the end.
  EXPECT_EQ(o.text, "NAME: ");
}

// An empty id is valid and gives the plain QUEST.Q-A name.
TEST(FileNames, IdPutBetweenTheParts) {
  EXPECT_EQ(quest::ScriptFileName("ABC"), "QUESTABC.Q-A");
  EXPECT_EQ(quest::ScriptFileName(""), "QUEST.Q-A");
  EXPECT_EQ(quest::AnswerFileName("7"), "QUEST7.ASW");
}

// Every form the maker writes, read back from the columns the door reads, after the door's
// upper-casing; so the writer and the reader cannot drift apart.
TEST(Forms, ExactBytesAndReadBack) {
  auto up = [](const std::string& s) { return quest::UpperLine(s); };

  EXPECT_EQ(quest::FormCapitals(true), "CAPITALS ON");
  EXPECT_EQ(quest::FormCapitals(false), "CAPITALS OFF");
  EXPECT_TRUE(quest::CapitalsOn(quest::FormCapitals(true)));
  EXPECT_FALSE(quest::CapitalsOn(quest::FormCapitals(false)));

  // The length is right-aligned in columns 5 and 6, but the slot is left-aligned from column 9.
  // One-digit and two-digit values of both are tried, so that a wrong padding moves a field and
  // shows.
  struct AskRow {
    int length, slot;
    const char* want;
  } asks[] = {{5, 3, "ASK  5  3"},
              {9, 12, "ASK  9  12"},
              {1, 5, "ASK  1  5"},
              {30, 12, "ASK 30  12"},
              {76, 20, "ASK 76  20"}};
  for (const AskRow& r : asks) {
    SCOPED_TRACE(r.want);
    std::string line = quest::FormAsk(r.length, r.slot);
    EXPECT_EQ(line, r.want);
    EXPECT_EQ(quest::Recognize(line), Command::Ask);
    EXPECT_EQ(quest::ReadAsk(line).length, r.length);
    EXPECT_EQ(quest::ReadAsk(line).slot, r.slot);
  }

  // The foreground is left-aligned in two columns and the background has a single one, so the
  // blink flag stays in column 18 for 7 as for 14.
  struct ColorRow {
    int fg, bg;
    char blink;
    const char* want;
  } colors[] = {{7, 0, 'N', "CHANGECOLOR 7  0 N"},
                {14, 1, 'Y', "CHANGECOLOR 14 1 Y"},
                {15, 8, 'N', "CHANGECOLOR 15 8 N"}};
  for (const ColorRow& r : colors) {
    SCOPED_TRACE(r.want);
    std::string line = quest::FormChangeColor(r.fg, r.bg, r.blink);
    EXPECT_EQ(line, r.want);
    EXPECT_EQ(quest::Recognize(line), Command::ChangeColor);
    quest::ColorFields f = quest::ReadChangeColor(line);
    EXPECT_EQ(f.foreground, r.fg);
    EXPECT_EQ(f.background, r.bg);
    EXPECT_EQ(f.blink, r.blink == 'Y');
  }

  // The form keeps the case it was given. Capitals come only from the upper-casing before the
  // read, so the text read back differs from the text put in.
  std::string display = quest::FormDisplay(12, 1, "Hello there");
  EXPECT_EQ(display, "DISPLAY 12 1 Hello there");
  EXPECT_EQ(quest::Recognize(up(display)), Command::Display);
  quest::DisplayFields d = quest::ReadDisplay(up(display));
  EXPECT_EQ(d.foreground, 12);
  EXPECT_EQ(d.background, 1);
  EXPECT_EQ(d.text, "HELLO THERE");

  std::string display_lf = quest::FormDisplayLf(3, 0, "Hello");
  EXPECT_EQ(display_lf, "DISPLAYLF 3  0 Hello");
  EXPECT_EQ(quest::Recognize(up(display_lf)), Command::DisplayLf);
  quest::DisplayFields dl = quest::ReadDisplayLf(up(display_lf));
  EXPECT_EQ(dl.foreground, 3);
  EXPECT_EQ(dl.background, 0);
  EXPECT_EQ(dl.text, "HELLO");

  std::string file = quest::FormDisplayFile("logon");
  EXPECT_EQ(file, "DISPLAYFILE logon");
  EXPECT_EQ(quest::Recognize(up(file)), Command::DisplayFile);
  EXPECT_EQ(quest::ReadDisplayFile(up(file)), "LOGON");

  for (int slot : {7, 20}) {
    std::string list = quest::FormListAnswer(slot);
    EXPECT_EQ(list, "LISTANSWER " + std::to_string(slot));
    EXPECT_EQ(quest::Recognize(list), Command::ListAnswer);
    EXPECT_EQ(quest::ReadListAnswer(list), slot);
  }

  std::string ifyes = quest::FormIfYes(5, "abc");
  EXPECT_EQ(ifyes, "IFYES 5  abc");
  EXPECT_EQ(quest::Recognize(up(ifyes)), Command::IfYes);
  EXPECT_EQ(quest::ReadIfYes(up(ifyes)).slot, 5);
  EXPECT_EQ(quest::ReadIfYes(up(ifyes)).id, "ABC");
  // A two-digit slot uses up the column that is blank after a one-digit one, so the id does not
  // move.
  EXPECT_EQ(quest::ReadIfYes(quest::FormIfYes(15, "X")).slot, 15);

  // The level starts in column 13 whether the slot has one digit or two, and 255 fills its three
  // columns.
  struct ValidateRow {
    int slot, lvl;
    const char* want;
  } validates[] = {
      {5, 10, "VALIDATE 5  10"}, {20, 255, "VALIDATE 20 255"}, {3, 1, "VALIDATE 3  1"}};
  for (const ValidateRow& r : validates) {
    SCOPED_TRACE(r.want);
    std::string line = quest::FormValidate(r.slot, r.lvl);
    EXPECT_EQ(line, r.want);
    EXPECT_EQ(quest::Recognize(line), Command::Validate);
    EXPECT_EQ(quest::ReadValidate(line).slot, r.slot);
    EXPECT_EQ(quest::ReadValidate(line).level, r.lvl);
  }

  // Four blanks follow a one-digit slot and three a two-digit one, so the label starts in column
  // 19 either way.
  struct OutputRow {
    int slot;
    const char* label;
    const char* want;
  } outputs[] = {{3, "Your name:", "OUTPUTANSWER 3    Your name:"},
                 {12, "City", "OUTPUTANSWER 12   City"}};
  for (const OutputRow& r : outputs) {
    SCOPED_TRACE(r.want);
    std::string line = quest::FormOutputAnswer(r.slot, r.label);
    EXPECT_EQ(line, r.want);
    EXPECT_EQ(quest::Recognize(up(line)), Command::OutputAnswer);
    EXPECT_EQ(quest::ReadOutputAnswer(up(line)).slot, r.slot);
    EXPECT_EQ(quest::ReadOutputAnswer(up(line)).text, up(r.label));
  }

  // These commands have no fields: the word is the whole line, already in capitals, and can go to
  // Recognize as it is.
  struct WordRow {
    Command command;
    const char* want;
  } words[] = {{Command::ClearScreen, "CLEARSCREEN"},
               {Command::BlankLine, "BLANKLINE"},
               {Command::Space, "SPACE"},
               {Command::Pause, "PAUSE"},
               {Command::PostInfo, "POSTINFO"},
               {Command::Quit, "QUIT"}};
  for (const WordRow& r : words) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(quest::FormWord(r.command), r.want);
    EXPECT_EQ(quest::Recognize(quest::FormWord(r.command)), r.command);
  }
}

// The door matches words by prefix, so no word may begin another: each line selects one command.
TEST(Recognize, NoWordBeginsAnother) {
  for (const quest::CommandWord& a : quest::kCommandWords) {
    for (const quest::CommandWord& b : quest::kCommandWords) {
      // Entries are compared by address, not by text, so the same word entered twice in the table
      // still fails the test.
      if (&a == &b) continue;
      // substr stops at the end of a shorter word, so a long word compared with a short one is
      // simply unequal.
      EXPECT_NE(std::string_view(b.word).substr(0, std::string_view(a.word).size()), a.word)
          << a.word << " begins " << b.word;
    }
  }
}

TEST(NewCommands, FormsReadBackInTheDoorsColumns) {
  auto up = [](const std::string& s) { return quest::UpperLine(s); };
  EXPECT_EQ(quest::FormRequire(3), "REQUIRE 3");
  EXPECT_EQ(quest::ReadRequire(quest::FormRequire(76)), 76);
  // The low bound is padded to six columns, the width of -32768, so the high bound starts in
  // column 16 in all three rows.
  struct RangeRow {
    int low, high;
    const char* want;
  } ranges[] = {{18, 120, "NUMERIC 18     120"},
                {-32768, 32767, "NUMERIC -32768 32767"},
                {-5, -1, "NUMERIC -5     -1"}};
  for (const RangeRow& r : ranges) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(quest::FormNumeric(r.low, r.high), r.want);
    EXPECT_EQ(quest::Recognize(r.want), Command::Numeric);
    EXPECT_EQ(quest::ReadNumeric(r.want).low, r.low);
    EXPECT_EQ(quest::ReadNumeric(r.want).high, r.high);
  }
  EXPECT_EQ(quest::FormChoose(4, "abc"), "CHOOSE 4  abc");
  EXPECT_EQ(quest::FormChoose(12, "YN"), "CHOOSE 12 YN");
  const quest::SlotTextFields choose = quest::ReadChoose(up("CHOOSE 4  a b c"));
  EXPECT_EQ(choose.slot, 4);
  EXPECT_EQ(choose.text, "ABC");                                        // blanks are no keys
  EXPECT_EQ(quest::ReadChoose("CHOOSE 4  Y\x1b\x7f\xa0N").text, "YN");  // nor controls
  EXPECT_EQ(quest::FormLabel("top"), "LABEL top");
  // A blank before a label is dropped too, unlike one before a DISPLAYFILE name.
  EXPECT_EQ(quest::ReadLabel(up("LABEL  top   ")), "TOP");
  EXPECT_EQ(quest::ReadLabel(up("LABEL abcdefghij")), "ABCDEFGH");
  EXPECT_EQ(quest::FormGoto("top"), "GOTO top");
  EXPECT_EQ(quest::ReadGoto(up("GOTO top")), "TOP");
  // The label is padded to eight columns, 15 to 22, because the text after it must start in column
  // 24.
  const std::string when = quest::FormWhenAnswer(3, "again", "Yes please");
  EXPECT_EQ(when, "WHENANSWER 3  again    Yes please");
  EXPECT_EQ(quest::Recognize(up(when)), Command::WhenAnswer);
  const quest::WhenAnswerFields w = quest::ReadWhenAnswer(up(when));
  EXPECT_EQ(w.slot, 3);
  EXPECT_EQ(w.label, "AGAIN");
  EXPECT_EQ(w.text, "YES PLEASE");
  // With a two-digit slot and eight letters no padding is left, and the label must still end
  // before the text.
  EXPECT_EQ(quest::ReadWhenAnswer(up(quest::FormWhenAnswer(12, "abcdefgh", "x"))).label,
            "ABCDEFGH");
}

TEST(NewCommands, AnswerRules) {
  // An accepted answer is kept in its shortest form: no leading zeros, and -0 becomes 0. This is
  // stricter than ParseNumber: blanks, a plus sign, $ or a trailing letter refuse the whole
  // answer. Too many digits are refused and do not wrap into the range, while a long run of zeros
  // before 42 does no harm.
  struct NumericRow {
    const char* typed;
    int low, high;
    std::optional<std::string> kept;
  } numbers[] = {
      {"42", 18, 120, "42"},
      {"007", 0, 10, "7"},
      {"000", 0, 10, "0"},
      {"-0", -5, 5, "0"},
      {"-007", -10, 0, "-7"},
      {"-3", 0, 10, std::nullopt},
      {"17", 18, 120, std::nullopt},
      {"121", 18, 120, std::nullopt},
      {"", 0, 10, std::nullopt},
      {"-", -5, 5, std::nullopt},
      {" 5", 0, 10, std::nullopt},
      {"5 ", 0, 10, std::nullopt},
      {"+5", 0, 10, std::nullopt},
      {"5a", 0, 10, std::nullopt},
      {"$1F", 0, 99, std::nullopt},
      {"32767", -32768, 32767, "32767"},
      {"-32768", -32768, 32767, "-32768"},
      {"0000000000042", 0, 99, "42"},
      {"99999999999999999999", -32768, 32767, std::nullopt},
  };
  for (const NumericRow& r : numbers) {
    SCOPED_TRACE(std::string("\"") + r.typed + "\" in " + std::to_string(r.low) + ".." +
                 std::to_string(r.high));
    EXPECT_EQ(quest::NumericAnswer(r.typed, r.low, r.high), r.kept);
  }
  // Tells whether any answer could meet the maximum length, the required length and the range
  // together. For -999 to -100 the shortest answer, -100, has four characters and cannot fit in
  // three. Three required characters with a range of 1 to 9 can pass only because leading zeros
  // count, as in 007. A range of 9 to 1 holds no number at all.
  struct PassRow {
    int max, require;
    std::optional<quest::RangeFields> range;
    bool can;
  } passes[] = {
      {5, 5, std::nullopt, true},
      {4, 5, std::nullopt, false},
      {3, 0, quest::RangeFields{100, 999}, true},
      {2, 0, quest::RangeFields{100, 999}, false},
      {1, 0, quest::RangeFields{-5, 5}, true},
      {2, 0, quest::RangeFields{-9, -1}, true},
      {3, 0, quest::RangeFields{-999, -100}, false},
      {3, 3, quest::RangeFields{1, 9}, true},
      {5, 0, quest::RangeFields{9, 1}, false},
  };
  for (const PassRow& r : passes) {
    SCOPED_TRACE(std::to_string(r.max) + " " + std::to_string(r.require));
    EXPECT_EQ(quest::RulesCanPass(r.max, r.require, r.range), r.can);
  }
  EXPECT_TRUE(quest::LongEnough("abc", 3));
  // Blanks do not count towards the length: only two of these four characters do.
  EXPECT_FALSE(quest::LongEnough("a b ", 3));
  EXPECT_FALSE(quest::LongEnough("a\xff\xff", 2));  // FFh, the no-break space, is a blank
  EXPECT_TRUE(quest::LongEnough("", 0));
  // Case and outer blanks are ignored, but the rest must match as a whole, inner blanks included.
  EXPECT_TRUE(quest::AnswerEquals("  yes ", "YES"));
  EXPECT_TRUE(quest::AnswerEquals(" ", ""));  // an unset slot equals an empty text
  EXPECT_FALSE(quest::AnswerEquals("yes!", "YES"));
  EXPECT_FALSE(quest::AnswerEquals("y e s", "YES"));
}

// Keys refused as they are typed at a NUMERIC question: never one that could still lead to a
// number the question takes.
TEST(NumericPrefix, RefusesOnlyWhatCannotBecomeANumberInRange) {
  // With 18 to 120, "1" goes on because 18 can follow, but "17" does not: it is too low itself,
  // and 170 is already too high. A zero goes on there, since 018 is an answer, but with -20 to -10
  // it needs the minus sign first.
  const struct {
    const char* typed;
    int low, high;
    bool goes_on;
  } rows[] = {
      {"", 5, 120, true},
      {"a", 5, 120, false},
      {"4a", 5, 120, false},
      {"-", 5, 120, false},
      {"-", -10, 10, true},
      {"1-", -10, 10, false},
      {"--", -10, 10, false},
      {"-11", -10, 10, false},
      {"-1", -10, 10, true},
      {"17", 18, 120, false},
      {"1", 18, 120, true},
      {"12", 18, 120, true},
      {"121", 18, 120, false},
      {"0", 18, 120, true},
      {"0000", 18, 120, true},
      {"0", -20, -10, false},
      {"-0", -20, -10, true},
      {"-3", -20, -10, false},
      {"-2", -20, -10, true},
      {"-21", -20, -10, false},
      {"99999", -32768, 32767, false},
      {"3276", -32768, 32767, true},
      {"32768", -32768, 32767, false},
      {"-32768", -32768, 32767, true},
      {" 5", 1, 9, false},
      {"5", 7, 3, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.typed) + " in " + std::to_string(r.low) + ".." +
                 std::to_string(r.high));
    EXPECT_EQ(quest::NumericPrefix(r.typed, r.low, r.high), r.goes_on);
  }
}

// Exact: a text goes on exactly when some digits after it make an answer NumericAnswer takes.
TEST(NumericPrefix, AgreesWithTheAnswersItCanLeadTo) {
  // One sign, a few digits and one key that never fits are enough to form valid, misplaced and
  // refused texts.
  const std::string keys = "-0159x";
  const int ranges[][2] = {{5, 120}, {-12, 7}, {-200, -100}, {0, 0}, {100, 199}, {-5, 95}};
  std::vector<std::string> typed = {""};
  // The list grows while it is walked, so it is indexed: an iterator would not survive a
  // reallocation in push_back. Each text shorter than three characters adds its six extensions,
  // which gives 1 + 6 + 36 + 216 = 259 texts.
  for (std::size_t n = 0; n < typed.size(); ++n) {
    if (typed[n].size() < 3) {
      for (char k : keys) typed.push_back(typed[n] + k);
    }
  }
  for (const auto& range : ranges) {
    for (const std::string& t : typed) {
      // A text that is an answer already counts as going on, even if no further digit would fit.
      bool leads = quest::NumericAnswer(t, range[0], range[1]).has_value();
      // Three more digits are enough, because no bound in the ranges has more than three.
      for (int more = 0; more <= 999 && !leads; ++more) {
        for (int width = 1; width <= 3 && !leads; ++width) {
          std::string digits = std::to_string(more);
          if (static_cast<int>(digits.size()) > width) continue;
          // Leading zeros must be tried as well: with -200 to -100, "-2" reaches an answer only
          // through "00", which is 0 padded to a width of 2.
          digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
          leads = quest::NumericAnswer(t + digits, range[0], range[1]).has_value();
        }
      }
      SCOPED_TRACE(t + " in " + std::to_string(range[0]) + ".." + std::to_string(range[1]));
      EXPECT_EQ(quest::NumericPrefix(t, range[0], range[1]), leads);
    }
  }
}

}  // namespace
