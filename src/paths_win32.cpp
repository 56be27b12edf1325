// Windows paths inside the program are UTF-8 with forward slashes ("C:/Users/…"), so the lexical
// helpers serve both systems; they become UTF-16 with backslashes at each system call.
#include <windows.h>
#include <shlobj.h>

#include <cctype>

#include "paths.h"
#include "win/win32/wide.h"

namespace dorvo {
namespace {

std::string slashed(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// The environment's value when it names an absolute folder, else the known folder.
std::optional<std::string> knownFolder(const EnvLookup& env, const char* var, REFKNOWNFOLDERID id) {
  if (auto v = env(var); v && v->size() > 2 && (*v)[1] == ':') return cleanPath(slashed(*v));
  PWSTR path = nullptr;
  std::optional<std::string> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path))) out = cleanPath(slashed(win32::narrow(path)));
  CoTaskMemFree(path);
  return out;
}

}  // namespace

std::optional<std::string> userSettingsFolder(const EnvLookup& env) {
  return knownFolder(env, "APPDATA", FOLDERID_RoamingAppData);
}

std::optional<std::string> userDataFolder(const EnvLookup& env) {
  return knownFolder(env, "LOCALAPPDATA", FOLDERID_LocalAppData);
}

bool absolutePath(std::string_view path) {
  bool drive = path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
               (path[2] == '/' || path[2] == '\\');
  return drive || path.starts_with("//") || path.starts_with("\\\\");
}

std::string ownProgramPath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  if (buf.starts_with(L"\\\\?\\")) buf.erase(0, 4);
  return slashed(win32::narrow(buf));
}

}  // namespace dorvo
