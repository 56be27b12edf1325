/*
 * Decides what kind of target may be opened and puts font family names in order for display. A
 * target passes the control character check first, then is judged by its scheme, and only one
 * without a scheme is tried as a path.
 */
#include "win/shellrules.h"

#include <algorithm>
#include <array>

#include "paths.h"
#include "textfmt.h"

namespace dorvo::win {
namespace {

constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "mailto", "ms-settings"};

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme in front of ":", "" when there is none. One letter is a drive ("C:/…"), not a scheme.
std::string_view schemeOf(std::string_view text) {
  size_t colon = text.find(':');
  // A colon at 0 or 1 gives no scheme, so "C:/x" goes on to the path check.
  if (colon == std::string_view::npos || colon < 2 || !isAlpha(text[0])) return {};
  for (char c : text.substr(0, colon)) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return text.substr(0, colon);
}

}  // namespace

TargetKind openTargetKind(std::string_view target) {
  if (target.empty()) return TargetKind::Refused;
  // Unsigned, so that UTF-8 bytes from 0x80 up do not count as negative and fall below 0x20.
  for (unsigned char c : target) {
    if (c < 0x20 || c == 0x7F) return TargetKind::Refused;
  }
  if (std::string_view scheme = schemeOf(target); !scheme.empty()) {
    std::string lower = toLower(scheme);
    // The list is in lower case, hence the lowered copy: "HTTPS:" matches. A scheme not listed is
    // refused here and never tried as a path.
    return std::find(kSchemes.begin(), kSchemes.end(), lower) != kSchemes.end() ? TargetKind::Address
                                                                                : TargetKind::Refused;
  }
  return absolutePath(target) ? TargetKind::Path : TargetKind::Refused;
}

std::vector<std::string> familyList(const std::set<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  for (const auto& name : names) {
    if (!name.empty() && name[0] != '@') keyed.emplace_back(toLower(name), name);
  }
  // Names with equal keys keep the set's byte order, so "Arial" comes before "arial" each time.
  std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (auto& [key, name] : keyed) out.push_back(std::move(name));
  return out;
}

}  // namespace dorvo::win
