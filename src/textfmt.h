#pragma once
// Small text helpers shared by the log messages and the data files.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace dorvo {

// Whether the text is UTF-8 throughout (no overlong forms, no surrogates).
bool validUtf8(std::string_view s);

// The text with every byte that is not part of a UTF-8 character replaced by U+FFFD, for showing
// names that come from the file system.
std::string readableText(std::string_view s);

// The first n characters (code points) of a UTF-8 text; "%.40s" in log formats.
std::string cutChars(std::string_view s, size_t n);

// A text in double quotes with backslash escapes for quotes, backslashes and characters that
// cannot be printed ("%q"); with maxChars, only the first maxChars characters ("%.120q").
std::string quoteText(std::string_view s, size_t maxChars = std::string_view::npos);

// A duration with unit letters: 730ms, 1.25s, 42s, 3m5s, 1h0m0s.
std::string durationText(std::chrono::nanoseconds d);

// Rounds to the nearest multiple of unit, halves away from zero.
std::chrono::nanoseconds roundTo(std::chrono::nanoseconds d, std::chrono::nanoseconds unit);

// Bytes as lower-case hexadecimal digits, two per byte.
std::string hexLower(const unsigned char* bytes, size_t n);

// Lower case for ASCII and the common Latin, Greek and Cyrillic capitals; other characters stay.
std::string toLower(std::string_view s);

// Equal without regard to case, in the sense of toLower.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace dorvo
