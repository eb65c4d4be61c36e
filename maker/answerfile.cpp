#include "maker/answerfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "quest/answer_format.h"

namespace maker {
namespace {

constexpr char kMark = '\x1A';
constexpr std::size_t kDashes = quest::kDashCount;
using quest::FullYear;
using quest::Heading;
using quest::IsDashLine;
using quest::PossibleDate;
using quest::ReadHeading;

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

std::string LineRange(std::size_t first, std::size_t last) {
  if (first == last) return "line " + std::to_string(first + 1) + " is";
  return "lines " + std::to_string(first + 1) + "-" + std::to_string(last + 1) + " are";
}

void AppendTwo(std::string* out, int n) {
  out->push_back(static_cast<char>('0' + n / 10 % 10));
  out->push_back(static_cast<char>('0' + n % 10));
}

}  // namespace

// --- Reading a file record by record ---------------------------------------------------------

namespace {

// The lines of a file's readable text (see ReadAnswerText), read piece by piece:
// the memory it needs is that of a piece and a line.
class LineSource {
 public:
  LineSource(const PieceReader& read, std::size_t piece) : read_(read), piece_(piece, '\0') {}

  // The next line into `*line`; false at the end of the text or at a failed read (error()).
  bool Next(std::string* line) {
    line->clear();
    while (true) {
      if (text_.empty() && !Refill()) {
        if (line->empty()) return false;
        open_end_ = true;
        return true;
      }
      if (skip_lf_) {
        skip_lf_ = false;
        if (text_.front() == '\n') {
          text_.remove_prefix(1);
          continue;
        }
      }
      const std::size_t end = LineEnd();
      if (end == text_.size()) {
        line->append(text_);
        text_ = {};
        continue;
      }
      line->append(text_.substr(0, end));
      const char ender = text_[end];
      text_.remove_prefix(end + 1);
      if (ender == '\r') {
        if (text_.empty()) {
          skip_lf_ = true;
        } else if (text_.front() == '\n') {
          text_.remove_prefix(1);
        }
        after_cr_ = true;
        return true;
      }
      if (after_cr_ && !IsDashLine(*line)) {
        line->push_back('\n');
        continue;
      }
      after_cr_ = false;
      return true;
    }
  }

  // Known once Next has returned false.
  bool to_the_end() const { return to_the_end_; }
  bool open_end() const { return open_end_; }
  const platform::Status& error() const { return error_; }
  off_t bytes_read() const { return offset_; }

 private:
  // The first CR or LF of text_, or its size. The next CR and the next LF of the stretch are
  // each looked for once as the lines pass them (Refill forgets them), so that a stretch is
  // gone through with memchr whatever its line ends.
  std::size_t LineEnd() {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    auto next = [&](const char*& cached, char c) {
      if (cached == nullptr || cached < begin) {
        const void* at = std::memchr(begin, c, text_.size());
        cached = at ? static_cast<const char*>(at) : end;
      }
      return cached;
    };
    return static_cast<std::size_t>(std::min(next(next_cr_, '\r'), next(next_lf_, '\n')) - begin);
  }

  // The next bytes of the file into the piece; false at its end or a failed read.
  bool ReadPiece() {
    if (at_end_) return false;
    std::size_t got = 0;
    if (platform::Status error = read_(offset_, piece_.data(), piece_.size(), &got); !error.ok()) {
      error_ = std::move(error);
      at_end_ = true;
      return false;
    }
    offset_ += static_cast<off_t>(got);
    bytes_ = std::string_view(piece_.data(), got);
    at_end_ = got == 0;
    return got > 0;
  }

  // The next stretch of readable text into text_; false when there is no more.
  bool Refill() {
    while (!stopped_) {
      if (bytes_.empty() && !ReadPiece()) {
        // The file's end: after a mark only where what follows it is a line of dashes.
        stopped_ = true;
        if (after_mark_ && error_.ok() && IsDashLine(probe_)) {
          to_the_end_ = true;
          return Resume();
        }
        to_the_end_ = !after_mark_ && error_.ok();
        return false;
      }
      if (after_mark_) {
        if (Probe()) return true;
        continue;
      }
      const std::size_t mark = bytes_.find(kMark);
      text_ = bytes_.substr(0, mark);
      next_cr_ = next_lf_ = nullptr;
      if (mark == std::string_view::npos) {
        bytes_ = {};
      } else {
        bytes_.remove_prefix(mark + 1);
        after_mark_ = true;
      }
      if (!text_.empty()) {
        last_ = text_.back();
        any_ = true;
        return true;
      }
    }
    return false;
  }

  // Past a mark: skips line ends and marks, then gathers the line that follows into probe_.
  // True when it is a line of dashes (text_ then holds it); false when more bytes are needed
  // or reading stops here.
  bool Probe() {
    while (!bytes_.empty()) {
      const char c = bytes_.front();
      const bool ender = c == '\r' || c == '\n' || c == kMark;
      if (probe_.empty() && ender) {
        bytes_.remove_prefix(1);
        continue;
      }
      if (ender || probe_.size() > kDashes) {
        if (IsDashLine(probe_)) return Resume();
        stopped_ = true;
        to_the_end_ = false;
        return false;
      }
      probe_ += c;
      bytes_.remove_prefix(1);
    }
    return false;
  }

  // Reads on behind a mark, starting with the line of dashes in probe_ (on a line of its own).
  bool Resume() {
    after_mark_ = false;
    joined_.clear();
    if (any_ && last_ != '\r' && last_ != '\n') joined_ = "\r\n";
    joined_ += probe_;
    probe_.clear();
    text_ = joined_;
    next_cr_ = next_lf_ = nullptr;
    last_ = text_.back();
    any_ = true;
    return true;
  }

  const PieceReader& read_;
  std::string piece_;
  std::string_view bytes_;  // what is left of the piece
  off_t offset_ = 0;
  bool at_end_ = false;
  platform::Status error_;
  std::string_view text_;  // readable text not yet split
  // In the stretch of text_, the next CR and the next LF found (its end: none); none yet: null.
  const char* next_cr_ = nullptr;
  const char* next_lf_ = nullptr;
  bool any_ = false;  // some readable text was handed on
  char last_ = '\0';  // the last byte of it
  bool after_mark_ = false;
  std::string probe_;
  std::string joined_;
  bool stopped_ = false;
  bool to_the_end_ = false;
  bool skip_lf_ = false;
  bool after_cr_ = false;
  bool open_end_ = false;
};

// The lines from the oldest one the parser still looks at up to the newest one read.
class LineWindow {
 public:
  explicit LineWindow(LineSource& source) : source_(source), ring_(32) {}

  // True when line `i` exists; reads on to it.
  bool Has(std::size_t i) {
    while (first_ + count_ <= i) {
      if (done_) return false;
      if (count_ == ring_.size()) Grow();
      if (!source_.Next(&ring_[(first_ + count_) & (ring_.size() - 1)])) {
        done_ = true;
        return false;
      }
      ++count_;
    }
    return true;
  }
  const std::string& At(std::size_t i) const { return ring_[i & (ring_.size() - 1)]; }
  // Lines before `i` are not looked at again.
  void Forget(std::size_t i) {
    if (i <= first_) return;
    const std::size_t gone = std::min(i - first_, count_);
    first_ += gone;
    count_ -= gone;
  }

 private:
  void Grow() {
    std::vector<std::string> bigger(ring_.size() * 2);
    for (std::size_t i = first_; i < first_ + count_; ++i) {
      bigger[i & (bigger.size() - 1)] = std::move(ring_[i & (ring_.size() - 1)]);
    }
    ring_ = std::move(bigger);
  }

  LineSource& source_;
  // Line i is ring_[i % size], for the lines first_ to first_ + count_ - 1; the size is a
  // power of two. The strings stay for the lines after them, so that lines cost no allocation.
  std::vector<std::string> ring_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool done_ = false;
};

// Parser (above) over a window of lines instead of all of them: the same records and problems
// in the same order, each handed on as soon as it is known.
class StreamParser {
 public:
  StreamParser(LineSource& source, const RecordSink& on_record, const ProblemSink& on_problem)
      : source_(source), lines_(source), on_record_(on_record), on_problem_(on_problem) {}

  void Run() {
    std::size_t i = 0;
    while (lines_.Has(i)) {
      lines_.Forget(i);
      if (IsBlankLine(lines_.At(i))) {
        ++i;
      } else if (BlockStart(i)) {
        i = Block(i);
      } else {
        i = Stray(i);
      }
    }
  }

 private:
  bool Failed() const { return !source_.error().ok(); }

  bool BlockStart(std::size_t i) {
    return lines_.Has(i + 1) && IsDashLine(lines_.At(i)) && ReadHeading(lines_.At(i + 1));
  }

  std::size_t NextBlockStart(std::size_t i) {
    while (lines_.Has(i) && !BlockStart(i)) lines_.Forget(++i);
    return i;
  }

  bool IsLast(std::size_t i) { return lines_.Has(i) && !lines_.Has(i + 1); }

  void Problem(std::size_t line, std::string what) {
    if (!Failed()) on_problem_({static_cast<int>(line + 1), std::move(what)});
  }

  std::string FileEnds() const {
    return source_.to_the_end()
               ? "answer block cut off: the file ends before its closing line (a save may be "
                 "in progress)"
               : "answer block cut off: the file ends before its closing line";
  }

  bool EndsInDashes(std::size_t i) {
    if (!IsLast(i) || !source_.to_the_end() || !source_.open_end()) return false;
    const std::string& line = lines_.At(i);
    return line.size() < kDashes && line.find_first_not_of('-') == std::string::npos;
  }

  std::size_t Stray(std::size_t i) {
    const bool dashes = IsDashLine(lines_.At(i));
    const bool ends_in_dashes = EndsInDashes(i);
    std::size_t last = i;
    std::size_t next = i + 1;
    for (; lines_.Has(next) && !BlockStart(next); ++next) {
      if (!IsBlankLine(lines_.At(next))) last = next;
      lines_.Forget(next);
    }
    const bool at_end = !lines_.Has(next);
    if ((at_end && dashes && last - i <= 1) || ends_in_dashes) {
      Problem(i, FileEnds());
    } else {
      Problem(i, LineRange(i, last) + " not part of an answer block");
    }
    return next;
  }

  std::size_t Block(std::size_t i) {
    const Heading h = *ReadHeading(lines_.At(i + 1));
    if (!lines_.Has(i + 2) || EndsInDashes(i + 2)) {
      Problem(i, FileEnds());
      return i + 3;
    }
    if (!IsDashLine(lines_.At(i + 2))) {
      Problem(i, "answer block broken: no line of dashes after its heading");
      return NextBlockStart(i + 2);
    }
    record_.line = static_cast<int>(i + 1);
    std::size_t answers = 0;
    std::size_t j = i + 3;
    for (;; ++j) {
      if (!lines_.Has(j)) {
        Problem(i, FileEnds());
        return j;
      }
      if (BlockStart(j)) {
        Problem(i, "answer block cut off: the next block begins at line " + std::to_string(j + 1) +
                       " before its closing line");
        return j;
      }
      if (IsDashLine(lines_.At(j))) break;
      if (answers == kMaxAnswers) {
        Problem(i, "answer block broken: more than 20 answers");
        return NextBlockStart(j);
      }
      if (answers < record_.answers.size()) {
        record_.answers[answers] = lines_.At(j);
      } else {
        record_.answers.push_back(lines_.At(j));
      }
      ++answers;
    }
    record_.answers.resize(answers);
    record_.name = h.name;
    record_.year = FullYear(h.year2);
    record_.month = h.month;
    record_.day = h.day;
    record_.hour = h.hour;
    record_.minute = h.minute;
    if (!PossibleDate(record_.year, h.month, h.day, h.hour, h.minute)) {
      Problem(i + 1, "answer block broken: no such date or time in its heading");
    } else if (!Failed()) {
      on_record_(record_);
    }
    return j + 1;
  }

  LineSource& source_;
  LineWindow lines_;
  const RecordSink& on_record_;
  const ProblemSink& on_problem_;
  AnswerRecord record_;  // kept from block to block, so that its strings are reused
};

}  // namespace

platform::Status ReadAnswerRecords(const PieceReader& read, std::size_t piece,
                                   const RecordSink& on_record, const ProblemSink& on_problem,
                                   off_t* bytes_read) {
  LineSource source(read, piece);
  StreamParser(source, on_record, on_problem).Run();
  if (bytes_read != nullptr) *bytes_read = source.bytes_read();
  return source.error();
}

std::string IsoDate(const AnswerRecord& record) {
  std::string out = std::to_string(record.year);
  out += '-';
  AppendTwo(&out, record.month);
  out += '-';
  AppendTwo(&out, record.day);
  return out;
}

std::string IsoDateTime(const AnswerRecord& record) {
  std::string out = IsoDate(record);
  out += ' ';
  AppendTwo(&out, record.hour);
  out += ':';
  AppendTwo(&out, record.minute);
  return out;
}

// The bytes held whole are read as a file of one piece is: one reader of answer files.
AnswerFileContents ReadAnswerText(std::string_view bytes) {
  AnswerFileContents out;
  const PieceReader read = [bytes](off_t offset, char* into, std::size_t length, std::size_t* got) {
    const std::size_t at = std::min(static_cast<std::size_t>(offset), bytes.size());
    *got = std::min(length, bytes.size() - at);
    if (*got != 0) std::memcpy(into, bytes.data() + at, *got);
    return platform::Status();
  };
  // Bytes in memory read without failing.
  (void)ReadAnswerRecords(
      read, std::max<std::size_t>(bytes.size(), 1),
      [&out](const AnswerRecord& record) { out.records.push_back(record); },
      [&out](const BlockProblem& problem) { out.problems.push_back(problem); });
  return out;
}

}  // namespace maker
