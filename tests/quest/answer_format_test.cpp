// The answer file's framing read back: who has a block in it (ANSWERED), and the whole blocks
// as the door counts them (TALLY), read piece by piece.
#include "quest/answer_format.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/files.h"
#include "tests/support/test_support.h"

namespace {

const std::string kDash = std::string(77, '-');

std::string Block(const std::string& name, const std::string& answers = "yes\r\n",
                  const std::string& end = "\r\n") {
  return kDash + end + name + " Questionaire answers on 02/06/91 at 14:05" + end + kDash + end +
         answers + kDash + end;
}

struct NameCase {
  const char* drop_name;  // UserName as the drop file gives it
  const char* heading;    // the name in the heading
  bool same;
};

TEST(CallerKey, NamesThatDifferInCaseOrEndBlanksAreOneCaller) {
  const NameCase cases[] = {
      {"PAT QUILL", "Pat Quill", true},
      {"pat quill", "Pat Quill", true},
      {"  Pat Quill  ", "Pat Quill", true},
      {"PAT QUILL", "Pat Quill ", true},
      {"PAT  QUILL", "Pat Quill", false},  // blanks inside the name count
      {"PAT QUIL", "Pat Quill", false},
      {"PAT QUILLS", "Pat Quill", false},
      {"", "", true},
      {"  ", "", true},
      {"\x8E"
       "LICE",
       "\x84"
       "lice",
       false},  // only a-z change case: the heading keeps what ProperCase gives
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string(c.drop_name) + " / " + c.heading);
    EXPECT_EQ(quest::CallerKey(c.drop_name) == quest::CallerKey(c.heading), c.same);
  }
}

struct FileCase {
  std::string name;
  std::string bytes;
  bool found;  // a block of Pat Quill
};

class HasBlockOfTest : public ::testing::TestWithParam<FileCase> {};
inline void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

TEST_P(HasBlockOfTest, FindsTheCallersWholeBlock) {
  const FileCase& c = GetParam();
  testsupport::TempDir dir;
  dir.Write("QUESTT.ASW", c.bytes);
  platform::PosixFiles files;
  platform::File file;
  ASSERT_EQ(files.Open("QUESTT.ASW", O_RDONLY, 0, &file).code(), 0);
  bool found = !c.found;
  EXPECT_EQ(quest::HasBlockOf(files, file, quest::CallerKey("PAT QUILL"), &found).code(), 0);
  EXPECT_EQ(found, c.found);
}

std::vector<FileCase> FileCases() {
  std::vector<FileCase> cases = {
      {"Empty", "", false},
      {"OneBlock", Block("Pat Quill"), true},
      {"OthersOnly", Block("Ann Other") + Block("Pat Quillson"), false},
      {"AfterOthers", Block("Ann Other") + Block("Pat Quill"), true},
      {"NoAnswers", Block("Pat Quill", ""), true},
      {"LfLines", Block("Pat Quill", "yes\n", "\n"), true},
      {"CrLines", Block("Pat Quill", "yes\r", "\r"), true},
      {"LastLineWithoutLineEnd", Block("Pat Quill").substr(0, Block("Pat Quill").size() - 2), true},
      {"NoDashesBefore", "Pat Quill Questionaire answers on 02/06/91 at 14:05\r\n" + kDash + "\r\n",
       false},
      {"NoDashesAfter", kDash + "\r\nPat Quill Questionaire answers on 02/06/91 at 14:05\r\n",
       false},
      {"NameInAnAnswer",
       Block("Ann Other", "Pat Quill Questionaire answers on 02/06/91 at 14:05\r\n"), false},
      {"ShortDashes",
       kDash.substr(1) + "\r\nPat Quill Questionaire answers on 02/06/91 at 14:05\r\n" + kDash +
           "\r\n",
       false},
  };
  // The heading words (88 bytes into a block) at `at` bytes from the end of the first
  // piece the file is read in: the words, the date, the dashes after them or the name and the
  // dashes before them stand across the two pieces.
  for (int at : {-80, -5, 5, 30, 60, 100}) {
    const std::size_t block_start = static_cast<std::size_t>((1 << 20) - at - 88);
    cases.push_back(
        {"AcrossPieces" + std::string(at < 0 ? "Minus" : "") + std::to_string(std::abs(at)),
         std::string(block_start - 2, 'x') + "\r\n" + Block("Pat Quill"), true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AnswerFormat, HasBlockOfTest, ::testing::ValuesIn(FileCases()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
