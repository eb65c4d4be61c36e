// Reading answer files back: bytes in, records and reported problems out.
#include "maker/answerfile.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "quest/answer_format.h"

namespace {

// The rule is exactly 77 dashes wide, and the cases below cut it to 76 or add one to show that no
// other length counts. It is defined above kAnn and kReadCases because objects in one source file
// are initialised in the order they are written, and Block needs it filled while kReadCases is
// being built.
const std::string kDash(77, '-');

// The single n in "Questionaire" belongs to the format: HeadingWordsAsWritten spells it with two
// and gets its block reported as stray lines. The date is month first, so 12/31/99 is read back as
// 1999-12-31. An empty name leaves the heading starting with the blank.
std::string Heading(std::string_view name, std::string_view date, std::string_view time) {
  return std::string(name) + " Questionaire answers on " + std::string(date) + " at " +
         std::string(time);
}

// A block as the door writes it.
std::string Block(const std::string& heading, const std::vector<std::string>& answers) {
  std::string out = kDash + "\r\n" + heading + "\r\n" + kDash + "\r\n";
  // An empty answer still gets its CR LF, so it stands in the block as an empty line and must come
  // back as an answer.
  for (const std::string& a : answers) out += a + "\r\n";
  return out + kDash + "\r\n";
}

// The usual heading in the tables. Records made from it show as "Ann Lee|1991-02-06 14:05".
const std::string kAnn = Heading("Ann Lee", "02/06/91", "14:05");
// It starts at the colon so that each case can put the block's first line number before it. This
// wording is expected only where the bytes run out inside a block; a block cut off by a 1Ah mark
// is reported without the part in brackets.
const std::string kSaving =
    ": answer block cut off: the file ends before its closing line (a save may be in "
    "progress)\n";

// Records as "line|name|date|answer|answer...", problems as "line: what", one a line.
std::string Describe(const maker::AnswerFileContents& contents) {
  std::string out;
  for (const maker::AnswerRecord& r : contents.records) {
    out += std::to_string(r.line) + "|" + r.name + "|" + maker::IsoDateTime(r);
    // The bar goes before each answer, so no answers and one empty answer look different: the
    // answers "", "x", "" give "||x|" after the time, and none at all gives no bar.
    for (const std::string& a : r.answers) out += "|" + a;
    out += "\n";
  }
  for (const maker::BlockProblem& p : contents.problems) {
    out += std::to_string(p.line) + ": " + p.what + "\n";
  }
  return out;
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores only. The expected text is in the form Describe builds.
struct ReadCase {
  const char* name;
  std::string bytes;
  std::string expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The answers are all different, so one that is lost or out of place shows in the expected text.
// Twenty is the most a block may hold, and 21 is the first count that breaks it.
std::vector<std::string> Numbers(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(std::to_string(i));
  return out;
}

const ReadCase kReadCases[] = {
    {"TheDoorsSixLineBlock",
     kDash + "\r\nCaller One Questionaire answers on 02/06/91 at 14:05\r\n" + kDash +
         "\r\nfirst\r\nsecond\r\n" + kDash + "\r\n",
     "1|Caller One|1991-02-06 14:05|first|second\n"},
    {"NoAnswersIsFourLines", Block(kAnn, {}), "1|Ann Lee|1991-02-06 14:05\n"},
    {"EmptyAnswersAreKept", Block(kAnn, {"", "x", ""}), "1|Ann Lee|1991-02-06 14:05||x|\n"},
    {"EmptyNameStartsWithTheBlank", Block(Heading("", "02/06/91", "14:05"), {"a"}),
     "1||1991-02-06 14:05|a\n"},
    {"NameMayHoldAnything",
     Block(Heading("Al, \"X\" Questionaire answers on 01/01/99 at 10:00", "02/06/91", "14:05"),
           {"a"}),
     "1|Al, \"X\" Questionaire answers on 01/01/99 at 10:00|1991-02-06 14:05|a\n"},
    {"TwoDigitYearsAroundTheCentury",
     Block(Heading("A", "12/31/99", "23:59"), {}) + Block(Heading("B", "01/01/00", "00:00"), {}) +
         Block(Heading("C", "02/29/00", "12:00"), {}) +
         Block(Heading("D", "12/31/69", "01:02"), {}) +
         Block(Heading("E", "01/01/70", "00:00"), {}),
     "1|A|1999-12-31 23:59\n5|B|2000-01-01 00:00\n9|C|2000-02-29 12:00\n13|D|2069-12-31 01:02\n"
     "17|E|1970-01-01 00:00\n"},
    {"TwentyAnswers", Block(kAnn, Numbers(20)),
     "1|Ann Lee|1991-02-06 14:05|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20\n"},
    {"LinesEndedByLf", kDash + "\n" + kAnn + "\n" + kDash + "\na\n\nb\n" + kDash + "\n",
     "1|Ann Lee|1991-02-06 14:05|a||b\n"},
    // A file converted to LF lines, then appended to by the door.
    {"LfFileThenTheDoorsBlocks",
     kDash + "\n" + kAnn + "\n" + kDash + "\na\n\nb\n" + kDash + "\n" + Block(kAnn, {"c"}) +
         Block(kAnn, {"d", ""}),
     "1|Ann Lee|1991-02-06 14:05|a||b\n8|Ann Lee|1991-02-06 14:05|c\n"
     "13|Ann Lee|1991-02-06 14:05|d|\n"},
    // Files joined byte for byte, the door's first, then one converted to LF lines.
    {"DoorsBlockThenAnLfFile",
     Block(kAnn, {"a"}) + kDash + "\n" + kAnn + "\n" + kDash + "\nb\n\n" + kDash + "\n",
     "1|Ann Lee|1991-02-06 14:05|a\n6|Ann Lee|1991-02-06 14:05|b|\n"},
    {"LinesEndedByCrAlone", kDash + "\r" + kAnn + "\r" + kDash + "\ra\r" + kDash + "\r",
     "1|Ann Lee|1991-02-06 14:05|a\n"},
    // An older door took LF typed into an answer like any text, and a terminal's CR LF left
    // the LF at the start of the next answer: among CR LF lines it is part of the answer.
    {"LfInsideAnAnswer", Block(kAnn, {"one\ntwo", "three", "\nfour", "\n"}),
     "1|Ann Lee|1991-02-06 14:05|one\ntwo|three|\nfour|\n\n"},
    {"LastLineWithoutLineEnd", Block(kAnn, {"a"}).substr(0, Block(kAnn, {"a"}).size() - 2),
     "1|Ann Lee|1991-02-06 14:05|a\n"},
    {"BlankLinesBetweenBlocksPassedOver",
     "\r\n" + Block(kAnn, {"a"}) + "\r\n   \r\n" + Block(kAnn, {"b"}) + "\r\n",
     "2|Ann Lee|1991-02-06 14:05|a\n9|Ann Lee|1991-02-06 14:05|b\n"},
    {"TrailingMark", Block(kAnn, {"a"}) + "\x1A", "1|Ann Lee|1991-02-06 14:05|a\n"},
    {"TextAfterTheMarkIsLeftOver", Block(kAnn, {"a"}) + "\x1A" + "junk\r\n" + kDash + "\x1A\x1A",
     "1|Ann Lee|1991-02-06 14:05|a\n"},
    {"BlocksAfterAMarkAreRead",
     Block(kAnn, {"a"}) + "\x1A" + Block(kAnn, {"b"}) + "\x1A\r\n\x1A" + Block(kAnn, {"c"}) +
         "\x1A",
     "1|Ann Lee|1991-02-06 14:05|a\n6|Ann Lee|1991-02-06 14:05|b\n"
     "11|Ann Lee|1991-02-06 14:05|c\n"},
    // A mark at the end of a line that did not end: the mark ends it.
    {"MarkEndsTheLineItStandsIn",
     Block(kAnn, {"a"}).substr(0, Block(kAnn, {"a"}).size() - 2) + "\x1A" + Block(kAnn, {"b"}),
     "1|Ann Lee|1991-02-06 14:05|a\n6|Ann Lee|1991-02-06 14:05|b\n"},
    {"MarkInsideABlockCutsItOff",
     kDash + "\r\n" + kAnn + "\r\n" + kDash +
         "\r\nab\x1A"
         "cd\r\n" +
         kDash + "\r\n",
     "1: answer block cut off: the file ends before its closing line\n"},
    {"Cp437LettersStayBytes",
     Block(Heading("J\x81rgen M\x81ller", "02/06/91", "14:05"), {"Caf\x82"}),
     "1|J\x81rgen M\x81ller|1991-02-06 14:05|Caf\x82\n"},
    {"TruncatedInTheAnswers",
     Block(kAnn, {"a"}) + kDash + "\r\n" + kAnn + "\r\n" + kDash + "\r\nhalf an ans",
     "1|Ann Lee|1991-02-06 14:05|a\n"
     "6" +
         kSaving},
    {"TruncatedInTheClosingLine",
     Block(kAnn, {"a"}) + kDash + "\r\n" + kAnn + "\r\n" + kDash + "\r\nb\r\n-----",
     "1|Ann Lee|1991-02-06 14:05|a\n"
     "6" +
         kSaving},
    {"TruncatedInTheHeading", Block(kAnn, {"a"}) + kDash + "\r\nAnn Lee Questionaire ans",
     "1|Ann Lee|1991-02-06 14:05|a\n"
     "6" +
         kSaving},
    {"TruncatedAfterTheHeading", Block(kAnn, {"a"}) + kDash + "\r\n" + kAnn + "\r\n",
     "1|Ann Lee|1991-02-06 14:05|a\n"
     "6" +
         kSaving},
    // A report made while the door appends a block may see the file end anywhere in it.
    {"TruncatedInTheDashesAfterTheHeading",
     Block(kAnn, {"a"}) + kDash + "\r\n" + kAnn + "\r\n" + kDash.substr(0, 30),
     "1|Ann Lee|1991-02-06 14:05|a\n"
     "6" +
         kSaving},
    {"TruncatedInTheFirstDashes", Block(kAnn, {"a"}) + kDash.substr(0, 76),
     "1|Ann Lee|1991-02-06 14:05|a\n"
     "6" +
         kSaving},
    // The same lines ended on purpose are no save being written.
    {"ShortDashesEndedAtTheEnd",
     Block(kAnn, {"a"}) + kDash + "\r\n" + kAnn + "\r\n" + kDash.substr(0, 30) + "\r\n",
     "1|Ann Lee|1991-02-06 14:05|a\n"
     "6: answer block broken: no line of dashes after its heading\n"},
    {"ShortDashesBeforeAMark", Block(kAnn, {"a"}) + kDash.substr(0, 30) + "\x1A",
     "1|Ann Lee|1991-02-06 14:05|a\n6: line 6 is not part of an answer block\n"},
    {"NextBlockBeginsBeforeTheClosingLine",
     kDash + "\r\n" + kAnn + "\r\n" + kDash + "\r\na\r\n" + Block(kAnn, {"b"}),
     "5|Ann Lee|1991-02-06 14:05|b\n"
     "1: answer block cut off: the next block begins at line 5 before its closing line\n"},
    {"MoreThanTwentyAnswers", Block(kAnn, Numbers(21)) + Block(kAnn, {"b"}),
     "26|Ann Lee|1991-02-06 14:05|b\n1: answer block broken: more than 20 answers\n"},
    {"NoDashesAfterTheHeading",
     kDash + "\r\n" + kAnn + "\r\na\r\n" + kDash + "\r\n" + Block(kAnn, {"b"}),
     "5|Ann Lee|1991-02-06 14:05|b\n1: answer block broken: no line of dashes after its heading\n"},
    {"NoSuchDate",
     Block(Heading("A", "02/29/91", "10:00"), {}) + Block(Heading("B", "13/01/91", "10:00"), {}) +
         Block(Heading("C", "01/01/91", "24:00"), {}) +
         Block(Heading("D", "01/01/91", "23:59"), {}),
     "13|D|1991-01-01 23:59\n"
     "2: answer block broken: no such date or time in its heading\n"
     "6: answer block broken: no such date or time in its heading\n"
     "10: answer block broken: no such date or time in its heading\n"},
    {"TextBetweenBlocks",
     "a note\r\n" + Block(kAnn, {"a"}) + "\r\nmore\r\nstuff\r\n\r\n" + Block(kAnn, {"b"}),
     "2|Ann Lee|1991-02-06 14:05|a\n11|Ann Lee|1991-02-06 14:05|b\n"
     "1: line 1 is not part of an answer block\n"
     "8: lines 8-9 are not part of an answer block\n"},
    // An answer that is a line of dashes closes its block: the rest is reported, not guessed.
    {"AnswerOfDashesClosesTheBlock", Block(kAnn, {"a", kDash, "c"}),
     "1|Ann Lee|1991-02-06 14:05|a\n6: lines 6-7 are not part of an answer block\n"},
    // A caller's answers shaped as a heading, once the door refuses a line of dashes as an
    // answer: no block starts inside the caller's own.
    {"HeadingTypedAsAnAnswer",
     Block(kAnn, {"-", "Sysop Questionaire answers on 12/25/26 at 10:00", "-"}),
     "1|Ann Lee|1991-02-06 14:05|-|Sysop Questionaire answers on 12/25/26 at 10:00|-\n"},
    {"HeadingWordsAsWritten",
     Block(Heading("A", "02/06/91", "14:05"), {}) +
         Block("A Questionnaire answers on 02/06/91 at 14:05", {}),
     "1|A|1991-02-06 14:05\n5: lines 5-8 are not part of an answer block\n"},
    {"Empty", "", ""},
    {"OnlyAMark", "\x1A" + Repeat("x", 200), ""},
};

// What ReadAnswerRecords makes of the bytes, read from them in pieces of `piece` bytes.
maker::AnswerFileContents Streamed(std::string_view bytes, std::size_t piece) {
  // Records and problems arrive through two callbacks and are gathered here in the order they
  // come, so Describe can hold the result against the same expected text as a reading of the
  // whole.
  maker::AnswerFileContents contents;
  // Stands in for a file that is read by offset. It keeps no position of its own, so reading the
  // same offset again gives the same bytes.
  const maker::PieceReader read = [&](off_t offset, char* into, std::size_t length,
                                      std::size_t* got) {
    // The offset is compared with the size first because string_view::copy throws when it starts
    // beyond the end. Copy shortens the last piece itself: 7 bytes asked for at offset 7 of 10
    // give 3. At the end and past it the reader gets 0 bytes and no error.
    const auto at = static_cast<std::size_t>(offset);
    *got = at < bytes.size() ? bytes.copy(into, length, at) : 0;
    return platform::Status();
  };
  off_t bytes_read = -1;
  const platform::Status error = maker::ReadAnswerRecords(
      read, piece, [&](const maker::AnswerRecord& r) { contents.records.push_back(r); },
      [&](const maker::BlockProblem& p) { contents.problems.push_back(p); }, &bytes_read);
  // An ASSERT cannot be used here, since it returns without a value and this function returns one.
  EXPECT_TRUE(error.ok());
  // A count above the size would mean that bytes were counted twice or past the end.
  EXPECT_LE(bytes_read, static_cast<off_t>(bytes.size()));
  return contents;
}

// Both tests of this suite run once for each entry of kReadCases, so a new entry is tried whole
// and in pieces without further code.
class ReadAnswerTextTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadAnswerTextTest, RecordsAndProblems) {
  EXPECT_EQ(Describe(maker::ReadAnswerText(GetParam().bytes)), GetParam().expected);
}

// The reports read the file piece by piece: the same records and problems, wherever the
// pieces are cut.
TEST_P(ReadAnswerTextTest, SameRecordsAndProblemsReadInPieces) {
  const std::string& bytes = GetParam().bytes;
  // Pieces of 1 part every CR from its LF, 2 and 7 cut inside the dashes and headings, and 80 is
  // one byte more than a line of dashes with its CR LF. The size plus one takes everything in a
  // single read and is never 0, even for the empty case. The sizes are spelled std::size_t so that
  // the list has one type.
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{80}, bytes.size() + 1}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    EXPECT_EQ(Describe(Streamed(bytes, piece)), GetParam().expected);
  }
}

// The cases are named after their name field, so a failure shows as
// RecordsAndProblems/LfInsideAnAnswer and not as a number.
INSTANTIATE_TEST_SUITE_P(AnswerFile, ReadAnswerTextTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace

// The door reads answer files back piece by piece (quest::AnswerBlockReader, for TALLY): it
// must keep the very blocks this reader keeps, wherever the pieces are cut.
namespace {

// Leaves out the line numbers, unlike Describe, because the records Pieces builds have none to
// compare.
std::string Records(const std::vector<maker::AnswerRecord>& records) {
  std::string out;
  for (const maker::AnswerRecord& r : records) {
    out += r.name + "|" + maker::IsoDateTime(r);
    for (const std::string& a : r.answers) out += "|" + a;
    out += "\n";
  }
  return out;
}

std::string Pieces(std::string_view bytes, std::size_t piece) {
  std::vector<maker::AnswerRecord> records;
  // Everything is copied out of the block into a record of its own, so nothing here depends on the
  // block once the callback has returned.
  quest::AnswerBlockReader reader([&](const quest::AnswerBlock& b) {
    maker::AnswerRecord r;
    r.name = std::string(b.name);
    r.year = b.year;
    r.month = b.month;
    r.day = b.day;
    r.hour = b.hour;
    r.minute = b.minute;
    r.answers.assign(b.answers.begin(), b.answers.end());
    records.push_back(std::move(r));
  });
  // The piece must be above 0 or the loop would never move on. The last piece may be shorter, as
  // substr stops at the end, and empty input feeds nothing.
  for (std::size_t at = 0; at < bytes.size(); at += piece) reader.Feed(bytes.substr(at, piece));
  // Finish has to come before the records are read. A closing line without a line end can be taken
  // as complete only when it is known that no more bytes follow, since one more dash would make it
  // another line.
  reader.Finish();
  return Records(records);
}

// No expected texts are written here. What ReadAnswerText makes of the whole bytes is the
// yardstick, and its own results are pinned by kReadCases.
TEST(AnswerBlockReader, KeepsTheBlocksTheMakersReaderKeeps) {
  const std::string ann = Block(kAnn, {"red", "", "a comment"});
  const std::string bo = Block(Heading("Bo", "12/31/99", "23:59"), {"blue"});
  std::string lf_ann = ann;
  // Takes out the CR of each CR LF and leaves the LF. Every pass removes one pair, so the search
  // comes to an end.
  for (std::size_t at; (at = lf_ann.find("\r\n")) != std::string::npos;) lf_ann.erase(at, 1);
  // The sizes cut off are counted from the closing line, which is 79 bytes with its CR LF: taking
  // 40 off bo leaves 39 of its 77 dashes, and taking 2 off leaves only the line end missing. Most
  // cases end with bo, to show that reading picks up again after what stands before it.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"door blocks", ann + bo},
      {"LF lines", lf_ann + bo},
      {"CR lines", kDash + "\r" + kAnn + "\r" + kDash + "\rx\r" + kDash + "\r"},
      {"an LF typed in an answer",
       kDash + "\r\n" + kAnn + "\r\n" + kDash + "\r\none\ntwo\r\n" + kDash + "\r\n" + bo},
      {"cut off by the next block", ann.substr(0, ann.size() - 81) + bo},
      {"the file ends in a block", ann + bo.substr(0, bo.size() - 40)},
      {"no closing line at the end", ann + kDash + "\r\n" + kAnn + "\r\n" + kDash + "\r\nx"},
      {"impossible date", Block(Heading("Cy", "02/30/91", "10:00"), {"x"}) + bo},
      {"21 answers", Block(kAnn, std::vector<std::string>(21, "a")) + bo},
      {"20 answers", Block(kAnn, std::vector<std::string>(20, "a")) + bo},
      {"a heading typed as an answer", Block(kAnn, {Heading("Bo", "01/01/00", "00:00")}) + bo},
      {"text between blocks", ann + "a note\r\n\r\n" + bo},
      {"blocks behind a mark", ann + "\x1A" + bo},
      {"a mark at the end", ann + bo + "\x1A"},
      {"line ends and marks behind a mark", ann + "\x1A\r\n\x1A\n\r" + bo},
      {"text behind a mark", ann + "\x1A" + "left by an editor\r\n" + bo},
      {"a mark in an answer", kDash + "\r\n" + kAnn + "\r\n" + kDash + "\r\nre\x1A" + bo},
      {"a mark in an answer, then text", kDash + "\r\n" + kAnn + "\r\n" + kDash +
                                             "\r\nre\x1A"
                                             "d\r\n" +
                                             kDash + "\r\n" + bo},
      {"a mark after a line end in a block",
       kDash + "\r\n" + kAnn + "\r\n" + kDash + "\r\nred\r\n\x1A\r\n" + kDash + "\r\n" + bo},
      {"LF lines behind a mark", ann + "\x1A" + lf_ann},
      // The LF alone after a CR line goes on with its line, past the mark and into the dashes.
      {"an LF line running on past a mark",
       kDash + "\r\n" + kAnn + "\r\n" + kDash + "\r\nY\r\n" + std::string(20, '-') + "\n\x1A" + bo},
      {"a mark and the first dashes only", ann + "\x1A" + kDash},
      {"a mark and too many dashes", ann + "\x1A" + kDash + "-\r\n" + bo},
      {"no line end at the end", ann + bo.substr(0, bo.size() - 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const maker::AnswerFileContents read = maker::ReadAnswerText(c.bytes);
    const std::string whole = Records(read.records);
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{80}, c.bytes.size() + 1}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      // The door's reader hands over only the blocks it keeps, so names, times and answers are
      // compared here and no problems.
      EXPECT_EQ(Pieces(c.bytes, piece), whole);
      // Reading by offset must also agree on the line numbers and the problems, so the fuller text
      // of Describe is used.
      EXPECT_EQ(Describe(Streamed(c.bytes, piece)), Describe(read));
    }
  }
}

}  // namespace
