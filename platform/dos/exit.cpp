#include "platform/dos/exit.h"

#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/dos/terminals.h"

namespace platform {
namespace {

struct ExitRegistry {
  std::function<void()> handler;
  std::vector<std::pair<int, std::function<void()>>> cleanups;
  int next_id = 1;
  ExitInfo info;
  bool ending = false;
  std::function<void(int)> ender;
};

ExitRegistry& Registry() {
  static ExitRegistry registry;
  return registry;
}

[[noreturn]] void EndProcess(int code) {
  ExitRegistry& r = Registry();
  // Last of all: every terminal as it was found, whatever the clean-ups did or missed.
  PutBackTerminals();
  if (r.ender) {
    r.ender(code);
  }
  std::fflush(nullptr);
  _exit(code & 0xFF);
}

// Runs the clean-ups not yet run, last registered first. Each is taken off the list before
// it runs, so an end raised inside one goes on with the rest and never repeats one.
void RunCleanups() {
  auto& list = Registry().cleanups;
  while (!list.empty()) {
    auto cleanup = std::move(list.back().second);
    list.pop_back();
    cleanup();
  }
}

// A second end while the first runs (the handler's output met a lost line, a clean-up
// failed): the handler is not run again, but the clean-ups still put the terminal and the
// line back before the process ends with the newer code.
[[noreturn]] void EndDuringEnd(int code) {
  RunCleanups();
  EndProcess(code);
}

[[noreturn]] void Finish() {
  ExitRegistry& r = Registry();
  r.ending = true;
  if (r.handler) {
    auto handler = r.handler;
    handler();
  }
  RunCleanups();
  int code = r.info.code;
  r.ending = false;
  EndProcess(code);
}

}  // namespace

void Halt(int code) {
  ExitRegistry& r = Registry();
  if (r.ending) EndDuringEnd(code);
  r.info = ExitInfo{code, false, 0, 0};
  Finish();
}

void RunError(int number, uint16_t unit, std::source_location where) {
  ExitRegistry& r = Registry();
  if (r.ending) EndDuringEnd(number);
  r.info = ExitInfo{number, true, unit, static_cast<uint16_t>(where.line() & 0xFFFF)};
  Finish();
}

void SetExitHandler(std::function<void()> handler) { Registry().handler = std::move(handler); }

ExitInfo& CurrentExit() { return Registry().info; }

int AddExitCleanup(std::function<void()> cleanup) {
  ExitRegistry& r = Registry();
  int id = r.next_id++;
  r.cleanups.emplace_back(id, std::move(cleanup));
  return id;
}

void RemoveExitCleanup(int id) {
  auto& list = Registry().cleanups;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == id) {
      list.erase(it);
      return;
    }
  }
}

void SetProcessEnder(std::function<void(int)> ender) { Registry().ender = std::move(ender); }

void ResetExitForTest() {
  ExitRegistry& r = Registry();
  r.handler = nullptr;
  r.cleanups.clear();
  r.info = ExitInfo{};
  r.ending = false;
  r.ender = [](int code) { throw ProgramEnded{code}; };
}

}  // namespace platform
