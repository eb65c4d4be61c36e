// The telnet filter: byte streams in, data bytes out, with the stream cut into reads at
// the places where a split is most likely to go wrong.
#include "platform/fossil/telnet.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Runs the telnet filter over tables of byte streams and compares what comes out with the expected
// bytes. One table holds data streams and goes through the filter twice, silent and negotiating,
// with the same result wanted both times. The other holds option exchanges and also checks the
// replies and the window size. In each run a single filter takes the reads in order, so whatever a
// split leaves unfinished must survive inside it until the next Feed.
struct FilterCase {
  // Also becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> reads;  // fed one after the other
  std::string want;
};
// A case prints as its name in test listings.
inline void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// Strings rather than characters, so that + joins them with literals and a following letter cannot
// be swallowed by a hex escape.
const std::string kIac = "\xff";
const std::string kWill = "\xfb", kWont = "\xfc", kDo = "\xfd", kDont = "\xfe";
const std::string kSb = "\xfa", kSe = "\xf0";

class TelnetFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(TelnetFilterTest, GivesTheDataBytes) {
  platform::TelnetFilter filter;
  std::string out;
  // Feed must append to `out`: the cases with several reads compare the joined result, not the
  // last piece.
  for (const std::string& read : GetParam().reads) filter.Feed(read, out);
  EXPECT_EQ(out, GetParam().want);
}

// Data holding a NUL needs an explicit length, or the literal would stop there. "a\xff" and "b"
// stand apart because b is a hex digit and would join the escape. In CrLfSplitOverReads the LF
// opening the second read is dropped because the first ended in CR. A command between CR and LF
// keeps that memory, while an escaped FF, being data, clears it. The \xff after kDont is an option
// number, not the start of a command.
INSTANTIATE_TEST_SUITE_P(
    Streams, TelnetFilterTest,
    testing::Values(
        FilterCase{"PlainBytesPass",
                   {std::string("Ab\x00\x01\x1b[m\x7f\x80\xfe", 10)},
                   std::string("Ab\x00\x01\x1b[m\x7f\x80\xfe", 10)},
        FilterCase{"CrLfIsOneCr", {"yes\r\nno\r\n"}, "yes\rno\r"},
        FilterCase{"CrNulIsOneCr", {std::string("y\r\0n\r\0", 6)}, "y\rn\r"},
        FilterCase{"CrAloneStays", {"a\rb\r"}, "a\rb\r"},
        FilterCase{"CrCrLfKeepsBothCrs", {"\r\r\n"}, "\r\r"},
        FilterCase{"LfAloneStays", {"a\nb\n\n"}, "a\nb\n\n"},
        FilterCase{"NulAloneStays", {std::string("\0a", 2)}, std::string("\0a", 2)},
        FilterCase{"CrLfSplitOverReads", {"x\r", "\ny\r", std::string("\0", 1), "z"}, "x\ry\rz"},
        FilterCase{"SecondLfIsData", {"\r\n\n"}, "\r\n"},
        FilterCase{"IacIacIsFf",
                   {"a" + kIac + kIac + "b"},
                   "a\xff"
                   "b"},
        FilterCase{"IacIacSplit",
                   {"a" + kIac, kIac + "b"},
                   "a\xff"
                   "b"},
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
                   {kIac + kSb + "\x1f" + kIac + kIac + "\x50" + kIac, kSe + "c"},
                   "c"},
        FilterCase{"OtherCommandsRemoved",
                   {"a" + kIac + "\xf1" + kIac + "\xf9" + kIac + "\xf6" + kIac + kSe + "b"},
                   "ab"},
        FilterCase{"CommandBetweenCrAndLf", {"\r" + kIac + kWill + "\x01" + "\nq"}, "\rq"},
        FilterCase{"BrokenSubnegotiationEndsAtNextCommand",
                   {kIac + kSb + "\x18junk" + kIac + kWill + "\x01" + "ok"},
                   "ok"}),
    [](const testing::TestParamInfo<FilterCase>& param_info) { return param_info.param.name; });

}  // namespace

namespace {

// Negotiation changes nothing of the data: every case above, with the door negotiating.
TEST_P(TelnetFilterTest, GivesTheSameDataWhileNegotiating) {
  platform::TelnetFilter filter;
  // The offers returned here are checked in TelnetNegotiationTest; only the switch to negotiating
  // matters to this test.
  filter.StartNegotiating();
  std::string out;
  for (const std::string& read : GetParam().reads) filter.Feed(read, out);
  EXPECT_EQ(out, GetParam().want);
}

struct NegotiationCase {
  const char* name;
  std::vector<std::string> reads;
  std::string replies;  // everything the door answers
  // Zero means no size is known, which is also what an unoffered or withdrawn window size must
  // leave.
  int width = 0, height = 0;
};
inline void PrintTo(const NegotiationCase& c, std::ostream* os) { *os << c.name; }

// Starts from a std::string, so adding the option appends one byte, even a zero.
std::string Cmd(const std::string& verb, char option) { return kIac + verb + option; }

class TelnetNegotiationTest : public testing::TestWithParam<NegotiationCase> {};

TEST_P(TelnetNegotiationTest, AnswersOnceAndNeverLoops) {
  const NegotiationCase& c = GetParam();
  platform::TelnetFilter filter;
  // The opening offers come back from this call and not from TakeReplies, so `replies` in the
  // table leaves them out.
  EXPECT_EQ(filter.StartNegotiating(), Cmd(kWill, '\x01') + Cmd(kWill, '\x03'));
  std::string out, replies;
  for (const std::string& read : c.reads) {
    filter.Feed(read, out);
    // Taking replies must also empty them; otherwise EchoTurnedOff, with a read after its answer,
    // would collect the same WONT twice.
    replies += filter.TakeReplies();
  }
  EXPECT_EQ(replies, c.replies);
  EXPECT_EQ(out, "");
  EXPECT_EQ(filter.WindowWidth(), c.width);
  EXPECT_EQ(filter.WindowHeight(), c.height);
}

const char kEcho = '\x01', kSga = '\x03', kTtype = '\x18', kNaws = '\x1f', kLinemode = '\x22';
// Two bytes each for width and height, high byte first: 00 50 is 80 and 00 18 is 24. The length 4
// keeps the NULs.
const std::string kNaws80x24 = kIac + kSb + kNaws + std::string("\0\x50\0\x18", 4) + kIac + kSe;

// A reply is due only when a request changes something. A DO that accepts the opening offer gets
// none, but a DO after a refusal is a new request and gets WILL. In WindowSizeSplitAndEscaped the
// width is 01 FF, its FF doubled across two reads, giving 0x1FF or 511; the height 00 32 is 50.
INSTANTIATE_TEST_SUITE_P(
    Telnet, TelnetNegotiationTest,
    testing::Values(
        NegotiationCase{"OfferAccepted", {Cmd(kDo, kEcho) + Cmd(kDo, kSga)}, ""},
        NegotiationCase{"AcceptedTwiceStillOnce", {Cmd(kDo, kEcho), Cmd(kDo, kEcho)}, ""},
        NegotiationCase{"OfferRefusedThenAskedFor",
                        {Cmd(kDont, kEcho), Cmd(kDont, kEcho), Cmd(kDo, kEcho)},
                        Cmd(kWill, kEcho)},
        NegotiationCase{"EchoTurnedOff",
                        {Cmd(kDo, kEcho), Cmd(kDont, kEcho), Cmd(kDont, kEcho)},
                        Cmd(kWont, kEcho)},
        NegotiationCase{
            "ClientSuppressesGoAhead", {Cmd(kWill, kSga), Cmd(kWill, kSga)}, Cmd(kDo, kSga)},
        NegotiationCase{
            "UnsupportedRefused",
            {Cmd(kWill, kTtype) + Cmd(kDo, kLinemode), Cmd(kWont, kTtype) + Cmd(kDont, kLinemode)},
            Cmd(kDont, kTtype) + Cmd(kWont, kLinemode)},
        NegotiationCase{"WindowSize", {Cmd(kWill, kNaws), kNaws80x24}, Cmd(kDo, kNaws), 80, 24},
        NegotiationCase{"WindowSizeSplitAndEscaped",
                        {Cmd(kWill, kNaws) + kIac + kSb, std::string(1, kNaws) + '\x01' + kIac,
                         kIac + std::string("\0\x32", 2) + kIac, kSe},
                        Cmd(kDo, kNaws),
                        0x1FF,
                        50},
        NegotiationCase{"WindowSizeNotOfferedIsIgnored", {kNaws80x24}, ""},
        NegotiationCase{"WindowSizeWithdrawn",
                        {Cmd(kWill, kNaws), Cmd(kWont, kNaws), Cmd(kWont, kNaws), kNaws80x24},
                        Cmd(kDo, kNaws) + Cmd(kDont, kNaws)}),
    [](const testing::TestParamInfo<NegotiationCase>& param_info) {
      return param_info.param.name;
    });

// Without negotiation nothing is ever owed to the client.
TEST(TelnetSilence, NoAnswersWithoutNegotiation) {
  platform::TelnetFilter filter;
  std::string out;
  // The final "k" shows that commands are still stripped from the data although none is answered.
  filter.Feed(Cmd(kDo, kEcho) + Cmd(kWill, kNaws) + Cmd(kWill, kTtype) + kNaws80x24 + "k", out);
  EXPECT_EQ(out, "k");
  EXPECT_EQ(filter.TakeReplies(), "");
  // The size did arrive, but without negotiation the client's offer was never accepted, so it is
  // ignored.
  EXPECT_EQ(filter.WindowWidth(), 0);
}

}  // namespace
