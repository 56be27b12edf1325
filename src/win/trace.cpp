/*
 * Formats a time-stamped line and writes it to standard error, with the switch read from the
 * environment a single time.
 */
#include "win/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "localtime.h"

namespace dorvo::win {

bool traceWanted(const char* value) { return value && std::strcmp(value, "1") == 0; }

bool tracing() {
  static const bool on = traceWanted(std::getenv("DORVO_TRACE"));
  return on;
}

std::string traceLine(std::chrono::system_clock::time_point at, std::string_view text) {
  using namespace std::chrono;
  // Rounded down, not toward zero, so the rest is never negative: 0.25 s before the epoch gives
  // second -1 and 750000 micros.
  auto whole = floor<seconds>(at);
  std::time_t t = system_clock::to_time_t(whole);
  auto micros = duration_cast<microseconds>(at - whole).count();
  std::tm tm = localTime(t);
  return fmt::format("{:02}:{:02}:{:02}.{:06} {}\n", tm.tm_hour, tm.tm_min, tm.tm_sec, micros, text);
}

void writeTrace(std::string_view text) {
  std::string line = traceLine(std::chrono::system_clock::now(), text);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace dorvo::win
