#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cloud/CloudKeyCrypto.hpp"
#include "cloud/CloudKeyProvider.hpp"
#include "cloud/CloudSealedFile.hpp"
#include "cloud/tests/CloudStandIn.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/crypto/Curve25519.hpp"
#include "platform/crypto/Hpke.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo::test {
namespace {

// The sizes matter more than the contents: a raw key must be 32 bytes and an id 16, or the calls
// below fail before any sealing.
const CloudKey kKey{1, platform::Bytes(32, 7)};
const platform::Bytes kId(16, 1);

TEST(CloudContentKey, BoxesOpenOnlyUnderTheirKeyIdAndLabel) {
  auto box = cloudSealName(kKey, "Holiday", kId);
  ASSERT_TRUE(box);
  // A box is 28 bytes longer than its plaintext, so "Holiday" gives 35 and an empty name gives 28.
  // That makes the 27-byte input further down too short to be a box.
  EXPECT_EQ(box->size(), 7u + 28u);
  // Sealing the same name twice gives different bytes, so boxes can be compared by opening them
  // but not byte by byte.
  EXPECT_NE(*box, *cloudSealName(kKey, "Holiday", kId));
  EXPECT_EQ(cloudSealName(kKey, "", kId)->size(), 28u);
  EXPECT_EQ(cloudOpen(kKey, *box, kId, kCloudNameLabel), platform::bytesOf("Holiday"));
  EXPECT_FALSE(cloudOpen(kKey, *box, kId, kCloudWrapLabel));
  EXPECT_FALSE(cloudOpen(kKey, *box, platform::Bytes(16, 2), kCloudNameLabel));
  platform::Bytes flipped = *box;
  flipped[13] ^= 1;
  EXPECT_EQ(cloudOpen(kKey, flipped, kId, kCloudNameLabel).error().kind, CloudKeyError::Case::open);
  EXPECT_EQ(cloudOpen(kKey, platform::Bytes(27, 0), kId, kCloudNameLabel).error().kind, CloudKeyError::Case::open);
  // An id of the wrong length is reported as badId, apart from the open error that a wrong key id,
  // label or altered byte gives. Just the length is judged: sixteen zero bytes are accepted.
  EXPECT_EQ(cloudSeal(kKey, {}, platform::Bytes(15, 0), kCloudNameLabel).error().kind, CloudKeyError::Case::badId);
  EXPECT_EQ(cloudOpen(kKey, *box, platform::Bytes(17, 0), kCloudNameLabel).error().kind, CloudKeyError::Case::badId);
  EXPECT_TRUE(cloudSeal(kKey, {}, platform::Bytes(16, 0), kCloudNameLabel));

  // The same raw bytes under another epoch number. File keys and key checks come out equal, so
  // they follow the raw key and not the epoch; the check also depends on the account's uid.
  CloudKey epoch2{2, kKey.raw};
  EXPECT_EQ(cloudFileKey(kKey, {}).size(), 32u);
  EXPECT_EQ(cloudFileKey(kKey, kId), cloudFileKey(epoch2, kId));
  EXPECT_EQ(cloudKeyCheck(kKey, "u1"), cloudKeyCheck(epoch2, "u1"));
  EXPECT_NE(cloudKeyCheck(kKey, "u1"), cloudKeyCheck(kKey, "u2"));
  EXPECT_EQ(cloudKeyText(kKey), "CloudKey(epoch 1, redacted)");
  // Epochs start at 1, and a raw key of 31 or 33 bytes is refused, not padded or cut.
  EXPECT_FALSE(makeCloudKey(0, kKey.raw));
  EXPECT_FALSE(makeCloudKey(1, platform::Bytes(31, 0)));
  EXPECT_FALSE(makeCloudKey(1, platform::Bytes(33, 0)));
}

TEST(CloudContentKey, RecoveryEnvelopeOpensForTheRecoveryKeyOnly) {
  auto recovery = platform::X25519PrivateKey::generate();
  auto envelope = cloudSealedToRecovery(kKey, recovery.publicKey().raw(), "uid-9");
  ASSERT_TRUE(envelope);
  // 84 is a 32-byte encapsulated key, then the 36-byte plaintext with its 16-byte tag. As 84
  // divides by 3, base64url gives exactly 112 characters with no padding.
  ASSERT_EQ(envelope->size(), 84u);
  EXPECT_EQ(base64URLEncode(*envelope).size(), 112u);
  EXPECT_NE(*envelope, *cloudSealedToRecovery(kKey, recovery.publicKey().raw(), "uid-9"));
  platform::ByteView all(*envelope);
  auto plain = platform::Hpke::open(recovery, all.first(32), all.subspan(32), cloudRecoveryInfo("uid-9"));
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 36u);
  // The plaintext is the epoch as four big-endian bytes followed by the 32 raw key bytes.
  EXPECT_EQ(bigEndianUInt32(*plain, 0), 1u);
  EXPECT_EQ(platform::Bytes(plain->begin() + 4, plain->end()), kKey.raw);
  // The uid goes into the HPKE info, so an envelope made for one account does not open as
  // another's, even with the right private key.
  EXPECT_FALSE(platform::Hpke::open(recovery, all.first(32), all.subspan(32), cloudRecoveryInfo("uid-8")));
  platform::Bytes p = *dataFromHex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // Two of these have the right length and are still refused, so a length check alone would not
  // pass this test.
  for (const platform::Bytes& bad : {platform::Bytes(32, 0), p, platform::Bytes(31, 9)}) {
    EXPECT_EQ(cloudSealedToRecovery(kKey, bad, "u").error().kind, CloudKeyError::Case::recoveryKey);
  }
}

TEST(CloudContentKey, VaultItemReadsBackAndNamesWhatIsWrong) {
  EXPECT_EQ(*cloudKeyFromVaultJSON(kKey.vaultJSON()), kKey);
  // Replaces a member the item already has, on a copy. It adds nothing: a name the item lacks
  // leaves the copy unchanged.
  auto with = [](const char* key, VaultJSON value) {
    VaultJSON::Object o = *kKey.vaultJSON().asObject();
    for (auto& [k, v] : o)
      if (k == key) v = value;
    return VaultJSON::object(o);
  };
  struct Row {
    VaultJSON item;
    std::string text;
  };
  // A key that is present but unusable is reported as missing. That covers 31 bytes, and also 32
  // bytes whose 43 characters are followed by "=": the padded spelling is refused though it
  // carries the right number of bytes.
  for (const Row& row : std::vector<Row>{
           {with("v", VaultJSON::integer(2)), "the cloud.key vault item is from a newer Halvo"},
           {with("epoch", VaultJSON::integer(0)), "the cloud.key vault item is missing its epoch"},
           {with("key", VaultJSON::text(base64URLEncode(platform::Bytes(31, 1)))), "the cloud.key vault item is missing its key"},
           {with("key", VaultJSON::text(base64URLEncode(platform::Bytes(32, 1)) + "=")), "the cloud.key vault item is missing its key"},
           {with("type", VaultJSON::text("otp")), "the cloud.key vault item is of another type"},
       }) {
    auto read = cloudKeyFromVaultJSON(row.item);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().description(), row.text);
  }
  EXPECT_TRUE(cloudKeyFromVaultJSON(with("schema", VaultJSON::integer(7))));
}

TEST(CloudSealedFile, HeaderSizesNonceAndOneSpelling) {
  CloudKeepJournal journal;
  journal.name = "x";
  CloudKeepEntry entry{"", 10, 1'700'000'000'000, base64URLEncode(kId), base64URLEncode(platform::Bytes(12, 3)), 0};
  auto keys = *DropKeys::derive(cloudFileKey(kKey, kId), kId);
  // Leaves journal.name at the requested length as a side effect. The loop below relies on that:
  // the header it seals uses the name set by the last call.
  auto jsonLength = [&](std::size_t nameLength) {
    journal.name = std::string(nameLength, 'n');
    return cloudFileMeta(entry, journal).json().encoded().size();
  };
  std::size_t base = jsonLength(0);
  // The JSON gets a 4-byte length in front and is padded in steps of 256. 252 + 4 fills one step,
  // 253 + 4 = 257 needs two; with 61 bytes around the padded part, that makes 256 + 61 = 317 and
  // 512 + 61 = 573.
  for (auto [json, blob] : std::vector<std::pair<std::size_t, std::size_t>>{{252, 317}, {253, 573}}) {
    // Each 'n' adds one byte to the JSON, so the difference from the empty name is the name length
    // that hits the target.
    std::size_t n = json - base;
    ASSERT_EQ(jsonLength(n), json);
    auto header = cloudSealHeader(cloudFileMeta(entry, journal), keys, platform::Bytes(12, 3));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->size(), blob);
    EXPECT_EQ(openHeader(*header, keys)->name, journal.name);
  }
  // The nonce follows the plaintext: another meta under the stored nonce seals under another.
  journal.name = "a.txt";
  auto first = *cloudSealHeader(cloudFileMeta(entry, journal), keys, platform::Bytes(12, 3));
  journal.name = "b.txt";
  auto second = *cloudSealHeader(cloudFileMeta(entry, journal), keys, platform::Bytes(12, 3));
  // Bytes 33 to 44 of a header hold its 12-byte nonce. Both calls passed the same nonce, so a
  // difference here can come from the names alone.
  EXPECT_NE(platform::Bytes(first.begin() + 33, first.begin() + 45), platform::Bytes(second.begin() + 33, second.begin() + 45));
  // A header written in another spelling does not open, though its tag is good.
  std::string spaced = R"({"name": "a.txt","size":10,"type":"text/plain","from":{"name":"Halvo Cloud","tag":0},"modified":1})";
  // Builds the frame by hand: length, JSON, zeros up to 256. The JSON is 98 bytes, so 102 are used
  // and the resize pads without cutting. Sealing succeeds; the refusal comes from openHeader,
  // which sees the space after the first colon.
  platform::Bytes plain;
  appendBigEndian32(plain, static_cast<std::uint32_t>(spaced.size()));
  plain.insert(plain.end(), spaced.begin(), spaced.end());
  plain.resize(256, 0);
  auto respelled = sealHeaderFrame(plain, keys, platform::Bytes(12, 4));
  ASSERT_TRUE(respelled);
  EXPECT_FALSE(openHeader(*respelled, keys));
}

TEST(CloudSealedFile, AFileDatedBefore1970GetsNoHeaderAndNoRow) {
  CloudKeepJournal journal;
  journal.name = "old.txt";
  // Zero is the boundary and still valid; -1 is the first value refused.
  for (const std::int64_t modified : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-5'000}}) {
    SCOPED_TRACE(modified);
    CloudKeepEntry entry{"", 1, modified, base64URLEncode(kId), base64URLEncode(platform::Bytes(12, 3)), 0};
    // Building the meta does not fail on a negative date. The refusal comes later, from
    // cloudSealHeader and cloudFileRow, so a caller cannot take a finished meta as proof that the
    // file can be listed.
    const DropMeta meta = cloudFileMeta(entry, journal);
    EXPECT_EQ(meta.modified, modified) << "the date is not mended";
    auto keys = *DropKeys::derive(cloudFileKey(kKey, kId), kId);
    EXPECT_EQ(cloudSealHeader(meta, keys, platform::Bytes(12, 3)).has_value(), modified >= 0);
    EXPECT_EQ(cloudFileRow(entry, journal, kKey).has_value(), modified >= 0);
  }
}

TEST(CloudSealedFile, MetaMendsLongNames) {
  CloudKeepJournal journal;
  journal.name = std::string(300, 'a') + ".pdf";
  CloudKeepEntry entry{"", 1, 5'000, base64URLEncode(kId), base64URLEncode(platform::Bytes(12, 3)), 0};
  DropMeta meta = cloudFileMeta(entry, journal);
  // The 304 characters are cut to the first 120, and the extension goes with the rest.
  EXPECT_EQ(meta.name, std::string(120, 'a'));
  EXPECT_TRUE(meta.validate());
  std::string wide;
  for (int i = 0; i < 130; ++i) wide += "\xF0\x9F\x98\x80";  // 4 bytes a cluster
  journal.name = wide;
  meta = cloudFileMeta(entry, journal);
  // Here the byte limit decides: 120 of these characters would be 480 bytes, over 255. At most 63
  // whole ones fit, 252 bytes, and the remainder check catches a cut in the middle of a character.
  EXPECT_LE(meta.name.size(), 255u);
  EXPECT_EQ(meta.name.size() % 4, 0u);
  EXPECT_TRUE(meta.validate());
  journal.name = "report.pdf";
  // The type follows the name's extension; a name without one gets an empty type, not a generic
  // one.
  EXPECT_EQ(cloudFileMeta(entry, journal).type, "application/pdf");
  journal.name = "noext";
  EXPECT_EQ(cloudFileMeta(entry, journal).type, "");
}

// A vault in memory.
struct MemoryVault final : CloudKeyVault {
  VaultStoreStatus state = VaultStoreStatus::of(VaultStoreStatus::Case::ready);
  std::vector<CloudKey> keys;
  int stores = 0;
  // While set, storing fails with this error, even though status() may still say ready.
  std::optional<VaultStoreError> refuses;
  VaultStoreStatus status() const override { return state; }
  std::vector<CloudKey> cloudKeys() const override { return keys; }
  // The key already in the vault wins over the offered one, so the caller has to go on with the
  // key returned, not the one it passed in.
  platform::Result<CloudKey, VaultStoreError> storeCloudKey(const CloudKey& offered) override {
    ++stores;
    if (refuses) return std::unexpected(*refuses);
    if (!keys.empty()) return keys.front();
    keys.push_back(offered);
    return offered;
  }
};

// Members are built in the order declared, and later ones take earlier ones: the loop needs the
// clock, http the service, and api http. Keep that order when adding or moving members.
struct CloudKeyProviderTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  CloudStandIn service;
  DropHTTP http{{{"https", "cloud.example", std::nullopt}, "macos/1.0.0 (1)"},
                service,
                dropSessionAtHand([] { return std::optional<std::string>("tok"); }),
                dropDeviceAtHand([] { return std::optional<std::string>("dev"); })};
  CloudAPI api{http};
  MemoryVault vault;
  platform::X25519PrivateKey recovery = platform::X25519PrivateKey::generate();
  bool hasRecovery = true;
  std::optional<bool> syncOn;  // none: the provider is not told
  int randomAsks = 0;
  std::vector<std::string> logs;
  std::vector<std::size_t> keysInVaultAtPut;

  // The sources point back into the fixture, so a provider must not outlive it. Flags such as
  // hasRecovery can change between asks, but whether syncOn is supplied at all is settled here:
  // set it before calling make, and do not empty it while that provider is in use. A null vault
  // pointer stands for a Mac without a vault.
  CloudKeyProvider make(CloudKeyVault* v) {
    CloudKeyProvider::Sources s;
    s.store = [v] { return v; };
    // A plain lambda that calls a member coroutine. Were the lambda itself the coroutine, its
    // captures would live in the lambda object and could be gone when the task resumes.
    s.recoveryPublicKey = [this]() -> platform::Task<std::optional<platform::Bytes>> { return recoveryKey(); };
    if (syncOn) s.syncOn = [this] { return *syncOn; };
    s.api = &api;
    s.log = [this](const std::string& l) { logs.push_back(l); };
    s.random = [this](std::size_t n) {
      ++randomAsks;
      return randomData(n);
    };
    return CloudKeyProvider(s);
  }
  platform::Task<std::optional<platform::Bytes>> recoveryKey() {
    if (!hasRecovery) co_return std::nullopt;
    co_return platform::Bytes(recovery.publicKey().raw().begin(), recovery.publicKey().raw().end());
  }
  // Drives the task to its end on the loop, so tests can ask as if the call were synchronous. The
  // check is that an answer arrived, be it key or problem. ASSERT macros need a void function, so
  // a missing answer is recorded and a default problem returned instead of reading an empty
  // optional.
  CloudKeyAnswer ask(CloudKeyProvider& p) {
    std::optional<CloudKeyAnswer> out;
    platform::spawn(loop, p.key(), [&out](CloudKeyAnswer a) { out = std::move(a); });
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return out.value_or(CloudKeyAnswer(std::unexpected(CloudKeyProblem{})));
  }
};

TEST_F(CloudKeyProviderTest, FirstKeyIsStoredBeforeItIsRegisteredAndOtherVaultsWait) {
  service.scripts.push_back([this](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
    if (s.method == "PUT") keysInVaultAtPut.push_back(vault.keys.size());
    return std::nullopt;
  });
  auto provider = make(&vault);
  auto key = ask(provider);
  ASSERT_TRUE(key) << key.error().logWords();
  EXPECT_EQ(key->epoch, 1u);
  // One PUT, with one key already in the vault. A 0 here would mean the account could name a key
  // that no vault holds if storing then failed.
  EXPECT_EQ(keysInVaultAtPut, (std::vector<std::size_t>{1}));
  const auto stored = service.key();
  ASSERT_TRUE(stored);
  // 22 characters are 16 bytes in base64url without padding.
  EXPECT_EQ((*stored)["keyCheck"].get<std::string>().size(), 22u);
  std::string envelope = (*stored)["recoveryEnv"].get<std::string>();
  EXPECT_EQ(envelope.size(), 112u);
  platform::Bytes bytes = base64URLDecode(envelope).value_or(platform::Bytes{});
  auto opened = platform::Hpke::open(recovery, platform::ByteView(bytes).first(32), platform::ByteView(bytes).subspan(32),
                                     cloudRecoveryInfo(service.accountUid()));
  ASSERT_TRUE(opened);
  EXPECT_EQ(platform::Bytes(opened->begin() + 4, opened->end()), key->raw);
  EXPECT_EQ(logs, (std::vector<std::string>{"Halvo Cloud: Cloud key stored (epoch 1, sealed to the recovery key)"}));

  // Cached: no more requests.
  std::size_t sent = service.seen.size();
  EXPECT_TRUE(ask(provider));
  EXPECT_EQ(service.seen.size(), sent);

  // A second vault on the same account. Since a key is already registered, the provider does not
  // settle for a new one but reports notHereYet; once the key reaches the vault, the same provider
  // finds it, so that problem is not kept as a final answer.
  MemoryVault other;
  auto elsewhere = make(&other);
  EXPECT_EQ(ask(elsewhere).error().kind, CloudKeyProblem::Case::notHereYet);
  other.keys = vault.keys;
  auto found = ask(elsewhere);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, *key);
}

TEST_F(CloudKeyProviderTest, ProblemsAreLoggedOncePerChange) {
  auto none = make(nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask(none).error().kind, CloudKeyProblem::Case::noVault);
  EXPECT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "Halvo Cloud: no Cloud key to use (no vault on this Mac)");
  // Forgetting also clears the last logged problem, so the same one is logged again.
  none.forget();
  (void)ask(none);
  EXPECT_EQ(logs.size(), 2u);

  vault.state = VaultStoreStatus::keychainFailed(-25300);
  auto failed = make(&vault);
  EXPECT_EQ(ask(failed).error(), CloudKeyProblem::vaultNotReady("keychainFailed"));
  // Neither a missing vault nor one that is not ready leads to a request: the vault is looked at
  // first.
  EXPECT_TRUE(service.seen.empty());

  vault.state = VaultStoreStatus::of(VaultStoreStatus::Case::ready);
  // Both answers below arrive with status 200 and are still problems, because the body lacks
  // something the provider needs.
  service.uid = "";
  service.setKey({{"epoch", 1}, {"keyCheck", "AAAA"}});
  auto noUid = make(&vault);
  EXPECT_EQ(ask(noUid).error().logWords(), "the server answered bad answer 200 (no uid in the account answer)");
  service.uid = "u";
  // A keyCheck that is present but unusable is treated as no check at all.
  service.setKey({{"epoch", 1}, {"keyCheck", "AAA="}});
  EXPECT_EQ(ask(noUid).error().logWords(), "the server answered bad answer 200 (the stored key has no check)");
}

// A vault that will not store the first key is named by its error's case and what it carries.
TEST_F(CloudKeyProviderTest, AVaultThatWillNotStoreTheKeyIsNamedByItsCase) {
  struct Case {
    VaultStoreError error;
    std::string words;
  };
  const std::vector<Case> cases = {
      {VaultStoreError::busy("store"), "the vault would not store it (busy(store))"},
      {VaultStoreError::limitReached(500), "the vault would not store it (limitReached(500))"},
      {VaultStoreError::notReady(VaultStoreStatus::of(VaultStoreStatus::Case::storeUnreadable)),
       "the vault would not store it (notReady(storeUnreadable))"},
      {VaultStoreError::make(VaultStoreError::Case::accountRequired), "the vault would not store it (accountRequired)"},
  };
  // A refused key never enters the vault, so each round starts empty and gets as far as storing
  // again. The vault reports ready throughout, which is why the problem is store and not
  // vaultNotReady, even for the notReady row.
  for (const auto& c : cases) {
    vault.refuses = c.error;
    auto provider = make(&vault);
    auto answer = ask(provider);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, CloudKeyProblem::Case::store);
    EXPECT_EQ(answer.error().logWords(), c.words);
  }
}

TEST_F(CloudKeyProviderTest, NoRecoveryKeyKeepsTheStoredKeyForLater) {
  hasRecovery = false;
  auto provider = make(&vault);
  EXPECT_EQ(ask(provider).error().kind, CloudKeyProblem::Case::noRecoveryKey);
  // The key is stored before the recovery key is asked for, and without that key there is no
  // envelope to register, hence no PUT.
  EXPECT_EQ(vault.keys.size(), 1u);
  EXPECT_EQ(service.count("PUT", "/key"), 0u);
  hasRecovery = true;
  // The second ask must take up the key already in the vault. If the count rose, the provider
  // would have drawn new random bytes although a key was there.
  int asked = randomAsks;
  auto key = ask(provider);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, vault.keys.front());
  EXPECT_EQ(randomAsks, asked);
}

// The recovery key comes with sync: with sync off here the problem is sync, not a key to
// set up; with sync on and no verified key yet, the recovery key.
TEST_F(CloudKeyProviderTest, NoRecoveryKeyWithSyncOffNamesSync) {
  hasRecovery = false;
  struct Case {
    std::optional<bool> syncOn;
    CloudKeyProblem::Case problem;
    const char* words;
  };
  // In the last row the provider gets no syncOn source at all. Not knowing is treated like sync
  // being on, so the missing recovery key is what gets named.
  const Case cases[] = {
      {false, CloudKeyProblem::Case::syncOff, "Authenticator sync is not on for this Mac"},
      {true, CloudKeyProblem::Case::noRecoveryKey, "no verified recovery key"},
      {std::nullopt, CloudKeyProblem::Case::noRecoveryKey, "no verified recovery key"},
  };
  for (const auto& c : cases) {
    syncOn = c.syncOn;
    // Each round has a new provider that logs its problem afresh, so old lines must go before the
    // exact comparison.
    logs.clear();
    auto provider = make(&vault);
    auto answer = ask(provider);
    ASSERT_FALSE(answer) << c.words;
    EXPECT_EQ(answer.error().kind, c.problem) << c.words;
    EXPECT_EQ(logs, std::vector<std::string>{"Halvo Cloud: no Cloud key to use (" + std::string(c.words) + ")"});
    EXPECT_EQ(service.count("PUT", "/key"), 0u) << c.words;
  }
  // The first round makes the key and the later ones reuse it, so three rounds leave one.
  EXPECT_EQ(vault.keys.size(), 1u) << "the key made first stays for when sync is on";
}

TEST_F(CloudKeyProviderTest, KeyExistsResolvesOnceMore) {
  // Every PUT is now told that a key exists. The provider reads the account again and tries once
  // more, giving two GETs and two PUTs, then reports the server problem; the counts guard against
  // an endless retry.
  service.keyExistsOnPut = true;
  auto provider = make(&vault);
  auto answer = ask(provider);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, CloudKeyProblem::Case::server);
  EXPECT_EQ(service.count("GET", "/me"), 2u);
  EXPECT_EQ(service.count("PUT", "/key"), 2u);
}

}  // namespace
}  // namespace halvo::test
