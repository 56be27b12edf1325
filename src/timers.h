#pragma once
// One-shot timers. Callbacks run one after another on the timers' own thread, so they must only do
// short work: write a file or post to the UI thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace dorvo {

class Timers {
 public:
  using Id = uint64_t;
  virtual ~Timers() = default;
  // Runs fn once after the delay; answers an id for cancel.
  virtual Id after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  // Drops a timer that has not fired yet; a fired or unknown id is ignored.
  virtual void cancel(Id id) = 0;
};

class ThreadTimers final : public Timers {
 public:
  ThreadTimers();
  ~ThreadTimers() override;
  Id after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancel(Id id) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Id id;
    std::function<void()> fn;
  };
  void loop();

  std::mutex mu_;
  std::condition_variable wake_;
  std::multimap<Clock::time_point, Entry> queue_;
  Id nextId_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

// The process's timers.
Timers& systemTimers();

}  // namespace dorvo
