#include "win/win32/loop.h"

namespace dorvo::win::win32 {
namespace {

constexpr UINT kWake = WM_APP + 1;
constexpr UINT_PTR kTopTimer = 1807;
constexpr UINT kTopTimerMs = 30;
constexpr wchar_t kClass[] = L"DorvoLoop";

}  // namespace

bool registerPlainClass(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The program's icon, when the program carries one, at the system's two sizes.
  wc.hIcon = HICON(LoadImageW(wc.hInstance, MAKEINTRESOURCEW(kAppIcon), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  wc.hIconSm = HICON(LoadImageW(wc.hInstance, MAKEINTRESOURCEW(kAppIcon), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

Loop::Loop() {
  registerPlainClass(kClass);
  HWND hwnd = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(this));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, LONG_PTR(proc));
  hwnd_ = hwnd;
}

Loop::~Loop() {
  // Wakes posted from now on find no window and are dropped.
  DestroyWindow(hwnd_.exchange(nullptr));
}

int Loop::run() {
  MSG msg{};
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    TranslateMessage(&msg);
    dispatching_ = &msg;
    DispatchMessageW(&msg);
    dispatching_ = nullptr;
  }
  return got == 0 ? int(msg.wParam) : -1;
}

void Loop::quit(int code) { PostQuitMessage(code); }

// Any thread. A wake that finds no window (the loop is gone) does nothing; one posted after run
// ended waits in the queue harmlessly.
void Loop::wake() {
  if (HWND hwnd = hwnd_.load()) PostMessageW(hwnd, kWake, 0, 0);
}

void Loop::armTopTimer() { SetTimer(hwnd_, kTopTimer, kTopTimerMs, nullptr); }

void Loop::killTopTimer() { KillTimer(hwnd_, kTopTimer); }

LRESULT CALLBACK Loop::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* loop = reinterpret_cast<Loop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!loop || !(msg == kWake || (msg == WM_TIMER && wp == kTopTimer))) return DefWindowProcW(hwnd, msg, wp, lp);
  // At the top level only when run itself dispatched this message, not a modal loop inside a task
  // or inside another window's procedure.
  const MSG* top = loop->dispatching_;
  bool atTop = loop->depth_ == 0 && top && top->hwnd == hwnd && top->message == msg;
  ++loop->depth_;
  loop->pass(atTop);
  --loop->depth_;
  return 0;
}

// A wake or tick: the top-level pass when nothing else is being dispatched below it, else only the
// posted tasks, as a modal loop (a dialog, a message box) would run them.
void Loop::pass(bool atTop) {
  if (!tasks_) return;
  if (atTop) {
    tasks_->runTop();
    return;
  }
  auto nested = tasks_->nested();
  tasks_->drain();
}

}  // namespace dorvo::win::win32
