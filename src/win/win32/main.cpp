// Dorvo's entry point on Windows. The window layer's Win32 backend is still to come: this start
// cleans the environment, chooses the data folder, reads the texts, holds the single-instance name
// and checks for the WebView2 runtime, offering its download page when it is missing.
#include <windows.h>
#include <shellapi.h>

#include <WebView2.h>

#include <exception>
#include <string>

#include "embedded.h"
#include "i18n.h"
#include "jsonfile.h"
#include "log.h"
#include "cmdline.h"
#include "paths.h"
#include "process.h"
#include "settings.h"
#include "version.h"
#include "win/win32/wide.h"

namespace {

using namespace dorvo;

constexpr wchar_t kDownloadPage[] = L"https://go.microsoft.com/fwlink/p/?LinkId=2124703";

bool webViewInstalled() {
  LPWSTR version = nullptr;
  HRESULT hr = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  bool ok = SUCCEEDED(hr) && version && *version;
  CoTaskMemFree(version);
  return ok;
}

int run() {
  cleanWebviewEnv();
  initPaths();
  loadI18n(embeddedFile("ui/i18n.js").value_or(""));

  // One instance per user logon: a start that finds the name held leaves it to the holder.
  std::wstring name = L"Local\\" + win32::widen(instanceNameFor(devBuild));
  HANDLE instance = CreateMutexW(nullptr, TRUE, name.c_str());
  if (!instance || GetLastError() == ERROR_ALREADY_EXISTS) return 0;

  if (!webViewInstalled()) {
    Settings start;
    std::string language = loadJSON(joinPath(dataDir, "settings.json"), start, decodeSettings) ? start.Language : "fa";
    tr t{language};
    UINT flags = MB_YESNO | MB_ICONWARNING;
    if (language != "en") flags |= MB_RTLREADING | MB_RIGHT;
    int answer = MessageBoxW(nullptr, win32::widen(t.T("boot.noWebView2")).c_str(),
                             win32::widen(t.T("app.name")).c_str(), flags);
    if (answer == IDYES) ShellExecuteW(nullptr, L"open", kDownloadPage, nullptr, nullptr, SW_SHOWNORMAL);
    CloseHandle(instance);
    return 0;
  }
  logf("start: the Windows window layer is not built yet");
  CloseHandle(instance);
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
