// The small operations on text fields that every layer needs: blanks taken off, a field
// filled out to its width, a whole decimal number read. Free of I/O and of any locale.
//
// (A script's own columns are read by quest's ParseNumber, whose rule is the script's; the
// numbers here are those of settings, drop files, the maker's forms and answer files.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// Sets of bytes counted as blanks by the operations below.
inline constexpr std::string_view kBlank = " ";
inline constexpr std::string_view kBlankOrTab = " \t";

// `text` without the bytes of `blanks` at its start, at its end, or both; a view into `text`.
std::string_view TrimLeft(std::string_view text, std::string_view blanks = kBlank);
std::string_view TrimRight(std::string_view text, std::string_view blanks = kBlank);
std::string_view Trim(std::string_view text, std::string_view blanks = kBlank);

// `text` with blanks added after it up to `width` bytes; a longer text stays as it is.
std::string PadTo(std::string_view text, std::size_t width);

// The number that `text` is when it is decimal digits and nothing else, after one sign
// where `signs` allows it ("-", "+-"; none by default). Any other byte, a blank included,
// makes it no number, as do an empty text and a lone sign. Digits past the range of int64_t
// still make a number, held at the end of the range on its side.
std::optional<int64_t> WholeDecimal(std::string_view text, std::string_view signs = {});

}  // namespace platform::text
