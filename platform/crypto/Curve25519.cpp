/*
 * Builds X25519 agreement and Ed25519 signatures on OpenSSL's raw-key calls. Private keys, whether
 * generated or imported, go through one factory per type, which has the library derive the public
 * half, so the two halves belong together. X25519 objects hold plain bytes and rebuild the
 * library's keys for each agreement, while copies of an Ed25519 key share one library key object.
 */
#include "platform/crypto/Curve25519.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "platform/Random.hpp"
#include "platform/crypto/OpenSslSupport.hpp"

namespace halvo::platform {

using detail::KeyHandle;
using detail::PkeyPtr;

namespace {

PkeyPtr rawPrivate(int type, ByteView raw) {
  return PkeyPtr(EVP_PKEY_new_raw_private_key(type, nullptr, raw.data(), raw.size()));
}

PkeyPtr rawPublic(int type, ByteView raw) {
  return PkeyPtr(EVP_PKEY_new_raw_public_key(type, nullptr, raw.data(), raw.size()));
}

// The size goes in as the room available and comes back as the count written; anything but 32
// bytes is a failure.
bool copyRawPublic(EVP_PKEY* key, std::span<std::uint8_t, 32> out) {
  std::size_t size = out.size();
  return EVP_PKEY_get_raw_public_key(key, out.data(), &size) == 1 && size == out.size();
}

}  // namespace

CryptoResult<X25519PublicKey> X25519PublicKey::fromRaw(ByteView raw) {
  // Only the length is tested here. The library first sees these bytes in sharedSecret.
  if (raw.size() != size) return std::unexpected(CryptoError::malformedInput);
  X25519PublicKey key;
  std::copy(raw.begin(), raw.end(), key.bytes_.begin());
  return key;
}

X25519PrivateKey X25519PrivateKey::generate() {
  std::array<std::uint8_t, size> seed;
  secureRandom(seed);
  auto key = fromRaw(seed);
  // The local seed is a second copy of the secret, so it is wiped before the result is examined,
  // whichever way that went.
  wipe(seed);
  // The seed has the right length, so only the library can have failed, and there is no error
  // return to report it through.
  if (!key) detail::cryptoFailure("X25519 key generation");
  return *key;
}

CryptoResult<X25519PrivateKey> X25519PrivateKey::fromRaw(ByteView raw) {
  if (raw.size() != size) return std::unexpected(CryptoError::malformedInput);
  PkeyPtr pkey = rawPrivate(EVP_PKEY_X25519, raw);
  X25519PrivateKey key;
  if (!pkey || !copyRawPublic(pkey.get(), key.public_.bytes_))
    return std::unexpected(CryptoError::invalidKey);
  std::copy(raw.begin(), raw.end(), key.secret_.begin());
  return key;
}

// Copies hold their own secret_, and each wipes its own.
X25519PrivateKey::~X25519PrivateKey() { wipe(secret_); }

CryptoResult<Bytes> X25519PrivateKey::sharedSecret(const X25519PublicKey& peer) const {
  PkeyPtr own = rawPrivate(EVP_PKEY_X25519, secret_);
  PkeyPtr other = rawPublic(EVP_PKEY_X25519, peer.raw());
  // The private bytes were accepted when the key was made and the peer's length is fixed by its
  // type, so a refusal here counts as the library's failure, not as a bad key.
  if (!own || !other) return std::unexpected(CryptoError::internalFailure);
  detail::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), other.get()) != 1)
    return std::unexpected(CryptoError::internalFailure);
  Bytes out(32);
  std::size_t length = out.size();
  // The library refuses an all-zero result; the check below keeps that promise ours.
  if (EVP_PKEY_derive(ctx.get(), out.data(), &length) != 1 || length != out.size() ||
      std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0; })) {
    // The buffer may already hold output from the derivation, so it is cleared before the error
    // goes back.
    wipe(out);
    return std::unexpected(CryptoError::invalidKey);
  }
  return out;
}

CryptoResult<Ed25519PublicKey> Ed25519PublicKey::fromRaw(ByteView raw) {
  if (raw.size() != size) return std::unexpected(CryptoError::malformedInput);
  Ed25519PublicKey key;
  key.handle_ = std::make_shared<KeyHandle>(KeyHandle{rawPublic(EVP_PKEY_ED25519, raw)});
  if (!key.handle_->key) return std::unexpected(CryptoError::invalidKey);
  std::copy(raw.begin(), raw.end(), key.bytes_.begin());
  return key;
}

bool Ed25519PublicKey::isValidSignature(ByteView signature, ByteView message) const {
  // A moved-from public key has lost its handle_, and then no signature is valid.
  if (signature.size() != signatureSize || !handle_) return false;
  detail::MdCtxPtr ctx(EVP_MD_CTX_new());
  // An empty view may carry a null pointer, so the library gets the address of a real byte with
  // length zero.
  static const std::uint8_t none = 0;
  // Ed25519 hashes internally, so no digest is named and the message goes in as one piece. The
  // comparison with 1 matters: the library can report errors as negative values, which would
  // otherwise read as true.
  return ctx &&
         EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, handle_->key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          message.empty() ? &none : message.data(), message.size()) == 1;
}

Ed25519PrivateKey Ed25519PrivateKey::generate() {
  std::array<std::uint8_t, seedSize> seed;
  secureRandom(seed);
  auto key = fromSeed(seed);
  wipe(seed);
  if (!key) detail::cryptoFailure("Ed25519 key generation");
  return *key;
}

CryptoResult<Ed25519PrivateKey> Ed25519PrivateKey::fromSeed(ByteView seed) {
  if (seed.size() != seedSize) return std::unexpected(CryptoError::malformedInput);
  Ed25519PrivateKey key;
  key.handle_ = std::make_shared<KeyHandle>(KeyHandle{rawPrivate(EVP_PKEY_ED25519, seed)});
  std::array<std::uint8_t, 32> publicBytes;
  if (!key.handle_->key || !copyRawPublic(key.handle_->key.get(), publicBytes))
    return std::unexpected(CryptoError::invalidKey);
  // Going through the public factory gives the public half a library key of its own, so
  // publicKey() can verify at once.
  auto publicKey = Ed25519PublicKey::fromRaw(publicBytes);
  if (!publicKey) return std::unexpected(publicKey.error());
  key.public_ = *publicKey;
  std::copy(seed.begin(), seed.end(), key.seed_.begin());
  return key;
}

// Only this copy's seed is wiped; the library's key object lasts until the last copy sharing
// handle_ goes.
Ed25519PrivateKey::~Ed25519PrivateKey() { wipe(seed_); }

// handle_ is used without a null check because fromSeed sets it in every key it returns, and the
// class declares copies but no moves, so even std::move leaves the source its handle.
CryptoResult<Bytes> Ed25519PrivateKey::trySign(ByteView message) const {
  detail::MdCtxPtr ctx(EVP_MD_CTX_new());
  Bytes signature(Ed25519PublicKey::signatureSize);
  std::size_t length = signature.size();
  static const std::uint8_t none = 0;
  if (!ctx ||
      EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, handle_->key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length,
                     message.empty() ? &none : message.data(), message.size()) != 1 ||
      length != signature.size())
    return std::unexpected(CryptoError::internalFailure);
  return signature;
}

Bytes Ed25519PrivateKey::sign(ByteView message) const {
  auto signature = trySign(message);
  if (!signature) detail::cryptoFailure("Ed25519 signing");
  return std::move(*signature);
}

}  // namespace halvo::platform
