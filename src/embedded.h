#pragma once
#include <map>
#include <optional>
#include <string_view>

namespace dorvo {
// Files carried inside the program: the page's files by their path below embedded/ ("ui/index.html"),
// and the bridge script as "bridge.js".
const std::map<std::string_view, std::string_view>& embeddedFiles();

inline std::optional<std::string_view> embeddedFile(std::string_view path) {
  auto& files = embeddedFiles();
  auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  return it->second;
}
}  // namespace dorvo
