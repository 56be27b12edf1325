#pragma once
// One frameless top-level window on Win32 (class "DorvoWindow"): the whole window is client area,
// the system keeps its resize border, snap, shadow and rounded corners, and every event goes to
// the portable window, which decides. The page's web view is a child of hwndOf.
#include <windows.h>

#include "win/window.h"

namespace dorvo::win::win32 {

inline constexpr wchar_t kWindowClass[] = L"DorvoWindow";

// The system's form 0x00BBGGRR of a colour 0xRRGGBB.
COLORREF colorRef(uint32_t rgb);

// The window's handle, where the engine puts its view; null once destroyed or for another kind.
HWND hwndOf(NativeWindow& window);
HWND hwndOf(Window* window);

}  // namespace dorvo::win::win32
