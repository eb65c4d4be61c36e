// The one way a program of this system ends.
//
// Every end goes through Halt or RunError, which throw ProgramEnded with the end's record: the
// stack unwinds to the program's main (ExitPath::Run), every object on the way is destroyed
// (an open file closed, a chain level left), and there the registered exit handler runs
// exactly once, then the clean-ups (terminal settings, the caller's line) run in reverse
// order of registration, then every terminal still held is put back as it was found
// (terminals.h), and main returns the code. Tests end the same way: ExitPath::End is what
// Run runs at the end, and a test calls it where it catches the end.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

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
// number, see errors.h), the place is unit and source line (the caller's, by default).
[[noreturn]] void RunError(int number, uint16_t unit, uint_least32_t line = __builtin_LINE());

// What Halt and RunError throw: the code and the end's record. Caught only by ExitPath::Run and
// the tests' catchers, which hand it to ExitPath::End. Nothing else catches it (no catch (...)
// on its way).
struct ProgramEnded {
  int code;
  ExitInfo info;
};

// The program's way out, built by its start-up next to its Console and handed to those that
// register with it: the handler that reports the end, the clean-ups, and the end in progress.
class ExitPath {
 public:
  ExitPath() = default;
  ExitPath(const ExitPath&) = delete;
  ExitPath& operator=(const ExitPath&) = delete;

  // The handler that reports the end (the door's ExitReport). Runs once, before clean-ups.
  void SetHandler(std::function<void()> handler);

  // The state of the end in progress; valid inside the exit handler and after End.
  ExitInfo& Current() { return info_; }

  // A clean-up that runs at every end after the handler (restore a terminal, flush a line).
  // Returns an id for RemoveCleanup.
  int AddCleanup(std::function<void()> cleanup);
  void RemoveCleanup(int id);

  // The end of the program once it has unwound: records the end (an end raised while this
  // runs keeps the first end's record), runs the handler once, then the clean-ups in reverse,
  // then puts the terminals back. An end raised while these run (the handler's output met a
  // lost line) does not run the handler again; the clean-ups still run, and the newer code is
  // the one returned. Returns the exit code.
  int End(const ProgramEnded& end);

  // Runs the program's body: its returned code ends it as Halt(code) would, and every end is
  // caught here and finished by End. Returns the exit code for main.
  int Run(const std::function<int()>& body);

 private:
  std::function<void()> handler_;
  std::vector<std::pair<int, std::function<void()>>> cleanups_;
  int next_id_ = 1;
  ExitInfo info_;
  bool ending_ = false;
};

}  // namespace platform
