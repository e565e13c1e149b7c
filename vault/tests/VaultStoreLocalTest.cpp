/*
 * Calls buildLocalVault on a store's cache and checks both the vault it returns and the store it
 * must leave untouched. The fixture puts a countdown in front of the store's seal function and
 * makes the new binding, key and random data the build takes. The first test loads a store with
 * readable, trashed, deleted and damaged items and follows which of them arrive in the result. The
 * second lets sealing fail part way and expects an error in place of a partial vault.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/BytesOrder.hpp"
#include "vault/PasswordsLoginDraft.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "platform/Result.hpp"

namespace halvo::testing {
namespace {

class LocalVaultBuildTest : public VaultStoreTest {
 protected:
  int sealsLeft = -1;  // after this many more seals, sealing fails; -1: never
  const VaultBlobError brokenSeal{VaultBlobError::Kind::badLength, 3};

  void SetUp() override {
    // The lambda captures this, so a test can set sealsLeft after its store is made and the next
    // seal sees it. With sealsLeft at 2, two seals reach defaultSeal and the third returns
    // brokenSeal.
    mac.seal = [this](const VaultItemPlaintext& p, const VaultKey& k, ByteView v, ByteView i, std::uint64_t r)
        -> platform::Result<VaultStore::Sealed, VaultStore::SealFailure> {
      if (sealsLeft == 0) return std::unexpected(VaultStore::SealFailure(brokenSeal));
      if (sealsLeft > 0) --sealsLeft;
      return VaultStore::defaultSeal(p, k, v, i, r);
    };
  }

  VaultSetupMaterial material() {
    // Needs a store that already has a binding. Only the vault and device ids are replaced; the
    // rest carries over.
    auto binding = *mac.store->binding();
    binding.vaultId = randomData(16);
    binding.deviceId = randomData(16);
    return {binding, *VaultKey::make(1, randomData(32)), randomData(32), randomData(32), randomData(16)};
  }
};

// Only codes and logins go; what cannot be read here is counted, the rest left out.
TEST_F(LocalVaultBuildTest, CarriesCodesAndLoginsAsCreatesInIdOrder) {
  setUpVault(mac);
  auto damaged = *mac.store->add(draft("Damaged", secretFor(9)), false);
  loop.runUntilIdle();
  VaultCacheFile file(mac.folder);
  auto vaultId = mac.store->binding()->vaultId;
  auto tampered = file.read(vaultId).contents;
  // The sealed blob stays as it was; a base revision it was not sealed for is enough to make the
  // item load as damaged.
  for (auto& op : tampered.outbox) {
    if (op.itemId == damaged) op.baseRevision = 3;
  }
  ASSERT_TRUE(file.write(tampered));
  makeStore(mac);
  load(mac);
  ASSERT_TRUE(std::holds_alternative<VaultDamagedItem>(mac.store->items().at(damaged)->content));

  auto a = *mac.store->add(draft("A"), false);
  auto b = *mac.store->add(draft("B", secretFor(2)), false);
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(b));
  auto gone = *mac.store->add(draft("Gone", secretFor(3)), false);
  ASSERT_TRUE(mac.store->moveToRecentlyDeleted(gone));
  ASSERT_TRUE(mac.store->deleteNow(gone));
  ASSERT_TRUE(mac.store->storeCloudKey(CloudKey{1, randomData(32)}));
  const std::string op = "save a login";
  auto login = *mac.store->mutateReturning<VaultStore::SavedLogin>(op, [&](VaultStore::Stage& stage) {
    PasswordsLoginDraft d;
    d.title = "Site";
    d.password = "pw";
    return mac.store->insertLogin(stage, std::nullopt, d, op);
  });
  auto synced = *mac.store->cache();
  synced.dismissedDuplicates = {"group"};

  auto m = material();
  auto built = mac.store->buildLocalVault(synced, m, "keep codes on this Mac");
  ASSERT_TRUE(built) << built.error().description();
  // The codes are a and the trashed b, and notCarried is the damaged item. The tombstone and the
  // cloud key appear in no count.
  EXPECT_EQ(built->move.codes, 2);
  EXPECT_EQ(built->move.logins, 1);
  EXPECT_EQ(built->move.notCarried, 1);
  EXPECT_FALSE(built->move.already);

  std::vector<Bytes> expected{a, b, login.loginId};
  // Ids are random, so the order of adding says nothing about the order expected in the outbox.
  std::sort(expected.begin(), expected.end(), platform::BytesLess{});
  const auto& c = built->contents;
  ASSERT_EQ(c.outbox.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c.outbox[i].itemId, expected[i]);
    EXPECT_EQ(c.outbox[i].baseRevision, 0u);
    EXPECT_FALSE(c.outbox[i].sentAt);
    EXPECT_EQ(built->items.at(expected[i])->revision, 1u);
  }
  EXPECT_EQ(built->items.at(b)->state, VaultRowState::trashed);
  EXPECT_EQ(c.vaultId, m.binding.vaultId);
  EXPECT_EQ(c.hlc, synced.hlc);
  EXPECT_EQ(c.dismissedDuplicates, synced.dismissedDuplicates);
  EXPECT_TRUE(c.rows.empty());
  EXPECT_EQ(c.cursor, 0u);
  // The store itself is still on the synced vault.
  EXPECT_EQ(mac.store->binding()->vaultId, vaultId);
  EXPECT_EQ(mac.store->cache()->outbox.size(), synced.outbox.size());
}

TEST_F(LocalVaultBuildTest, ASealThatFailsPartWayBuildsNothing) {
  setUpVault(mac);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(mac.store->add(draft("C" + std::to_string(i), secretFor(i)), false));
  loop.runUntilIdle();
  auto before = *mac.store->cache();
  std::vector<Bytes> ids;
  for (const auto& [id, item] : mac.store->items()) ids.push_back(id);
  // Set after the four adds, so the two seals left are the build's own: ids[0] and ids[1] pass and
  // ids[2] is the item named in the log.
  sealsLeft = 2;
  auto built = mac.store->buildLocalVault(before, material(), "keep codes on this Mac");
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), VaultStoreError::sealFailed(brokenSeal.description()));
  EXPECT_TRUE(mac.logged("Halvo Codes: keep codes on this Mac refused (" + built.error().description() + "; item " +
                         shortHashHex(ids[2]) + "; nothing moved)"));
  EXPECT_EQ(*mac.store->cache(), before);
}

}  // namespace
}  // namespace halvo::testing
