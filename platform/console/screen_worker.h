// Long writes to the screen model, carried out on a thread of their own while the program goes
// on: a display file's text is interpreted for the local screen while the next piece is read
// and sent to the caller.
//
// The model is never touched by two threads at once, and never read before it is up to date:
// whoever uses the model (the console, the video memory, the kit's cursor reads) calls
// CatchUp first, which returns once every write handed over is done. The writes are done in
// the order they were handed over, each as ScreenModel::WriteKeepingRows would do it then, so
// the model after CatchUp is exactly what the same calls made in place give.
//
// Long writes are gathered into batches before the worker sees them: consecutive writes with
// the same text area are one write of their bytes joined (the model's result does not depend
// on where a write is cut), so the worker is woken once a batch rather than once a write and
// interprets only the tail of a batch that decides the screen. Nothing reads the model between
// two catch-ups, so a batch need not be done before the next one is formed; a catch-up does
// the batch still being formed in place.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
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
  // plain, later (the bytes are copied into the batch being formed). A full batch goes to the
  // worker thread; while one is under way, the next full one waits for it.
  void WriteKeepingRows(std::string_view bytes, int last_row, bool plain);
  // Returns when every write handed over is done. Cheap when none is under way.
  void CatchUp() {
    if (handed_ != 0 || !batch_.empty()) CatchUpNow();
  }

 private:
  struct State;
  void Wait();
  void CatchUpNow();
  void HandOver();  // the batch formed so far goes to the worker thread
  ScreenModel& screen_;
  std::unique_ptr<State> state_;  // the thread and its queue, made at the first write handed over
  int handed_ = 0;       // batches handed over since the last catch-up (the caller's count)
  std::string batch_;    // long writes gathered, not yet handed over
  int batch_row_ = 0;    // their text area's last row
  bool failed_ = false;  // no thread could be made: every write is made in place
};

}  // namespace platform
