/*
 * Parses minisign public key and signature files and checks them with libsodium's Ed25519 and
 * BLAKE2b. The parsers split text into lines, check each comment prefix and decode every Base64
 * line to an exact byte count, refusing anything else with one fixed sentence. Digest hashes a
 * download as it streams in. verify checks the key id and the signature over that digest, then
 * hands the trusted comment to verify_trusted_comment.
 */
#include "updates/minisign.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tolvane::updates::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kBadKey = "The update public key is not a valid minisign public key.";
constexpr std::string_view kBadSignature = "The update signature is not a valid minisign signature.";

void ensure_sodium() {
  // Idempotent and thread-safe; it fails only without a random source, which
  // verification does not use.
  static const int ready = sodium_init();
  (void)ready;
}

// The lines of `text` without their "\n" or "\r\n" endings.
std::vector<std::string_view> lines_of(std::string_view text) {
  // Example: "a\r\nb\n" gives ["a", "b"], since a final "\n" adds no line, while "a\n\n" gives
  // ["a", ""].
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Strict Base64 (standard alphabet, padding required) of exactly `size` bytes. An empty
// line is refused here: libsodium must never be handed an empty (null) buffer.
bool decode_exact(std::string_view base64, unsigned char* out, std::size_t size) {
  if (base64.empty()) return false;
  // Decoded bytes never outnumber their Base64 characters, so this buffer always fits.
  std::vector<unsigned char> bytes(base64.size());
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), base64.data(), base64.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  // end must reach the last character, so trailing text is refused, and the decoded length must
  // match exactly.
  if (end != base64.data() + base64.size() || length != size) return false;
  std::memcpy(out, bytes.data(), size);
  return true;
}

}  // namespace

Result<PublicKey> parse_public_key_file(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return fail(std::string(kBadKey));
  // Two algorithm bytes, an 8-byte key id and a 32-byte Ed25519 key make 42.
  unsigned char raw[42];
  // A key line that decodes to other than 42 bytes, or lacks the "Ed" tag, is refused.
  if (!decode_exact(lines[1], raw, sizeof raw) || raw[0] != 'E' || raw[1] != 'd') return fail(std::string(kBadKey));
  PublicKey key;
  std::memcpy(key.key_id.data(), raw + 2, 8);
  std::memcpy(key.key.data(), raw + 10, 32);
  return key;
}

Result<PublicKey> parse_public_key_setting(std::string_view base64) {
  // A key file is about a hundred bytes; anything far larger is not one.
  if (base64.empty() || base64.size() > 4096) return fail(std::string(kBadKey));
  std::string file(base64.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), base64.data(), base64.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != base64.data() + base64.size()) {
    return fail(std::string(kBadKey));
  }
  file.resize(length);
  return parse_public_key_file(file);
}

Result<Signature> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  // lines[0] is the untrusted comment, lines[1] the signature, lines[2] the trusted comment and
  // lines[3] its signature.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return fail(std::string(kBadSignature));
  }
  // Blank lines after the fourth are allowed; any text there is refused.
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) return fail(std::string(kBadSignature));
  }
  // Two algorithm bytes, the 8-byte key id and the 64-byte signature make 74.
  unsigned char raw[74];
  if (!decode_exact(lines[1], raw, sizeof raw)) return fail(std::string(kBadSignature));
  // The legacy tag gets its own sentence, checked before the generic test for "ED".
  if (raw[0] == 'E' && raw[1] == 'd') {
    return fail("The update signature uses the legacy unhashed form, which this app does not accept.");
  }
  if (raw[0] != 'E' || raw[1] != 'D') return fail(std::string(kBadSignature));
  Signature signature;
  std::memcpy(signature.key_id.data(), raw + 2, 8);
  std::memcpy(signature.signature.data(), raw + 10, 64);
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  if (!decode_exact(lines[3], signature.comment_signature.data(), signature.comment_signature.size())) {
    return fail(std::string(kBadSignature));
  }
  return signature;
}

Digest::Digest() {
  ensure_sodium();
  // An unkeyed hash of crypto_generichash_BYTES_MAX bytes, which is 64, the size of FileDigest.
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Digest::update(std::string_view bytes) {
  crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

FileDigest Digest::finish() {
  FileDigest digest{};
  crypto_generichash_final(&state_, digest.data(), digest.size());
  return digest;
}

Status verify_trusted_comment(const PublicKey& key, const Signature& signature) {
  ensure_sodium();
  // The key id is compared first, so a different signer gets a clear sentence rather than a failed
  // check.
  if (signature.key_id != key.key_id) return fail("The update was signed with a different key.");
  // The trusted comment is signed together with the file's signature.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  // The signed message is the 64 signature bytes followed by the comment text, so a comment cannot
  // be moved onto another signature.
  signed_comment += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.comment_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail("The trusted comment of the update signature does not verify.");
  }
  return {};
}

Status verify(const PublicKey& key, const Signature& signature, const FileDigest& digest) {
  ensure_sodium();
  if (signature.key_id != key.key_id) return fail("The update was signed with a different key.");
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0) {
    return fail("The update signature does not match the downloaded file.");
  }
  // The comment is checked last, so a file that does not match is reported ahead of a changed
  // comment.
  return verify_trusted_comment(key, signature);
}

}  // namespace tolvane::updates::minisign
