#include "win/win32/wide.h"

#include <windows.h>

namespace dorvo::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring widePath(std::string_view utf8) {
  std::wstring w = widen(utf8);
  for (wchar_t& c : w) {
    if (c == L'/') c = L'\\';
  }
  bool drive = w.size() > 2 && w[1] == L':' && w[2] == L'\\';
  if (drive && w.size() >= MAX_PATH) return L"\\\\?\\" + w;
  return w;
}

}  // namespace dorvo::win32
