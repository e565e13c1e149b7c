#pragma once
// A sealed file's keys, derived from its file key and file id, and its header: metadata
// as length-prefixed compact JSON padded to 256-byte blocks, sealed with AES-256-GCM.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "drop/crypto/DropCryptoError.hpp"
#include "drop/crypto/DropMeta.hpp"
#include "platform/Bytes.hpp"

namespace halvo {

using platform::Bytes;
using platform::ByteView;

inline constexpr std::size_t kDropFileKeyBytes = 32;
inline constexpr std::size_t kDropFileIdBytes = 16;
inline constexpr std::size_t kDropKeyCheckBytes = 16;
inline constexpr std::size_t kDropNonceBytes = 12;
inline constexpr std::size_t kDropTagBytes = 16;
inline constexpr std::size_t kDropHeaderBlockBytes = 256;
inline constexpr std::size_t kDropHeaderPlaintextMaxBytes = 11 * kDropHeaderBlockBytes;  // 2816
inline constexpr std::size_t kDropHeaderFrameOverhead = 1 + 16 + 16 + 12 + 16;           // 61
inline constexpr std::size_t kDropHeaderFrameMinBytes = kDropHeaderBlockBytes + kDropHeaderFrameOverhead;
inline constexpr std::size_t kDropHeaderFrameMaxBytes = kDropHeaderPlaintextMaxBytes + kDropHeaderFrameOverhead;
inline constexpr std::uint8_t kDropFormatVersion = 0x01;

struct DropKeys {
  Bytes fileId;
  Bytes headerKey;
  Bytes chunkKey;
  Bytes nonceKey;
  Bytes keyCheck;

  static DropCryptoResult<DropKeys> derive(ByteView fileKey, ByteView fileId);
};

struct DropHeaderFrame {
  Bytes fileId;
  Bytes keyCheck;
  Bytes nonce;
  Bytes sealed;  // ciphertext ‖ tag

  static DropCryptoResult<DropHeaderFrame> parse(ByteView frame);
};

Bytes headerAssociatedData(ByteView fileId, ByteView keyCheck);
DropCryptoResult<Bytes> sealHeaderFrame(ByteView paddedPlaintext, const DropKeys& keys, ByteView nonce);
DropCryptoResult<Bytes> sealHeader(const DropMeta& meta, const DropKeys& keys, ByteView nonce);
DropCryptoResult<DropMeta> openHeader(ByteView frame, const DropKeys& keys);

// The id form of a file id: unpadded base64url (22 characters for 16 bytes).
std::string dropIdForm(ByteView fileId);

// "#k=" and the key in unpadded base64url: the key stays in a link's fragment.
DropCryptoResult<std::string> linkKeyFragment(ByteView fileKey);

}  // namespace halvo
