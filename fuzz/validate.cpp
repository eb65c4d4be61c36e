// Fuzzes validation's reading of the BBS's record files: any VALIDATE.DAT and USER.LST, with
// the caller's record found or not, either change nothing or change only the two level bytes
// of one record of USER.LST, never its length.
//
// Input: the co-sysop level (one byte), the level asked for (two bytes, little-endian,
// signed), the length of VALIDATE.DAT (two bytes, little-endian), VALIDATE.DAT, then USER.LST.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "door/door.h"
#include "fuzz/fuzz_platform.h"
#include "kit/lintel.h"
#include "quest/bbsfiles.h"

namespace {

using quest::kCoSysopAt;
using quest::kStatusRecord;
using quest::kUserDslAt;
using quest::kUserRecord;
using quest::kUserSlAt;

std::string ReadAll(const char* name) {
  std::string out;
  if (FILE* f = fopen(name, "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  fuzzing::Session p;
  std::string status(kStatusRecord, '\0');
  status[kCoSysopAt] = static_cast<char>(data[0]);
  const int16_t level = static_cast<int16_t>(data[1] | (data[2] << 8));
  std::size_t levels_size = static_cast<std::size_t>(data[3] | (data[4] << 8));
  const std::string_view rest(reinterpret_cast<const char*>(data + 5), size - 5);
  if (levels_size > rest.size()) levels_size = rest.size();
  const std::string users(rest.substr(levels_size));
  p.Write("STATUS.DAT", status);
  p.Write("askwell.cfg", ".\r\n.\r\n");
  p.Write("VALIDATE.DAT", rest.substr(0, levels_size));
  p.Write("USER.LST", users);
  p.state().UserName = "Ann Lee";
  p.door().Interp.ValidateLevel = level;

  p.Run([&] { door::ValidateCaller(p.door()); });

  const std::string after = ReadAll("USER.LST");
  if (after.size() != users.size()) __builtin_trap();
  std::size_t changed_record = std::string::npos;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] == users[i]) continue;
    const std::size_t record = i / kUserRecord, at = i % kUserRecord;
    if (at != kUserSlAt && at != kUserDslAt) __builtin_trap();
    if (changed_record != std::string::npos && changed_record != record) __builtin_trap();
    changed_record = record;
  }
  return 0;
}
