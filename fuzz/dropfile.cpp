// Fuzzes the drop-file reader: any bytes as DORINFO1.DEF are read into DoorState or end the
// program with a run-time failure; nothing else happens, and every text field stays within
// its width.
#include "kit/dropfile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_platform.h"
#include "kit/lintel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Session p;
  p.Write("DORINFO1.DEF", std::string_view(reinterpret_cast<const char*>(data), size));
  bool read = false;
  p.Run([&] {
    kit::ReadDropFile(p.lintel(), '1', "");
    read = true;
  });
  const kit::DoorStateRecord& s = p.state();
  if (read && (s.GraphicsMode > 1 || s.ComPort > 3 || s.UserName.size() > 35 ||
               s.UserFirstName.size() > 35 || s.BaudText.size() > 35 || s.BbsName.size() > 255)) {
    __builtin_trap();
  }
  // The texts derived from the caller's name must take any bytes.
  (void)kit::ProperCase(s.UserLocation.str());
  (void)kit::UpperText(s.BbsName.str());
  return 0;
}
