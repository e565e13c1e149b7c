/*
 * Tests how vault items are padded, sealed and opened again. A blob is a version byte, a four-byte
 * big-endian epoch, a 12-byte nonce, the padded ciphertext and a 16-byte tag, so it is 33 bytes
 * longer than the padded plaintext. The helpers hold ids, key bytes and revision fixed, and the
 * tests then change single inputs to see which refusal comes back. Length, version and epoch are
 * judged before the cipher runs, the padding after it.
 */
#include <gtest/gtest.h>

#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Kdf.hpp"
#include "vault/VaultBlob.hpp"
#include "vault/VaultBytes.hpp"

using namespace halvo;
using halvo::platform::bytesOf;
using BlobKind = VaultBlobError::Kind;

namespace {

const Bytes vaultId(16, 0x11), itemId(16, 0x22);

// The same 32 key bytes serve each epoch, so a difference between keyAt(1) and keyAt(2) comes from
// the epoch alone. The result is dereferenced unchecked and make refuses epoch 0, so pass 1 or
// more.
VaultKey keyAt(std::uint32_t epoch) { return *VaultKey::make(epoch, Bytes(32, 0x5A)); }

// Dereferences the result without a check, so the plaintext must be one that seals: at most 4095
// bytes.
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
  // itemId serves here as a second vault id, to show that the check value depends on the vault.
  EXPECT_NE(key.keyCheck(vaultId), key.keyCheck(itemId));
  EXPECT_NE(key.keyCheck(vaultId), keyAt(2).keyCheck(vaultId));
  EXPECT_NE(key.itemKey(vaultId), key.keyCheck(vaultId));
}

TEST(VaultBlob, SizesFollowThePadding) {
  auto key = keyAt(5);
  // Padding adds a marker byte, then zeros up to a multiple of 256. 255 + 1 fills one block,
  // giving 256 + 33 = 289; 256 + 1 needs two, giving 512 + 33 = 545. An empty plaintext still
  // takes a whole block.
  for (auto [plain, blob] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 289}, {255, 289}, {256, 545}, {4095, 4129}}) {
    Bytes text(plain, 'a');
    auto b = sealed(text, key);
    EXPECT_EQ(b.size(), blob) << plain;
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(bigEndianUInt32(b, 1), 5u);
    EXPECT_EQ(openItemBlob(b, key, vaultId, itemId, 3, VaultRowState::live, 5), text) << plain;
  }
  // With its marker this plaintext would need 4097 bytes, one more than the largest padded size.
  EXPECT_EQ(padItemPlaintext(Bytes(4096)).error(), (VaultBlobError{BlobKind::plaintextTooLarge, 4096}));
  EXPECT_EQ(padItemPlaintext(Bytes(4096)).error().description(), "plaintext 4096 bytes, over 4095");
}

TEST(VaultBlob, OpeningRefusesInOrder) {
  auto key = keyAt(5);
  Bytes good = sealed(bytesOf("{\"schema\":1}"), key);
  // Returns the error for comparison. A success becomes plaintextTooLarge with -1, which matches
  // none of the expectations below, so a blob that opens by mistake fails the test and error() is
  // not read from a successful result.
  auto open = [&](ByteView blob, const VaultKey& k = keyAt(5), ByteView vault = vaultId, ByteView item = itemId,
                  std::uint64_t rev = 3, VaultRowState state = VaultRowState::live, std::uint32_t epoch = 5) {
    auto r = openItemBlob(blob, k, vault, item, rev, state, epoch);
    return r ? VaultBlobError{BlobKind::plaintextTooLarge, -1} : r.error();
  };
  // 288 and 290 miss a valid size by one; 4385 is 33 + 17 * 256, one block over the largest. The
  // fill of 2 gives a current version byte but the epoch 0x02020202, so badLength also shows that
  // length is judged before epoch.
  for (std::size_t n : {288u, 290u, 4385u, 0u})
    EXPECT_EQ(open(Bytes(n, 2)), (VaultBlobError{BlobKind::badLength, static_cast<std::int64_t>(n)})) << n;
  Bytes v1 = good, v3 = good;
  v1[0] = 1;
  v3[0] = 3;
  EXPECT_EQ(open(v1).description(), "blob version 1 (retired)");
  EXPECT_EQ(open(v3).description(), "blob version 3 (newer Halvo)");
  EXPECT_EQ(open(good, keyAt(6), vaultId, itemId, 3, VaultRowState::live, 6).description(), "blob epoch 5, expected 6");
  // Here the expected epoch agrees with the blob and the key does not: the key's own epoch is
  // compared too, and is the one the message names.
  EXPECT_EQ(open(good, keyAt(4), vaultId, itemId, 3, VaultRowState::live, 5).description(), "blob epoch 5, expected 4");

  Bytes otherId(16, 0x33);
  // From here on the header passes and one value is wrong in each call: vault id, item id,
  // revision, row state or key bytes. The kind is the same for them because a failed tag does not
  // tell which input differed.
  EXPECT_EQ(open(good, key, otherId).kind, BlobKind::authenticationFailed);
  EXPECT_EQ(open(good, key, vaultId, otherId).kind, BlobKind::authenticationFailed);
  EXPECT_EQ(open(good, key, vaultId, itemId, 4).kind, BlobKind::authenticationFailed);
  EXPECT_EQ(open(good, key, vaultId, itemId, 3, VaultRowState::trashed).kind, BlobKind::authenticationFailed);
  EXPECT_EQ(open(good, *VaultKey::make(5, Bytes(32, 1))).kind, BlobKind::authenticationFailed);
  // The lowest bit of the first ciphertext byte, a bit further inside the ciphertext, and the top
  // bit of the last tag byte.
  for (std::size_t bit : {std::size_t{17 * 8}, std::size_t{200 * 8 + 3}, (good.size() - 1) * 8 + 7}) {
    Bytes flipped = good;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
    EXPECT_EQ(open(flipped).description(), "AEAD") << bit;
  }
}

// The authenticated data and the item key, built here from their definitions, open a
// sealed blob with the bare AEAD: ids of the usual size, empty ones and long ones.
TEST(VaultBlob, BlobOpensWithTheDefinedKeyAndAuthenticatedData) {
  auto key = keyAt(7);
  for (auto [vaultSize, itemSize] : std::vector<std::pair<std::size_t, std::size_t>>{
           {16, 16}, {0, 16}, {16, 0}, {100, 16}, {16, 90}, {300, 300}}) {
    Bytes vault(vaultSize, 0x44), item(itemSize, 0x55);
    Bytes text = bytesOf("{\"schema\":1}");
    // The revision has eight different bytes, so a wrong byte order would show.
    auto blob = sealItemBytes(text, VaultRowState::trashed, key, vault, item, 0x0102030405060708ull);
    ASSERT_TRUE(blob) << vaultSize << "/" << itemSize;
    // The length prefixes keep neighbouring ids apart: without them, moving bytes from the end of
    // the vault id to the start of the item id would give the same data. For two 16-byte ids the
    // total is 17 + 20 + 20 + 4 + 8 + 2 = 71 bytes.
    Bytes aad;
    appendLengthPrefixed(aad, std::string_view("halvo/v1/item"));
    appendLengthPrefixed(aad, vault);
    appendLengthPrefixed(aad, item);
    appendBigEndian32(aad, 7);
    appendBigEndian64(aad, 0x0102030405060708ull);
    aad.push_back(2);
    aad.push_back(2);  // trashed
    Bytes info = lengthPrefixedUTF8("halvo/v1/item-key");
    appendBigEndian32(info, 7);
    Bytes itemKey = platform::hkdfSha256(Bytes(32, 0x5A), vault, info, 32);
    EXPECT_EQ(key.itemKey(vault), itemKey);
    // The 12-byte text makes a 289-byte blob: nonce at 5 to 16, ciphertext at 17 to 272, tag at
    // 273 to 288. The 33 taken off the size below is the 17 bytes before the ciphertext plus the
    // 16 after it.
    const ByteView b(*blob);
    auto padded = platform::Aead::openParts(platform::AeadAlgorithm::chaCha20Poly1305, itemKey, b.subspan(5, 12),
                                            b.subspan(17, b.size() - 33), b.last(16), aad);
    ASSERT_TRUE(padded) << vaultSize << "/" << itemSize;
    EXPECT_EQ(unpadItemPlaintext(*padded), text);
    EXPECT_EQ(openItemBlob(*blob, key, vault, item, 0x0102030405060708ull, VaultRowState::trashed, 7), text);
  }
}

// Opens reuse what they can between blobs (the item key, the cipher state); a refusal
// must leave nothing that changes the next open.
TEST(VaultBlob, OpensInAnyOrderGiveTheSameResults) {
  // Both keys have epoch 5, so state kept from one open and looked up by epoch and vault id alone
  // would be used for the wrong key.
  auto key = keyAt(5), wrong = *VaultKey::make(5, Bytes(32, 0x5B));
  const Bytes otherVault(16, 0x12);
  Bytes a = bytesOf("first"), b = bytesOf("second");
  Bytes blobA = sealed(a, key), blobB = *sealItemBytes(b, VaultRowState::live, key, otherVault, itemId, 3);
  Bytes tampered = blobA;
  tampered[40] ^= 1;
  auto openA = [&](ByteView blob, const VaultKey& k) {
    return openItemBlob(blob, k, vaultId, itemId, 3, VaultRowState::live, 5);
  };
  auto openB = [&] { return openItemBlob(blobB, key, otherVault, itemId, 3, VaultRowState::live, 5); };
  // The second round repeats the sequence with whatever the first left behind, so its first open
  // follows one for the other vault.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(openA(blobA, key), a);
    EXPECT_EQ(openA(blobA, wrong).error().kind, BlobKind::authenticationFailed);
    EXPECT_EQ(openA(blobA, key), a);
    EXPECT_EQ(openB(), b);
    EXPECT_EQ(openA(tampered, key).error().kind, BlobKind::authenticationFailed);
    EXPECT_EQ(openA(blobA, key), a);
    EXPECT_EQ(openItemBlob(blobB, key, vaultId, itemId, 3, VaultRowState::live, 5).error().kind,
              BlobKind::authenticationFailed);
    EXPECT_EQ(openB(), b);
  }
}

TEST(VaultBlob, FreshNonceEachSealing) {
  auto key = keyAt(1);
  Bytes text = bytesOf("same");
  Bytes a = sealed(text, key), b = sealed(text, key);
  // The inputs are identical, so it is the nonce drawn at sealing that makes the blobs differ.
  EXPECT_NE(a, b);
  EXPECT_EQ(openItemBlob(a, key, vaultId, itemId, 3, VaultRowState::live, 1), text);
  EXPECT_EQ(openItemBlob(b, key, vaultId, itemId, 3, VaultRowState::live, 1), text);
}

TEST(VaultBlob, PaddingIsCheckedAfterOpening) {
  EXPECT_EQ(unpadItemPlaintext(Bytes(256, 0)).error().kind, BlobKind::badPadding);
  Bytes noMarker(256, 'x');
  EXPECT_EQ(unpadItemPlaintext(noMarker).error().kind, BlobKind::badPadding);
  Bytes tooMuch(512, 0);
  // The marker at 0 has 511 zeros after it, a whole block more than padding adds.
  tooMuch[0] = 0x80;
  EXPECT_EQ(unpadItemPlaintext(tooMuch).error().kind, BlobKind::badPadding);
  Bytes ok(256, 0);
  ok[10] = 0x80;
  EXPECT_EQ(unpadItemPlaintext(ok)->size(), 10u);
  EXPECT_EQ(unpadItemPlaintext(Bytes(255, 0)).error().kind, BlobKind::badPadding);
  // The zeros are skipped in words: the marker at every offset around a word and at the
  // most zeros allowed.
  for (std::size_t zeros : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 247u, 248u, 254u, 255u, 256u, 257u, 300u, 511u}) {
    Bytes buffer(512, 'y');
    std::fill(buffer.end() - static_cast<std::ptrdiff_t>(zeros), buffer.end(), 0);
    // 255 zeros put the marker at 256 and leave 256 plaintext bytes, which do need the second
    // block. 256 zeros would leave 255 bytes, which fit in one block with their marker, so the
    // longer form is refused.
    buffer[511 - zeros] = 0x80;
    auto length = unpadItemPlaintext(buffer);
    if (zeros <= 255) {
      ASSERT_TRUE(length) << zeros;
      EXPECT_EQ(length->size(), 511 - zeros) << zeros;
    } else {
      EXPECT_EQ(length.error().kind, BlobKind::badPadding) << zeros;
    }
    // The last nonzero byte must be exactly 0x80; having its top bit set is not enough.
    buffer[511 - zeros] = 0x81;
    EXPECT_EQ(unpadItemPlaintext(buffer).error().kind, BlobKind::badPadding) << zeros;
  }
}

TEST(VaultBlob, SealingAPlaintextUsesItsRowState) {
  auto key = keyAt(2);
  VaultItemPlaintext tomb{VaultTombstone::make(5, std::nullopt)};
  // No state is passed: it comes from the plaintext, here a tombstone. The state is authenticated,
  // so opening the same blob as live fails below.
  auto blob = sealItemBlob(tomb, key, vaultId, itemId, 9);
  ASSERT_TRUE(blob);
  auto opened = openItemBlob(*blob, key, vaultId, itemId, 9, VaultRowState::tombstone, 2);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*VaultItemPlaintext::read(*opened), tomb);
  EXPECT_FALSE(openItemBlob(*blob, key, vaultId, itemId, 9, VaultRowState::live, 2));
  auto newer = sealItemBlob(VaultItemPlaintext{VaultUnsupportedItem{2, "otp"}}, key, vaultId, itemId, 1);
  ASSERT_FALSE(newer);
  // std::get throws if the error is of another type, which fails the test as well.
  EXPECT_EQ(std::get<VaultItemError>(newer.error()),
            VaultItemError::invalid("an item from a newer Halvo is never rewritten"));
}
