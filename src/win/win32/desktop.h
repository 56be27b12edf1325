#pragma once
// The desktop on Win32: monitors with their work areas and DPI, the process's DPI awareness, and
// the making of frameless windows. The DPI calls are looked up when first needed, since older
// systems (and Wine) may lack some of them.
#include <windows.h>

#include "win/window.h"

namespace dorvo::win::win32 {

// A function of a system DLL, none where the system lacks it.
template <typename F>
F systemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = GetModuleHandleW(dll);
  if (!module) module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Per-monitor DPI awareness (version 2 where the system has it), once, before the first window.
void becomeDpiAware();
// The monitor's effective DPI; 96 when the system cannot tell.
int monitorDpi(HMONITOR monitor);
// The window's DPI; 0 when the system cannot tell.
int windowDpi(HWND hwnd);
// A system metric at a DPI (GetSystemMetrics scaled where the system lacks the DPI form).
int metricForDpi(int index, int dpi);

Rect rectOf(const RECT& r);

class Win32Desktop final : public Desktop {
 public:
  Monitor cursorMonitor() override;
  std::optional<Monitor> monitorAt(int32_t x, int32_t y) override;
  bool onSomeMonitor(Rect r) override;
  std::unique_ptr<NativeWindow> createWindow(const Options& opts, Rect bounds, FramelessWindow& window) override;
};

}  // namespace dorvo::win::win32
