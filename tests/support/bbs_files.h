// The BBS's record files as tests write them, laid out by quest/bbsfiles.h: the first record
// of STATUS.DAT, records of VALIDATE.DAT and of USER.LST. Every byte the door does not read
// comes from `fill` (its offset in the record), so that a byte moved or lost shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "quest/bbsfiles.h"

namespace testsupport {

using RecordFill = std::function<char(std::size_t at)>;

inline std::string FilledRecord(std::size_t size, const RecordFill& fill) {
  std::string record(size, '\0');
  if (fill) {
    for (std::size_t at = 0; at < size; ++at) record[at] = fill(at);
  }
  return record;
}

// STATUS.DAT with this co-sysop level; `size` short of a record leaves the level out when it
// does not reach it.
inline std::string StatusDat(uint8_t co_sysop, std::size_t size = quest::kStatusRecord,
                             const RecordFill& fill = nullptr) {
  std::string bytes = FilledRecord(size, fill);
  if (size > quest::kCoSysopAt) bytes[quest::kCoSysopAt] = static_cast<char>(co_sysop);
  return bytes;
}

// One record of VALIDATE.DAT, giving this SL and DSL.
inline std::string LevelRecord(uint8_t sl, uint8_t dsl, const RecordFill& fill = nullptr) {
  std::string record = FilledRecord(quest::kLevelRecord, fill);
  record[quest::kLevelSlAt] = static_cast<char>(sl);
  record[quest::kLevelDslAt] = static_cast<char>(dsl);
  return record;
}

// One record of USER.LST: the caller's name and where the record says it belongs.
inline std::string UserRecord(std::string_view name, long position,
                              const RecordFill& fill = nullptr) {
  std::string record = FilledRecord(quest::kUserRecord, fill);
  quest::UserRecordView user(record);
  user.SetName(name);
  user.SetPosition(position);
  return record;
}

// The user list with record `index` given these levels.
inline std::string WithLevels(std::string list, std::size_t index, uint8_t sl, uint8_t dsl) {
  quest::UserRecordView(list, index * quest::kUserRecord).SetLevels(sl, dsl);
  return list;
}

}  // namespace testsupport
