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

// Writes handed over and not yet done, at most: enough to keep the worker busy while the next
// piece is read and sent, little enough that the copies stay a few hundred kilobytes.
constexpr int kMostHanded = 3;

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
  {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->stop = true;
  }
  state_->work.notify_one();
  if (state_->thread.joinable()) state_->thread.join();
  delete state_;
}

void ScreenWorker::WriteKeepingRows(std::string_view bytes, int last_row, bool plain) {
  // Plain text costs the model only its last rows (ScreenModel::WriteKeepingRows): less than
  // handing it over would.
  const bool hand_over = bytes.size() >= kHandOverBytes && !plain;
  if (hand_over && state_ == nullptr && !failed_) {
    state_ = new State;
    // The thread takes no signal: they are all the program's own thread's to see.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
      state_->thread = std::thread([s = state_, &screen = screen_] { s->Run(screen); });
    } catch (const std::system_error&) {
      delete state_;
      state_ = nullptr;
      failed_ = true;  // no thread to be had: every write is made in place
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  if (!hand_over || state_ == nullptr) {
    CatchUp();
    screen_.WriteKeepingRows(bytes, last_row, plain);
    return;
  }
  State& s = *state_;
  State::Job job;
  job.last_row = last_row;
  {
    std::unique_lock<std::mutex> lock(s.m);
    s.done.wait(lock, [&s] { return s.unfinished < kMostHanded; });
    if (!s.spare.empty()) {
      job.bytes.swap(s.spare.back());
      s.spare.pop_back();
    }
  }
  job.bytes.assign(bytes);  // copied while the worker goes on
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.queue.push_back(std::move(job));
    ++s.unfinished;
  }
  ++handed_;
  s.work.notify_one();
}

void ScreenWorker::Wait() {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.m);
  s.done.wait(lock, [&s] { return s.unfinished == 0; });
  handed_ = 0;
}

}  // namespace platform
