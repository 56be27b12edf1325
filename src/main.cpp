// Dorvo's entry point.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cmdline.h"
#include "embedded.h"
#include "i18n.h"
#include "log.h"
#include "paths.h"
#include "process.h"
#include "version.h"

namespace {

std::string currentDir() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

int run(int argc, char** argv) {
  using namespace dorvo;
  cleanWebviewEnv();
  initPaths();
  loadI18n(embeddedFile("ui/i18n.js").value_or(""));
  CommandLine cl = parseArgs(std::vector<std::string>(argv + 1, argv + argc), currentDir(),
                             [](const std::string& pid) { waitForExit(pid, std::chrono::seconds(15)); });
  std::string payload = handoffPayload(cl.files);
  (void)payload;
  // The window layer comes next; until then the program says so instead of pretending to run.
  std::fprintf(stderr, "Dorvo %.*s: the window layer is not built yet, so no window can open.\n",
               int(version.size()), version.data());
  std::fprintf(stderr, "data folder: %s\n", dataDir.c_str());
  return 1;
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
