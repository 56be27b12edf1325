// What the fuzz targets share: timers that never fire, and one temporary folder per run.
#pragma once
#include <unistd.h>

#include <string>

#include "timers.h"

namespace dorvo::fuzz {

struct NoTimers : Timers {
  Id after(std::chrono::milliseconds, std::function<void()>) override { return 1; }
  void cancel(Id) override {}
};

inline std::string folder() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/dorvo-fuzz-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  return dir;
}

}  // namespace dorvo::fuzz
