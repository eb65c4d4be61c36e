// The door's one list of settings: what --help prints, what the program reads at start-up
// and what the sysop guide's table names are the same settings.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "door/cmdline.h"
#include "platform/dos/settings.h"

namespace {

// A set keeps a repeated name once, so comparing against this cannot show a duplicate; the usage
// test looks for that.
std::set<std::string> ListedNames() {
  std::set<std::string> names;
  for (const door::SettingHelp& s : door::DoorSettings()) names.insert(s.name);
  return names;
}

// The names in the first column of the table under "## Settings" in the sysop guide.
std::set<std::string> GuideNames(const std::string& path) {
  std::ifstream in(path);
  std::set<std::string> names;
  std::string line;
  bool in_section = false;
  while (std::getline(in, line)) {
    // The whole line is compared, so any other "## " heading ends the section; a "### " subheading
    // does not start with "## " and leaves the flag as it is.
    if (line.rfind("## ", 0) == 0) in_section = line == "## Settings";
    if (!in_section || line.rfind("| `", 0) != 0) continue;
    // The name starts at offset 3, after the bar, space and backquote: in "| `TZ` |" the closing
    // backquote is at 5 and substr(3, 2) gives TZ.
    const std::size_t end = line.find('`', 3);
    if (end != std::string::npos) names.insert(line.substr(3, end - 3));
  }
  return names;
}

TEST(DoorSettingsTest, HelpListsEverySettingOnceAtItsColumn) {
  const std::string usage = door::DoorUsage();
  for (const door::SettingHelp& s : door::DoorSettings()) {
    SCOPED_TRACE(s.name);
    // The line break, indent and trailing spaces keep a name from matching inside a longer one or
    // in help prose.
    const std::string at = "\n  " + std::string(s.name) + "  ";
    const std::size_t found = usage.find(at);
    ASSERT_NE(found, std::string::npos);
    EXPECT_EQ(usage.find(at, found + 1), std::string::npos);
    const std::string first_line(
        std::string_view(s.help).substr(0, std::string_view(s.help).find('\n')));
    EXPECT_NE(usage.find(first_line, found), std::string::npos);
  }
}

TEST(DoorSettingsTest, TheProgramReadsWhatTheListNames) {
  std::set<std::string> asked;
  // Answering nullopt leaves each setting unset, whatever the test machine's environment holds.
  platform::ReadSettings([&](const char* name) -> std::optional<std::string> {
    asked.insert(name);
    return std::nullopt;
  });
  for (const char* locale : platform::kLocaleSettings) asked.erase(locale);
  EXPECT_EQ(asked, ListedNames());
}

TEST(DoorSettingsTest, TheSysopGuideNamesTheSameSettings) {
  const std::set<std::string> guide = GuideNames(ASKWELL_SOURCE_DIR "/docs/sysop-guide.md");
  // An unreadable guide also gives an empty set; stopping here reports it once, not once per
  // setting.
  ASSERT_FALSE(guide.empty()) << "no table under \"## Settings\" in docs/sysop-guide.md";
  for (const std::string& name : ListedNames()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(guide.count(name), 1u);
  }
  for (const std::string& name : guide) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ListedNames().count(name), 1u) << "the guide names a setting the door never reads";
  }
}

}  // namespace
