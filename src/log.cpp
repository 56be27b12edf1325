/*
 * Appends timestamped lines to one file, under a lock shared with the path setter so that a path
 * change, a move aside and a write never interleave.
 */
#include "log.h"

#include <cstdio>
#include <mutex>

#include "fileutil.h"
#include "localtime.h"

namespace dorvo {
namespace {
std::mutex logLock;
std::string logPath;
}  // namespace

void setLogFile(std::string path) {
  std::lock_guard lock(logLock);
  logPath = std::move(path);
}

std::string rfc3339Local(std::time_t t) {
  long off = 0;
  std::tm tm = localTime(t, &off);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  // The sign is taken first so the divisions work on a positive number: 12600 seconds gives 3 and
  // 210 % 60 = 30, "+03:30".
  if (off < 0) off = -off;
  return out + fmt::format("{}{:02}:{:02}", sign, off / 3600, off / 60 % 60);
}

void logLine(std::string_view message) {
  try {
    std::lock_guard lock(logLock);
    if (logPath.empty()) return;
    // Checked before the append, so one entry may carry the file past the limit.
    if (fileSize(logPath) > kLogLimit) replaceFile(logPath, logPath + ".old");
    std::string entry = "[" + rfc3339Local(std::time(nullptr)) + "] ";
    entry.append(message);
    entry += '\n';
    appendFile(logPath, entry);
  } catch (...) {
    // a log that cannot be written loses the entry, nothing more
  }
}

}  // namespace dorvo
