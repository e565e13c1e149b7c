#pragma once
// NIST P-256: ECDSA over SHA-256 with raw r ‖ s signatures, and ECDH (shared x).
// Software keys only; they are kept through the keychain store by their raw forms.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Bytes.hpp"
#include "platform/crypto/CryptoError.hpp"

namespace halvo::platform {

namespace detail {
struct KeyHandle;
}

class P256PublicKey {
 public:
  static constexpr std::size_t x963Size = 65;  // 0x04 ‖ X ‖ Y
  static constexpr std::size_t signatureSize = 64;
  // malformedInput for a wrong length or prefix, invalidKey for a point off the curve.
  static CryptoResult<P256PublicKey> fromX963(ByteView x963);
  ByteView x963() const { return bytes_; }
  friend bool operator==(const P256PublicKey& a, const P256PublicKey& b) {
    return a.bytes_ == b.bytes_;
  }

  // r ‖ s (32 bytes each, big-endian) over SHA-256(message).
  bool isValidSignature(ByteView signature, ByteView message) const;
  // Y is the smaller of Y and p − Y, so X alone names the point.
  bool isCompactRepresentable() const;

 private:
  P256PublicKey() = default;
  friend class P256PrivateKey;
  std::array<std::uint8_t, x963Size> bytes_{};
  std::shared_ptr<detail::KeyHandle> handle_;
};

class P256PrivateKey {
 public:
  static constexpr std::size_t size = 32;
  static P256PrivateKey generate();
  // A fresh key whose public key is compact representable.
  static P256PrivateKey generateCompact();
  // The big-endian scalar (1 ... n-1); the public key is computed from it.
  static CryptoResult<P256PrivateKey> fromRaw(ByteView scalar);
  // As stored: the scalar with its X9.63 public key; invalidKey if they do not belong together.
  static CryptoResult<P256PrivateKey> fromRaw(ByteView scalar, ByteView x963Public);

  P256PrivateKey(const P256PrivateKey&) = default;
  P256PrivateKey& operator=(const P256PrivateKey&) = default;
  ~P256PrivateKey();

  ByteView raw() const { return secret_; }  // secret
  const P256PublicKey& publicKey() const { return public_; }
  // r ‖ s over SHA-256(message), with a fresh random k each time.
  Bytes sign(ByteView message) const;
  // The 32-byte x coordinate of the shared point.
  CryptoResult<Bytes> sharedSecret(const P256PublicKey& peer) const;

 private:
  P256PrivateKey() = default;
  std::array<std::uint8_t, size> secret_{};
  P256PublicKey public_;
  std::shared_ptr<detail::KeyHandle> handle_;
};

// Between the 64-byte raw form and the DER ECDSA-Sig-Value.
CryptoResult<Bytes> p256RawSignatureFromDer(ByteView der);
CryptoResult<Bytes> p256DerSignatureFromRaw(ByteView raw);

}  // namespace halvo::platform
