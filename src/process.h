#pragma once
// Process-level chores of start-up.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvo {

// Removes every environment variable whose name, upper-cased, begins with "WEBVIEW2_".
void cleanWebviewEnv();

// Waits until the process with the decimal id ends or the limit passes; returns at once when the
// id does not parse or the process is gone.
void waitForExit(std::string_view pidText, std::chrono::milliseconds limit);

// The ids of the processes whose parent is the given one, from /proc.
std::vector<pid_t> childProcesses(pid_t parent);

// The memory the system could give without swapping, in bytes; none when it cannot be read.
std::optional<uint64_t> availableMemory();

// The program file a process runs; "" when it cannot be read.
std::string processExe(pid_t pid);

// Processes held by their descriptors from the moment they are noted, so that a signal sent later
// never reaches another process that took a freed id. Processes already gone are left out.
class NotedProcesses {
 public:
  explicit NotedProcesses(const std::vector<pid_t>& pids);
  ~NotedProcesses();
  NotedProcesses(const NotedProcesses&) = delete;
  NotedProcesses& operator=(const NotedProcesses&) = delete;

  size_t size() const { return held_.size(); }
  // Asks each to end, waits up to the limit for all of them, then kills those still there;
  // answers whether all had ended within the limit. Once only.
  bool end(std::chrono::milliseconds limit);

 private:
  std::vector<intptr_t> held_;  // process descriptors, or process handles on Windows
};

// Asks each process to end, waits up to the limit for all of them, then kills those still there;
// answers whether all had ended within the limit.
bool endProcesses(const std::vector<pid_t>& pids, std::chrono::milliseconds limit);

// Starts the program with the arguments, not waiting for it; "" or the reason it could not start.
std::string startProgram(const std::string& path, const std::vector<std::string>& args);

// The current threads' stack, as text for fatal log lines.
std::string stackTrace();

// Makes threadStack able to reach the calling thread later; call on that thread.
void watchThreadStack();
// The stack of the thread that called watchThreadStack, taken while it runs, as text; "" when it
// does not answer within a second.
std::string threadStack();

}  // namespace dorvo
