/*
 * Turns text from a page into checked values and the application's answers into HTTP-style
 * responses. A request's URL is split into host and decoded path; the answer then goes through
 * responseFor, which asks byteRange what part of a file is wanted and builds status and headers to
 * match. Malformed input yields none or a default instead of an exception. The functions share no
 * state, so each can be called on its own.
 */
#include "win/page.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace dorvo::win {
namespace {

constexpr size_t kMaxDropped = 32;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both hex digits must be there: in "a%4" the sign is at 1 and 1 + 2 reaches the size 3, so
    // the text is refused.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += char(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool schemeChar(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

}  // namespace

ByteRange byteRange(std::string_view header, int64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return {};
  std::string_view range = header.substr(kUnit.size());
  size_t dash = range.find('-');
  // One dash and digits only: the comma in "0-1,4-5" fails here, so a request for several ranges
  // gets the whole body.
  if (dash == std::string_view::npos || range.find_first_not_of("0123456789-") != std::string_view::npos ||
      range.find('-', dash + 1) != std::string_view::npos) {
    return {};
  }
  // Digits only, and no more than a file size can have.
  auto number = [](std::string_view d, int64_t& out) {
    // Eighteen digits stay below 10^18, so the sum below cannot overflow int64_t.
    if (d.empty() || d.size() > 18) return false;
    out = 0;
    for (char c : d) out = out * 10 + (c - '0');
    return true;
  };
  int64_t a = 0, b = 0;
  bool hasA = number(range.substr(0, dash), a), hasB = number(range.substr(dash + 1), b);
  if (!hasA && !hasB) return {};
  if (!hasA) {  // the last b bytes
    if (b == 0 || size == 0) return {ByteRange::Unsatisfiable};
    // Of 1000 bytes, "bytes=-300" gives 300 from offset 700; "bytes=-5000" is cut to all 1000 from
    // offset 0, still as a part.
    int64_t n = std::min(b, size);
    return {ByteRange::Part, size - n, n};
  }
  if (hasB && b < a) return {};
  // Offsets count from 0, so a start equal to the size is already past the end; in an empty file
  // every start is.
  if (a >= size) return {ByteRange::Unsatisfiable};
  // The end is inclusive and cut to the last byte: "bytes=900-2000" of 1000 ends at 999, which
  // makes 999 - 900 + 1 = 100 bytes.
  int64_t last = hasB ? std::min(b, size - 1) : size - 1;
  return {ByteRange::Part, a, last - a + 1};
}

Response responseFor(Answer answer, std::string_view range) {
  Response r;
  if (answer.handled && answer.file) {
    int64_t size = answer.file->size();
    ByteRange part = byteRange(range, size);
    std::string contentRange;
    if (part.kind == ByteRange::Unsatisfiable) {
      r.status = 416;
      r.reason = "Range Not Satisfiable";
      contentRange = "bytes */" + std::to_string(size);
    } else {
      // byteRange leaves the length 0 for a whole body; without the real size here, Content-Length
      // would say 0.
      if (part.kind == ByteRange::Whole) part = {ByteRange::Whole, 0, size};
      r.status = part.kind == ByteRange::Part ? 206 : 200;
      r.reason = part.kind == ByteRange::Part ? "Partial Content" : "OK";
      if (part.kind == ByteRange::Part) {
        // Content-Range names the last byte, not the one after it: 100 bytes from 900 of 1000 read
        // "bytes 900-999/1000".
        contentRange = "bytes " + std::to_string(part.from) + "-" + std::to_string(part.from + part.length - 1) +
                       "/" + std::to_string(size);
      }
      r.file = std::move(answer.file);
      r.from = part.from;
      r.length = part.length;
    }
    // After a 416 no file is attached and the length is still 0, so Content-Length matches the
    // empty body.
    r.headers = {{"Content-Type", std::move(answer.type)},
                 {"Cache-Control", "no-store"},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Accept-Ranges", "bytes"},
                 {"Content-Length", std::to_string(r.length)}};
    if (!contentRange.empty()) r.headers.emplace_back("Content-Range", std::move(contentRange));
    return r;
  }
  if (answer.handled) {
    r.status = 200;
    r.reason = "OK";
    r.body = std::move(answer.body);
  } else {
    r.status = 404;
    r.reason = "Not Found";
    answer.type = "text/plain";
    r.body = "not found";
  }
  r.headers = {{"Content-Type", std::move(answer.type)},
               {"Cache-Control", "no-store"},
               {"X-Content-Type-Options", "nosniff"}};
  return r;
}

std::optional<UrlParts> splitUrl(std::string_view url) {
  size_t colon = url.find("://");
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    if (!schemeChar(url[i], i == 0)) return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // Anything up to the last "@" is user information: "me@host:80" leaves "host:80".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view path = end == std::string_view::npos ? "" : rest.substr(end);
  // Query and fragment are cut before decoding, so an encoded "%3F" stays in the path as a "?"
  // instead of ending it.
  path = path.substr(0, path.find_first_of("?#"));
  auto decoded = percentDecoded(path);
  if (!decoded) return std::nullopt;
  return UrlParts{std::string(authority), std::move(*decoded)};
}

std::optional<std::vector<Split>> parseBands(std::string_view text) {
  // With exceptions off, bad JSON comes back as a discarded value, tested next.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto a = j.find("a");
  if (a == j.end() || !a->is_array()) return std::nullopt;
  std::vector<Split> out;
  for (const auto& entry : *a) {
    // One bad entry refuses the whole message, so the caller never gets half a set; an empty array
    // is valid and gives an empty list.
    if (!entry.is_array() || entry.size() != 4) return std::nullopt;
    Split s{};
    for (size_t i = 0; i < 4; ++i) {
      if (!entry[i].is_number()) return std::nullopt;
      s[i] = entry[i].get<double>();
    }
    out.push_back(s);
  }
  return out;
}

std::vector<std::string> filePaths(const std::vector<std::optional<std::string>>& objects) {
  std::vector<std::string> paths;
  // The limit counts objects looked at, not paths found: a file in place 33 is left out even when
  // the first 32 held none.
  for (size_t i = 0; i < objects.size() && i < kMaxDropped; ++i) {
    if (objects[i]) paths.push_back(*objects[i]);
  }
  return paths;
}

std::string pageName(std::string_view url) {
  size_t slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

}  // namespace dorvo::win
