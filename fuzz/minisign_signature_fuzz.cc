// The minisign signature file that comes with an update, the version its trusted comment
// names, then its checks against a key and a digest it was not made for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/check.h"
#include "updates/minisign.h"
#include "updates/updater.h"

using namespace tolvane::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto signature = minisign::parse_signature(text);
  if (!signature) return 0;
  // A well-formed key whose secret half the input cannot know, with the signature's key
  // id so that the signature checks themselves run.
  static const minisign::PublicKey known = [] {
    minisign::PublicKey key;
    unsigned char seed[crypto_sign_SEEDBYTES] = {7};
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    if (sodium_init() < 0 || crypto_sign_seed_keypair(key.key.data(), secret, seed) != 0) std::abort();
    return key;
  }();
  minisign::PublicKey key = known;
  key.key_id = signature->key_id;
  minisign::Digest digest;
  digest.update(text);
  FUZZ_CHECK(!minisign::verify(key, *signature, digest.finish()).ok());
  FUZZ_CHECK(!minisign::verify_trusted_comment(key, *signature).ok());
  // The version the trusted comment names, read before anything is downloaded.
  auto version = signed_version(signature->trusted_comment);
  if (version) FUZZ_CHECK(!version->empty());
  return 0;
}
