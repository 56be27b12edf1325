#include "app.h"

namespace dorvo {

ojson publicSettingsOf(const Settings& s) {
  ojson j = settingsJSON(s);
  j.erase("windowBounds");
  return j;
}

App::App(const std::string& dataDir, AppEffects& effects, Timers& timers)
    : effects_(effects), library_(dataDir + "/library.json", timers) {
  std::string path = dataDir + "/settings.json";
  loadJSON(path, settings_, decodeSettings);
  settings_.sanitize();
  setFile_ = std::make_unique<jsonFile>(
      path,
      [this] {
        std::lock_guard lock(mu_);
        return encodeSettings(settings_);
      },
      timers);
}

Settings App::S() {
  std::lock_guard lock(mu_);
  return settings_;
}

bool App::night() {
  std::string mode = S().Night;
  if (mode == "on") return true;
  if (mode == "system") return !effects_.systemPrefersLight();
  return false;
}

ojson App::publicSettings() { return publicSettingsOf(S()); }

ojson App::updateSettings(const ojson& patch) {
  Settings old, next;
  {
    std::lock_guard lock(mu_);
    old = settings_;
    next = mergePatch(patch, old);
    settings_ = next;
  }
  setFile_->SaveSoon(std::chrono::milliseconds(200));
  if (old.Night != next.Night) effects_.applyColours();
  if (old.OpenWith != next.OpenWith || (next.OpenWith && old.Language != next.Language)) {
    effects_.syncOpenWith(true);
  }
  if (old.Recents && !next.Recents) library_.clearRecents();
  if (old.KeepOn != next.KeepOn) effects_.applyAwake();
  ojson pub = publicSettingsOf(next);
  effects_.broadcast("settings:changed", pub);
  return pub;
}

void App::saveAll() {
  setFile_->SaveNow();
  library_.file().SaveNow();
}

}  // namespace dorvo
