/*
 * Trims and pads text fields and reads whole decimal numbers. The trimming functions return views
 * into the caller's text, so that text must outlive them; PadTo returns a string of its own.
 */
#include "platform/text/fields.h"

#include <charconv>
#include <limits>

namespace platform::text {

std::string_view TrimLeft(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  // Blanks alone give an empty view at the end of `text`.
  return first == std::string_view::npos ? text.substr(text.size()) : text.substr(first);
}

std::string_view TrimRight(std::string_view text, std::string_view blanks) {
  const std::size_t last = text.find_last_not_of(blanks);
  return last == std::string_view::npos ? text.substr(0, 0) : text.substr(0, last + 1);
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
  return TrimRight(TrimLeft(text, blanks), blanks);
}

std::string PadTo(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::optional<int64_t> WholeDecimal(std::string_view text, std::string_view signs) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+') &&
      signs.find(text.front()) != std::string_view::npos) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars takes a '-' of its own: only digits may reach it.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // On overflow `end` still stands after the last digit, so a stray byte is refused there too.
  if (end != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t kMost = std::numeric_limits<int64_t>::max();
  // On overflow from_chars leaves `magnitude` at 0, so the error is looked at as well. The cap
  // keeps the negation below in range.
  if (error == std::errc::result_out_of_range || magnitude > kMost) magnitude = kMost;
  const int64_t value = static_cast<int64_t>(magnitude);
  return negative ? -value : value;
}

}  // namespace platform::text
