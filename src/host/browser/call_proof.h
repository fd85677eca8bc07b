// How the page and the browser host show each other that they hold the host's token
// without the token ever crossing the wire, so that whatever listens on the port while the
// program is down learns nothing it can use later. Both proofs are HMAC-SHA256, keyed with
// the token's 32 bytes (its 64 hexadecimal digits decoded):
// - a call's proof, "TIME.NONCE.DIGEST.MAC": TIME the sender's clock in milliseconds since
//   1970 (decimal), NONCE 32 lowercase hexadecimal digits chosen at random, DIGEST the
//   SHA-256 of the body (64 digits; of nothing for a request without one) and MAC the HMAC
//   of "tolvane call\nMETHOD\nPATH\nTIME\nNONCE\nDIGEST" (64 digits);
// - the host's answer to a challenge of 32 lowercase hexadecimal digits: the HMAC of
//   "tolvane host\nCHALLENGE" (64 digits). The two texts never coincide, so neither can
//   stand for the other.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tolvane::host {

// The token as the key of both proofs.
using TokenKey = std::array<unsigned char, 32>;

// The key of a token of 64 lowercase hexadecimal digits; nothing for any other text.
std::optional<TokenKey> token_key(std::string_view token);

struct CallProof {
  std::int64_t time_ms = 0;
  std::string nonce;        // 32 lowercase hexadecimal digits
  std::string body_digest;  // 64 lowercase hexadecimal digits
  std::string mac;          // 64 lowercase hexadecimal digits
};

// The parts of "TIME.NONCE.DIGEST.MAC"; nothing when any part is missing or malformed.
std::optional<CallProof> parse_call_proof(std::string_view text);

// How long a proof counts and how many of them are remembered.
struct ProofWindow {
  // A proof older than this (by the host's clock) is refused.
  std::chrono::milliseconds past{120'000};
  // A proof made later than the host's now by more than this is refused. As wide as the
  // past: the page's clock may run ahead of the host's (a page whose clock a test drives),
  // and a proof made before the host listened is refused whatever its time says.
  std::chrono::milliseconds future{120'000};
  // The nonces remembered at most; when more arrive within the window, the oldest is
  // forgotten and proofs as old as it are refused from then on.
  std::size_t max_remembered = 65'536;
};

// The proofs the host has accepted within its window, so that none is accepted twice.
// Owned by one thread (the host's I/O thread).
struct SeenProofs {
  ProofWindow window;
  // Only proofs made after this moment count: a host sets it once it listens, so that a
  // proof sent to whatever held the port before it (or to an earlier run of the host) is
  // never accepted, although no earlier run's nonces are remembered.
  std::int64_t made_after_ms = 0;
  std::set<std::pair<std::int64_t, std::string>> seen;  // (time, nonce)
};

enum class ProofVerdict { accepted, malformed, wrong_mac, too_old, too_new, replayed };

// Checks `proof` for a request with `method` and `path` at `now_ms` by the host's clock;
// an accepted proof is remembered, and every later check of it says `replayed`. The body
// is not seen here: the caller compares the body it reads with the proof's digest
// (`body_matches`).
ProofVerdict check_call_proof(SeenProofs& seen, const TokenKey& key, std::string_view method, std::string_view path,
                              std::string_view proof, std::int64_t now_ms);

// Whether `body`'s SHA-256 is `digest` (64 lowercase hexadecimal digits), compared in
// constant time.
bool body_matches(std::string_view digest, std::string_view body);

// The host's answer to `challenge`; nothing when the challenge is not 32 lowercase
// hexadecimal digits.
std::optional<std::string> host_answer(const TokenKey& key, std::string_view challenge);

// The clock that proofs are made with: milliseconds since 1970.
std::int64_t proof_clock_ms();

}  // namespace tolvane::host
