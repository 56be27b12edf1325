#pragma once
// UTF-8 inside the program, UTF-16 at the Windows boundary.
#include <string>
#include <string_view>

namespace dorvo::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// A path for the wide file APIs: slashes turned into backslashes, and an absolute path longer than
// MAX_PATH given the "\\?\" prefix so that long paths work without the system's opt-in.
std::wstring widePath(std::string_view utf8);

// A path from the system in the program's form: UTF-8 with forward slashes, no long-path prefix.
std::string programPath(std::wstring_view systemPath);

// The errno value nearest to a Win32 error code, so that failures are worded as on other systems.
int errnoOf(unsigned long winError);

}  // namespace dorvo::win32
