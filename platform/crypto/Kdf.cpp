/*
 * Derives keys through OpenSSL: HKDF-SHA256 in its full, extract-only and expand-only forms, and
 * PBKDF2-HMAC-SHA256. The three HKDF functions share runHkdf and differ in the mode and in which
 * inputs they pass. HKDF failures stop the program, while PBKDF2 reports them to the caller.
 */
#include "platform/crypto/Kdf.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <vector>

#include "platform/crypto/OpenSslSupport.hpp"

namespace halvo::platform {

namespace {

enum class HkdfMode { full, extractOnly, expandOnly };

// The parameter list holds pointers, not copies, so modeValue, digestName and the caller's views
// must all stay alive until EVP_KDF_derive returns.
Bytes runHkdf(HkdfMode mode, ByteView key, ByteView salt, ByteView info, std::size_t length) {
  static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) detail::cryptoFailure("HKDF fetch");
  std::unique_ptr<EVP_KDF_CTX, detail::Deleter<EVP_KDF_CTX_free>> ctx(EVP_KDF_CTX_new(kdf));
  if (!ctx) detail::cryptoFailure("HKDF context");

  int modeValue = mode == HkdfMode::full          ? EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND
                  : mode == HkdfMode::extractOnly ? EVP_KDF_HKDF_MODE_EXTRACT_ONLY
                                                  : EVP_KDF_HKDF_MODE_EXPAND_ONLY;
  char digestName[] = "SHA256";
  // An empty view may carry a null pointer; this byte stands in so that the library gets a real
  // address with length 0.
  static std::uint8_t empty = 0;
  auto octets = [](const char* name, ByteView b) {
    return OSSL_PARAM_construct_octet_string(
        name, b.empty() ? &empty : const_cast<std::uint8_t*>(b.data()), b.size());
  };
  std::vector<OSSL_PARAM> params{
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &modeValue),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
      octets(OSSL_KDF_PARAM_KEY, key),
  };
  // An absent salt is HashLen zero bytes, which is what an empty salt means.
  if (!salt.empty()) params.push_back(octets(OSSL_KDF_PARAM_SALT, salt));
  if (!info.empty()) params.push_back(octets(OSSL_KDF_PARAM_INFO, info));
  params.push_back(OSSL_PARAM_construct_end());

  Bytes out(length);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params.data()) != 1)
    detail::cryptoFailure("HKDF");
  return out;
}

// Expand numbers its 32-byte blocks with a single byte, so 255 * 32 = 8160 is the most it can
// give; 8161 stops the program.
void checkLength(std::size_t length) {
  if (length == 0 || length > hkdfSha256MaxLength) detail::cryptoFailure("HKDF length check");
}

}  // namespace

Bytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t length) {
  checkLength(length);
  return runHkdf(HkdfMode::full, inputKeyMaterial, salt, info, length);
}

Bytes hkdfSha256Extract(ByteView salt, ByteView inputKeyMaterial) {
  // Extract-only yields exactly one SHA-256 output, so the length is fixed at 32 and needs no
  // check.
  return runHkdf(HkdfMode::extractOnly, inputKeyMaterial, salt, {}, 32);
}

Bytes hkdfSha256Expand(ByteView pseudorandomKey, ByteView info, std::size_t length) {
  checkLength(length);
  return runHkdf(HkdfMode::expandOnly, pseudorandomKey, {}, info, length);
}

CryptoResult<Bytes> pbkdf2Sha256(ByteView password, ByteView salt, std::uint32_t iterations,
                                 std::size_t length) {
  // The library takes these sizes and the count as int. Bounding each by INT_MAX keeps the casts
  // below from turning a large value negative; the count may come from a file, so this is an error
  // and not a stop.
  if (iterations == 0 || iterations > INT_MAX || length == 0 || length > INT_MAX ||
      password.size() > INT_MAX || salt.size() > INT_MAX)
    return std::unexpected(CryptoError::malformedInput);
  // An empty password is allowed and is passed as this byte with length 0, so the pointer is not
  // null.
  static const char none = 0;
  Bytes out(length);
  if (PKCS5_PBKDF2_HMAC(password.empty() ? &none : reinterpret_cast<const char*>(password.data()),
                        static_cast<int>(password.size()), salt.empty() ? nullptr : salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations),
                        detail::sha256Digest(), static_cast<int>(length), out.data()) != 1)
    return std::unexpected(CryptoError::internalFailure);
  return out;
}

}  // namespace halvo::platform
