#pragma once
// A device's two private keys, and the one check an X25519 public key must pass.
#include <functional>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/crypto/Curve25519.hpp"

namespace halvo {

struct SyncDeviceKeys {
  platform::X25519PrivateKey agreement;  // opens key wraps
  platform::Ed25519PrivateKey signing;   // signs wraps and device lists
};

// Ed25519 signing where a failed signature is an answer, not a stop. Empty: the key's own.
using SyncSigner =
    std::function<platform::CryptoResult<platform::Bytes>(const platform::Ed25519PrivateKey&, platform::ByteView)>;
inline platform::CryptoResult<platform::Bytes> syncSign(const SyncSigner& signer, const platform::Ed25519PrivateKey& key,
                                                       platform::ByteView message) {
  return signer ? signer(key, message) : key.trySign(message);
}

// 32 bytes that, with the top bit of the last byte cleared, are none of the seven
// small-order u-coordinates (0, 1, the two of order 8, p - 1, p, p + 1).
bool x25519KeyPassesCheck(platform::ByteView key);

// Bits 47..37, 36..26, 25..15 and 14..4 of the first six bytes as four word indices;
// fewer than six bytes give no words.
std::vector<std::string> fourWordsFromDigest(platform::ByteView digest);

}  // namespace halvo
