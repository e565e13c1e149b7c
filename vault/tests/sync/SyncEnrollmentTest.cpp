// The new Mac's enrollment against the stand-in service: the record made from pinned
// random draws and stored before its request, resumed or replaced by age, checks that pin
// the trusted Mac's values and reveal this Mac's nonce, the same four words on both sides,
// and a server that swaps the values, denies or forgets the request.
#include <gtest/gtest.h>

#include "platform/crypto/Hash.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncFlightGate.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

using testing::SyncMac;
using testing::SyncStandIn;

// The members are built in the order they are declared: loop takes clock, n takes server, clock
// and vault, and name is derived from vault. Moving one of them above what it takes would hand it
// an object that does not exist yet.
struct SyncEnrollmentTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SyncStandIn server;
  SyncFlightGate gate;
  const Bytes vault = Bytes(16, 0xa1);
  SyncMac n{server, clock, vault, Bytes(16, 0), 0x71};
  KeyStoreName name = syncEnrollmentName(testing::kSyncAccount, vault);
  // Two different fills, so that a nonce and a head hash put in each other's place could not
  // compare equal.
  const Bytes nonceA = Bytes(32, 0xaa), headHash = Bytes(32, 0xbb);

  // The session holds a plain pointer, so the gate has to outlive the calls made through n. As a
  // member of the fixture it does.
  SyncEnrollmentTest() { n.session.gate = &gate; }
  platform::Result<SyncEnrollmentView, SyncFailure> start() {
    return testing::runSync(loop, enroll(n.session, testing::kSyncAccount, vault, "MacBook Pro"));
  }
  // There are three outcomes: a failure, a success without a view, and a view. Callers therefore
  // test both the result and the optional inside it before they read a step.
  platform::Result<std::optional<SyncEnrollmentView>, SyncFailure> check() {
    return testing::runSync(loop, checkEnrollment(n.session, testing::kSyncAccount, vault));
  }
  // Reads the key store anew on each call, so it shows what a relaunched app would find. An absent
  // record and a failed read both come back as nullopt. A test that must tell them apart reads the
  // store itself, as the one for the damaged record does.
  std::optional<SyncEnrollmentPending> stored() {
    auto read = keyAnswer(readEnrollment(n.session, name));
    return read ? *read : std::nullopt;
  }
  // What the trusted Mac computes from the request it accepted and the reveal it got.
  std::vector<std::string> trustedWords(const Bytes& requestId) {
    // Works from what the service holds, not from this Mac's record, so equal words mean that both
    // sides used the same values. The record and nonceN reach the service with the reveal, so this
    // may be called only after a request was accepted and revealed.
    auto e = *server.enrollment(requestId);
    return fourWordsFromDigest(syncComparisonDigest(vault, requestId, *e.headHash, *e.record, *e.nonceN, *e.nonceA));
  }
};

// The model is cut to its first 64 characters, never inside one.
TEST_F(SyncEnrollmentTest, TheModelIsCutByCharacters) {
  // Each string is one character made of two code points: a letter with a combining accent, and a
  // flag of two regional indicators. A cut at 64 code points would keep 32 of them instead of 64.
  const std::string accented = "e\u0301", flag = "\U0001F1E9\U0001F1EA";
  auto repeated = [](const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
  };
  // In the first row the accented letter is the 64th character and XYZ goes. Counting code points
  // would end the text after the bare "e" and lose its accent. Seventy accented letters and 65
  // flags both come down to 64, and a text of exactly 64 is left whole.
  const struct {
    std::string model, sent;
  } models[] = {
      {std::string(63, 'M') + accented + "XYZ", std::string(63, 'M') + accented},
      {repeated(accented, 70), repeated(accented, 64)},
      {repeated(flag, 65), repeated(flag, 64)},
      {repeated(accented, 64), repeated(accented, 64)},
  };
  for (const auto& m : models) {
    // Reads the model back from the body stored for sending, since that is what the service would
    // get. Building a record sends nothing.
    auto body = VaultJSON::parse(newEnrollmentRecord(n.session, vault, m.model)->enrollRequest.body);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body->member("model")->asString(), m.sent) << m.model;
  }
}

// A device record whose proof cannot be signed ends the enrollment with its failure, and
// nothing is stored or sent: signing is an answer, not a stop of the program.
TEST_F(SyncEnrollmentTest, AProofThatCannotBeSignedStoresAndSendsNothing) {
  n.session.sign = [](const platform::Ed25519PrivateKey&, ByteView) -> platform::CryptoResult<Bytes> {
    return std::unexpected(platform::CryptoError::internalFailure);
  };
  // The builder is tried alone first, then through the whole call, to show that enroll passes the
  // failure on unchanged. The crypto error comes out as a keychain refusal with status -50.
  EXPECT_EQ(newEnrollmentRecord(n.session, vault, "Mac").error(),
            SyncFailure::keychainRefused("sign the device record", -50));
  auto refused = start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncFailure::keychainRefused("sign the device record", -50));
  EXPECT_FALSE(stored());
  EXPECT_TRUE(server.sentTo("POST", "/v1/enroll").empty());
  // With the hook emptied signing works again. The start succeeds at once, so the failed attempt
  // left nothing behind that blocks a later one.
  n.session.sign = {};
  EXPECT_TRUE(start());
}

TEST_F(SyncEnrollmentTest, AFreshRecordTakesItsDrawsInOrderAndIsStoredBeforeItsRequest) {
  SyncEnrollmentRecord r = *newEnrollmentRecord(n.session, vault, std::string(70, 'M'));
  // The expected k-th draw: every byte is k, except the first, which is the Mac's own randomBase.
  // Draw 3 of 32 bytes is thus randomBase followed by 31 bytes of 3. The fill tells which draw a
  // value came from, so reordering the draws in newEnrollmentRecord breaks the comparisons below.
  auto draw = [&](std::uint8_t k, std::size_t size) {
    Bytes b(size, k);
    b[0] = n.randomBase;
    return b;
  };
  EXPECT_EQ(r.requestId, draw(1, 16));
  EXPECT_EQ(r.deviceId, draw(2, 16));
  EXPECT_EQ(r.nonceN, draw(3, 32));
  EXPECT_EQ(r.enrollRequest.opId, draw(6, 16));
  EXPECT_EQ(r.problem(), std::nullopt);
  // The device id is held twice, beside the signed device record and inside it, and the two have
  // to agree.
  EXPECT_EQ(SyncDeviceRecord::parse(r.record)->deviceId, r.deviceId);
  // The request carries the commitment but neither nonceN nor the device record. Those stay on
  // this Mac until the other one has answered with its own nonce. The 70 letters given as the
  // model arrive as 64.
  EXPECT_EQ(r.enrollRequest.body,
            VaultJSON::object({{"requestId", VaultJSON::text(base64URLEncode(r.requestId))},
                               {"commit", VaultJSON::text(base64URLEncode(r.commit))},
                               {"platform", VaultJSON::integer(1)},
                               {"model", VaultJSON::text(std::string(64, 'M'))}})
                .encoded());
  // The record has to survive being written and read back whole, because a resumed enrollment
  // works from the stored text alone.
  EXPECT_EQ(SyncEnrollmentRecord::fromRecordJSON(*r.recordJSON()), r);

  // The record r was built directly and never stored, so start makes another one with later draws.
  // From here on the ids come from the stored record, not from r.
  auto view = start();
  ASSERT_TRUE(view) << view.error().description();
  EXPECT_EQ(view->step, SyncEnrollmentView::Step::requested);
  auto kept = stored();
  ASSERT_TRUE(kept);
  // The deadline shown is counted from this Mac's createdAt: 900,000 ms, or 15 minutes. The stored
  // expiresAt is a separate value from the service's answer, and having it marks the request as
  // acknowledged.
  EXPECT_EQ(view->expiresAt, kept->record.createdAt + 900'000);
  EXPECT_TRUE(kept->record.expiresAt);
  // The clock has not moved since the record was made, so the full 15 minutes are left. The log
  // names the request by a short hash, not by its id.
  EXPECT_EQ(n.lines.back(), "Halvo Codes: enrollment waiting (request " + shortHashHex(kept->record.requestId) +
                                ", 15 min left)");
  EXPECT_EQ(server.enrollment(kept->record.requestId)->platform, 1);

  // Acknowledged: a second call sends and logs nothing.
  const auto sent = server.sent().size();
  const auto lines = n.lines.size();
  EXPECT_EQ(start(), view);
  EXPECT_EQ(server.sent().size(), sent);
  EXPECT_EQ(n.lines.size(), lines);
}

TEST_F(SyncEnrollmentTest, ARefusedRequestIsResentWithTheSameOpIdAndAnOldOneIsReplaced) {
  // One refusal is queued for this endpoint, so the first start fails and the next one gets
  // through.
  server.refuseNextOn("POST", "/v1/enroll", 503, R"({"error":"server_error"})");
  auto refused = start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().what, "enrollment refused");
  // The record is there although the request failed, because it was stored before sending. Its
  // missing expiresAt tells the next start that the request still has to be sent.
  ASSERT_TRUE(stored());
  EXPECT_FALSE(stored()->record.expiresAt);
  ASSERT_TRUE(start());
  auto sent = server.sentTo("POST", "/v1/enroll");
  ASSERT_EQ(sent.size(), 2u);
  // The same op id and the same bytes make the second send a repeat of the first operation rather
  // than a second enrollment.
  EXPECT_EQ(sent[0].headers.at("halvo-op"), sent[1].headers.at("halvo-op"));
  EXPECT_EQ(sent[0].body, sent[1].body);

  const Bytes first = stored()->record.requestId;
  // At an age of 899,999 ms the record is still resumed. One millisecond more makes it 900,000,
  // which counts as expired, so the limit itself is already too old.
  clock.advance(std::chrono::milliseconds(899'999));
  ASSERT_TRUE(start());
  EXPECT_EQ(stored()->record.requestId, first);
  clock.advance(std::chrono::milliseconds(1));
  // An expired record does not fail a start: it is logged and replaced in the same call. A check
  // that meets one fails instead, as a later test shows.
  ASSERT_TRUE(start());
  EXPECT_NE(stored()->record.requestId, first);
  EXPECT_TRUE(n.logged("Halvo Codes: enrollment expired (request " + shortHashHex(first) + "), starting a new one"));
}

TEST_F(SyncEnrollmentTest, TwoStartsOrTwoChecksTogetherSendOneRequest) {
  testing::SyncYieldingTransport slow(server);
  SyncMac m(slow, clock, vault, Bytes(16, 0), 0x76);
  // The gate is shared with n, but n makes no calls in this test, so the joins counted below are
  // those of m.
  m.session.gate = &gate;
  std::vector<platform::Result<SyncEnrollmentView, SyncFailure>> results;
  for (int i = 0; i < 2; ++i)
    platform::spawn(loop, enroll(m.session, testing::kSyncAccount, vault, "Mac"),
                    [&](auto r) { results.push_back(std::move(r)); });
  loop.runUntilIdle();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(server.sentTo("POST", "/v1/enroll").size(), 1u);
  // One join means that the second call came while the first was in flight and was given its
  // result instead of sending its own request.
  EXPECT_EQ(gate.joins(), 1);

  std::vector<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> checks;
  for (int i = 0; i < 2; ++i)
    platform::spawn(loop, checkEnrollment(m.session, testing::kSyncAccount, vault),
                    [&](auto r) { checks.push_back(std::move(r)); });
  loop.runUntilIdle();
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0], checks[1]);
  // The path holds the request id, so this counts status requests for this one enrollment.
  EXPECT_EQ(server.sentTo("GET", "/v1/enroll/" + base64URLEncode(results[0]->requestId)).size(), 1u);

  // A start while a check runs is refused busy, never handed the check's result.
  std::optional<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> checking;
  std::optional<platform::Result<SyncEnrollmentView, SyncFailure>> starting;
  // The check is spawned first so that it holds the flight when the start arrives. The two calls
  // also return different types, an optional view and a plain one, so the start could not simply
  // take over the check's result.
  platform::spawn(loop, checkEnrollment(m.session, testing::kSyncAccount, vault), [&](auto r) { checking = std::move(r); });
  platform::spawn(loop, enroll(m.session, testing::kSyncAccount, vault, "Mac"), [&](auto r) { starting = std::move(r); });
  loop.runUntilIdle();
  ASSERT_TRUE(checking && starting);
  EXPECT_TRUE(*checking);
  ASSERT_FALSE(*starting);
  EXPECT_EQ(starting->error(), SyncFailure::flightBusy("pending-join"));
}

TEST_F(SyncEnrollmentTest, AcceptanceIsPinnedRevealedOnceAndBothMacsShowTheSameWords) {
  ASSERT_TRUE(start());
  const Bytes rid = stored()->record.requestId;
  // Until the other Mac accepts, a check succeeds and leaves the enrollment at the requested step.
  // Waiting is not a failure.
  auto waiting = check();
  ASSERT_TRUE(waiting && *waiting);
  EXPECT_EQ((*waiting)->step, SyncEnrollmentView::Step::requested);

  server.acceptEnrollment(rid, nonceA, 7, headHash);
  // Taken after the acceptance but before the check, so that the writes made by that single check
  // can be counted.
  const std::uint64_t rev = stored()->rev;
  auto revealed = check();
  ASSERT_TRUE(revealed) << revealed.error().description();
  ASSERT_TRUE(*revealed);
  EXPECT_EQ((*revealed)->step, SyncEnrollmentView::Step::revealed);
  ASSERT_EQ((*revealed)->words.size(), 4u);
  EXPECT_EQ((*revealed)->words, trustedWords(rid));
  auto kept = stored();
  // One check writes twice. The first write pins the other Mac's values together with the reveal
  // request, before anything is sent. The second marks the record revealed once the service has
  // taken the reveal. A stop between the two leaves a record from which the reveal can be
  // repeated.
  EXPECT_EQ(kept->rev, rev + 2);
  EXPECT_EQ(kept->record.step, SyncEnrollmentRecord::Step::revealed);
  auto reveal = server.sentTo("POST", "/v1/enroll/" + base64URLEncode(rid) + "/reveal");
  ASSERT_EQ(reveal.size(), 1u);
  // Compared byte for byte with the stored record, so the reveal shows the very values that the
  // commitment was made from.
  EXPECT_EQ(reveal[0].body, R"({"record":")" + base64URLEncode(kept->record.record) + R"(","nonceN":")" +
                                base64URLEncode(kept->record.nonceN) + R"("})");
  EXPECT_TRUE(n.logged("Halvo Codes: enrollment revealed (request " + shortHashHex(rid) + "); words on screen"));
  // The trusted Mac's check of the reveal against the commitment.
  auto e = *server.enrollment(rid);
  // The commitment covers the vault id, the request id, the device record and nonceN. Recomputing
  // it from the revealed values must give what was sent at enrollment, before this Mac had seen
  // nonceA. Otherwise the record or the nonce was changed afterwards.
  EXPECT_EQ(base64URLEncode(syncEnrollmentCommit(vault, rid, *e.record, *e.nonceN)), e.commit);

  // Later checks change nothing; an approval shows once the words are confirmed.
  server.setEnrollmentState(rid, "approved");
  auto still = check();
  ASSERT_TRUE(still && *still);
  EXPECT_EQ((*still)->step, SyncEnrollmentView::Step::revealed);
  EXPECT_EQ(server.appliedReveals(), 1u);
}

TEST_F(SyncEnrollmentTest, AFailedRevealIsSentAgainWithTheSameOpIdAndARevealThatArrivedIsNotResent) {
  ASSERT_TRUE(start());
  const Bytes rid = stored()->record.requestId;
  const std::string path = "/v1/enroll/" + base64URLEncode(rid) + "/reveal";
  server.acceptEnrollment(rid, nonceA, 7, headHash);
  // The refusal waits on the reveal path only, so the status request before it succeeds and the
  // other Mac's values get pinned.
  server.refuseNextOn("POST", path, 503, R"({"error":"server_error"})");
  auto failed = check();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().what, "reveal refused");
  // This is the state between the two writes: the step is still requested, but the reveal request
  // is already stored. The next check finds it there and sends it with the same op id.
  EXPECT_EQ(stored()->record.step, SyncEnrollmentRecord::Step::requested);
  ASSERT_TRUE(stored()->record.revealRequest);
  ASSERT_TRUE(check());
  auto sent = server.sentTo("POST", path);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].headers.at("halvo-op"), sent[1].headers.at("halvo-op"));

  // The reveal went through and the app quit before it marked the record.
  SyncStandIn other;
  SyncMac m(other, clock, vault, Bytes(16, 0), 0x72);
  m.session.gate = &gate;
  ASSERT_TRUE(testing::runSync(loop, enroll(m.session, testing::kSyncAccount, vault, "Mac")));
  auto pending = *keyAnswer(readEnrollment(m.session, name));
  other.acceptEnrollment(pending->record.requestId, nonceA, 7, headHash);
  // The stalled status request makes this check fail before it learns of the acceptance. The
  // stored record is therefore still the one read into pending, on which the write below builds.
  other.fault(SyncStandIn::Fault::stall);  // the status request
  ASSERT_FALSE(testing::runSync(loop, checkEnrollment(m.session, testing::kSyncAccount, vault)));
  // Builds by hand what the first write of a check leaves behind: the pinned values and a stored
  // reveal at the requested step. The op id is a new one, since a reveal that reuses the
  // enrollment's op id makes the record invalid.
  SyncEnrollmentRecord pinned = pending->record;
  pinned.nonceA = nonceA, pinned.headSeq = 7, pinned.headHash = headHash;
  pinned.revealRequest = SyncStoredRequest{Bytes(16, 0x99), "POST",
                                           "/v1/enroll/" + base64URLEncode(pinned.requestId) + "/reveal", Bytes{'{', '}'},
                                           false};
  SyncPendingContext context{m.store, {}};
  ASSERT_TRUE(keyAnswer(storePending(context, *pending, pinned, name, "store reveal")));
  other.setEnrollmentState(pinned.requestId, "revealed");
  auto marked = testing::runSync(loop, checkEnrollment(m.session, testing::kSyncAccount, vault));
  ASSERT_TRUE(marked && *marked);
  EXPECT_EQ((*marked)->step, SyncEnrollmentView::Step::revealed);
  // The service's state alone moves the record on to revealed. The stored reveal is not posted,
  // since the service already has it.
  EXPECT_TRUE(other.sentTo("POST", pinned.revealRequest->path).empty());
}

TEST_F(SyncEnrollmentTest, AServerThatSwapsTheValuesGivesOtherWordsOrClearsThePinnedRecord) {
  // Swapped before this Mac pins them: its words are not the trusted Mac's.
  ASSERT_TRUE(start());
  const Bytes rid = stored()->record.requestId;
  server.acceptEnrollment(rid, nonceA, 7, headHash);
  // Only the nonce changes, from a fill of 0xaa to 0xac. This Mac has pinned nothing yet, so it
  // has nothing to compare with and takes the swapped value. The difference can show only in the
  // words.
  server.swapEnrollmentValues(rid, Bytes(32, 0xac), std::nullopt);
  auto shown = check();
  ASSERT_TRUE(shown && *shown);
  auto e = *server.enrollment(rid);
  // The nonce and head hash here are the ones the trusted Mac gave, not those the service now
  // holds. trustedWords would read the swapped nonce back from the service and agree with this
  // Mac.
  EXPECT_NE((*shown)->words,
            fourWordsFromDigest(syncComparisonDigest(vault, rid, headHash, *e.record, *e.nonceN, nonceA)));

  // Swapped after pinning (the reveal failed, so the record is still at requested).
  for (bool nonce : {true, false}) {
    SCOPED_TRACE(nonce ? "another nonce" : "another head");
    SyncStandIn s;
    SyncMac m(s, clock, vault, Bytes(16, 0), 0x73);
    ASSERT_TRUE(testing::runSync(loop, enroll(m.session, testing::kSyncAccount, vault, "Mac")));
    const Bytes r = (*keyAnswer(readEnrollment(m.session, name)))->record.requestId;
    s.acceptEnrollment(r, nonceA, 7, headHash);
    // With the reveal refused, the check stores the pinned values and then fails, which leaves a
    // record that later answers can be compared with.
    s.refuseNextOn("POST", "/v1/enroll/" + base64URLEncode(r) + "/reveal", 503, R"({"error":"server_error"})");
    ASSERT_FALSE(testing::runSync(loop, checkEnrollment(m.session, testing::kSyncAccount, vault)));
    if (nonce) {
      s.swapEnrollmentValues(r, Bytes(32, 0xac), std::nullopt);
    } else {
      s.swapEnrollmentValues(r, std::nullopt, 8);
    }
    auto failed = testing::runSync(loop, checkEnrollment(m.session, testing::kSyncAccount, vault));
    ASSERT_FALSE(failed);
    // The caller gets the same failure as for an expired enrollment. Only the log tells them
    // apart: it has the line about changed values and not the usual one for an expiry.
    EXPECT_EQ(failed.error(), SyncFailure::enrollmentExpired(r));
    EXPECT_TRUE(m.logged("Halvo Codes: enrollment refused (A's values changed for request " + shortHashHex(r) + ")"));
    EXPECT_FALSE(m.logged("Halvo Codes: enrollment expired (request " + shortHashHex(r) + ")"));
    EXPECT_FALSE(*keyAnswer(readEnrollment(m.session, name)));
  }
}

TEST_F(SyncEnrollmentTest, ADenialAnExpiryOrAnUnknownRequestClearsTheRecordAtAnyStep) {
  struct Row {
    const char* name;
    bool revealedFirst;
    std::string state;  // empty: the service no longer knows the request
    bool denied;
  } rows[] = {{"denied", false, "denied", true},
              {"denied after the reveal", true, "denied", true},
              {"expired", false, "expired", false},
              {"unknown", true, "", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SyncStandIn s;
    SyncMac m(s, clock, vault, Bytes(16, 0), 0x74);
    ASSERT_TRUE(testing::runSync(loop, enroll(m.session, testing::kSyncAccount, vault, "Mac")));
    const Bytes r = (*keyAnswer(readEnrollment(m.session, name)))->record.requestId;
    // A successful check after the acceptance takes the record to revealed, so that the end is
    // also met at that step and not only while the request is waiting.
    if (row.revealedFirst) {
      s.acceptEnrollment(r, nonceA, 7, headHash);
      ASSERT_TRUE(testing::runSync(loop, checkEnrollment(m.session, testing::kSyncAccount, vault)));
    }
    if (row.state.empty()) {
      // A 404 for the request's own path counts as expired: the service no longer knows the
      // request, so asking again could not help.
      s.refuseNextOn("GET", "/v1/enroll/" + base64URLEncode(r), 404, R"({"error":"not_found"})");
    } else {
      s.setEnrollmentState(r, row.state);
    }
    auto failed = testing::runSync(loop, checkEnrollment(m.session, testing::kSyncAccount, vault));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), row.denied ? SyncFailure::enrollmentDenied(r) : SyncFailure::enrollmentExpired(r));
    if (row.denied) {
      EXPECT_EQ(failed.error().sentence, "Your other Mac said no. If that wasn't you, change your Halvo password.");
    }
    EXPECT_TRUE(m.logged(failed.error().logLine()));
    // The record is gone after each of these ends, so the next start makes a new request instead
    // of resuming a dead one.
    EXPECT_FALSE(*keyAnswer(readEnrollment(m.session, name)));
  }
  // Fifteen minutes after it was made the check clears it without asking.
  SyncStandIn s;
  SyncMac m(s, clock, vault, Bytes(16, 0), 0x75);
  ASSERT_TRUE(testing::runSync(loop, enroll(m.session, testing::kSyncAccount, vault, "Mac")));
  // The clock is shared by all the Macs above, so it is moved only after the last row has run.
  // Exactly 900,000 ms is already expired, the same limit that start uses.
  clock.advance(std::chrono::milliseconds(900'000));
  const auto sent = s.sent().size();
  auto expired = testing::runSync(loop, checkEnrollment(m.session, testing::kSyncAccount, vault));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().what, "enrollment expired");
  // No further request went out: the age is judged from the stored createdAt, so this also works
  // offline.
  EXPECT_EQ(s.sent().size(), sent);
}

TEST_F(SyncEnrollmentTest, AnswersWithoutAKnownStateOrValidValuesLeaveTheRecord) {
  ASSERT_TRUE(start());
  const Bytes rid = stored()->record.requestId;
  const std::string path = "/v1/enroll/" + base64URLEncode(rid);
  // A valid value of 32 bytes. In each accepted row just one thing is wrong: a negative seq, a seq
  // sent as text, or a nonce of 31 bytes. The row fails for that reason alone.
  const std::string good = base64URLEncode(Bytes(32, 1));
  // A state that is absent and one that is not text are both reported as missing, while an
  // unfamiliar word is unknown. None of these answers says that the enrollment is over.
  struct Row {
    std::string body, reason;
  } rows[] = {
      {R"({"state":"paused"})", "enrollment state unknown"},
      {R"({})", "enrollment state missing"},
      {R"({"state":3})", "enrollment state missing"},
      {R"({"state":"accepted","nonceA":")" + good + R"(","headSeq":-1,"headHash":")" + good + R"("})",
       "enrollment state without A's values"},
      {R"({"state":"accepted","nonceA":")" + good + R"(","headSeq":"1","headHash":")" + good + R"("})",
       "enrollment state without A's values"},
      {R"({"state":"accepted","nonceA":")" + base64URLEncode(Bytes(31, 1)) + R"(","headSeq":1,"headHash":")" + good +
           R"("})",
       "enrollment state without A's values"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    const auto before = stored();
    // Despite its name the helper can also queue a 200, so the answer passes as a success and
    // fails only when its body is read.
    server.refuseNextOn("GET", path, 200, row.body);
    auto failed = check();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), n.session.failure(SyncCallResult::bad(200, row.reason), "enrollment check failed", 120));
    // The whole pending value is compared, its rev included, so even rewriting the same record
    // would be noticed. The enrollment can go on with the next good answer.
    EXPECT_EQ(stored(), before);
  }
}

TEST_F(SyncEnrollmentTest, ADamagedRecordStaysUntilStartedAgainWhichKeepsItsBytesAside) {
  // Well-formed JSON that lacks the record's members, so it is the record's reader that refuses it
  // and not the JSON parser.
  const Bytes damaged = {'{', '"', 'v', '"', ':', '1', '}'};
  n.store.put(name, damaged);
  auto refused = start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().row, 65);
  // The refused start leaves the bytes as they were. Replacing them takes an explicit restart.
  EXPECT_EQ(keyAnswer(n.store.read(name)).value, damaged);

  auto restarted = testing::runSync(loop, restartEnrollment(n.session, testing::kSyncAccount, vault, "Mac"));
  ASSERT_TRUE(restarted) << restarted.error().description();
  EXPECT_EQ(keyAnswer(n.store.read(damagedCopyName(name))).value, damaged);
  // The refused start sent nothing, so the one request counted here is the restart's.
  EXPECT_EQ(server.sentTo("POST", "/v1/enroll").size(), 1u);

  // The record is sound now, so a second restart is refused. Restarting cannot be used to throw
  // away an enrollment that is under way.
  auto again = testing::runSync(loop, restartEnrollment(n.session, testing::kSyncAccount, vault, "Mac"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), SyncFailure::keychainRefused("restart enrollment: record is not damaged", -25299));
}

TEST(SyncEnrollmentRecordCheck, EachRuleInItsOrder) {
  platform::ManualClock clock;
  SyncStandIn server;
  SyncMac mac(server, clock, Bytes(16, 0xa1), Bytes(16, 0), 0x71);
  const SyncEnrollmentRecord sound = *newEnrollmentRecord(mac.session, mac.vaultId, "Mac");
  // Changes a copy, so each row starts from the sound record and carries only its own damage.
  auto with = [&](auto change) {
    SyncEnrollmentRecord r = sound;
    change(r);
    return r;
  };
  const std::string revealPath = "/v1/enroll/" + base64URLEncode(sound.requestId) + "/reveal";
  auto reveal = [&](std::uint8_t op, std::string path) {
    return SyncStoredRequest{Bytes(16, op), "POST", std::move(path), Bytes{'{', '}'}, false};
  };
  // The first damaged row breaks two rules, a short request id and a flipped commitment bit, and
  // must report the id, which is checked first. A flipped bit in nonceN keeps its length but no
  // longer fits the commitment, and one in deviceId no longer fits the signed record. The other
  // Mac's nonce, seq and hash count only together and at full length: a missing seq fails, and so
  // does a hash of 16 bytes. The last row's reveal path names another request's id.
  struct Row {
    SyncEnrollmentRecord record;
    std::optional<std::string> problem;
  } rows[] = {
      {sound, std::nullopt},
      {with([](auto& r) { r.requestId.pop_back(), r.commit[0] ^= 1; }), "id length"},
      {with([](auto& r) { r.commit.pop_back(); }), "key or nonce length"},
      {with([](auto& r) { r.nonceN[5] ^= 1; }), "commitment"},
      {with([](auto& r) { r.deviceId[0] ^= 1; }), "record"},
      {with([](auto& r) { r.nonceA = Bytes(32, 1), r.headHash = Bytes(32, 2); }), "A's values"},
      {with([](auto& r) { r.nonceA = Bytes(32, 1), r.headSeq = 1, r.headHash = Bytes(16, 2); }), "A's values"},
      {with([&](auto& r) {
         r.step = SyncEnrollmentRecord::Step::revealed, r.nonceA = Bytes(32, 1), r.headSeq = 1, r.headHash = Bytes(32, 2);
       }),
       "revealed without A's values and a reveal"},
      {with([&](auto& r) { r.revealRequest = reveal(9, revealPath), r.revealRequest->opId = r.enrollRequest.opId; }),
       "reveal reuses the enroll op id"},
      {with([&](auto& r) { r.revealRequest = reveal(9, "/v1/enroll/" + base64URLEncode(Bytes(16, 3)) + "/reveal"); }),
       "reveal request: endpoint /v1/enroll/:id/reveal"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.record.problem(), row.problem);

  // A record marked revealed without the other Mac's values cannot form words. The view still
  // reports the step and leaves the words empty instead of failing.
  SyncEnrollmentRecord noHash = with([](auto& r) { r.step = SyncEnrollmentRecord::Step::revealed; });
  EXPECT_FALSE(noHash.words());
  EXPECT_EQ(noHash.view(false).step, SyncEnrollmentView::Step::revealed);
  EXPECT_TRUE(noHash.view(false).words.empty());
  // The service's expiresAt of 5 does not reach the view, which keeps to createdAt plus 15
  // minutes.
  SyncEnrollmentRecord served = with([](auto& r) { r.expiresAt = 5; });
  EXPECT_EQ(served.view(false).expiresAt, sound.createdAt + 900'000);
  std::string text = *sound.recordJSON();
  auto at = text.find("\"createdAt\":");
  // Removes the member together with its comma, so the text stays valid JSON and is refused for
  // the missing time alone.
  text.erase(at, text.find(',', at) + 1 - at);
  EXPECT_FALSE(SyncEnrollmentRecord::fromRecordJSON(text));
  // A time beyond Int64 is refused rather than wrapped.
  for (const char* key : {"\"createdAt\":", "\"expiresAt\":"}) {
    // expiresAt is set first because an unset one is not written, and there would be no key to
    // find.
    std::string far = *with([](auto& r) { r.expiresAt = 7; }).recordJSON();
    auto k = far.find(key) + std::string_view(key).size();
    // The number put in is 2^63, one more than Int64 holds. The one after it, 2^63 - 1, is the
    // largest that fits and must be accepted.
    far.replace(k, far.find(',', k) - k, "9223372036854775808");
    EXPECT_FALSE(SyncEnrollmentRecord::fromRecordJSON(far)) << key;
    far.replace(k, far.find(',', k) - k, "9223372036854775807");
    EXPECT_TRUE(SyncEnrollmentRecord::fromRecordJSON(far)) << key;
  }
  std::string withoutExpiry = *sound.recordJSON();
  // An unset expiresAt is left out of the text and read back as unset, so a relaunched app still
  // knows that the request was not acknowledged.
  EXPECT_EQ(withoutExpiry.find("expiresAt"), std::string::npos);
  EXPECT_EQ(SyncEnrollmentRecord::fromRecordJSON(withoutExpiry)->expiresAt, std::nullopt);
}

}  // namespace
}  // namespace halvo
