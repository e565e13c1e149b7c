#pragma once
// ChaCha20-Poly1305 and AES-256-GCM with 32-byte keys, 12-byte nonces and 16-byte tags.
// The "combined" layout is nonce ‖ ciphertext ‖ tag.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/crypto/CryptoError.hpp"

namespace halvo::platform {

enum class AeadAlgorithm { chaCha20Poly1305, aes256Gcm };

std::string_view toString(AeadAlgorithm algorithm);

struct Aead {
  static constexpr std::size_t keySize = 32;
  static constexpr std::size_t nonceSize = 12;
  static constexpr std::size_t tagSize = 16;
  static constexpr std::size_t combinedOverhead = nonceSize + tagSize;

  // Combined box with a fresh random nonce. It allocates the box; for large buffers that
  // are framed anyway, sealInto writes straight into the frame.
  static CryptoResult<Bytes> seal(AeadAlgorithm algorithm, ByteView key, ByteView plaintext,
                                  ByteView aad = {});
  // Combined box with the caller's nonce (deterministic nonces, test vectors).
  static CryptoResult<Bytes> sealWithNonce(AeadAlgorithm algorithm, ByteView key, ByteView nonce,
                                           ByteView plaintext, ByteView aad = {});
  static CryptoResult<Bytes> open(AeadAlgorithm algorithm, ByteView key, ByteView combined,
                                  ByteView aad = {});

  // In parts, into the caller's buffers: ciphertext.size() == plaintext.size(),
  // tag.size() == tagSize. Nothing is copied on the way.
  static CryptoResult<void> sealInto(AeadAlgorithm algorithm, ByteView key, ByteView nonce,
                                     ByteView plaintext, ByteView aad,
                                     std::span<std::uint8_t> ciphertext,
                                     std::span<std::uint8_t> tag);
  // plaintext.size() == ciphertext.size(). On failure the plaintext buffer is wiped.
  static CryptoResult<void> openInto(AeadAlgorithm algorithm, ByteView key, ByteView nonce,
                                     ByteView ciphertext, ByteView tag, ByteView aad,
                                     std::span<std::uint8_t> plaintext);
  static CryptoResult<Bytes> openParts(AeadAlgorithm algorithm, ByteView key, ByteView nonce,
                                       ByteView ciphertext, ByteView tag, ByteView aad = {});
};

// One message sealed in pieces, for messages too large to hold at once: begin with the
// nonce and associated data, then the plaintext piece by piece (ciphertext.size() ==
// plaintext.size(); the two may be the same buffer), then finish for the tag. The bytes
// are those of sealInto over the whole message. A stream can begin again once finished.
class AeadSealStream {
 public:
  explicit AeadSealStream(AeadAlgorithm algorithm);
  ~AeadSealStream();
  AeadSealStream(AeadSealStream&&) noexcept;
  AeadSealStream& operator=(AeadSealStream&&) noexcept;

  CryptoResult<void> begin(ByteView key, ByteView nonce, ByteView aad);
  CryptoResult<void> update(ByteView plaintext, std::span<std::uint8_t> ciphertext);
  CryptoResult<void> finish(std::span<std::uint8_t> tag);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// AES-256-GCM's ciphertext without its tag: the counter keystream from nonce ‖ 00000002,
// for making again a ciphertext whose tag is already known. The bytes are those of
// AeadSealStream while a message's blocks do not carry out of the counter's low 32 bits
// (messages under 64 GiB).
class AesGcmKeystream {
 public:
  AesGcmKeystream();
  ~AesGcmKeystream();
  AesGcmKeystream(AesGcmKeystream&&) noexcept;
  AesGcmKeystream& operator=(AesGcmKeystream&&) noexcept;

  CryptoResult<void> begin(ByteView key, ByteView nonce);
  // ciphertext.size() == plaintext.size(); the two may be the same buffer.
  CryptoResult<void> update(ByteView plaintext, std::span<std::uint8_t> ciphertext);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace halvo::platform
