/*
 * Pads, encrypts and decrypts vault items, and derives the per-vault item key from a vault key. A
 * blob is a version byte, a 4-byte big-endian epoch, a 12-byte nonce, the padded ciphertext and a
 * tag. Sealing and opening build the same authenticated data from the ids, epoch, revision and
 * state, none of which but the epoch is stored in the blob, so the caller must supply the same
 * values to open it. Item keys live on the stack for one operation and are then wiped.
 */
#include "vault/VaultBlob.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Random.hpp"
#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Kdf.hpp"
#include "vault/VaultBytes.hpp"
#include "platform/CannotHappen.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace {

// The epoch is part of the HKDF info next to the length-prefixed label, so the same key bytes give
// different results under another label or epoch.
Bytes derive(const Bytes& key, ByteView salt, std::string_view label, std::uint32_t epoch) {
  Bytes info = lengthPrefixedUTF8(label);
  appendBigEndian32(info, epoch);
  return platform::hkdfSha256(key, salt, info, 32);
}

// LP("halvo/v1/item") ‖ LP(vaultId) ‖ LP(itemId) ‖ BE32 epoch ‖ BE64 revision ‖ version ‖
// state, built on the stack for ids of the usual 16 bytes: it is made for every blob.
class AuthenticatedData {
 public:
  // Each variable-length part has its length in front, so bytes cannot move from one id to the
  // other and give the same data. The last byte is the state's enum value plus one; renumbering
  // VaultRowState would therefore make existing blobs fail to open.
  AuthenticatedData(ByteView vaultId, ByteView itemId, std::uint32_t epoch, std::uint64_t revision,
                    VaultRowState state) {
    if (vaultId.size() > 0xFFFFFFFFull || itemId.size() > 0xFFFFFFFFull)
      platform::cannotHappen("an id longer than a 32-bit length prefix");
    // The label has 13 bytes, so two 16-byte ids give 4+13+4+16+4+16+4+8+2 = 71 bytes, which fits
    // the inline buffer. Longer ids move to the heap.
    size_ = 4 + label.size() + 4 + vaultId.size() + 4 + itemId.size() + 4 + 8 + 2;
    std::uint8_t* p = inline_;
    if (size_ > sizeof inline_) {
      heap_.resize(size_);
      p = heap_.data();
    }
    data_ = p;
    p = prefixed(p, viewOf(label));
    p = prefixed(p, vaultId);
    p = prefixed(p, itemId);
    p = bigEndian(p, epoch, 4);
    p = bigEndian(p, revision, 8);
    *p++ = vaultblob::version;
    *p = static_cast<std::uint8_t>(static_cast<int>(state) + 1);
  }
  // data_ may point into this object's own inline_, so a copied object would point into the one it
  // was copied from.
  AuthenticatedData(const AuthenticatedData&) = delete;
  AuthenticatedData& operator=(const AuthenticatedData&) = delete;

  ByteView view() const { return ByteView(data_, size_); }

 private:
  static constexpr std::string_view label = "halvo/v1/item";

  static std::uint8_t* bigEndian(std::uint8_t* p, std::uint64_t v, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) *p++ = static_cast<std::uint8_t>(v >> (8 * k));
    return p;
  }
  static std::uint8_t* prefixed(std::uint8_t* p, ByteView bytes) {
    p = bigEndian(p, bytes.size(), 4);
    return std::copy(bytes.begin(), bytes.end(), p);
  }

  std::uint8_t inline_[96];
  Bytes heap_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// The length of the plaintext inside a padded buffer, or none when the padding is bad. The
// zeros are skipped a word at a time: there are up to 255 of them.
std::optional<std::size_t> paddedLength(ByteView padded) {
  // Padding fills whole 256-byte blocks and adds at least one byte, so an empty buffer is never
  // valid.
  if (padded.empty() || padded.size() % 256 != 0) return std::nullopt;
  std::size_t end = padded.size();
  // Only whether the word is zero matters, so byte order plays no part. With a 3-byte plaintext in
  // a 256-byte block, this loop stops at end = 8, the byte loop at end = 4, and byte 3 is the 0x80
  // marker, so the length is 3.
  while (end >= 8) {
    std::uint64_t word;
    std::memcpy(&word, padded.data() + end - 8, 8);
    if (word != 0) break;
    end -= 8;
  }
  while (end > 0 && padded[end - 1] == 0) --end;
  // More than 255 bytes after the marker would mean a whole block that padItemPlaintext does not
  // add. Refusing it leaves one valid padding for each plaintext.
  if (end == 0 || padded[end - 1] != 0x80 || padded.size() - end > 255) return std::nullopt;
  return end - 1;
}

}  // namespace

// The only check on epoch and key size: 1 or more, and exactly 32 bytes.
std::optional<VaultKey> VaultKey::make(std::uint32_t epoch, ByteView keyData) {
  if (epoch == 0 || keyData.size() != 32) return std::nullopt;
  return VaultKey(epoch, Bytes(keyData.begin(), keyData.end()));
}

VaultKey::~VaultKey() { platform::wipe(key_); }

// Has a label of its own, so the check value differs from the item key even when the salt is the
// vault id.
Bytes VaultKey::keyCheck(ByteView salt) const { return derive(key_, salt, "halvo/v1/key-check", epoch_); }

Bytes VaultKey::itemKey(ByteView vaultId) const {
  Bytes out(32);
  copyItemKey(vaultId, std::span<std::uint8_t, 32>(out.data(), 32));
  return out;
}

// Writes into the caller's array, so that sealing and opening can keep the key off the heap, and
// wipes the derived copy.
void VaultKey::copyItemKey(ByteView vaultId, std::span<std::uint8_t, 32> out) const {
  Bytes derived = derive(key_, vaultId, "halvo/v1/item-key", epoch_);
  std::copy(derived.begin(), derived.end(), out.begin());
  platform::wipe(derived);
}

std::string VaultBlobError::description() const {
  switch (kind) {
    case Kind::plaintextTooLarge: return "plaintext " + std::to_string(count) + " bytes, over 4095";
    case Kind::badLength: return "blob " + std::to_string(count) + " bytes";
    case Kind::unknownVersion: return "blob version " + std::to_string(version) + " (newer Halvo)";
    case Kind::retiredVersion: return "blob version " + std::to_string(version) + " (retired)";
    case Kind::epochMismatch:
      return "blob epoch " + std::to_string(found) + ", expected " + std::to_string(expected);
    case Kind::authenticationFailed: return "AEAD";
    case Kind::badPadding: return "padding";
  }
  return "AEAD";
}

platform::Result<Bytes, VaultBlobError> padItemPlaintext(ByteView plaintext) {
  if (plaintext.size() > VaultItemPlaintext::maxBytes)
    return std::unexpected(VaultBlobError{VaultBlobError::Kind::plaintextTooLarge,
                                          static_cast<std::int64_t>(plaintext.size())});
  Bytes padded(plaintext.begin(), plaintext.end());
  // The marker is added even when the plaintext already fills its blocks: 255 bytes become 256,
  // but 256 become 512. It also lets a plaintext that ends in zeros or in 0x80 come back
  // unchanged, since only the last marker is removed.
  padded.push_back(0x80);
  padded.resize((padded.size() + 255) / 256 * 256, 0);
  return padded;
}

platform::Result<Bytes, VaultBlobError> unpadItemPlaintext(ByteView padded) {
  auto length = paddedLength(padded);
  if (!length) return std::unexpected(VaultBlobError{VaultBlobError::Kind::badPadding});
  return Bytes(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(*length));
}

platform::Result<Bytes, VaultBlobError> sealItemBytes(ByteView plaintext, VaultRowState state, const VaultKey& key,
                                                   ByteView vaultId, ByteView itemId, std::uint64_t revision) {
  auto padded = padItemPlaintext(plaintext);
  if (!padded) return std::unexpected(padded.error());
  // Sized once in full, because the nonce, ciphertext and tag spans below point into it; resizing
  // it later would leave them dangling.
  Bytes blob(vaultblob::headerSize + padded->size() + vaultblob::tagSize);
  blob[0] = vaultblob::version;
  // Highest byte first: epoch 258 is written as 0, 0, 1, 2, which bigEndianUInt32 reads back at
  // offset 1.
  for (int k = 0; k < 4; ++k) blob[1 + k] = static_cast<std::uint8_t>(key.epoch() >> (24 - 8 * k));
  std::span<std::uint8_t> nonce(blob.data() + 5, 12);
  // Drawn anew for each blob, since an item key serves every item of a vault in an epoch and
  // ChaCha20-Poly1305 must not repeat a nonce under one key.
  platform::secureRandom(nonce);
  std::uint8_t itemKey[32];
  key.copyItemKey(vaultId, itemKey);
  AuthenticatedData aad(vaultId, itemId, key.epoch(), revision, state);
  auto sealed = platform::Aead::sealInto(
      platform::AeadAlgorithm::chaCha20Poly1305, itemKey, nonce, *padded, aad.view(),
      std::span<std::uint8_t>(blob.data() + vaultblob::headerSize, padded->size()),
      std::span<std::uint8_t>(blob.data() + blob.size() - vaultblob::tagSize, vaultblob::tagSize));
  // Both wipes come before the result is looked at, so they also happen on the path that stops the
  // program.
  platform::wipe(itemKey);
  platform::wipe(*padded);
  if (!sealed) platform::cannotHappen("sealing with a valid key and nonce failed");
  return blob;
}

platform::Result<Bytes, std::variant<VaultItemError, VaultBlobError>> sealItemBlob(const VaultItemPlaintext& plaintext,
                                                                                const VaultKey& key, ByteView vaultId,
                                                                                ByteView itemId, std::uint64_t revision) {
  // The state is taken from the plaintext itself, so the state bound into the blob matches its
  // content. An item with no known state is refused before anything is encrypted.
  auto state = plaintext.rowState();
  if (!state) return std::unexpected(VaultItemError::invalid("an item from a newer Halvo is never rewritten"));
  auto bytes = plaintext.encoded();
  if (!bytes) return std::unexpected(bytes.error());
  auto blob = sealItemBytes(*bytes, *state, key, vaultId, itemId, revision);
  if (!blob) return std::unexpected(blob.error());
  return std::move(*blob);
}

// On success the view points into buffer, so it holds only until the caller changes, reuses or
// frees that buffer. A caller can pass one buffer to many calls; it grows when needed and does not
// shrink, so its size says nothing about the plaintext's length.
platform::Result<ByteView, VaultBlobError> openItemBlobInto(ByteView blob, const VaultKey& key, ByteView vaultId,
                                                         ByteView itemId, std::uint64_t revision, VaultRowState state,
                                                         std::uint32_t epoch, Bytes& buffer) {
  using K = VaultBlobError::Kind;
  const std::size_t n = blob.size();
  // Header and tag take 33 bytes and the ciphertext is whole 256-byte blocks, so one block makes
  // 289 and 289 % 256 is 33. This check comes first because the fixed offsets below rely on it.
  if (n < vaultblob::minSize || n % 256 != 33 || n > vaultblob::maxSize)
    return std::unexpected(VaultBlobError{K::badLength, static_cast<std::int64_t>(n)});
  if (blob[0] == 0 || blob[0] == 1) return std::unexpected(VaultBlobError{K::retiredVersion, 0, blob[0]});
  if (blob[0] != vaultblob::version) return std::unexpected(VaultBlobError{K::unknownVersion, 0, blob[0]});
  std::uint32_t blobEpoch = bigEndianUInt32(blob, 1);
  // Two comparisons: the blob against the epoch the caller expects, then that epoch against the
  // key's. A mismatch is thus reported as such, and not as a failed authentication.
  if (blobEpoch != epoch) return std::unexpected(VaultBlobError{K::epochMismatch, 0, 0, blobEpoch, epoch});
  if (epoch != key.epoch()) return std::unexpected(VaultBlobError{K::epochMismatch, 0, 0, epoch, key.epoch()});
  ByteView nonce = blob.subspan(5, 12);
  ByteView ciphertext = blob.subspan(vaultblob::headerSize, n - vaultblob::headerSize - vaultblob::tagSize);
  ByteView tag = blob.subspan(n - vaultblob::tagSize);
  if (buffer.size() < ciphertext.size()) {
    // Growing may move it: what it held must not stay behind in the freed block.
    platform::wipe(buffer);
    buffer.resize(ciphertext.size());
  }
  // Cut to the ciphertext's length, because a reused buffer may be longer and its old tail would
  // be taken for padding.
  std::span<std::uint8_t> plain(buffer.data(), ciphertext.size());
  std::uint8_t itemKey[32];
  key.copyItemKey(vaultId, itemKey);
  AuthenticatedData aad(vaultId, itemId, epoch, revision, state);
  auto opened = platform::Aead::openInto(platform::AeadAlgorithm::chaCha20Poly1305, itemKey, nonce, ciphertext, tag,
                                         aad.view(), plain);
  platform::wipe(itemKey);
  if (!opened) return std::unexpected(VaultBlobError{K::authenticationFailed});
  // Unpad in place: the plaintext is everything before the final 0x80.
  auto length = paddedLength(plain);
  if (!length) {
    platform::wipe(plain);
    return std::unexpected(VaultBlobError{K::badPadding});
  }
  return ByteView(plain.data(), *length);
}

platform::Result<Bytes, VaultBlobError> openItemBlob(ByteView blob, const VaultKey& key, ByteView vaultId, ByteView itemId,
                                                  std::uint64_t revision, VaultRowState state, std::uint32_t epoch) {
  Bytes plain;
  auto opened = openItemBlobInto(blob, key, vaultId, itemId, revision, state, epoch, plain);
  if (!opened) return std::unexpected(opened.error());
  // The view starts at the first byte of plain, so cutting off the padding is enough and nothing
  // has to move.
  plain.resize(opened->size());
  return plain;
}

}  // namespace halvo
