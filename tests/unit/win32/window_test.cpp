// The frameless window on Win32: real windows under a real message queue. The border's hit test
// through WM_NCHITTEST at 96 and 144 DPI (the second in a process of its own), the whole window as
// client area, the minimum size, maximizing onto the work area, title, placement, DPI changes and
// the close hand-shake.
#include "win/win32/native_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "fake_backend.h"
#include "testutil.h"
#include "win/win32/desktop.h"
#include "win/win32/loop.h"
#include "win/win32/still.h"
#include "win/win32/wide.h"

using namespace std::chrono_literals;

namespace dorvo::win::win32 {
namespace {

using dorvo::win32::narrow;
using dorvo::win32::widen;

// Dispatches this thread's messages until done holds; false when it did not within 30 s.
template <typename F>
bool pumpUntil(F done) {
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

Rect windowRect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return rectOf(r);
}

// The client area in screen pixels.
Rect clientRect(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return rectOf(r);
}

Rect workAreaOf(HWND hwnd) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  return rectOf(info.rcWork);
}

int hitAt(HWND hwnd, int x, int y) { return int(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y))); }

// A point of the window: from the left or top edge when at least 0, else from the right or bottom
// edge (-1 is the last pixel); kMid is the middle.
constexpr int kMid = 1 << 20;
int along(int from, int to, int at) { return at == kMid ? (from + to) / 2 : at >= 0 ? from + at : to + at; }

struct HitCase {
  const char* where;
  int x, y;  // relative, in border widths b and pixels as the table says
  int want;
};

// The hit codes over a window whose border is b pixels wide. The page's caption is client area:
// the window never answers HTCAPTION, the page moves it.
void expectBorder(HWND hwnd, int b, const char* label) {
  const HitCase cases[] = {
      {"caption", kMid, b + 10, HTCLIENT},
      {"caption under the buttons", -b - 1, b, HTCLIENT},
      {"centre", kMid, kMid, HTCLIENT},
      {"top edge", kMid, 0, HTTOP},
      {"top edge, inner pixel", kMid, b - 1, HTTOP},
      {"below the top edge", kMid, b, HTCLIENT},
      {"bottom edge", kMid, -1, HTBOTTOM},
      {"bottom edge, inner pixel", kMid, -b, HTBOTTOM},
      {"above the bottom edge", kMid, -b - 1, HTCLIENT},
      {"left edge", 0, kMid, HTLEFT},
      {"left edge, inner pixel", b - 1, kMid, HTLEFT},
      {"right of the left edge", b, kMid, HTCLIENT},
      {"right edge", -1, kMid, HTRIGHT},
      {"right edge, inner pixel", -b, kMid, HTRIGHT},
      {"left of the right edge", -b - 1, kMid, HTCLIENT},
      {"top-left corner", 0, 0, HTTOPLEFT},
      {"top-left corner, inner pixel", b - 1, b - 1, HTTOPLEFT},
      {"top-right corner", -1, 0, HTTOPRIGHT},
      {"top-right corner, inner pixel", -b, b - 1, HTTOPRIGHT},
      {"bottom-left corner", 0, -1, HTBOTTOMLEFT},
      {"bottom-left corner, inner pixel", b - 1, -b, HTBOTTOMLEFT},
      {"bottom-right corner", -1, -1, HTBOTTOMRIGHT},
  };
  Rect r = windowRect(hwnd);
  for (const HitCase& c : cases) {
    int x = along(r.left, r.right, c.x), y = along(r.top, r.bottom, c.y);
    EXPECT_EQ(hitAt(hwnd, x, y), c.want) << label << ": " << c.where << " at " << x << "," << y;
  }
}

// Nothing but client area: no border anywhere.
void expectNoBorder(HWND hwnd, const char* label) {
  Rect r = windowRect(hwnd);
  for (auto [x, y] : {std::pair{r.left, r.top}, {r.right - 1, r.bottom - 1}, {(r.left + r.right) / 2, r.top}}) {
    EXPECT_EQ(hitAt(hwnd, x, y), HTCLIENT) << label << " at " << x << "," << y;
  }
}

Options appOptions() {
  Options o;
  o.Title = "Dorvo";
  o.Width = 800;
  o.Height = 600;
  o.MinWidth = 480;
  o.MinHeight = 400;
  o.Resizable = o.Minimizable = true;
  o.Background = 0x202124;
  return o;
}

class Win32FramelessWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { becomeDpiAware(); }
  Win32FramelessWindow() { loop.serve(tasks); }

  FramelessWindow& open(Options o = appOptions()) {
    FramelessWindow& w = windows.NewWindow(o);
    w.OnMaximizedChanged = [this](bool m) { calls.push_back(m ? "maximized" : "restored"); };
    w.OnDestroyed = [this] { calls.push_back("destroyed"); };
    return w;
  }
  static HWND hwnd(FramelessWindow& w) { return hwndOf(w.native()); }

  Loop loop;
  Tasks tasks{loop};
  test::ManualTimers timers;
  Win32Desktop desktop;
  test::LogCapture logs;
  Windows windows{tasks, desktop, timers};
  std::vector<std::string> calls;
};

TEST_F(Win32FramelessWindow, BorderHitTestAt96Dpi) {
  FramelessWindow& w = open();
  ASSERT_NE(hwnd(w), nullptr);
  ASSERT_EQ(w.DPI(), 96);
  expectBorder(hwnd(w), 6, "96 DPI");

  Options fixed = appOptions();
  fixed.Resizable = false;
  expectNoBorder(hwnd(open(fixed)), "not resizable");
}

TEST_F(Win32FramelessWindow, TheWholeWindowIsClientAreaWithTheSystemFrameKept) {
  FramelessWindow& w = open();
  w.Show();
  Rect bounds = windowRect(hwnd(w));
  EXPECT_EQ(bounds.width(), 800);
  EXPECT_EQ(bounds.height(), 600);
  EXPECT_EQ(clientRect(hwnd(w)), bounds);
  // Snap, the maximize and minimize animations and the resize border need the frame's styles.
  LONG_PTR style = GetWindowLongPtrW(hwnd(w), GWL_STYLE);
  for (LONG_PTR s : {WS_CAPTION, WS_THICKFRAME, WS_MAXIMIZEBOX, WS_MINIMIZEBOX, WS_SYSMENU}) {
    EXPECT_EQ(style & s, s) << std::hex << s;
  }
  EXPECT_EQ(GetWindowLongPtrW(hwnd(w), GWL_EXSTYLE) & WS_EX_APPWINDOW, WS_EX_APPWINDOW);
}

TEST_F(Win32FramelessWindow, TheMinimumSizeHolds) {
  FramelessWindow& w = open();
  SetWindowPos(hwnd(w), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(windowRect(hwnd(w)).width(), 480);
  EXPECT_EQ(windowRect(hwnd(w)).height(), 400);
  SetWindowPos(hwnd(w), nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(windowRect(hwnd(w)).width(), 700);
}

TEST_F(Win32FramelessWindow, MaximizedItFillsTheWorkAreaAndRestoresToItsPlace) {
  FramelessWindow& w = open();
  w.Show();
  Rect normal = windowRect(hwnd(w));
  ASSERT_LT(workAreaOf(hwnd(w)).height(), GetSystemMetrics(SM_CYSCREEN)) << "the test desktop has a taskbar";
  w.ToggleMaximize();
  ASSERT_TRUE(pumpUntil([&] { return w.IsMaximized(); }));
  EXPECT_EQ(clientRect(hwnd(w)), workAreaOf(hwnd(w)));
  expectNoBorder(hwnd(w), "maximized");
  EXPECT_EQ(calls, (std::vector<std::string>{"maximized"}));

  w.ToggleMaximize();
  ASSERT_TRUE(pumpUntil([&] { return !w.IsMaximized(); }));
  EXPECT_EQ(windowRect(hwnd(w)), normal);
  EXPECT_EQ(clientRect(hwnd(w)), normal);
  EXPECT_EQ(calls, (std::vector<std::string>{"maximized", "restored"}));
}

TEST_F(Win32FramelessWindow, TitlesKeepPersianText) {
  FramelessWindow& w = open();
  const std::string title = "گزارش سالانهٔ ۱۴۰۳.pdf — درو";
  w.SetTitle(title);
  wchar_t text[256];
  int n = GetWindowTextW(hwnd(w), text, 256);
  EXPECT_EQ(narrow(std::wstring_view(text, n)), title);
}

TEST_F(Win32FramelessWindow, NormalBoundsRoundTripAlsoWhileMaximized) {
  FramelessWindow& w = open();
  Rect r{100, 80, 700, 560};
  w.native().setNormalBounds(r);
  EXPECT_EQ(w.native().normalBounds(), r);
  EXPECT_EQ(windowRect(hwnd(w)), r);
  EXPECT_FALSE(w.Visible());  // placing a hidden window does not show it

  w.Show();
  w.ToggleMaximize();
  ASSERT_TRUE(pumpUntil([&] { return w.IsMaximized(); }));
  Rect later{200, 100, 900, 600};
  w.native().setNormalBounds(later);
  EXPECT_TRUE(w.IsMaximized());
  EXPECT_EQ(w.native().normalBounds(), later);
  w.ToggleMaximize();
  ASSERT_TRUE(pumpUntil([&] { return !w.IsMaximized(); }));
  EXPECT_EQ(windowRect(hwnd(w)), later);
}

TEST_F(Win32FramelessWindow, AWindowOffTheScreenIsBroughtBackWhenShown) {
  FramelessWindow& w = open();
  w.native().setBounds({5000, 4000, 5800, 4600});  // a monitor unplugged since
  w.Show();
  Rect work = workAreaOf(hwnd(w));
  Rect r = windowRect(hwnd(w));
  EXPECT_EQ(r, centredIn(work, 800, 600));
  EXPECT_TRUE(w.Visible());
  EXPECT_EQ(logs.lines, (std::vector<std::string>{"show: the window was off-screen; moved it onto the screen"}));
}

TEST_F(Win32FramelessWindow, ADpiChangeTakesTheSuggestedRectangle) {
  FramelessWindow& w = open();
  RECT suggested{50, 40, 1250, 760};  // within the screen, which bounds a window's size
  SendMessageW(hwnd(w), WM_DPICHANGED, MAKEWPARAM(144, 144), LPARAM(&suggested));
  EXPECT_EQ(windowRect(hwnd(w)), rectOf(suggested));
}

// Each window hears the colour-scheme notice too, as the application window does.
TEST_F(Win32FramelessWindow, TheColourSchemeNoticeReachesTheHook) {
  FramelessWindow& w = open();
  int changes = 0;
  hooks().OnThemeChanged = [&] { ++changes; };
  SendMessageW(hwnd(w), WM_SETTINGCHANGE, 0, LPARAM(L"ImmersiveColorSet"));
  SendMessageW(hwnd(w), WM_SETTINGCHANGE, 0, LPARAM(L"Environment"));
  hooks().OnThemeChanged = nullptr;
  EXPECT_EQ(changes, 1);
}

TEST_F(Win32FramelessWindow, CloseAsksTheApplicationFirst) {
  FramelessWindow& w = open();
  HWND h = hwnd(w);
  int asked = 0;
  bool allow = false;
  w.OnClose = [&] {
    ++asked;
    return allow;
  };
  w.RequestClose();
  ASSERT_TRUE(pumpUntil([&] { return asked == 1; }));
  EXPECT_TRUE(IsWindow(h));
  EXPECT_FALSE(w.IsDestroyed());

  allow = true;
  w.RequestClose();
  ASSERT_TRUE(pumpUntil([&] { return asked == 2; }));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(w.IsDestroyed());
  EXPECT_EQ(calls, (std::vector<std::string>{"destroyed"}));
  EXPECT_TRUE(windows.open().empty());
}

// Processes started while it lives get this system DPI: Wine reads it from the user's desktop
// settings as a process starts. The value the prefix had is put back.
class SystemDpi {
 public:
  explicit SystemDpi(DWORD dpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                    nullptr);
    DWORD size = sizeof old_;
    had_ = RegQueryValueExW(key_, kValue, nullptr, nullptr, LPBYTE(&old_), &size) == ERROR_SUCCESS;
    RegSetValueExW(key_, kValue, 0, REG_DWORD, LPBYTE(&dpi), sizeof dpi);
  }
  ~SystemDpi() {
    if (had_) {
      RegSetValueExW(key_, kValue, 0, REG_DWORD, LPBYTE(&old_), sizeof old_);
    } else {
      RegDeleteValueW(key_, kValue);
    }
    RegCloseKey(key_);
  }

 private:
  static constexpr wchar_t kValue[] = L"LogPixels";
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool had_ = false;
};

// dorvo_window_child, beside the tests: one window in a process of its own.
class WindowProcess {
 public:
  explicit WindowProcess(const std::string& title) {
    wchar_t buf[MAX_PATH];
    std::wstring self(buf, GetModuleFileNameW(nullptr, buf, MAX_PATH));
    std::wstring line = L"\"" + self.substr(0, self.find_last_of(L'\\') + 1) + L"dorvo_window_child.exe\" \"" +
                        widen(title) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
  }
  ~WindowProcess() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 9);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  bool started() const { return started_; }
  // Waits for the end; the exit code, or 99 when it did not end within 30 s.
  DWORD end() {
    if (WaitForSingleObject(pi_.hProcess, 30000) != WAIT_OBJECT_0) return 99;
    DWORD code = 99;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION pi_{};
};

TEST_F(Win32FramelessWindow, At144DpiSizesAndTheBorderScale) {
  const std::string title = "Dorvo at 144 DPI " + std::to_string(GetCurrentProcessId());
  HWND h = nullptr;
  std::optional<WindowProcess> child;
  {
    SystemDpi dpi(144);
    child.emplace(title);
    ASSERT_TRUE(child->started());
    ASSERT_TRUE(pumpUntil([&] { return (h = FindWindowW(kWindowClass, widen(title).c_str())) && IsWindowVisible(h); }));
  }

  // 600 × 400 at 96 DPI is 900 × 600, centred in the work area.
  Rect work = workAreaOf(h);
  EXPECT_EQ(windowRect(h), centredIn(work, 900, 600));
  EXPECT_EQ(clientRect(h), windowRect(h));
  expectBorder(h, 9, "144 DPI");

  // The minimum of 480 × 400 at 96 DPI.
  SetWindowPos(h, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(windowRect(h).width(), 720);
  EXPECT_EQ(windowRect(h).height(), 600);

  ShowWindow(h, SW_MAXIMIZE);
  ASSERT_TRUE(pumpUntil([&] { return IsZoomed(h); }));
  EXPECT_EQ(clientRect(h), work);

  PostMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_EQ(child->end(), 0u);
}

// ---- The still picture ----

// The page as the picture sees it: every column and row of its own colour, 0x00RRGGBB.
uint32_t pagePixel(int x, int y) { return uint32_t(x & 0xFF) << 16 | uint32_t(0x20 + (x >> 8) * 0x40) << 8 | (y & 0xFF); }

BITMAPINFO topDown32(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Stands in for the web view: the window prints the page's pattern as its content.
WNDPROC windowProc = nullptr;
LRESULT CALLBACK printsPage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_PRINTCLIENT) return CallWindowProcW(windowProc, hwnd, msg, wp, lp);
  RECT r{};
  GetClientRect(hwnd, &r);
  std::vector<uint32_t> pixels(size_t(r.right) * r.bottom);
  for (int y = 0; y < r.bottom; ++y) {
    for (int x = 0; x < r.right; ++x) pixels[size_t(y) * r.right + x] = pagePixel(x, y);
  }
  BITMAPINFO info = topDown32(r.right, r.bottom);
  SetDIBitsToDevice(HDC(wp), 0, 0, r.right, r.bottom, 0, 0, 0, r.bottom, pixels.data(), &info, DIB_RGB_COLORS);
  return 0;
}

// What the window shows on screen, 0x00RRGGBB row by row.
std::vector<uint32_t> pixelsOf(HWND hwnd, int& width, int& height) {
  RECT r{};
  GetClientRect(hwnd, &r);
  width = r.right;
  height = r.bottom;
  BITMAPINFO info = topDown32(width, height);
  void* bits = nullptr;
  HDC screen = GetDC(hwnd);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  std::vector<uint32_t> out(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + size_t(width) * height);
  for (uint32_t& p : out) p &= 0xFFFFFF;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(hwnd, screen);
  return out;
}

HWND stillOf(HWND window) { return FindWindowExW(window, nullptr, kStillClass, nullptr); }

class Win32StillPicture : public Win32FramelessWindow {
 protected:
  // A shown window of 600 × 400 whose page is set up, with one caption bar: rows 0 to 39, its left
  // part ending at 200, its right part starting at 400.
  FramelessWindow& pageWindow() {
    Options o = appOptions();
    o.Width = 600;
    o.Height = 400;
    o.HasPos = true;
    o.X = o.Y = 100;
    FramelessWindow& w = open(o);
    WebOptions page;
    page.URL = "https://dorvo.localhost/ui/index.html";
    web = host.Attach(w, page);
    engine.succeed(0, view);
    tasks.runTop();
    w.Show();
    windowProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd(w), GWLP_WNDPROC, LONG_PTR(printsPage)));
    w.splits = {{0, 40, 200, 400}};
    view.clear();
    return w;
  }
  void resizeTo(HWND window, int width) {
    SetWindowPos(window, nullptr, 0, 0, width, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  test::FakeEngine engine;
  WebHost host{tasks, engine, timers, "https://dorvo.localhost/"};
  std::shared_ptr<WebView> web;
  std::vector<std::string> view;  // what the page's view was asked
};

TEST_F(Win32StillPicture, ADragShowsTheStretchedPictureUntilThePageHasTheSize) {
  FramelessWindow& w = pageWindow();
  HWND h = hwnd(w);
  SendMessageW(h, WM_ENTERSIZEMOVE, 0, 0);
  RECT r{100, 100, 700, 500};
  SendMessageW(h, WM_SIZING, WMSZ_RIGHT, LPARAM(&r));
  HWND still = stillOf(h);
  ASSERT_NE(still, nullptr);
  EXPECT_TRUE(IsWindowVisible(still));

  // Probes: a point of the still window and the page's pixel it shows.
  struct Probe {
    int x, y, px, py;
  };
  struct Case {
    int width;
    std::vector<Probe> probes;
  } cases[] = {
      {800,
       {// the bar: its left part in place, its right part at the right edge, column 200 between
        {0, 0, 0, 0}, {199, 39, 199, 39}, {200, 10, 200, 10}, {599, 10, 200, 10}, {600, 10, 400, 10},
        {799, 39, 599, 39},
        // below it: the picture, its last column repeated
        {0, 40, 0, 40}, {599, 300, 599, 300}, {600, 300, 599, 300}, {799, 399, 599, 399}}},
      {500,
       {{199, 10, 199, 10}, {200, 10, 200, 10}, {299, 10, 200, 10}, {300, 10, 400, 10}, {499, 39, 599, 39},
        // below the bar the picture is cut at the window's edge
        {300, 200, 300, 200}, {499, 399, 499, 399}}},
  };
  for (const Case& c : cases) {
    resizeTo(h, c.width);
    int width = 0, height = 0;
    std::vector<uint32_t> shown = pixelsOf(still, width, height);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, 400);
    for (const Probe& p : c.probes) {
      EXPECT_EQ(shown[size_t(p.y) * width + p.x], pagePixel(p.px, p.py))
          << c.width << " wide at " << p.x << "," << p.y;
    }
  }
  // The page kept its size meanwhile.
  EXPECT_EQ(std::count(view.begin(), view.end(), "fit"), 0);

  SendMessageW(h, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_TRUE(IsWindowVisible(still));  // until the page has drawn itself at the new size
  EXPECT_EQ(view, (std::vector<std::string>{"fit", R"(post T:{"ev":"frame","v":[500,400]})"}));
  timers.advance(700ms);
  ASSERT_TRUE(pumpUntil([&] { return !IsWindow(still); }));
  EXPECT_FALSE(w.hasStill());
}

TEST_F(Win32StillPicture, MovingMakesNoPictureAndAClosedWindowTakesItsPictureAlong) {
  FramelessWindow& w = pageWindow();
  HWND h = hwnd(w);
  SendMessageW(h, WM_ENTERSIZEMOVE, 0, 0);
  SetWindowPos(h, nullptr, 150, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(h, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(stillOf(h), nullptr);

  SendMessageW(h, WM_ENTERSIZEMOVE, 0, 0);
  RECT r{150, 120, 750, 520};
  SendMessageW(h, WM_SIZING, WMSZ_RIGHT, LPARAM(&r));
  HWND still = stillOf(h);
  ASSERT_NE(still, nullptr);
  w.Destroy();
  EXPECT_FALSE(IsWindow(still));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(w.hasStill());
}

}  // namespace
}  // namespace dorvo::win::win32
