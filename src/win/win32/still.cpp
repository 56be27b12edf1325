/*
 * Covers a window with a picture of its own content, held in a memory bitmap and drawn by a child
 * window. take() captures and shows it, fit() follows the parent's new size, and destruction
 * uncovers the parent. Each paint asks the portable window which parts of the picture go where, so
 * both it and the parent must outlive the picture.
 */
#include "win/win32/still.h"

#include "win/win32/loop.h"

namespace dorvo::win::win32 {

std::unique_ptr<StillPicture> StillPicture::take(HWND window, FramelessWindow& events) {
  RECT client{};
  if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return nullptr;
  int width = client.right, height = client.bottom;
  // Owned from here on, so each early return below frees whatever exists by then.
  std::unique_ptr<StillPicture> still(new StillPicture(window, events));

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  still->dc_ = CreateCompatibleDC(screen);
  still->bmp_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!still->dc_ || !still->bmp_) return nullptr;
  still->old_ = SelectObject(still->dc_, still->bmp_);
  // The full content: the web view draws through composition, which a plain copy would miss.
  if (!PrintWindow(window, still->dc_, PW_RENDERFULLCONTENT)) return nullptr;

  // The child is created after the capture, so the picture cannot contain it.
  if (!registerPlainClass(kStillClass, proc)) return nullptr;
  still->hwnd_ = CreateWindowExW(0, kStillClass, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, width, height, window, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  if (!still->hwnd_) return nullptr;
  // Set before the window is shown, because proc paints only through this pointer.
  SetWindowLongPtrW(still->hwnd_, GWLP_USERDATA, LONG_PTR(still.get()));
  SetWindowPos(still->hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  UpdateWindow(still->hwnd_);
  return still;
}

// The page under the picture shows again.
StillPicture::~StillPicture() {
  // The pointer is cleared first, so messages sent during destruction get default handling.
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  // GDI does not delete a bitmap that is still selected, so the old one goes back first.
  if (old_) SelectObject(dc_, old_);
  if (bmp_) DeleteObject(bmp_);
  if (dc_) DeleteDC(dc_);
}

void StillPicture::fit() {
  RECT client{};
  GetClientRect(window_, &client);
  SetWindowPos(hwnd_, nullptr, 0, 0, client.right, client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The whole picture is laid out anew for each size, so all of it is invalidated, and
  // UpdateWindow paints at once instead of waiting for the message queue.
  InvalidateRect(hwnd_, nullptr, FALSE);
  UpdateWindow(hwnd_);
}

LRESULT CALLBACK StillPicture::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* still = reinterpret_cast<StillPicture*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;  // the picture covers everything; nothing is erased under it
    case WM_PAINT:
      if (still) {
        still->paint();
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void StillPicture::paint() {
  PAINTSTRUCT ps;
  HDC target = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  // Stretching drops or repeats pixels instead of blending them, which is quick.
  SetStretchBltMode(target, COLORONCOLOR);
  for (const StillCopy& c : events_.stillCopies(client.right, client.bottom)) {
    // A 300x40 part going to 300x40 is copied pixel for pixel; going to 500x40 it is stretched.
    if (c.sw == c.dw && c.sh == c.dh) {
      BitBlt(target, c.dx, c.dy, c.dw, c.dh, dc_, c.sx, c.sy, SRCCOPY);
    } else {
      StretchBlt(target, c.dx, c.dy, c.dw, c.dh, dc_, c.sx, c.sy, c.sw, c.sh, SRCCOPY);
    }
  }
  EndPaint(hwnd_, &ps);
}

}  // namespace dorvo::win::win32
