#include "maker/answerfile.h"

#include <cstdio>
#include <optional>

#include "platform/text/fields.h"

namespace maker {
namespace {

constexpr char kMark = '\x1A';
constexpr std::size_t kDashes = 77;
// The heading's fixed end after the name: " Questionaire answers on MM/DD/YY at HH:MM".
constexpr std::string_view kHeadingWords = " Questionaire answers on ";
constexpr std::size_t kHeadingTail = 42;

bool IsDashLine(std::string_view line) {
  return line.size() == kDashes && line.find_first_not_of('-') == std::string_view::npos;
}

bool StartsWithDashLine(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n\x1A");
  return IsDashLine(text.substr(0, end));
}

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

struct Heading {
  std::string name;
  int year2 = 0, month = 0, day = 0, hour = 0, minute = 0;
};

bool TwoDigitsAt(std::string_view text, std::size_t at, int* value) {
  const std::optional<int64_t> number = platform::text::WholeDecimal(text.substr(at, 2));
  if (!number) return false;
  *value = static_cast<int>(*number);
  return true;
}

// A line shaped as a heading (the digits are not checked for a possible date here, so that a
// heading with an impossible date still starts a block of its own).
std::optional<Heading> ReadHeading(std::string_view line) {
  if (line.size() < kHeadingTail) return std::nullopt;
  const std::string_view tail = line.substr(line.size() - kHeadingTail);
  Heading h;
  if (tail.substr(0, kHeadingWords.size()) != kHeadingWords) return std::nullopt;
  if (!TwoDigitsAt(tail, 25, &h.month) || tail[27] != '/' || !TwoDigitsAt(tail, 28, &h.day) ||
      tail[30] != '/' || !TwoDigitsAt(tail, 31, &h.year2) || tail.substr(33, 4) != " at " ||
      !TwoDigitsAt(tail, 37, &h.hour) || tail[39] != ':' || !TwoDigitsAt(tail, 40, &h.minute)) {
    return std::nullopt;
  }
  h.name = std::string(line.substr(0, line.size() - kHeadingTail));
  return h;
}

int FullYear(int year2) { return year2 >= 70 ? 1900 + year2 : 2000 + year2; }

bool PossibleDate(int year, int month, int day, int hour, int minute) {
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  return hour <= 23 && minute <= 59;
}

// The text that is read: the bytes up to the first end-of-file mark, and further on only
// where blocks follow a mark (see ReadAnswerText). `*to_the_end`: nothing is left unread, so
// the text ends where the file ends.
std::string ReadableText(std::string_view bytes, bool* to_the_end) {
  std::size_t mark = bytes.find(kMark);
  std::string text(bytes.substr(0, mark));
  while (mark != std::string_view::npos) {
    std::size_t next = mark + 1;
    while (next < bytes.size() &&
           (bytes[next] == kMark || bytes[next] == '\r' || bytes[next] == '\n')) {
      ++next;
    }
    if (!StartsWithDashLine(bytes.substr(next))) break;
    if (!text.empty() && text.back() != '\r' && text.back() != '\n') text += "\r\n";
    mark = bytes.find(kMark, next);
    text += bytes.substr(next, mark == std::string_view::npos ? mark : mark - next);
  }
  *to_the_end = mark == std::string_view::npos;
  return text;
}

struct Lines {
  std::vector<std::string> lines;
  bool open_end = false;  // the last line has no line end
};

// Each line ends at CR LF, a CR alone or an LF alone, but for one LF: an LF alone after a
// line ended by CR is a character of its line, unless the line it ends is a line of dashes.
// An older door stored an LF the caller typed as part of the answer, in a block of CR LF
// lines; LF lines after CR lines are blocks of a file converted by a Linux editor (or joined
// to it), and such a block starts with its line of dashes.
Lines SplitLines(std::string_view text) {
  Lines out;
  std::size_t start = 0;
  bool after_cr = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.lines.emplace_back(text.substr(start, i - start));
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      after_cr = true;
    } else if (text[i] == '\n') {
      const std::string_view line = text.substr(start, i - start);
      if (after_cr && !IsDashLine(line)) continue;
      out.lines.emplace_back(line);
      after_cr = false;
    } else {
      continue;
    }
    start = i + 1;
  }
  if (start < text.size()) {
    out.lines.emplace_back(text.substr(start));
    out.open_end = true;
  }
  return out;
}

std::string LineRange(std::size_t first, std::size_t last) {
  if (first == last) return "line " + std::to_string(first + 1) + " is";
  return "lines " + std::to_string(first + 1) + "-" + std::to_string(last + 1) + " are";
}

class Parser {
 public:
  // `to_the_end`: the lines run to the end of the file, where a save may be adding a block.
  Parser(Lines lines, bool to_the_end)
      : lines_(std::move(lines.lines)),
        save_may_run_(to_the_end),
        open_end_(to_the_end && lines.open_end) {}

  AnswerFileContents Run() {
    std::size_t i = 0;
    while (i < lines_.size()) {
      if (IsBlankLine(lines_[i])) {
        ++i;
      } else if (BlockStart(i)) {
        i = Block(i);
      } else {
        i = Stray(i);
      }
    }
    return std::move(out_);
  }

 private:
  bool BlockStart(std::size_t i) const {
    return i + 1 < lines_.size() && IsDashLine(lines_[i]) && ReadHeading(lines_[i + 1]);
  }

  std::size_t NextBlockStart(std::size_t i) const {
    while (i < lines_.size() && !BlockStart(i)) ++i;
    return i;
  }

  void Problem(std::size_t line, std::string what) {
    out_.problems.push_back({static_cast<int>(line + 1), std::move(what)});
  }

  // A save appends its block while a report may be reading, without a lock, so a report
  // can find the file ending anywhere inside the block being added; only the end of the file
  // itself can be that.
  std::string FileEnds() const {
    return save_may_run_
               ? "answer block cut off: the file ends before its closing line (a save may be "
                 "in progress)"
               : "answer block cut off: the file ends before its closing line";
  }

  // The last line, without a line end, is the first part of a line of dashes: the file ends
  // in the middle of the door writing one.
  bool EndsInDashes(std::size_t i) const {
    return open_end_ && i + 1 == lines_.size() && lines_[i].size() < kDashes &&
           lines_[i].find_first_not_of('-') == std::string::npos;
  }

  // Lines from `i` up to the next block that belong to none; returns where that block starts.
  std::size_t Stray(std::size_t i) {
    const std::size_t next = NextBlockStart(i + 1);
    std::size_t last = next - 1;
    while (last > i && IsBlankLine(lines_[last])) --last;
    // A line of dashes with at most a piece of a heading after it, at the end of the file, is
    // the start of a block that was being written when the writer stopped.
    if ((next == lines_.size() && IsDashLine(lines_[i]) && last - i <= 1) || EndsInDashes(i)) {
      Problem(i, FileEnds());
    } else {
      Problem(i, LineRange(i, last) + " not part of an answer block");
    }
    return next;
  }

  // The block starting at `i` (a line of dashes and a heading); returns the line after it.
  std::size_t Block(std::size_t i) {
    const Heading h = *ReadHeading(lines_[i + 1]);
    if (i + 2 >= lines_.size() || EndsInDashes(i + 2)) {
      Problem(i, FileEnds());
      return lines_.size();
    }
    if (!IsDashLine(lines_[i + 2])) {
      Problem(i, "answer block broken: no line of dashes after its heading");
      return NextBlockStart(i + 2);
    }
    AnswerRecord record;
    record.line = static_cast<int>(i + 1);
    std::size_t j = i + 3;
    for (;; ++j) {
      if (j >= lines_.size()) {
        Problem(i, FileEnds());
        return j;
      }
      if (BlockStart(j)) {
        Problem(i, "answer block cut off: the next block begins at line " + std::to_string(j + 1) +
                       " before its closing line");
        return j;
      }
      if (IsDashLine(lines_[j])) break;
      if (record.answers.size() == kMaxAnswers) {
        Problem(i, "answer block broken: more than 20 answers");
        return NextBlockStart(j);
      }
      record.answers.push_back(lines_[j]);
    }
    record.name = h.name;
    record.year = FullYear(h.year2);
    record.month = h.month;
    record.day = h.day;
    record.hour = h.hour;
    record.minute = h.minute;
    if (!PossibleDate(record.year, h.month, h.day, h.hour, h.minute)) {
      Problem(i + 1, "answer block broken: no such date or time in its heading");
    } else {
      out_.records.push_back(std::move(record));
    }
    return j + 1;
  }

  std::vector<std::string> lines_;
  const bool save_may_run_;
  const bool open_end_;
  AnswerFileContents out_;
};

std::string Two(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

}  // namespace

AnswerFileContents ReadAnswerText(std::string_view bytes) {
  bool to_the_end = false;
  const std::string text = ReadableText(bytes, &to_the_end);
  return Parser(SplitLines(text), to_the_end).Run();
}

std::string IsoDate(const AnswerRecord& record) {
  return std::to_string(record.year) + "-" + Two(record.month) + "-" + Two(record.day);
}

std::string IsoDateTime(const AnswerRecord& record) {
  return IsoDate(record) + " " + Two(record.hour) + ":" + Two(record.minute);
}

}  // namespace maker
