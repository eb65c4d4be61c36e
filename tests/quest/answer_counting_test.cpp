// The reader of answers alone (the door's TALLY) against the reader of whole blocks: the same
// blocks, the same answers, in the same order, whatever the bytes and the pieces they come in.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quest/answer_format.h"

namespace {

using Answers = std::vector<std::string>;

// Every block's answers as the reader of whole blocks keeps them, fed in pieces of `piece`
// bytes.
std::vector<Answers> BlocksRead(std::string_view bytes, std::size_t piece) {
  std::vector<Answers> out;
  quest::AnswerBlockReader reader(
      [&](const quest::AnswerBlock& b) { out.emplace_back(b.answers.begin(), b.answers.end()); });
  for (std::size_t at = 0; at < bytes.size(); at += piece) reader.Feed(bytes.substr(at, piece));
  reader.Finish();
  return out;
}

// The same through a reader of answers alone, fed in pieces of `piece` bytes, each piece in a
// buffer that is overwritten once the reader has had it (as the file's next piece is).
std::vector<Answers> AnswersRead(std::string_view bytes, std::size_t piece) {
  std::vector<Answers> out;
  quest::AnswerBlockReader reader(
      quest::AnswerBlockReader::AnswersSink([&](std::span<const std::string_view> answers) {
        out.emplace_back(answers.begin(), answers.end());
      }));
  std::string buffer;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    buffer.assign(bytes.substr(at, piece));
    reader.Feed(buffer);
    buffer.assign(buffer.size(), '?');
  }
  reader.Finish();
  return out;
}

const std::string kDash(77, '-');

std::string Heading(const std::string& name, const std::string& date = "02/06/91") {
  return name + " Questionaire answers on " + date + " at 14:05";
}

// A file of mostly well-formed blocks of CR LF lines, with now and then whatever the reader
// reads by rules of its own: the other line ends, marks, cut-off blocks, too many answers,
// impossible dates, control characters and very long lines.
std::string RandomFile(std::mt19937& rng, std::size_t blocks) {
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  static const char* const kOddEnds[] = {"\r",     "\n",     "\x1A",    "\n\r",
                                         "\r\r\n", "\r\n\n", "\x1A\r\n"};
  static const char* const kAnswers[] = {"yes",
                                         " Red ",
                                         "",
                                         "\x8E"
                                         "bc",
                                         "a\tb",
                                         "\xFF"
                                         "no",
                                         "green",
                                         "-",
                                         "Ann Questionaire answers on 01/01/99 at 10:10"};
  static const char* const kDates[] = {"02/06/91", "02/29/99", "13/01/91", "02/29/00", "12/31/69"};
  const std::size_t odds = pick(4);  // how odd this file is: 0 never
  auto end = [&]() -> std::string {
    return odds > 0 && pick(40 / odds) == 0 ? kOddEnds[pick(std::size(kOddEnds))] : "\r\n";
  };
  auto odd = [&] { return odds > 0 && pick(30 / odds) == 0; };
  std::string out;
  for (std::size_t b = 0; b < blocks; ++b) {
    if (odd()) out += "stray text" + end();
    if (odd()) out += std::string(1 + pick(3), '\x1A');
    if (odd()) out += std::string(pick(2) == 0 ? 70000 : 77, pick(2) == 0 ? 'z' : '-') + end();
    if (!odd()) out += kDash + end();
    out += Heading(pick(5) == 0 ? "" : "Pat Quill " + std::to_string(pick(3)),
                   odd() ? kDates[pick(std::size(kDates))] : "02/06/91") +
           end();
    if (!odd()) out += kDash + end();
    const std::size_t answers = odd() ? 19 + pick(4) : pick(6);
    for (std::size_t a = 0; a < answers; ++a) {
      out += odd() ? kDash : kAnswers[pick(std::size(kAnswers))];
      out += end();
    }
    if (!odd()) out += kDash + end();
  }
  if (odd()) out.resize(out.size() - pick(std::min<std::size_t>(out.size(), 80)));
  return out;
}

TEST(AnswersReader, KeepsTheBlocksOfTheReaderOfWholeBlocks) {
  std::mt19937 rng(20270104);
  for (int file = 0; file < 300; ++file) {
    const std::string bytes = RandomFile(rng, 1 + rng() % 40);
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{78}, std::size_t{79},
          std::size_t{80}, std::size_t{333}, std::size_t{4096}, bytes.size() + 1}) {
      SCOPED_TRACE("file " + std::to_string(file) + ", pieces of " + std::to_string(piece));
      ASSERT_EQ(AnswersRead(bytes, piece), BlocksRead(bytes, piece));
    }
  }
}

struct FileCase {
  const char* name;
  std::string bytes;
  std::vector<Answers> blocks;
};

// A few files whose reading hangs on one rule, with the blocks they hold when read at once.
TEST(AnswersReader, ReadsTheOddLinesByTheRulesOfTheReader) {
  const std::string head = kDash + "\r\n" + Heading("Pat Quill") + "\r\n" + kDash + "\r\n";
  const std::string tail = kDash + "\r\n";
  const FileCase cases[] = {
      {"plain", head + "a\r\nb\r\n" + tail, {{"a", "b"}}},
      {"lone CR", head + "a\rb\r\n" + tail, {{"a", "b"}}},
      {"LF kept in the answer", head + "a\r\n\nb\r\n" + tail, {{"a", "\nb"}}},
      {"mark ends the file", head + "a\r\n" + tail + "\x1A" + head + "b\r\n" + "junk", {{"a"}}},
      {"blocks after a mark",
       head + "a\r\n" + tail + "\x1A\r\n" + head + "b\r\n" + tail,
       {{"a"}, {"b"}}},
      {"cut-off block", head + "a\r\n" + head + "b\r\n" + tail, {{"b"}}},
      {"impossible date",
       kDash + "\r\n" + Heading("Pat Quill", "02/30/91") + "\r\n" + kDash + "\r\na\r\n" + tail,
       {}},
      {"no line end at the end", head + "a\r\n" + kDash, {{"a"}}},
      {"long answer", head + std::string(70000, 'q') + "\r\n" + tail, {{std::string(70000, 'q')}}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BlocksRead(c.bytes, c.bytes.size()), c.blocks);
    EXPECT_EQ(AnswersRead(c.bytes, c.bytes.size()), c.blocks);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
      EXPECT_EQ(AnswersRead(c.bytes, piece), BlocksRead(c.bytes, piece)) << "pieces of " << piece;
    }
  }
}

}  // namespace
