#pragma once
// The UI thread's loop on Win32: a message-only window takes the wakes (one posted message each,
// so none is merged) and the top timer's ticks; what they run is the same as on every system.
#include <windows.h>

#include <atomic>

#include "win/tasks.h"

namespace dorvo::win::win32 {

// The program's icon among its resources (see dorvo.rc).
inline constexpr int kAppIcon = 1;

// Registers a window class of the name with the arrow cursor, the program's icon and the
// procedure (by default the system's, which windows may replace by their own once made); true also
// when it was registered before.
bool registerPlainClass(const wchar_t* name, WNDPROC proc = DefWindowProcW);

class Loop final : public LoopBackend {
 public:
  // Made on the thread that becomes the UI thread.
  Loop();
  ~Loop() override;
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // The tasks made with this loop, which its wakes and ticks run from now on. UI thread.
  void serve(Tasks& tasks) { tasks_ = &tasks; }

  // Dispatches the thread's messages until quit; answers quit's code. UI thread.
  int run();
  // Ends run once the messages already queued are handled. UI thread.
  void quit(int code);

  void wake() override;
  void armTopTimer() override;
  void killTopTimer() override;

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void pass(bool atTop);

  std::atomic<HWND> hwnd_{};
  Tasks* tasks_ = nullptr;
  const MSG* dispatching_ = nullptr;  // the message run is dispatching
  int depth_ = 0;                     // passes in progress
};

}  // namespace dorvo::win::win32
