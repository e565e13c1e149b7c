// Appends to the signed log against the stand-in service: a vault made by Mac A with
// Macs B and C approved, then rotations, removals and a new recovery key; answers that
// move the log, refuse or are lost, and a relaunch that settles a stored append.
#include <gtest/gtest.h>

#include "vault/sync/SyncLogAppend.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncRotation.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

using testing::SyncMac;
using testing::SyncStandIn;

// Replays entries from an empty state, the way a reader of the log would: delta checks an entry
// against the state so far, and apply runs only on an accepted delta. The first refused entry ends
// the fold with a test failure that names its seq.
std::optional<SyncLogState> fold(const Bytes& vaultId, const std::vector<VaultJSON>& entries) {
  SyncLogState state(vaultId);
  for (const auto& json : entries) {
    auto entry = SyncLogEntry::fromJSON(json);
    if (!entry) return std::nullopt;
    auto delta = state.delta(*entry);
    if (!delta) {
      ADD_FAILURE() << "seq " << entry->body.seq << " refused: " << delta.error().description();
      return std::nullopt;
    }
    // The undo is dropped because this fold never rolls back; it either takes an entry or gives
    // up.
    SyncLogUndo undo;
    state.apply(*delta, undo);
  }
  return state;
}

// Three Macs share one service, clock and vault. The members depend on their order: each Mac takes
// server, clock and vault, and name takes a.deviceId, so those must be declared first.
struct SyncLogAppendTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SyncStandIn server;
  const Bytes vault = Bytes(16, 0xa1);
  SyncMac a{server, clock, vault, Bytes(16, 0x20), 0x31};
  SyncMac b{server, clock, vault, Bytes(16, 0x30), 0x41};
  SyncMac c{server, clock, vault, Bytes(16, 0x10), 0x51};  // sorts first
  RecoveryKey recoveryKey = *RecoveryKey::fromSecret(Bytes(16, 0x5e));
  VaultKey firstKey = *VaultKey::make(1, Bytes(32, 0x4b));
  KeyStoreName name = syncLogAppendName(testing::kSyncAccount, vault, a.deviceId);

  // Leaves the log at seq 2: the creation by A is seq 0 and the approvals of B and C are seqs 1
  // and 2. The first append of a test is therefore seq 3, and its first rotation goes from epoch 1
  // to epoch 2.
  void SetUp() override {
    auto created = testing::runSync(
        loop, createVault(a.session, vault, a.deviceId, a.keys, firstKey, *SyncRecoveryMaterial::fromRecoveryKey(recoveryKey),
                          syncVaultCreationName(testing::kSyncAccount, vault, a.deviceId), a.tokenName()));
    ASSERT_TRUE(created) << created.error().description();
    for (SyncMac* m : {&b, &c}) approve(*m);
  }
  // A signs the add_device entry of m.
  void approve(SyncMac& m) {
    // The log is folded anew on each call, so the entry takes the next seq and the current head
    // hash even after earlier approvals. It is seeded straight into the service, which leaves the
    // count of applied appends alone.
    auto state = *fold(vault, server.logEntries(vault));
    SyncEntryBody body = SyncEntryBody::make(vault, *state.headSeq + 1, state.headHash,
                                             SyncPayload::addDevice(*proofOfPossession(m.keys, vault, m.deviceId), 1,
                                                                    Bytes(16, 0x77)),
                                             1000);
    server.seedVault(vault, SyncLogEntry::signed_(std::move(body), {{SyncParty::device(a.deviceId), &a.keys.signing}}).json());
  }
  // What the service holds now. A caller that needs the state before an append must keep a copy
  // from before it.
  SyncLogState state() { return *fold(vault, server.logEntries(vault)); }
  // The state is passed in rather than read here, so a test can append on a head the log has
  // already left.
  platform::Result<SyncAppendOutcome, SyncFailure> append(const SyncLogState& s, std::optional<SyncAppendPrefix> prefix,
                                                          std::uint8_t reason = 1) {
    return testing::runSync(loop, appendToLog(a.session, name, vault, a.deviceId, a.keys, s, std::move(prefix), reason));
  }
  // Reads the pending append from A's key store. It is empty when nothing is pending and also when
  // the read gives no answer.
  std::optional<SyncLogAppendRecord> stored() {
    SyncPendingContext context{a.store, {}};
    auto read = keyAnswer(readPending<SyncLogAppendRecord>(context, name, "log append"));
    if (!read || !read->pending) return std::nullopt;
    return read->pending->record;
  }
  // The body of the latest append request; at least one must have been sent.
  VaultJSON lastBody() { return *VaultJSON::parse(server.sentTo("POST", "/v1/log").back().body); }
};

// Checks one rotation from three sides: the outcome given to the caller, the request as sent, and
// the log folded again afterwards.
TEST_F(SyncLogAppendTest, APlainRotationSealsTheNewKeyToEveryMacInIdOrderThenTheRecoveryKey) {
  const SyncLogState before = state();
  auto outcome = append(before, std::nullopt, 3);
  ASSERT_TRUE(outcome) << outcome.error().description();
  ASSERT_EQ(outcome->kind, SyncAppendOutcome::Case::committed);
  ASSERT_TRUE(outcome->newKey);
  EXPECT_EQ(outcome->newKey->epoch(), 2u);
  EXPECT_EQ(outcome->head->seq, *before.headSeq + 1);
  EXPECT_EQ(a.lines.back(), "Halvo Codes: log append committed (rotate, reason 3) (seq 3, epoch 2)");
  // A committed append leaves no record behind, so a relaunch has nothing to send again.
  EXPECT_FALSE(stored());

  VaultJSON body = lastBody();
  std::vector<std::string> keysInOrder;
  for (const auto& [k, v] : *body.asObject()) keysInOrder.push_back(k);
  // This order is not alphabetical, so the check also covers the order in which the body was
  // written.
  EXPECT_EQ(keysInOrder, (std::vector<std::string>{"expectedHead", "entries", "envelopes"}));
  auto entry = *SyncLogEntry::fromJSON(body.member("entries")->asArray()->at(0));
  EXPECT_EQ(entry.body.seq, *before.headSeq + 1);
  EXPECT_EQ(entry.body.prevHash, before.headHash);

  const SyncLogState after = state();
  EXPECT_EQ(after.epoch, 2u);
  // Ties the key handed to the caller to the one the log now names for epoch 2.
  EXPECT_EQ(after.keyChecks.at(2), outcome->newKey->keyCheck(vault));
  const auto& envelopes = *body.member("envelopes")->asArray();
  ASSERT_EQ(envelopes.size(), 4u);
  // Order of the device ids, not of creation or approval: C is 0x10, A is 0x20 and B is 0x30.
  std::vector<SyncMac*> order{&c, &a, &b};
  for (std::size_t i = 0; i < 3; ++i) {
    auto e = *SyncEnvelope::fromJSON(envelopes[i]);
    EXPECT_EQ(e.recipient, SyncParty::device(order[i]->deviceId));
    // Each envelope is opened with its own Mac's agreement key, against the trust after the
    // append, and must give the same new key.
    auto opened = e.open(vault, order[i]->keys.agreement, after.trust());
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, *outcome->newKey);
  }
  auto toRecovery = *SyncEnvelope::fromJSON(envelopes[3]);
  EXPECT_EQ(toRecovery.recipient, SyncParty::recovery());
  EXPECT_TRUE(toRecovery.open(vault, *recoveryKey.agreementKey(recoveryAgreementLabel), after.trust()));
}

// The three appends build on each other in one log: B is removed, then the recovery key changes,
// then A removes itself. The state has to be read again between them.
TEST_F(SyncLogAppendTest, EachPrefixBuildsTheShapeTheLogAccepts) {
  // Another Mac removed: two entries in one group, no envelope for it.
  auto removed = append(state(), SyncAppendPrefix::removeOther(b.deviceId));
  ASSERT_TRUE(removed) << removed.error().description();
  // For a group the line names the seq of its first entry: the removal is seq 3 and its rotate is
  // seq 4.
  EXPECT_EQ(a.lines.back(), "Halvo Codes: log append committed (remove device " + shortHashHex(b.deviceId) +
                                " and rotate) (seq 3, epoch 2)");
  VaultJSON body = lastBody();
  const auto& entries = *body.member("entries")->asArray();
  ASSERT_EQ(entries.size(), 2u);
  auto first = *SyncLogEntry::fromJSON(entries[0]), second = *SyncLogEntry::fromJSON(entries[1]);
  EXPECT_EQ(second.body.seq, first.body.seq + 1);
  EXPECT_EQ(second.body.prevHash, first.body.hash);
  // The rotate lists the Macs that stay, again in id order, so B is missing here as well as from
  // the envelopes.
  EXPECT_EQ(second.body.payload.devices, (std::vector<Bytes>{c.deviceId, a.deviceId}));
  EXPECT_EQ(body.member("envelopes")->asArray()->size(), 3u);  // c, a, recovery
  SyncLogState s = state();
  EXPECT_FALSE(s.trusted.contains(b.deviceId));
  // A removal alone would leave its group open; the rotate after it closes the group.
  EXPECT_TRUE(s.atGroupBoundary());

  // A new recovery key: co-signed, this Mac first, and the rotate of reason 2 after it.
  auto fresh = *RecoveryKey::fromSecret(Bytes(16, 0x6e));
  auto changed = append(s, SyncAppendPrefix::recoveryChange(*SyncRecoveryMaterial::fromRecoveryKey(fresh)), 2);
  ASSERT_TRUE(changed) << changed.error().description();
  auto change = *SyncLogEntry::fromJSON(lastBody().member("entries")->asArray()->at(0));
  ASSERT_EQ(change.signatures.size(), 2u);
  EXPECT_EQ(change.signatures[0].signer, SyncParty::device(a.deviceId));
  EXPECT_EQ(change.signatures[1].signer, SyncParty::recovery());
  // Read again because the self-removal below must build on the head this change left.
  s = state();
  EXPECT_EQ(s.RK, SyncRecoveryMaterial::fromRecoveryKey(fresh)->RK);
  // One epoch for each rotation so far: 1 at creation, 2 with B's removal, 3 here.
  EXPECT_EQ(s.epoch, 3u);

  // This Mac removes itself: one entry of reason 2, no envelopes, no key in the record.
  SyncLogAppendRecord self = makeLogAppendRecord(a.session, vault, a.deviceId, a.keys, s, SyncAppendPrefix::removeSelf(), 1);
  // Making the record neither stores nor sends it, so the append below can still build on the same
  // state.
  EXPECT_EQ(self.problem(), std::nullopt);
  // Key and epoch are both absent, which the record's check accepts; one without the other is a
  // problem.
  EXPECT_FALSE(self.newKey || self.newEpoch);
  auto selfBody = *VaultJSON::parse(self.request.body);
  EXPECT_FALSE(selfBody.member("envelopes"));
  auto gone = append(s, SyncAppendPrefix::removeSelf());
  ASSERT_TRUE(gone) << gone.error().description();
  EXPECT_EQ(a.lines.back(), "Halvo Codes: log append committed (remove this Mac) (seq " +
                                std::to_string(*s.headSeq + 1) + ")");
  // The reason is 2 although append was called with its default of 1: for a self-removal the
  // prefix sets the reason, not the argument.
  EXPECT_EQ(state().removals.at(a.deviceId).reason, 2);
}

// A signature that fails anywhere in the build, an entry's or an envelope's, gives the
// record that is refused before it is stored: nothing is kept and nothing is sent.
TEST_F(SyncLogAppendTest, AFailedSignatureStoresAndSendsNothing) {
  // Removing C signs its removal, the rotate, then envelopes to A, B and the recovery key.
  for (int failing : {1, 2, 3, 5}) {
    SCOPED_TRACE(failing);
    // Starts from zero in each pass. Calls 1 and 2 sign the two entries, 3 is the first envelope
    // and 5 the last, the one to the recovery key.
    int calls = 0;
    // The hook refuses just the chosen call and signs the others for real, so the build reaches
    // that point with genuine signatures.
    a.session.sign = [&](const platform::Ed25519PrivateKey& key, ByteView message) -> platform::CryptoResult<Bytes> {
      if (++calls == failing) return std::unexpected(platform::CryptoError::internalFailure);
      return key.trySign(message);
    };
    const auto sent = server.sentTo("POST", "/v1/log").size();
    auto refused = append(state(), SyncAppendPrefix::removeOther(c.deviceId));
    ASSERT_FALSE(refused);
    // The failure is the same whichever signature failed.
    EXPECT_EQ(refused.error(), SyncFailure::keychainRefused("log append", -50));
    EXPECT_EQ(server.sentTo("POST", "/v1/log").size(), sent);
    EXPECT_FALSE(stored());
  }
  // The hook refers to variables of the loop pass, so it must be gone before the next append. The
  // success below also shows that the refusals left nothing in the way.
  a.session.sign = {};
  auto removed = append(state(), SyncAppendPrefix::removeOther(c.deviceId));
  ASSERT_TRUE(removed) << removed.error().description();
}

// Whether the record is kept depends on what the answer settles. A moved head or a refusal ends
// the request; after a 503 it stays stored for another try.
TEST_F(SyncLogAppendTest, AMovedHeadOrARefusalClearsTheRecordAServerFailureKeepsIt) {
  const SyncLogState stale = state();
  SyncMac d(server, clock, vault, Bytes(16, 0x40), 0x61);
  approve(d);  // the log moves on after the state was read
  auto moved = append(stale, std::nullopt);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->kind, SyncAppendOutcome::Case::logMoved);
  // Seq 2 is the head the request was built on; D's approval has already taken the log to seq 3.
  EXPECT_EQ(a.lines.back(), "Halvo Codes: log append waits for the log (409 head_mismatch at seq 2)");
  EXPECT_FALSE(stored());

  const SyncLogState now = state();
  // A 404 is a final refusal, so sending the same request again would gain nothing.
  server.refuseNextOn("POST", "/v1/log", 404, R"({"error":"not_found"})");
  auto refused = append(now, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().what, "log append refused");
  EXPECT_TRUE(a.logged(refused.error().logLine()));
  EXPECT_FALSE(stored());

  server.refuseNextOn("POST", "/v1/log", 503, R"({"error":"server_error"})");
  auto failed = append(now, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().what, "log append failed");
  ASSERT_TRUE(stored());
  // With a record pending, append sends the stored request instead of building a new one. The
  // equal op id and body below prove it.
  auto again = append(now, std::nullopt);
  ASSERT_TRUE(again) << again.error().description();
  auto sent = server.sentTo("POST", "/v1/log");
  EXPECT_EQ(sent[sent.size() - 1].headers.at("halvo-op"), sent[sent.size() - 2].headers.at("halvo-op"));
  EXPECT_EQ(sent[sent.size() - 1].body, sent[sent.size() - 2].body);
}

// Covers both ways a stored append is settled after a lost answer: sent again while the caller's
// state is old, or found in the log without a request.
TEST_F(SyncLogAppendTest, ALostAnswerIsSettledAfterARelaunchWithOneEntryInTheLog) {
  const SyncLogState before = state();
  server.fault(SyncStandIn::Fault::dropAfter);  // applied, answer lost
  ASSERT_FALSE(append(before, SyncAppendPrefix::removeOther(b.deviceId)));
  ASSERT_TRUE(stored());

  // The relaunch still holds the old head: the same request goes again, the service
  // answers it as a replay, and the log holds the group once.
  auto resent = testing::runSync(loop, resumeLogAppend(a.session, before, name, vault));
  ASSERT_TRUE(resent) << resent.error().description();
  ASSERT_TRUE(*resent);
  EXPECT_EQ((*resent)->kind, SyncAppendOutcome::Case::committed);
  EXPECT_EQ(a.lines.back(), "Halvo Codes: stored append resent (seq 3, epoch 2)");
  // The service saw the request twice but applied it once.
  EXPECT_EQ(server.appliedAppends(), 1u);
  // Seqs 0 to 4: the creation, two approvals, the removal and its rotate.
  EXPECT_EQ(server.logEntries(vault).size(), 5u);

  // A stored rotation whose key check the log already holds is committed without a
  // request, even after the log moved past it.
  server.fault(SyncStandIn::Fault::dropAfter);
  // This rotation lands as seq 5 with epoch 3, and its record stays because the answer is lost.
  ASSERT_FALSE(append(state(), std::nullopt));
  SyncMac d(server, clock, vault, Bytes(16, 0x40), 0x61);
  approve(d);
  const std::size_t sentBefore = server.sent().size();
  // Taken after D's approval at seq 6, so the log has moved past the rotation being settled.
  const SyncLogState later = state();
  auto settled = testing::runSync(loop, resumeLogAppend(a.session, later, name, vault));
  // The outer result tells whether the resume failed; the inner optional is empty when nothing was
  // pending.
  ASSERT_TRUE(settled && *settled);
  EXPECT_EQ((*settled)->kind, SyncAppendOutcome::Case::committed);
  // The head given back is that of the state passed in, seq 6, not the rotation's own seq 5.
  EXPECT_EQ((*settled)->head, later.head());
  // No request was made, so the key comes from the stored record.
  EXPECT_EQ((*settled)->newKey->epoch(), 3u);
  EXPECT_EQ(a.lines.back(), "Halvo Codes: stored append found committed in the log (epoch 3)");
  EXPECT_EQ(server.sent().size(), sentBefore);
  EXPECT_FALSE(stored());
  auto nothing = testing::runSync(loop, resumeLogAppend(a.session, later, name, vault));
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
}

TEST_F(SyncLogAppendTest, AStoredAppendWithoutAnExpectedHeadIsDroppedAsStale) {
  // An empty JSON object as body passes the record's own check, so the record can be stored and
  // read back, yet it names no head to compare with the log.
  SyncLogAppendRecord odd{SyncStoredRequest{Bytes(16, 9), "POST", "/v1/log", Bytes{'{', '}'}, true}, std::nullopt,
                          std::nullopt};
  a.store.put(name, *encodePending(odd, 0));
  const SyncLogState s = state();
  auto outcome = testing::runSync(loop, resumeLogAppend(a.session, s, name, vault));
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ((*outcome)->kind, SyncAppendOutcome::Case::logMoved);
  // A missing expected head is reported as seq 0.
  EXPECT_EQ(a.lines.back(), "Halvo Codes: stored append built on seq 0 dropped (log at seq 2)");
  EXPECT_FALSE(stored());

  // A state with no entries has no head to build on, so append refuses it.
  SyncLogState none(vault);
  auto refused = append(none, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncFailure::logMismatch(std::nullopt, std::nullopt, "append without a verified log"));
}

TEST_F(SyncLogAppendTest, AnotherMacOpensItsEnvelopesNewestEpochFirstAndRefusesOnesNotForIt) {
  // Approval only wrote B into the log, so B gets its token here; the service and B's key store
  // must hold the same bytes.
  server.giveToken(vault, b.deviceId, Bytes(32, 0x42));
  b.store.put(b.tokenName(), Bytes(32, 0x42));
  auto second = append(state(), std::nullopt);
  ASSERT_TRUE(second);
  auto third = append(state(), std::nullopt);
  ASSERT_TRUE(third);
  const SyncLogState s = state();
  auto keys = testing::runSync(loop, fetchEnvelopes(b.session, vault, b.deviceId, b.keys, s));
  ASSERT_TRUE(keys) << keys.error().description();
  // Epochs 3 and 2, one per rotation. Epoch 1 is not among them, as B's approval was seeded as a
  // log entry alone.
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0], *third->newKey);
  EXPECT_EQ((*keys)[1], *second->newKey);

  // The service now also returns envelopes meant for others, and one of those fails the whole
  // fetch, even though B's own are in the answer.
  server.setEnvelopesUnfiltered(true);
  auto refused = testing::runSync(loop, fetchEnvelopes(b.session, vault, b.deviceId, b.keys, s));
  ASSERT_FALSE(refused);
  // Both seqs are the current head, because the log itself is not in dispute, only the envelope.
  EXPECT_EQ(refused.error().why, "pinned seq " + std::to_string(*s.headSeq) + ", served seq " +
                                     std::to_string(*s.headSeq) + ": envelope refused (envelope recipient)");
  EXPECT_TRUE(b.logged(refused.error().logLine()));
  server.setEnvelopesUnfiltered(false);

  // An answer without a list is the session's failure for that answer itself, not an unreadable one.
  const SyncFailure unanswered =
      b.session.failure(SyncCallResult::ok(VaultJSON::object({})), "envelopes refused", 120);
  EXPECT_EQ(unanswered.row, 2);
  for (const char* body : {"{}", R"({"envelopes":{}})"}) {
    SCOPED_TRACE(body);
    // The call that plants refusals also plants a 200, here with the list missing or of the wrong
    // type.
    server.refuseNextOn("GET", "/v1/envelopes", 200, body);
    auto shapeless = testing::runSync(loop, fetchEnvelopes(b.session, vault, b.deviceId, b.keys, s));
    ASSERT_FALSE(shapeless);
    EXPECT_EQ(shapeless.error(), unanswered);
    EXPECT_TRUE(b.logged(unanswered.logLine()));
  }
}

// The record's check reports one problem at a time. A new key needs 32 bytes and an epoch of at
// least 2, since epoch 1 belongs to the creation; the last row has several faults and the op id is
// named first.
TEST(SyncLogAppendRecordCheck, EachRule) {
  const SyncStoredRequest request{Bytes(16, 1), "POST", "/v1/log", Bytes{'{', '}'}, true};
  struct Row {
    SyncLogAppendRecord record;
    std::optional<std::string> problem;
  } rows[] = {
      {{request, Bytes(32, 1), 2}, std::nullopt},
      {{request, std::nullopt, std::nullopt}, std::nullopt},
      {{request, Bytes(32, 1), 1}, "new key"},
      {{request, Bytes(31, 1), 2}, "new key"},
      {{request, Bytes(32, 1), std::nullopt}, "new key and epoch must come together"},
      {{SyncStoredRequest{Bytes(16, 1), "POST", "/v1/log", Bytes{'{', '}'}, false}, std::nullopt, std::nullopt},
       "request: device auth for /v1/log"},
      {{SyncStoredRequest{{}, "POST", "", {}, true}, std::nullopt, std::nullopt}, "request: op id length 0"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.record.problem(), row.problem);
    // Only a record without a problem is taken through JSON and back, and it must come back equal.
    if (!row.problem) {
      EXPECT_EQ(SyncLogAppendRecord::fromRecordJSON(*row.record.recordJSON()), row.record);
    }
  }
}

}  // namespace
}  // namespace halvo
