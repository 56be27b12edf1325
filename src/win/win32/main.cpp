// Dorvo's entry point on Windows. The Win32 backend's pieces are not yet assembled into the window
// layer here: this start cleans the environment, chooses the data folder, reads the texts, hands its files to a running
// instance or becomes the instance, and checks for the WebView2 runtime, offering its download
// page when it is missing.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "embedded.h"
#include "i18n.h"
#include "jsonfile.h"
#include "log.h"
#include "cmdline.h"
#include "paths.h"
#include "process.h"
#include "settings.h"
#include "version.h"
#include "win/win32/desktop.h"
#include "win/win32/instance.h"
#include "win/win32/shell.h"
#include "win/win32/webview2.h"
#include "win/win32/wide.h"

namespace {

using namespace dorvo;

constexpr const char* kDownloadPage = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// The arguments in the program's form (UTF-8, forward slashes), a file made absolute by the system,
// which knows every form a path may take here (drive-relative, rooted, network, "..").
std::vector<std::string> arguments() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> out;
  for (int i = 1; argv && i < argc; ++i) {
    std::wstring arg = argv[i];
    if (!arg.empty() && !arg.starts_with(L"--")) {
      std::wstring full(GetFullPathNameW(arg.c_str(), 0, nullptr, nullptr), L'\0');
      full.resize(GetFullPathNameW(arg.c_str(), DWORD(full.size()), full.data(), nullptr));
      if (full.empty()) continue;  // dropped, as a file that cannot be made absolute
      out.push_back(win32::programPath(full));
    } else {
      out.push_back(win32::narrow(arg));
    }
  }
  LocalFree(argv);
  return out;
}

int run() {
  win::win32::becomeDpiAware();
  cleanWebviewEnv();
  initPaths();
  loadI18n(embeddedFile("ui/i18n.js").value_or(""));

  CommandLine cl = parseArgs(arguments(), "", [](const std::string& pid) { waitForExit(pid, std::chrono::seconds(15)); });
  // One instance per user logon. A start while the first one asks its question below hands over
  // too (its window's messages are served by the question's own loop), so no second one is asked.
  std::string name = instanceNameFor(devBuild);
  Handoff handoff = handoffPayload(cl.files, win::kMaxPayload);
  win::win32::InstanceServer instance;
  win::Found found = win::win32::FindInstance(name, handoff.payload, instance);
  if (auto status = win::endAfterHandoff(found, name, cl.files.size(), handoff.left)) return *status;

  std::string noRuntime;
  if (win::win32::runtimeVersion(noRuntime).empty()) {
    Settings start;
    std::string language = loadJSON(joinPath(dataDir, "settings.json"), start, decodeSettings) ? start.Language : "fa";
    tr t{language};
    if (win::win32::messageBox(t.T("app.name"), t.T("boot.noWebView2"), true, language != "en")) {
      win::win32::Shell().OpenPath(kDownloadPage);
    }
    return 0;
  }
  logf("start: the Windows window layer is not built yet");
  return 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    return run();
  } catch (const std::exception& e) {
    dorvo::logf("fatal: {}", e.what());
  } catch (...) {
    dorvo::logf("fatal: {}", "unknown failure");
  }
  return 1;
}
