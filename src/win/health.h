#pragma once
// Page checks and engine recovery: a heartbeat to every visible page every 4 s and a probe for one
// that stays silent; a silent page, or one whose process died, rebuilt in its window (three times
// in ten minutes); the engine restarted when it fails, every window given a new page; and the
// program started again (the OnRestart hook) when the engine fails again within ten minutes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "timers.h"
#include "win/tasks.h"
#include "win/webview.h"
#include "win/window.h"

namespace dorvo::win {

// The engine's process-failure kinds; others are reported by number.
enum ProcessFailure : int {
  kBrowserExited = 0,
  kPageExited = 1,
  kPageUnresponsive = 2,
  kFrameExited = 3,
  kHelperExited = 4,
  kSandboxExited = 5,
  kGpuExited = 6,
};

class Health {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kTick = std::chrono::seconds(4);

  Health(Tasks& tasks, Windows& windows, WebHost& host, Timers& timers);

  // Starts the ticker that checks the pages every 4 s; once.
  void start();
  // One tick: a heartbeat to each visible page that answered the last one, an inspection of one
  // that stayed silent for 8 s. UI thread.
  void checkPages();
  // The engine failed: restarted the first time within ten minutes, else the program. UI thread.
  void engineFailed(const std::string& reason);
  // Grows by one at each engine restart; any thread.
  uint64_t generation() const { return generation_.load(); }
  // Notes the engine's processes now; the action ends them, on any thread.
  std::function<void()> engineEnder();

  // Runs work off the UI thread; a thread of its own unless a test says otherwise.
  std::function<void(std::function<void()> work)> background;
  // Moves the clock, for tests.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

 private:
  void processFailed(const std::shared_ptr<WebView>& web, int kind, const std::string& details);
  void inspect(const std::shared_ptr<WebView>& web);
  void verdict(const std::shared_ptr<WebView>& web, const std::string& lastText, const std::string& detail,
               bool engineDead);
  void rebuild(const std::shared_ptr<WebView>& web);
  void restartEngine(const std::string& reason);
  void tickLater();

  Tasks& tasks_;
  Windows& windows_;
  WebHost& host_;
  Timers& timers_;
  std::vector<Clock::time_point> engineFailures_;  // UI thread
  std::atomic<uint64_t> generation_{0};
};

}  // namespace dorvo::win
