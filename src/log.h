#pragma once
// The error log: one line per entry in "error.log" of the data folder, moved aside past 1 MiB.
#include <fmt/format.h>

#include <ctime>
#include <string>
#include <string_view>

namespace dorvo {

inline constexpr long long kLogLimit = 1 << 20;

// Where entries go; set once the data folder is known. Before that, entries are lost.
void setLogFile(std::string path);

// Writes one entry. Never fails and never throws; any thread.
void logLine(std::string_view message);

template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  std::string message;
  try {
    message = fmt::format(format, std::forward<Args>(args)...);
  } catch (...) {
    return;
  }
  logLine(message);
}

// Local time in the RFC 3339 form with seconds and the offset from UTC (Z when it is zero).
std::string rfc3339Local(std::time_t t);

}  // namespace dorvo
