/*
 * Runs delayed callbacks on one thread, which sleeps until the earliest entry of a queue sorted by
 * due time. Adding a timer wakes it to look again, since the new one may be due sooner.
 */
#include "timers.h"

#include "log.h"

namespace dorvo {

ThreadTimers::ThreadTimers() : thread_([this] { loop(); }) {}

ThreadTimers::~ThreadTimers() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock, so loop cannot miss it between its test and its wait. Callbacks still
    // queued are dropped.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

Timers::Id ThreadTimers::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard lock(mu_);
  Id id = nextId_++;
  queue_.emplace(Clock::now() + delay, Entry{id, std::move(fn)});
  wake_.notify_all();
  return id;
}

void ThreadTimers::cancel(Id id) {
  std::lock_guard lock(mu_);
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->second.id == id) {
      queue_.erase(it);
      return;
    }
  }
}

void ThreadTimers::loop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (queue_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto due = queue_.begin()->first;
    if (Clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    auto fn = std::move(queue_.begin()->second.fn);
    queue_.erase(queue_.begin());
    // Released so that the callback may itself call after or cancel.
    lock.unlock();
    try {
      fn();
    } catch (const std::exception& e) {
      logf("timer: {}", e.what());
    }
    lock.lock();
  }
}

Timers& systemTimers() {
  static ThreadTimers timers;
  return timers;
}

}  // namespace dorvo
