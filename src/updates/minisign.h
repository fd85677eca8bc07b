// Minisign signatures, checked with libsodium: the public key of the build settings and
// the signature file that comes with an update. Only the prehashed form ("ED": Ed25519
// over the BLAKE2b-512 digest of the file) is accepted, and the trusted comment's own
// signature must hold too.
#pragma once

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tolvane::updates::minisign {

using KeyId = std::array<unsigned char, 8>;
using FileDigest = std::array<unsigned char, 64>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> comment_signature{};
};

// A public key file's text: an "untrusted comment:" line, then the key line.
Result<PublicKey> parse_public_key_file(std::string_view text);

// The build setting: the Base64 of a public key file.
Result<PublicKey> parse_public_key_setting(std::string_view base64);

// A signature file's text: untrusted comment, signature, trusted comment, comment signature.
Result<Signature> parse_signature(std::string_view text);

// BLAKE2b-512 over a file fed in pieces, as the prehashed signature covers it.
class Digest {
 public:
  Digest();
  void update(std::string_view bytes);
  FileDigest finish();

 private:
  crypto_generichash_state state_;
};

// Succeeds only when `signature` was made by `key` over the file with `digest` and its
// trusted comment is the signer's. Fails with one sentence saying which check failed.
Status verify(const PublicKey& key, const Signature& signature, const FileDigest& digest);

// Succeeds when the trusted comment of `signature` is the signer of `key`'s own, which can
// be known before the file is there (it does not say the file matches: `verify` does).
Status verify_trusted_comment(const PublicKey& key, const Signature& signature);

}  // namespace tolvane::updates::minisign
