/*
 * Gives a test its own working folder and its own settings. TempDir changes the folder of the
 * whole process, so relative names in any thread follow it, and nested ones must end in reverse
 * order. SettingsFrom feeds the settings reader from a map instead of the real environment.
 */
#include "tests/support/test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/dos/exit.h"
#include "platform/dos/settings.h"

namespace testsupport {

TempDir::TempDir() {
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/askwell-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  old_cwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The folder is left before it is removed, so the process does not stay in a deleted one.
  std::filesystem::current_path(old_cwd_, ec);
  // Make everything writable again so that read-only fixtures can be removed.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(path_ + "/" + std::string(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
std::string TempDir::Read(std::string_view name) const {
  std::ifstream in(path_ + "/" + std::string(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

platform::Settings SettingsFrom(const std::map<std::string, std::string>& environment) {
  return platform::ReadSettings([&](const char* name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    // Absent and set to nothing stay distinct: only a missing name gives nullopt.
    if (found == environment.end()) return std::nullopt;
    return found->second;
  });
}

}  // namespace testsupport
