#pragma once
// Process-level chores of start-up.
#include <chrono>
#include <string>
#include <string_view>

namespace dorvo {

// Removes every environment variable whose name, upper-cased, begins with "WEBVIEW2_".
void cleanWebviewEnv();

// Waits until the process with the decimal id ends or the limit passes; returns at once when the
// id does not parse or the process is gone.
void waitForExit(std::string_view pidText, std::chrono::milliseconds limit);

// The current threads' stack, as text for fatal log lines.
std::string stackTrace();

}  // namespace dorvo
