/*
 * Checks which setting turns tracing on and how a trace line is laid out, under a time zone fixed
 * for the test.
 */
#include "win/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

using namespace std::chrono_literals;

namespace dorvo::win {
namespace {

TEST(WinTrace, OnlyExactlyOneTurnsTracingOn) {
  EXPECT_TRUE(traceWanted("1"));
  for (const char* value : {"", "0", "true", "1 ", " 1", "11", "yes"}) EXPECT_FALSE(traceWanted(value)) << value;
  EXPECT_FALSE(traceWanted(nullptr));
}

// Runs with the given time zone and puts the old one back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // Copied because setenv may overwrite the old text; an empty optional means TZ was not set at
    // all.
    if (const char* tz = std::getenv("TZ")) old_ = tz;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(WinTrace, LinesStartWithTheLocalTimeOfDayInMicroseconds) {
  ZoneScope zone("UTC-3:30");  // POSIX sign: 3:30 east of UTC, as in Tehran
  auto day = std::chrono::sys_days{std::chrono::year{2024} / 3 / 1};
  // 07:02:03 UTC plus 3:30 is 10:32:03, and 42 microseconds are padded to six digits.
  EXPECT_EQ(traceLine(day + 7h + 2min + 3s + 42us, "show window 1a2b"), "10:32:03.000042 show window 1a2b\n");
  EXPECT_EQ(traceLine(day + 20h + 29min + 59s + 999999us, "x"), "23:59:59.999999 x\n");
  // 20:30 plus 3:30 wraps to midnight.
  EXPECT_EQ(traceLine(day + 20h + 30min, ""), "00:00:00.000000 \n");
}

}  // namespace
}  // namespace dorvo::win
