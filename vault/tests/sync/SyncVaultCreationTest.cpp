// Vault creation against the stand-in service: each stored step before its request, a
// stop after every step followed by a relaunch without the recovery key, the rebuilds of
// a stale challenge, the vault that already exists, and answers that are not this Mac's.
#include <gtest/gtest.h>

#include <set>

#include "vault/sync/SyncLogAppend.hpp"
#include "vault/sync/SyncLogEntry.hpp"
#include "vault/sync/SyncLogStream.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "platform/BytesOrder.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

using testing::SyncMac;
using testing::SyncStandIn;

// Records what the key store held each time a request left.
struct Watching final : SyncTransport {
  SyncStandIn& inner;
  // Called before the request is passed on. A test can thus read the key store as it stood when
  // the request left, or arm a server fault that hits this very request.
  std::function<void(const std::string&)> onSend;
  explicit Watching(SyncStandIn& s) : inner(s) {}
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limit) override {
    if (onSend) onSend(request.url);
    return inner.send(std::move(request), limit);
  }
};

struct SyncVaultCreationTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SyncStandIn server;
  Watching watching{server};
  // Takes the watcher and the clock declared above it, so the order of these members is also their
  // order of construction.
  SyncMac mac{watching, clock, Bytes(16, 0xa1), Bytes(16, 0xd1), 0x31};
  RecoveryKey recoveryKey = *RecoveryKey::fromSecret(Bytes(16, 0x5e));
  VaultKey vaultKey = *VaultKey::make(1, Bytes(32, 0x4b));
  KeyStoreName recordName = syncVaultCreationName(testing::kSyncAccount, mac.vaultId, mac.deviceId);

  // Derived afresh on each call from the fixed secret, so repeated attempts present the same
  // recovery keys.
  std::optional<SyncRecoveryMaterial> material() { return *SyncRecoveryMaterial::fromRecoveryKey(recoveryKey); }
  // Passing false plays a relaunch: the recovery key is no longer at hand, and the creation can go
  // on only with what the stored record holds.
  platform::Result<SyncVaultCreated, SyncFailure> create(bool withRecovery) {
    return testing::runSync(loop, createVault(mac.session, mac.vaultId, mac.deviceId, mac.keys, vaultKey,
                                              withRecovery ? material() : std::nullopt, recordName, mac.tokenName()));
  }
  // Empty both when nothing is stored and when the record cannot be read. It goes straight to the
  // store, so it can be called from within onSend.
  std::optional<SyncVaultCreateRecord> stored() {
    SyncPendingContext context{mac.store, {}};
    auto read = keyAnswer(readPending<SyncVaultCreateRecord>(context, recordName, "vault creation"));
    if (!read || !read->pending) return std::nullopt;
    return read->pending->record;
  }
};

TEST_F(SyncVaultCreationTest, EachStepIsStoredBeforeItsRequestAndTheTokenBeforeTheRecordIsCleared) {
  std::vector<std::pair<std::string, std::optional<SyncVaultCreateRecord>>> seen;
  // Pairs each URL with the record as it was at that moment; looking after the run would show
  // nothing, because the record is cleared at the end.
  watching.onSend = [&](const std::string& url) { seen.emplace_back(url, stored()); };
  auto created = create(true);
  ASSERT_TRUE(created) << created.error().description();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].first.ends_with("/v1/challenges"));
  ASSERT_TRUE(seen[0].second);
  // With the challenge still open there is nothing to sign, so the first stored step has no create
  // request yet.
  EXPECT_FALSE(seen[0].second->createRequest);
  EXPECT_TRUE(seen[1].first.ends_with("/v1/vault"));
  // Both parts are stored before the request leaves. The genesis bytes are needed later to
  // recognise this Mac's own entry in the server's log.
  ASSERT_TRUE(seen[1].second && seen[1].second->createRequest && seen[1].second->genesis);

  ASSERT_TRUE(created->head);
  EXPECT_EQ(created->head->seq, 0u);
  EXPECT_EQ(keyAnswer(mac.store.read(mac.tokenName())).value, created->token);
  // The server holds the hash of the token, not the token, and it must match what this Mac saved.
  EXPECT_EQ(server.tokenHash(mac.vaultId, mac.deviceId), platform::sha256(created->token));
  EXPECT_EQ(keyAnswer(mac.store.read(recordName)).kind, KeyStoreResult<Bytes>::Case::notFound);
  EXPECT_EQ(mac.lines.back(), "Halvo Codes: vault created (vault " + shortHashHex(mac.vaultId) + ", device " +
                                  shortHashHex(mac.deviceId) + ", head seq 0)");

  // What the server holds: this Mac's genesis, co-signed by the recovery key, and two
  // envelopes that open to the vault key, this Mac's first.
  auto log = server.logEntries(mac.vaultId);
  ASSERT_EQ(log.size(), 1u);
  auto genesis = SyncLogEntry::fromJSON(log[0]);
  ASSERT_TRUE(genesis);
  // The entry the server serves encodes to the same bytes that were stored before sending, so
  // nothing changed on the way.
  EXPECT_EQ(genesis->canonicalBytes(), *seen[1].second->genesis);
  EXPECT_EQ(created->head->hash, genesis->body.hash);
  // The order is fixed: the device signs first and the recovery key second.
  ASSERT_EQ(genesis->signatures.size(), 2u);
  EXPECT_EQ(genesis->signatures[0].signer, SyncParty::device(mac.deviceId));
  EXPECT_EQ(genesis->signatures[1].signer, SyncParty::recovery());
  EXPECT_EQ(genesis->body.payload.RK, material()->RK);
  EXPECT_EQ(genesis->body.payload.KC, vaultKey.keyCheck(mac.vaultId));
  auto envelopes = server.envelopes(mac.vaultId);
  ASSERT_EQ(envelopes.size(), 2u);
  auto own = SyncEnvelope::fromJSON(envelopes[0]);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->recipient, SyncParty::device(mac.deviceId));
  // Built by hand from the genesis: the creating device is the one trusted sender, and the key
  // check for epoch 1 lets an opened envelope be compared with the vault key it should contain.
  SyncLogTrust trust;
  trust.everTrusted[mac.deviceId] = *genesis->body.payload.record;
  trust.keyChecks[1] = vaultKey.keyCheck(mac.vaultId);
  auto opened = own->open(mac.vaultId, mac.keys.agreement, trust);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, vaultKey);
  auto toRecovery = SyncEnvelope::fromJSON(envelopes[1]);
  ASSERT_TRUE(toRecovery);
  // The recovery key has no stored agreement key; it is derived from the secret under a label, and
  // has to match the one the envelope was sealed to.
  auto recoveryAgreement = recoveryKey.agreementKey(recoveryAgreementLabel);
  auto openedByRecovery = toRecovery->open(mac.vaultId, *recoveryAgreement, trust);
  ASSERT_TRUE(openedByRecovery);
  EXPECT_EQ(*openedByRecovery, vaultKey);
}

TEST_F(SyncVaultCreationTest, AStopBeforeTheRequestWasStoredAbandonsTheAttemptOnRelaunch) {
  server.fault(SyncStandIn::Fault::dropBefore);  // the challenge never arrives
  ASSERT_FALSE(create(true));
  // The attempt failed, but its first step was stored before the request and is still there for
  // the relaunch to find.
  auto kept = stored();
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->createRequest);

  const std::size_t before = server.sent().size();
  // The create request needs the recovery key, which a relaunch does not have, so this attempt
  // cannot be completed. It is dropped, and the user starts again with a new key.
  auto relaunched = create(false);
  ASSERT_FALSE(relaunched);
  EXPECT_EQ(relaunched.error(), SyncFailure::turnOnNotSent("relaunch before the request was stored"));
  EXPECT_EQ(relaunched.error().logLine(),
            "Halvo Codes: turn on not sent (relaunch before the request was stored), starting again with a new "
            "recovery key");
  EXPECT_TRUE(mac.logged(relaunched.error().logLine()));
  // The relaunch decides from the record alone and does not contact the server.
  EXPECT_EQ(server.sent().size(), before);
  EXPECT_EQ(keyAnswer(mac.store.read(recordName)).kind, KeyStoreResult<Bytes>::Case::notFound);
  EXPECT_EQ(server.vaultCount(), 0u);
}

TEST_F(SyncVaultCreationTest, ARelaunchAfterTheCompleteRecordSendsTheSameRequestAndMakesOneVault) {
  struct Row {
    const char* name;
    SyncStandIn::Fault fault;
  } rows[] = {{"lost before the server", SyncStandIn::Fault::dropBefore},
              {"lost after the server applied it", SyncStandIn::Fault::dropAfter}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SyncStandIn fresh;
    Watching w(fresh);
    // Uses the same vault and device ids as the fixture's Mac, which is why the fixture's
    // recordName is also right for this one.
    SyncMac m(w, clock, Bytes(16, 0xa1), Bytes(16, 0xd1), 0x31);
    auto run = [&](bool withRecovery) {
      return testing::runSync(loop, createVault(m.session, m.vaultId, m.deviceId, m.keys, vaultKey,
                                                withRecovery ? material() : std::nullopt, recordName, m.tokenName()));
    };
    // The challenge goes through, the create request is lost.
    w.onSend = [&, n = 0](const std::string& url) mutable {
      // The counter moves only for create requests, since the URL is tested first. The fault
      // therefore hits the first of them and leaves the challenge and the relaunch's request
      // alone.
      if (url.ends_with("/v1/vault") && n++ == 0) fresh.fault(row.fault);
    };
    ASSERT_FALSE(run(true));
    auto sentFirst = fresh.sentTo("POST", "/v1/vault");
    auto relaunched = run(false);
    ASSERT_TRUE(relaunched) << relaunched.error().description();
    auto sent = fresh.sentTo("POST", "/v1/vault");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].headers.at("halvo-op"), sent[0].headers.at("halvo-op"));
    EXPECT_EQ(sent[1].body, sent[0].body);
    // This matters most in the second row: the vault already existed when the repeat arrived, and
    // the repeat still succeeded without adding a vault or a log entry.
    EXPECT_EQ(fresh.vaultCount(), 1u);
    EXPECT_EQ(fresh.logEntries(m.vaultId).size(), 1u);
    EXPECT_EQ(keyAnswer(m.store.read(recordName)).kind, KeyStoreResult<Bytes>::Case::notFound);
    EXPECT_EQ(keyAnswer(m.store.read(m.tokenName())).value, relaunched->token);
  }
}

TEST_F(SyncVaultCreationTest, AVaultThatExistsIsThisMacsOnlyWhenSeqZeroIsItsGenesis) {
  // An earlier attempt committed, its answer lost and forgotten: the log shows it.
  watching.onSend = [&, n = 0](const std::string& url) mutable {
    if (url.ends_with("/v1/vault") && n++ == 0) server.fault(SyncStandIn::Fault::dropAfter);
  };
  ASSERT_FALSE(create(true));
  // The vault from the lost attempt is on the server, but the repeat is answered with a plain
  // refusal in place of the original success. The creation then has to read the log to find out
  // whose vault it is.
  server.refuseNextOn("POST", "/v1/vault", 409, R"({"error":"vault_exists"})");
  auto created = create(false);
  ASSERT_TRUE(created) << created.error().description();
  // The refusal carries no head, so the caller gets none and must take it from the log.
  EXPECT_FALSE(created->head);
  EXPECT_TRUE(mac.logged(
      "Halvo Codes: vault exists and seq 0 is this Mac's genesis (an earlier attempt committed); continuing as its "
      "creator"));
  EXPECT_TRUE(mac.lines.back().ends_with(", head from the log)"));
  EXPECT_EQ(keyAnswer(mac.store.read(mac.tokenName())).value, created->token);

  // Another Mac's genesis, or no log at all: the race is lost and the record cleared.
  for (bool otherGenesis : {true, false}) {
    SCOPED_TRACE(otherGenesis ? "another Mac's genesis" : "no log");
    SyncStandIn other;
    SyncMac m(other, clock, Bytes(16, 0xa2), Bytes(16, 0xd2), 0x41);
    if (otherGenesis) {
      // The same vault id with another device id and other keys, so the genesis at seq 0 is valid
      // but not the one this Mac stored.
      SyncMac rival(other, clock, m.vaultId, Bytes(16, 0xd9), 0x51);
      ASSERT_TRUE(testing::runSync(loop, createVault(rival.session, rival.vaultId, rival.deviceId, rival.keys,
                                                     vaultKey, material(),
                                                     syncVaultCreationName(testing::kSyncAccount, rival.vaultId,
                                                                           rival.deviceId),
                                                     rival.tokenName())));
    } else {
      // The server says the vault exists while it holds none, so there is no seq 0 to compare and
      // ownership cannot be shown.
      other.refuseNextOn("POST", "/v1/vault", 409, R"({"error":"vault_exists"})");
    }
    auto name = syncVaultCreationName(testing::kSyncAccount, m.vaultId, m.deviceId);
    auto lost = testing::runSync(
        loop, createVault(m.session, m.vaultId, m.deviceId, m.keys, vaultKey, material(), name, m.tokenName()));
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), SyncFailure::vaultExistsLostRace());
    EXPECT_EQ(lost.error().row, 30);
    EXPECT_TRUE(m.logged("Halvo Codes: vault exists (create lost the race)"));
    // A lost race is final: keeping the record would make the next launch resend a request that
    // cannot win, and the unused token is not saved either.
    EXPECT_EQ(keyAnswer(m.store.read(name)).kind, KeyStoreResult<Bytes>::Case::notFound);
    EXPECT_EQ(keyAnswer(m.store.read(m.tokenName())).kind, KeyStoreResult<Bytes>::Case::notFound);
  }
}

TEST_F(SyncVaultCreationTest, AStaleChallengeIsRebuiltThreeTimesWithTheSameTokenThenGivesUp) {
  // The first attempt and three rebuilds use up the four refusals; a fifth request would have
  // succeeded and hidden a missing limit.
  for (int i = 0; i < 4; ++i) server.refuseNextOn("POST", "/v1/vault", 409, R"({"error":"challenge_expired"})");
  // Collects the token held in the record at each request. One element at the end shows that the
  // rebuilds replaced the challenge and kept the token.
  platform::BytesSet tokens;
  watching.onSend = [&](const std::string&) {
    if (auto r = stored()) tokens.insert(r->token);
  };
  auto gaveUp = create(true);
  ASSERT_FALSE(gaveUp);
  // The failure names the exhausted retries with a 422 of its own, not the 409 that the server
  // sent last.
  EXPECT_EQ(gaveUp.error(), mac.session.failure(SyncCallResult::bad(422, "vault creation kept failing"),
                                                "vault creation refused", 120));
  int rebuilt = 0;
  for (const auto& l : mac.lines)
    rebuilt += l.starts_with("Halvo Codes: vault creation rebuilt (HTTP 409 challenge_expired, attempt ");
  EXPECT_EQ(rebuilt, 3);
  EXPECT_EQ(tokens.size(), 1u);
  EXPECT_EQ(server.sentTo("POST", "/v1/vault").size(), 4u);
  EXPECT_TRUE(stored());  // the record stays

  // invalid "claim" is rebuilt the same way; another detail is an ordinary refusal.
  keyAnswer(mac.store.deleteItem(recordName));
  server.refuseNextOn("POST", "/v1/vault", 400, R"({"error":"invalid","detail":"claim"})");
  ASSERT_TRUE(create(true));
  // The last line reports the created vault, so the rebuild is the one before it.
  EXPECT_TRUE(mac.lines[mac.lines.size() - 2].starts_with("Halvo Codes: vault creation rebuilt (HTTP 400 invalid (claim)"));

  SyncStandIn other;
  SyncMac m(other, clock, Bytes(16, 0xa3), Bytes(16, 0xd3), 0x61);
  auto name = syncVaultCreationName(testing::kSyncAccount, m.vaultId, m.deviceId);
  // The same status and error word as above, but the detail names the envelopes. A new challenge
  // would not help there, so one request is all that is sent.
  other.refuseNextOn("POST", "/v1/vault", 400, R"({"error":"invalid","detail":"envelopes"})");
  auto refused =
      testing::runSync(loop, createVault(m.session, m.vaultId, m.deviceId, m.keys, vaultKey, material(), name,
                                         m.tokenName()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().what, "vault creation refused");
  EXPECT_EQ(other.sentTo("POST", "/v1/vault").size(), 1u);
}

TEST_F(SyncVaultCreationTest, AStaleChallengeAfterARelaunchAbandonsTheAttempt) {
  watching.onSend = [&, n = 0](const std::string& url) mutable {
    // The first create request is lost before the server sees it, which leaves a complete record
    // whose challenge can go stale.
    if (url.ends_with("/v1/vault") && n++ == 0) server.fault(SyncStandIn::Fault::dropBefore);
  };
  ASSERT_FALSE(create(true));
  server.refuseNextOn("POST", "/v1/vault", 409, R"({"error":"challenge_expired"})");
  // The stored request is resent as it is. Once the server calls its challenge expired, a new one
  // would need the recovery key's signature again, which a relaunch cannot give, so the attempt
  // ends here and is not rebuilt.
  auto relaunched = create(false);
  ASSERT_FALSE(relaunched);
  EXPECT_EQ(relaunched.error(),
            SyncFailure::turnOnNotSent("the stored request's challenge expired (HTTP 409 challenge_expired) after a "
                                       "relaunch"));
  // Cleared, unlike after the retries run out with the recovery key at hand, where the record
  // stays.
  EXPECT_EQ(keyAnswer(mac.store.read(recordName)).kind, KeyStoreResult<Bytes>::Case::notFound);
}

TEST_F(SyncVaultCreationTest, AnAcceptedAnswerWithAnotherHeadIsALogMismatchAndTheRecordStays) {
  const std::string otherHash = base64URLEncode(Bytes(32, 0xee));
  struct Row {
    const char* name;
    std::string body;
    // The seq the answer claimed, passed on into the failure; empty when the answer had no head at
    // all.
    std::optional<std::uint64_t> served;
  } rows[] = {{"seq 1", R"({"head":{"seq":1,"hash":")" + otherHash + R"("}})", 1},
              {"another hash", R"({"head":{"seq":0,"hash":")" + otherHash + R"("}})", 0},
              {"no head", R"({})", std::nullopt}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.refuseNextOn("POST", "/v1/vault", 200, row.body);
    // From the second row on, the record of the row before is still stored, so the creation
    // resumes from it and sends the create request again.
    auto refused = create(true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SyncFailure::logMismatch(std::nullopt, row.served,
                                                        "vault created with a head that is not this Mac's genesis"));
    EXPECT_TRUE(mac.logged(refused.error().logLine()));
    auto kept = stored();
    ASSERT_TRUE(kept);
    // The complete record has to survive, because the server may have created the vault and the
    // record holds the token and the genesis needed to continue.
    EXPECT_TRUE(kept->createRequest);
  }
}

TEST_F(SyncVaultCreationTest, TheRecoveryCheckKnowsTheKeyInForceAReplacedOneAndAWrongOne) {
  ASSERT_TRUE(create(true));
  // The later replacement falls exactly on midnight UTC, so a zone west of it would put 28 Feb
  // into the sentence the test expects.
  mac.session.words.timeZone = "UTC";
  auto check = [&](const RecoveryKey& key) {
    return testing::runSync(loop, checkRecoveryKey(mac.session, mac.vaultId, key, "j***@example.com"));
  };
  auto inForce = check(recoveryKey);
  ASSERT_TRUE(inForce) << inForce.error().description();
  // A successful check returns the log it read, which at this point is the genesis alone; its
  // state is used below for the append.
  EXPECT_EQ(inForce->entries.size(), 1u);

  // A well-formed key that the log has not known at any point gets the mismatch answer, as opposed
  // to one that was once in force.
  auto wrong = check(*RecoveryKey::fromSecret(Bytes(16, 0x11)));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), SyncFailure::recoveryKeyMismatch("j***@example.com", 0));
  EXPECT_TRUE(mac.logged(wrong.error().logLine()));

  // A new recovery key: the old one is refused with the date it was replaced.
  clock.setWall(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'772'323'200'000)));  // 1 Mar 2026
  auto state = inForce->state;
  auto fresh = *RecoveryKey::fromSecret(Bytes(16, 0x6e));
  // Appends the change as seq 1 after the genesis, which is the entry the refusal of the old key
  // then names.
  ASSERT_TRUE(testing::runSync(
      loop, appendToLog(mac.session, syncLogAppendName(testing::kSyncAccount, mac.vaultId, mac.deviceId), mac.vaultId,
                        mac.deviceId, mac.keys, state,
                        SyncAppendPrefix::recoveryChange(*SyncRecoveryMaterial::fromRecoveryKey(fresh)), 2)));
  auto superseded = check(recoveryKey);
  ASSERT_FALSE(superseded);
  EXPECT_EQ(superseded.error().what, "recovery key superseded");
  EXPECT_EQ(superseded.error().sentence, "This recovery key was replaced on 1 Mar. Use the newest one.");
  EXPECT_EQ(superseded.error().why, "log seq 1");
  // The replacement is accepted, so the check follows the latest entry and not the genesis.
  EXPECT_TRUE(check(fresh));
}

// An entry only a newer program can read ends the whole-log read with the caller's step in the why.
TEST_F(SyncVaultCreationTest, AWholeLogReadNamesItsStepWhenAnEntryNeedsANewerHalvo) {
  SyncEntryBody body = SyncEntryBody::make(mac.vaultId, 0, Bytes(32, 0), SyncPayload::reset(), 1000);
  Bytes bytes = body.bytes;
  bytes[86] = 7;  // the type byte, after the label, the vault id, the seq and the previous hash
  // Checked on the untouched copy: if the layout of the entry ever moved, the line above would
  // alter some other byte and the test would no longer be about the type.
  ASSERT_EQ(body.bytes[86], 6);
  // The signature is filler. The read is expected to stop at the unknown type and report that, not
  // a bad signature.
  VaultJSON::Array sigs{VaultJSON::object({{"signer", VaultJSON::text(base64URLEncode(Bytes{0x02}))},
                                           {"sig", VaultJSON::text(base64URLEncode(Bytes(64, 9)))}})};
  // Seeds the entry as raw JSON, since the program's own types offer no way to build an entry of a
  // type they do not know.
  server.seedVault(mac.vaultId, VaultJSON::object({{"seq", VaultJSON::integer(0)},
                                                   {"body", VaultJSON::text(base64URLEncode(bytes))},
                                                   {"sigs", VaultJSON::array(std::move(sigs))}}));
  auto read = testing::runSync(loop, readWholeLog(mac.session, mac.vaultId, "recovery join"));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().what, "push refused");
  // The caller's step comes first, then the type number read from the altered byte.
  EXPECT_EQ(read.error().why, "recovery join: entry type 7");
  EXPECT_TRUE(mac.logged(read.error().logLine()));
}

TEST(SyncVaultCreateRecordCheck, EachRule) {
  auto request = [](std::uint8_t op, std::string path, std::string body) {
    return SyncStoredRequest{Bytes(16, op), "POST", std::move(path), Bytes(body.begin(), body.end()), false};
  };
  const std::string goodBody = R"({"vaultId":"x","entry":{},"envelopes":[{},{}],"claim":{}})";
  // The complete form of the record: a 32-byte token, two requests with different op ids, and a
  // non-empty genesis.
  const SyncVaultCreateRecord sound{Bytes(32, 1), request(1, "/v1/challenges", R"({"purpose":"token"})"),
                                    request(2, "/v1/vault", goodBody), Bytes{1}};
  // Changes a fresh copy of the sound record, so each row breaks one rule and the reported problem
  // cannot stem from another row.
  auto with = [&](auto change) {
    SyncVaultCreateRecord r = sound;
    change(r);
    return r;
  };
  struct Row {
    SyncVaultCreateRecord record;
    // Empty for a sound record. There are two such rows: the complete record, and the one without
    // create request and genesis, which is the stage before the challenge is answered.
    std::optional<std::string> problem;
  } rows[] = {
      {sound, std::nullopt},
      {with([](auto& r) { r.createRequest.reset(), r.genesis.reset(); }), std::nullopt},
      {with([](auto& r) { r.token.pop_back(); }), "token length 31"},
      {with([&](auto& r) { r.challengeRequest.path = "/v1/vault"; }), "challenge request: endpoint /v1/vault"},
      {with([&](auto& r) { r.challengeRequest = request(1, "/v1/challenges", R"({"purpose":"join"})"); }),
       "challenge purpose"},
      {with([](auto& r) { r.genesis.reset(); }), "create request and genesis must come together"},
      {with([](auto& r) { r.createRequest.reset(); }), "create request and genesis must come together"},
      {with([&](auto& r) { r.createRequest->deviceAuth = true; }), "create request: device auth for /v1/vault"},
      {with([&](auto& r) { r.createRequest = request(2, "/v1/vault", R"({"vaultId":"x","entry":{},"envelopes":[{}],"claim":{}})"); }),
       "create body"},
      {with([&](auto& r) { r.createRequest->opId = r.challengeRequest.opId; }), "create reuses the challenge op id"},
      {with([](auto& r) { r.genesis = Bytes{}; }), "genesis empty"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.record.problem(), row.problem);
    // Only sound records are taken through JSON and back; both stages must survive, since a
    // relaunch relies on reading either of them.
    if (!row.problem) {
      auto back = SyncVaultCreateRecord::fromRecordJSON(*row.record.recordJSON());
      ASSERT_TRUE(back);
      EXPECT_EQ(*back, row.record);
    }
  }
}

TEST(SyncRecoveryMaterialTest, TheSameRecoveryKeyAlwaysGivesTheSameKeys) {
  auto key = *RecoveryKey::fromSecret(Bytes(16, 0x5e));
  // Joins the groups with spaces and leaves one at the end, as a person might type the key; the
  // parser has to accept that and arrive at the same secret.
  std::string typed;
  for (const auto& g : key.groups()) typed += g + " ";
  auto again = RecoveryKey::parse(typed);
  ASSERT_TRUE(again);
  auto a = SyncRecoveryMaterial::fromRecoveryKey(key), b = SyncRecoveryMaterial::fromRecoveryKey(*again);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->RK, b->RK);
  EXPECT_EQ(a->RSK, b->RSK);
  // The two public keys come from one secret but must differ, so that neither can stand in for the
  // other.
  EXPECT_NE(a->RK, a->RSK);
  // The secret differs only in the value its bytes repeat, 0x5f against 0x5e, and that is enough
  // to give another key.
  auto other = SyncRecoveryMaterial::fromRecoveryKey(*RecoveryKey::fromSecret(Bytes(16, 0x5f)));
  EXPECT_NE(other->RK, a->RK);
  EXPECT_EQ(a->signing.publicKey().raw().size(), 32u);
}

}  // namespace
}  // namespace halvo
