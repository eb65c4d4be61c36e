// Fuzzes the DOOR32.SYS, DOOR.SYS and BBSDEV.DRP readers: any bytes as one of them are read
// into DoorState or end the program with a run-time failure; every text field stays within its
// width and the line and node are ones the door can use.
//
// Input: one byte that picks the file (0 DOOR32.SYS, 1 DOOR.SYS, 2 BBSDEV.DRP), then its bytes.
#include "kit/dropformats.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_platform.h"
#include "kit/dropfile.h"
#include "kit/lintel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"door32.sys", "DOOR.SYS", "BBSDEV.DRP"};
  const char* name = kNames[data[0] % 3];
  fuzzing::Session p;
  p.Write(name, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  bool read = false;
  p.Run([&] {
    kit::ReadDropFile(p.lintel(), '1', "");
    read = true;
  });
  kit::DoorStateRecord& s = p.state();
  if (!read) return 0;
  const char node = s.NodeChar;
  const bool node_ok = (node >= '0' && node <= '9') || (node >= 'A' && node <= 'Z') || node == '*';
  if (s.GraphicsMode > 1 || s.ComPort > 3 || s.UserName.size() > 35 ||
      s.UserFirstName.size() > 35 || s.BaudText.size() > 35 || s.BbsName.size() > 255 ||
      s.CharacterSet.size() > 40 || !node_ok || s.DropHandle < -1 ||
      s.DropFileFormat == kit::DropFormat::kDorinfo) {
    __builtin_trap();
  }
  // What start-up makes of the line the file names must be a setting the door can open.
  const std::string line = kit::DropFileLine(s, nullptr);
  if (!line.empty() && line.rfind("fd:", 0) != 0 && line.rfind("/dev/fd/", 0) != 0)
    __builtin_trap();
  return 0;
}
