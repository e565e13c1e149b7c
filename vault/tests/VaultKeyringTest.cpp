/*
 * Checks the keyring against an in-memory key store whose faults are scripted. Tests save bindings
 * and keys through the keyring, or put raw bytes straight into the inner store, then compare what
 * the keyring reports: the kind of load, the failing step with its status, the log lines and the
 * items left behind. The store's mode, its failing write and its read hook must be set before the
 * call they are meant to affect. Store calls return tasks, which keyAnswer turns into plain
 * results.
 */
#include <gtest/gtest.h>

#include "vault/InMemoryKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultKeyring.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

using namespace halvo;
using halvo::platform::bytesOf;
using Kind = KeyStoreName::Kind;
using Load = VaultKeyringLoad::Case;

namespace {

// An in-memory store whose writes can fail from a given one on, and whose reads can let
// another writer in before the caller's compare-and-swap.
class ScriptedStore : public CodesKeyStore {
 public:
  // Public so that tests can seed, inspect or lock the store directly. Such calls skip the write
  // counter and the read hook.
  InMemoryKeyStore inner;
  int failWriteNumber = 0;  // 1-based; 0: never
  int writes = 0;
  // Runs on each read once the answer is already taken, so the caller holds the old bytes while
  // the store may hold newer ones.
  std::function<void()> afterRead;

  // The order matters: the inner read comes first, then the hook. With the hook first, the caller
  // would get the changed bytes and its compare-and-swap would succeed.
  Task<KeyStoreResult<Bytes>> read(const KeyStoreName& n) override {
    auto r = keyAnswer(inner.read(n));
    if (afterRead) afterRead();
    return keyAnswerReady(std::move(r));
  }
  Task<KeyStoreWriteResult> write(ByteView b, const KeyStoreName& n) override {
    // The counter moves before the comparison, so the first write is number 1 and a setting of 0
    // can't match. Only the write with exactly that number fails, and it leaves the inner store
    // untouched; create and replace aren't counted.
    if (++writes == failWriteNumber) return keyAnswerReady(KeyStoreWriteResult::failed(-61));
    return inner.write(b, n);
  }
  Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& n) override { return inner.deleteItem(n); }
  Task<KeyStoreResult<KeyStoreItems>> list(Kind k) override { return inner.list(k); }
  Task<KeyStoreCASResult> create(ByteView b, const KeyStoreName& n) override { return inner.create(b, n); }
  Task<KeyStoreCASResult> replace(ByteView b, const KeyStoreName& n, ByteView e) override { return inner.replace(b, n, e); }
  Task<KeyStoreCASResult> deleteIf(const KeyStoreName& n, ByteView e) override { return inner.deleteIf(n, e); }
};

// The vault id is one byte repeated 16 times, so binding(3) has a larger id than binding(1). Equal
// arguments give equal bindings, which lets a test rebuild a binding to name an item it saved
// earlier.
VaultBinding binding(std::uint8_t vault, std::int64_t createdAt = 10, std::string account = "e1") {
  VaultBinding b;
  b.account = std::move(account);
  b.maskedEmail = "a***@b.c";
  b.vaultId = Bytes(16, vault);
  b.deviceId = Bytes(16, 0xD0);
  b.epoch = 1;
  b.createdAt = createdAt;
  return b;
}

// The result of make is dereferenced unchecked, so the epoch must be one that make accepts.
// Different fill bytes tell apart keys of the same epoch.
VaultKey key(std::uint32_t epoch, std::uint8_t fill = 7) { return *VaultKey::make(epoch, Bytes(32, fill)); }

// Members are built in declaration order, so the store and the lines exist before the keyring that
// uses them. The log callback captures this, so a fixture must stay where it was built. The
// account id matches the default account of binding().
struct Fixture {
  ScriptedStore store;
  std::vector<std::string> lines;
  VaultKeyring keyring{store, [this](std::string line) { lines.push_back(std::move(line)); }};
  VaultAccount account{"e1", "a***@b.c"};
};

}  // namespace

TEST(VaultBinding, StoredFormAndReading) {
  auto b = binding(1);
  b.pinnedHead = SyncHead{9, Bytes(32, 3)};
  b.unknown = {{"note", VaultJSON::integer(1)}};
  std::string text = b.json().encodedString();
  // The text is compared from its first byte, so the order of the members is fixed as well as
  // their values.
  EXPECT_TRUE(text.starts_with("{\"format\":1,\"account\":\"e1\",\"maskedEmail\":\"a***@b.c\",\"vaultId\":")) << text;
  EXPECT_NE(text.find("\"pinSeq\":9,\"pinHash\":"), std::string::npos);
  // Members the reader doesn't know are written back after the known ones, here the note after the
  // pin.
  EXPECT_TRUE(text.ends_with(",\"epoch\":1,\"createdAt\":10,\"pinSeq\":9,\"pinHash\":\"" + base64URLEncode(Bytes(32, 3)) + "\",\"note\":1}")) << text;
  EXPECT_EQ(VaultBinding::fromData(b.data()), b);

  // Changes the first match in a valid stored text and reads the result. The searched text must
  // occur, otherwise replace throws on a position past the end.
  auto edit = [&](std::string_view from, std::string_view to) {
    std::string t = binding(1).json().encodedString();
    t.replace(t.find(from), from.size(), to);
    return VaultBinding::fromData(bytesOf(t));
  };
  EXPECT_FALSE(edit("\"format\":1", "\"format\":2"));
  EXPECT_FALSE(edit("\"account\":\"e1\"", "\"account\":\"\""));
  EXPECT_FALSE(edit("\"epoch\":1", "\"epoch\":0"));
  // 4294967296 is 2^32, one more than 32 bits hold; cut to 32 bits it would turn into 0.
  EXPECT_FALSE(edit("\"epoch\":1", "\"epoch\":4294967296"));
  // This text and the next each carry one half of the pin without the other, and both are refused.
  EXPECT_FALSE(edit("\"createdAt\":10", "\"createdAt\":10,\"pinSeq\":3"));
  EXPECT_FALSE(edit("\"createdAt\":10", "\"createdAt\":10,\"pinHash\":\"AAAA\""));
  EXPECT_TRUE(edit("\"createdAt\":10", "\"createdAt\":10,\"pinSeq\":\"x\""));  // not an int: absent
}

TEST(VaultAccount, NormalisesTheAddress) {
  auto a = VaultAccount::fromEmail("  Jane@Example.COM\n");
  auto b = VaultAccount::fromEmail("jane@example.com");
  EXPECT_EQ(a, b);
  // One letter "e" and 32 hex digits, from the first 16 bytes of the hash.
  EXPECT_EQ(a.id.size(), 33u);
  EXPECT_EQ(a.id, "e" + hexString(ByteView(sha256(halvo::platform::bytesOf("jane@example.com")).data(), 16)));
  EXPECT_EQ(a.maskedEmail, "j***@example.com");
  EXPECT_EQ(VaultAccount::fromEmail("@example.com").maskedEmail, "***");
  EXPECT_EQ(VaultAccount::fromEmail("nobody").maskedEmail, "***");
  // The same address however it was typed: any script's capitals, any white space around it.
  struct Spelling {
    const char* typed;
    const char* same;
  };
  // These need full Unicode lowercasing: U+0130 becomes two code points, i and U+0307, and the
  // capital sigma ending its word becomes U+03C2, the final form. The outer white space is also
  // beyond ASCII.
  for (const auto& c : std::vector<Spelling>{{"\u00A0\u00DCnal@B\u00FCro.de\u3000", "\u00FCnal@b\u00FCro.de"},
                                             {"\u2028\u0130LKER@\u00D6RNEK.COM\u2029", "i\u0307lker@\u00F6rnek.com"},
                                             {"\u202F\u0394\u0397\u039C\u039F\u03A3@x.gr\u0085", "\u03B4\u03B7\u03BC\u03BF\u03C2@x.gr"}}) {
    EXPECT_EQ(VaultAccount::fromEmail(c.typed), VaultAccount::fromEmail(c.same)) << c.typed;
    EXPECT_EQ(VaultAccount::fromEmail(c.typed).id,
              "e" + hexString(ByteView(sha256(halvo::platform::bytesOf(c.same)).data(), 16))) << c.typed;
  }
  // The first letter takes two bytes in UTF-8, so a mask that kept one byte would cut it in half.
  EXPECT_EQ(VaultAccount::fromEmail("\u00A0\u00DCnal@b.de").maskedEmail, "\u00FC***@b.de") << "the first character whole";
}

TEST(VaultKeyring, SaveLoadAndChooseTheNewestBinding) {
  Fixture f;
  EXPECT_EQ(keyAnswer(f.keyring.load(f.account, std::nullopt)).kind, Load::none);
  // Three vaults for one account, created at 10, 20 and 20. The newest wins and the tie goes to
  // the larger vault id, so vault 3 is loaded, with the key whose fill is 8.
  ASSERT_TRUE(keyAnswer(f.keyring.save(binding(1), {key(1)}, Bytes(32, 1), Bytes(32, 2))));
  ASSERT_TRUE(keyAnswer(f.keyring.save(binding(2, 20), {key(1, 9)}, Bytes(32, 1), Bytes(32, 2))));
  ASSERT_TRUE(keyAnswer(f.keyring.save(binding(3, 20), {key(1, 8)}, Bytes(32, 1), Bytes(32, 2))));  // same age, larger id
  auto load = keyAnswer(f.keyring.load(f.account, std::nullopt));
  ASSERT_EQ(load.kind, Load::found);
  EXPECT_EQ(load.binding->vaultId, Bytes(16, 3));
  EXPECT_EQ(load.key, key(1, 8));

  // Naming a vault id overrides the choice of the newest, and an id that isn't stored gives none
  // rather than another vault.
  EXPECT_EQ(keyAnswer(f.keyring.load(f.account, Bytes(16, 1))).binding->vaultId, Bytes(16, 1));
  EXPECT_EQ(keyAnswer(f.keyring.load(f.account, Bytes(16, 9))).kind, Load::none);
  auto other = keyAnswer(f.keyring.load(std::nullopt, std::nullopt));
  EXPECT_EQ(other.kind, Load::otherAccount);
  EXPECT_EQ(other.binding->vaultId, Bytes(16, 1));  // first in item-text order

  // Overwrites the chosen vault's key with 31 bytes. The load fails at that step and doesn't fall
  // back to vault 1 or 2, whose keys are intact; the same holds below, once the key is deleted.
  f.store.inner.put(VaultKeyring::nameFor(Kind::vaultKey, binding(3, 20), 1), Bytes(31));
  auto shortKey = keyAnswer(f.keyring.load(f.account, std::nullopt));
  EXPECT_EQ(shortKey.kind, Load::failed);
  EXPECT_EQ(shortKey.status, -26275);
  EXPECT_EQ(shortKey.step, "vault key length");
  (void)keyAnswer(f.store.inner.deleteItem(VaultKeyring::nameFor(Kind::vaultKey, binding(3, 20), 1)));
  EXPECT_EQ(keyAnswer(f.keyring.load(f.account, std::nullopt)).kind, Load::keyMissing);

  f.store.inner.setMode(InMemoryKeyStore::Mode::locked());
  EXPECT_EQ(keyAnswer(f.keyring.load(f.account, std::nullopt)).kind, Load::locked);
  f.store.inner.setMode(InMemoryKeyStore::Mode::failing(-50));
  auto failed = keyAnswer(f.keyring.load(f.account, std::nullopt));
  EXPECT_EQ(failed.kind, Load::failed);
  // The step names the listing, so the load stopped before it had read a binding.
  EXPECT_EQ(failed.step, "list bindings");
}

TEST(VaultKeyring, UnreadableBindingsAreLoggedAndLeftAlone) {
  Fixture f;
  auto name = VaultKeyring::nameFor(Kind::binding, binding(1));
  // Well-formed JSON, but in a format number the reader refuses.
  f.store.inner.put(name, halvo::platform::bytesOf("{\"format\":2}"));
  EXPECT_EQ(keyAnswer(f.keyring.load(f.account, std::nullopt)).kind, Load::none);
  EXPECT_EQ(f.lines, std::vector<std::string>{"Halvo Codes: a keychain binding could not be read and was left in place"});
  EXPECT_TRUE(f.store.inner.items().contains(name));
}

TEST(VaultKeyring, FailedSaveRemovesWhatItWrote) {
  Fixture f;
  // The first two writes are the device keys, so the third is the vault key of epoch 1. Undoing
  // the save deletes device-ds, then device-dk, and leaves the store empty.
  f.store.failWriteNumber = 3;
  auto result = keyAnswer(f.keyring.save(binding(1), {key(1), key(2)}, Bytes(32, 1), Bytes(32, 2)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, "save vault key");
  EXPECT_EQ(result.error().description(), "save vault key: OSStatus -61");
  EXPECT_TRUE(f.store.inner.items().empty());
  auto calls = f.store.inner.calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"delete device-ds", "delete device-dk"}));

  Fixture g;
  // Write 4 is the second vault key, after two device keys and epoch 1, and the step now names its
  // epoch.
  g.store.failWriteNumber = 4;
  EXPECT_EQ(keyAnswer(g.keyring.save(binding(1), {key(1), key(2)}, Bytes(32, 1), Bytes(32, 2))).error().step,
            "save vault key (epoch 2)");
}

TEST(VaultKeyring, EpochMovesByCompareAndSwap) {
  Fixture f;
  auto b = binding(1);
  b.unknown = {{"note", VaultJSON::integer(1)}};
  ASSERT_TRUE(keyAnswer(f.keyring.save(b, {key(1)}, Bytes(32, 1), Bytes(32, 2))));
  // The binding passed in has no note, so finding one in the result shows that it was built from
  // the stored copy.
  auto moved = keyAnswer(f.keyring.setEpoch(2, binding(1)));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->epoch, 2u);
  EXPECT_EQ(moved->unknown, b.unknown);  // the stored copy, not the one passed in

  // Another writer changes the binding after every read.
  int round = 0;
  f.store.afterRead = [&] {
    auto other = *moved;
    // A new createdAt each time, 101, then 102 and so on, so the stored bytes always differ from
    // those just read and no swap can match. The put goes to the inner store and doesn't set off
    // the hook again.
    other.createdAt = 100 + ++round;
    f.store.inner.put(VaultKeyring::nameFor(Kind::binding, other), other.data());
  };
  // The retries are bounded: with a binding that never settles, the call returns an error instead
  // of looping.
  auto raced = keyAnswer(f.keyring.setEpoch(3, binding(1)));
  ASSERT_FALSE(raced);
  EXPECT_EQ(raced.error(), (VaultKeyringError{"save binding epoch (kept changing)", KeyStoreWriteResult::failed(-25299)}));
  f.store.afterRead = nullptr;

  Fixture empty;
  EXPECT_EQ(keyAnswer(empty.keyring.setEpoch(2, binding(1))).error(),
            (VaultKeyringError{"read binding", KeyStoreWriteResult::failed(-25300)}));
  empty.store.inner.setMode(InMemoryKeyStore::Mode::locked());
  EXPECT_EQ(keyAnswer(empty.keyring.setEpoch(2, binding(1))).error().description(),
            "read binding: keychain locked (errSecInteractionNotAllowed -25308)");
}

TEST(VaultKeyring, OlderKeysNamesAndRemoval) {
  Fixture f;
  auto b = binding(1);
  b.epoch = 3;
  // Keys are given as epochs 1, 3, 2 while the binding is at 3. The older ones come back newest
  // first, 2 then 1, without the current one.
  ASSERT_TRUE(keyAnswer(f.keyring.save(b, {key(1, 1), key(3, 3), key(2, 2)}, Bytes(32, 1), Bytes(32, 2))));
  auto older = keyAnswer(f.keyring.olderKeys(b));
  ASSERT_EQ(older.size(), 2u);
  EXPECT_EQ(older[0].epoch(), 2u);
  EXPECT_EQ(older[1].epoch(), 1u);

  // Three names go in and one comes back: the second has another vault id and the third an empty
  // account. The log counts one name, not two, so a name that merely doesn't match isn't reported
  // as unreadable.
  f.store.inner.put(KeyStoreName{Kind::pendingJoin, "e1", b.vaultId, Bytes(16, 5), std::nullopt, "x"}, Bytes{1});
  f.store.inner.put(KeyStoreName{Kind::pendingJoin, "e1", Bytes(16, 0xEE), b.deviceId, std::nullopt, std::nullopt}, Bytes{});
  f.store.inner.put(KeyStoreName{Kind::pendingJoin, "", b.vaultId, b.deviceId, std::nullopt, std::nullopt}, Bytes{});
  auto names = keyAnswer(f.keyring.names(Kind::pendingJoin, "e1", b.vaultId));
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), 1u);
  EXPECT_EQ((*names)[0].slot, "x");
  EXPECT_EQ(f.lines.back(), "Halvo Codes: 1 pending-join keychain item name(s) not readable, left in place");

  ASSERT_TRUE(keyAnswer(f.keyring.removeKey(1, b)));
  EXPECT_EQ(keyAnswer(f.keyring.olderKeys(b)).size(), 1u);
  ASSERT_TRUE(keyAnswer(f.keyring.removeAll(b)));
  f.store.inner.clearCalls();
  ASSERT_TRUE(keyAnswer(f.keyring.removeAll(b)));  // again: nothing left, still done
  // Whatever remains is a pending join; the binding, its vault keys and its device keys are gone.
  for (const auto& [name, bytes] : f.store.inner.items()) EXPECT_EQ(name.kind, Kind::pendingJoin);

  f.store.inner.setMode(InMemoryKeyStore::Mode::missingEntitlement());
  EXPECT_EQ(keyAnswer(f.keyring.removeAll(b)).error().description(),
            "list vault keys: not signed for the keychain (errSecMissingEntitlement -34018)");
}
