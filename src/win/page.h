#pragma once
// Reading what a page sends and answering what it asks of the app origin.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filebody.h"
#include "win/frame.h"

namespace dorvo::win {

// The application's answer to a request on the app origin.
struct Answer {
  std::string body;
  std::string type;
  bool handled = false;
  std::shared_ptr<FileBody> file{};  // instead of body: an open document, served by byte ranges
};

// What the engine is given for a request.
struct Response {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Instead of body: the bytes from..from+length of a file, which the engine reads in pieces on a
  // thread of its own, never on the UI thread.
  std::shared_ptr<FileBody> file{};
  int64_t from = 0, length = 0;
  bool operator==(const Response&) const = default;
};

// A "Range" header's one byte range within a body of size bytes.
struct ByteRange {
  enum Kind { Whole, Part, Unsatisfiable } kind = Whole;
  int64_t from = 0, length = 0;
};
// "bytes=A-B", "bytes=A-" and "bytes=-N" ask for a part; a start past the end (or an empty
// suffix) cannot be satisfied; no header, several ranges or anything malformed mean the whole.
ByteRange byteRange(std::string_view header, int64_t size);

// 200 with the answer, or 404 "not found"; never cached, never sniffed. A file answer also offers
// ranges: range (the request's "Range" header) gives 206 with the part, or 416.
Response responseFor(Answer answer, std::string_view range = {});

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
