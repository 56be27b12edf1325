#pragma once
// Reading what a page sends and answering what it asks of the app origin.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/frame.h"

namespace dorvo::win {

// The application's answer to a request on the app origin.
struct Answer {
  std::string body;
  std::string type;
  bool handled = false;
};

// What the engine is given for a request.
struct Response {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool operator==(const Response&) const = default;
};

// 200 with the answer, or 404 "not found"; never cached, never sniffed.
Response responseFor(Answer answer);

struct UrlParts {
  std::string host;  // with the port when there is one
  std::string path;  // percent-decoded, without query and fragment
};
// The parts of an absolute URL ("scheme://host/path?query"); none when it does not parse.
std::optional<UrlParts> splitUrl(std::string_view url);

// The bars of a "bands" message ({"c":"bands","a":[[top,bottom,left,right],...]}); none when the
// text is not such a message.
std::optional<std::vector<Split>> parseBands(std::string_view text);

// The paths of dropped objects, looking at the first 32 only; objects that are no files (none)
// are skipped.
std::vector<std::string> filePaths(const std::vector<std::optional<std::string>>& objects);

// The page's name in logs: the URL after its last "/".
std::string pageName(std::string_view url);

}  // namespace dorvo::win
