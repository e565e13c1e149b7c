/*
 * Computes HMACs under a kept key by storing two digest states, one already fed the inner pad and
 * one the outer. The constructor does the key work once; mac() then copies each state in turn into
 * a scratch context. The kept states are never finalised, so they serve any number of messages.
 * Library failures stop the program through digestFailure() and do not reach the caller.
 */
#include "platform/crypto/HmacKey.hpp"

#include <openssl/evp.h>

#include <cstdlib>

#include "platform/Log.hpp"
#include "platform/CannotHappen.hpp"

namespace halvo::platform {

namespace {

// Each digest is fetched on the first call and kept; a failed fetch stays null, which the
// constructor checks.
const EVP_MD* digestOf(HashFunction function) {
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  switch (function) {
    case HashFunction::sha1: return sha1;
    case HashFunction::sha256: return sha256;
    case HashFunction::sha512: return sha512;
  }
  return nullptr;
}

[[noreturn]] void digestFailure() {
  cannotHappen("Crypto: digest failed under a kept HMAC key");
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext newContext() {
  DigestContext ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx) digestFailure();
  return ctx;
}

}  // namespace

// RFC 2104: H((K ^ opad) ‖ H((K ^ ipad) ‖ m)); the two padded-key blocks are hashed once
// here and the digest states copied for each message.
struct HmacKey::State {
  const EVP_MD* md = nullptr;
  DigestContext inner = newContext();
  DigestContext outer = newContext();
};

HmacKey::HmacKey(HashFunction function, ByteView key) : state_(std::make_unique<State>()) {
  state_->md = digestOf(function);
  if (!state_->md) digestFailure();
  const auto block = static_cast<std::size_t>(EVP_MD_get_block_size(state_->md));
  Bytes k(key.begin(), key.end());
  // With SHA-256 and its 64-byte block, a 64-byte key is used as it is, while a 65-byte key
  // becomes its 32-byte digest, zero-padded back to 64.
  if (k.size() > block) {
    Bytes hashed = digest(function, key);
    wipe(k);
    k = std::move(hashed);
  }
  k.resize(block, 0);
  Bytes ipad(block), opad(block);
  for (std::size_t i = 0; i < block; ++i) {
    ipad[i] = k[i] ^ 0x36;
    opad[i] = k[i] ^ 0x5c;
  }
  const bool ok = EVP_DigestInit_ex(state_->inner.get(), state_->md, nullptr) == 1 &&
                  EVP_DigestUpdate(state_->inner.get(), ipad.data(), block) == 1 &&
                  EVP_DigestInit_ex(state_->outer.get(), state_->md, nullptr) == 1 &&
                  EVP_DigestUpdate(state_->outer.get(), opad.data(), block) == 1;
  // Either pad gives the key back by a single XOR, so all three buffers are wiped before the
  // result is looked at, on failure too.
  wipe(k);
  wipe(ipad);
  wipe(opad);
  if (!ok) digestFailure();
}

HmacKey::~HmacKey() = default;
HmacKey::HmacKey(HmacKey&&) noexcept = default;
HmacKey& HmacKey::operator=(HmacKey&&) noexcept = default;

Bytes HmacKey::mac(ByteView message) const {
  // One scratch context per thread, reused between calls; the kept states are only copied from,
  // which lets threads share one key object.
  thread_local DigestContext work = newContext();
  unsigned char inner[EVP_MAX_MD_SIZE];
  unsigned int innerSize = 0;
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int outSize = 0;
  if (EVP_MD_CTX_copy_ex(work.get(), state_->inner.get()) != 1 ||
      EVP_DigestUpdate(work.get(), message.data(), message.size()) != 1 ||
      EVP_DigestFinal_ex(work.get(), inner, &innerSize) != 1 ||
      EVP_MD_CTX_copy_ex(work.get(), state_->outer.get()) != 1 ||
      EVP_DigestUpdate(work.get(), inner, innerSize) != 1 ||
      EVP_DigestFinal_ex(work.get(), out.data(), &outSize) != 1)
    digestFailure();
  out.resize(outSize);
  return out;
}

}  // namespace halvo::platform
