#include "start.h"

#include <cstdlib>
#include <mutex>

#include "app.h"
#include "i18n.h"
#include "jsonfile.h"
#include "log.h"
#include "paths.h"
#include "process.h"
#include "textfmt.h"
#include "version.h"

namespace dorvo {
namespace {

constexpr size_t kMaxStackText = 1 << 20;

// "Open with" as the settings want it. The App is made with this effect, so it learns the App
// once that exists.
struct OpenWithEffect : AppEffects {
  explicit OpenWithEffect(OpenWithStore& store) : store(store) {}

  void syncOpenWith(bool force) override {
    if (!app) return;
    std::lock_guard lock(mu);
    Settings s = app->S();
    dorvo::syncOpenWith(store, devBuild, s.OpenWith, tr{s.Language}.T("app.name"), exePath, force);
  }

  OpenWithStore& store;
  App* app = nullptr;
  std::mutex mu;  // one sync at a time, each reading the settings when its turn comes
};

}  // namespace

std::string startLanguage() {
  Settings start;
  return loadJSON(joinPath(dataDir, "settings.json"), start, decodeSettings) ? start.Language : "fa";
}

int runApp(const CommandLine& cl, SystemParts& parts) {
  OpenWithEffect openWith(parts.openWith);
  App app(dataDir, openWith);
  openWith.app = &app;
  const char* debugVar = std::getenv("DORVO_DEBUG");
  app.debug = devBuild && debugVar && std::string(debugVar) == "1";
  app.restarted = cl.restarted;
  // Tests and benchmarks choose when the spare window comes, in milliseconds (0: never).
  if (const char* spare = std::getenv("DORVO_SPARE_AFTER")) app.spareAfter = std::chrono::milliseconds(std::atoll(spare));
  app.registerHandlers();
  auto& hooks = win::hooks();
  hooks.OnInstanceMessage = [&app](const std::string& payload) { app.openFiles(handoffFiles(payload)); };
  hooks.OnThemeChanged = [&app] {
    if (app.S().Night != "system") return;
    app.applyColours();
    app.broadcast("theme", nullptr);
  };
  // The session is ending: both files are saved before the system ends us.
  hooks.OnSessionEnd = [&app] { app.saveAll(); };
  // The engine failed again soon after an earlier failure: start afresh with the open documents.
  hooks.OnRestart = [&app] { app.restartApp(); };
  app.go("open with", [&openWith] { openWith.syncOpenWith(false); });

  app.openFiles(cl.files);
  // The pages are checked every 4 s, and the UI thread is watched from outside.
  watchThreadStack();
  parts.layer.StartPageCheck();
  parts.layer.StartWatchdog(
      std::chrono::seconds(8),
      [](auto busy, const std::string& task) {
        logf("UI thread busy for {} (task: {})\n{}", durationText(roundTo(busy, std::chrono::seconds(1))), task,
             threadStack().substr(0, kMaxStackText));
      },
      [](auto busy) { logf("UI thread free again after {}", durationText(roundTo(busy, std::chrono::seconds(1)))); });
  // Files handed over while this process started go to its first windows once they exist.
  win::OnTop({"hand-offs", parts.deliverHandoffs});
  parts.run();
  parts.stopInstance();
  app.saveAll();
  hooks.OnInstanceMessage = nullptr;
  return 0;
}

}  // namespace dorvo
