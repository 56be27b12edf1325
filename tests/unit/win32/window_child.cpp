// A frameless window in a process of its own, for the tests at another DPI (Wine reads the system
// DPI once, as a process starts):   dorvo_window_child TITLE
// It opens a window titled TITLE through the desktop (600 × 400 at 96 DPI, at least 480 × 400),
// shows it and serves it until the window is closed, then ends with 0; 3 after two minutes.
#include <windows.h>

#include "win/win32/desktop.h"
#include "win/win32/loop.h"
#include "win/win32/wide.h"

using namespace dorvo::win;

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 4;
  win32::becomeDpiAware();
  win32::Loop loop;
  Tasks tasks(loop);
  loop.serve(tasks);
  win32::Win32Desktop desktop;
  Windows windows(tasks, desktop);
  Options o;
  o.Title = dorvo::win32::narrow(argv[1]);
  o.Width = 600;
  o.Height = 400;
  o.MinWidth = 480;
  o.MinHeight = 400;
  o.Resizable = o.Minimizable = true;
  FramelessWindow& w = windows.NewWindow(o);
  w.OnDestroyed = [&loop] { loop.quit(0); };
  w.Show();
  SetTimer(nullptr, 0, 120000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(3); });
  return loop.run();
}
