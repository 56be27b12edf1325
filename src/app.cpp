/*
 * Keeps the App's settings, its map of windows and its background tasks. Settings are copied in
 * and out under mu_, so callers work on a snapshot; updateSettings stores a change, schedules the
 * save, starts the work that follows from it and then tells the pages. Long work goes through go
 * to a detached thread, window work through post to the UI thread. The detached threads hold a
 * pointer to the App, so they are counted and the destructor waits for the count to reach zero.
 */
#include "app.h"

#include <thread>

#include "log.h"
#include "resources.h"

namespace dorvo {

ojson publicSettingsOf(const Settings& s) {
  ojson j = settingsJSON(s);
  j.erase("windowBounds");
  return j;
}

App::App(const std::string& dataDir, AppEffects& effects, Timers& timers)
    : effects_(effects),
      timers_(timers),
      library_(dataDir + "/library.json", timers),
      docs_(library_, [this] { return S().Recents; }) {
  std::string path = dataDir + "/settings.json";
  loadJSON(path, settings_, decodeSettings);
  settings_.sanitize();
  setFile_ = std::make_unique<jsonFile>(
      path,
      [this] {
        // The encoder takes mu_ itself, and the mutex is not recursive: never save while holding
        // it.
        std::lock_guard lock(mu_);
        return encodeSettings(settings_);
      },
      timers);
}

App::~App() { waitIdle(); }

void App::waitIdle() {
  std::unique_lock lock(tasksMu_);
  tasksIdle_.wait(lock, [&] { return tasks_ == 0; });
}

void App::go(std::string name, std::function<void()> fn) {
  {
    std::lock_guard lock(tasksMu_);
    // Counted before the thread starts, so a waitIdle right after go cannot miss the task.
    ++tasks_;
  }
  std::thread([this, name = std::move(name), fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      logf("{}: {}", name, e.what());
    }
    std::lock_guard lock(tasksMu_);
    // Notified under the lock; otherwise a waiting destructor could end the App between the count
    // and the notification.
    if (--tasks_ == 0) tasksIdle_.notify_all();
  }).detach();
}

void App::post(std::string name, std::function<void()> fn) { win::Post({std::move(name), std::move(fn)}); }

Settings App::S() {
  std::lock_guard lock(mu_);
  return settings_;
}

bool App::night() {
  std::string mode = S().Night;
  if (mode == "on") return true;
  if (mode == "system") return !win::platform().SystemPrefersLight();
  return false;
}

ojson App::publicSettings() { return publicSettingsOf(S()); }

ojson App::updateSettings(const ojson& patch) {
  Settings old, next;
  {
    std::lock_guard lock(mu_);
    old = settings_;
    // Merged and stored under one lock, so two patches arriving together both survive. The copies
    // old and next let the comparisons below run unlocked.
    next = mergePatch(patch, old);
    settings_ = next;
  }
  setFile_->SaveSoon(std::chrono::milliseconds(200));
  if (old.Night != next.Night) post("applyColours", [this] { applyColours(); });
  // With OpenWith on, a change of Language alone also registers again; with it off, it does not.
  if (old.OpenWith != next.OpenWith || (next.OpenWith && old.Language != next.Language)) {
    go("open with", [this] { effects_.syncOpenWith(true); });
  }
  if (old.Recents && !next.Recents) library_.clearRecents();
  if (old.KeepOn != next.KeepOn) post("applyAwake", [this] { applyAwake(); });
  ojson pub = publicSettingsOf(next);
  broadcast("settings:changed", pub);
  return pub;
}

void App::saveAll() {
  setFile_->SaveNow();
  library_.file().SaveNow();
}

std::shared_ptr<View> App::addView(win::Window* w, std::string initial, bool spare) {
  auto view = std::make_shared<View>();
  view->w = w;
  view->initial = std::move(initial);
  view->spare = spare;
  views_[w] = view;
  if (!spare) last_ = view.get();
  return view;
}

bool App::alive(const View* v) const {
  // Reads v before looking it up, so the caller must still own the view.
  if (!v || !v->w) return false;
  auto it = views_.find(v->w);
  return it != views_.end() && it->second.get() == v && !v->w->IsDestroyed();
}

void App::applyAwake() {
  bool want = false;
  if (S().KeepOn) {
    for (auto& [w, v] : views_) want = want || v->awake;
  }
  // The platform is called only when the combined wish of the views changes.
  if (want == awakeOn_) return;
  awakeOn_ = want;
  win::platform().KeepDisplayOn(want);
}

std::string App::bridgeFor(std::string_view kind, bool resizable) {
  return bridgeScript(kind, win::platform().NativeRegions(), resizable);
}

}  // namespace dorvo
