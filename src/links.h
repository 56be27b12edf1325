#pragma once
// Which links from a document may be opened, and in what form.
#include <string>
#include <string_view>

namespace dorvo {

inline constexpr size_t kMaxLinkBytes = 2048;

// An http(s) link with a host, or a mailto link, at most 2048 bytes: answers it in normalised form
// (scheme in lower case, characters outside URLs percent-encoded); "" for anything else.
std::string allowedLink(std::string_view text);

}  // namespace dorvo
