/*
 * Takes a link apart, checks each part and builds the answer anew, so the result is either empty
 * or a normalised URL. The scheme decides how much is checked: web links need a host and permitted
 * characters around it, while mailto skips that step. Encoding comes last, once the escapes
 * already present are known to be well formed.
 */
#include "links.h"

#include <fmt/format.h>

#include <cctype>

namespace dorvo {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters that may stand in a URL as they are (RFC 3986 unreserved and reserved, and '%').
bool urlChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  static const std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
  return allowed.find(char(c)) != std::string_view::npos;
}

bool hostChar(unsigned char c) {
  return std::isalnum(c) || c >= 0x80 || std::string_view("-._~!$&'()*+,;=%:[]@").find(char(c)) != std::string_view::npos;
}

}  // namespace

std::string allowedLink(std::string_view text) {
  // Measured before trimming, so surrounding spaces count; encoding can make the answer longer
  // than this.
  if (text.size() > kMaxLinkBytes) return "";
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);

  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  std::string scheme(text.substr(0, colon));
  for (char& c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
    c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string_view rest = text.substr(colon + 1);

  // Control characters make no URL; a percent sign must start an escape.
  for (size_t i = 0; i < rest.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(rest[i]);
    if (c < 0x20 || c == 0x7f) return "";
    // "%2F" passes, while "%zz" or a "%2" at the very end fails.
    if (c == '%' && (i + 2 >= rest.size() || !isHex(rest[i + 1]) || !isHex(rest[i + 2]))) return "";
  }

  if (scheme == "http" || scheme == "https") {
    if (!rest.starts_with("//")) return "";
    std::string_view authority = rest.substr(2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    auto at = authority.rfind('@');
    std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    // A bracketed IPv6 address has colons of its own, so it is not cut.
    if (!host.empty() && host.front() != '[') host = host.substr(0, host.find(':'));
    if (host.empty()) return "";
    for (char c : authority) {
      if (!hostChar(static_cast<unsigned char>(c))) return "";
    }
  } else if (scheme != "mailto") {
    return "";
  }

  std::string out = scheme + ":";
  for (char ch : rest) {
    auto c = static_cast<unsigned char>(ch);
    // '%' counts as a URL character, so an existing %20 is not encoded twice; a space becomes %20.
    if (urlChar(c)) {
      out += ch;
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace dorvo
