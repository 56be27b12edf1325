/*
 * Converts between a path's raw bytes and text that can travel as JSON. pagePath leaves ordinary
 * UTF-8 alone and escapes the rest, and hostPath undoes exactly that, so a change to one needs the
 * matching change in the other.
 */
#include "pagepath.h"

#include <fmt/format.h>

#include "textfmt.h"

namespace dorvo {
namespace {

constexpr std::string_view kFileURI = "file://";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The length of the UTF-8 character at the start of s; 0 when none begins there.
size_t charLength(std::string_view s) {
  // Tries the shortest prefix first: for the bytes C3 A9 one byte fails and two pass, so the
  // answer is 2.
  for (size_t n = 1; n <= 4 && n <= s.size(); ++n) {
    if (validUtf8(s.substr(0, n))) return n;
  }
  return 0;
}

}  // namespace

std::string pagePath(std::string_view path) {
  if (validUtf8(path) && !path.starts_with("file:")) return std::string(path);
  std::string out(kFileURI);
  for (size_t i = 0; i < path.size();) {
    // A literal % is escaped too, as %25; otherwise a file named "%41" would come back as "A".
    size_t n = path[i] == '%' ? 0 : charLength(path.substr(i));
    if (n == 0) {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(path[i]));
      ++i;
    } else {
      out.append(path.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string hostPath(std::string_view text) {
  if (!text.starts_with(kFileURI)) return std::string(text);
  std::string out;
  for (size_t i = kFileURI.size(); i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text, so a cut-off "%F" at the end fails. For "%FF" the byte
    // is 15 * 16 + 15 = 255.
    int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    int low = high >= 0 ? hexValue(text[i + 2]) : -1;
    if (low < 0) return std::string(text);  // not our form: it names no file
    out += char(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace dorvo
