#pragma once
// The window layer's diagnostics: trace lines on the standard error stream when DORVO_TRACE is
// "1", and log lines through the application's Logf hook.
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <string_view>

#include "win/win.h"

namespace dorvo::win {

// Whether an environment value turns tracing on: exactly "1".
bool traceWanted(const char* value);

// Tracing is on; decided once from DORVO_TRACE.
bool tracing();

// "HH:MM:SS.micro text\n" with the local time of day.
std::string traceLine(std::chrono::system_clock::time_point at, std::string_view text);

// Writes one trace line now, whether tracing is on or not.
void writeTrace(std::string_view text);

template <typename... Args>
void tracef(fmt::format_string<Args...> format, Args&&... args) {
  if (tracing()) writeTrace(fmt::format(format, std::forward<Args>(args)...));
}

// A line for the error log through the Logf hook; nothing while the hook is not set. Any thread.
template <typename... Args>
void layerLog(fmt::format_string<Args...> format, Args&&... args) {
  if (hooks().Logf) hooks().Logf(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace dorvo::win
