/*
 * Implements P-256 keys, ECDSA signatures and ECDH on top of OpenSSL. Raw bytes are the outside
 * form: each key keeps its own bytes next to a shared library handle built by makeKey, and
 * signatures are converted between raw r ‖ s and the DER that the library works with. Private keys
 * are all made by fromRaw, which range-checks the scalar and computes the public point, so
 * generate and generateCompact just draw until a key is accepted. Malformed input comes back as an
 * error, while a failure during signing stops the program.
 */
#include "platform/crypto/P256.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <algorithm>

#include "platform/Random.hpp"
#include "platform/crypto/OpenSslSupport.hpp"

namespace halvo::platform {

using detail::Deleter;
using detail::KeyHandle;
using detail::PkeyPtr;

namespace {

using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;

constexpr std::size_t coordinateSize = 32;
char groupName[] = "prime256v1";

// Built once and shared by all calls; it is never freed, so the order returned by
// EC_GROUP_get0_order stays valid.
const EC_GROUP* group() {
  static EC_GROUP* const g = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  if (g == nullptr) detail::cryptoFailure("P-256 group");
  return g;
}

// Builds the library key from the public point and, for private keys, the scalar.
PkeyPtr makeKey(ByteView x963, const BIGNUM* scalar) {
  // Any failure returns null, and the caller picks the error: from outside bytes it means
  // invalidKey, from a point computed here internalFailure.
  ParamBldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, x963.data(), x963.size()) != 1 ||
      (scalar != nullptr && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar) != 1))
    return nullptr;
  ParamsPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  detail::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1)
    return nullptr;
  PkeyPtr owned(key);
  // Checks the public point itself, so a point off the curve is refused here and is never used for
  // ECDH or verification.
  detail::PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return owned;
}

bool fitsInCoordinate(const BIGNUM* n) { return BN_num_bytes(n) <= static_cast<int>(coordinateSize); }

}  // namespace

CryptoResult<Bytes> p256RawSignatureFromDer(ByteView der) {
  const unsigned char* p = der.data();
  SigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  // The parser moves p past what it has read, so p short of the end means trailing bytes, and
  // those are refused.
  if (!sig || p != der.data() + der.size()) return std::unexpected(CryptoError::malformedInput);
  const BIGNUM* r = ECDSA_SIG_get0_r(sig.get());
  const BIGNUM* s = ECDSA_SIG_get0_s(sig.get());
  // DER integers have a sign and any length, so a negative value or one over 32 bytes must be
  // refused before it is written into a fixed half.
  if (BN_is_negative(r) || BN_is_negative(s) || !fitsInCoordinate(r) || !fitsInCoordinate(s))
    return std::unexpected(CryptoError::malformedInput);
  Bytes raw(2 * coordinateSize);
  // Pads on the left with zeros: r = 1 becomes 31 zero bytes and then 01, so s starts at offset 32
  // whatever the size of r.
  if (BN_bn2binpad(r, raw.data(), coordinateSize) != coordinateSize ||
      BN_bn2binpad(s, raw.data() + coordinateSize, coordinateSize) != coordinateSize)
    return std::unexpected(CryptoError::internalFailure);
  return raw;
}

CryptoResult<Bytes> p256DerSignatureFromRaw(ByteView raw) {
  if (raw.size() != 2 * coordinateSize) return std::unexpected(CryptoError::malformedInput);
  SigPtr sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(raw.data(), coordinateSize, nullptr);
  BIGNUM* s = BN_bin2bn(raw.data() + coordinateSize, coordinateSize, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. On this path they still
  // belong to this function, and BN_free accepts null if one was not made.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return std::unexpected(CryptoError::internalFailure);
  }
  // The first call only measures. The second writes through p and advances it, which is why p is a
  // separate variable and der keeps its start.
  int size = i2d_ECDSA_SIG(sig.get(), nullptr);
  if (size <= 0) return std::unexpected(CryptoError::internalFailure);
  Bytes der(static_cast<std::size_t>(size));
  unsigned char* p = der.data();
  if (i2d_ECDSA_SIG(sig.get(), &p) != size) return std::unexpected(CryptoError::internalFailure);
  return der;
}

CryptoResult<P256PublicKey> P256PublicKey::fromX963(ByteView x963) {
  // The length is tested first, so x963[0] is never read from an empty view.
  if (x963.size() != x963Size || x963[0] != 0x04) return std::unexpected(CryptoError::malformedInput);
  P256PublicKey key;
  key.handle_ = std::make_shared<KeyHandle>(KeyHandle{makeKey(x963, nullptr)});
  if (!key.handle_->key) return std::unexpected(CryptoError::invalidKey);
  std::copy(x963.begin(), x963.end(), key.bytes_.begin());
  return key;
}

// A signature that is not 64 bytes fails the DER conversion and answers false. The library returns
// 0 for a mismatch and may return a negative value for an error, so only a result of exactly 1
// counts as valid.
bool P256PublicKey::isValidSignature(ByteView signature, ByteView message) const {
  auto der = p256DerSignatureFromRaw(signature);
  if (!der || !handle_) return false;
  detail::MdCtxPtr ctx(EVP_MD_CTX_new());
  static const std::uint8_t none = 0;
  return ctx &&
         EVP_DigestVerifyInit(ctx.get(), nullptr, detail::sha256Digest(), nullptr,
                              handle_->key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), der->data(), der->size(),
                          message.empty() ? &none : message.data(), message.size()) == 1;
}

P256PrivateKey P256PrivateKey::generate() {
  for (;;) {
    std::array<std::uint8_t, size> scalar;
    secureRandom(scalar);
    auto key = fromRaw(scalar);
    // The key holds its own copy of the scalar, so the local one is wiped on each pass, whether or
    // not the draw was accepted.
    wipe(scalar);
    // Out of range (0 or >= n) has odds of about 2^-32: draw again.
    if (key) return *key;
  }
}

P256PrivateKey P256PrivateKey::generateCompact() {
  // Half of all keys qualify: two draws on average.
  for (;;) {
    auto key = generate();
    if (key.publicKey().isCompactRepresentable()) return key;
  }
}

bool P256PublicKey::isCompactRepresentable() const {
  // The field prime, big-endian.
  static constexpr std::array<std::uint8_t, 32> p{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF};
  // Y starts after the prefix byte and the 32 bytes of X: 1 + 32 = 33.
  const std::uint8_t* y = bytes_.data() + 33;
  std::array<std::uint8_t, 32> negated{};  // p − Y
  int borrow = 0;
  // Subtracts byte by byte from the least significant end. Where p has 0 and Y has 1 with no
  // borrow, d is -1, so 255 is stored and 1 is borrowed from the next byte. Y is below p, so no
  // borrow is left at the end.
  for (int i = 31; i >= 0; --i) {
    int d = int(p[i]) - int(y[i]) - borrow;
    borrow = d < 0;
    negated[i] = std::uint8_t(d + (borrow ? 256 : 0));
  }
  // Both arrays are big-endian and equally long, so lexicographic order is numeric order.
  return !std::lexicographical_compare(negated.begin(), negated.end(), y, y + 32);  // Y <= p − Y
}

CryptoResult<P256PrivateKey> P256PrivateKey::fromRaw(ByteView scalar) {
  if (scalar.size() != size) return std::unexpected(CryptoError::malformedInput);
  BnPtr d(BN_bin2bn(scalar.data(), size, nullptr));
  if (!d) return std::unexpected(CryptoError::internalFailure);
  // Zero would give the point at infinity, and n or more would repeat a smaller scalar, so both
  // are refused before the multiplication.
  if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group())) >= 0)
    return std::unexpected(CryptoError::invalidKey);
  PointPtr point(EC_POINT_new(group()));
  std::array<std::uint8_t, P256PublicKey::x963Size> x963;
  // Multiplies the curve's generator by d and writes the point in the uncompressed form, 0x04 ‖ X
  // ‖ Y, which must come to 65 bytes.
  if (!point || EC_POINT_mul(group(), point.get(), d.get(), nullptr, nullptr, nullptr) != 1 ||
      EC_POINT_point2oct(group(), point.get(), POINT_CONVERSION_UNCOMPRESSED, x963.data(),
                         x963.size(), nullptr) != x963.size())
    return std::unexpected(CryptoError::internalFailure);
  auto publicKey = P256PublicKey::fromX963(x963);
  if (!publicKey) return std::unexpected(CryptoError::internalFailure);
  P256PrivateKey key;
  // The private key gets its own handle with the scalar in it; public_ keeps one built from the
  // point alone, so handing out the public key does not share the secret.
  key.handle_ = std::make_shared<KeyHandle>(KeyHandle{makeKey(x963, d.get())});
  if (!key.handle_->key) return std::unexpected(CryptoError::internalFailure);
  key.public_ = *publicKey;
  std::copy(scalar.begin(), scalar.end(), key.secret_.begin());
  return key;
}

CryptoResult<P256PrivateKey> P256PrivateKey::fromRaw(ByteView scalar, ByteView x963Public) {
  if (x963Public.size() != P256PublicKey::x963Size || x963Public[0] != 0x04)
    return std::unexpected(CryptoError::malformedInput);
  auto key = fromRaw(scalar);
  if (!key) return key;
  // The stored public key is compared with the one computed from the scalar and is not used beyond
  // that, so a mismatched pair never becomes a key.
  if (!std::equal(x963Public.begin(), x963Public.end(), key->public_.x963().begin()))
    return std::unexpected(CryptoError::invalidKey);
  return key;
}

// Each copy of the object has its own secret_ and wipes it here, while the library handle is
// shared and lives until its last owner is gone.
P256PrivateKey::~P256PrivateKey() { wipe(secret_); }

Bytes P256PrivateKey::sign(ByteView message) const {
  detail::MdCtxPtr ctx(EVP_MD_CTX_new());
  static const std::uint8_t none = 0;
  // The DER maximum is a 2-byte header plus two integers of 2 + 33 bytes, 72 in all. length goes
  // in as the capacity and comes out as the size written, often less than 72, so only that part is
  // converted below.
  Bytes der(80);  // at most 72 for P-256
  std::size_t length = der.size();
  if (!ctx ||
      EVP_DigestSignInit(ctx.get(), nullptr, detail::sha256Digest(), nullptr, handle_->key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), der.data(), &length, message.empty() ? &none : message.data(),
                     message.size()) != 1)
    detail::cryptoFailure("P-256 signing");
  auto raw = p256RawSignatureFromDer(ByteView(der).first(length));
  if (!raw) detail::cryptoFailure("P-256 signature conversion");
  return *raw;
}

CryptoResult<Bytes> P256PrivateKey::sharedSecret(const P256PublicKey& peer) const {
  detail::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, handle_->key.get(), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.handle_->key.get()) != 1)
    return std::unexpected(CryptoError::invalidKey);
  Bytes out(coordinateSize);
  std::size_t length = out.size();
  // length likewise enters as the capacity; anything but the full 32-byte x coordinate is treated
  // as a failure.
  if (EVP_PKEY_derive(ctx.get(), out.data(), &length) != 1 || length != out.size())
    return std::unexpected(CryptoError::internalFailure);
  return out;
}

}  // namespace halvo::platform
