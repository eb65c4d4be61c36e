// The telnet filter: byte streams in, data bytes out, with the stream cut into reads at
// the places where a split is most likely to go wrong.
#include "platform/fossil/telnet.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct FilterCase {
  const char* name;
  std::vector<std::string> reads;  // fed one after the other
  std::string want;
};
// A case prints as its name in test listings.
inline void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

const std::string kIac = "\xff";
const std::string kWill = "\xfb", kWont = "\xfc", kDo = "\xfd", kDont = "\xfe";
const std::string kSb = "\xfa", kSe = "\xf0";

class TelnetFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(TelnetFilterTest, GivesTheDataBytes) {
  platform::TelnetFilter filter;
  std::string out;
  for (const std::string& read : GetParam().reads) filter.Feed(read, out);
  EXPECT_EQ(out, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, TelnetFilterTest,
    testing::Values(
        FilterCase{"PlainBytesPass", {std::string("Ab\x00\x01\x1b[m\x7f\x80\xfe", 10)},
                   std::string("Ab\x00\x01\x1b[m\x7f\x80\xfe", 10)},
        FilterCase{"CrLfIsOneCr", {"yes\r\nno\r\n"}, "yes\rno\r"},
        FilterCase{"CrNulIsOneCr", {std::string("y\r\0n\r\0", 6)}, "y\rn\r"},
        FilterCase{"CrAloneStays", {"a\rb\r"}, "a\rb\r"},
        FilterCase{"CrCrLfKeepsBothCrs", {"\r\r\n"}, "\r\r"},
        FilterCase{"LfAloneStays", {"a\nb\n\n"}, "a\nb\n\n"},
        FilterCase{"NulAloneStays", {std::string("\0a", 2)}, std::string("\0a", 2)},
        FilterCase{"CrLfSplitOverReads", {"x\r", "\ny\r", std::string("\0", 1), "z"},
                   "x\ry\rz"},
        FilterCase{"SecondLfIsData", {"\r\n\n"}, "\r\n"},
        FilterCase{"IacIacIsFf", {"a" + kIac + kIac + "b"}, "a\xff" "b"},
        FilterCase{"IacIacSplit", {"a" + kIac, kIac + "b"}, "a\xff" "b"},
        FilterCase{"FfAfterCrIsData", {"\r" + kIac + kIac + "\n"}, "\r\xff\n"},
        FilterCase{"NegotiationRemoved",
                   {kIac + kWill + "\x01" + kIac + kWill + "\x03" + "a" + kIac + kWont + "\x01" +
                    kIac + kDo + "\x03" + kIac + kDont + "\xff" + "b"},
                   "ab"},
        FilterCase{"NegotiationSplitEverywhere", {"a" + kIac, kDo, "\x18", "b"}, "ab"},
        FilterCase{"SubnegotiationRemoved",
                   {"a" + kIac + kSb + "\x18" + std::string("\0", 1) + "VT100" + kIac + kSe + "b"},
                   "ab"},
        FilterCase{"SubnegotiationWithEscapedFf",
                   {kIac + kSb + "\x1f" + kIac + kIac + "\x50" + kIac, kSe + "c"}, "c"},
        FilterCase{"OtherCommandsRemoved",
                   {"a" + kIac + "\xf1" + kIac + "\xf9" + kIac + "\xf6" + kIac + kSe + "b"}, "ab"},
        FilterCase{"CommandBetweenCrAndLf", {"\r" + kIac + kWill + "\x01" + "\nq"}, "\rq"},
        FilterCase{"BrokenSubnegotiationEndsAtNextCommand",
                   {kIac + kSb + "\x18junk" + kIac + kWill + "\x01" + "ok"}, "ok"}),
    [](const testing::TestParamInfo<FilterCase>& param_info) { return param_info.param.name; });

}  // namespace
