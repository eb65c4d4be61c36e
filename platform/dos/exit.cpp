#include "platform/dos/exit.h"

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
};

ExitRegistry& Registry() {
  static ExitRegistry registry;
  return registry;
}

// Records the end (unless one is already being finished: its report stays the first end's)
// and unwinds.
[[noreturn]] void Raise(const ExitInfo& info) {
  ExitRegistry& r = Registry();
  if (!r.ending) r.info = info;
  throw ProgramEnded{info.code};
}

}  // namespace

void Halt(int code) { Raise(ExitInfo{code, false, 0, 0}); }

void RunError(int number, uint16_t unit, uint_least32_t line) {
  Raise(ExitInfo{number, true, unit, static_cast<uint16_t>(line & 0xFFFF)});
}

int EndOfProgram(const ProgramEnded& end) {
  ExitRegistry& r = Registry();
  int code = end.code;
  r.ending = true;
  if (r.handler) {
    auto handler = r.handler;
    try {
      handler();
    } catch (const ProgramEnded& again) {
      code = again.code;
    }
  }
  // Last registered first. Each is taken off the list before it runs, so an end raised
  // inside one goes on with the rest and never repeats one.
  auto& list = r.cleanups;
  while (!list.empty()) {
    auto cleanup = std::move(list.back().second);
    list.pop_back();
    try {
      cleanup();
    } catch (const ProgramEnded& again) {
      code = again.code;
    }
  }
  // Last of all: every terminal as it was found, whatever the clean-ups did or missed.
  PutBackTerminals();
  r.ending = false;
  return code;
}

int RunProgram(const std::function<int()>& body) {
  try {
    Halt(body());
  } catch (const ProgramEnded& end) {
    return EndOfProgram(end);
  }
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

void ResetExitForTest() {
  ExitRegistry& r = Registry();
  r.handler = nullptr;
  r.cleanups.clear();
  r.info = ExitInfo{};
  r.ending = false;
}

}  // namespace platform
