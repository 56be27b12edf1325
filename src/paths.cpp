/*
 * Works out where the program keeps its data and offers path helpers that work on text alone.
 * initPaths finds the program file, lets chooseDataPaths pick and create the folders, and stores
 * the result in the global values. It must run before those values are read. The choice rests on a
 * real write test, and the environment comes in as a function, so chooseDataPaths itself does not
 * touch the globals.
 */
#include "paths.h"

#ifdef _WIN32
#include "textfmt.h"
#endif

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "fileutil.h"
#include "log.h"
#include "version.h"

namespace dorvo {

// These stay empty until initPaths has run.
std::string exePath;
std::string exeDir;
std::string dataDir;
std::string webviewDir;
bool portable = false;

std::optional<std::string> processEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// Works on the text without asking the file system, so links are not followed: "/a/./b//../c"
// becomes "/a/c" even if b is a link elsewhere. An empty result becomes "." or, for a rooted path,
// "/".
std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  // The parts are views into the caller's text, copied into out before returning.
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the element before it. With none to remove, a relative path keeps it
      // ("../../x" stays), while a rooted one drops it, as nothing lies above "/".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

// A leading slash in b does not start afresh: "/a" and "/b" give "/a/b". An empty part adds
// nothing.
std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? "" : cleanPath(b);
  if (b.empty()) return cleanPath(a);
  std::string s(a);
  s += '/';
  s += b;
  return cleanPath(s);
}

// Trailing slashes are ignored, so "/a/b/" gives "b", but "/" stays "/".
std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::string dirName(std::string_view path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  // Keeping the slash makes "/a" give "/" instead of ".". A trailing slash counts as the last one,
  // so "/a/b/" gives "/a/b".
  return cleanPath(path.substr(0, slash + 1));
}

bool isWritableDir(const std::string& dir) {
  if (!mkdirAll(dir, 0755).empty()) return false;
  // The process id keeps two processes testing the same folder off each other's file.
  std::string probe = joinPath(dir, ".write-test-" + std::to_string(getpid()));
  bool written = writeFile(probe, "ok", 0644).empty();
  removeFile(probe);  // also after a failed write (a full disk), which may leave the file made
  return written;
}

namespace {

// Whether the folder holds "settings.json" or "library.json" (or their backups).
bool holdsDataFiles(const std::string& dir) {
  for (const char* name : {"settings.json", "library.json", "settings.json.bak", "library.json.bak"}) {
    // An empty file counts as well, since its size is 0.
    if (fileSize(joinPath(dir, name)) >= 0) return true;
  }
  return false;
}

}  // namespace

DataPaths chooseDataPaths(const std::string& exeDir, bool devBuild, const EnvLookup& env) {
  std::string base = joinPath(exeDir, "");
  if (devBuild) {
    auto home = env("DORVO_HOME");
    base = home && !home->empty() ? cleanPath(*home) : joinPath(exeDir, "../dev-home");
  }
  std::string candidate = joinPath(base, "Dorvo Data");
  DataPaths p;
  // A folder that already holds the user's data stays the data folder even when it cannot be written
  // now (a full disk): its writes fail, are logged and tried again, and nothing seems to vanish.
  if (isWritableDir(candidate) || holdsDataFiles(candidate)) {
    p = {candidate, joinPath(candidate, "webview"), true};
    mkdirAll(p.webviewDir, 0755);
    return p;
  }

  auto config = userSettingsFolder(env);
  // With no settings folder known, the candidate is used although the write test failed, so that
  // dataDir is never empty.
  p.dataDir = config ? joinPath(*config, "Dorvo") : candidate;
  mkdirAll(p.dataDir, 0755);
  auto data = userDataFolder(env);
  p.webviewDir = data ? joinPath(*data, "Dorvo/webview") : joinPath(p.dataDir, "webview");
  mkdirAll(p.webviewDir, 0755);
  return p;
}

// The order matters: the folder comes from the program's path, the data folder from that, and the
// log file from the data folder.
void initPaths() {
  exePath = ownProgramPath();
  exeDir = dirName(exePath);
  DataPaths p = chooseDataPaths(exeDir, devBuild, processEnv);
  dataDir = p.dataDir;
  webviewDir = p.webviewDir;
  portable = p.portable;
  setLogFile(joinPath(dataDir, "error.log"));
}

// Compares the text as given, so "/a/b" and "/a//b" differ; clean both paths first.
bool samePath(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return equalFold(a, b);
#else
  return a == b;
#endif
}

}  // namespace dorvo
