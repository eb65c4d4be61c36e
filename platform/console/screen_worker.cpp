#include "platform/console/screen_worker.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/console/console.h"

namespace platform {
namespace {

// A batch is handed over once it holds this many bytes: a few of a display file's pieces, so
// that the worker is woken seldom and the bytes held stay a few hundred kilobytes.
constexpr std::size_t kBatchBytes = 192 * 1024;
// What a batch's buffer is made to hold: a batch just short of kBatchBytes and a display
// file's short run (64 KB) after it, or one long run (256 KB) alone. A write that would not fit
// sends the batch ahead of it first, so that no buffer grows past this; only a write longer
// than the whole of it, alone in its batch, makes one grow.
constexpr std::size_t kBatchCapacity = kBatchBytes + 65536 + 1024;
// Batches handed over and not yet done, at most: one is interpreted while the next is formed.
constexpr int kMostHanded = 1;

}  // namespace

struct ScreenWorker::State {
  struct Job {  // a write without the promise of plain text: that is made in place
    std::string bytes;
    int last_row = 0;
  };

  std::mutex m;
  std::condition_variable work;  // a job came, or the end
  std::condition_variable done;  // a job was done
  std::deque<Job> queue;
  int unfinished = 0;  // jobs queued or under way
  bool stop = false;
  std::vector<std::string> spare;  // buffers of jobs done, for the next ones
  std::thread thread;

  void Run(ScreenModel& screen) {
    std::unique_lock<std::mutex> lock(m);
    while (true) {
      work.wait(lock, [this] { return stop || !queue.empty(); });
      if (queue.empty()) return;
      Job job = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      screen.WriteKeepingRows(job.bytes, job.last_row);
      lock.lock();
      --unfinished;
      job.bytes.clear();
      spare.push_back(std::move(job.bytes));
      done.notify_all();
    }
  }
};

ScreenWorker::ScreenWorker(ScreenModel& screen) : screen_(screen) {}

ScreenWorker::~ScreenWorker() {
  if (state_ == nullptr) return;
  CatchUp();
  {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->stop = true;
  }
  state_->work.notify_one();
  if (state_->thread.joinable()) state_->thread.join();
}

void ScreenWorker::WriteKeepingRows(std::string_view bytes, int last_row, bool plain) {
  // Plain text costs the model only its last rows (ScreenModel::WriteKeepingRows): less than
  // handing it over would.
  const bool hand_over = bytes.size() >= kHandOverBytes && !plain;
  if (hand_over && state_ == nullptr && !failed_) {
    state_ = std::make_unique<State>();
    // The thread takes no signal: they are all the program's own thread's to see.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
      state_->thread = std::thread([s = state_.get(), &screen = screen_] { s->Run(screen); });
    } catch (const std::system_error&) {
      state_.reset();
      failed_ = true;  // no thread to be had: every write is made in place
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  if (!hand_over || state_ == nullptr) {
    CatchUp();
    screen_.WriteKeepingRows(bytes, last_row, plain);
    return;
  }
  if (!batch_.empty() &&
      (batch_row_ != last_row || batch_.size() + bytes.size() > kBatchCapacity)) {
    HandOver();
  }
  if (batch_.capacity() < kBatchCapacity) batch_.reserve(kBatchCapacity);
  batch_row_ = last_row;
  batch_.append(bytes);
  if (batch_.size() >= kBatchBytes) HandOver();
}

void ScreenWorker::HandOver() {
  State& s = *state_;
  State::Job job;
  job.last_row = batch_row_;
  job.bytes.swap(batch_);
  {
    std::unique_lock<std::mutex> lock(s.m);
    s.done.wait(lock, [&s] { return s.unfinished < kMostHanded; });
    if (!s.spare.empty()) {
      batch_.swap(s.spare.back());
      s.spare.pop_back();
    }
    s.queue.push_back(std::move(job));
    ++s.unfinished;
  }
  ++handed_;
  s.work.notify_one();
}

void ScreenWorker::CatchUpNow() {
  if (handed_ != 0) Wait();
  if (batch_.empty()) return;
  // The batch still being formed is cheaper done here than handed over and waited for.
  screen_.WriteKeepingRows(batch_, batch_row_);
  batch_.clear();
}

void ScreenWorker::Wait() {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.m);
  s.done.wait(lock, [&s] { return s.unfinished == 0; });
  handed_ = 0;
}

}  // namespace platform
