#pragma once
// The UI thread's work: tasks posted from any thread, calls that wait for the UI thread, and
// tasks held back until the message loop is at its top level (no window procedure and no engine
// callback in progress). The backend's loop runs runTop at its top level and drain inside modal
// loops; everything else here is the same on every platform.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "win/win.h"

namespace dorvo::win {

// What the UI loop needs from the system.
class LoopBackend {
 public:
  virtual ~LoopBackend() = default;
  // Wakes the UI loop once; any thread. Every call wakes, nothing is merged.
  virtual void wake() = 0;
  // (Re)starts the 30 ms top timer, whose tick makes the loop run runTop. UI thread.
  virtual void armTopTimer() = 0;
  virtual void killTopTimer() = 0;
};

// A task's name for diagnostics; "?" when it has none.
std::string taskName(const Task& task);

class Tasks {
 public:
  using Clock = std::chrono::steady_clock;

  // Made on the thread that becomes the UI thread.
  explicit Tasks(LoopBackend& backend);

  bool onUIThread() const { return std::this_thread::get_id() == uiThread_; }

  // Any thread: queues the task and wakes the loop.
  void post(Task task);
  // Any thread: runs the task on the UI thread and returns once it has run. On the UI thread it
  // runs at once; elsewhere it waits without a limit, so not after the loop has ended.
  void call(Task task);
  // UI thread: runs the task now when the loop is at its top level, else in the next top pass.
  void onTop(Task task);

  // UI thread: runs every posted task, also those posted meanwhile.
  void drain();
  // UI thread, only from the loop itself at its top level, on a wake or a top timer tick.
  void runTop();

  // Held by every window procedure and engine callback for as long as it runs: the loop is not at
  // its top level meanwhile.
  class [[nodiscard]] Nested {
   public:
    explicit Nested(Tasks* tasks) : tasks_(tasks) {}
    Nested(Nested&& other) noexcept : tasks_(std::exchange(other.tasks_, nullptr)) {}
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
    ~Nested() {
      if (tasks_) tasks_->atTop_ = true;
    }

   private:
    Tasks* tasks_;
  };
  Nested nested();

  bool atTop() const { return atTop_; }

  // Read by the watchdog from its own thread.
  Clock::time_point topStarted() const { return Clock::time_point(Clock::duration(topStarted_.load())); }
  uint32_t pendingTop() const { return pendingTop_.load(); }
  std::string uiTask() const;

  // Moves the clock, for tests.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

 private:
  void run(Task& task);

  LoopBackend& backend_;
  const std::thread::id uiThread_;

  std::mutex postLock_;
  std::vector<Task> postQueue_;

  std::vector<Task> topQueue_;
  bool atTop_ = false;

  std::atomic<Clock::rep> topStarted_{0};
  std::atomic<uint32_t> pendingTop_{0};
  std::atomic<std::shared_ptr<const std::string>> uiTask_;
};

}  // namespace dorvo::win
