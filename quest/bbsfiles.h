// The parts of the BBS's files that a VALIDATE line depends on, as the door reads them: the
// co-sysop level in STATUS.DAT, the levels of VALIDATE.DAT, the records of USER.LST, and the
// door's askwell.cfg that says where the last two are. The door and the maker's checker both
// read them from here.
#pragma once

#include <cstddef>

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
inline constexpr std::size_t kUserPositionAt = 464;  // 16 bits little-endian: where it belongs
inline constexpr std::size_t kUserSlAt = 497;
inline constexpr std::size_t kUserDslAt = 498;

}  // namespace quest
