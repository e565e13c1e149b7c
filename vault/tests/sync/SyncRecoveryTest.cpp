// Recovery with the recovery key after every trusted Mac is lost, against the stand-in
// service: Mac A made the vault, approved B and D and rotated once; Mac C, knowing only
// the recovery key, proves it, opens the old keys and joins as the one Mac left. Then the
// server moving on (rebuilds), lost answers and a relaunch, and the refusals.
#include <gtest/gtest.h>

#include "platform/crypto/Hash.hpp"
#include "vault/sync/SyncFlightGate.hpp"
#include "vault/sync/SyncLogAppend.hpp"
#include "vault/sync/SyncRecovery.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

using testing::SyncMac;
using testing::SyncStandIn;

// Replays the log from an empty state: each entry must be accepted by the state its predecessors
// left, because delta() checks it before apply() changes anything. An entry that does not parse
// ends in nullopt without a message; one that is refused also records a test failure with its
// sequence number.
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
    // The undo that apply() fills is dropped, since a replay here only goes forward.
    SyncLogUndo undo;
    state.apply(*delta, undo);
  }
  return state;
}

// Matches by prefix, so a test can ask for a kind of log line without knowing the ids or counts
// that follow in it.
bool hasLine(const SyncMac& m, const std::string& start) {
  return std::any_of(m.lines.begin(), m.lines.end(), [&](const std::string& l) { return l.starts_with(start); });
}
std::size_t countLines(const SyncMac& m, const std::string& start) {
  return static_cast<std::size_t>(
      std::count_if(m.lines.begin(), m.lines.end(), [&](const std::string& l) { return l.starts_with(start); }));
}

// Each test starts from the same account: a log at epoch 2 with three trusted Macs, and a fourth
// Mac outside it that holds only the old recovery key. The clock, the server, the gate and the
// vault id are declared before the Macs because members are constructed in declaration order and
// the Macs are built from them.
struct SyncRecoveryTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SyncStandIn server;
  SyncFlightGate gate;
  const Bytes vault = Bytes(16, 0xa1);
  // The device ids are deliberately out of step with the names: B is 01, D is 02 and A is 03.
  // Ascending id order is therefore B, D, A, which differs from the order in which they joined, so
  // a removal order taken from the log would be noticed.
  SyncMac a{server, clock, vault, Bytes(16, 0x03), 0x31};
  SyncMac b{server, clock, vault, Bytes(16, 0x01), 0x41};
  SyncMac d{server, clock, vault, Bytes(16, 0x02), 0x51};
  // The id given here is not the one C joins with: building the join draws a fresh device id,
  // which the tests read from the joined material or the record.
  SyncMac c{server, clock, vault, Bytes(16, 0xee), 0x61};  // the Mac that recovers
  RecoveryKey oldKey = *RecoveryKey::fromSecret(Bytes(16, 0x5e));
  RecoveryKey newKey = *RecoveryKey::fromSecret(Bytes(16, 0x6f));
  // The creation key has epoch 1, so the rotation in SetUp makes 2 and a recovery on top of it
  // makes 3. The epoch numbers expected below all count from here.
  VaultKey firstKey = *VaultKey::make(1, Bytes(32, 0x4b));
  // The key store entry the pending join is kept under, named by account and vault. Reading,
  // resuming and clearing must all arrive at this same entry.
  KeyStoreName name = recoveryPendingName(testing::kSyncAccount, vault);

  // The order matters: approve() and rotate() continue from the head they find on the server, so
  // the vault has to exist first, and the rotation comes last so that it covers B and D as well.
  void SetUp() override {
    c.session.gate = &gate;
    auto created = testing::runSync(
        loop, createVault(a.session, vault, a.deviceId, a.keys, firstKey, *SyncRecoveryMaterial::fromRecoveryKey(oldKey),
                          syncVaultCreationName(testing::kSyncAccount, vault, a.deviceId), a.tokenName()));
    ASSERT_TRUE(created) << created.error().description();
    for (SyncMac* m : {&b, &d}) approve(*m);
    rotate();
  }
  SyncLogState state() { return *fold(vault, server.logEntries(vault)); }
  // Writes the approval straight into the server's log instead of going through an approval
  // exchange. The entry must carry the next sequence number and the current head hash and be
  // signed by A, or the next fold() would refuse it. The epoch stays as it was.
  void approve(SyncMac& m) {
    auto s = state();
    SyncEntryBody body = SyncEntryBody::make(
        vault, *s.headSeq + 1, s.headHash,
        SyncPayload::addDevice(*proofOfPossession(m.keys, vault, m.deviceId), 1, Bytes(16, 0x77)), 1000);
    server.seedVault(vault, SyncLogEntry::signed_(std::move(body), {{SyncParty::device(a.deviceId), &a.keys.signing}}).json());
  }
  // A rotates: the new key sealed to every Mac and to the recovery key.
  void rotate() {
    // The state is folded afresh from the server on each call, so a test can rotate again later
    // and still append to the true head.
    auto appended = testing::runSync(loop, appendToLog(a.session, syncLogAppendName(testing::kSyncAccount, vault, a.deviceId),
                                                       vault, a.deviceId, a.keys, state(), std::nullopt, 1));
    ASSERT_TRUE(appended) << appended.error().description();
  }
  // Reads the whole log as C sees it at this moment. The result is a snapshot: if the log moves
  // before it is passed to run(), the recovery starts from a stale state, which one test does on
  // purpose.
  SyncWholeLog check() {
    auto whole = testing::runSync(loop, checkRecoveryKey(c.session, vault, oldKey, "j***@example.com"));
    EXPECT_TRUE(whole) << whole.error().description();
    return *whole;
  }
  SyncRecoveryInputs inputs(SyncWholeLog start) {
    return SyncRecoveryInputs{name, testing::kSyncAccount, vault, oldKey, newKey, std::move(start), "j***@example.com"};
  }
  platform::Result<SyncJoinMaterial, SyncFailure> run(SyncWholeLog start) {
    return testing::runSync(loop, runRecovery(c.session, inputs(std::move(start))));
  }
  // Gives nullopt both when nothing is stored and when the store refuses the read, so a test that
  // locks the store has to unlock it before asking.
  std::optional<SyncRecoveryRecord> stored() {
    auto read = keyAnswer(storedRecovery(c.session, name));
    if (!read || !*read) return std::nullopt;
    return (*read)->record;
  }
  // Counts the join requests that were sent, refused ones included. The number that took effect is
  // the server's appliedRecoveryJoins().
  std::size_t joinsSent() { return server.sentTo("POST", "/v1/recovery/join").size(); }
};

TEST_F(SyncRecoveryTest, WithEveryTrustedMacLostTheJoinReplacesThemAndRotatesToThisMacAlone) {
  const SyncLogState before = state();
  ASSERT_EQ(before.trusted.size(), 3u);
  const std::uint64_t h = *before.headSeq;
  auto joined = run(check());
  ASSERT_TRUE(joined) << joined.error().description();

  // The group: add, the removals in ascending id order, the recovery change, the rotation.
  auto entries = server.logEntries(vault);
  // Sequence numbers start at 0, so a head at h means h + 1 entries before the join. The six new
  // ones are one add, three removals, one recovery change and one rotation.
  ASSERT_EQ(entries.size(), h + 1 + 6);
  std::vector<SyncLogEntry> group;
  for (std::size_t i = h + 1; i < entries.size(); ++i) group.push_back(*SyncLogEntry::fromJSON(entries[i]));
  EXPECT_EQ(group[0].body.payload.kind, SyncPayload::Case::addDevice);
  // Method 2 marks a Mac added by recovery; the approvals in the fixture use method 1.
  EXPECT_EQ(group[0].body.payload.method, 2);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(group[1 + i].body.payload.kind, SyncPayload::Case::removeDevice);
    // With ids 01, 02 and 03 the expected order is simply i + 1, which is B, then D, then A.
    EXPECT_EQ(group[1 + i].body.payload.deviceId, Bytes(16, static_cast<std::uint8_t>(i + 1)));
  }
  EXPECT_EQ(group[4].body.payload.kind, SyncPayload::Case::recoveryChange);
  EXPECT_EQ(group[5].body.payload.kind, SyncPayload::Case::rotate);
  // The rotation names the new Mac alone. Had it listed a removed Mac, that Mac would have been
  // given the new epoch's key.
  EXPECT_EQ(group[5].body.payload.devices, std::vector<Bytes>{joined->deviceId});

  // The material passed the commit check: this Mac alone, the new epoch, the old keys.
  const SyncLogState after = state();
  EXPECT_EQ(after.sortedTrustedIds(), std::vector<Bytes>{joined->deviceId});
  EXPECT_EQ(after.epoch, 3u);
  // The recovery change took effect: the log now carries the new recovery key's RSK, so the key
  // typed for this recovery is no longer the account's.
  EXPECT_EQ(after.RSK, SyncRecoveryMaterial::fromRecoveryKey(newKey)->RSK);
  // Vault keys come newest first: epoch 3 from this join, epoch 2 from A's rotation, then the
  // creation key. The older ones were opened from the recovery envelopes, and the last must equal
  // firstKey exactly.
  ASSERT_EQ(joined->vaultKeys.size(), 3u);
  EXPECT_EQ(joined->vaultKeys[0].epoch(), 3u);
  EXPECT_EQ(joined->vaultKeys[1].epoch(), 2u);
  EXPECT_EQ(joined->vaultKeys[2], firstKey);
  EXPECT_EQ(joined->state, after);
  // The server holds a hash of the device token, while the token itself is in the material on this
  // Mac.
  EXPECT_EQ(server.tokenHash(vault, joined->deviceId), platform::sha256(joined->token));
  EXPECT_TRUE(server.tokenHash(vault, a.deviceId).empty());  // the lost Macs are out
  EXPECT_TRUE(c.logged("Halvo Codes: recovery proven (vault " + shortHashHex(vault) +
                       ", 2 envelope(s), recovering until 1767312000000)"));
  EXPECT_TRUE(c.logged("Halvo Codes: recovery joined (vault " + shortHashHex(vault) + ", device " +
                       shortHashHex(joined->deviceId) + ", epoch 3, 2 old key(s), head seq " +
                       std::to_string(h + 6) + ")"));
  // Both new envelopes: this Mac's opens with its new key, the recovery one with the new
  // recovery key.
  auto sealed = server.envelopes(vault);
  // The join's two envelopes are the last in the server's list, the device's before the recovery
  // key's. Both must open to the same epoch 3 key, otherwise a later recovery would get a
  // different key from the one this Mac uses.
  auto mine = *SyncEnvelope::fromJSON(sealed[sealed.size() - 2]);
  auto toRecovery = *SyncEnvelope::fromJSON(sealed.back());
  EXPECT_EQ(*mine.open(vault, joined->keys.agreement, after.trust()), joined->vaultKeys[0]);
  EXPECT_EQ(*toRecovery.open(vault, *newKey.agreementKey(recoveryAgreementLabel), after.trust()), joined->vaultKeys[0]);

  // Kept until the joined vault is stored, then cleared under its flight.
  ASSERT_TRUE(stored());
  testing::runSync(loop, clearCommittedRecovery(c.session, testing::kSyncAccount, vault));
  EXPECT_FALSE(stored());
  // Counted after the first clearing, so what is checked is that a second one, with nothing left
  // to clear, writes no line and can be repeated freely.
  const auto lines = c.lines.size();
  testing::runSync(loop, clearCommittedRecovery(c.session, testing::kSyncAccount, vault));
  EXPECT_EQ(c.lines.size(), lines);
}

TEST_F(SyncRecoveryTest, TheJoinBodyAndTheRecordTakeTheirBytesInDrawOrder) {
  auto whole = check();
  c.nextRandom = 1;
  auto proof = testing::runSync(loop, proveRecovery(c.session, vault,
                                                    SyncRecoveryMaterial::fromRecoveryKey(oldKey)->signing, "e"));
  ASSERT_TRUE(proof);
  // Set again after the proof, so the values expected below do not depend on how many draws the
  // proof made.
  c.nextRandom = 10;
  auto record = testing::runSync(loop, buildRecoveryJoin(c.session, vault, whole.state, proof->challengeId,
                                                         SyncRecoveryMaterial::fromRecoveryKey(oldKey)->signing,
                                                         *SyncRecoveryMaterial::fromRecoveryKey(newKey), {firstKey}));
  ASSERT_TRUE(record) << record.error().description();
  // The bytes C's random source gives for draw k: all k, except that the first is C's own mark
  // 0x61. Draw 10 of 16 bytes is 61 0a 0a and so on, so each field shows which draw filled it.
  auto draw = [&](std::size_t n, std::uint8_t k) {
    Bytes out(n, k);
    out[0] = 0x61;
    return out;
  };
  EXPECT_EQ(record->deviceId, draw(16, 10));
  EXPECT_EQ(record->dk, draw(32, 11));
  EXPECT_EQ(record->ds, draw(32, 12));
  EXPECT_EQ(record->token, draw(32, 13));
  EXPECT_EQ(record->newKey, draw(32, 14));
  // Draw 15 went to the challenge request, between the new vault key and the join's own operation
  // id. The join therefore asks for a challenge of its own after its secrets are drawn, and a draw
  // added or moved anywhere shifts the later values.
  EXPECT_EQ(server.sentTo("POST", "/v1/challenges").back().headers.at("halvo-op"), base64URLEncode(draw(16, 15)));
  EXPECT_EQ(record->join.opId, draw(16, 16));
  EXPECT_EQ(record->problem(), std::nullopt);
  // The record survives its JSON form unchanged, which a resume after a relaunch depends on.
  EXPECT_EQ(SyncRecoveryRecord::fromRecordJSON(*record->recordJSON()), *record);

  auto body = *VaultJSON::parse(record->join.body);
  std::vector<std::string> members;
  for (const auto& [k, v] : *body.asObject()) members.push_back(k);
  // Compared as an ordered list, so the members' order in the body is fixed as well as their
  // names.
  EXPECT_EQ(members, (std::vector<std::string>{"recoveryChallengeId", "expectedHead", "entries", "envelopes", "claim"}));
  const auto& envelopes = *body.member("envelopes")->asArray();
  EXPECT_EQ(SyncEnvelope::fromJSON(envelopes[0])->recipient, SyncParty::device(record->deviceId));
  EXPECT_EQ(SyncEnvelope::fromJSON(envelopes[1])->recipient, SyncParty::recovery());
}

// A join whose device record cannot be signed fails with the join's signing failure and
// writes no line: nothing of it is sent.
TEST_F(SyncRecoveryTest, AJoinWhoseDeviceRecordCannotBeSignedFailsWithoutALine) {
  auto whole = check();
  auto proof = testing::runSync(loop, proveRecovery(c.session, vault,
                                                    SyncRecoveryMaterial::fromRecoveryKey(oldKey)->signing, "e"));
  ASSERT_TRUE(proof);
  // Swapped in only after the proof has succeeded, so the failure can come from nothing but the
  // building of the join.
  c.session.sign = [](const platform::Ed25519PrivateKey&, ByteView) -> platform::CryptoResult<Bytes> {
    return std::unexpected(platform::CryptoError::internalFailure);
  };
  const auto lines = c.lines.size();
  auto record = testing::runSync(loop, buildRecoveryJoin(c.session, vault, whole.state, proof->challengeId,
                                                         SyncRecoveryMaterial::fromRecoveryKey(oldKey)->signing,
                                                         *SyncRecoveryMaterial::fromRecoveryKey(newKey), {firstKey}));
  ASSERT_FALSE(record);
  // The crypto error has no key store status of its own, so it is reported with -50 and the name
  // of the step that failed.
  EXPECT_EQ(record.error(), SyncFailure::keychainRefused("sign the recovery join", -50));
  EXPECT_EQ(c.lines.size(), lines);
  EXPECT_TRUE(server.sentTo("POST", "/v1/recovery/join").empty());
}

TEST_F(SyncRecoveryTest, EnvelopesThatDoNotOpenOnAStaleLogOpenOnTheReReadOne) {
  auto whole = check();
  rotate();  // A, before it was lost, rotated once more: epoch 3 is new to C's log
  auto joined = run(std::move(whole));
  ASSERT_TRUE(joined) << joined.error().description();
  // A's extra rotation made epoch 3, so the join makes 4 and hands over four keys: 4, 3, 2 and 1.
  EXPECT_EQ(joined->vaultKeys[0].epoch(), 4u);
  EXPECT_EQ(joined->vaultKeys.size(), 4u);
  // One join is enough because the stale log is noticed while the envelopes are opened, before
  // anything is submitted, and not through a refused join.
  EXPECT_EQ(joinsSent(), 1u);
  EXPECT_FALSE(hasLine(c, "Halvo Codes: log mismatch"));  // the first opening writes nothing
}

// Each case on a fresh account: what the join refusals in a row do to the proof and the joins.
struct SyncRecoveryRebuild {
  // The error codes answered to successive joins, one each; once they are used up the server
  // handles the next join normally.
  std::vector<std::string> codes;
  bool committed;
  // The proofs the server accepted and the joins sent over the whole run, refused joins included.
  std::size_t proofs, joins;
};
struct SyncRecoveryRebuildTest : SyncRecoveryTest, ::testing::WithParamInterface<SyncRecoveryRebuild> {};

TEST_P(SyncRecoveryRebuildTest, RebuildsKeepOrRenewTheProofAndEndAfterThreeJoins) {
  const auto& test = GetParam();
  for (const auto& code : test.codes)
    server.refuseNextOn("POST", "/v1/recovery/join", 409, R"({"error":")" + code + R"("})");
  auto joined = run(check());
  EXPECT_EQ(joined.has_value(), test.committed);
  EXPECT_EQ(server.appliedProofs(), test.proofs);
  EXPECT_EQ(joinsSent(), test.joins);
  for (std::size_t i = 0; i < test.codes.size(); ++i)
    EXPECT_TRUE(c.logged("Halvo Codes: recovery join rebuilt (HTTP 409 " + test.codes[i] + ", attempt " +
                         std::to_string(i + 1) + ")"))
        << i;
  // The line is written for the last refusal too: three refusals give three lines, though no
  // fourth join follows.
  EXPECT_EQ(countLines(c, "Halvo Codes: recovery join rebuilt"), test.codes.size());
  EXPECT_EQ(countLines(c, "Halvo Codes: log incomplete"), 0u);
  if (!test.committed) {
    EXPECT_EQ(joined.error(), SyncFailure::recoveryJoinNotCommitted("the account kept changing (3 attempts)"));
    // Giving up clears the record, so a later run does not begin by sending a join that was
    // already refused.
    EXPECT_FALSE(stored());
    EXPECT_EQ(server.appliedRecoveryJoins(), 0u);
  } else {
    EXPECT_EQ(server.appliedRecoveryJoins(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SyncRecoveryRebuildTest,
    ::testing::Values(SyncRecoveryRebuild{{"head_mismatch"}, true, 1, 2},      // the proof in hand again
                      SyncRecoveryRebuild{{"challenge_expired"}, true, 2, 2},  // a fresh proof
                      SyncRecoveryRebuild{{"head_mismatch", "head_mismatch", "head_mismatch"}, false, 1, 3}));

TEST_F(SyncRecoveryTest, ALostAnswerIsFinishedAfterARelaunchWithoutTheTypedKey) {
  // The server applies the join and only its answer is lost. This is the case where starting over
  // would be wrong, since the account has already moved to the new recovery key.
  server.faultNextOn("POST", "/v1/recovery/join", SyncStandIn::Fault::dropAfter);
  auto first = run(check());
  ASSERT_FALSE(first);  // offline, as far as this Mac knows
  EXPECT_EQ(first.error().retryAtMs, c.session.now() + 120'000);
  ASSERT_TRUE(stored());
  // Kept from before the relaunch, to show that the second request carries the same operation id.
  const Bytes opId = stored()->join.opId;

  // A relaunch: a new gate, the same key store; the same join goes again.
  SyncFlightGate relaunched;
  c.session.gate = &relaunched;
  auto resumed = testing::runSync(loop, resumeRecovery(c.session, testing::kSyncAccount, vault));
  ASSERT_TRUE(resumed) << resumed.error().description();
  // Two levels: the outer result says whether resuming failed, the inner optional whether there
  // was a join to resume.
  ASSERT_TRUE(*resumed);
  EXPECT_EQ((*resumed)->deviceId, stored()->deviceId);
  EXPECT_EQ(server.sentTo("POST", "/v1/recovery/join").back().headers.at("halvo-op"), base64URLEncode(opId));
  // Two requests were sent but one join applied: the repeated operation id lets the server
  // recognise the join instead of running it on a log that has already moved.
  EXPECT_EQ(server.appliedRecoveryJoins(), 1u);

  // Nothing pending: nothing sent.
  testing::runSync(loop, clearCommittedRecovery(c.session, testing::kSyncAccount, vault));
  const auto sent = server.sent().size();
  auto nothing = testing::runSync(loop, resumeRecovery(c.session, testing::kSyncAccount, vault));
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  EXPECT_EQ(server.sent().size(), sent);
}

TEST_F(SyncRecoveryTest, AStoredJoinThatMustBeRebuiltAfterARelaunchIsNotCommitted) {
  // Here the request never reaches the server, so the join is stored but not applied, and the
  // refusal set up next is the first answer it gets.
  server.faultNextOn("POST", "/v1/recovery/join", SyncStandIn::Fault::dropBefore);
  ASSERT_FALSE(run(check()));
  server.refuseNextOn("POST", "/v1/recovery/join", 409, R"({"error":"head_mismatch","detail":"moved"})");
  auto resumed = testing::runSync(loop, resumeRecovery(c.session, testing::kSyncAccount, vault));
  ASSERT_FALSE(resumed);
  // The same code is rebuilt within runRecovery, but a resume is given neither recovery key, so it
  // ends the recovery instead. The server's detail is carried into the reason in brackets.
  EXPECT_EQ(resumed.error().why, "HTTP 409 head_mismatch (moved) after a relaunch, restarting with a new recovery key");
  // The record goes as well, which lets the user start again with a clean entry.
  EXPECT_FALSE(stored());
}

TEST_F(SyncRecoveryTest, SubmissionRefusalsKeepOrClearTheRecord) {
  struct Case {
    int status;
    std::string body;
    bool kept;
    std::string what;
  };
  // The clearing refusal first: the kept ones then commit on the next run.
  const std::vector<Case> cases{
      {422, R"({"error":"some_new_code"})", false, "recovery join not committed"},
      {503, R"({"error":"some_new_code"})", true, "recovery join failed"},
      {503, "{}", true, "recovery join failed"},
      // An answer that names no error is no refusal: the join may have gone through.
      {422, "{}", true, "recovery join failed"},
      {404, "<html>Not Found</html>", true, "recovery join failed"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.body);
    SCOPED_TRACE(test.status);
    // From the third case on, the run finds the join kept by the case before and sends that one,
    // so the remaining refusals all meet the same stored join.
    server.refuseNextOn("POST", "/v1/recovery/join", test.status, test.body);
    const std::int64_t now = c.session.now();
    auto joined = run(check());
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().what, test.what);
    // What clears the record is a 4xx answer that names an error, even an unknown one. A 503, or a
    // body without an error name, leaves it open whether the join was applied, so the record stays
    // and a retry is set two minutes ahead.
    EXPECT_EQ(stored().has_value(), test.kept);
    if (test.kept) {
      EXPECT_EQ(joined.error().retryAtMs, now + 120'000);
    }
  }
  // The stored join goes first on the next run, unchanged, and commits.
  const Bytes opId = stored()->join.opId;
  auto again = run(check());
  ASSERT_TRUE(again) << again.error().description();
  EXPECT_EQ(server.sentTo("POST", "/v1/recovery/join").back().headers.at("halvo-op"), base64URLEncode(opId));
  // Five refused runs and the final one needed only two proofs: one for the join that was cleared
  // and one for the join that was then kept. Sending a stored join needs no new proof.
  EXPECT_EQ(server.appliedProofs(), 2u);
}

TEST_F(SyncRecoveryTest, ALockedKeyStoreWhenTheTokenIsSavedKeepsTheRecord) {
  server.faultNextOn("POST", "/v1/recovery/join", SyncStandIn::Fault::dropBefore);
  ASSERT_FALSE(run(check()));
  auto read = keyAnswer(storedRecovery(c.session, name));
  ASSERT_TRUE(read && *read);
  // Locked only after the record was read, so the submission gets as far as the server and fails
  // on its first need of the store, saving the token.
  c.store.setMode(InMemoryKeyStore::Mode::locked());
  auto answer = testing::runSync(loop, submitRecoveryJoin(c.session, **read, name, testing::kSyncAccount));
  c.store.setMode(InMemoryKeyStore::Mode::normal());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), SyncFailure::keychainLocked("save device token"));
  // Dropping the record here would lose the new Mac's keys for a join the server has already
  // accepted.
  EXPECT_TRUE(stored());
  // The same join again settles it: the server replays its answer.
  auto settled = testing::runSync(loop, resumeRecovery(c.session, testing::kSyncAccount, vault));
  ASSERT_TRUE(settled && *settled);
}

// The key store's refusals of the stored join name the record's kind, on reading it back
// and on storing it before it is sent.
TEST_F(SyncRecoveryTest, KeyStoreRefusalsOfTheStoredJoinNameTheRecordsKind) {
  struct Case {
    InMemoryKeyStore::Mode mode;
    SyncFailure failure;
  };
  const std::vector<Case> cases{
      {InMemoryKeyStore::Mode::locked(), SyncFailure::keychainLocked("recovery")},
      {InMemoryKeyStore::Mode::missingEntitlement(), SyncFailure::keychainNotEntitled("recovery")},
      {InMemoryKeyStore::Mode::failing(-25293), SyncFailure::keychainRefused("recovery", -25293)},
  };
  // Read once, before the store starts refusing; run() takes its own copy, so each case begins
  // from the same log.
  const SyncWholeLog start = check();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.failure.why);
    c.store.setMode(test.mode);
    auto read = keyAnswer(storedRecovery(c.session, name));
    auto joined = run(start);
    // Restored before the assertions, so that each case starts with a working store.
    c.store.setMode(InMemoryKeyStore::Mode::normal());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), test.failure);
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error(), test.failure);
    // A join that cannot be kept must not be sent: if its answer were lost, nothing would remain
    // to finish it with.
    EXPECT_EQ(joinsSent(), 0u);
  }
}

TEST_F(SyncRecoveryTest, ProofRefusalsNameTheAttemptOrTheWait) {
  struct Case {
    int status;
    std::string body;
    SyncFailure expected;
  };
  const std::string email = "j***@example.com";
  // With 0 attempts left this was the fifth. A missing count, or one out of range such as 7, reads
  // as the first. A missing wait becomes 3600 seconds, while a given 0 is kept as 0.
  const std::vector<Case> cases{
      {403, R"({"error":"recovery_failed"})", SyncFailure::recoveryProofFailed(1, email)},
      {403, R"({"error":"recovery_failed","attemptsLeftThisHour":0})", SyncFailure::recoveryProofFailed(5, email)},
      {403, R"({"error":"recovery_failed","attemptsLeftThisHour":7})", SyncFailure::recoveryProofFailed(1, email)},
      {429, R"({"error":"rate_limited"})", SyncFailure::recoveryRateLimited(3600)},
      {429, R"({"error":"rate_limited","retryAfter":61})", SyncFailure::recoveryRateLimited(61)},
      {429, R"({"error":"rate_limited","retryAfter":0})", SyncFailure::recoveryRateLimited(0)},
  };
  const auto signing = SyncRecoveryMaterial::fromRecoveryKey(oldKey)->signing;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.body);
    server.refuseNextOn("POST", "/v1/recovery/prove", test.status, test.body);
    auto proof = testing::runSync(loop, proveRecovery(c.session, vault, signing, email));
    ASSERT_FALSE(proof);
    EXPECT_EQ(proof.error(), test.expected);
    EXPECT_EQ(c.lines.back(), test.expected.logLine());
  }
  EXPECT_EQ(SyncFailure::recoveryRateLimited(3600).sentence, "Too many recovery attempts. Try again in 60 minutes.");
  // Seconds are rounded up to whole minutes, so 61 becomes 2, and never shown as less than 1, so 0
  // becomes 1.
  EXPECT_EQ(SyncFailure::recoveryRateLimited(61).sentence, "Too many recovery attempts. Try again in 2 minutes.");
  EXPECT_EQ(SyncFailure::recoveryRateLimited(0).sentence, "Too many recovery attempts. Try again in 1 minutes.");
}

TEST_F(SyncRecoveryTest, ProofAnswersOfTheWrongShapeAreRefused) {
  auto goodEnvelope = server.envelopes(vault).back();  // the last rotation's, to the recovery key
  auto deviceEnvelope = server.envelopes(vault).front();
  struct Case {
    std::string body;
    std::string why;
  };
  // The envelopes must be an array and each must be sealed to the recovery key. In the last case
  // envelope 0 is good and envelope 1 is a device's, so the reason has to name index 1, counted
  // from zero.
  const std::vector<Case> cases{
      {R"({"envelopes":{}})", "recovery prove shape"},
      {"{}", "recovery prove shape"},
      {VaultJSON::object({{"envelopes", VaultJSON::array({goodEnvelope, deviceEnvelope})}}).encodedString(),
       "recovery envelope 1 " + SyncEnvelopeError{SyncEnvelopeError::Case::malformed, 0, "recipient"}.description()},
  };
  const auto signing = SyncRecoveryMaterial::fromRecoveryKey(oldKey)->signing;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.body);
    // The answer as the server gives it, through the prove route's own reply.
    server.refuseNextOn("POST", "/v1/recovery/prove", 200, test.body);
    auto proof = testing::runSync(loop, proveRecovery(c.session, vault, signing, "e"));
    ASSERT_FALSE(proof);
    EXPECT_EQ(proof.error().what, "recovery proof refused");
    EXPECT_NE(proof.error().why.find(test.why), std::string::npos) << proof.error().why;
  }
  // An empty list is a proof without keys: the opening refuses it.
  server.refuseNextOn("POST", "/v1/recovery/prove", 200, R"({"envelopes":[]})");
  // The answer gives no end time either, which is why the line below reads "until 0".
  auto empty = testing::runSync(loop, proveRecovery(c.session, vault, signing, "e"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(c.logged("Halvo Codes: recovery proven (vault " + shortHashHex(vault) +
                       ", 0 envelope(s), recovering until 0)"));
  auto opened = openRecoveryEnvelopes(c.session, empty->envelopes, vault, *oldKey.agreementKey(recoveryAgreementLabel),
                                      state(), false);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().why.find("no recovery envelope for epoch 2") != std::string::npos, true) << opened.error().why;
}

TEST_F(SyncRecoveryTest, TheOpeningNeedsTheCurrentEpochAndWritesOnlyWhenAsked) {
  const SyncLogState s = state();
  const auto agreement = *oldKey.agreementKey(recoveryAgreementLabel);
  std::vector<SyncEnvelope> sealed;
  // Keeps the envelopes sealed to the recovery key and skips those for the Macs, in the server's
  // order, oldest epoch first.
  for (const auto& e : server.envelopes(vault))
    if (auto envelope = SyncEnvelope::fromJSON(e); envelope && envelope->recipient == SyncParty::recovery())
      sealed.push_back(*envelope);
  ASSERT_EQ(sealed.size(), 2u);  // epochs 1 and 2
  auto opened = openRecoveryEnvelopes(c.session, {sealed[0], sealed[1]}, vault, agreement, s, false);
  ASSERT_TRUE(opened);
  // Given oldest first, returned newest first, so the current key is always at the front.
  EXPECT_EQ((*opened)[0].epoch(), 2u);
  EXPECT_EQ((*opened)[1].epoch(), 1u);

  const auto lines = c.lines.size();
  // The epoch 1 envelope opens well enough, but the log is at epoch 2, and old keys without the
  // current one are not enough to join.
  auto missing = openRecoveryEnvelopes(c.session, {sealed[0]}, vault, agreement, s, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), SyncFailure::logMismatch(s.headSeq, s.headSeq, "no recovery envelope for epoch 2"));
  EXPECT_EQ(c.lines.size(), lines);
  // The last argument asks for the log line: the call above with false left the lines as they
  // were, this one must end with its failure's line. The envelopes are tried in the order given,
  // so epoch 1 is the one named.
  auto wrongKey = openRecoveryEnvelopes(c.session, sealed, vault, *newKey.agreementKey(recoveryAgreementLabel), s, true);
  ASSERT_FALSE(wrongKey);
  EXPECT_NE(wrongKey.error().why.find("recovery envelope epoch 1 refused ("), std::string::npos);
  EXPECT_EQ(c.lines.back(), wrongKey.error().logLine());
}

TEST_F(SyncRecoveryTest, TheCommitCheckComparesTheAnsweredHeadWhenItReads) {
  auto joined = run(check());
  ASSERT_TRUE(joined);
  auto record = *stored();
  SyncWholeLog whole{state(), {}};
  const SyncHead head = *whole.state.head();
  struct Case {
    VaultJSON answer;
    bool committed;
  };
  // The log itself decides; the head in the answer is an extra check, made only if one can be
  // read. Absent or malformed, as with a 31-byte hash, it is passed over, but a readable head that
  // differs, here by one in seq, fails the check.
  const std::vector<Case> cases{
      {VaultJSON::object({}), true},
      {VaultJSON::object({{"head", head.json()}}), true},
      {VaultJSON::object({{"head", SyncHead{head.seq - 1, head.hash}.json()}}), false},
      {VaultJSON::object({{"head", VaultJSON::object({{"seq", VaultJSON::integer(1)},
                                                      {"hash", VaultJSON::text(base64URLEncode(Bytes(31, 1)))}})}}),
       true},  // not a head: not compared
  };
  for (const auto& test : cases) {
    auto answer = recoveryCommitCheck(c.session, record, whole, test.answer);
    EXPECT_EQ(answer.has_value(), test.committed);
    if (!answer) {
      EXPECT_EQ(answer.error(), SyncFailure::logMismatch(std::nullopt, whole.state.headSeq,
                                                         "recovery join: the log does not end with this Mac's rotate"));
    }
  }
  // A log in which another Mac is still trusted, or at another epoch, is not this join.
  SyncWholeLog older{*fold(vault, [&] {
                       auto e = server.logEntries(vault);
                       // Cutting off the join's six entries gives the log as it was before: three
                       // other Macs trusted and epoch 2. It must be refused even though the answer
                       // has no head to compare.
                       e.resize(e.size() - 6);
                       return e;
                     }()),
                     {}};
  EXPECT_FALSE(recoveryCommitCheck(c.session, record, older, VaultJSON::object({})));
}

TEST(SyncRecoveryRecordCheck, EachRuleInItsOrder) {
  // A record that keeps every rule, so each case below can break one thing and know what it is
  // blamed for.
  SyncRecoveryRecord sound;
  sound.vaultId = sound.deviceId = sound.recoveryChallengeId = Bytes(16, 1);
  sound.dk = sound.ds = sound.token = sound.newKey = Bytes(32, 2);
  sound.newEpoch = 3;
  sound.oldKeys = {{2, Bytes(32, 3)}, {1, Bytes(32, 4)}};
  sound.join = {Bytes(16, 5), "POST", "/v1/recovery/join", Bytes{'{', '}'}, false};
  ASSERT_EQ(sound.problem(), std::nullopt);
  ASSERT_EQ(SyncRecoveryRecord::fromRecordJSON(*sound.recordJSON()), sound);

  struct Case {
    std::function<void(SyncRecoveryRecord&)> change;
    std::string problem;
  };
  // The second case breaks an id and the token together and still reports the id, which fixes the
  // order of the checks. The new epoch 1 case also empties the old keys, so that no old key is at
  // fault. An old key at epoch 3, the new epoch itself, is refused.
  const std::vector<Case> cases{
      {[](auto& r) { r.recoveryChallengeId = Bytes(15, 1); }, "id length"},
      {[](auto& r) { r.recoveryChallengeId = Bytes(15, 1), r.token = Bytes(31, 1); }, "id length"},
      {[](auto& r) { r.newKey = Bytes(31, 1); }, "key length"},
      {[](auto& r) { r.newEpoch = 1, r.oldKeys.clear(); }, "new epoch 1"},
      {[](auto& r) { r.oldKeys[0].epoch = 3; }, "old keys"},
      {[](auto& r) { r.oldKeys[1].raw = Bytes(31, 1); }, "old keys"},
      {[](auto& r) { r.oldKeys[1].epoch = 2; }, "old keys repeat an epoch"},
      {[](auto& r) { r.join.path = "/v1/log"; }, "join: endpoint /v1/log"},
  };
  for (const auto& test : cases) {
    SyncRecoveryRecord r = sound;
    test.change(r);
    auto problem = r.problem();
    ASSERT_TRUE(problem) << test.problem;
    // Compared by its beginning, since a problem may go on with more detail than the case spells
    // out.
    EXPECT_EQ(problem->substr(0, test.problem.size()), test.problem);
  }
  // A record that does not check is never written, and one stored reads as damaged.
  SyncRecoveryRecord bad = sound;
  bad.newEpoch = 1;
  EXPECT_FALSE(encodePending(bad, 0));
  // Encoded directly, because encodePending refuses this record. That is the only way here to get
  // such bytes, and it shows that the rules are checked again on reading.
  auto stored = decodePending<SyncRecoveryRecord>(*syncRecordCoding::encode(*bad.recordJSON(), 0));
  EXPECT_EQ(stored.kind, SyncStoredRead<SyncRecoveryRecord>::Case::damaged);
  EXPECT_EQ(stored.damage->text(), "invalid new epoch 1");
}

}  // namespace
}  // namespace halvo
