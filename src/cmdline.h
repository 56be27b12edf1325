#pragma once
// The command line and the text a second start hands to the running instance.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvo {

inline constexpr char kHandoffSep = '\x1f';
inline constexpr size_t kMaxStartFiles = 10;

struct CommandLine {
  bool restarted = false;
  std::vector<std::string> files;  // absolute, in argument order
};

// Reads the arguments after the program name. Relative files are made absolute against cwd (an
// empty cwd drops them); "--after=PID" calls waitAfter with PID before later arguments are read;
// other "--" arguments are ignored.
CommandLine parseArgs(const std::vector<std::string>& args, const std::string& cwd,
                      const std::function<void(const std::string& pid)>& waitAfter);

// "show", or "open" followed by each path, all separated by U+001F.
std::string handoffPayload(const std::vector<std::string>& files);
// The paths of an "open" payload; empty for anything else.
std::vector<std::string> handoffFiles(std::string_view payload);

// The instance name keeps development and release builds apart.
std::string instanceNameFor(bool devBuild);

}  // namespace dorvo
