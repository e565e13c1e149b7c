#pragma once
// One receiving Mac's copy of a file key: sealed to its X25519 key with HPKE, bound to
// the header frame by its digest, signed by the sending Mac.
#include "drop/crypto/DropCryptoError.hpp"
#include "platform/Bytes.hpp"

namespace halvo {

struct SyncDeviceKeys;
struct DropDeviceList;

inline constexpr std::size_t kDropWrapBytes = 177;

struct DropWrap {
  platform::Bytes recipient;  // 16
  platform::Bytes sender;     // 16
  platform::Bytes enc;        // 32
  platform::Bytes ct;         // 48
  platform::Bytes sig;        // 64
  bool operator==(const DropWrap&) const = default;

  static DropCryptoResult<DropWrap> seal(platform::ByteView fileKey, platform::ByteView header, platform::ByteView senderId,
                                         const SyncDeviceKeys& senderKeys, platform::ByteView recipientId,
                                         platform::ByteView recipientKey);
  static DropCryptoResult<DropWrap> parse(platform::ByteView bytes);
  platform::Bytes bytes() const;
  // The file key, only for this Mac, from a Mac on the sender's verified list, for this header.
  DropCryptoResult<platform::Bytes> open(platform::ByteView header, platform::ByteView deviceId, const SyncDeviceKeys& keys,
                                         const DropDeviceList& senderList) const;

  static platform::Bytes info(platform::ByteView fileId, platform::ByteView sender, platform::ByteView recipient);
  static platform::Bytes signedMessage(platform::ByteView fileId, platform::ByteView sender, platform::ByteView recipient,
                                       platform::ByteView enc, platform::ByteView ct, platform::ByteView headerDigest);
};

}  // namespace halvo
