// Starting the program again when its web engine keeps failing: files saved, the engine's
// processes ended, a new process that waits for this one to be gone.
#include <unistd.h>

#include <cstdlib>

#include "app.h"
#include "log.h"
#include "paths.h"
#include "process.h"
#include "textfmt.h"

namespace dorvo {

using namespace std::chrono_literals;

namespace {
constexpr auto kRestartGap = 10min;
}  // namespace

std::function<void()> AppEffects::engineEnder() { return win::platform().EngineEnder(); }

std::string AppEffects::startAgain(const std::vector<std::string>& args) { return startProgram(exePath, args); }

void AppEffects::exitProcess(int code) { std::_Exit(code); }

void App::restartApp() {
  auto elapsed = now() - started;
  if (restarted && elapsed < kRestartGap) {
    logf("restart: Dorvo was started again only {} ago; not doing it again so soon",
         durationText(roundTo(elapsed, 1s)));
    return;
  }
  {
    std::lock_guard lock(mu_);
    if (quitting_) return;
    quitting_ = true;
  }
  std::vector<std::string> args{"--restarted", "--after=" + std::to_string(::getpid())};
  for (auto& path : documentPaths()) args.push_back(std::move(path));
  go("restart", [this, args = std::move(args), endEngine = effects_.engineEnder()] {
    saveAll();
    endEngine();
    if (std::string err = effects_.startAgain(args); !err.empty()) logf("restart: could not start Dorvo again: {}", err);
    effects_.exitProcess(0);
  });
}

}  // namespace dorvo
