#pragma once
// What the shell services accept and how they answer, the same on every system; the backends only
// make the system calls.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dorvo::win {

enum class TargetKind { Refused, Address, Path };

// What OpenPath may hand to the system: an address of a scheme the program opens (http, https,
// mailto, ms-settings), or an absolute path. Empty text, control characters, other schemes (which
// may name any program's handler) and relative paths are refused.
TargetKind openTargetKind(std::string_view target);

// The font families as the page lists them: no empty names and no vertical-writing variants ("@"
// in front), each once, sorted by their lower-case form.
std::vector<std::string> familyList(const std::set<std::string>& names);

}  // namespace dorvo::win
