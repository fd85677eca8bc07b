/*
 * Makes and checks the HMAC-SHA256 proofs of call_proof.h with libsodium. parse_call_proof splits
 * a call's proof and checks its form. check_call_proof then recomputes the MAC over the context,
 * method, path, time, nonce and digest. Only once the MAC fits does it judge the time against the
 * window and the given SeenProofs, and it remembers each (time, nonce) pair it accepts.
 * body_matches stays separate: the caller runs it on the body it reads. host_answer uses the same
 * mac_of with the other context text, and token_key turns the 64-digit token into the key that
 * both need.
 */
#include "host/browser/call_proof.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>

namespace tolvane::host {

namespace {

// Nonces are 32 hexadecimal digits (16 bytes); digests and MACs are 64 (32 bytes, the size of
// SHA-256 and of HMAC-SHA256).
constexpr std::size_t kNonceDigits = 32;
constexpr std::size_t kDigestDigits = 64;
constexpr std::string_view kCallContext = "tolvane call\n";
constexpr std::string_view kHostContext = "tolvane host\n";

// True only for exactly `digits` characters, each 0-9 or a-f. Upper-case digits are refused, so
// each value has one spelling and the byte-wise comparisons below cannot fail on case alone.
bool is_lower_hex(std::string_view text, std::size_t digits) {
  return text.size() == digits &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  // sodium_bin2hex writes a terminating NUL, hence the extra byte, which pop_back then removes: 32
  // bytes give 65 characters, then 64.
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, size);
  out.pop_back();
  return out;
}

// The HMAC of the parts joined, as 64 hexadecimal digits.
template <typename... Parts>
std::string mac_of(const TokenKey& key, const Parts&... parts) {
  crypto_auth_hmacsha256_state state;
  // The fold below feeds each part in order with no separator, so the MAC covers their plain
  // concatenation; callers pass the "\n" separators as parts of their own.
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  (crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(std::string_view(parts).data()),
                                 std::string_view(parts).size()),
   ...);
  unsigned char out[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_final(&state, out);
  // The state is derived from the key, so it is wiped before the function returns.
  sodium_memzero(&state, sizeof state);
  return hex(out, sizeof out);
}

bool same_digits(std::string_view a, std::string_view b) {
  // The length check comes first; the lengths compared here are fixed public sizes, and only the
  // digits go through the constant-time sodium_memcmp.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::optional<TokenKey> token_key(std::string_view token) {
  // The format is checked before decoding, so a short, long or upper-case token is refused even
  // where sodium_hex2bin alone could read it.
  if (!is_lower_hex(token, 64)) return std::nullopt;
  TokenKey key{};
  std::size_t written = 0;
  // Success also requires all 32 key bytes to have been written.
  if (sodium_hex2bin(key.data(), key.size(), token.data(), token.size(), nullptr, &written, nullptr) != 0 ||
      written != key.size()) {
    return std::nullopt;
  }
  return key;
}

// Splits at dots into exactly four parts. A dot must follow each of the first three parts, and
// none may follow the fourth. "a.b.c" fails at the third part and "a.b.c.d.e" at the fourth.
std::optional<CallProof> parse_call_proof(std::string_view text) {
  std::string_view parts[4];
  for (int i = 0; i < 4; ++i) {
    const auto dot = text.find('.');
    if ((dot == std::string_view::npos) != (i == 3)) return std::nullopt;
    // When no dot is found, substr(0, npos) takes the whole rest as the last part.
    parts[i] = text.substr(0, dot);
    if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
  }
  CallProof proof;
  const std::string_view time = parts[0];
  // At most 15 decimal digits (below 10^15) always fits in int64, so the from_chars below cannot
  // overflow and its result need not be checked. Leading zeros pass.
  if (time.empty() || time.size() > 15 || !std::all_of(time.begin(), time.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::from_chars(time.data(), time.data() + time.size(), proof.time_ms);
  if (!is_lower_hex(parts[1], kNonceDigits) || !is_lower_hex(parts[2], kDigestDigits) ||
      !is_lower_hex(parts[3], crypto_auth_hmacsha256_BYTES * 2)) {
    return std::nullopt;
  }
  proof.nonce = std::string(parts[1]);
  proof.body_digest = std::string(parts[2]);
  proof.mac = std::string(parts[3]);
  return proof;
}

ProofVerdict check_call_proof(SeenProofs& seen, const TokenKey& key, std::string_view method, std::string_view path,
                              std::string_view text, std::int64_t now_ms) {
  std::optional<CallProof> proof = parse_call_proof(text);
  if (!proof) return ProofVerdict::malformed;
  // The MAC covers the time exactly as sent, not as reformatted from time_ms, so "0005" and "5"
  // are different texts.
  const std::string_view time = text.substr(0, text.find('.'));
  const std::string expected =
      mac_of(key, kCallContext, method, "\n", path, "\n", time, "\n", proof->nonce, "\n", proof->body_digest);
  // The MAC is judged before any time or replay check, so a proof made without the key never
  // changes `seen`.
  if (!same_digits(expected, proof->mac)) return ProofVerdict::wrong_mac;

  // Forget what has left the window: a proof that old is refused by its time.
  const std::int64_t oldest = now_ms - seen.window.past.count();
  while (!seen.seen.empty() && seen.seen.begin()->first < oldest) seen.seen.erase(seen.seen.begin());
  // With now 1,800,000,000,000 and a past of 120,000, oldest is 1,799,999,880,000: a proof of that
  // time passes, one a millisecond older is too_old. A time equal to made_after_ms is also
  // refused.
  if (proof->time_ms <= seen.made_after_ms || proof->time_ms < oldest) return ProofVerdict::too_old;
  // The bound is inclusive: now + 120,000 is accepted, and one more millisecond is too_new.
  if (proof->time_ms > now_ms + seen.window.future.count()) return ProofVerdict::too_new;
  // A set entry is the (time, nonce) pair, so an exact repeat of an accepted proof finds its pair
  // already there.
  if (!seen.seen.emplace(proof->time_ms, std::move(proof->nonce)).second) return ProofVerdict::replayed;
  // Over the limit, the oldest pair is dropped and made_after_ms rises to its time. Any proof of
  // that time or older is then refused as too_old, so forgetting it never lets it be replayed.
  while (seen.seen.size() > seen.window.max_remembered) {
    seen.made_after_ms = std::max(seen.made_after_ms, seen.seen.begin()->first);
    seen.seen.erase(seen.seen.begin());
  }
  return ProofVerdict::accepted;
}

bool body_matches(std::string_view digest, std::string_view body) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  // The digest's form is checked as well, so an upper-case digest of the right bytes does not
  // match.
  return is_lower_hex(digest, kDigestDigits) && same_digits(hex(out, sizeof out), digest);
}

std::optional<std::string> host_answer(const TokenKey& key, std::string_view challenge) {
  // Anything but 32 lower-case hexadecimal digits gets no answer, so a challenge can never carry a
  // newline or other text into the MAC's input.
  if (!is_lower_hex(challenge, kNonceDigits)) return std::nullopt;
  return mac_of(key, kHostContext, challenge);
}

std::int64_t proof_clock_ms() {
  // Wall-clock time, not a steady clock, because proofs carry times made on the page's clock.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace tolvane::host
