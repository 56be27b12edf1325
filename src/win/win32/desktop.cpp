/*
 * Answers where monitors are and at what DPI, and sets the process's DPI awareness. cursorMonitor
 * and monitorAt both end in monitorOf, which pairs a work area with monitorDpi. Awareness has to
 * come first, since Windows gives an unaware process scaled coordinates and DPI.
 */
#include "win/win32/desktop.h"

#include <shellscalingapi.h>

namespace dorvo::win::win32 {
namespace {

using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using SetAwarenessFn = HRESULT(WINAPI*)(PROCESS_DPI_AWARENESS);
using MonitorDpiFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
using WindowDpiFn = UINT(WINAPI*)(HWND);
using MetricFn = int(WINAPI*)(int, UINT);

Monitor monitorOf(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // A null handle, or a monitor unplugged since its lookup, gives a default Monitor.
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return {};
  return {rectOf(info.rcWork), monitorDpi(monitor)};
}

}  // namespace

Rect rectOf(const RECT& r) { return {int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)}; }

void becomeDpiAware() {
  if (auto set = systemFunction<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    // The function may exist and still refuse, so only success returns; otherwise the older call
    // gets its turn.
    if (set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
  }
  if (auto set = systemFunction<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
    if (SUCCEEDED(set(PROCESS_PER_MONITOR_DPI_AWARE))) return;
  }
  SetProcessDPIAware();
}

int monitorDpi(HMONITOR monitor) {
  static const auto get = systemFunction<MonitorDpiFn>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  if (!get || FAILED(get(monitor, MDT_EFFECTIVE_DPI, &x, &y))) return 96;
  return dpiOr96(int(x));
}

int windowDpi(HWND hwnd) {
  static const auto get = systemFunction<WindowDpiFn>(L"user32.dll", "GetDpiForWindow");
  if (get) return int(get(hwnd));
  // A window across two monitors takes the DPI of the one it overlaps most.
  return monitorDpi(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

int metricForDpi(int index, int dpi) {
  static const auto get = systemFunction<MetricFn>(L"user32.dll", "GetSystemMetricsForDpi");
  if (get) return get(index, UINT(dpiOr96(dpi)));
  HDC screen = GetDC(nullptr);
  int systemDpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  // The plain metric is in system DPI, so it is rescaled: 8 pixels at 96 become 12 at 144.
  return MulDiv(GetSystemMetrics(index), dpiOr96(dpi), dpiOr96(systemDpi));
}

Monitor Win32Desktop::cursorMonitor() {
  POINT p{};
  GetCursorPos(&p);
  return monitorOf(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST));
}

std::optional<Monitor> Win32Desktop::monitorAt(int32_t x, int32_t y) {
  // A point off every monitor gives none here, where cursorMonitor takes the nearest.
  HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL);
  if (!monitor) return std::nullopt;
  return monitorOf(monitor);
}

bool Win32Desktop::onSomeMonitor(Rect r) {
  RECT rect{r.left, r.top, r.right, r.bottom};
  // A partial overlap is enough; the rectangle need not fit.
  return MonitorFromRect(&rect, MONITOR_DEFAULTTONULL) != nullptr;
}

}  // namespace dorvo::win::win32
