/*
 * Turns a start's arguments into absolute paths, and packs such paths into one text that
 * handoffFiles splits again, so both sides must agree on the "open" prefix and the separator.
 */
#include "cmdline.h"

#include "paths.h"

namespace dorvo {

CommandLine parseArgs(const std::vector<std::string>& args, const std::string& cwd,
                      const std::function<void(const std::string& pid)>& waitAfter) {
  CommandLine cl;
  for (const std::string& arg : args) {
    if (arg == "--restarted") {
      cl.restarted = true;
    } else if (arg.starts_with("--after=")) {
      // 8 is the length of "--after=", so "--after=42" passes "42".
      waitAfter(arg.substr(8));
    } else if (arg.starts_with("--")) {
      continue;
    } else if (arg.empty()) {
      continue;  // names no file
    } else if (absolutePath(arg)) {
      cl.files.push_back(cleanPath(arg));
    } else if (!cwd.empty()) {
      cl.files.push_back(joinPath(cwd, arg));
    }
  }
  return cl;
}

Handoff handoffPayload(const std::vector<std::string>& files, size_t limit) {
  std::string out = "open";
  size_t taken = 0;
  // Each path costs its length plus one separator: with limit 12, "/a" brings the length from 4 to
  // 7 and "/bcd" brings it to 12, so a third file is left over.
  for (; taken < files.size() && out.size() + 1 + files[taken].size() <= limit; ++taken) {
    out += kHandoffSep;
    out += files[taken];
  }
  return {taken ? std::move(out) : "show", files.size() - taken};
}

std::vector<std::string> handoffFiles(std::string_view payload) {
  std::vector<std::string> files;
  if (!payload.starts_with("open\x1f")) return files;
  payload.remove_prefix(5);
  for (;;) {
    auto sep = payload.find(kHandoffSep);
    files.emplace_back(payload.substr(0, sep));
    if (sep == std::string_view::npos) break;
    payload.remove_prefix(sep + 1);
  }
  return files;
}

std::string instanceNameFor(bool devBuild) { return devBuild ? "Dorvo-dev-main" : "Dorvo-main"; }

}  // namespace dorvo
