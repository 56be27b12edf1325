/*
 * Uses localtime_r, which fills the caller's own struct, not a shared one.
 */
#include "localtime.h"

namespace dorvo {

std::tm localTime(std::time_t t, long* offset) {
  std::tm tm{};
  localtime_r(&t, &tm);
  if (offset) *offset = tm.tm_gmtoff;
  return tm;
}

}  // namespace dorvo
