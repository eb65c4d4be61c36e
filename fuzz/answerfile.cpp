// Fuzzes the answer-file reader and the reports made from what it reads: any bytes give
// records of at most 20 answers in file order, problems with real line numbers, and reports
// that hold no control character but their own line ends. The door's piecewise reader
// (quest/answer_format.h) keeps the very same blocks, in pieces of any size (and its reader of
// answers alone, for counting, the very same answers), and the reports'
// reader of a file record by record (ReadAnswerRecords) the very same records and problems.
//
// Input: the answer file's bytes. The first byte also picks the questions the reports label
// with: none, or slots 1 to (byte % 4) with a prompt each.
#include "maker/answerfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "maker/report.h"
#include "quest/answer_format.h"

namespace {

void CheckNoControls(const std::string& text, bool crlf) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '\n') continue;
    if (c == '\r' && crlf && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c < 0x20 || c == 0x7F) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  maker::AnswerFileContents contents = maker::ReadAnswerText(bytes);
  int last = 0;
  for (const maker::AnswerRecord& r : contents.records) {
    if (r.answers.size() > maker::kMaxAnswers || r.line <= last) __builtin_trap();
    if (r.year < 1970 || r.year > 2069 || r.month < 1 || r.month > 12) __builtin_trap();
    last = r.line;
  }
  for (const maker::BlockProblem& p : contents.problems) {
    if (p.line < 1 || p.what.empty()) __builtin_trap();
  }

  std::size_t kept = 0;
  quest::AnswerBlockReader reader([&](const quest::AnswerBlock& b) {
    if (kept >= contents.records.size()) __builtin_trap();
    const maker::AnswerRecord& r = contents.records[kept++];
    if (b.name != r.name || b.year != r.year || b.month != r.month || b.day != r.day ||
        b.hour != r.hour || b.minute != r.minute || b.answers.size() != r.answers.size() ||
        !std::equal(b.answers.begin(), b.answers.end(), r.answers.begin())) {
      __builtin_trap();
    }
  });
  const std::size_t piece = size > 1 ? 1 + data[1] % 64 : 1;
  for (std::size_t at = 0; at < size; at += piece) reader.Feed(bytes.substr(at, piece));
  reader.Finish();
  if (kept != contents.records.size()) __builtin_trap();

  // The reader of answers alone (TALLY's) keeps the same answers, each piece in a buffer that
  // is overwritten once read, as the file's next piece overwrites it.
  std::size_t counted = 0;
  quest::AnswerBlockReader answers_reader(
      quest::AnswerBlockReader::AnswersSink([&](std::span<const std::string_view> answers) {
        if (counted >= contents.records.size()) __builtin_trap();
        const maker::AnswerRecord& r = contents.records[counted++];
        if (!std::equal(answers.begin(), answers.end(), r.answers.begin(), r.answers.end())) {
          __builtin_trap();
        }
      }));
  std::string buffer;
  for (std::size_t at = 0; at < size; at += piece) {
    buffer.assign(bytes.substr(at, piece));
    answers_reader.Feed(buffer);
    buffer.assign(buffer.size(), '?');
  }
  answers_reader.Finish();
  if (counted != contents.records.size()) __builtin_trap();

  std::size_t records = 0, problems = 0;
  const maker::PieceReader read = [&](off_t offset, char* into, std::size_t length,
                                      std::size_t* got) {
    const auto at = static_cast<std::size_t>(offset);
    *got = at < size ? bytes.copy(into, length, at) : 0;
    return platform::Status();
  };
  // Bytes in memory: no read fails.
  (void)maker::ReadAnswerRecords(
      read, piece,
      [&](const maker::AnswerRecord& r) {
        if (records >= contents.records.size()) __builtin_trap();
        const maker::AnswerRecord& w = contents.records[records++];
        if (r.line != w.line || r.name != w.name ||
            maker::IsoDateTime(r) != maker::IsoDateTime(w) || r.answers != w.answers) {
          __builtin_trap();
        }
      },
      [&](const maker::BlockProblem& p) {
        if (problems >= contents.problems.size()) __builtin_trap();
        const maker::BlockProblem& w = contents.problems[problems++];
        if (p.line != w.line || p.what != w.what) __builtin_trap();
      });
  if (records != contents.records.size() || problems != contents.problems.size()) __builtin_trap();

  maker::Report report;
  report.answer_file = "QUESTF.ASW";
  report.script_file = "QUESTF.Q-A";
  if (size > 0 && data[0] % 4 != 0) {
    maker::ScriptQuestions questions;
    questions.scripts.push_back(report.script_file);
    for (int slot = 1; slot <= data[0] % 4; ++slot) {
      questions.slots.push_back(slot);
      questions.prompts[slot].push_back(std::string(bytes.substr(0, static_cast<size_t>(slot))));
    }
    report.questions = questions;
  }
  report.records_in_file = contents.records.size();
  report.records = std::move(contents.records);
  CheckNoControls(maker::AnswersText(report), false);
  CheckNoControls(maker::AnswersCsv(report), true);
  CheckNoControls(maker::AnswersJson(report), false);
  CheckNoControls(maker::TallyText(report), false);
  CheckNoControls(maker::TallyJson(report), false);
  return 0;
}
