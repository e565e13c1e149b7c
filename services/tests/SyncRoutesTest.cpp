/*
 * Drives the sync services through their HTTP-style routes with gtest and checks status codes,
 * JSON bodies and reply headers. A test usually signs an account in, trades a token challenge for
 * a vault with one claimed device, then pushes rows or log entries with that device's header and
 * reads them back. The fixture's base supplies the services, the clock `clockMs`, the hint hook
 * and `open()`, which starts the services again over the same stored data. Writes under /v1/ need
 * an op id, so the helpers add one unless the test picks its own to exercise replays.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Curve25519.hpp"
#include "platform/crypto/Hash.hpp"
#include "services/SyncRoutes.hpp"
#include "services/tests/ServicesFixture.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncLogEntry.hpp"

namespace halvo::services {
namespace {

using nlohmann::json;
using testing::ServicesFixture;

// Encodes the raw bytes of the text, embedded zeros included, because item ids, blobs and the
// token travel as base64url in requests and in the device header.
std::string syncTestB64(const std::string& s) { return platform::base64URLEncode(platform::Bytes(s.begin(), s.end())); }

// Its `post` hides the base's one, so a plain call gets an op id added, while
// `ServicesFixture::post` sends the request exactly as written. Tests that need a write without an
// op id must use the qualified name.
class SyncRoutesTest : public ServicesFixture {
 protected:
  // What a request needs to act as one device: `session` names the account, `header` is the
  // `halvo-device` value, made of the base64url device id, a dot and the base64url token. The two
  // are separate so that a test can mix one account's session with another's device.
  struct Device {
    std::string session, header;
  };
  // Counts the op ids handed out by `post`. gtest builds a new fixture for each test, so the
  // numbering starts again at "auto-op-1" every time.
  int ops = 0;
  // Every write the program sends to sync carries an op id of its own, as here.
  ServiceReply post(const std::string& path, const json& body, const std::string& session = {},
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
    // An op id the caller gave is left alone, which is what lets a test send the same write twice.
    // Without one, two equal requests get different ids and so count as two writes, not as a
    // replay.
    if (path.starts_with("/v1/") && std::none_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "halvo-op"; }))
      headers.push_back({"halvo-op", "auto-op-" + std::to_string(++ops)});
    // The qualified call is needed: an unqualified one would find this same method and recurse.
    return ServicesFixture::post(path, body, session, std::move(headers));
  }
  // An account with a vault and one device holding its token.
  Device withVault(const std::string& email, const std::string& vaultId = "VAULT", const json& entry = {{"seq", 0}}) {
    // The order matters: the session is needed to ask for a challenge, and the claim inside the
    // vault request must name that challenge. The checks are EXPECT, not ASSERT, because gtest's
    // fatal checks can't be used in a function that returns a value.
    Device d;
    d.session = signIn(email);
    auto challenge = post("/v1/challenges", {{"purpose", "token"}}, d.session);
    EXPECT_EQ(challenge.status, 200) << challenge.body;
    const std::string token = "device-token-of-" + email;
    const std::string deviceId = syncTestB64("device-" + email);
    // The services are given only the SHA-256 of the token here. The token itself goes out later
    // in the device header, so the hash must be taken over the same raw bytes that the header
    // encodes.
    auto made = post("/v1/vault",
                     {{"vaultId", vaultId},
                      {"entry", entry},
                      {"envelopes", json::array({{{"recipient", "someone"}, {"epoch", 1}}})},
                      {"claim",
                       {{"challengeId", parsed(challenge)["challengeId"]},
                        {"deviceId", deviceId},
                        {"tokenHash", platform::base64URLEncode(platform::sha256(platform::Bytes(token.begin(), token.end())))}}}},
                     d.session);
    EXPECT_EQ(made.status, 200) << made.body;
    d.header = deviceId + "." + syncTestB64(token);
    return d;
  }
  // Sends a one-op batch. `base` is the revision the device believes the row is at, 0 for a new
  // row. `epoch` is a raw byte value, not a digit, so 2 means the byte 0x02.
  ServiceReply push(const Device& d, const std::string& item, int base, const std::string& opId = {},
                    const std::string& state = "live", char epoch = 1) {
    // The length 4 is spelled out because the literal holds zero bytes, and without it the string
    // would stop after the first byte. With epoch 1 and item "one" the blob is 01 00 00 00 01
    // followed by "sealed one", so the epoch is the fifth byte.
    std::string blob = std::string("\x01\x00\x00\x00", 4) + epoch + "sealed " + item;
    std::vector<std::pair<std::string, std::string>> headers{{"halvo-device", d.header}};
    // An empty op id is left out, not sent as empty text, so that `post` sees none and adds its
    // own.
    if (!opId.empty()) headers.push_back({"halvo-op", opId});
    return post("/v1/items",
                {{"ops", json::array({{{"itemId", syncTestB64(item)}, {"baseRevision", base}, {"blob", syncTestB64(blob)}, {"state", state}}})}},
                d.session, headers);
  }
};

// Sequence numbers run over the whole account while revisions run per row. The three accepted
// pushes take sequences 1, 2 and 3, and leave "one" at revision 2 and "two" at revision 1.
TEST_F(SyncRoutesTest, PushedRowsComeBackInSequenceWithConflictsOnAStaleRevision) {
  auto d = withVault("a@example.com");
  auto first = push(d, "one", 0);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(parsed(first)["results"][0]["result"], "ok");
  EXPECT_EQ(parsed(first)["results"][0]["revision"], 1);
  EXPECT_EQ(parsed(push(d, "two", 0))["results"][0]["revision"], 1);
  EXPECT_EQ(parsed(push(d, "one", 1))["results"][0]["revision"], 2);
  // The row is already at revision 2, so a push based on 1 is answered with the current row
  // instead of overwriting it. The request as a whole still succeeds; the conflict is told per op.
  auto stale = parsed(push(d, "one", 1));
  EXPECT_EQ(stale["results"][0]["result"], "conflict");
  EXPECT_EQ(stale["results"][0]["current"]["revision"], 2);

  // A row is listed once, at its latest sequence: "two" at 2, then "one" at 3, moved behind it by
  // its second push. The cursor of 3 also shows that the conflict used up no sequence number.
  auto page = parsed(get("/v1/items?since=0&limit=500", d.session));
  ASSERT_EQ(page["items"].size(), 2u);
  EXPECT_EQ(page["items"][0]["itemId"], syncTestB64("two"));
  EXPECT_EQ(page["items"][1]["itemId"], syncTestB64("one"));
  EXPECT_EQ(page["cursor"], 3);
  EXPECT_EQ(page["more"], false);
  auto after = parsed(get("/v1/items?since=2&limit=1", d.session));
  EXPECT_EQ(after["items"].size(), 1u);
  EXPECT_EQ(after["cursor"], 3);
  // With room for one row the page ends at "two", so the cursor is that row's sequence, 2, and not
  // the account's last one. Asking again with since=2 gives the rest, as the request above does.
  auto paged = parsed(get("/v1/items?since=0&limit=1", d.session));
  EXPECT_EQ(paged["more"], true);
  EXPECT_EQ(paged["cursor"], 2);
}

// The login switch answers what the services were started with, for a signed-in account.
// A new Mac's request to join, and each answer to it, wake the account's homes at once;
// reading the requests, a refused ask and a replay wake no one.
TEST_F(SyncRoutesTest, AJoinRequestAndItsAnswersHintTheAccountsHomes) {
  const Device mac = withVault("ana@example.com");
  std::vector<std::pair<std::int64_t, std::string>> hints;
  // Set only after `withVault`, so hints from setting the account up can't be counted below.
  hintTo = [&](std::int64_t account, const std::string& kind) { hints.emplace_back(account, kind); };
  // Named by hand because the same ask is sent twice and must carry the same id to be a replay.
  const std::vector<std::pair<std::string, std::string>> op{{"halvo-op", "join-op"}};
  ASSERT_EQ(post("/v1/enroll", {{"requestId", "REQ"}, {"commit", "c"}, {"model", "Studio"}, {"platform", 1}}, mac.session, op)
                .status,
            200);
  // Fatal on purpose: the next line indexes the list, which would be out of range if no hint had
  // come.
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].second, "sync");
  EXPECT_EQ(get("/v1/enroll", mac.session, {{"halvo-device", mac.header}}).status, 200);
  EXPECT_EQ(post("/v1/enroll", {{"requestId", ""}}, mac.session).status, 400);
  EXPECT_EQ(post("/v1/enroll", {{"requestId", "REQ"}, {"commit", "c"}, {"model", "Studio"}, {"platform", 1}}, mac.session, op)
                .status,
            200);
  EXPECT_EQ(hints.size(), 1u) << "only the ask itself";
  EXPECT_EQ(post("/v1/enroll/REQ/deny", json::object(), mac.session, {{"halvo-device", mac.header}}).status, 200);
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[1].second, "sync");
  EXPECT_EQ(hints[0].first, hints[1].first);
}

TEST_F(SyncRoutesTest, TheSwitchesAnswerTheLoginSwitchTheServicesWereStartedWith) {
  for (bool on : {true, false}) {
    // The switch is set before `open()`, because the services take its value when they start. Each
    // pass signs in an account of its own.
    passwordsSync = on;
    open();
    const std::string session = signIn(on ? "on@example.com" : "off@example.com");
    auto answer = get("/v1/switches", session);
    ASSERT_EQ(answer.status, 200) << answer.body;
    // The whole body is compared, so adding a switch to the answer means changing this line too.
    EXPECT_EQ(parsed(answer), json({{"switches", {{"passwords_sync", on}}}})) << answer.body;
  }
}

TEST_F(SyncRoutesTest, AReplayedOperationGetsTheFirstAnswerAndChangesNothing) {
  auto d = withVault("a@example.com");
  auto first = push(d, "one", 0, "op-1");
  // Were this push run again, base 0 would meet a row at revision 1 and give a conflict. The equal
  // body therefore shows that the first answer was kept and returned.
  auto again = push(d, "one", 0, "op-1");
  EXPECT_EQ(again.body, first.body);
  ASSERT_EQ(again.headers.size(), 1u);
  EXPECT_EQ(again.headers[0].first, "Halvo-Replayed");
  EXPECT_EQ(parsed(get("/v1/items?since=0", d.session))["items"][0]["revision"], 1);
  // The same op id of another account is its own.
  auto other = withVault("b@example.com", "OTHER");
  EXPECT_TRUE(push(other, "one", 0, "op-1").headers.empty());
}

TEST_F(SyncRoutesTest, TwoAccountsNeverSeeEachOthersRowsOrVaults) {
  auto a = withVault("a@example.com");
  auto b = withVault("b@example.com", "VAULT-B");
  push(a, "secret", 0);
  EXPECT_TRUE(parsed(get("/v1/items?since=0", b.session))["items"].empty());
  EXPECT_EQ(parsed(get("/v1/vault", b.session))["vaultId"], "VAULT-B");
  // A's device token on B's session is unknown there.
  Device mixed{b.session, a.header};
  EXPECT_EQ(push(mixed, "x", 0).status, 401);
  // A vault id is one account's.
  auto c = signIn("c@example.com");
  // The challenge is a fresh one for the right purpose, so the refusal below comes from the vault
  // id and not from the claim.
  auto challenge = parsed(post("/v1/challenges", {{"purpose", "token"}}, c));
  auto taken = post("/v1/vault",
                    {{"vaultId", "VAULT-B"}, {"entry", json::object()}, {"envelopes", json::array()},
                     {"claim", {{"challengeId", challenge["challengeId"]}, {"deviceId", "x"}, {"tokenHash", "AAAA"}}}},
                    c);
  EXPECT_EQ(parsed(taken)["error"], "vault_exists");
}

TEST_F(SyncRoutesTest, BadFieldsAreRefusedWholeAndNothingIsApplied) {
  auto d = withVault("a@example.com");
  // Placed first in every batch, ahead of the bad op. Services that applied ops while still
  // reading the batch would leave this row behind, and the empty listing after the loop would
  // catch it.
  const json good = {{"itemId", syncTestB64("ok")}, {"baseRevision", 0}, {"blob", syncTestB64("xxxxx")}, {"state", "live"}};
  struct Case {
    const char* name;
    json op;
  } cases[] = {
      {"an item id that is a number", {{"itemId", 7}, {"baseRevision", 0}, {"blob", "AAAA"}, {"state", "live"}}},
      {"an item id that is not base64url", {{"itemId", "!!"}, {"baseRevision", 0}, {"blob", "AAAA"}, {"state", "live"}}},
      {"a negative revision", {{"itemId", "AAAA"}, {"baseRevision", -1}, {"blob", "AAAA"}, {"state", "live"}}},
      {"a revision as text", {{"itemId", "AAAA"}, {"baseRevision", "0"}, {"blob", "AAAA"}, {"state", "live"}}},
      {"an unknown state", {{"itemId", "AAAA"}, {"baseRevision", 0}, {"blob", "AAAA"}, {"state", "gone"}}},
      {"no blob", {{"itemId", "AAAA"}, {"baseRevision", 0}, {"state", "live"}}},
      {"an op that is not an object", json("op")},
  };
  for (const auto& c : cases) {
    auto r = post("/v1/items", {{"ops", json::array({good, c.op})}}, d.session, {{"halvo-device", d.header}});
    EXPECT_EQ(r.status, 400) << c.name;
  }
  EXPECT_TRUE(parsed(get("/v1/items?since=0", d.session))["items"].empty());
  EXPECT_EQ(post("/v1/items", {{"ops", "none"}}, d.session, {{"halvo-device", d.header}}).status, 400);
  for (const char* q : {"/v1/items?since=-1", "/v1/items?since=abc", "/v1/items?limit=1e9", "/v1/log?vault=VAULT&since=x"})
    EXPECT_EQ(get(q, d.session).status, 400) << q;
}

// Live are the current epoch and every older one rows still sit under: a Mac approved now
// gets the keys of both, or it could not open the rows a rotation has not sealed again.
TEST_F(SyncRoutesTest, TheLiveEpochsAreTheCurrentOneAndEveryOneRowsStillSitUnder) {
  // The signed log entry covers the raw 16 bytes, while requests and the query carry their
  // base64url text. Both forms must come from this one value for the entry to match the vault.
  const platform::Bytes vault(16, 0x4c);
  auto d = withVault("a@example.com", platform::base64URLEncode(vault));
  ASSERT_EQ(parsed(push(d, "one", 0))["results"][0]["result"], "ok");
  ASSERT_EQ(parsed(push(d, "two", 0))["results"][0]["result"], "ok");
  // Reads the vault afresh on each call, since the tests below look at it between pushes.
  const auto status = [&] { return parsed(get("/v1/vault", d.session)); };
  EXPECT_EQ(status()["liveEpochs"], json::array({1}));

  const auto signer = platform::Ed25519PrivateKey::generate();
  auto head = parsed(get("/v1/log?vault=" + platform::base64URLEncode(vault) + "&since=0", d.session))["head"];
  const auto rotation = SyncLogEntry::signed_(
      SyncEntryBody::make(vault, 1, platform::Bytes(32, 0), SyncPayload::rotate(2, 1, platform::Bytes(32, 3), 1, {}), clockMs),
      {{SyncParty::device(platform::Bytes(16, 1)), &signer}});
  auto rotated = post("/v1/log",
                      {{"expectedHead", head},
                       {"entries", json::array({json::parse(rotation.json().encodedString())})},
                       {"envelopes", json::array({{{"recipient", "someone"}, {"epoch", 2}}})}},
                      d.session, {{"halvo-device", d.header}});
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  EXPECT_EQ(status()["epoch"], 2);
  EXPECT_EQ(status()["liveEpochs"], json::array({1, 2})) << "rows under epoch 1 left out";
  // One row sealed again: epoch 1 stays live while the other still sits under it.
  ASSERT_EQ(parsed(push(d, "one", 1, {}, "live", 2))["results"][0]["result"], "ok");
  // "one" now sits under epoch 2 and "two" under 1, so both epochs are still needed. Only the next
  // push empties epoch 1 and drops it from the list.
  EXPECT_EQ(status()["liveEpochs"], json::array({1, 2}));
  ASSERT_EQ(parsed(push(d, "two", 1, {}, "live", 2))["results"][0]["result"], "ok");
  EXPECT_EQ(status()["liveEpochs"], json::array({2}));
  EXPECT_EQ(status()["epochCounts"], json({{"2", 2}}));
}

TEST_F(SyncRoutesTest, TheLogAppendsOnlyOnTheHeadItNames) {
  auto d = withVault("a@example.com");
  auto page = parsed(get("/v1/log?vault=VAULT&since=0", d.session));
  ASSERT_EQ(page["entries"].size(), 1u);
  // Kept as the whole object and sent back unchanged, so the test needn't know which fields
  // besides `seq` make up a head.
  json head = page["head"];
  EXPECT_EQ(head["seq"], 0);
  auto appended = post("/v1/log", {{"expectedHead", head}, {"entries", json::array({{{"seq", 1}}})}}, d.session,
                       {{"halvo-device", d.header}});
  ASSERT_EQ(appended.status, 200) << appended.body;
  EXPECT_EQ(parsed(appended)["head"]["seq"], 1);
  // The body equals that of the accepted append. It is judged anew only because `post` gives it
  // another op id; with the same id it would be a replay of the 200. The refusal carries the
  // current head, now at seq 1.
  auto stale = post("/v1/log", {{"expectedHead", head}, {"entries", json::array({{{"seq", 1}}})}}, d.session,
                    {{"halvo-device", d.header}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(parsed(stale)["error"], "head_mismatch");
  EXPECT_EQ(parsed(stale)["head"]["seq"], 1);
  EXPECT_EQ(get("/v1/log?vault=ANOTHER&since=0", d.session).status, 404);
}

TEST_F(SyncRoutesTest, ARestartKeepsRowsTheCursorAndTheDevicesToken) {
  auto d = withVault("a@example.com");
  push(d, "one", 0);
  push(d, "two", 0);
  // `d` is kept from before the restart, so the later push also shows that the services still know
  // the device's token.
  open();
  auto page = parsed(get("/v1/items?since=0", d.session));
  EXPECT_EQ(page["items"].size(), 2u);
  EXPECT_EQ(page["cursor"], 2);
  EXPECT_EQ(parsed(push(d, "three", 0))["results"][0]["result"], "ok");
  // The sequence goes on from 2 to 3. If it began again at 1, a device holding cursor 2 would miss
  // the new row.
  EXPECT_EQ(parsed(get("/v1/items?since=2", d.session))["items"][0]["seq"], 3);
}

TEST_F(SyncRoutesTest, AChallengeIsUsedOnceAndExpires) {
  auto session = signIn("a@example.com");
  auto claimWith = [&](const json& challenge) {
    return post("/v1/vault",
                {{"vaultId", "V"}, {"entry", json::object()}, {"envelopes", json::array()},
                 {"claim", {{"challengeId", challenge["challengeId"]}, {"deviceId", "d"}, {"tokenHash", "AAAA"}}}},
                session);
  };
  auto late = parsed(post("/v1/challenges", {{"purpose", "token"}}, session));
  // One millisecond past the challenge's lifetime, moved on the test's clock without waiting.
  clockMs += kSyncChallengeMs + 1;
  EXPECT_EQ(parsed(claimWith(late))["error"], "challenge_expired");
  // A challenge is bound to its purpose: one asked for recovery can't back a token claim, and gets
  // the same error as one that is too old.
  auto wrongPurpose = parsed(post("/v1/challenges", {{"purpose", "recovery"}}, session));
  EXPECT_EQ(parsed(claimWith(wrongPurpose))["error"], "challenge_expired");
  auto fresh = parsed(post("/v1/challenges", {{"purpose", "token"}}, session));
  // The same vault id succeeds now, so the two refused claims above did not take it.
  EXPECT_EQ(claimWith(fresh).status, 200);
}

// An op id names one write: sent again with its path and body it is replayed, with another
// path or body it is the program's own fault and refused, and a write without one is refused.
TEST_F(SyncRoutesTest, AnOpIdIsBoundToThePathAndBodyItWasFirstSentWith) {
  auto d = withVault("a@example.com");
  ASSERT_EQ(push(d, "one", 0, "op-bound").status, 200);
  // The replies are made while the array is being filled, in the order written, so all four
  // requests have been sent before the loop checks the first.
  struct Case {
    const char* name;
    ServiceReply reply;
    int status;
    const char* error;
  } cases[] = {
      {"the same op id on another body", push(d, "two", 0, "op-bound"), 422, "op_reused"},
      {"the same op id on another path", post("/v1/challenges", {{"purpose", "token"}}, d.session, {{"halvo-op", "op-bound"}}), 422,
       "op_reused"},
      {"a write without an op id", ServicesFixture::post("/v1/challenges", {{"purpose", "token"}}, d.session), 400, "op_missing"},
      {"a push without an op id",
       ServicesFixture::post("/v1/items", {{"ops", json::array()}}, d.session, {{"halvo-device", d.header}}), 400, "op_missing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reply.status, c.status) << c.name << ": " << c.reply.body;
    EXPECT_EQ(parsed(c.reply)["error"], c.error) << c.name;
    EXPECT_TRUE(c.reply.headers.empty()) << c.name << " is no replay";
  }
  // None of them wrote: "two" was never pushed, and the bound op still replays its answer.
  auto page = parsed(get("/v1/items?since=0", d.session));
  ASSERT_EQ(page["items"].size(), 1u);
  EXPECT_EQ(page["items"][0]["itemId"], syncTestB64("one"));
  EXPECT_EQ(push(d, "one", 0, "op-bound").headers.size(), 1u);
  // A refused write is replayed as refused, and what it wrote before its refusal is undone.
  auto stale = post("/v1/log", {{"expectedHead", {{"seq", 7}, {"hash", syncTestB64(std::string(32, 'x'))}}}, {"entries", json::array({{{"seq", 1}}})}},
                    d.session, {{"halvo-device", d.header}, {"halvo-op", "op-stale"}});
  // Integer division accepts any 4xx status. The named head has seq 7 while the log stands at 0,
  // so the append must be refused.
  ASSERT_EQ(stale.status / 100, 4) << stale.body;
  auto again = post("/v1/log", {{"expectedHead", {{"seq", 7}, {"hash", syncTestB64(std::string(32, 'x'))}}}, {"entries", json::array({{{"seq", 1}}})}},
                    d.session, {{"halvo-device", d.header}, {"halvo-op", "op-stale"}});
  EXPECT_EQ(again.body, stale.body);
  EXPECT_EQ(again.headers.size(), 1u);
  // The one entry is that from the vault's creation.
  EXPECT_EQ(parsed(get("/v1/log?vault=VAULT&since=0", d.session))["entries"].size(), 1u);
}

// A recovery proof holds only as the recovery key's signature over this vault's id and the
// challenge the services handed out; five wrong ones an hour, then the account waits.
TEST_F(SyncRoutesTest, ARecoveryProofIsCheckedAgainstTheLogsRecoveryKeyWithALimitAnHour) {
  const auto recovery = platform::Ed25519PrivateKey::generate();
  const auto stranger = platform::Ed25519PrivateKey::generate();
  const platform::Bytes vault(16, 0x5a);
  // The log's first entry names the recovery key and is signed by it. It goes in when the vault is
  // made, which is how the services come to know the key that proofs are checked against.
  const auto entry = SyncLogEntry::signed_(
      SyncEntryBody::make(vault, 0, platform::Bytes(32, 0),
                          SyncPayload::recoveryChange(platform::Bytes(32, 7), platform::Bytes(recovery.publicKey().raw().begin(),
                                                                                               recovery.publicKey().raw().end())),
                          clockMs),
      {{SyncParty::recovery(), &recovery}});
  auto d = withVault("a@example.com", platform::base64URLEncode(vault), json::parse(entry.json().encodedString()));
  // Gives the id as text, to be sent back, and the challenge as decoded bytes, to be signed.
  auto challenge = [&] {
    auto c = parsed(post("/v1/challenges", {{"purpose", "recovery"}}, d.session));
    return std::pair{c["challengeId"].get<std::string>(), *platform::base64URLDecode(c["challenge"].get<std::string>())};
  };
  // The signed challenge and the vault are passed apart from the id, so a test can sign one thing
  // and send another. The signature covers the vault's bytes, the decoded id and the challenge
  // together.
  auto prove = [&](const platform::Ed25519PrivateKey& key, const std::string& id, const platform::Bytes& signedChallenge,
                   platform::ByteView overVault) {
    auto sig = key.sign(recoveryProofBytes(overVault, *platform::base64URLDecode(id), signedChallenge));
    return post("/v1/recovery/prove", {{"challengeId", id}, {"proof", platform::base64URLEncode(sig)}}, d.session);
  };
  // Spends one attempt with the wrong key; `left` is what should remain of the five afterwards.
  auto wrongOnce = [&](int left) {
    auto [id, c] = challenge();
    auto r = prove(stranger, id, c, vault);
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_EQ(parsed(r)["error"], "recovery_failed");
    EXPECT_EQ(parsed(r)["attemptsLeftThisHour"], left);
  };
  wrongOnce(4);
  {
    // The right key over another challenge, or over another vault's id.
    auto [id, c] = challenge();
    auto [otherId, other] = challenge();
    // This proof names `id` but signs the challenge belonging to `otherId`, so even the right key
    // fails and costs an attempt.
    EXPECT_EQ(parsed(prove(recovery, id, other, vault))["attemptsLeftThisHour"], 3);
    EXPECT_EQ(parsed(prove(recovery, otherId, other, platform::Bytes(16, 1)))["attemptsLeftThisHour"], 2);
  }
  auto [id, c] = challenge();
  auto held = prove(recovery, id, c, vault);
  ASSERT_EQ(held.status, 200) << held.body;
  EXPECT_TRUE(parsed(held)["envelopes"].is_array());
  EXPECT_EQ(parsed(prove(recovery, id, c, vault))["error"], "challenge_expired") << "a challenge is proven once";
  // Two attempts were left before the good proof and its repeat, and one is left after this wrong
  // one. So neither the success nor the spent challenge costs an attempt, and success doesn't
  // reset the count.
  wrongOnce(1);
  wrongOnce(0);
  auto [lateId, late] = challenge();
  // The key, challenge and vault are all right here. With no attempts left, the limit decides the
  // answer, not the proof.
  auto limited = prove(recovery, lateId, late, vault);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(parsed(limited)["error"], "rate_limited");
  EXPECT_GT(parsed(limited)["retryAfter"].get<std::int64_t>(), 0);
  clockMs += kSyncRecoveryAttemptsMs;
  // A new challenge is taken after the clock moves, so that the age of the earlier one can't
  // decide the result.
  auto [nextId, next] = challenge();
  EXPECT_EQ(prove(recovery, nextId, next, vault).status, 200) << "the hour passed";
}

}  // namespace
}  // namespace halvo::services
