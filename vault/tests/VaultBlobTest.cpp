#include <gtest/gtest.h>

#include "vault/VaultBlob.hpp"
#include "vault/VaultBytes.hpp"

using namespace halvo;
using halvo::platform::bytesOf;
using K = VaultBlobError::Kind;

namespace {

const Bytes vaultId(16, 0x11), itemId(16, 0x22);

VaultKey keyAt(std::uint32_t epoch) { return *VaultKey::make(epoch, Bytes(32, 0x5A)); }

Bytes sealed(ByteView plaintext, const VaultKey& key, std::uint64_t revision = 3,
             VaultRowState state = VaultRowState::live) {
  return *sealItemBytes(plaintext, state, key, vaultId, itemId, revision);
}

}  // namespace

TEST(VaultBlob, KeysAndDerivations) {
  EXPECT_FALSE(VaultKey::make(1, Bytes(31)));
  EXPECT_FALSE(VaultKey::make(1, Bytes(33)));
  EXPECT_FALSE(VaultKey::make(0, Bytes(32)));
  auto key = keyAt(1);
  EXPECT_EQ(key.keyCheck(vaultId).size(), 32u);
  EXPECT_NE(key.keyCheck(vaultId), key.keyCheck(itemId));
  EXPECT_NE(key.keyCheck(vaultId), keyAt(2).keyCheck(vaultId));
  EXPECT_NE(key.itemKey(vaultId), key.keyCheck(vaultId));
}

TEST(VaultBlob, SizesFollowThePadding) {
  auto key = keyAt(5);
  for (auto [plain, blob] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 289}, {255, 289}, {256, 545}, {4095, 4129}}) {
    Bytes text(plain, 'a');
    auto b = sealed(text, key);
    EXPECT_EQ(b.size(), blob) << plain;
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(bigEndianUInt32(b, 1), 5u);
    EXPECT_EQ(openItemBlob(b, key, vaultId, itemId, 3, VaultRowState::live, 5), text) << plain;
  }
  EXPECT_EQ(padItemPlaintext(Bytes(4096)).error(), (VaultBlobError{K::plaintextTooLarge, 4096}));
  EXPECT_EQ(padItemPlaintext(Bytes(4096)).error().description(), "plaintext 4096 bytes, over 4095");
}

TEST(VaultBlob, OpeningRefusesInOrder) {
  auto key = keyAt(5);
  Bytes good = sealed(bytesOf("{\"schema\":1}"), key);
  auto open = [&](ByteView blob, const VaultKey& k = keyAt(5), ByteView vault = vaultId, ByteView item = itemId,
                  std::uint64_t rev = 3, VaultRowState state = VaultRowState::live, std::uint32_t epoch = 5) {
    auto r = openItemBlob(blob, k, vault, item, rev, state, epoch);
    return r ? VaultBlobError{K::plaintextTooLarge, -1} : r.error();
  };
  for (std::size_t n : {288u, 290u, 4385u, 0u})
    EXPECT_EQ(open(Bytes(n, 2)), (VaultBlobError{K::badLength, static_cast<std::int64_t>(n)})) << n;
  Bytes v1 = good, v3 = good;
  v1[0] = 1;
  v3[0] = 3;
  EXPECT_EQ(open(v1).description(), "blob version 1 (retired)");
  EXPECT_EQ(open(v3).description(), "blob version 3 (newer Halvo)");
  EXPECT_EQ(open(good, keyAt(6), vaultId, itemId, 3, VaultRowState::live, 6).description(), "blob epoch 5, expected 6");
  EXPECT_EQ(open(good, keyAt(4), vaultId, itemId, 3, VaultRowState::live, 5).description(), "blob epoch 5, expected 4");

  Bytes otherId(16, 0x33);
  EXPECT_EQ(open(good, key, otherId).kind, K::authenticationFailed);
  EXPECT_EQ(open(good, key, vaultId, otherId).kind, K::authenticationFailed);
  EXPECT_EQ(open(good, key, vaultId, itemId, 4).kind, K::authenticationFailed);
  EXPECT_EQ(open(good, key, vaultId, itemId, 3, VaultRowState::trashed).kind, K::authenticationFailed);
  EXPECT_EQ(open(good, *VaultKey::make(5, Bytes(32, 1))).kind, K::authenticationFailed);
  for (std::size_t bit : {std::size_t{17 * 8}, std::size_t{200 * 8 + 3}, (good.size() - 1) * 8 + 7}) {
    Bytes flipped = good;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
    EXPECT_EQ(open(flipped).description(), "AEAD") << bit;
  }
}

TEST(VaultBlob, FreshNonceEachSealing) {
  auto key = keyAt(1);
  Bytes text = bytesOf("same");
  Bytes a = sealed(text, key), b = sealed(text, key);
  EXPECT_NE(a, b);
  EXPECT_EQ(openItemBlob(a, key, vaultId, itemId, 3, VaultRowState::live, 1), text);
  EXPECT_EQ(openItemBlob(b, key, vaultId, itemId, 3, VaultRowState::live, 1), text);
}

TEST(VaultBlob, PaddingIsCheckedAfterOpening) {
  EXPECT_EQ(unpadItemPlaintext(Bytes(256, 0)).error().kind, K::badPadding);
  Bytes noMarker(256, 'x');
  EXPECT_EQ(unpadItemPlaintext(noMarker).error().kind, K::badPadding);
  Bytes tooMuch(512, 0);
  tooMuch[0] = 0x80;
  EXPECT_EQ(unpadItemPlaintext(tooMuch).error().kind, K::badPadding);
  Bytes ok(256, 0);
  ok[10] = 0x80;
  EXPECT_EQ(unpadItemPlaintext(ok)->size(), 10u);
  EXPECT_EQ(unpadItemPlaintext(Bytes(255, 0)).error().kind, K::badPadding);
}

TEST(VaultBlob, SealingAPlaintextUsesItsRowState) {
  auto key = keyAt(2);
  VaultItemPlaintext tomb{VaultTombstone::make(5, std::nullopt)};
  auto blob = sealItemBlob(tomb, key, vaultId, itemId, 9);
  ASSERT_TRUE(blob);
  auto opened = openItemBlob(*blob, key, vaultId, itemId, 9, VaultRowState::tombstone, 2);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*VaultItemPlaintext::read(*opened), tomb);
  EXPECT_FALSE(openItemBlob(*blob, key, vaultId, itemId, 9, VaultRowState::live, 2));
  auto newer = sealItemBlob(VaultItemPlaintext{VaultUnsupportedItem{2, "otp"}}, key, vaultId, itemId, 1);
  ASSERT_FALSE(newer);
  EXPECT_EQ(std::get<VaultItemError>(newer.error()),
            VaultItemError::invalid("an item from a newer Halvo is never rewritten"));
}
