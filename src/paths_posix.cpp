/*
 * Answers the questions about folders and the program file that depend on a POSIX system, from the
 * environment, the password database and /proc. The two user folder functions differ just in the
 * names they hand to userFolder.
 */
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "paths.h"

namespace dorvo {

std::optional<std::string> userFolder(const EnvLookup& env, const char* xdgName, const char* fallback) {
  if (auto v = env(xdgName); v && !v->empty() && (*v)[0] == '/') return cleanPath(*v);
  std::optional<std::string> home = env("HOME");
  if (!home || home->empty()) {
    // pw_dir lies in storage that a later getpwuid call may overwrite, so it is copied at once.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  if (!home || home->empty()) return std::nullopt;
  return joinPath(*home, fallback);
}

std::optional<std::string> userSettingsFolder(const EnvLookup& env) {
  return userFolder(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> userDataFolder(const EnvLookup& env) {
  return userFolder(env, "XDG_DATA_HOME", ".local/share");
}

bool absolutePath(std::string_view path) { return path.starts_with('/'); }

std::string ownProgramPath() {
  char buf[PATH_MAX];
  // readlink writes no closing zero, so the length comes from n.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path = n > 0 ? std::string(buf, size_t(n)) : std::string();
  // When realpath fails, the link's own text stays as the answer.
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    path = resolved;
    std::free(resolved);
  }
  return path;
}

}  // namespace dorvo
