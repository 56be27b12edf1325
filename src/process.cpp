/*
 * Handles three process chores: clearing engine variables from the environment, waiting for
 * another process to end, and turning the current stack into text. The wait uses a process
 * descriptor where the kernel has them and otherwise asks repeatedly.
 */
#include "process.h"

#include <execinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dorvo {

void cleanWebviewEnv() {
  // Names are gathered first, because unsetenv shifts the entries of environ and a loop over it
  // would skip some.
  std::vector<std::string> names;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string name(entry.substr(0, entry.find('=')));
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper.starts_with("WEBVIEW2_")) names.push_back(name);
  }
  for (auto& n : names) ::unsetenv(n.c_str());
}

void waitForExit(std::string_view pidText, std::chrono::milliseconds limit) {
  long long pid = 0;
  auto [end, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  // The whole text must be a number, so "12x" is refused. Zero and negative ids are refused
  // because kill takes them to mean groups of processes.
  if (ec != std::errc() || end != pidText.data() + pidText.size() || pid <= 0 || pid > INT32_MAX) return;
  int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, int(limit.count())) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return;
  }
  if (errno == ESRCH) return;
  // Kernels without process descriptors: look every 50 ms.
  auto deadline = std::chrono::steady_clock::now() + limit;
  // Signal 0 sends nothing and just tests for the process; EPERM means it exists but belongs to
  // someone else.
  while (::kill(pid_t(pid), 0) == 0 || errno == EPERM) {
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string stackTrace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  std::string out;
  if (char** names = ::backtrace_symbols(frames, n)) {
    for (int i = 0; i < n; ++i) {
      out += names[i];
      out += '\n';
    }
    // The names share one block, so one free releases them all.
    std::free(names);
  }
  return out;
}

}  // namespace dorvo
