/*
 * Walks UTF-8 text for checking, cutting, quoting and lower-casing, and writes durations and bytes
 * as text. The text functions share decodeAt, which moves the index past one whole character or
 * one bad byte, so their loops advance on damaged input too. They differ in what a bad byte
 * becomes: a failure, U+FFFD, an escape or the byte itself. Durations are split with whole-number
 * arithmetic, so no floating-point rounding enters.
 */
#include "textfmt.h"

#include <fmt/format.h>

#include <cstdint>

namespace dorvo {
namespace {

// Lies above 0x10FFFF, the highest value decodeAt accepts, so it cannot be mistaken for a decoded
// character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at s[i]; answers kInvalid and advances one byte on a bad sequence.
char32_t decodeAt(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // The lead byte gives the length. 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could
  // only start overlong forms, so they get 0. The 0xE0 branch also catches 0xF5 and above, which
  // the next line sets back to 0.
  int len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (b >= 0xF5) len = 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return kInvalid;
  }
  // Keeps the payload bits of the lead byte: five, four or three for lengths 2, 3 and 4. For C3 A9
  // that is 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
  char32_t c = b & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) {
    auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) {
      // Only the lead byte is passed over, so the byte that broke the sequence is decoded afresh
      // and a valid character starting there is kept.
      ++i;
      return kInvalid;
    }
    c = (c << 6) | (t & 0x3F);
  }
  // Two-byte overlong forms need no test here, because lead bytes below 0xC2 were already refused.
  bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kInvalid;
  }
  i += len;
  return c;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Letters, marks, digits, punctuation, symbols and the plain space print as they are; controls,
// other spaces, invisible format characters, private use and non-characters are escaped.
bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;
  if (c == 0x0600 || c == 0x0601 || c == 0x0602 || c == 0x0603 || c == 0x0604 || c == 0x0605 ||
      c == 0x061C || c == 0x06DD || c == 0x070F || c == 0x1680 || c == 0x180E)
    return false;
  if (c >= 0x2000 && c <= 0x200F) return false;
  if (c >= 0x2028 && c <= 0x202F) return false;
  if (c >= 0x205F && c <= 0x206F) return false;
  if (c == 0x3000 || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  // The mask matches the last two code points of each plane, for example 0xFFFE and 0x1FFFF.
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
  if (c >= 0xF0000) return false;
  return true;
}

// Maps one code point to one code point, so lower-casing never changes the number of characters.
char32_t lowerChar(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return 'i';
    // The lower case of this letter is in the Latin-1 block, not beside it as with its neighbours.
    if (c == 0x178) return 0xFF;
    // In this block a capital is directly followed by its small letter, but whether capitals are
    // even or odd changes between ranges: 0x100 becomes 0x101, 0x139 becomes 0x13A.
    bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (evenUpper && c % 2 == 0) return c + 1;
    if (oddUpper && c % 2 == 1) return c + 1;
    return c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// Formats n/unitSize with up to `prec` fractional digits, trailing zeros dropped: 1250 ms -> "1.25".
std::string fraction(uint64_t n, uint64_t unitSize) {
  std::string s = std::to_string(n / unitSize);
  uint64_t rest = n % unitSize;
  if (rest == 0) return s;
  std::string frac;
  // Takes one digit per power of ten, so unitSize must itself be one. Leading zeros are kept: 1050
  // with unit 1000 leaves 50, gives "050" and ends as "1.05".
  for (uint64_t step = unitSize / 10; step > 0; step /= 10) {
    frac += char('0' + rest / step);
    rest %= step;
  }
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return s + "." + frac;
}

}  // namespace

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (decodeAt(s, i) == kInvalid) return false;
  }
  return true;
}

std::string readableText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    if (decodeAt(s, i) == kInvalid) {
      // Each bad byte gets its own mark of three bytes, so the result can outgrow the reserved
      // size.
      out += "\uFFFD";
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

std::string cutChars(std::string_view s, size_t n) {
  size_t i = 0;
  // A bad byte counts as one character, and the cut never falls inside a valid sequence.
  for (size_t count = 0; i < s.size() && count < n; ++count) decodeAt(s, i);
  return std::string(s.substr(0, i));
}

std::string quoteText(std::string_view s, size_t maxChars) {
  std::string out = "\"";
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < maxChars; ++count) {
    size_t start = i;
    char32_t c = decodeAt(s, i);
    if (c == kInvalid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[start]));
      continue;
    }
    // Inside this switch, continue goes on with the next character of the loop; only the default
    // case reaches the printable test.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (printable(c)) {
      out.append(s.substr(start, i - start));
    } else if (c < 0x80) {
      out += fmt::format("\\x{:02x}", uint32_t(c));
    } else if (c < 0x10000) {
      out += fmt::format("\\u{:04x}", uint32_t(c));
    } else {
      out += fmt::format("\\U{:08x}", uint32_t(c));
    }
  }
  return out + "\"";
}

std::string durationText(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive value does
  // not fit the signed type.
  uint64_t u = ns < 0 ? uint64_t(0) - uint64_t(ns) : uint64_t(ns);
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000'000) return sign + fraction(u, 1000) + "\u00b5s";
  if (u < 1000'000'000) return sign + fraction(u, 1000'000) + "ms";
  uint64_t secNs = u % 60'000'000'000ULL;
  uint64_t totalMin = u / 60'000'000'000ULL;
  std::string out = sign;
  if (totalMin >= 60) out += std::to_string(totalMin / 60) + "h";
  // Tests the total, so zero minutes still appear after hours: 3600 s gives totalMin 60 and
  // "1h0m0s".
  if (totalMin > 0) out += std::to_string(totalMin % 60) + "m";
  return out + fraction(secNs, 1000'000'000) + "s";
}

std::chrono::nanoseconds roundTo(std::chrono::nanoseconds d, std::chrono::nanoseconds unit) {
  // A zero or negative unit leaves the duration as it is, which also keeps the remainder below
  // from dividing by zero.
  if (unit.count() <= 0) return d;
  int64_t n = d.count(), m = unit.count();
  int64_t r = n % m;
  if (n < 0) {
    // The remainder takes the sign of n, so it is made positive first. For -1500 and unit 1000, r
    // is 500, a half, and the result is -1500 + 500 - 1000 = -2000.
    r = -r;
    return std::chrono::nanoseconds(r + r < m ? n + r : n + r - m);
  }
  return std::chrono::nanoseconds(r + r < m ? n - r : n - r + m);
}

std::string hexLower(const unsigned char* bytes, size_t n) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 15];
  }
  return out;
}

std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t c = decodeAt(s, i);
    if (c == kInvalid) {
      // Bad bytes pass through unchanged, so equalFold still tells apart texts that differ only in
      // them.
      out.append(s.substr(start, i - start));
    } else {
      appendUtf8(out, lowerChar(c));
    }
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) { return toLower(a) == toLower(b); }

}  // namespace dorvo
