#include "quest/answer_format.h"

#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dos/files.h"

namespace quest {
namespace {

constexpr char kMark = '\x1A';
// A line longer than this is kept cut: no line the door writes comes near it.
constexpr std::size_t kLongestLine = 1 << 16;
// The pieces a file is read in.
constexpr std::size_t kPiece = 1 << 20;

std::string TwoDigits(int n) {
  std::string s = std::to_string(n);
  if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
  return s;
}

bool TwoDigitsAt(std::string_view text, std::size_t at, int* value) {
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  *value = (a - '0') * 10 + (b - '0');
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\xFF'; }

}  // namespace

const std::string& DashLine() {
  static const std::string line(kDashCount, '-');
  return line;
}

bool IsDashLine(std::string_view line) {
  return line.size() == kDashCount && std::memcmp(line.data(), DashLine().data(), kDashCount) == 0;
}

std::string HeadingLine(std::string_view name, int month, int day, int year, int hour, int minute) {
  return std::string(name) + std::string(kHeadingWords) + TwoDigits(month) + "/" + TwoDigits(day) +
         "/" + TwoDigits(year % 100) + " at " + TwoDigits(hour) + ":" + TwoDigits(minute);
}

namespace {

// The date and time of a line shaped as a heading into `h`, its name too when `with_name`.
bool ParseHeading(std::string_view line, Heading* h, bool with_name) {
  if (line.size() < kHeadingTail) return false;
  const std::string_view tail = line.substr(line.size() - kHeadingTail);
  if (tail.substr(0, kHeadingWords.size()) != kHeadingWords) return false;
  Heading read;
  if (!TwoDigitsAt(tail, 25, &read.month) || tail[27] != '/' || !TwoDigitsAt(tail, 28, &read.day) ||
      tail[30] != '/' || !TwoDigitsAt(tail, 31, &read.year2) || tail.substr(33, 4) != " at " ||
      !TwoDigitsAt(tail, 37, &read.hour) || tail[39] != ':' ||
      !TwoDigitsAt(tail, 40, &read.minute)) {
    return false;
  }
  h->year2 = read.year2;
  h->month = read.month;
  h->day = read.day;
  h->hour = read.hour;
  h->minute = read.minute;
  if (with_name) h->name.assign(line.substr(0, line.size() - kHeadingTail));
  return true;
}

// The first CR, LF or mark in bytes [at, n) of `p`; n when there is none. Eight bytes at a
// time, looking for a byte below 20h: the lines it looks at are short, and a call of memchr
// per line and per byte looked for costs more than the line.
std::size_t NextLineEnd(const char* p, std::size_t at, std::size_t n) {
  auto ender = [](char c) { return c == '\r' || c == '\n' || c == kMark; };
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    while (at + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + at, 8);
      // The high bit of each byte below 20h, and of none before the first such byte that is
      // not: the lowest set bit is exact.
      const std::uint64_t low = (w - kOnes * 0x20) & ~w & kHighs;
      if (low == 0) {
        at += 8;
        continue;
      }
      const std::size_t hit = at + static_cast<std::size_t>(std::countr_zero(low) / 8);
      if (ender(p[hit])) return hit;
      at = hit + 1;  // a tab or other control character inside the line
    }
  }
  for (; at < n; ++at) {
    if (ender(p[at])) return at;
  }
  return n;
}

// True when `p` holds a line of dashes at `at` ended by CR LF, within n.
bool PlainDashLineAt(const char* p, std::size_t at, std::size_t n) {
  return n - at >= kDashCount + 2 && p[at + kDashCount] == '\r' && p[at + kDashCount + 1] == '\n' &&
         std::memcmp(p + at, DashLine().data(), kDashCount) == 0;
}

}  // namespace

std::optional<Heading> ReadHeading(std::string_view line) {
  Heading h;
  if (!ParseHeading(line, &h, true)) return std::nullopt;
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

std::string CallerKey(std::string_view name) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return key;
}

// --- Reading blocks ------------------------------------------------------------------------

AnswerBlockReader::AnswerBlockReader(AnswersSink sink) : answers_sink_(std::move(sink)) {
  // Room for every answer up front: views_ may point into these strings.
  answer_lines_.resize(kMaxBlockAnswers);
}

void AnswerBlockReader::Feed(std::string_view bytes) {
  if (!answers_sink_) {
    FeedLines(bytes);
    return;
  }
  // The plain lines here; from the first other byte, the rest up to and including the next LF
  // by the general rules (which read bytes the same in pieces of any size), and so on.
  std::size_t at = 0;
  while (at < bytes.size() && !stopped_) {
    if (LineStart()) {
      at = PlainLines(bytes, at);
      if (at == bytes.size()) break;
    }
    const void* lf = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
    const std::size_t end =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1
           : bytes.size();
    FeedLines(bytes.substr(at, end - at));
    at = end;
  }
  KeepAnswers();
}

void AnswerBlockReader::FeedLines(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && !stopped_) {
    at = after_mark_ ? AfterMark(bytes, at) : Lines(bytes, at);
  }
}

bool AnswerBlockReader::LineStart() const {
  return !in_line_ && !cr_at_end_ && !after_mark_ && !stopped_;
}

std::size_t AnswerBlockReader::PlainLines(std::string_view bytes, std::size_t at) {
  // A line whose first CR, LF or mark is the CR of a CR LF is one line by every rule, whatever
  // came before it; after it, the last line ended by CR.
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  const std::size_t start = at;
  plain_ = true;
  while (at < n) {
    if (p[at] == '-' && PlainDashLineAt(p, at, n)) {
      Line(bytes.substr(at, kDashCount), true);
      at += kDashCount + 2;
      continue;
    }
    const std::size_t end = NextLineEnd(p, at, n);
    if (end + 1 >= n || p[end] != '\r' || p[end + 1] != '\n' || end - at > kLongestLine) break;
    Line(bytes.substr(at, end - at), false);  // a line of dashes was taken above
    at = end + 2;
  }
  plain_ = false;
  if (at != start) after_cr_ = true;
  return at;
}

void AnswerBlockReader::KeepAnswers() {
  for (; owned_ < answers_; ++owned_) {
    answer_lines_[owned_].assign(views_[owned_]);
    views_[owned_] = answer_lines_[owned_];
  }
}

void AnswerBlockReader::DropAnswers() {
  answers_ = 0;
  owned_ = 0;
}

std::size_t AnswerBlockReader::AfterMark(std::string_view bytes, std::size_t at) {
  for (; at < bytes.size(); ++at) {
    const char c = bytes[at];
    const bool ender = c == '\r' || c == '\n' || c == kMark;
    if (probe_.empty() && ender) continue;  // line ends and marks right after a mark
    if (ender || probe_.size() > kDashCount) {
      ResumeAfterMark();
      return at;
    }
    probe_ += c;
  }
  return at;
}

void AnswerBlockReader::ResumeAfterMark() {
  // Read on only where a line of dashes follows: blocks appended behind the mark.
  after_mark_ = false;
  if (IsDashLine(probe_)) {
    pending_ += probe_;
    in_line_ = true;
  } else {
    stopped_ = true;
  }
  probe_.clear();
}

std::size_t AnswerBlockReader::Lines(std::string_view bytes, std::size_t at) {
  if (cr_at_end_ && at < bytes.size()) {
    // The LF of a CR LF split between two pieces.
    cr_at_end_ = false;
    if (bytes[0] == '\n') at = 1;
  }
  // The next CR, LF and mark at or after `at`, each looked for once as `at` passes it, so
  // that the piece is gone through with memchr.
  const char* const base = bytes.data();
  auto find = [&](char c, std::size_t from) {
    const void* p = std::memchr(base + from, c, bytes.size() - from);
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - base) : bytes.size();
  };
  std::size_t next_cr = find('\r', at), next_lf = find('\n', at), next_mark = find(kMark, at);
  while (at < bytes.size()) {
    if (next_cr < at) next_cr = find('\r', at);
    if (next_lf < at) next_lf = find('\n', at);
    if (next_mark < at) next_mark = find(kMark, at);
    const std::size_t end = std::min({next_cr, next_lf, next_mark});
    const std::string_view piece = bytes.substr(at, end - at);
    if (end == bytes.size()) {
      // The line runs on into the next piece.
      if (pending_.size() < kLongestLine) {
        pending_.append(piece.substr(0, kLongestLine - pending_.size()));
      }
      in_line_ = in_line_ || !piece.empty();
      return end;
    }
    const char ender = bytes[end];
    std::string_view line = piece;
    if (in_line_) {
      if (pending_.size() < kLongestLine) {
        pending_.append(piece.substr(0, kLongestLine - pending_.size()));
      }
      line = pending_;
    }
    if (ender == kMark) {
      // The mark ends the line it stands in, as a CR LF would, but for a line that an LF
      // alone goes on with (below): that one goes on past the mark. What follows the mark is
      // read only when it is more blocks.
      const bool goes_on =
          in_line_ && piece.empty() && !pending_.empty() && pending_.back() == '\n';
      if (!goes_on && (in_line_ || !piece.empty())) {
        Line(line);
        after_cr_ = true;
        pending_.clear();
        in_line_ = false;
      }
      after_mark_ = true;
      return end + 1;
    }
    if (ender == '\n' && after_cr_ && !IsDashLine(line)) {
      // An LF alone after a CR line: a character of the line, which goes on.
      if (!in_line_) pending_.assign(line.substr(0, kLongestLine));
      if (pending_.size() < kLongestLine) pending_ += '\n';
      in_line_ = true;
      at = end + 1;
      continue;
    }
    Line(line);
    pending_.clear();
    in_line_ = false;
    at = end + 1;
    if (ender == '\r') {
      after_cr_ = true;
      if (at == bytes.size()) {
        cr_at_end_ = true;
      } else if (bytes[at] == '\n') {
        ++at;
      }
    } else {
      after_cr_ = false;
    }
  }
  return at;
}

void AnswerBlockReader::Finish() {
  if (after_mark_ && !probe_.empty()) ResumeAfterMark();
  if (in_line_) Line(pending_);
  pending_.clear();
  in_line_ = false;
  if (state_ == State::kBodyDash) Emit();
  state_ = State::kOutside;
}

void AnswerBlockReader::Emit() {
  AnswerBlock block;
  block.year = FullYear(heading_.year2);
  if (PossibleDate(block.year, heading_.month, heading_.day, heading_.hour, heading_.minute)) {
    block.name = heading_.name;
    block.month = heading_.month;
    block.day = heading_.day;
    block.hour = heading_.hour;
    block.minute = heading_.minute;
    if (answers_sink_) {
      answers_sink_(std::span<const std::string_view>(views_.data(), answers_));
    } else {
      block.answers = std::span<const std::string>(answer_lines_.data(), answers_);
      sink_(block);
    }
  }
  DropAnswers();
}

void AnswerBlockReader::AddAnswer(std::string_view line) {
  if (answers_sink_) {
    if (plain_) {
      // A view for now; copied only if the block runs on past the piece (KeepAnswers).
      views_[answers_++] = line;
    } else {
      // The line may be one being put together, which the next line reuses.
      KeepAnswers();
      answer_lines_[answers_].assign(line);
      views_[answers_] = answer_lines_[answers_];
      owned_ = ++answers_;
    }
    return;
  }
  if (answers_ == answer_lines_.size()) answer_lines_.emplace_back();
  answer_lines_[answers_++].assign(line);
}

void AnswerBlockReader::Line(std::string_view line) { Line(line, IsDashLine(line)); }

void AnswerBlockReader::Line(std::string_view line, bool dashes) {
  switch (state_) {
    case State::kBodyDash:
      // The dashes closed the block, unless a heading follows: then they opened the next
      // one, and the block before it was cut off.
      if (!dashes && ParseHeading(line, &heading_, !answers_sink_)) {
        DropAnswers();
        state_ = State::kAfterHeading;
        return;
      }
      Emit();
      state_ = dashes ? State::kAfterDash : State::kOutside;
      return;
    case State::kOutside: state_ = dashes ? State::kAfterDash : State::kOutside; return;
    case State::kAfterDash:
      if (dashes) return;
      if (ParseHeading(line, &heading_, !answers_sink_)) {
        state_ = State::kAfterHeading;
      } else {
        state_ = State::kOutside;
      }
      return;
    case State::kAfterHeading:
      DropAnswers();
      state_ = dashes ? State::kBody : State::kOutside;
      return;
    case State::kBody:
      if (dashes) {
        state_ = State::kBodyDash;
      } else if (answers_ == kMaxBlockAnswers) {
        DropAnswers();
        state_ = State::kOutside;
      } else {
        AddAnswer(line);
      }
      return;
  }
}

platform::Status ReadAnswerFile(platform::Files& files, platform::File& file,
                                AnswerBlockReader& reader) {
  std::string piece(kPiece, '\0');
  off_t offset = 0;
  while (true) {
    std::size_t got = 0;
    if (platform::Status read = files.ReadAt(file, offset, piece.data(), piece.size(), &got);
        !read.ok()) {
      return read;
    }
    if (got == 0) break;
    reader.Feed(std::string_view(piece.data(), got));
    offset += static_cast<off_t>(got);
    if (got < piece.size()) break;
  }
  reader.Finish();
  return platform::Status();
}

// --- Looking for one caller's block --------------------------------------------------------

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == kMark; }

// The bytes around a heading that tell whether it is one: before the heading words, the name,
// the line of dashes and the line before it (which must be no heading: then the dashes were
// the second of a block, and this line an answer); after them, the date, a line end and the
// next line of dashes.
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kBefore = 2 * (kLongestName + kHeadingTail) + kDashCount + 8;
constexpr std::size_t kAfter = kHeadingTail + kDashCount + 4;

// Steps back over one line end that ends at `at` (exclusive); the start of that line end.
std::size_t BackOverLineEnd(std::string_view text, std::size_t at) {
  if (at >= 2 && text[at - 2] == '\r' && text[at - 1] == '\n') return at - 2;
  return at - 1;
}

// True when a whole line of dashes ends at `at` (exclusive) and starts a line: at the start
// of the text when `text_is_file_start`, or after a line end.
bool DashesEndAt(std::string_view text, std::size_t at, bool text_is_file_start) {
  if (at < kDashCount) return false;
  const std::size_t start = at - kDashCount;
  if (!IsDashLine(text.substr(start, kDashCount))) return false;
  return start == 0 ? text_is_file_start : IsLineEnd(text[start - 1]);
}

// True when CallerKey(name) is `caller`; compared in place, since nearly every heading of a
// file is another caller's.
bool NameIs(std::string_view name, std::string_view caller) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return caller.empty();
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name.size() != caller.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != caller[i]) return false;
  }
  return true;
}

// The heading whose words stand at `hit`, when it is one between two lines of dashes and
// names the caller.
bool HeadingOfCallerAt(std::string_view text, std::size_t hit, bool text_is_file_start,
                       bool at_file_end, std::string_view caller) {
  // After: the date, a line end, the dashes and their line end (or the file's end).
  const std::size_t tail = hit + kHeadingTail;
  if (tail > text.size()) return false;
  std::size_t line_start = hit;
  while (line_start > 0 && !IsLineEnd(text[line_start - 1])) {
    if (hit - line_start > kLongestName) return false;
    --line_start;
  }
  if (line_start == 0 && !text_is_file_start) return false;
  if (!NameIs(text.substr(line_start, hit - line_start), caller)) return false;
  if (!ReadHeading(text.substr(line_start, tail - line_start))) return false;
  if (line_start == 0) return false;  // no dashes before a heading on the file's first line
  const std::size_t dashes_end = BackOverLineEnd(text, line_start);
  if (!DashesEndAt(text, dashes_end, text_is_file_start)) return false;
  const std::size_t dashes_start = dashes_end - kDashCount;
  if (dashes_start > 0) {
    const std::size_t before_end = BackOverLineEnd(text, dashes_start);
    std::size_t before_start = before_end;
    while (before_start > 0 && !IsLineEnd(text[before_start - 1]) &&
           before_end - before_start <= kLongestName + kHeadingTail) {
      --before_start;
    }
    if (ReadHeading(text.substr(before_start, before_end - before_start))) return false;
  }
  std::size_t next = tail;
  if (next >= text.size() || !IsLineEnd(text[next])) return false;
  next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
  if (next + kDashCount > text.size()) return false;
  if (!IsDashLine(text.substr(next, kDashCount))) return false;
  next += kDashCount;
  return next == text.size() ? at_file_end : IsLineEnd(text[next]);
}

}  // namespace

platform::Status HasBlockOf(platform::Files& files, platform::File& file, std::string_view caller,
                            bool* found) {
  *found = false;
  // The file is read straight into the buffer, behind the bytes kept from the piece before.
  std::vector<char> buffer(kBefore + kAfter + kPiece);
  std::size_t used = 0;
  off_t offset = 0;
  bool file_start = true;  // buffer[0] is the file's first byte
  std::size_t search_from = 0;
  bool at_end = false;
  while (!at_end) {
    std::size_t got = 0;
    const std::size_t want = std::min(kPiece, buffer.size() - used);
    if (platform::Status read = files.ReadAt(file, offset, buffer.data() + used, want, &got);
        !read.ok()) {
      return read;
    }
    offset += static_cast<off_t>(got);
    at_end = got < want;
    used += got;
    const std::string_view text(buffer.data(), used);
    while (true) {
      const void* at = memmem(text.data() + search_from, text.size() - search_from,
                              kHeadingWords.data(), kHeadingWords.size());
      if (at == nullptr) {
        search_from = text.size() > kHeadingWords.size() ? text.size() - kHeadingWords.size() : 0;
        break;
      }
      const std::size_t hit = static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
      if (!at_end && hit + kAfter > text.size()) {
        search_from = hit;  // what follows it is in the next piece
        break;
      }
      if (HeadingOfCallerAt(text, hit, file_start, at_end, caller)) {
        *found = true;
        return platform::Status();
      }
      search_from = hit + 1;
    }
    // Keep what the next search still needs before its start (at most kBefore + kAfter).
    const std::size_t drop = search_from > kBefore ? search_from - kBefore : 0;
    if (drop > 0) {
      std::memmove(buffer.data(), buffer.data() + drop, used - drop);
      used -= drop;
      search_from -= drop;
      file_start = false;
    }
  }
  return platform::Status();
}

// --- Counting answers ----------------------------------------------------------------------

std::string_view TrimmedAnswer(std::string_view answer) {
  std::size_t first = 0;
  while (first < answer.size() && IsBlank(answer[first])) ++first;
  std::size_t last = answer.size();
  while (last > first && IsBlank(answer[last - 1])) --last;
  return answer.substr(first, last - first);
}

std::string TrimAnswer(std::string_view answer) { return std::string(TrimmedAnswer(answer)); }

void FoldAnswerInto(std::string_view cp437, std::string* out) {
  out->assign(cp437);
  for (char& c : *out) {
    switch (static_cast<unsigned char>(c)) {
      case 0x80: c = '\x87'; break;  // C cedilla
      case 0x8E: c = '\x84'; break;  // A diaeresis
      case 0x8F: c = '\x86'; break;  // A ring
      case 0x90: c = '\x82'; break;  // E acute
      case 0x92: c = '\x91'; break;  // AE
      case 0x99: c = '\x94'; break;  // O diaeresis
      case 0x9A: c = '\x81'; break;  // U diaeresis
      case 0xA5: c = '\xA4'; break;  // N tilde
      default:
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
  }
}

std::string FoldAnswer(std::string_view cp437) {
  std::string out;
  FoldAnswerInto(cp437, &out);
  return out;
}

}  // namespace quest
