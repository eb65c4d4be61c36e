/*
 * These tests fix the edge cases of the text field helpers: trimming by a chosen set of blanks,
 * padding to a width, and reading a whole string as a decimal number. The trimming and number
 * tests run from tables, and each row names the set of blanks or signs it allows.
 */
#include "platform/text/fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace platform::text {
namespace {

TEST(TextFields, TrimTakesOnlyItsBlanks) {
  struct Row {
    const char* name;
    std::string text;
    // A set of characters, not a sequence: with blank and FFh allowed, trimming the left of FFh,
    // blank, 'a', FFh takes both leading bytes in either order.
    std::string_view blanks;
    std::string both, left, right;
  } rows[] = {
      {"blanks only", "  a b  ", kBlank, "a b", "a b  ", "  a b"},
      {"a tab is no blank by default", "\ta\t", kBlank, "\ta\t", "\ta\t", "\ta\t"},
      {"blanks and tabs", " \ta b\t ", kBlankOrTab, "a b", "a b\t ", " \ta b"},
      {"blanks and FFh", std::string("\xFF a\xFF"), std::string_view(" \xFF", 2), "a", "a\xFF",
       "\xFF a"},
      {"all blank", "   ", kBlank, "", "", ""},
      {"empty", "", kBlank, "", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Trim(r.text, r.blanks), r.both);
    EXPECT_EQ(TrimLeft(r.text, r.blanks), r.left);
    EXPECT_EQ(TrimRight(r.text, r.blanks), r.right);
  }
}

TEST(TextFields, PadToFillsOutButNeverCuts) {
  EXPECT_EQ(PadTo("ab", 5), "ab   ");
  EXPECT_EQ(PadTo("abcde", 5), "abcde");
  EXPECT_EQ(PadTo("abcdef", 5), "abcdef");
  EXPECT_EQ(PadTo("", 2), "  ");
}

TEST(TextFields, WholeDecimalIsDigitsAndAnAllowedSign) {
  // Too many digits give a value at the limit, not a failure. The negative limit is -kMost, one
  // above the least int64_t.
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  struct Row {
    const char* text;
    std::string_view signs;
    // Empty means the text as a whole was refused, which keeps a bad field apart from a real 0.
    std::optional<int64_t> value;
  } rows[] = {
      {"0", "", 0},
      {"0042", "", 42},
      {"65535", "", 65535},
      {"-5", "", std::nullopt},  // a minus only where the caller takes one
      {"-5", "-", -5},
      {"+5", "-", std::nullopt},
      {"+5", "+-", 5},
      {"-0", "-", 0},
      {"--5", "-", std::nullopt},
      {"+-5", "+-", std::nullopt},
      {"-", "-", std::nullopt},
      {"", "+-", std::nullopt},
      {" 5", "", std::nullopt},
      {"5 ", "", std::nullopt},
      {"5x", "", std::nullopt},
      {"0x10", "", std::nullopt},
      {"99999999999999999999999", "", kMost},
      {"-99999999999999999999999", "-", -kMost},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("\"") + r.text + "\" signs \"" + std::string(r.signs) + "\"");
    EXPECT_EQ(WholeDecimal(r.text, r.signs), r.value);
  }
}

}  // namespace
}  // namespace platform::text
