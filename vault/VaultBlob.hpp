#pragma once
// Vault keys of one epoch and the sealed item blob: the plaintext padded to 256-byte
// blocks and sealed with ChaCha20-Poly1305, bound by its authenticated data to the vault,
// item, epoch, revision and row state it was written for.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "platform/Bytes.hpp"
#include "vault/VaultItemPlaintext.hpp"
#include "vault/VaultRowState.hpp"
#include "platform/Result.hpp"

namespace halvo {

using platform::Bytes;
using platform::ByteView;

class VaultKey {
 public:
  // None for an epoch of 0 or a key that is not 32 bytes.
  static std::optional<VaultKey> make(std::uint32_t epoch, ByteView keyData);
  VaultKey(const VaultKey&) = default;
  VaultKey& operator=(const VaultKey&) = default;
  ~VaultKey();

  std::uint32_t epoch() const { return epoch_; }
  const Bytes& key() const { return key_; }  // secret

  Bytes keyCheck(ByteView salt) const;
  Bytes itemKey(ByteView vaultId) const;
  // The same key into the caller's buffer, without an allocation; the caller wipes it.
  void copyItemKey(ByteView vaultId, std::span<std::uint8_t, 32> out) const;

  bool operator==(const VaultKey& o) const { return epoch_ == o.epoch_ && key_ == o.key_; }

 private:
  // A plain value: the item key is derived on each call, so copies share nothing.
  VaultKey(std::uint32_t epoch, Bytes key) : epoch_(epoch), key_(std::move(key)) {}
  std::uint32_t epoch_;
  Bytes key_;
};

struct VaultBlobError {
  enum class Kind { plaintextTooLarge, badLength, unknownVersion, retiredVersion, epochMismatch, authenticationFailed, badPadding };
  Kind kind = Kind::authenticationFailed;
  std::int64_t count = 0;       // plaintextTooLarge, badLength
  std::uint8_t version = 0;     // unknownVersion, retiredVersion
  std::uint32_t found = 0, expected = 0;  // epochMismatch

  std::string description() const;
  bool operator==(const VaultBlobError& o) const = default;
};

namespace vaultblob {
constexpr std::uint8_t version = 2;
constexpr std::size_t headerSize = 17;  // version, epoch, nonce
constexpr std::size_t tagSize = 16;
constexpr std::size_t minSize = 289;
constexpr std::size_t maxSize = 4129;
}  // namespace vaultblob

platform::Result<Bytes, VaultBlobError> padItemPlaintext(ByteView plaintext);
platform::Result<Bytes, VaultBlobError> unpadItemPlaintext(ByteView padded);

// Sealing fails only with the plaintext's own errors.
platform::Result<Bytes, std::variant<VaultItemError, VaultBlobError>> sealItemBlob(const VaultItemPlaintext& plaintext,
                                                                                const VaultKey& key, ByteView vaultId,
                                                                                ByteView itemId, std::uint64_t revision);
// The plaintext bytes; the caller reads them and checks the row state.
platform::Result<Bytes, VaultBlobError> openItemBlob(ByteView blob, const VaultKey& key, ByteView vaultId, ByteView itemId,
                                                  std::uint64_t revision, VaultRowState state, std::uint32_t epoch);
// The same into the caller's buffer, reused from blob to blob so that no blob allocates: it
// grows to the largest blob, wiped first, and the plaintext is a view of its start. The
// caller wipes the buffer when it is done with it.
platform::Result<ByteView, VaultBlobError> openItemBlobInto(ByteView blob, const VaultKey& key, ByteView vaultId,
                                                         ByteView itemId, std::uint64_t revision, VaultRowState state,
                                                         std::uint32_t epoch, Bytes& buffer);

// Sealing of bytes already encoded, for callers that hold plaintext bytes.
platform::Result<Bytes, VaultBlobError> sealItemBytes(ByteView plaintext, VaultRowState state, const VaultKey& key,
                                                   ByteView vaultId, ByteView itemId, std::uint64_t revision);

}  // namespace halvo
