/*
 * Computes digests and HMACs with OpenSSL, in one call or, for SHA-256, piece by piece. A library
 * failure goes to cryptoFailure and not back to the caller. Output buffers are sized beforehand
 * and the size is compared with what the library reports, so a mismatch between the two does not
 * pass unnoticed.
 */
#include "platform/crypto/Hash.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/crypto/OpenSslSupport.hpp"

namespace halvo::platform {

namespace {

// Fetched once: implicit fetches on every call cost more than hashing a short input.
const EVP_MD* messageDigest(HashFunction function) {
  // The first call fetches all three, whichever was asked for. A failed fetch stays null for good
  // and matters only to calls that ask for that digest.
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  const EVP_MD* md = function == HashFunction::sha1     ? sha1
                     : function == HashFunction::sha256 ? sha256
                                                        : sha512;
  if (md == nullptr) detail::cryptoFailure("digest fetch");
  return md;
}

// An empty view may have a null data pointer; this supplies a valid address to go with the zero
// length.
const std::uint8_t* nonNull(ByteView b) {
  static const std::uint8_t none = 0;
  return b.empty() ? &none : b.data();
}

}  // namespace

namespace detail {
const EVP_MD* sha256Digest() { return messageDigest(HashFunction::sha256); }
}  // namespace detail

std::size_t digestSize(HashFunction function) {
  switch (function) {
    case HashFunction::sha1: return 20;
    case HashFunction::sha256: return 32;
    case HashFunction::sha512: return 64;
  }
  return 0;
}

Bytes digest(HashFunction function, ByteView data) {
  Bytes out(digestSize(function));
  unsigned int size = 0;
  if (EVP_Digest(nonNull(data), data.size(), out.data(), &size, messageDigest(function), nullptr) != 1 ||
      size != out.size())
    detail::cryptoFailure("digest");
  return out;
}

Bytes sha256(ByteView data) { return digest(HashFunction::sha256, data); }

Bytes md5(ByteView data) {
  // Fetched apart from the other digests and on first use, so a library setup that does not offer
  // MD5 affects only callers of this function.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  if (md == nullptr) detail::cryptoFailure("digest fetch");
  Bytes out(16);
  unsigned int size = 0;
  if (EVP_Digest(nonNull(data), data.size(), out.data(), &size, md, nullptr) != 1 || size != out.size())
    detail::cryptoFailure("digest");
  return out;
}

// The null check for the context sits in start, which the constructor calls at once, so a failed
// allocation shows up there and not at the first update.
struct Sha256Hasher::State {
  detail::MdCtxPtr ctx{EVP_MD_CTX_new()};
  void start() {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), messageDigest(HashFunction::sha256), nullptr) != 1)
      detail::cryptoFailure("digest init");
  }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) { state_->start(); }
// Defaulted here because unique_ptr needs the complete State to destroy it.
Sha256Hasher::~Sha256Hasher() = default;
// The source is left without a state_: it may be destroyed or assigned to, but update with data
// and finalize need one.
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::update(ByteView data) {
  if (data.empty()) return;
  if (EVP_DigestUpdate(state_->ctx.get(), data.data(), data.size()) != 1)
    detail::cryptoFailure("digest update");
}

Bytes Sha256Hasher::finalize() {
  Bytes out(32);
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), out.data(), &size) != 1 || size != 32)
    detail::cryptoFailure("digest final");
  // A finished context takes no more data until it is initialised again; with this, the next
  // update begins a new message.
  state_->start();
  return out;
}

Bytes hmac(HashFunction function, ByteView key, ByteView message) {
  Bytes out(digestSize(function));
  unsigned int size = 0;
  if (HMAC(messageDigest(function), nonNull(key), static_cast<int>(key.size()), nonNull(message),
           message.size(), out.data(), &size) == nullptr ||
      size != out.size())
    detail::cryptoFailure("HMAC");
  return out;
}

Bytes hmacSha256(ByteView key, ByteView message) { return hmac(HashFunction::sha256, key, message); }

bool constantTimeEquals(ByteView a, ByteView b) {
  // The lengths are compared openly; only the contents are kept out of the timing.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  // Runs over the full length wherever the first difference lies, while memcmp may stop early and
  // so show how much of a guess was right.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace halvo::platform
