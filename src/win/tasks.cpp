/*
 * Runs work on the UI thread from two queues. One takes tasks from any thread behind a lock and is
 * emptied by drain; the other is for the UI thread alone and waits for runTop, which empties both.
 * A flag raised for the top pass, and lowered while a callback holds a Nested, decides whether
 * onTop runs a task at once or queues it.
 */
#include "win/tasks.h"

#include <future>

namespace dorvo::win {
namespace {

// Runs an action when the scope ends, also when a task fails.
template <typename F>
struct AtExit {
  F fn;
  ~AtExit() { fn(); }
};
template <typename F>
AtExit(F) -> AtExit<F>;

}  // namespace

std::string taskName(const Task& task) { return task.name.empty() ? "?" : task.name; }

Tasks::Tasks(LoopBackend& backend) : backend_(backend), uiThread_(std::this_thread::get_id()) {}

void Tasks::post(Task task) {
  {
    std::lock_guard lock(postLock_);
    postQueue_.push_back(std::move(task));
  }
  backend_.wake();
}

void Tasks::call(Task task) {
  if (onUIThread()) {
    task.fn();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  post({task.name, [&] {
          // Fires even when the task throws, as the caller waits without a limit; that wait also
          // keeps the captured references alive.
          AtExit fire{[&] { done.set_value(); }};
          task.fn();
        }});
  finished.wait();
}

void Tasks::onTop(Task task) {
  if (atTop_) {
    run(task);
    return;
  }
  topQueue_.push_back(std::move(task));
  pendingTop_ = uint32_t(topQueue_.size());
  backend_.armTopTimer();
}

void Tasks::run(Task& task) {
  uiTask_ = std::make_shared<const std::string>(taskName(task));
  AtExit clear{[&] { uiTask_.store(std::shared_ptr<const std::string>()); }};
  task.fn();
}

void Tasks::drain() {
  for (;;) {
    std::vector<Task> taken;
    {
      std::lock_guard lock(postLock_);
      taken.swap(postQueue_);
    }
    if (taken.empty()) return;
    // Run with the lock released, so a task may itself post; the next round takes what it added.
    for (Task& task : taken) run(task);
  }
}

void Tasks::runTop() {
  topStarted_ = now().time_since_epoch().count();
  atTop_ = true;
  AtExit leave{[&] {
    pendingTop_ = 0;
    backend_.killTopTimer();
    atTop_ = false;
  }};
  drain();
  for (;;) {
    std::vector<Task> taken;
    taken.swap(topQueue_);
    if (taken.empty()) return;
    for (Task& task : taken) run(task);
    drain();
  }
}

Tasks::Nested Tasks::nested() {
  // Only the guard that lowered the flag raises it again: a callback inside a callback gets an
  // empty one, whose end changes nothing.
  if (!atTop_) return Nested(nullptr);
  atTop_ = false;
  return Nested(this);
}

std::string Tasks::uiTask() const {
  auto name = uiTask_.load();
  return name ? *name : std::string();
}

}  // namespace dorvo::win
