#pragma once
// X25519 agreement keys and Ed25519 signing keys by their 32-byte raw forms.
// Private keys wipe their bytes when they go.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Bytes.hpp"
#include "platform/crypto/CryptoError.hpp"

namespace halvo::platform {

namespace detail {
struct KeyHandle;  // the library's key object, kept for repeated use
}

class X25519PublicKey {
 public:
  static constexpr std::size_t size = 32;
  // Any 32 bytes are taken; small-order screening is the caller's policy.
  static CryptoResult<X25519PublicKey> fromRaw(ByteView raw);
  ByteView raw() const { return bytes_; }
  friend bool operator==(const X25519PublicKey&, const X25519PublicKey&) = default;

 private:
  X25519PublicKey() = default;
  friend class X25519PrivateKey;
  std::array<std::uint8_t, size> bytes_{};
};

class X25519PrivateKey {
 public:
  static constexpr std::size_t size = 32;
  static X25519PrivateKey generate();
  static CryptoResult<X25519PrivateKey> fromRaw(ByteView raw);

  X25519PrivateKey(const X25519PrivateKey&) = default;
  X25519PrivateKey& operator=(const X25519PrivateKey&) = default;
  ~X25519PrivateKey();

  ByteView raw() const { return secret_; }  // secret
  const X25519PublicKey& publicKey() const { return public_; }
  // The 32-byte shared secret; invalidKey when it comes out all zero (a small-order peer).
  CryptoResult<Bytes> sharedSecret(const X25519PublicKey& peer) const;

 private:
  X25519PrivateKey() = default;
  std::array<std::uint8_t, size> secret_{};
  X25519PublicKey public_;
};

class Ed25519PublicKey {
 public:
  static constexpr std::size_t size = 32;
  static constexpr std::size_t signatureSize = 64;
  // malformedInput for a length other than 32. The library defers curve checks to
  // verification, so most bad points are only refused there.
  static CryptoResult<Ed25519PublicKey> fromRaw(ByteView raw);
  ByteView raw() const { return bytes_; }
  friend bool operator==(const Ed25519PublicKey& a, const Ed25519PublicKey& b) {
    return a.bytes_ == b.bytes_;
  }

  // The library's RFC 8032 check alone (R ‖ S, 64 bytes). It refuses S >= L but accepts
  // some small-order keys and non-canonical R: strict callers screen raw() and the
  // signature halves first.
  bool isValidSignature(ByteView signature, ByteView message) const;

 private:
  Ed25519PublicKey() = default;
  friend class Ed25519PrivateKey;
  std::array<std::uint8_t, size> bytes_{};
  std::shared_ptr<detail::KeyHandle> handle_;
};

class Ed25519PrivateKey {
 public:
  static constexpr std::size_t seedSize = 32;
  static Ed25519PrivateKey generate();
  static CryptoResult<Ed25519PrivateKey> fromSeed(ByteView seed);

  Ed25519PrivateKey(const Ed25519PrivateKey&) = default;
  Ed25519PrivateKey& operator=(const Ed25519PrivateKey&) = default;
  ~Ed25519PrivateKey();

  ByteView seed() const { return seed_; }  // secret
  const Ed25519PublicKey& publicKey() const { return public_; }
  // 64 bytes R ‖ S. Deterministic: the same message gives the same signature.
  Bytes sign(ByteView message) const;
  // The same, with the library's failure as internalFailure instead of a stop.
  CryptoResult<Bytes> trySign(ByteView message) const;

 private:
  Ed25519PrivateKey() = default;
  std::array<std::uint8_t, seedSize> seed_{};
  Ed25519PublicKey public_;
  std::shared_ptr<detail::KeyHandle> handle_;
};

}  // namespace halvo::platform
