#include "win/win32/instance.h"

#include <chrono>
#include <cstring>
#include <optional>

#include "win/win32/loop.h"
#include "win/win32/shell.h"
#include "win/win32/wide.h"

namespace dorvo::win::win32 {
namespace {

using dorvo::win32::narrow;
using dorvo::win32::widen;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr UINT kSendLimitMs = 10000;  // a sender gives up on an instance whose UI thread is stuck
constexpr auto kFindLimit = 10s;      // how long a start waits for a holder of the name to answer
constexpr DWORD kFindRetryMs = 20;

std::wstring mutexName(const std::string& name) { return L"Local\\" + widen(name); }

// The payload of a hand-off: the UTF-16 text up to its NUL or the end of the data. None for any
// other message, and for data no start sends (empty, odd-sized or larger than a payload may be).
std::optional<std::string> handoffText(const COPYDATASTRUCT* cds) {
  if (!cds || cds->dwData != kHandoffData || !cds->lpData || cds->cbData < sizeof(wchar_t) ||
      cds->cbData % sizeof(wchar_t) != 0 || cds->cbData / sizeof(wchar_t) > kMaxPayload) {
    return std::nullopt;
  }
  std::wstring text(cds->cbData / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), cds->lpData, cds->cbData);  // the sender's data need not be aligned
  text.resize(wcsnlen(text.c_str(), text.size()));
  if (text.empty()) return std::nullopt;
  return narrow(text);
}

}  // namespace

Found FindInstance(const std::string& name, const std::string& payload, InstanceServer& server) {
  const std::wstring title = widen(name);
  std::wstring text = widen(payload);
  COPYDATASTRUCT cds{kHandoffData, DWORD((text.size() + 1) * sizeof(wchar_t)), text.data()};
  auto deadline = Clock::now() + kFindLimit;
  for (;;) {
    if (HWND hwnd = FindWindowW(kAppWindowClass, title.c_str())) {
      // The instance acts on the payload by bringing a window forward, which Windows allows only
      // to a process the foreground one lets.
      DWORD pid = 0;
      GetWindowThreadProcessId(hwnd, &pid);
      AllowSetForegroundWindow(pid);
      DWORD_PTR answer = 0;
      if (SendMessageTimeoutW(hwnd, WM_COPYDATA, 0, LPARAM(&cds), SMTO_NORMAL, kSendLimitMs, &answer)) {
        return Found::HandedOver;
      }
      // A message that timed out may still be taken later, so it is not sent twice; a window
      // that went away meanwhile belonged to an instance that is ending.
      if (GetLastError() == ERROR_TIMEOUT) return Found::NoAnswer;
    }
    // Nobody took it: whoever holds the name is the instance. A holder without a window yet is
    // starting (or ending); it is asked again.
    if (server.claim(name) != InstanceServer::Claim::Taken) return Found::Instance;
    if (Clock::now() >= deadline) return Found::NoAnswer;
    Sleep(kFindRetryMs);
  }
}

InstanceServer::~InstanceServer() {
  stop();
  if (mutex_) CloseHandle(mutex_);
}

InstanceServer::Claim InstanceServer::claim(const std::string& name) {
  if (mutex_) return hwnd_ ? Claim::Won : Claim::Failed;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName(name).c_str());
  if (!mutex) return GetLastError() == ERROR_ACCESS_DENIED ? Claim::Taken : Claim::Failed;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return Claim::Taken;
  }
  // The name is ours for the process's life (the system lets go of the mutex however it ends).
  mutex_ = mutex;
  if (!registerPlainClass(kAppWindowClass)) return Claim::Failed;
  HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kAppWindowClass, widen(name).c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return Claim::Failed;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(this));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, LONG_PTR(proc));
  hwnd_ = hwnd;
  return Claim::Won;
}

void InstanceServer::deliver() { inbox_.deliver(); }

void InstanceServer::stop() {
  if (hwnd_) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

// Runs on the UI thread, also inside modal loops (a dialog, a message box): the text is copied
// and posted, so the sender is released at once.
LRESULT CALLBACK InstanceServer::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* server = reinterpret_cast<InstanceServer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // The application window hears the system's notices.
  if (msg == WM_SETTINGCHANGE) settingChanged(lp);
  if (msg == WM_ENDSESSION) {
    // wParam 0: the end of the session was called off.
    if (wp && hooks().OnSessionEnd) hooks().OnSessionEnd();
    return 0;
  }
  if (!server || msg != WM_COPYDATA) return DefWindowProcW(hwnd, msg, wp, lp);
  if (auto text = handoffText(reinterpret_cast<const COPYDATASTRUCT*>(lp))) server->inbox_.received(std::move(*text));
  return TRUE;
}

}  // namespace dorvo::win::win32
