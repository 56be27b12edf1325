#include "process.h"

#include <execinfo.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dorvo {

void cleanWebviewEnv() {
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

namespace {

// Until the process behind the descriptor has ended (reaped or not) or the limit passes.
void waitOnPidfd(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, int(std::max<long long>(limit.count(), 0))) < 0 && errno == EINTR) {
  }
}

}  // namespace

void waitForExit(std::string_view pidText, std::chrono::milliseconds limit) {
  long long pid = 0;
  auto [end, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  if (ec != std::errc() || end != pidText.data() + pidText.size() || pid <= 0 || pid > INT32_MAX) return;
  int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
  if (fd >= 0) {
    waitOnPidfd(fd, limit);
    ::close(fd);
    return;
  }
  if (errno == ESRCH) return;
  // Kernels without process descriptors: look every 50 ms.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (::kill(pid_t(pid), 0) == 0 || errno == EPERM) {
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::vector<pid_t> childProcesses(pid_t parent) {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* e = ::readdir(proc)) {
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(e->d_name, e->d_name + std::strlen(e->d_name), pid);
    if (ec != std::errc() || *end != '\0') continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid …": the name may hold spaces and parentheses, so read after the last ')'.
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) out.push_back(pid);
  }
  ::closedir(proc);
  return out;
}

// Signals through process descriptors, so that an id reused after the process ended is never hit.
void endProcesses(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  std::vector<int> fds;
  for (pid_t pid : pids) {
    int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) continue;
    ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
    fds.push_back(fd);
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (int fd : fds) {
    waitOnPidfd(fd, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);  // nothing happens to one that has ended
    ::close(fd);
  }
}

std::string startProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  return err == 0 ? "" : std::strerror(err);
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
    std::free(names);
  }
  return out;
}

}  // namespace dorvo
