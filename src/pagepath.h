#pragma once
// Paths as the page carries them. A path on Linux is bytes, but the page's messages are JSON, which
// holds only UTF-8 text. A path that is UTF-8 travels as it is; any other travels as a file URI,
// "file://" followed by the path with "%" and every byte outside a UTF-8 character written as %XX
// (so "/a/\xFF.pdf" becomes "file:///a/%FF.pdf"). No absolute path begins with "file:", so the two
// forms never meet, and hostPath gives back exactly the bytes that pagePath was given.
#include <string>
#include <string_view>

namespace dorvo {

// The path in the form the page carries.
std::string pagePath(std::string_view path);

// The path a text from the page names: a file URI decoded, any other text as it is.
std::string hostPath(std::string_view text);

}  // namespace dorvo
