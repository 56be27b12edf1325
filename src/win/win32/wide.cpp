/*
 * Converts between the program's UTF-8 text with forward slashes and the UTF-16 text with
 * backslashes that Windows uses, and maps Windows error codes to errno values.
 */
#include "win/win32/wide.h"

#include <windows.h>

#include <cerrno>

namespace dorvo::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only counts. The length is passed explicitly, so no terminator is counted or
  // written.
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
  // From MAX_PATH, 260 characters, a plain path leaves no room for its terminator; the prefix
  // lifts that limit, and programPath takes it off again.
  if (drive && w.size() >= MAX_PATH) return L"\\\\?\\" + w;
  return w;
}

std::string programPath(std::wstring_view systemPath) {
  if (systemPath.starts_with(L"\\\\?\\")) systemPath.remove_prefix(4);
  std::string out = narrow(systemPath);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

int errnoOf(unsigned long winError) {
  switch (winError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    default:
      // A code without a case above becomes a general input/output error.
      return EIO;
  }
}

}  // namespace dorvo::win32
