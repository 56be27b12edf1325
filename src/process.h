#pragma once
// Process-level chores of start-up.
#include <sys/types.h>

#include <chrono>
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

// Asks each process to end, waits up to the limit for all of them, then kills those still there.
void endProcesses(const std::vector<pid_t>& pids, std::chrono::milliseconds limit);

// Starts the program with the arguments, not waiting for it; "" or the reason it could not start.
std::string startProgram(const std::string& path, const std::vector<std::string>& args);

// The current threads' stack, as text for fatal log lines.
std::string stackTrace();

}  // namespace dorvo
