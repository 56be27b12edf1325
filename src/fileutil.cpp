/*
 * Words errors and builds the write of a single block on writeFileFrom.
 */
#include "fileutil.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace dorvo {

std::string osError(std::string_view op, std::string_view path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty()) reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
  std::string out(op);
  out += ' ';
  out += path;
  out += ": ";
  return out + reason;
}

std::string writeFile(const std::string& path, std::string_view data, unsigned mode, bool sync) {
  bool given = false;
  // The first call gives the data and the second an empty view, which ends the writing; empty data
  // leaves an empty file.
  auto once = [&](std::string&) { return std::exchange(given, true) ? std::string_view() : data; };
  return writeFileFrom(path, once, mode, sync);
}

}  // namespace dorvo
