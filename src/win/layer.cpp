/*
 * Joins the backend's loop, desktop and engine into one window layer: windows and web host run on
 * the same tasks, page health works across all three, and the watchdog joins them on request.
 */
#include "win/layer.h"

namespace dorvo::win {

Layer::Layer(LoopBackend& loop, Desktop& desktop, Engine& engine, Shell& shell, Timers& timers)
    : shell_(shell),
      tasks_(loop),
      windows_(tasks_, desktop, timers),
      web_(tasks_, engine, timers, engine.origin()),
      health_(tasks_, windows_, web_, timers) {}

void Layer::StartWatchdog(std::chrono::milliseconds limit,
                          std::function<void(Watchdog::Clock::duration, const std::string&)> busy,
                          std::function<void(Watchdog::Clock::duration)> free) {
  if (watchdog_) return;
  watchdog_ = std::make_unique<Watchdog>(tasks_, limit, std::move(busy), std::move(free));
  // These hooks lead into health_ and are all set before start() is called; a second StartWatchdog
  // returns above and keeps the first callbacks.
  watchdog_->generation = [this] { return health_.generation(); };
  watchdog_->endEngine = [this] { health_.engineEnder()(); };
  watchdog_->engineFailed = [this](const std::string& reason) { health_.engineFailed(reason); };
  web_.watchdog = watchdog_.get();
  watchdog_->start();
}

}  // namespace dorvo::win
