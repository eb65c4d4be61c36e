// What a clock does around its waits, for the code that holds output back: the line driver's
// send buffer and the console's display register here with the clock they were handed.
//
// Flush hooks push held output out; the clock runs them before every wait and pause, so that
// nothing a caller or the sysop should see waits behind a wait for a key. Output-wait hooks
// never block and keep held local output timely; the clock's output wait runs them, where the
// flush hooks cannot run (the line driver's own flush waits there). The output-room
// descriptor is one whose held output waits for room (the console's, while its screen lags
// behind): waits for input also end when it can take output.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace platform {

class WaitHooks {
 public:
  // Returns an id for the matching Remove.
  int AddFlush(std::function<void()> hook) { return Add(flush_, std::move(hook)); }
  void RemoveFlush(int id) { Remove(flush_, id); }
  void RunFlush() { Run(flush_); }

  int AddOutputWait(std::function<void()> hook) { return Add(output_wait_, std::move(hook)); }
  void RemoveOutputWait(int id) { Remove(output_wait_, id); }
  void RunOutputWait() { Run(output_wait_); }

  // -1: none.
  void WatchForOutputRoom(int fd) { output_room_ = fd; }
  int OutputRoomFd() const { return output_room_; }

 private:
  struct List {
    std::vector<std::pair<int, std::function<void()>>> hooks;
    bool running = false;
  };
  int Add(List& list, std::function<void()> hook);
  static void Remove(List& list, int id);
  static void Run(List& list);

  List flush_;
  List output_wait_;
  int next_id_ = 1;
  int output_room_ = -1;
};

}  // namespace platform
