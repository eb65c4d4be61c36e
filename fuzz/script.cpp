// Fuzzes the script reader and interpreter: any script, run by door::RunScript against a
// caller who types the given keys, ends by returning, by ending the program, or by waiting
// for a key nobody types; it never crashes, touches memory it does not own or spins.
//
// Input: the script bytes, then 1Fh, then one byte of settings, then the caller's keys.
// Settings: bit 0 a local call (keys on the local keyboard), bit 1 a plain-text caller,
// bit 2 the status line on, bit 3 buffered output.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/door.h"
#include "fuzz/fuzz_platform.h"
#include "kit/lintel.h"
#include "platform/console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Session p;
  std::string_view script, rest;
  fuzzing::SplitAt(std::string_view(reinterpret_cast<const char*>(data), size), '\x1F', &script,
                   &rest);
  const uint8_t settings = rest.empty() ? 0 : static_cast<uint8_t>(rest[0]);
  const std::string_view keys = rest.empty() ? rest : rest.substr(1);

  kit::DoorStateRecord& s = p.state();
  s.LocalMode = (settings & 1) != 0;
  s.GraphicsMode = (settings & 2) ? 0 : 1;
  s.StatusLineOn = (settings & 4) != 0;
  s.OutputBuffered = (settings & 8) != 0;
  s.UserName = "Ann Lee";
  s.UserFirstName = "ANN";
  s.BbsName = "WILLOW CREEK BBS";
  if (s.LocalMode) {
    p.console().QueueKeys(keys);
  } else {
    p.fossil().Type(keys);
  }

  // A loop that never waits for a key ends the same way after 10,000 jumps as after 50;
  // the smaller bound keeps each run short.
  p.door().Interp.MaxJumpsWithoutKey = 50;
  p.door().QuestionnaireId = "F";
  p.door().FirstArgument = "F";
  p.Write("QUESTF.Q-A", script);

  p.Run([&] { door::RunScript(p.door(), "F"); });
  // A run that ended the program leaves the script open, as the process end would close it.
  p.door().Interp.ScriptFile.Close();

  const platform::ScreenModel& screen = p.console().Screen();
  if (screen.CursorX() < 1 || screen.CursorX() > 80 || screen.CursorY() < 1 ||
      screen.CursorY() > 25) {
    __builtin_trap();
  }
  return 0;
}
