/*
 * Watches the open pages and brings back those that stop working. A repeating tick sends each
 * eligible page a heartbeat; silence leads to a script probe, and its outcome to a verdict that
 * either rebuilds the page or reports the engine as failed. Process failures told by the host
 * enter the same two paths. Too many rebuilds of one page count as an engine failure, and a second
 * engine failure within the window asks for a restart of the whole program. The checks and
 * rebuilds run as tasks, while waiting for old engine processes happens in the background.
 */
#include "win/health.h"

#include <algorithm>
#include <thread>

#include "textfmt.h"
#include "win/trace.h"

using namespace std::chrono_literals;

namespace dorvo::win {
namespace {

constexpr std::string_view kHeartbeat = R"({"ev":"hb"})";
// Tests two things at once: the returned text shows that scripts run, and the posted message shows
// whether messages still reach the host.
constexpr std::string_view kProbe =
    R"((()=>{try{chrome.webview.postMessage('{"c":"hb"}');return 'sent'}catch(e){return 'error: '+e}})())";

constexpr auto kYoungPage = 10s;      // a page set up more recently gets no heartbeat
constexpr auto kSilence = 8s;         // an unanswered heartbeat older than this starts an inspection
constexpr auto kProbeAnswer = 3s;     // the probe must have completed by then
constexpr auto kProbeMessage = 1500ms;  // after which its message must have arrived
constexpr auto kRebuildWindow = 10min;
// Three rebuilds within the window are allowed; the next failure goes to engineFailed instead.
constexpr size_t kMaxRebuilds = 3;
constexpr auto kEngineWindow = 10min;
constexpr auto kEngineEndWait = 5s;
// Pages attached after an engine restart must be ready by then, or the engine counts as failed
// again.
constexpr auto kRebuiltInTime = 30s;

struct FailureKind {
  const char* text;
  enum { None, Rebuild, Engine } reaction;
};

FailureKind failureKind(int kind) {
  switch (kind) {
    case kBrowserExited:
      return {"browser process exited", FailureKind::Engine};
    case kPageExited:
      return {"page process exited", FailureKind::Rebuild};
    case kPageUnresponsive:
      return {"page process does not respond", FailureKind::Rebuild};
    case kFrameExited:
      return {"frame process exited", FailureKind::None};
    case kHelperExited:
      return {"helper process exited", FailureKind::None};
    case kSandboxExited:
      return {"sandbox helper exited", FailureKind::None};
    case kGpuExited:
      return {"graphics process exited", FailureKind::None};
  }
  // Without a text, processFailed logs the bare number, and nothing is rebuilt.
  return {nullptr, FailureKind::None};
}

}  // namespace

Health::Health(Tasks& tasks, Windows& windows, WebHost& host, Timers& timers)
    : background([](std::function<void()> work) { std::thread(std::move(work)).detach(); }),
      tasks_(tasks),
      windows_(windows),
      host_(host),
      timers_(timers) {
  host_.onEngineFailed = [this](const std::string& reason) { engineFailed(reason); };
  host_.onProcessFailed = [this](const std::shared_ptr<WebView>& web, int kind, const std::string& details) {
    processFailed(web, kind, details);
  };
}

void Health::start() { tickLater(); }

// Each timer run arms the next one itself, whether or not the posted check finds anything to do.
void Health::tickLater() {
  timers_.after(kTick, [this] {
    tasks_.post({"check pages", [this] { checkPages(); }});
    tickLater();
  });
}

std::function<void()> Health::engineEnder() {
  // The processes are noted when this function is called, not when the returned one runs, which
  // only ends them.
  return [end = host_.engine().noteProcesses()] { end(kEngineEndWait); };
}

// ---- Heartbeats ----

void Health::checkPages() {
  if (!tasks_.atTop()) return;  // inside a modal loop or an engine callback: next tick
  auto t = now();
  for (FramelessWindow* w : windows_.open()) {
    std::shared_ptr<WebView> web = w->sharedWeb();
    if (!web || !web->ready() || web->closed() || web->checking) continue;
    if (!w->Visible() || w->Minimized() || web->printing || t - web->readyAt() < kYoungPage) {
      // Forgets the outstanding heartbeat, so that time spent hidden, minimized or printing is not
      // counted as silence later.
      web->beatSent = {};
      continue;
    }
    // A new heartbeat goes out only after the last one was followed by a message. Otherwise
    // beatSent keeps its time, and the first check more than 8 s after it starts the inspection.
    if (web->beatSent == Clock::time_point{} || web->lastMsg() > web->beatSent) {
      web->beatSent = t;
      web->Send(kHeartbeat);
    } else if (t - web->beatSent > kSilence) {
      inspect(web);
    }
  }
}

void Health::inspect(const std::shared_ptr<WebView>& web) {
  // Keeps checkPages away from this page until the probe is settled, so only one inspection runs
  // at a time.
  web->checking = true;
  std::string lastText = web->lastMsg() == Clock::time_point{}
                             ? "none yet"
                             : "last one " + durationText(roundTo(now() - web->lastMsg(), 1s)) + " ago";
  // Shared by the answer and the timeout below, so that the timeout can tell whether the probe
  // completed.
  auto answered = std::make_shared<bool>(false);
  // The engine keeps this callback inside the view until the probe ends: a weak hold, or a view
  // that never answers would keep itself alive.
  web->evaluate(kProbe, [this, weak = std::weak_ptr<WebView>(web), lastText, answered](std::optional<std::string> result) {
    *answered = true;
    auto web = weak.lock();
    if (!web) return;
    // The script's result and its message arrive separately, so the message gets another 1.5 s
    // after the result.
    timers_.after(kProbeMessage, [this, web, lastText, result] {
      tasks_.post({"probe answered", [this, web, lastText, result] {
                     if (!web->checking || web->closed()) return;
                     // A message newer than the heartbeat clears the page, and the next check
                     // starts with a fresh heartbeat.
                     if (web->lastMsg() > web->beatSent) {
                       web->checking = false;
                       web->beatSent = {};
                       return;
                     }
                     verdict(web, lastText,
                             "the page runs scripts (" + result.value_or("") + ") but its messages never arrive", false);
                   }});
    });
  });
  timers_.after(kProbeAnswer, [this, web, lastText, answered] {
    tasks_.post({"probe unanswered", [this, web, lastText, answered] {
                   if (!*answered) verdict(web, lastText, std::string(kEngineName) + " does not answer at all", true);
                 }});
  });
}

void Health::verdict(const std::shared_ptr<WebView>& web, const std::string& lastText, const std::string& detail,
                     bool engineDead) {
  // The first verdict clears the flag, so an answer that comes after the timeout's verdict changes
  // nothing.
  if (!web->checking || web->closed()) return;
  web->checking = false;
  if (web->printing) {  // the probe went unanswered because a print began meanwhile
    web->beatSent = {};
    return;
  }
  layerLog("page check: {} stopped sending messages ({}, {} in total): {}", web->options().URL, lastText, web->msgs(),
           detail);
  // Where every page has a process of its own, a page that does not answer is that process's
  // failure: the page is rebuilt and its process ended.
  if (engineDead && !host_.engine().processPerPage()) {
    engineFailed(pageName(web->options().URL) + " does not answer");
  } else {
    rebuild(web);
  }
}

// ---- Rebuilding a page ----

void Health::rebuild(const std::shared_ptr<WebView>& web) {
  auto t = now();
  std::vector<Clock::time_point> kept;
  for (auto at : web->rebuilds) {
    // With rebuilds at minutes 1, 4 and 9, a failure at minute 10 finds three and goes to the
    // engine. At minute 12 the first is 11 minutes old and drops out, so the page is rebuilt.
    if (t - at < kRebuildWindow) kept.push_back(at);
  }
  if (kept.size() >= kMaxRebuilds) {
    web->rebuilds = std::move(kept);
    web->beatSent = {};
    // A page that keeps failing in its window is more than a page's fault.
    layerLog("page check: {} rebuilt too often", web->options().URL);
    engineFailed(pageName(web->options().URL) + " was rebuilt too often");
    return;
  }
  FramelessWindow* window = web->window();
  if (!window) return;
  web->close(true);
  kept.push_back(t);
  std::shared_ptr<WebView> fresh = host_.Attach(*window, web->options());
  // The history moves to the new page; without it each rebuild would start counting from zero and
  // the limit would never be reached.
  fresh->rebuilds = std::move(kept);
  if (web->options().OnReplaced) web->options().OnReplaced();
}

void Health::processFailed(const std::shared_ptr<WebView>& web, int kind, const std::string& details) {
  if (web->closed()) return;
  FailureKind k = failureKind(kind);
  std::string text = k.text ? k.text : "process failure " + std::to_string(kind);
  layerLog("webview: {}: {}{}", web->options().URL, text, details);
  if (k.reaction == FailureKind::Engine) {
    engineFailed("the browser process exited");
  } else if (k.reaction == FailureKind::Rebuild) {
    tasks_.onTop({"rebuild page", [this, web] {
                    // The page may have been closed between the failure and this task.
                    if (!web->closed()) rebuild(web);
                  }});
  }
}

// ---- The engine ----

void Health::engineFailed(const std::string& reason) {
  auto t = now();
  // Failures at minutes 0 and 9 lead to a restart of the program. With the second at minute 11 the
  // first has been dropped, and only the engine is restarted.
  std::erase_if(engineFailures_, [&](auto at) { return t - at >= kEngineWindow; });
  bool earlier = !engineFailures_.empty();
  engineFailures_.push_back(t);
  if (!earlier) {
    restartEngine(reason);
    return;
  }
  layerLog("page check: {} failed again ({}); starting Dorvo again", kEngineName, reason);
  if (hooks().OnRestart) hooks().OnRestart();
}

void Health::restartEngine(const std::string& reason) {
  ++generation_;
  // Noted before the pages are closed and the engine is forgotten, since it is the old engine's
  // processes that must end.
  auto end = host_.engine().noteProcesses();
  struct Kept {
    FramelessWindow* window;
    std::shared_ptr<WebView> old;  // still the window's page while the window lives
  };
  std::vector<Kept> kept;
  for (FramelessWindow* w : windows_.open()) {
    std::shared_ptr<WebView> web = w->sharedWeb();
    if (!web || web->closed()) continue;
    web->close();
    kept.push_back({w, web});
  }
  host_.forgetEngine();
  // Ending the processes may wait up to 5 s, so it happens away from the UI thread, and the
  // rebuilding comes back as a task.
  background([this, reason, end, kept] {
    layerLog("page check: {}; restarting {}", reason, kEngineName);
    if (!end(kEngineEndWait)) layerLog("page check: {}'s processes did not end", kEngineName);
    tasks_.post({"engine restarted", [this, kept] {
                   tasks_.onTop({"rebuild pages", [this, kept] {
                                   std::vector<std::shared_ptr<WebView>> fresh;
                                   for (const Kept& k : kept) {
                                     auto open = windows_.open();
                                     // The window may have been closed during the wait, so its
                                     // pointer is looked up among the open ones before it is used.
                                     // The second test skips a window that has received another
                                     // page meanwhile.
                                     bool alive = std::find(open.begin(), open.end(), k.window) != open.end() &&
                                                  k.window->web() == k.old.get();
                                     if (!alive) continue;
                                     auto web = host_.Attach(*k.window, k.old->options());
                                     web->rebuilds = k.old->rebuilds;
                                     fresh.push_back(web);
                                     if (k.old->options().OnReplaced) k.old->options().OnReplaced();
                                   }
                                   timers_.after(kRebuiltInTime, [this, fresh] {
                                     tasks_.post({"rebuilt in time", [this, fresh] {
                                                    for (auto& web : fresh) {
                                                      if (!web->ready() && !web->closed()) {
                                                        engineFailed(pageName(web->options().URL) +
                                                                     " was not built again after the restart");
                                                        // One page that is not ready is enough; going on
                                                        // would report the same failed restart several
                                                        // times.
                                                        return;
                                                      }
                                                    }
                                                  }});
                                   });
                                 }});
                 }});
  });
}

}  // namespace dorvo::win
