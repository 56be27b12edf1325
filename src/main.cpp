// Dorvo's entry point: one instance per user, the data folder, the first windows, the UI loop.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "cmdline.h"
#include "embedded.h"
#include "i18n.h"
#include "log.h"
#include "openwith_desktop.h"
#include "paths.h"
#include "process.h"
#include "textfmt.h"
#include "version.h"
#include "win/gtk/backend.h"
#include "win/posix/instance.h"

namespace {

using namespace dorvo;

constexpr size_t kMaxStackText = 1 << 20;

std::string currentDir() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// "Open with" as the settings want it: a desktop entry in the user's data folder. The App is made
// with this effect, so it learns the App once that exists.
struct OpenWithEffect : AppEffects {
  App* app = nullptr;
  const std::string home = userFolder(processEnv, "XDG_DATA_HOME", ".local/share").value_or("");
  std::mutex mu;  // one sync at a time, each reading the settings when its turn comes

  void syncOpenWith(bool force) override {
    if (!app) return;
    std::lock_guard lock(mu);
    Settings s = app->S();
    DesktopEntryOpenWith store(home);
    dorvo::syncOpenWith(store, devBuild, s.OpenWith, tr{s.Language}.T("app.name"), exePath, force);
  }
};

int run(int argc, char** argv) {
  cleanWebviewEnv();
  initPaths();
  loadI18n(embeddedFile("ui/i18n.js").value_or(""));
  CommandLine cl = parseArgs(std::vector<std::string>(argv + 1, argv + argc), currentDir(),
                             [](const std::string& pid) { waitForExit(pid, std::chrono::seconds(15)); });
  std::string name = instanceNameFor(devBuild);
  Handoff handoff = handoffPayload(cl.files, win::kMaxPayload);
  win::InstanceServer instance;
  win::Found found = win::FindInstance(name, handoff.payload, instance);
  if (auto status = win::endAfterHandoff(found, name, cl.files.size(), handoff.left)) return *status;

  if (win::gtk::EngineVersion().empty()) {
    // The engine is a library the program links, so this only tells what is missing.
    Settings start;
    std::string language = loadJSON(joinPath(dataDir, "settings.json"), start, decodeSettings) ? start.Language : "fa";
    tr t{language};
    win::gtk::MessageBox(t.T("app.name"), t.T("boot.noWebView2"), false, language != "en");
    return 0;
  }

  win::hooks().Logf = [](const std::string& line) { logLine(line); };
  if (!win::gtk::Init(name)) {
    std::fprintf(stderr, "Dorvo: no display to open a window on\n");
    return 1;
  }

  OpenWithEffect openWith;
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
  // The session is ending (SIGTERM, SIGHUP): both files are saved before the signal ends us.
  hooks.OnSessionEnd = [&app] { app.saveAll(); };
  // The engine failed again soon after an earlier failure: start afresh with the open documents.
  hooks.OnRestart = [&app] { app.restartApp(); };
  app.go("open with", [&openWith] { openWith.syncOpenWith(false); });

  app.openFiles(cl.files);
  // The pages are checked every 4 s, and the UI thread is watched from outside.
  watchThreadStack();
  win::gtk::layer().StartPageCheck();
  win::gtk::layer().StartWatchdog(
      std::chrono::seconds(8),
      [](auto busy, const std::string& task) {
        logf("UI thread busy for {} (task: {})\n{}", durationText(roundTo(busy, std::chrono::seconds(1))), task,
             threadStack().substr(0, kMaxStackText));
      },
      [](auto busy) { logf("UI thread free again after {}", durationText(roundTo(busy, std::chrono::seconds(1)))); });
  // Files handed over while this process started go to its first windows once they exist.
  win::OnTop({"hand-offs", [&instance] { instance.deliver(); }});
  win::gtk::Run();
  instance.stop();
  app.saveAll();
  hooks.OnInstanceMessage = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    dorvo::logf("fatal: {}\n{}", e.what(), dorvo::stackTrace());
  } catch (...) {
    dorvo::logf("fatal: {}\n{}", "unknown failure", dorvo::stackTrace());
  }
  return 1;
}
