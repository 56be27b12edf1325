/*
 * Gets random bytes and SHA-1 digests from Windows CNG, turning a failed call into an exception.
 */
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "crypto.h"

namespace dorvo {

void randomBytes(unsigned char* out, size_t n) {
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, ULONG(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    throw std::runtime_error("no random bytes");
  }
}

std::array<unsigned char, 20> sha1(std::string_view data) {
  std::array<unsigned char, 20> digest{};
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA1_ALGORITHM, nullptr, 0));
  // Each step runs only if those before it succeeded, so no null handle is passed on.
  ok = ok && BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
  ok = ok && BCRYPT_SUCCESS(BCryptHashData(hash, (PUCHAR)data.data(), ULONG(data.size()), 0));
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), ULONG(digest.size()), 0));
  // The hash goes before the provider it was made from, and both go before the throw, so a failure
  // leaks neither.
  if (hash) BCryptDestroyHash(hash);
  if (alg) BCryptCloseAlgorithmProvider(alg, 0);
  if (!ok) throw std::runtime_error("no SHA-1");
  return digest;
}

}  // namespace dorvo
