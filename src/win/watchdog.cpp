#include "win/watchdog.h"

#include "textfmt.h"
#include "win/trace.h"
#include "win/webview.h"

using namespace std::chrono_literals;

namespace dorvo::win {
namespace {

constexpr auto kSlowCall = 500ms;
constexpr auto kTracedCall = 2ms;
// A stall ends once the UI thread answers within this.
constexpr auto kFreeAgain = 3s;

}  // namespace

std::function<void()> timed(std::string name, bool alwaysTraced) {
  auto start = std::chrono::steady_clock::now();
  return [name = std::move(name), alwaysTraced, start] {
    auto took = std::chrono::steady_clock::now() - start;
    if (took > kSlowCall) layerLog("webview: {} took {}", name, durationText(roundTo(took, 10ms)));
    if (alwaysTraced || took > kTracedCall) {
      tracef("{}: {}", name, durationText(roundTo(took, std::chrono::microseconds(100))));
    }
  };
}

Watchdog::Watchdog(Tasks& tasks, std::chrono::milliseconds limit,
                   std::function<void(Clock::duration, const std::string&)> busy,
                   std::function<void(Clock::duration)> free)
    : tasks_(tasks), limit_(limit), busy_(std::move(busy)), free_(std::move(free)) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stop_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Watchdog::start() {
  uiBeat_ = count(now());
  begun_ = true;
  thread_ = std::thread([this] {
    std::unique_lock lock(mu_);
    while (!stop_.wait_for(lock, kTick, [this] { return stopping_; })) {
      lock.unlock();
      tick();
      lock.lock();
    }
  });
}

std::function<void()> Watchdog::webCall(std::string name, bool alwaysTraced) {
  callStart_ = count(now());
  callName_ = std::make_shared<const std::string>(name);
  return [this, done = timed(std::move(name), alwaysTraced)] {
    callName_.store(nullptr);
    done();
  };
}

void Watchdog::tick() {
  Clock::time_point t = now();
  if (!begun_) {  // ticked without start (tests): the UI thread counts from now
    uiBeat_ = count(t);
    begun_ = true;
  }

  // An engine call that does not return: its processes are ended so that it does, once per call.
  auto name = callName_.load();
  int64_t start = callStart_.load();
  if (name && reported_ != start && t - at(start) > limit_) {
    uint64_t gen = generation();
    layerLog("page check: {} has not returned from {} for {}; ending its processes", kEngineName, quoteText(*name),
             durationText(roundTo(t - at(start), 1s)));
    endEngine();
    tasks_.post({"engine call stuck", [this, gen, reason = std::string(kEngineName) + " did not return from " + *name] {
                   if (generation() == gen && engineFailed) engineFailed(reason);
                 }});
    reported_ = start;
  }

  tasks_.post({"watchdog beat", [this] { uiBeat_ = count(now()); }});

  // The UI thread may still run posted tasks inside a modal loop or an engine callback while
  // tasks that wait for its top level are held back: then the top level counts.
  Clock::time_point ref = at(uiBeat_.load());
  auto lag = t - ref;
  if (tasks_.pendingTop() > 0 && t - tasks_.topStarted() > limit_ && lag < limit_) {
    ref = tasks_.topStarted();
    lag = t - ref;
  }
  if (lag > limit_ && !stall_) {
    stall_ = ref;
    if (busy_) busy_(lag, tasks_.uiTask());
  } else if (stall_ && lag < kFreeAgain) {
    if (free_) free_(ref - *stall_);
    stall_.reset();
  }
}

}  // namespace dorvo::win
