#pragma once
// The one application object: the settings under their lock, the library, and the side effects a
// settings change has on the rest of the program.
#include <memory>
#include <mutex>
#include <string>

#include "settings.h"
#include "store.h"

namespace dorvo {

// What a settings change sets off elsewhere. Each call returns at once: window work is posted to
// the UI thread, "Open with" work runs in the background.
class AppEffects {
 public:
  virtual ~AppEffects() = default;
  virtual void applyColours() = 0;
  virtual void applyAwake() = 0;
  virtual void syncOpenWith(bool force) = 0;
  virtual void broadcast(const std::string& event, const ojson& value) = 0;
  virtual bool systemPrefersLight() = 0;
};

class App {
 public:
  // Loads "settings.json" and "library.json" from the data folder; writes nothing.
  App(const std::string& dataDir, AppEffects& effects, Timers& timers = systemTimers());

  Settings S();
  bool night();
  ojson publicSettings();
  // Applies a page's patch with its side effects; answers the new public settings.
  ojson updateSettings(const ojson& patch);
  // Writes both files now.
  void saveAll();

  Library& library() { return library_; }
  jsonFile& settingsFile() { return *setFile_; }

 private:
  std::mutex mu_;
  Settings settings_;
  AppEffects& effects_;
  Library library_;
  std::unique_ptr<jsonFile> setFile_;
};

ojson publicSettingsOf(const Settings& s);

}  // namespace dorvo
