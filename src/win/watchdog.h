#pragma once
// The UI thread watched from outside: an engine call that does not return within the limit is
// named in the log, the engine's processes are ended so that it returns, and the recovery is told;
// a UI thread busy for longer than the limit is reported, and again once it is free. Slow engine
// calls are logged.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "win/tasks.h"

namespace dorvo::win {

// Notes now; the action, run after the call, logs it when it took more than 500 ms and traces it
// when it took more than 2 ms or always is set.
std::function<void()> timed(std::string name, bool alwaysTraced);

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kTick = std::chrono::seconds(2);

  // busy gets how long the UI thread has been busy and the task it runs; free how long it was
  // busy. Both run on the watchdog's thread.
  Watchdog(Tasks& tasks, std::chrono::milliseconds limit,
           std::function<void(Clock::duration busy, const std::string& task)> busy,
           std::function<void(Clock::duration busy)> free);
  ~Watchdog();

  // The recovery's part, set before start: the engine's generation, ending its processes (any
  // thread, waits up to the limit) and the engine failure (UI thread).
  std::function<uint64_t()> generation = [] { return uint64_t(0); };
  std::function<void()> endEngine = [] {};
  std::function<void(const std::string& reason)> engineFailed;

  // Starts the thread that ticks every 2 s until the watchdog goes.
  void start();
  // One tick; the thread's, and the tests'.
  void tick();

  // UI thread, around a watched engine call: answers the action to run right after it.
  std::function<void()> webCall(std::string name, bool alwaysTraced);

  // Moves the clock, for tests.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

 private:
  static int64_t count(Clock::time_point t) { return t.time_since_epoch().count(); }
  Clock::time_point at(int64_t n) const { return Clock::time_point(Clock::duration(n)); }

  Tasks& tasks_;
  const Clock::duration limit_;
  std::function<void(Clock::duration, const std::string&)> busy_;
  std::function<void(Clock::duration)> free_;

  // Shared with the UI thread.
  std::atomic<std::shared_ptr<const std::string>> callName_;
  std::atomic<int64_t> callStart_{0};
  std::atomic<int64_t> uiBeat_{0};

  // The watchdog's own.
  bool begun_ = false;
  std::optional<int64_t> reported_;    // start of the watched call last reported
  std::optional<Clock::time_point> stall_;  // reference moment of the open stall

  std::mutex mu_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dorvo::win
