#include "platform/dos/wait_hooks.h"

namespace platform {

int WaitHooks::Add(List& list, std::function<void()> hook) {
  const int id = next_id_++;
  list.hooks.emplace_back(id, std::move(hook));
  return id;
}

void WaitHooks::Remove(List& list, int id) {
  for (auto it = list.hooks.begin(); it != list.hooks.end(); ++it) {
    if (it->first == id) {
      list.hooks.erase(it);
      return;
    }
  }
}

void WaitHooks::Run(List& list) {
  if (list.running) return;  // a hook that waits must not run itself again
  // A hook may end the program (a line's wait runs the time check); the flag must not
  // outlive it when that end unwinds.
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{list.running};
  list.running = true;
  const auto copy = list.hooks;
  for (const auto& [id, hook] : copy) hook();
}

}  // namespace platform
