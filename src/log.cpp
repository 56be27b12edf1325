#include "log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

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
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return out + fmt::format("{}{:02}:{:02}", sign, off / 3600, off / 60 % 60);
}

void logLine(std::string_view message) {
  try {
    std::lock_guard lock(logLock);
    if (logPath.empty()) return;
    struct stat st {};
    if (::stat(logPath.c_str(), &st) == 0 && st.st_size > kLogLimit) {
      ::rename(logPath.c_str(), (logPath + ".old").c_str());
    }
    std::string entry = "[" + rfc3339Local(std::time(nullptr)) + "] ";
    entry.append(message);
    entry += '\n';
    int fd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (size_t done = 0; done < entry.size();) {
      ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::close(fd);
  } catch (...) {
    // a log that cannot be written loses the entry, nothing more
  }
}

}  // namespace dorvo
