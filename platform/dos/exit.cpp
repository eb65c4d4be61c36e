#include "platform/dos/exit.h"

#include <utility>
#include <vector>

#include "platform/dos/terminals.h"

namespace platform {

void Halt(int code) { throw ProgramEnded{code, ExitInfo{code, false, 0, 0}}; }

void RunError(int number, uint16_t unit, uint_least32_t line) {
  throw ProgramEnded{number, ExitInfo{number, true, unit, static_cast<uint16_t>(line & 0xFFFF)}};
}

int ExitPath::End(const ProgramEnded& end) {
  // Only the first end is reported: one raised while this one is finished keeps its record.
  if (!ending_) info_ = end.info;
  int code = end.code;
  ending_ = true;
  if (handler_) {
    auto handler = handler_;
    try {
      handler();
    } catch (const ProgramEnded& again) {
      code = again.code;
    }
  }
  // Last registered first. Each is taken off the list before it runs, so an end raised
  // inside one goes on with the rest and never repeats one.
  while (!cleanups_.empty()) {
    auto cleanup = std::move(cleanups_.back().second);
    cleanups_.pop_back();
    try {
      cleanup();
    } catch (const ProgramEnded& again) {
      code = again.code;
    }
  }
  // Last of all: every terminal as it was found, whatever the clean-ups did or missed.
  PutBackTerminals();
  ending_ = false;
  return code;
}

int ExitPath::Run(const std::function<int()>& body) {
  try {
    Halt(body());
  } catch (const ProgramEnded& end) {
    return End(end);
  }
}

void ExitPath::SetHandler(std::function<void()> handler) { handler_ = std::move(handler); }

int ExitPath::AddCleanup(std::function<void()> cleanup) {
  int id = next_id_++;
  cleanups_.emplace_back(id, std::move(cleanup));
  return id;
}

void ExitPath::RemoveCleanup(int id) {
  for (auto it = cleanups_.begin(); it != cleanups_.end(); ++it) {
    if (it->first == id) {
      cleanups_.erase(it);
      return;
    }
  }
}

}  // namespace platform
