/*
 * Finds, waits for, ends and starts processes through Linux system calls and /proc, and captures
 * stacks as text. Waiting and ending go through process descriptors, which stay tied to one
 * process even after its id is used again. The last part reads another thread's stack:
 * watchThreadStack prepares the thread, threadStack signals it, and the handler passes the frames
 * back through shared variables.
 */
#include "process.h"

#include <execinfo.h>
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dorvo {

void cleanWebviewEnv() {
  // The names are copied out before the first unsetenv, which would move the entries this loop is
  // walking over.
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
  // A negative timeout would make poll wait forever, and NotedProcesses::end passes one once its
  // deadline is behind, hence the floor of 0. An interrupted poll starts again.
  while (::poll(&p, 1, int(std::max<long long>(limit.count(), 0))) < 0 && errno == EINTR) {
  }
}

}  // namespace

void waitForExit(std::string_view pidText, std::chrono::milliseconds limit) {
  long long pid = 0;
  auto [end, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  // Refuses anything but a whole positive number; kill would read 0 or a negative id as a group.
  if (ec != std::errc() || end != pidText.data() + pidText.size() || pid <= 0 || pid > INT32_MAX) return;
  int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
  if (fd >= 0) {
    waitOnPidfd(fd, limit);
    ::close(fd);
    return;
  }
  // ESRCH means the process is gone. Other errors, such as ENOSYS from an old kernel, go on to the
  // loop below.
  if (errno == ESRCH) return;
  // Kernels without process descriptors: look every 50 ms.
  auto deadline = std::chrono::steady_clock::now() + limit;
  // A process that has ended but was not reaped still answers here, so this loop goes on where a
  // descriptor would already report the end.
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
    // /proc also holds names such as "meminfo"; just those that are numbers to the last character
    // are processes.
    if (ec != std::errc() || *end != '\0') continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid …": the name may hold spaces and parentheses, so read after the last ')'.
    size_t close = text.rfind(')');
    // A process may end between the listing and this read; its text is then empty and it is
    // skipped.
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) out.push_back(pid);
  }
  ::closedir(proc);
  return out;
}

std::optional<uint64_t> availableMemory() {
  std::ifstream info("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  while (info >> key >> kib) {
    // The file counts in units of 1024 bytes, so a value of 2048 gives 2097152.
    if (key == "MemAvailable:") return kib * 1024;
    info.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return std::nullopt;
}

std::string processExe(pid_t pid) {
  char buf[4096];
  ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf);
  // A completely filled buffer may hold a cut-off path, so it counts as unreadable.
  return n > 0 && size_t(n) < sizeof buf ? std::string(buf, size_t(n)) : std::string();
}

NotedProcesses::NotedProcesses(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) held_.push_back(fd);
  }
}

NotedProcesses::~NotedProcesses() {
  // end clears held_, so no descriptor is closed twice.
  for (intptr_t fd : held_) ::close(int(fd));
}

bool NotedProcesses::end(std::chrono::milliseconds limit) {
  // All are asked before any is waited for, so they shut down side by side and share one limit.
  // With 2000 ms, if the first takes 1500, the second has 500 left.
  for (intptr_t fd : held_) ::syscall(SYS_pidfd_send_signal, int(fd), SIGTERM, nullptr, 0);
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool all = true;
  for (intptr_t held : held_) {
    int fd = int(held);
    waitOnPidfd(fd, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    pollfd p{fd, POLLIN, 0};
    // Looked at before SIGKILL is sent, so a process that had to be killed makes the answer false.
    if (::poll(&p, 1, 0) != 1) all = false;
    ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);  // nothing happens to one that has ended
    ::close(fd);
  }
  held_.clear();
  return all;
}

bool endProcesses(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  // The temporary lives until end has returned, so its descriptors stay open throughout.
  return NotedProcesses(pids).end(limit);
}

std::string startProgram(const std::string& path, const std::vector<std::string>& args) {
  // posix_spawn wants char pointers but does not change the text. The pointers refer to path and
  // args, which outlive the call.
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The error is the return value, not errno. The path is used as given, with no search through
  // PATH.
  int err = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  return err == 0 ? "" : std::strerror(err);
}

namespace {

// One line per frame, as the C library names them.
std::string framesText(void* const* frames, int n) {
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

}  // namespace

std::string stackTrace() {
  void* frames[64];
  return framesText(frames, ::backtrace(frames, 64));
}

}  // namespace dorvo

namespace dorvo {
namespace {

constexpr int kStackSignal = SIGURG;  // ignored by default, so a late one harms nothing
constexpr int kMaxFrames = 128;
pthread_t watchedThread;
std::atomic<bool> watching{false};
void* stackFrames[kMaxFrames];
// Below zero while no answer has come; otherwise the number of frames in stackFrames.
std::atomic<int> stackDepth{-1};

void onStackSignal(int) {
  // The signal can land between a failed call and the check of its errno, so the interrupted code
  // must find the value unchanged.
  int saved = errno;
  // The depth is stored after the frames are filled in, so a reader that sees it also sees them.
  stackDepth = ::backtrace(stackFrames, kMaxFrames);
  errno = saved;
}

}  // namespace

void watchThreadStack() {
  void* warm[1];
  ::backtrace(warm, 1);  // its first call loads what it needs, which a signal handler must not
  struct sigaction sa {};
  sa.sa_handler = onStackSignal;
  // Lets many interrupted system calls resume instead of failing with EINTR in the watched thread.
  sa.sa_flags = SA_RESTART;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(kStackSignal, &sa, nullptr);
  watchedThread = ::pthread_self();
  // Set last, so whoever reads true finds the handler installed and watchedThread filled in.
  watching = true;
}

std::string threadStack() {
  static std::mutex one;
  // One caller at a time, because there is a single frame buffer.
  std::lock_guard lock(one);
  if (!watching) return "";
  // Clears the previous answer, which would otherwise end the wait at once.
  stackDepth = -1;
  if (::pthread_kill(watchedThread, kStackSignal) != 0) return "";
  // Up to 100 looks, 10 ms apart, make about one second.
  for (int i = 0; i < 100 && stackDepth < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int n = stackDepth;
  if (n <= 0) return "";
  // The names are made here and not in the handler, because backtrace_symbols allocates memory,
  // which a signal handler must not do.
  return framesText(stackFrames, n);
}

}  // namespace dorvo
