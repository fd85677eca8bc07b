// The browser host's call proofs made as the page makes them (HMAC-SHA256 keyed with the
// token's 32 bytes, SHA-256 of the body), with OpenSSL rather than the host's own code, so
// the tests check the host against an independent maker.
#pragma once

#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstddef>
#include <string>

namespace tolvane::testing {

inline std::string to_hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// The HMAC of `text` keyed with `token` (64 hex digits), in hex.
inline std::string hmac_hex(const std::string& token, const std::string& text) {
  unsigned char key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(std::stoi(token.substr(i * 2, 2), nullptr, 16));
  unsigned char out[32];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key, sizeof key, reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, &size);
  return to_hex(out, size);
}

inline std::string sha256_hex(const std::string& body) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), out);
  return to_hex(out, sizeof out);
}

}  // namespace tolvane::testing
