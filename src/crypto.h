#pragma once
// The two cryptographic primitives the core needs, from the system's own library.
#include <array>
#include <cstddef>
#include <string_view>

namespace dorvo {

// Fills the buffer from the system's secure random source; throws when it has none.
void randomBytes(unsigned char* out, size_t n);

std::array<unsigned char, 20> sha1(std::string_view data);

}  // namespace dorvo
