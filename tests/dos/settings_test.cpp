// The settings as a program reads them at start-up, from an environment of chosen variables.
#include "platform/dos/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/support/test_support.h"

namespace {

using testsupport::SettingsFrom;

// A terminal counts as UTF-8 unless the environment speaks against it, so locale_utf8 is the one
// flag here that starts out true.
TEST(SettingsTest, AnEmptyEnvironmentGivesTheDefaults) {
  const platform::Settings s = SettingsFrom({});
  EXPECT_FALSE(s.line);
  EXPECT_FALSE(s.console);
  EXPECT_FALSE(s.telnet_negotiate);
  EXPECT_EQ(s.terminal, "");
  EXPECT_EQ(s.stall_ms, platform::kDefaultStallMs);
  EXPECT_EQ(s.validate_program, "");
  EXPECT_EQ(s.outbuff, "");
  EXPECT_EQ(s.bbsdev_drp, "");
  EXPECT_TRUE(s.locale_utf8);
}

// The text values all differ from one another, so a variable that lands in a neighbour's field
// fails here.
TEST(SettingsTest, EachVariableLandsInItsField) {
  const platform::Settings s = SettingsFrom({{"ASKWELL_LINE", ""},
                                             {"ASKWELL_CONSOLE", "/dev/tty9"},
                                             {"ASKWELL_TELNET", "negotiate"},
                                             {"ASKWELL_TERMINAL", "auto"},
                                             {"ASKWELL_STALL_SECONDS", "7"},
                                             {"ASKWELL_VALIDATE_PROGRAM", "/bbs/v.sh"},
                                             {"OUTBUFF", "on"},
                                             {"BBSDEV_DRP", "/bbs/b.drp"}});
  EXPECT_EQ(s.line, std::optional<std::string>(""));  // set, though empty
  EXPECT_EQ(s.console, std::optional<std::string>("/dev/tty9"));
  EXPECT_TRUE(s.telnet_negotiate);
  EXPECT_EQ(s.terminal, "auto");
  // Seconds in the environment become milliseconds in the field: 7 * 1000 = 7000.
  EXPECT_EQ(s.stall_ms, 7000);
  EXPECT_EQ(s.validate_program, "/bbs/v.sh");
  EXPECT_EQ(s.outbuff, "on");
  EXPECT_EQ(s.bbsdev_drp, "/bbs/b.drp");
}

TEST(SettingsTest, StallSecondsAndTelnetTakeOnlyTheirExactForms) {
  // The accepted range is 1 to 86400. A value outside it gives the default and is not clamped, so
  // 86401 does not become 86400000. The form counts as well as the value: "000005" and " 5" are
  // refused although both could be read as 5.
  const struct {
    const char* stall;
    int64_t ms;
  } stalls[] = {{"1", 1000},
                {"86400", 86400000},
                {"0", platform::kDefaultStallMs},
                {"86401", platform::kDefaultStallMs},
                {"5s", platform::kDefaultStallMs},
                {" 5", platform::kDefaultStallMs},
                {"", platform::kDefaultStallMs},
                {"000005", platform::kDefaultStallMs},
                {"-5", platform::kDefaultStallMs}};
  for (const auto& r : stalls) {
    SCOPED_TRACE(r.stall);
    EXPECT_EQ(SettingsFrom({{"ASKWELL_STALL_SECONDS", r.stall}}).stall_ms, r.ms);
  }
  // Near misses of the one accepted word: wrong case, a trailing blank, another word, nothing at
  // all.
  for (const char* telnet : {"NEGOTIATE", "negotiate ", "yes", ""}) {
    SCOPED_TRACE(telnet);
    EXPECT_FALSE(SettingsFrom({{"ASKWELL_TELNET", telnet}}).telnet_negotiate);
  }
}

TEST(SettingsTest, TheLocaleSaysWhetherTerminalsAreUtf8) {
  // The rows fix the precedence: LC_CTYPE and LC_ALL each win over LANG, and an empty value is
  // passed over as if unset. The last row has a locale that cannot be loaded, so the ending of its
  // name has to decide.
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    bool utf8;
  } rows[] = {
      {"nothing set", {}, true},
      {"settings that are empty are unset", {{"LANG", ""}, {"LC_ALL", ""}}, true},
      {"LANG=C.UTF-8", {{"LANG", "C.UTF-8"}}, true},
      {"LC_CTYPE=C.UTF-8 over LANG=C", {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}, true},
      {"LANG=C", {{"LANG", "C"}}, false},
      {"LC_ALL=C over LANG=C.UTF-8", {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}}, false},
      {"a locale not installed, by its name", {{"LANG", "xx_YY.UTF-8"}}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(SettingsFrom(r.environment).locale_utf8, r.utf8);
  }
}

}  // namespace
