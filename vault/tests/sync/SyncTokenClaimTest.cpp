// The device token claim against a scripted server: a fresh claim, a claim whose answer
// was lost and is resent byte for byte, a token already saved, rebuilds and refusals.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/crypto/Hash.hpp"
#include "vault/InMemoryKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncSession.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

// Runs the device token claim on a manual clock and a run loop, with a scripted transport and an
// in-memory key store in place of the real ones. A test queues the server's answers, calls claim()
// and then looks at three things: the requests sent, the items left in the key store and the log
// lines. Calling claim() again on the same fixture plays a relaunch, because the pending record in
// the store carries over. A hook that fires while the challenge is in flight plays a second run
// changing that record. The table test in between checks stored requests on their own, without a
// session.
SyncTransportResult answer(int status, std::string body) {
  SyncTransportResult r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

struct Script final : SyncTransport {
  // Taken from the front, one per request. Once the queue is empty each request fails as offline
  // with code -1009, so a test loses an answer simply by not queuing it.
  std::deque<SyncTransportResult> answers;
  std::vector<SyncTransportRequest> sent;
  std::function<void()> beforeChallenge;  // another run working on the same record
  SyncOrigin bound{"https", "sync.example", std::nullopt};
  // The order matters: the request is recorded, then the hook runs, then the answer is taken. The
  // hook therefore changes the key store after the claim stored its step and before it sees the
  // challenge. The URL is read from sent.back() because the request has been moved from.
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t) override {
    sent.push_back(std::move(request));
    if (beforeChallenge && sent.back().url.ends_with("/v1/challenges")) beforeChallenge();
    SyncTransportResult next;
    next.kind = SyncTransportResult::Case::failed;
    next.offline = true;
    next.code = -1009;
    if (!answers.empty()) {
      next = std::move(answers.front());
      answers.pop_front();
    }
    co_return next;
  }
  std::int64_t ceilingBytes() const override { return kSyncTransportCeilingBytes; }
  const SyncOrigin* origin() const override { return &bound; }
};

std::string path(const SyncTransportRequest& r) { return r.url.substr(std::string("https://sync.example").size()); }

struct SyncTokenClaimTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  Script transport;
  InMemoryKeyStore store;
  std::vector<std::string> lines;
  // Each draw fills its bytes with the next number: the first is all 1s, the second all 2s. Draws
  // are thus predictable and differ from each other, which is how a test can tell the token from
  // an op id.
  std::uint8_t nextRandom = 1;
  SyncSession session;
  SyncDeviceKeys keys = *makeSyncDeviceKeys(Bytes(32, 7), Bytes(32, 8));
  Bytes vaultId = Bytes(16, 0xa1), deviceId = Bytes(16, 0xd1);
  KeyStoreName recordName = syncTokenClaimName("a@example.com", vaultId, deviceId);
  KeyStoreName tokenName = syncDeviceTokenName("a@example.com", vaultId, deviceId);

  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  SyncTokenClaimTest() {
    // The session credential is at hand but the device pair is empty, since a device that is still
    // claiming its token has none to present.
    session.http = std::make_shared<SyncHTTP>(
        SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.2.0 (5)", std::chrono::seconds(30)}, transport,
        SyncCredentials{syncSessionAtHand([] { return std::optional<std::string>("tok"); }), syncDeviceAtHand([] { return std::optional<SyncDevicePair>(); })});
    session.keyStore = &store;
    session.now = [] { return std::int64_t{0}; };
    session.log = [this](const std::string& l) { lines.push_back(l); };
    session.random = [this](std::size_t n) { return Bytes(n, nextRandom++); };
  }
#pragma GCC diagnostic pop
  static std::string challengeAnswer() {
    return R"({"challengeId":")" + base64URLEncode(Bytes(16, 0xc1)) + R"(","challenge":")" +
           base64URLEncode(Bytes(32, 0xc2)) + R"("})";
  }
  // Drives the coroutine until the loop has nothing left to do. If the task never finished, the
  // expectation fails and a default failure is returned, so no caller reads an empty optional.
  platform::Result<Bytes, SyncFailure> claim() {
    std::optional<platform::Result<Bytes, SyncFailure>> out;
    platform::spawn(loop, claimDeviceToken(session, vaultId, deviceId, keys, recordName, tokenName),
                    [&out](auto r) { out = std::move(r); });
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return out.value_or(std::unexpected(SyncFailure{}));
  }
  // Empty means either that no record is stored or that it could not be read; tests that need a
  // record assert on the result first.
  std::optional<SyncTokenClaimRecord> stored() {
    SyncPendingContext context{store, {}};
    auto read = keyAnswer(readPending<SyncTokenClaimRecord>(context, recordName, "token claim"));
    if (!read || !read->pending) return std::nullopt;
    return read->pending->record;
  }
};

TEST_F(SyncTokenClaimTest, AFreshClaimSavesTheTokenThenClearsItsRecord) {
  transport.answers = {answer(200, challengeAnswer()), answer(200, "{}")};
  auto token = claim();
  ASSERT_TRUE(token) << token.error().description();
  EXPECT_EQ(*token, Bytes(32, 1));  // the first random draw
  EXPECT_EQ(keyAnswer(store.read(tokenName)).value, *token);
  EXPECT_EQ(keyAnswer(store.read(recordName)).kind, KeyStoreResult<Bytes>::Case::notFound);
  ASSERT_EQ(transport.sent.size(), 2u);
  EXPECT_EQ(path(transport.sent[0]), "/v1/challenges");
  EXPECT_EQ(path(transport.sent[1]), "/v1/device/token");
  // The two steps are separate operations, so each carries its own op id. Sharing one would let
  // the server confuse a claim with the challenge before it.
  EXPECT_NE(transport.sent[0].headers.at("Halvo-Op"), transport.sent[1].headers.at("Halvo-Op"));
  auto body = VaultJSON::parse(*transport.sent[1].body);
  ASSERT_TRUE(body);
  const VaultJSON* claimed = body->member("claim");
  ASSERT_TRUE(claimed);
  // The server is sent the hash of the token inside the claim; the token itself is kept in the key
  // store.
  EXPECT_EQ(*claimed->member("tokenHash")->asString(), base64URLEncode(platform::sha256(*token)));
  EXPECT_EQ(lines.back(), "Halvo Codes: device token claimed (device " + shortHashHex(deviceId) + ", attempt 1)");
  // The token must not appear in the log in its base64url form, so all lines are searched and not
  // just the last.
  for (const auto& line : lines) EXPECT_EQ(line.find(base64URLEncode(*token)), std::string::npos);
}

// A claim that cannot be signed is refused with its own failure; nothing is claimed, and
// the stored record still waits for its challenge, so the next call starts there.
TEST_F(SyncTokenClaimTest, AClaimThatCannotBeSignedSendsNoClaim) {
  // Replaces only the signing step, so the challenge is still fetched normally and the failure
  // falls between the two requests.
  session.sign = [](const platform::Ed25519PrivateKey&, ByteView) -> platform::CryptoResult<Bytes> {
    return std::unexpected(platform::CryptoError::internalFailure);
  };
  transport.answers = {answer(200, challengeAnswer())};
  auto refused = claim();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncFailure::keychainRefused("sign token claim", -50));
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(path(transport.sent[0]), "/v1/challenges");
  auto kept = stored();
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->claimRequest);
  EXPECT_EQ(keyAnswer(store.read(tokenName)).kind, KeyStoreResult<Bytes>::Case::notFound);
}

TEST_F(SyncTokenClaimTest, AClaimWhoseAnswerWasLostIsResentByteForByte) {
  transport.answers = {answer(200, challengeAnswer())};  // then the claim goes unanswered
  auto lost = claim();
  ASSERT_FALSE(lost);
  // Only the row is compared, which leaves the other fields of the failure open.
  EXPECT_EQ(lost.error().row, SyncFailure::offline(-1009).row);
  auto kept = stored();
  // The claim request was stored before it was sent. Without that, a lost answer would leave
  // nothing to resend, and the server might already hold the hash of a token this device had
  // forgotten.
  ASSERT_TRUE(kept && kept->claimRequest);
  const SyncTransportRequest first = transport.sent.back();

  transport.sent.clear();
  transport.answers = {answer(200, "{}")};
  auto token = claim();  // a relaunch: the same record, no new challenge
  ASSERT_TRUE(token);
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(path(transport.sent[0]), "/v1/device/token");
  // The op id and the body both have to match the first send, so that the server can recognise the
  // repeat as the same operation.
  EXPECT_EQ(transport.sent[0].headers.at("Halvo-Op"), first.headers.at("Halvo-Op"));
  EXPECT_EQ(transport.sent[0].body, first.body);
  EXPECT_EQ(*token, kept->token);
}

TEST_F(SyncTokenClaimTest, ASavedTokenOf32BytesSendsNothingAnyOtherIsClaimedAgain) {
  // Put straight into the store, as if an earlier run had saved it; with a full-length token
  // present no request and no pending record are needed.
  store.put(tokenName, Bytes(32, 0x77));
  auto saved = claim();
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, Bytes(32, 0x77));
  EXPECT_TRUE(transport.sent.empty());
  EXPECT_EQ(lines.back(), "Halvo Codes: device token already saved, no claim sent");
  EXPECT_EQ(keyAnswer(store.read(recordName)).kind, KeyStoreResult<Bytes>::Case::notFound);

  // One byte short: the item exists but is no usable token, so the claim runs in full and ends
  // with 32 bytes.
  store.put(tokenName, Bytes(31, 0x77));
  transport.answers = {answer(200, challengeAnswer()), answer(200, "{}")};
  auto claimed = claim();
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->size(), 32u);
  EXPECT_EQ(transport.sent.size(), 2u);
}

TEST_F(SyncTokenClaimTest, RebuildsAreBoundedAndOtherRefusalsAreNotRebuilt) {
  const auto expired = answer(409, R"({"error":"challenge_expired"})");
  // Four rounds of a challenge and a refused claim make eight requests. Three rebuilds lie between
  // the four rounds, and the fourth refusal ends the attempt.
  for (int i = 0; i < 4; ++i) {
    transport.answers.push_back(answer(200, challengeAnswer()));
    transport.answers.push_back(expired);
  }
  auto gaveUp = claim();
  ASSERT_FALSE(gaveUp);
  // Giving up is reported as a 422 of its own and not as the last 409, so the caller sees that the
  // retries ran out.
  EXPECT_EQ(gaveUp.error(), session.failure(SyncCallResult::bad(422, "claim kept failing"),
                                            "token claim refused", 120));
  int rebuilt = 0;
  for (const auto& l : lines) rebuilt += l.starts_with("Halvo Codes: token claim rebuilt (");
  EXPECT_EQ(rebuilt, 3);
  EXPECT_EQ(transport.sent.size(), 8u);

  // Clearing the record makes the next claim start with a new challenge instead of resuming the
  // abandoned one.
  keyAnswer(store.deleteItem(recordName));
  transport.sent.clear();
  // The status and the error word alone do not decide on a rebuild; with the detail "other" the
  // refusal is final after two requests.
  transport.answers = {answer(200, challengeAnswer()), answer(400, R"({"error":"invalid","detail":"other"})")};
  auto refused = claim();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().what, "token claim refused");
  EXPECT_EQ(transport.sent.size(), 2u);
}

TEST(SyncStoredRequestCheck, EachReason) {
  auto req = [](Bytes op, std::string method, std::string path, std::string body, bool auth) {
    return SyncStoredRequest{std::move(op), std::move(method), std::move(path), Bytes(body.begin(), body.end()), auth};
  };
  const Bytes op(16, 1);
  const std::string id = base64URLEncode(Bytes(16, 2));
  struct Row {
    SyncStoredRequest request;
    // When set, the request must go to exactly this endpoint. When empty, any endpoint on the
    // allowed list will do, and the device auth flag must then suit that endpoint.
    std::optional<std::string> expected;
    // Empty for a sound request. The oversized body is all spaces and is reported by its size, so
    // the length is checked before the body is parsed.
    std::optional<std::string> problem;
  } rows[] = {
      {req(op, "POST", "/v1/device/token", "{}", false), "/v1/device/token", std::nullopt},
      {req(Bytes(15, 1), "POST", "/v1/device/token", "{}", false), "/v1/device/token", "op id length 15"},
      {req(op, "GET", "/v1/device/token", "{}", false), "/v1/device/token", "method"},
      {req(op, "POST", "/v1/vault", "{}", false), "/v1/device/token", "endpoint /v1/vault"},
      {req(op, "POST", "/v1/enroll/" + id + "/deny", "{}", true), std::nullopt, std::nullopt},
      {req(op, "POST", "/v1/enroll/QUJD/deny", "{}", true), std::nullopt, "enroll id"},
      {req(op, "POST", "/v1/other", "{}", false), std::nullopt, "endpoint not allowed"},
      {req(op, "POST", "/v1/log", "{}", false), std::nullopt, "device auth for /v1/log"},
      {req(op, "POST", "/v1/vault", std::string(kSyncStoredBodyMaxBytes + 1, ' '), false), std::nullopt,
       "body 524289 bytes"},
      {req(op, "POST", "/v1/vault", "[]", false), std::nullopt, "body not a JSON object"},
      // Only a five-piece enrolment path names an id to check; any other is looked up as it is.
      {req(op, "POST", "/v1/enroll/QUJD", "{}", false), std::nullopt, "endpoint not allowed"},
      {req(op, "POST", "/v1/enroll/QUJD/deny/x", "{}", true), std::nullopt, "endpoint not allowed"},
      // The body is read as strictly as every other vault JSON.
      {req(op, "POST", "/v1/vault", R"({"a":1,"a":2})", false), std::nullopt, "body not a JSON object"},
      {req(op, "POST", "/v1/vault", R"({"n":9007199254740993})", false), std::nullopt, "body not a JSON object"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.request.path);
    EXPECT_EQ(syncStoredRequestProblem(row.request, row.expected), row.problem);
  }
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

TEST_F(SyncTokenClaimTest, AConflictOnTheLastRoundWhoseRecordVanishedEndsWithTheOtherRunsToken) {
  struct Case {
    const char* name;
    std::optional<Bytes> otherToken;
    platform::Result<Bytes, SyncFailure> expected;
  };
  const std::vector<Case> cases{
      {"the other run saved its token", Bytes(32, 0x55), Bytes(32, 0x55)},
      {"nothing saved", std::nullopt,
       std::unexpected(SyncFailure::keychainRefused("token claim record vanished without a token", -25300))},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Both cases share one fixture, so the record, the token, the requests and the answers of the
    // previous case are cleared first.
    keyAnswer(store.deleteItem(recordName));
    keyAnswer(store.deleteItem(tokenName));
    transport.sent.clear();
    transport.answers.clear();
    // One challenge per round and no claim answer, because no round is expected to get as far as
    // sending a claim.
    for (int i = 0; i < kSyncTokenClaimMaxRounds; ++i) transport.answers.push_back(answer(200, challengeAnswer()));
    int rounds = 0;
    std::uint8_t otherOp = 0x90;
    // Each challenge loses its swap to another run; the last time the other run finishes and clears the record.
    transport.beforeChallenge = [&] {
      // Counted before the comparison: all rounds but the last rewrite the record, and the last
      // falls through to the deletion below.
      if (++rounds < kSyncTokenClaimMaxRounds) {
        SyncPendingContext context{store, {}};
        auto read = keyAnswer(readPending<SyncTokenClaimRecord>(context, recordName, "token claim"));
        // Inside the lambda an ASSERT returns from the lambda only; the claim goes on and the
        // checks after it still run.
        ASSERT_TRUE(read && read->pending);
        SyncTokenClaimRecord other = read->pending->record;
        other.challengeRequest.opId = Bytes(16, otherOp++);
        // New bytes under a higher revision mean that the claim's swap, which expects the bytes it
        // wrote earlier, no longer matches. The op id changes with each round, so no two rewrites
        // are alike.
        store.put(recordName, *encodePending(other, read->pending->rev + 1));
        return;
      }
      keyAnswer(store.deleteItem(recordName));
      if (test.otherToken) store.put(tokenName, *test.otherToken);
    };
    auto claimed = claim();
    // The hook holds references to locals of this iteration, so it must be gone before they are.
    transport.beforeChallenge = nullptr;
    EXPECT_EQ(rounds, kSyncTokenClaimMaxRounds);
    // A vanished record is no failure by itself: if the other run left a token, that one is
    // returned; only when there is none does the claim report an error.
    EXPECT_EQ(claimed, test.expected);
    for (const auto& sent : transport.sent) EXPECT_NE(path(sent), "/v1/device/token");
  }
}

}  // namespace
// The record lost its swap to another run and the key store then refuses the read back:
// the refusal names the record's kind, as every read of it does.
TEST_F(SyncTokenClaimTest, AKeyStoreRefusalWhenReadingBackALostSwapNamesTheRecordsKind) {
  // Forwards each call to the in-memory store and adds one effect: the first replace that
  // conflicts locks the store behind it. The conflict itself is still reported, so the refusal
  // hits whatever the claim does next, which is reading the record back.
  struct LocksAfterALostSwap final : CodesKeyStore {
    InMemoryKeyStore& inner;
    explicit LocksAfterALostSwap(InMemoryKeyStore& s) : inner(s) {}
    Task<KeyStoreResult<Bytes>> read(const KeyStoreName& name) override { return inner.read(name); }
    Task<KeyStoreWriteResult> write(ByteView bytes, const KeyStoreName& name) override { return inner.write(bytes, name); }
    Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& name) override { return inner.deleteItem(name); }
    Task<KeyStoreResult<KeyStoreItems>> list(KeyStoreName::Kind kind) override { return inner.list(kind); }
    Task<KeyStoreCASResult> create(ByteView bytes, const KeyStoreName& name) override { return inner.create(bytes, name); }
    Task<KeyStoreCASResult> replace(ByteView newBytes, const KeyStoreName& name, ByteView expected) override {
      KeyStoreCASResult r = keyAnswer(inner.replace(newBytes, name, expected));
      // Locking any earlier would make the replace itself fail, and the read back under test would
      // not be reached.
      if (r.kind == KeyStoreCASResult::Case::conflict) inner.setMode(InMemoryKeyStore::Mode::locked());
      return keyAnswerReady(std::move(r));
    }
    Task<KeyStoreCASResult> deleteIf(const KeyStoreName& name, ByteView expected) override {
      return inner.deleteIf(name, expected);
    }
  } locking(store);
  session.keyStore = &locking;
  transport.answers = {answer(200, challengeAnswer())};
  // Writes through the inner store directly, so the rewrite does not pass through the locking
  // wrapper and cannot set it off.
  transport.beforeChallenge = [&] {
    SyncPendingContext context{store, {}};
    auto read = keyAnswer(readPending<SyncTokenClaimRecord>(context, recordName, "token claim"));
    ASSERT_TRUE(read && read->pending);
    SyncTokenClaimRecord other = read->pending->record;
    other.challengeRequest.opId = Bytes(16, 0x90);
    store.put(recordName, *encodePending(other, read->pending->rev + 1));
  };
  auto claimed = claim();
  transport.beforeChallenge = nullptr;
  // The lock sits in the shared store, and the session points at a local object; both are put back
  // before the checks, which may leave the test early.
  store.setMode(InMemoryKeyStore::Mode::normal());
  session.keyStore = &store;
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), SyncFailure::keychainLocked("token claim"));
}

}  // namespace halvo
