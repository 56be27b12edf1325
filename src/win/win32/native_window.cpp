#include "win/win32/native_window.h"

#include <dwmapi.h>
#include <windowsx.h>

#include <utility>

#include "win/watchdog.h"
#include "win/win32/desktop.h"
#include "win/win32/loop.h"
#include "win/win32/shell.h"
#include "win/win32/still.h"
#include "win/win32/wide.h"

namespace dorvo::win::win32 {
namespace {

using dorvo::win32::narrow;
using dorvo::win32::widen;

// DWM attributes newer than the cross compiler's headers.
constexpr DWORD kCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD kBorderColor = 34;       // DWMWA_BORDER_COLOR
constexpr DWORD kRoundCorners = 2;       // DWMWCP_ROUND

constexpr UINT kRefreshFrame = SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;

using ExtendFrameFn = HRESULT(WINAPI*)(HWND, const MARGINS*);
using SetAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// Without DWM (or without the attribute, before Windows 11) the window simply has none of it.
void setDwmAttribute(HWND hwnd, DWORD attribute, DWORD value) {
  static const auto set = systemFunction<SetAttributeFn>(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (set) set(hwnd, attribute, &value, sizeof value);
}

// One pixel of system frame inside the window keeps DWM's shadow round a window without a frame.
void extendFrame(HWND hwnd) {
  static const auto extend = systemFunction<ExtendFrameFn>(L"dwmapi.dll", "DwmExtendFrameIntoClientArea");
  MARGINS margins{0, 0, 1, 0};
  if (extend) extend(hwnd, &margins);
}

// The file name of the program that owns the window.
std::string processName(HWND hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  std::string unknown = "process " + std::to_string(pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return unknown;
  wchar_t path[512];
  DWORD size = DWORD(std::size(path));
  bool read = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (!read) return unknown;
  std::wstring_view full(path, size);
  size_t slash = full.find_last_of(L"\\/");
  return narrow(slash == full.npos ? full : full.substr(slash + 1));
}

class Win32Window final : public NativeWindow {
 public:
  Win32Window(const Options& opts, Rect bounds, FramelessWindow& events);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  HWND hwnd() const { return hwnd_; }

  uint64_t handle() override { return uint64_t(reinterpret_cast<uintptr_t>(hwnd_)); }
  void show(ShowAs how) override;
  void minimize() override { showWindow(SW_MINIMIZE); }
  void maximize() override { showWindow(SW_MAXIMIZE); }
  void restore() override { showWindow(SW_RESTORE); }
  bool maximized() override { return hwnd_ && IsZoomed(hwnd_); }
  bool minimized() override { return hwnd_ && IsIconic(hwnd_); }
  bool visible() override { return hwnd_ && IsWindowVisible(hwnd_); }
  Rect bounds() override;
  int dpi() override { return hwnd_ ? windowDpi(hwnd_) : 0; }
  void setBounds(Rect r) override;
  std::optional<Rect> normalBounds() override;
  void setNormalBounds(Rect r) override;
  void beginMove() override { beginSystemDrag(HTCAPTION); }
  void beginResize(Hit edge) override { beginSystemDrag(int(edge)); }
  void setTitle(const std::string& title) override;
  void setBorderColor(uint32_t rgb) override;
  void setBackground(uint32_t rgb) override;
  void requestClose() override;
  void destroy() override;
  void refreshFrame() override;
  std::string raise() override;
  bool startStill() override;
  void redrawStill() override {
    if (still_) still_->fit();
  }
  // The page takes the window's size through the engine, under the picture.
  void releaseStill() override {}
  void removeStill() override { still_.reset(); }

 private:
  static bool registerClass();
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  bool onMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  void showWindow(int command);
  void beginSystemDrag(int hit);
  POINT frameSize();
  POINT workspaceOrigin();
  void minMaxInfo(MINMAXINFO& info);
  void destroyed();

  HWND hwnd_ = nullptr;  // none once destroyed
  FramelessWindow& events_;
  const bool resizable_, topmost_;
  HBRUSH bg_;
  bool inSizeMove_ = false;  // the system's move or size loop runs
  std::unique_ptr<StillPicture> still_;
};

Win32Window::Win32Window(const Options& opts, Rect bounds, FramelessWindow& events)
    : events_(events), resizable_(opts.Resizable), topmost_(opts.Topmost),
      bg_(CreateSolidBrush(colorRef(opts.Background))) {
  // A caption and a thick frame the window never shows: the system's snap, maximize, minimize
  // animations and resize border come with them.
  DWORD style = WS_POPUP | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;
  if (opts.Resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  if (opts.Minimizable) style |= WS_MINIMIZEBOX;
  DWORD exStyle = opts.Topmost ? WS_EX_TOPMOST : 0;
  if (opts.Tool) {
    exStyle |= WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW;
  } else if (opts.NoTaskbar) {
    exStyle |= WS_EX_TOOLWINDOW;
  } else {
    exStyle |= WS_EX_APPWINDOW;
  }
  if (!registerClass()) return;
  // Messages of the creation itself get the default handling: the window is not ours before this returns.
  hwnd_ = CreateWindowExW(exStyle, kWindowClass, widen(opts.Title).c_str(), style, bounds.left, bounds.top,
                          bounds.width(), bounds.height(), nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd_) return;
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, LONG_PTR(this));
  extendFrame(hwnd_);
  setDwmAttribute(hwnd_, kCornerPreference, kRoundCorners);
  // The frame is computed again, now by onMessage: from here on the whole window is client area.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, kRefreshFrame);
}

Win32Window::~Win32Window() {
  if (hwnd_) {
    // Freed without having been destroyed (the process ends): nothing may call back any more.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(std::exchange(hwnd_, nullptr));
  }
  if (bg_) DeleteObject(bg_);
}

bool Win32Window::registerClass() { return registerPlainClass(kWindowClass, proc); }

LRESULT CALLBACK Win32Window::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* w = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  LRESULT result = 0;
  if (w && w->onMessage(msg, wp, lp, result)) return result;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// True when the message is handled with result; else the default handling follows.
bool Win32Window::onMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_NCCALCSIZE:
      if (!wp) return false;
      // The client area is the whole window. Maximized, the system puts the frame outside the
      // work area, so the client area is the window less the frame.
      if (IsZoomed(hwnd_)) {
        RECT& r = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0];
        POINT frame = frameSize();
        r.left += frame.x;
        r.right -= frame.x;
        r.top += frame.y;
        r.bottom -= frame.y;
      }
      result = 0;
      return true;
    case WM_NCHITTEST:
      result = LRESULT(events_.hitTest(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
      return true;
    case WM_NCACTIVATE:
      // -1: the system does not paint a caption the window does not show.
      result = DefWindowProcW(hwnd_, msg, wp, -1);
      return true;
    case WM_GETMINMAXINFO:
      minMaxInfo(*reinterpret_cast<MINMAXINFO*>(lp));
      result = 0;
      return true;
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(hwnd_, &r);
      FillRect(HDC(wp), &r, bg_);
      result = 1;
      return true;
    }
    case WM_SIZE:
      // Another window's maximizing (SIZE_MAXHIDE, SIZE_MAXSHOW) changes nothing here.
      if (wp == SIZE_RESTORED || wp == SIZE_MINIMIZED || wp == SIZE_MAXIMIZED) {
        events_.sized(wp == SIZE_MINIMIZED   ? SizeKind::Minimized
                      : wp == SIZE_MAXIMIZED ? SizeKind::Maximized
                                             : SizeKind::Restored);
      }
      return false;
    case WM_MOVE:
      events_.moved();
      return false;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE) events_.activated(LOWORD(wp) == WA_CLICKACTIVE);
      return false;
    case WM_CLOSE:
      events_.closeRequested();
      result = 0;
      return true;
    case WM_DESTROY:
      destroyed();
      result = 0;
      return true;
    case WM_ENTERSIZEMOVE:
      inSizeMove_ = true;
      return false;
    case WM_SIZING:
      // Only sizing sends this, never moving: a still picture is for a resize.
      if (inSizeMove_ && resizable_) events_.resizeStarted();
      return false;
    case WM_EXITSIZEMOVE:
      inSizeMove_ = false;
      events_.resizeEnded();
      return false;
    case WM_DPICHANGED:
      events_.dpiChanged(rectOf(*reinterpret_cast<const RECT*>(lp)));
      result = 0;
      return true;
    case WM_SETTINGCHANGE:
      settingChanged(lp);
      return false;
    default:
      return false;
  }
}

void Win32Window::destroyed() {
  removeStill();
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  hwnd_ = nullptr;
  events_.destroyed();
}

// The sizing frame the system puts round a maximized window, outside the monitor's work area.
POINT Win32Window::frameSize() {
  int dpi = dpiOr96(windowDpi(hwnd_));
  int padded = metricForDpi(SM_CXPADDEDBORDER, dpi);
  return {metricForDpi(SM_CXFRAME, dpi) + padded, metricForDpi(SM_CYFRAME, dpi) + padded};
}

// Maximized, the system puts a captioned window on its monitor's work area (not under the
// taskbar) with the frame outside it; WM_NCCALCSIZE takes the frame off again.
void Win32Window::minMaxInfo(MINMAXINFO& info) {
  if (std::optional<Size> min = events_.minTrackSize()) {
    info.ptMinTrackSize = {LONG(min->width), LONG(min->height)};
  }
}

bool Win32Window::startStill() {
  if (hwnd_) still_ = StillPicture::take(hwnd_, events_);
  return still_ != nullptr;
}

void Win32Window::show(ShowAs how) {
  switch (how) {
    case ShowAs::Normal:
      return showWindow(SW_SHOW);
    case ShowAs::Restore:
      return showWindow(SW_RESTORE);
    case ShowAs::Maximized:
      return showWindow(SW_MAXIMIZE);
    case ShowAs::NoActivate:
      return showWindow(SW_SHOWNOACTIVATE);
  }
}

void Win32Window::showWindow(int command) {
  if (hwnd_) ShowWindow(hwnd_, command);
}

Rect Win32Window::bounds() {
  RECT r{};
  if (hwnd_) GetWindowRect(hwnd_, &r);
  return rectOf(r);
}

void Win32Window::setBounds(Rect r) {
  if (hwnd_) SetWindowPos(hwnd_, nullptr, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

// The placement of a window that is no tool window counts from the primary monitor's work area.
POINT Win32Window::workspaceOrigin() {
  if (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) return {0, 0};
  MONITORINFO primary{};
  primary.cbSize = sizeof primary;
  if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary)) return {0, 0};
  return {primary.rcWork.left, primary.rcWork.top};
}

std::optional<Rect> Win32Window::normalBounds() {
  WINDOWPLACEMENT p{};
  p.length = sizeof p;
  if (!hwnd_ || !GetWindowPlacement(hwnd_, &p)) return std::nullopt;
  POINT origin = workspaceOrigin();
  OffsetRect(&p.rcNormalPosition, origin.x, origin.y);
  return rectOf(p.rcNormalPosition);
}

void Win32Window::setNormalBounds(Rect r) {
  WINDOWPLACEMENT p{};
  p.length = sizeof p;
  if (!hwnd_ || !GetWindowPlacement(hwnd_, &p)) return;
  POINT origin = workspaceOrigin();
  p.rcNormalPosition = {r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
  p.flags = 0;
  // The window keeps what it is: hidden, maximized, minimized or normal.
  p.showCmd = !IsWindowVisible(hwnd_) ? SW_HIDE
              : IsZoomed(hwnd_)       ? SW_SHOWMAXIMIZED
              : IsIconic(hwnd_)       ? SW_SHOWMINNOACTIVE
                                      : SW_SHOWNOACTIVATE;
  SetWindowPlacement(hwnd_, &p);
}

// The system's move or size loop, as a press on the caption or the border would start it.
void Win32Window::beginSystemDrag(int hit) {
  if (!hwnd_) return;
  POINT at{};
  GetCursorPos(&at);
  ReleaseCapture();
  PostMessageW(hwnd_, WM_NCLBUTTONDOWN, WPARAM(hit), MAKELPARAM(at.x, at.y));
}

void Win32Window::setTitle(const std::string& title) {
  if (hwnd_) SetWindowTextW(hwnd_, widen(title).c_str());
}

void Win32Window::setBorderColor(uint32_t rgb) {
  if (hwnd_) setDwmAttribute(hwnd_, kBorderColor, colorRef(rgb));
}

// Takes effect at the next erase; nothing is painted now.
void Win32Window::setBackground(uint32_t rgb) {
  if (HBRUSH old = std::exchange(bg_, CreateSolidBrush(colorRef(rgb)))) DeleteObject(old);
}

// The close comes as WM_CLOSE, which asks the application.
void Win32Window::requestClose() {
  if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void Win32Window::destroy() {
  if (hwnd_) DestroyWindow(hwnd_);  // reports destroyed on the way
}

void Win32Window::refreshFrame() {
  if (hwnd_) SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, kRefreshFrame);
}

// Windows gives the foreground only to the program that has it; the UI thread borrows that
// program's input state for a moment. Answers the program still in front, "" when this window is.
std::string Win32Window::raise() {
  if (!hwnd_) return "";
  DWORD ours = GetCurrentThreadId();
  HWND front = GetForegroundWindow();
  DWORD theirs = front ? GetWindowThreadProcessId(front, nullptr) : 0;
  if (front && front != hwnd_ && theirs != ours) {
    auto done = timed("raise above " + processName(front), true);
    AttachThreadInput(ours, theirs, TRUE);
    BringWindowToTop(hwnd_);
    SetForegroundWindow(hwnd_);
    AttachThreadInput(ours, theirs, FALSE);
    done();
  }
  SetForegroundWindow(hwnd_);
  HWND now = GetForegroundWindow();
  if (!now || now == hwnd_) return "";
  // Kept behind: at least above every other window, without the focus.
  constexpr UINT kNoChange = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, kNoChange);
  if (!topmost_) SetWindowPos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, kNoChange);
  return processName(now);
}

}  // namespace

COLORREF colorRef(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

std::unique_ptr<NativeWindow> Win32Desktop::createWindow(const Options& opts, Rect bounds, FramelessWindow& window) {
  return std::make_unique<Win32Window>(opts, bounds, window);
}

HWND hwndOf(NativeWindow& window) {
  auto* w = dynamic_cast<Win32Window*>(&window);
  return w ? w->hwnd() : nullptr;
}

HWND hwndOf(Window* window) {
  auto* frameless = dynamic_cast<FramelessWindow*>(window);
  if (!frameless || frameless->IsDestroyed()) return nullptr;
  return hwndOf(frameless->native());
}

}  // namespace dorvo::win::win32
