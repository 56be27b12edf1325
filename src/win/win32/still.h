#pragma once
// The still picture on Win32: a copy of the window's content, page included, taken with
// PrintWindow into a DIB section when a resize drag begins, and a child window of class
// "DorvoStill" over the page that draws it with the portable window's copies (BitBlt, StretchBlt)
// at the window's present size.
#include <windows.h>

#include <memory>

#include "win/window.h"

namespace dorvo::win::win32 {

inline constexpr wchar_t kStillClass[] = L"DorvoStill";

class StillPicture {
 public:
  // The picture of the window's client area now, shown above its children; none when it cannot
  // be taken (an empty window, no memory, PrintWindow failing).
  static std::unique_ptr<StillPicture> take(HWND window, FramelessWindow& events);
  ~StillPicture();
  StillPicture(const StillPicture&) = delete;
  StillPicture& operator=(const StillPicture&) = delete;

  // Fits the still window to the window's client area and paints it at once.
  void fit();
  HWND hwnd() const { return hwnd_; }

 private:
  StillPicture(HWND window, FramelessWindow& events) : window_(window), events_(events) {}
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void paint();

  HWND window_;
  FramelessWindow& events_;
  HWND hwnd_ = nullptr;  // the still window
  HDC dc_ = nullptr;     // holds bmp_
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;  // what dc_ held before bmp_
};

}  // namespace dorvo::win::win32
