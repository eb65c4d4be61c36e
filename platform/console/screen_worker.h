// Long writes to the screen model, carried out on a thread of their own while the program goes
// on: a display file's text is interpreted for the local screen while the next piece is read
// and sent to the caller.
//
// The model is never touched by two threads at once, and never read before it is up to date:
// whoever uses the model (the console, the video memory, the kit's cursor reads) calls
// CatchUp first, which returns once every write handed over is done. The writes are done in
// the order they were handed over, each as ScreenModel::WriteKeepingRows would do it then, so
// the model after CatchUp is exactly what the same calls made in place give.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

class ScreenModel;

class ScreenWorker {
 public:
  // Writes shorter than this are cheaper made in place than handed over.
  static constexpr std::size_t kHandOverBytes = 8192;

  explicit ScreenWorker(ScreenModel& screen);
  ~ScreenWorker();  // the writes handed over are finished first
  ScreenWorker(const ScreenWorker&) = delete;
  ScreenWorker& operator=(const ScreenWorker&) = delete;

  // ScreenModel::WriteKeepingRows(bytes, last_row, plain), done now or, when long and not
  // plain, on the worker thread (the bytes are copied). A few writes may wait; a further one
  // waits for room.
  void WriteKeepingRows(std::string_view bytes, int last_row, bool plain);
  // Returns when every write handed over is done. Cheap when none is under way.
  void CatchUp() {
    if (handed_ != 0) Wait();
  }

 private:
  struct State;
  void Wait();
  ScreenModel& screen_;
  State* state_ = nullptr;  // the thread and its queue, made at the first write handed over
  int handed_ = 0;          // writes handed over since the last catch-up (the caller's count)
  bool failed_ = false;     // no thread could be made: every write is made in place
};

}  // namespace platform
