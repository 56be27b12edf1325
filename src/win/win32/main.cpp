// Dorvo's entry point on Windows: one instance per user logon, the data folder, the WebView2
// runtime check, the window layer assembled from the Win32 backend, and the application's run.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "embedded.h"
#include "i18n.h"
#include "log.h"
#include "cmdline.h"
#include "paths.h"
#include "process.h"
#include "start.h"
#include "version.h"
#include "win/win32/desktop.h"
#include "win/win32/instance.h"
#include "win/win32/loop.h"
#include "win/win32/registry.h"
#include "win/win32/shell.h"
#include "win/win32/webview2.h"
#include "win/win32/wide.h"

namespace {

using namespace dorvo;

constexpr const char* kDownloadPage = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
constexpr wchar_t kAppUserModelID[] = L"tuvenmor.dorvo.reader";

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
  // The file dialogs and the engine need the UI thread in a single-threaded apartment.
  if (HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE); FAILED(hr)) {
    std::fprintf(stderr, "Warning: CoInitializeEx call failed: E=%08lx\n", static_cast<unsigned long>(hr));
  }
  SetCurrentProcessExplicitAppUserModelID(kAppUserModelID);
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
    std::string language = startLanguage();
    tr t{language};
    if (win::win32::messageBox(t.T("app.name"), t.T("boot.noWebView2"), true, language != "en")) {
      win::win32::Shell().OpenPath(kDownloadPage);
    }
    return 0;
  }

  win::hooks().Logf = [](const std::string& line) { logLine(line); };
  // Made once and kept until the process ends: the engine may call back into any of them.
  auto* loop = new win::win32::Loop;
  auto* desktop = new win::win32::Win32Desktop;
  auto* engine = new win::win32::WebView2Engine;
  auto* shell = new win::win32::Shell;
  auto* layer = new win::Layer(*loop, *desktop, *engine, *shell, systemTimers());
  loop->serve(layer->tasks());
  layer->setQuit([loop] { loop->quit(0); });
  win::install(layer);

  // "Open with" lives in the user's part of the registry.
  win32::UserRegistry registry;
  RegistryOpenWith openWith(registry);
  SystemParts parts{*layer, openWith, [loop] { loop->run(); }, [&instance] { instance.deliver(); },
                    [&instance] { instance.stop(); }};
  int status = runApp(cl, parts);
  // The windows are gone, so the engine's processes end on their own; what is left is ended.
  layer->EngineEnder()();
  return status;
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
