// Dorvo's entry point: one instance per user, the data folder, the first windows, the UI loop.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cmdline.h"
#include "embedded.h"
#include "i18n.h"
#include "log.h"
#include "openwith_desktop.h"
#include "paths.h"
#include "process.h"
#include "start.h"
#include "version.h"
#include "win/gtk/backend.h"
#include "win/posix/instance.h"

namespace {

using namespace dorvo;

// Gives an empty string when getcwd fails, for instance because the folder was deleted or its path
// does not fit in PATH_MAX bytes.
std::string currentDir() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

int run(int argc, char** argv) {
  // Comes first because unsetenv must not run while other threads may be reading the environment.
  cleanWebviewEnv();
  initPaths();
  loadI18n(embeddedFile("ui/i18n.js").value_or(""));
  // argv + 1 leaves out the program's own name. The callback lets parseArgs wait for the process
  // whose id it passes, for at most 15 seconds.
  CommandLine cl = parseArgs(std::vector<std::string>(argv + 1, argv + argc), currentDir(),
                             [](const std::string& pid) { waitForExit(pid, std::chrono::seconds(15)); });
  std::string name = instanceNameFor(devBuild);
  Handoff handoff = handoffPayload(cl.files, win::kMaxPayload);
  win::InstanceServer instance;
  win::Found found = win::FindInstance(name, handoff.payload, instance);
  // A status ends this process before any window is made; an empty optional lets start-up go on
  // with this instance.
  if (auto status = win::endAfterHandoff(found, name, cl.files.size(), handoff.left)) return *status;

  if (win::gtk::EngineVersion().empty()) {
    // The engine is a library the program links, so this only tells what is missing.
    std::string language = startLanguage();
    tr t{language};
    win::gtk::MessageBox(t.T("app.name"), t.T("boot.noWebView2"), false, language != "en");
    return 0;
  }

  // Set before Init, so that a line logged during Init already has somewhere to go.
  win::hooks().Logf = [](const std::string& line) { logLine(line); };
  if (!win::gtk::Init(name)) {
    std::fprintf(stderr, "Dorvo: no display to open a window on\n");
    return 1;
  }

  // "Open with" is a desktop entry in the user's data folder.
  DesktopEntryOpenWith openWith(userFolder(processEnv, "XDG_DATA_HOME", ".local/share").value_or(""));
  // The callbacks hold instance by reference, so they may be called only while run has not
  // returned.
  SystemParts parts{win::gtk::layer(), openWith, [] { win::gtk::Run(); }, [&instance] { instance.deliver(); },
                    [&instance] { instance.stop(); }};
  return runApp(cl, parts);
}

}  // namespace

// Catches whatever leaves run, since an uncaught exception would end the process through
// std::terminate without a log line. The exit status is then 1.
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
