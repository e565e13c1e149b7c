#include "codes/OTPMac.hpp"

#include <openssl/evp.h>

#include <cstdlib>

#include "platform/Log.hpp"
#include "platform/crypto/Hash.hpp"

namespace halvo {

namespace {

platform::HashFunction hashOf(OTPAlgorithm algorithm) {
  return algorithm == OTPAlgorithm::sha1     ? platform::HashFunction::sha1
         : algorithm == OTPAlgorithm::sha256 ? platform::HashFunction::sha256
                                             : platform::HashFunction::sha512;
}

const EVP_MD* digestOf(OTPAlgorithm algorithm) {
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  return algorithm == OTPAlgorithm::sha1 ? sha1 : algorithm == OTPAlgorithm::sha256 ? sha256 : sha512;
}

[[noreturn]] void digestFailure() {
  platform::Log::error("Codes", "digest failed in the code generator");
  std::abort();
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext newContext() {
  DigestContext ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx) digestFailure();
  return ctx;
}

}  // namespace

platform::Bytes otpMac(OTPAlgorithm algorithm, platform::ByteView key, platform::ByteView message) {
  return platform::hmac(hashOf(algorithm), key, message);
}

// RFC 2104: H((K ^ opad) ‖ H((K ^ ipad) ‖ m)), with the two padded-key blocks hashed
// once here and the digest states copied for each message.
struct OTPMacKey::State {
  const EVP_MD* md;
  DigestContext inner = newContext();
  DigestContext outer = newContext();
};

OTPMacKey::OTPMacKey(OTPAlgorithm algorithm, platform::ByteView key) : state_(std::make_unique<State>()) {
  state_->md = digestOf(algorithm);
  if (!state_->md) digestFailure();
  const std::size_t block = static_cast<std::size_t>(EVP_MD_get_block_size(state_->md));
  platform::Bytes k(key.begin(), key.end());
  if (k.size() > block) k = platform::digest(hashOf(algorithm), key);
  k.resize(block, 0);
  platform::Bytes ipad(block), opad(block);
  for (std::size_t i = 0; i < block; ++i) {
    ipad[i] = k[i] ^ 0x36;
    opad[i] = k[i] ^ 0x5c;
  }
  if (EVP_DigestInit_ex(state_->inner.get(), state_->md, nullptr) != 1 ||
      EVP_DigestUpdate(state_->inner.get(), ipad.data(), block) != 1 ||
      EVP_DigestInit_ex(state_->outer.get(), state_->md, nullptr) != 1 ||
      EVP_DigestUpdate(state_->outer.get(), opad.data(), block) != 1)
    digestFailure();
  platform::wipe(k);
  platform::wipe(ipad);
  platform::wipe(opad);
}

OTPMacKey::~OTPMacKey() = default;
OTPMacKey::OTPMacKey(OTPMacKey&&) noexcept = default;
OTPMacKey& OTPMacKey::operator=(OTPMacKey&&) noexcept = default;

platform::Bytes OTPMacKey::mac(platform::ByteView message) const {
  thread_local DigestContext work = newContext();
  unsigned char inner[EVP_MAX_MD_SIZE];
  unsigned int innerSize = 0;
  platform::Bytes out(EVP_MAX_MD_SIZE);
  unsigned int outSize = 0;
  if (EVP_MD_CTX_copy_ex(work.get(), state_->inner.get()) != 1 ||
      EVP_DigestUpdate(work.get(), message.data(), message.size()) != 1 ||
      EVP_DigestFinal_ex(work.get(), inner, &innerSize) != 1 ||
      EVP_MD_CTX_copy_ex(work.get(), state_->outer.get()) != 1 ||
      EVP_DigestUpdate(work.get(), inner, innerSize) != 1 || EVP_DigestFinal_ex(work.get(), out.data(), &outSize) != 1)
    digestFailure();
  out.resize(outSize);
  return out;
}

}  // namespace halvo
