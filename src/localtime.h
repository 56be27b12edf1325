#pragma once
// The local calendar time of a moment and its distance from UTC, in the system's own way.
#include <ctime>

namespace dorvo {

// offset receives the seconds east of UTC in force at that moment.
std::tm localTime(std::time_t t, long* offset = nullptr);

}  // namespace dorvo
