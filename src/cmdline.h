#pragma once
// The command line and the text a second start hands to the running instance.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvo {

inline constexpr char kHandoffSep = '\x1f';

struct CommandLine {
  bool restarted = false;
  std::vector<std::string> files;  // absolute, in argument order
};

// Reads the arguments after the program name. Relative files are made absolute against cwd (an
// empty cwd drops them); "--after=PID" calls waitAfter with PID before later arguments are read;
// other "--" arguments are ignored.
CommandLine parseArgs(const std::vector<std::string>& args, const std::string& cwd,
                      const std::function<void(const std::string& pid)>& waitAfter);

struct Handoff {
  std::string payload;
  size_t left = 0;  // files that did not fit
};
// "show", or "open" followed by each path, all separated by U+001F; only as many files as fit in
// limit bytes, in order ("show" when not even the first does).
Handoff handoffPayload(const std::vector<std::string>& files, size_t limit);
// The paths of an "open" payload; empty for anything else.
std::vector<std::string> handoffFiles(std::string_view payload);

// The instance name keeps development and release builds apart.
std::string instanceNameFor(bool devBuild);

}  // namespace dorvo
