// The BBS's files that a VALIDATE line depends on, as the door reads them: the co-sysop level
// in STATUS.DAT, the levels of VALIDATE.DAT, the records of USER.LST, and the door's
// askwell.cfg that says where the last two are. The door, the maker's checker, the tests and
// the fuzz targets all take the layouts from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quest {

// askwell.cfg, in the door's folder: line 1 the folder of VALIDATE.DAT, line 2 that of
// USER.LST, each without a trailing separator; the door appends these names.
inline constexpr const char* kConfigFile = "askwell.cfg";
inline constexpr const char* kLevelFileSuffix = "\\validate.dat";
inline constexpr const char* kUserFileSuffix = "\\user.lst";

// STATUS.DAT, in the door's folder: the first record only.
inline constexpr const char* kStatusFile = "status.dat";
inline constexpr std::size_t kStatusRecord = 6253;
inline constexpr std::size_t kCoSysopAt = 3640;  // 8 bits: the co-sysop security level

// VALIDATE.DAT: level n is the record at position n-1.
inline constexpr std::size_t kLevelRecord = 179;
inline constexpr std::size_t kLevelSlAt = 162;   // 8 bits: the SL the level gives
inline constexpr std::size_t kLevelDslAt = 163;  // 8 bits: the DSL the level gives

// USER.LST.
inline constexpr std::size_t kUserRecord = 585;
inline constexpr std::size_t kUserNameAt = 0;        // a length byte, then the name
inline constexpr std::size_t kUserPositionAt = 464;  // 16 bits little-endian: where it belongs
inline constexpr std::size_t kUserSlAt = 497;
inline constexpr std::size_t kUserDslAt = 498;

// One USER.LST record (kUserRecord bytes of `bytes`, from `at`) as the door reads and
// changes it; writing through the view changes only the bytes named.
class UserRecordView {
 public:
  explicit UserRecordView(std::string& bytes, std::size_t at = 0) : bytes_(bytes), at_(at) {}

  // The name: a length byte, then that many characters.
  std::string Name() const { return bytes_.substr(at_ + kUserNameAt + 1, Byte(kUserNameAt)); }
  void SetName(std::string_view name) {
    bytes_[at_ + kUserNameAt] = static_cast<char>(name.size());
    bytes_.replace(at_ + kUserNameAt + 1, name.size(), name);
  }
  // The record's own idea of its place in the list, counted from 0.
  long Position() const {
    return Byte(kUserPositionAt) | (static_cast<long>(Byte(kUserPositionAt + 1)) << 8);
  }
  void SetPosition(long position) {
    bytes_[at_ + kUserPositionAt] = static_cast<char>(position & 0xFF);
    bytes_[at_ + kUserPositionAt + 1] = static_cast<char>((position >> 8) & 0xFF);
  }
  uint8_t Sl() const { return Byte(kUserSlAt); }
  uint8_t Dsl() const { return Byte(kUserDslAt); }
  void SetLevels(uint8_t sl, uint8_t dsl) {
    bytes_[at_ + kUserSlAt] = static_cast<char>(sl);
    bytes_[at_ + kUserDslAt] = static_cast<char>(dsl);
  }

 private:
  uint8_t Byte(std::size_t offset) const { return static_cast<uint8_t>(bytes_[at_ + offset]); }
  std::string& bytes_;
  std::size_t at_;
};

}  // namespace quest
