#include "localtime.h"

namespace dorvo {

std::tm localTime(std::time_t t, long* offset) {
  std::tm tm{};
  localtime_s(&tm, &t);
  // The local fields read as if they were UTC, minus the moment itself.
  if (offset) {
    std::tm copy = tm;
    *offset = long(_mkgmtime(&copy) - t);
  }
  return tm;
}

}  // namespace dorvo
