/*
 * Encrypts a message to an X25519 public key and opens it with the matching private key. Both
 * directions run the same path: a Diffie-Hellman result goes through hpkeSharedSecret, then
 * hpkeKeySchedule, and the resulting key and nonce go to the AEAD. They agree only if enc, the
 * recipient's public key, info and aad are byte for byte the same on both sides. Each secret
 * intermediate is wiped once the next step has consumed it.
 */
#include "platform/crypto/Hpke.hpp"

#include <string_view>

#include "platform/crypto/Aead.hpp"
#include "platform/crypto/HpkeKeySchedule.hpp"
#include "platform/crypto/Kdf.hpp"

namespace halvo::platform {

namespace {

// "KEM" ‖ kem_id, and "HPKE" ‖ kem_id ‖ kdf_id ‖ aead_id, for 0x0020 / 0x0001 / 0x0003.
constexpr std::uint8_t kemSuite[] = {'K', 'E', 'M', 0x00, 0x20};
// The two suites keep the KEM's derivations apart from the key schedule's, so equal labels and
// inputs under each still give unrelated output.
constexpr std::uint8_t hpkeSuite[] = {'H', 'P', 'K', 'E', 0x00, 0x20, 0x00, 0x01, 0x00, 0x03};

void append(Bytes& out, ByteView part) { out.insert(out.end(), part.begin(), part.end()); }
void append(Bytes& out, std::string_view part) { out.insert(out.end(), part.begin(), part.end()); }

// The extract input is "HPKE-v1", suite, label and ikm run together without separators, so their
// order is part of the format. It is wiped afterwards because ikm may be the raw Diffie-Hellman
// result.
Bytes labeledExtract(ByteView suite, ByteView salt, std::string_view label, ByteView ikm) {
  Bytes labeled;
  append(labeled, std::string_view("HPKE-v1"));
  append(labeled, suite);
  append(labeled, label);
  append(labeled, ikm);
  Bytes prk = hkdfSha256Extract(salt, labeled);
  wipe(labeled);
  return prk;
}

// g++ 12 at -O3 takes the two-byte start for the whole buffer when it inlines the inserts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
Bytes labeledExpand(ByteView suite, ByteView prk, std::string_view label, ByteView info,
                    std::size_t length) {
  // The output length leads as two big-endian bytes: 32 becomes 00 20 and 12 becomes 00 0C. Asking
  // for a different length therefore changes the whole output and does not merely cut it.
  Bytes labeled{static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  append(labeled, std::string_view("HPKE-v1"));
  append(labeled, suite);
  append(labeled, label);
  append(labeled, info);
  return hkdfSha256Expand(prk, labeled, length);
}
#pragma GCC diagnostic pop

}  // namespace

namespace detail {

// Encapsulated key first, recipient key second: swapping them would give a different secret.
// Binding both means that a changed enc changes the secret as well.
Bytes hpkeSharedSecret(ByteView dh, ByteView encapsulatedKey, ByteView recipientPublic) {
  Bytes kemContext(encapsulatedKey.begin(), encapsulatedKey.end());
  append(kemContext, recipientPublic);
  Bytes eaePrk = labeledExtract(kemSuite, {}, "eae_prk", dh);
  Bytes secret = labeledExpand(kemSuite, eaePrk, "shared_secret", kemContext, 32);
  wipe(eaePrk);
  return secret;
}

HpkeKeys hpkeKeySchedule(ByteView sharedSecret, ByteView info) {
  Bytes context{0x00};  // mode_base
  // With no PSK its empty id is still extracted, since the hash has a fixed place in the context:
  // 1 mode byte + 32 + 32 = 65 bytes.
  append(context, labeledExtract(hpkeSuite, {}, "psk_id_hash", {}));
  append(context, labeledExtract(hpkeSuite, {}, "info_hash", info));
  // The shared secret goes in as the salt, and the absent PSK as empty key material.
  Bytes secret = labeledExtract(hpkeSuite, sharedSecret, "secret", {});
  HpkeKeys keys{labeledExpand(hpkeSuite, secret, "key", context, Aead::keySize),
                labeledExpand(hpkeSuite, secret, "base_nonce", context, Aead::nonceSize)};
  wipe(secret);
  return keys;
}

}  // namespace detail

CryptoResult<HpkeSealed> Hpke::sealWithEphemeral(const X25519PublicKey& recipient, ByteView info,
                                                 ByteView plaintext, ByteView aad,
                                                 const X25519PrivateKey& ephemeral) {
  auto dh = ephemeral.sharedSecret(recipient);
  if (!dh) return std::unexpected(dh.error());
  ByteView enc = ephemeral.publicKey().raw();
  Bytes shared = detail::hpkeSharedSecret(*dh, enc, recipient.raw());
  wipe(*dh);
  detail::HpkeKeys keys = detail::hpkeKeySchedule(shared, info);
  wipe(shared);

  // The ciphertext buffer holds body and tag together: a 5-byte plaintext gives 21 bytes, the
  // first 5 for the body and the last 16 for the tag.
  HpkeSealed sealed{Bytes(enc.begin(), enc.end()), Bytes(plaintext.size() + overhead)};
  std::span<std::uint8_t> out(sealed.ciphertext);
  auto ok = Aead::sealInto(AeadAlgorithm::chaCha20Poly1305, keys.key, keys.baseNonce, plaintext,
                           aad, out.first(plaintext.size()), out.last(overhead));
  wipe(keys.key);
  if (!ok) return std::unexpected(ok.error());
  return sealed;
}

CryptoResult<HpkeSealed> Hpke::seal(const X25519PublicKey& recipient, ByteView info,
                                    ByteView plaintext, ByteView aad) {
  // A fresh ephemeral key for each message gives each its own AEAD key, which is what allows the
  // derived nonce to be used without a counter.
  return sealWithEphemeral(recipient, info, plaintext, aad, X25519PrivateKey::generate());
}

CryptoResult<Bytes> Hpke::open(const X25519PrivateKey& recipient, ByteView encapsulatedKey,
                               ByteView ciphertext, ByteView info, ByteView aad) {
  // Must come before the subtraction below, which would wrap around for shorter input. Exactly 16
  // bytes pass and mean an empty body with its tag.
  if (ciphertext.size() < overhead) return std::unexpected(CryptoError::malformedInput);
  auto ephemeral = X25519PublicKey::fromRaw(encapsulatedKey);
  if (!ephemeral) return std::unexpected(ephemeral.error());
  auto dh = recipient.sharedSecret(*ephemeral);
  if (!dh) return std::unexpected(dh.error());
  Bytes shared = detail::hpkeSharedSecret(*dh, encapsulatedKey, recipient.publicKey().raw());
  wipe(*dh);
  detail::HpkeKeys keys = detail::hpkeKeySchedule(shared, info);
  wipe(shared);
  const std::size_t body = ciphertext.size() - overhead;
  auto opened = Aead::openParts(AeadAlgorithm::chaCha20Poly1305, keys.key, keys.baseNonce,
                                ciphertext.first(body), ciphertext.last(overhead), aad);
  wipe(keys.key);
  return opened;
}

}  // namespace halvo::platform
