// Macs A and N through the whole road: A creates the vault, N asks to join, both show the
// same four words, the person confirms on N, A approves (its add_device entry and an
// envelope for N), and N joins: its token claimed, the whole log verified against the
// head the words came from, its envelopes opened. Then what N refuses.
#include <gtest/gtest.h>

#include "platform/crypto/Hash.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncFlightGate.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

using testing::SyncMac;
using testing::SyncStandIn;

// SetUp creates the vault through A's real code. From then on the tests play A's part by writing
// its answers straight into the server, while N runs the real enrollment steps. The helpers have
// an order: askAndConfirm, then approve, then join.
struct SyncJoinTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SyncStandIn server;
  SyncFlightGate gate;
  const Bytes vault = Bytes(16, 0xa1);
  SyncMac a{server, clock, vault, Bytes(16, 0x20), 0x31};
  SyncMac n{server, clock, vault, Bytes(16, 0), 0x71};
  VaultKey firstKey = *VaultKey::make(1, Bytes(32, 0x4b));
  // Built from the account and the vault but not from a Mac, so another Mac's session finds its
  // own record under the same name in its own key store.
  KeyStoreName name = syncEnrollmentName(testing::kSyncAccount, vault);
  // The head A vouches for when it accepts a request. The four words depend on its hash, and the
  // join later looks for it in the log.
  SyncHead genesisHead;
  // Fixed so that a test can work out the words on its own.
  const Bytes nonceA = Bytes(32, 0xaa);

  // Leaves a log with the creation entry and an envelope for the recovery key on the server. Later
  // checks count on both.
  void SetUp() override {
    n.session.gate = &gate;
    auto created = testing::runSync(
        loop, createVault(a.session, vault, a.deviceId, a.keys, firstKey,
                          *SyncRecoveryMaterial::fromRecoveryKey(*RecoveryKey::fromSecret(Bytes(16, 0x5e))),
                          syncVaultCreationName(testing::kSyncAccount, vault, a.deviceId), a.tokenName()));
    ASSERT_TRUE(created);
    genesisHead = *created->head;
  }
  // Reads the key store afresh on each call, so it shows the current step. It dereferences without
  // a check: call it while an enrollment exists, and copy the request id before abandoning one.
  SyncEnrollmentRecord record() { return (*keyAnswer(readEnrollment(n.session, name)))->record; }
  // N asks, A accepts on its head, N reveals and the person confirms on N.
  std::vector<std::string> askAndConfirm(std::optional<Bytes> servedHash = std::nullopt) {
    EXPECT_TRUE(testing::runSync(loop, enroll(n.session, testing::kSyncAccount, vault, "MacBook Air")));
    // Accepting needs the request id that enroll has just stored. A servedHash replaces the hash
    // but not the seq, so N shows words and confirms them as usual and the wrong head comes to
    // light at the join.
    server.acceptEnrollment(record().requestId, nonceA, genesisHead.seq, servedHash.value_or(genesisHead.hash));
    auto shown = testing::runSync(loop, checkEnrollment(n.session, testing::kSyncAccount, vault));
    EXPECT_TRUE(shown && *shown);
    auto confirmed = testing::runSync(loop, confirmEnrollmentWords(n.session, testing::kSyncAccount, vault));
    EXPECT_TRUE(confirmed && *confirmed);
    EXPECT_EQ((*confirmed)->step, SyncEnrollmentView::Step::confirmed);
    return (*shown)->words;
  }
  // A's approval: its add_device for the request it names and the record revealed to it,
  // and the current key sealed to that record's agreement key.
  void approve(bool otherRecord = false, std::optional<Bytes> refId = std::nullopt, bool envelope = true,
               std::optional<SyncParty> to = std::nullopt) {
    // Works after N's check, since that step reveals the record and nonce read from here.
    auto e = *server.enrollment(record().requestId);
    // The other record is a valid proof made with different keys and a different device id. It is
    // well formed, so a join can refuse it just for not being N's.
    auto revealed = otherRecord ? *proofOfPossession(*makeSyncDeviceKeys(Bytes(32, 9), Bytes(32, 10)), vault, Bytes(16, 0x55))
                                : *SyncDeviceRecord::parse(*e.record);
    auto entries = server.logEntries(vault);
    auto last = *SyncLogEntry::fromJSON(entries.back());
    // Continues the chain from whatever entry is last: seq one higher, that entry's hash as the
    // link, signed with A's key. After the creation entry at seq 0 this makes seq 1. The log is
    // not reset between enrollments in one test, so a fixed seq would fail on the second approval.
    SyncEntryBody body = SyncEntryBody::make(vault, last.body.seq + 1, last.body.hash,
                                             SyncPayload::addDevice(revealed, 1, refId.value_or(record().requestId)),
                                             1000);
    server.seedVault(vault, SyncLogEntry::signed_(std::move(body), {{SyncParty::device(a.deviceId), &a.keys.signing}}).json());
    if (envelope)
      server.putEnvelope(vault, SyncEnvelope::seal(vault, firstKey, to.value_or(SyncParty::device(revealed.deviceId)),
                                                   revealed.DK, a.keys, a.deviceId)
                                    ->json());
    // Set last, when the entry and the envelope are already in place.
    server.setEnrollmentState(record().requestId, "approved");
  }
  platform::Result<SyncJoinMaterial, SyncFailure> join() {
    return testing::runSync(loop, joinVault(n.session, testing::kSyncAccount, vault));
  }
};

TEST_F(SyncJoinTest, AfterApprovalTheNewMacJoinsWithTheCurrentKey) {
  auto words = askAndConfirm();
  // What A shows: the same words from the values it holds and the reveal it got.
  auto e = *server.enrollment(record().requestId);
  // Recomputes the words from the vault, the request id, the head hash, N's record and both
  // nonces. A difference in what either Mac holds would give different words.
  EXPECT_EQ(words, fourWordsFromDigest(syncComparisonDigest(vault, record().requestId, genesisHead.hash, *e.record,
                                                            *e.nonceN, nonceA)));
  EXPECT_TRUE(n.logged("Halvo Codes: enrollment words confirmed by the person (request " +
                       shortHashHex(record().requestId) + ")"));
  approve();
  auto approved = testing::runSync(loop, checkEnrollment(n.session, testing::kSyncAccount, vault));
  ASSERT_TRUE(approved && *approved);
  EXPECT_EQ((*approved)->step, SyncEnrollmentView::Step::approved);

  auto joined = join();
  ASSERT_TRUE(joined) << joined.error().description();
  EXPECT_EQ(joined->deviceId, record().deviceId);
  ASSERT_EQ(joined->vaultKeys.size(), 1u);
  EXPECT_EQ(joined->vaultKeys[0], firstKey);
  // The creation entry and the add_device, at seq 0 and 1, hence the head seq 1 in the log line
  // below.
  EXPECT_EQ(joined->entries.size(), 2u);
  EXPECT_TRUE(joined->state.trusted.contains(joined->deviceId));
  // The service stores the SHA-256 of the token, while the joined Mac holds the token itself.
  EXPECT_EQ(server.tokenHash(vault, joined->deviceId), platform::sha256(joined->token));
  EXPECT_TRUE(n.logged("Halvo Codes: enrollment approved and verified (request " + shortHashHex(record().requestId) +
                       ", 1 epoch key(s), head seq 1)"));
  ASSERT_TRUE(*keyAnswer(readEnrollment(n.session, name)));  // kept until the engine clears it

  ASSERT_TRUE(testing::runSync(loop, clearJoinedEnrollment(n.session, testing::kSyncAccount, vault)));
  EXPECT_FALSE(*keyAnswer(readEnrollment(n.session, name)));
  auto after = join();
  ASSERT_FALSE(after);
  // With the record cleared, a further join reports an expired enrollment and does not join a
  // second time.
  EXPECT_EQ(after.error(), SyncFailure::enrollmentExpired(Bytes(16, 0)));
  // Clearing succeeds again with nothing left to clear, so a caller can repeat it.
  ASSERT_TRUE(testing::runSync(loop, clearJoinedEnrollment(n.session, testing::kSyncAccount, vault)));
}

TEST_F(SyncJoinTest, AWrongWordAbandonsTheEnrollmentAndItsKeys) {
  ASSERT_TRUE(testing::runSync(loop, enroll(n.session, testing::kSyncAccount, vault, "Mac")));
  // Copied now because the abandonment deletes the record it is read from.
  const Bytes rid = record().requestId;
  server.acceptEnrollment(rid, nonceA, genesisHead.seq, genesisHead.hash);
  ASSERT_TRUE(testing::runSync(loop, checkEnrollment(n.session, testing::kSyncAccount, vault)));
  const auto sent = server.sent().size();
  ASSERT_TRUE(testing::runSync(loop, abandonEnrollment(n.session, testing::kSyncAccount, vault)));
  // Looks in the key store directly: the entry itself is gone, not just marked as ended.
  EXPECT_EQ(keyAnswer(n.store.read(name)).kind, KeyStoreResult<Bytes>::Case::notFound);
  EXPECT_TRUE(n.logged("Halvo Codes: enrollment abandoned by person (request " + shortHashHex(rid) + ")"));
  // Abandoning is a local step; the server is not told.
  EXPECT_EQ(server.sent().size(), sent);
  // A new start makes everything new.
  ASSERT_TRUE(testing::runSync(loop, enroll(n.session, testing::kSyncAccount, vault, "Mac")));
  EXPECT_NE(record().requestId, rid);
}

TEST_F(SyncJoinTest, TheJoinWaitsForTheConfirmationAndRefusesWhatTheLogDoesNotProve) {
  // Words shown, not confirmed: nothing is sent.
  ASSERT_TRUE(testing::runSync(loop, enroll(n.session, testing::kSyncAccount, vault, "Mac")));
  server.acceptEnrollment(record().requestId, nonceA, genesisHead.seq, genesisHead.hash);
  ASSERT_TRUE(testing::runSync(loop, checkEnrollment(n.session, testing::kSyncAccount, vault)));
  const auto sent = server.sent().size();
  auto waiting = join();
  ASSERT_FALSE(waiting);
  // A distinct waiting error, not a mismatch: the enrollment remains usable once the person
  // confirms.
  EXPECT_EQ(waiting.error(), SyncFailure::enrollmentWaiting(record().requestId));
  EXPECT_EQ(waiting.error().sentence, "On your other Mac, open Halvo and check the 4 words match.");
  EXPECT_EQ(server.sent().size(), sent);
  ASSERT_TRUE(testing::runSync(loop, abandonEnrollment(n.session, testing::kSyncAccount, vault)));

  // Each row stages a complete enrollment with one thing wrong, and detail is the expected end of
  // the failure's why. The lambdas take the fixture as an argument, so the table itself captures
  // nothing.
  struct Row {
    const char* name;
    std::function<void(SyncJoinTest&)> arrange;
    std::string detail;
  } rows[] = {
      {"a head the log does not hold",
       [](SyncJoinTest& t) { t.askAndConfirm(Bytes(32, 0xbb)), t.approve(); }, "join: the entry at head_seq is not head_A"},
      {"another request's add_device", [](SyncJoinTest& t) { t.askAndConfirm(), t.approve(false, Bytes(16, 0x66)); },
       "join: no add_device for this request's record"},
      {"another device's record for this request",
       [](SyncJoinTest& t) {
         t.askAndConfirm(), t.approve(true);
         // The service would not know N: a token saved before keeps the claim from asking.
         t.n.store.put(syncDeviceTokenName(testing::kSyncAccount, t.vault, t.record().deviceId), Bytes(32, 0x42));
       },
       "join: no add_device for this request's record"},
      {"no envelope", [](SyncJoinTest& t) { t.askAndConfirm(), t.approve(false, std::nullopt, false); },
       "join: no envelope for epoch 1"},
      {"an envelope for the recovery key",
       [](SyncJoinTest& t) {
         t.askAndConfirm();
         // Has to be on before the join fetches the envelopes. N then meets an envelope addressed
         // to another recipient and must refuse it, although its own is in the list too.
         t.server.setEnvelopesUnfiltered(true);  // the recovery envelope of the creation comes first
         t.approve();
       },
       "join: envelope refused (envelope recipient)"},
  };
  // An answer without an envelopes list: the session's failure for that answer.
  askAndConfirm(), approve();
  // A success status with a body of the wrong shape, so the join has to check the content as well
  // as the status.
  server.refuseNextOn("GET", "/v1/envelopes", 200, "{}");
  auto shapeless = join();
  ASSERT_FALSE(shapeless);
  // Built by the session's own failure function from an empty object, so the comparison covers the
  // complete error and not just its row.
  EXPECT_EQ(shapeless.error(), n.session.failure(SyncCallResult::ok(VaultJSON::object({})), "envelopes refused", 120));
  EXPECT_EQ(shapeless.error().row, 2);
  EXPECT_TRUE(n.logged(shapeless.error().logLine()));
  // Frees the record so that the first row of the table can enroll anew.
  ASSERT_TRUE(testing::runSync(loop, abandonEnrollment(n.session, testing::kSyncAccount, vault)));

  // The rows share one server, and each approval adds to the same log: the case above wrote seq 1,
  // so the five rows write seq 2 to 6. The head N was shown is still the creation entry at seq 0,
  // which stays valid as the log grows.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.arrange(*this);
    auto refused = join();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().what, "log mismatch");
    EXPECT_TRUE(refused.error().why.ends_with(row.detail)) << refused.error().why;
    EXPECT_TRUE(n.logged(refused.error().logLine()));
    ASSERT_TRUE(*keyAnswer(readEnrollment(n.session, name)));  // a failure leaves the record
    // The refused join kept its record, and the next row begins with a new enroll.
    ASSERT_TRUE(testing::runSync(loop, abandonEnrollment(n.session, testing::kSyncAccount, vault)));
    // The setting lives on the server and would otherwise carry over to a following row.
    server.setEnvelopesUnfiltered(false);
  }
}

TEST_F(SyncJoinTest, StepsWithTheSameKindOfAnswerShareAFlightAndAnAbandonmentBesideAViewIsBusy) {
  // The calls below must overlap, so a check has to be still waiting for its answer when the next
  // calls start. This Mac therefore reaches the server through a transport that yields.
  testing::SyncYieldingTransport slow(server);
  SyncMac m(slow, clock, vault, Bytes(16, 0), 0x72);
  m.session.gate = &gate;
  ASSERT_TRUE(testing::runSync(loop, enroll(m.session, testing::kSyncAccount, vault, "Mac")));
  auto pending = *keyAnswer(readEnrollment(m.session, name));
  server.acceptEnrollment(pending->record.requestId, nonceA, genesisHead.seq, genesisHead.hash);
  ASSERT_TRUE(testing::runSync(loop, checkEnrollment(m.session, testing::kSyncAccount, vault)));
  using View = platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>;
  using Done = platform::Result<std::monostate, SyncFailure>;
  // These four helpers start a step and return at once. The outcome lands in the caller's optional
  // when the loop runs, so the optional has to live until then.
  auto check = [&](std::optional<View>& out) {
    platform::spawn(loop, checkEnrollment(m.session, testing::kSyncAccount, vault), [&out](auto r) { out = std::move(r); });
  };
  auto confirm = [&](std::optional<View>& out) {
    platform::spawn(loop, confirmEnrollmentWords(m.session, testing::kSyncAccount, vault),
                    [&out](auto r) { out = std::move(r); });
  };
  auto abandon = [&](std::optional<Done>& out) {
    platform::spawn(loop, abandonEnrollment(m.session, testing::kSyncAccount, vault), [&out](auto r) { out = std::move(r); });
  };
  auto clearJoined = [&](std::optional<Done>& out) {
    platform::spawn(loop, clearJoinedEnrollment(m.session, testing::kSyncAccount, vault),
                    [&out](auto r) { out = std::move(r); });
  };

  {
    // A confirmation during a check gets the check's view; the words are not confirmed.
    std::optional<View> checked, confirmed;
    std::optional<Done> abandoned;
    // The order decides the result: the first call opens the flight, the confirmation joins it,
    // and the abandonment, whose answer is of another type, is turned away.
    check(checked), confirm(confirmed), abandon(abandoned);
    loop.runUntilIdle();
    ASSERT_TRUE(checked && confirmed && abandoned);
    ASSERT_TRUE(*checked && **checked);
    EXPECT_EQ(*confirmed, *checked);
    EXPECT_EQ((**confirmed)->step, SyncEnrollmentView::Step::revealed);
    ASSERT_FALSE(*abandoned);
    EXPECT_EQ(abandoned->error(), SyncFailure::flightBusy("pending-join"));
    // The confirmation succeeded as a call but changed nothing. A caller has to look at the step
    // in the view it gets, not just at success.
    EXPECT_EQ((*keyAnswer(readEnrollment(m.session, name)))->record.step, SyncEnrollmentRecord::Step::revealed);
  }
  {
    // A check during a confirmation gets the confirmation's view; nothing is asked of the server.
    const auto sent = server.sent().size();
    std::optional<View> confirmed, checked;
    std::optional<Done> abandoned;
    // The same three calls with the confirmation first: this time the check joins it and receives
    // the confirmed view.
    confirm(confirmed), check(checked), abandon(abandoned);
    loop.runUntilIdle();
    ASSERT_TRUE(confirmed && checked && abandoned);
    ASSERT_TRUE(*confirmed && **confirmed);
    EXPECT_EQ((**confirmed)->step, SyncEnrollmentView::Step::confirmed);
    EXPECT_EQ(*checked, *confirmed);
    // The check asked for nothing of its own, and confirming needs no request.
    EXPECT_EQ(server.sent().size(), sent);
    ASSERT_FALSE(*abandoned);
    EXPECT_EQ(abandoned->error(), SyncFailure::flightBusy("pending-join"));
  }

  // The words are confirmed already, so both calls here are repeats. The marks taken between them
  // show that a repeat returns the same view, logs no line and does not write the record again,
  // since its revision stays the same.
  auto first = testing::runSync(loop, confirmEnrollmentWords(m.session, testing::kSyncAccount, vault));
  const auto lines = m.lines.size();
  const auto rev = (*keyAnswer(readEnrollment(m.session, name)))->rev;
  auto second = testing::runSync(loop, confirmEnrollmentWords(m.session, testing::kSyncAccount, vault));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ((*second)->step, SyncEnrollmentView::Step::confirmed);
  EXPECT_EQ((*second)->words.size(), 4u);
  EXPECT_EQ(m.lines.size(), lines);
  EXPECT_EQ((*keyAnswer(readEnrollment(m.session, name)))->rev, rev);

  // The abandonment and the joined clear both end the record: whichever comes second waits
  // for the first one's outcome and runs nothing of its own.
  for (const bool abandonFirst : {false, true}) {
    SCOPED_TRACE(abandonFirst ? "an abandonment, then a clear" : "a clear, then an abandonment");
    // The first pass uses the confirmed record from above and ends it, so the second pass has to
    // enroll again.
    if (!*keyAnswer(readEnrollment(m.session, name))) {
      ASSERT_TRUE(testing::runSync(loop, enroll(m.session, testing::kSyncAccount, vault, "Mac")));
    }
    const Bytes rid = (*keyAnswer(readEnrollment(m.session, name)))->record.requestId;
    const std::string abandonedLine = "Halvo Codes: enrollment abandoned by person (request " + shortHashHex(rid) + ")";
    // The counter runs on through the whole test and already holds the joins of the blocks above,
    // so the difference is what counts.
    const auto joinsBefore = gate.joins();
    std::optional<Done> abandoned, cleared;
    if (abandonFirst) {
      abandon(abandoned), clearJoined(cleared);
    } else {
      clearJoined(cleared), abandon(abandoned);
    }
    loop.runUntilIdle();
    ASSERT_TRUE(abandoned && cleared);
    EXPECT_TRUE(*abandoned);
    EXPECT_TRUE(*cleared);
    // One of the two calls joined the other's flight. Both report success although one piece of
    // work was done.
    EXPECT_EQ(gate.joins(), joinsBefore + 1);
    EXPECT_FALSE(*keyAnswer(readEnrollment(m.session, name)));
    // Shows which of the two really ran: with the clear first, the abandonment returns success but
    // its line is not written. The request id is new in the second pass, so a line from another
    // enrollment cannot match.
    EXPECT_EQ(m.logged(abandonedLine), abandonFirst);
  }
}

}  // namespace
}  // namespace halvo
