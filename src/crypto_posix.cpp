/*
 * Gets random bytes and SHA-1 digests from OpenSSL.
 */
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "crypto.h"

namespace dorvo {

void randomBytes(unsigned char* out, size_t n) {
  // RAND_bytes reports success only as 1; other results must not let the buffer pass as random.
  if (RAND_bytes(out, int(n)) != 1) throw std::runtime_error("no random bytes");
}

std::array<unsigned char, 20> sha1(std::string_view data) {
  std::array<unsigned char, 20> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
  return digest;
}

}  // namespace dorvo
