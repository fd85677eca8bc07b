/*
 * Checks the proofs of call_proof.h against proofs built independently, the way the page builds
 * them, so that both sides must agree on the exact text that is signed. A table of cases runs each
 * proof through check_call_proof against a fresh SeenProofs at one fixed host clock. Accepted
 * proofs are then matched against their body and must replay; refused ones must leave nothing
 * remembered. Two further tests cover the bounded memory of nonces, and the host's challenge
 * answer together with token_key's refusals.
 */
#include "host/browser/call_proof.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/page_proof.h"

namespace tolvane::host {
namespace {

// A valid 64-digit lower-case token; kOtherToken differs in every byte, so its MACs cannot match.
const std::string kToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string kOtherToken(64, '7');
// check_call_proof is called with this as now, so every window edge below is counted from it.
constexpr std::int64_t kNow = 1'800'000'000'000;  // the host's clock in every case
// Ten minutes before now; fresh() sets it as made_after_ms, so proofs of this time or older are
// refused.
constexpr std::int64_t kStarted = kNow - 600'000;   // when the host began listening

// The page's proof, made as the page makes it, with OpenSSL rather than the host's code.
std::string hmac(const std::string& token, const std::string& text) { return testing::hmac_hex(token, text); }
std::string sha256(const std::string& body) { return testing::sha256_hex(body); }

struct Made {
  std::string token = kToken;
  std::string method = "POST";
  std::string path = "/ipc";
  // Five milliseconds in the past, well inside the window.
  std::int64_t time = kNow - 5;
  std::string nonce = "0123456789abcdef0123456789abcdef";
  std::string body = R"({"cmd":"get_privacy","args":{}})";
};

// Assembles "TIME.NONCE.DIGEST.MAC", signing the same newline-joined text that check_call_proof
// rebuilds on the host side.
std::string proof(const Made& m) {
  const std::string time = std::to_string(m.time);
  const std::string digest = sha256(m.body);
  return time + "." + m.nonce + "." + digest + "." +
         hmac(m.token, "tolvane call\n" + m.method + "\n" + m.path + "\n" + time + "\n" + m.nonce + "\n" + digest);
}

SeenProofs fresh() {
  SeenProofs seen;
  seen.made_after_ms = kStarted;
  return seen;
}

TEST(CallProof, OnlyAFreshProofOfThisCallWithTheTokenIsAccepted) {
  // libsodium must be initialised before its functions are used; later tests rely on this one
  // having done it.
  ASSERT_GE(sodium_init(), 0);
  const TokenKey key = *token_key(kToken);
  const Made good;
  // The default body_matches of true only matters for accepted cases; the two body cases set it to
  // false, because the proof check itself never sees the body.
  struct Case {
    const char* what;
    std::string proof;
    std::string method = "POST", path = "/ipc", body = Made().body;
    ProofVerdict verdict;
    bool body_matches = true;
  } cases[] = {
      {"a good proof", proof(good), "POST", "/ipc", good.body, ProofVerdict::accepted},
      {"an empty body", proof({.body = ""}), "POST", "/ipc", "", ProofVerdict::accepted},
      {"the event stream's own", proof({.method = "GET", .path = "/events", .body = ""}), "GET", "/events", "",
       ProofVerdict::accepted},
      {"at the far edge of the window", proof({.time = kNow - 120'000}), "POST", "/ipc", good.body,
       ProofVerdict::accepted},
      {"made with another token", proof({.token = kOtherToken}), "POST", "/ipc", good.body, ProofVerdict::wrong_mac},
      {"its body changed", proof(good), "POST", "/ipc", R"({"cmd":"get_privacy","args":{"x":1}})",
       ProofVerdict::accepted, false},
      {"its body cut", proof(good), "POST", "/ipc", good.body.substr(1), ProofVerdict::accepted, false},
      {"for another path", proof({.path = "/events"}), "POST", "/ipc", good.body, ProofVerdict::wrong_mac},
      {"for the event stream used on calls", proof({.method = "GET", .path = "/events"}), "POST", "/ipc", good.body,
       ProofVerdict::wrong_mac},
      {"for another method", proof({.method = "PUT"}), "POST", "/ipc", good.body, ProofVerdict::wrong_mac},
      {"its time changed", [&] {
         std::string p = proof(good);
         // Keeps the nonce, digest and MAC, and replaces only the time with one a millisecond
         // later, so the form stays valid and only the MAC can catch it.
         return std::to_string(good.time + 1) + p.substr(p.find('.'));
       }(), "POST", "/ipc", good.body, ProofVerdict::wrong_mac},
      {"its nonce changed", [&] {
         std::string p = proof(good);
         // The good nonce begins with '0', so writing 'f' over its first digit changes it while
         // keeping it lower-case hexadecimal.
         p[p.find('.') + 1] = 'f';
         return p;
       }(), "POST", "/ipc", good.body, ProofVerdict::wrong_mac},
      {"its digest changed", [&] {
         std::string p = proof(good);
         std::string other = sha256("other");
         // Keeps everything up to and including the second dot, puts another valid digest in, then
         // keeps the last dot and the MAC.
         return p.substr(0, p.find('.', p.find('.') + 1) + 1) + other + p.substr(p.rfind('.'));
       }(), "POST", "/ipc", good.body, ProofVerdict::wrong_mac},
      {"stale", proof({.time = kNow - 120'001}), "POST", "/ipc", good.body, ProofVerdict::too_old},
      {"made before the host listened", proof({.time = kStarted}), "POST", "/ipc", good.body, ProofVerdict::too_old},
      {"from the future", proof({.time = kNow + 120'001}), "POST", "/ipc", good.body, ProofVerdict::too_new},
      {"ahead, at the edge", proof({.time = kNow + 120'000}), "POST", "/ipc", good.body, ProofVerdict::accepted},
      {"the token itself", kToken, "POST", "/ipc", good.body, ProofVerdict::malformed},
      {"nothing", "", "POST", "/ipc", good.body, ProofVerdict::malformed},
      {"no mac", proof(good).substr(0, proof(good).rfind('.')), "POST", "/ipc", good.body, ProofVerdict::malformed},
      {"an empty mac", proof(good).substr(0, proof(good).rfind('.') + 1), "POST", "/ipc", good.body,
       ProofVerdict::malformed},
      {"a part too many", proof(good) + ".00", "POST", "/ipc", good.body, ProofVerdict::malformed},
      {"no time", proof(good).substr(proof(good).find('.')), "POST", "/ipc", good.body, ProofVerdict::malformed},
      {"a signed time", "+" + proof(good), "POST", "/ipc", good.body, ProofVerdict::malformed},
      {"a short nonce", proof({.nonce = "0123456789abcdef"}), "POST", "/ipc", good.body, ProofVerdict::malformed},
      {"an upper-case nonce", proof({.nonce = "0123456789ABCDEF0123456789ABCDEF"}), "POST", "/ipc", good.body,
       ProofVerdict::malformed},
      {"an upper-case mac", [&] {
         std::string p = proof(good);
         // Upper-cases from the last dot on; the dot itself is unchanged, so only the MAC's
         // letters become invalid.
         for (auto i = p.rfind('.'); i < p.size(); ++i) p[i] = static_cast<char>(std::toupper(p[i]));
         return p;
       }(), "POST", "/ipc", good.body, ProofVerdict::malformed},
  };
  for (const Case& c : cases) {
    // A fresh SeenProofs per case, so no case is refused as a replay of an earlier one.
    SeenProofs seen = fresh();
    EXPECT_EQ(check_call_proof(seen, key, c.method, c.path, c.proof, kNow), c.verdict) << c.what;
    if (c.verdict == ProofVerdict::accepted) {
      // The digest comes from the proof, not from the case's body, mirroring the caller that
      // compares the body it reads.
      const std::string digest = parse_call_proof(c.proof)->body_digest;
      EXPECT_EQ(body_matches(digest, c.body), c.body_matches) << c.what;
      // Never twice, whatever the body.
      EXPECT_EQ(check_call_proof(seen, key, c.method, c.path, c.proof, kNow), ProofVerdict::replayed) << c.what;
    } else {
      // A refused proof must not be remembered, whatever stage refused it.
      EXPECT_TRUE(seen.seen.empty()) << c.what;
    }
  }
}

TEST(CallProof, RemembersABoundedNumberAndRefusesWhatItForgot) {
  const TokenKey key = *token_key(kToken);
  SeenProofs seen = fresh();
  // Four remembered pairs, so eight accepted proofs force four to be forgotten.
  seen.window.max_remembered = 4;
  // Nonces of 31 'a' and one digit, distinct for each i and still 32 lower-case hexadecimal
  // digits.
  auto nonce = [](int i) { return std::string(31, 'a') + static_cast<char>('0' + i); };
  std::vector<std::string> proofs;
  // Times rise from now - 100, so the first four are the oldest and are the ones forgotten. After
  // the eighth, made_after_ms is now - 97, the time of proof 3.
  for (int i = 0; i < 8; ++i) proofs.push_back(proof({.time = kNow - 100 + i, .nonce = nonce(i)}));
  for (const std::string& p : proofs) EXPECT_EQ(check_call_proof(seen, key, "POST", "/ipc", p, kNow), ProofVerdict::accepted);
  EXPECT_EQ(seen.seen.size(), 4u);
  // The four forgotten ones are refused by their time, the four remembered as replays.
  for (int i = 0; i < 8; ++i) {
    // Proofs 0 to 3 have times at or below now - 97 and are too_old; proofs 4 to 7 are still in
    // the set and are replays.
    EXPECT_EQ(check_call_proof(seen, key, "POST", "/ipc", proofs[i], kNow), i < 4 ? ProofVerdict::too_old : ProofVerdict::replayed)
        << i;
  }
  // Proofs that have left the window are forgotten as time goes on.
  EXPECT_EQ(check_call_proof(seen, key, "POST", "/ipc", proof({.time = kNow + 200'000, .nonce = nonce(9)}), kNow + 200'000),
            ProofVerdict::accepted);
  // At now + 200,000 the oldest allowed time is now + 80,000, so all four earlier pairs are pruned
  // and only the new one remains.
  EXPECT_EQ(seen.seen.size(), 1u);
}

TEST(CallProof, TheHostAnswersAChallengeWithItsOwnProof) {
  const TokenKey key = *token_key(kToken);
  // A valid challenge; host_answer's output must equal the page's own HMAC of the host context and
  // the challenge.
  const std::string challenge = "ffeeddccbbaa99887766554433221100";
  EXPECT_EQ(host_answer(key, challenge), hmac(kToken, "tolvane host\n" + challenge));
  EXPECT_NE(host_answer(key, challenge), host_answer(*token_key(kOtherToken), challenge));
  // Refused challenges: empty, 31 and 33 digits, upper-case, a newline among the digits, and a
  // 64-digit token.
  for (const std::string& bad : {std::string(), std::string(31, 'a'), std::string(33, 'a'), std::string(32, 'A'),
                                 std::string(30, 'a') + "\n" + "a", kToken}) {
    EXPECT_EQ(host_answer(key, bad), std::nullopt) << bad;
  }
  // Refused tokens: 63 and 65 digits, upper-case, and a non-hexadecimal letter.
  for (const std::string& bad : {std::string(63, 'a'), std::string(64, 'A'), std::string(64, 'g'), std::string(65, 'a')}) {
    EXPECT_EQ(token_key(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tolvane::host
