#pragma once
// HPKE base mode (RFC 9180) for one suite: DHKEM(X25519, HKDF-SHA256), HKDF-SHA256,
// ChaCha20-Poly1305. One message per context, so the nonce is the base nonce; no exporter.
#include <cstddef>

#include "platform/Bytes.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "platform/crypto/Curve25519.hpp"

namespace halvo::platform {

struct HpkeSealed {
  Bytes encapsulatedKey;  // 32 bytes: the ephemeral X25519 public key
  Bytes ciphertext;       // plaintext size + 16
};

struct Hpke {
  static constexpr std::size_t overhead = 16;

  static CryptoResult<HpkeSealed> seal(const X25519PublicKey& recipient, ByteView info,
                                       ByteView plaintext, ByteView aad = {});
  // The same with the ephemeral key given: for test vectors only.
  static CryptoResult<HpkeSealed> sealWithEphemeral(const X25519PublicKey& recipient,
                                                    ByteView info, ByteView plaintext,
                                                    ByteView aad,
                                                    const X25519PrivateKey& ephemeral);
  // malformedInput for an enc that is not 32 bytes or a ciphertext shorter than 16,
  // invalidKey for a degenerate enc, authenticationFailure for anything else that fails.
  static CryptoResult<Bytes> open(const X25519PrivateKey& recipient, ByteView encapsulatedKey,
                                  ByteView ciphertext, ByteView info, ByteView aad = {});
};

}  // namespace halvo::platform
