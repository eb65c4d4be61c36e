// The one way a program of this system ends.
//
// Every end goes through Halt or RunError: the registered exit handler runs exactly once,
// then the clean-ups (terminal settings, the caller's line) run in reverse order of
// registration, then every terminal still held is put back as it was found (terminals.h),
// then the process ends with the code. Tests replace the last step with an
// ender that throws ProgramEnded, so that "this call ended the program with code 5" can be
// seen without the test process ending.
#pragma once

#include <cstdint>
#include <functional>
#include <source_location>

namespace platform {

// What the exit handler sees. A run-time failure carries a failure place; a plain halt does
// not. The handler may clear `failure` once it has reported the place; the code stays.
struct ExitInfo {
  int code = 0;
  bool failure = false;
  // The failure place: `segment` names the unit of the program in which the failure arose,
  // `offset` the source line in that unit. Units:
  //   1 platform files and text reading   2 drop file           3 questionnaire script
  //   4 answer file                        5 chaining/validation 6 display files
  //   7 maker script file                  8 console and keyboard
  uint16_t segment = 0;
  uint16_t offset = 0;
};

namespace unit {
inline constexpr uint16_t kFiles = 1;
inline constexpr uint16_t kDropFile = 2;
inline constexpr uint16_t kScript = 3;
inline constexpr uint16_t kAnswerFile = 4;
inline constexpr uint16_t kValidation = 5;
inline constexpr uint16_t kShowFile = 6;
inline constexpr uint16_t kMakerFile = 7;
inline constexpr uint16_t kConsole = 8;
}  // namespace unit

// Ends the program with `code` (only its low 8 bits reach the parent process).
[[noreturn]] void Halt(int code);

// Ends the program with a run-time failure: `number` is the exit code (a DOS-style error
// number, see errors.h), the place is unit and source line.
[[noreturn]] void RunError(int number, uint16_t unit,
                           std::source_location where = std::source_location::current());

// The handler that reports the end (the door's ExitReport). Runs once, before clean-ups.
void SetExitHandler(std::function<void()> handler);

// The state of the end in progress; valid inside the exit handler.
ExitInfo& CurrentExit();

// A clean-up that runs at every end after the handler (restore a terminal, flush a line).
// Returns an id for RemoveExitCleanup.
int AddExitCleanup(std::function<void()> cleanup);
void RemoveExitCleanup(int id);

// Thrown by the test ender instead of ending the process.
struct ProgramEnded {
  int code;
};

// Test seam: how the process finally ends. The default flushes stdio and calls _exit.
// An ender installed by a test must not return (it throws ProgramEnded).
void SetProcessEnder(std::function<void(int)> ender);

// Test seam: forget handler, clean-ups and the end in progress, and make Halt throw
// ProgramEnded instead of ending the process.
void ResetExitForTest();

}  // namespace platform
