/*
 * Seals and opens messages through OpenSSL's EVP interface, whole or in pieces. The one-shot calls
 * narrow down to sealInto and openInto, which check sizes, take this thread's cached context,
 * start it with key and nonce, feed the associated data and then the text, and settle the tag
 * last. The two stream classes own a context each and keep an open flag that begin sets and a
 * failed cipher call clears, so update is refused outside a begun message. The keystream class
 * makes AES-GCM's ciphertext with plain counter mode.
 */
#include "platform/crypto/Aead.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/Random.hpp"
#include "platform/crypto/OpenSslSupport.hpp"

namespace halvo::platform {

namespace {

using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, detail::Deleter<EVP_CIPHER_CTX_free>>;

// Each cipher is fetched once per process and kept for its whole life, as the contexts of all
// threads use it. A failed fetch is remembered as null, so later calls for that algorithm end in
// cryptoFailure too.
const EVP_CIPHER* cipherFor(AeadAlgorithm algorithm) {
  static EVP_CIPHER* const chacha = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  static EVP_CIPHER* const gcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  const EVP_CIPHER* c = algorithm == AeadAlgorithm::chaCha20Poly1305 ? chacha : gcm;
  if (c == nullptr) detail::cryptoFailure("cipher fetch");
  return c;
}

// Setting a cipher up costs more than sealing a small item, so each thread keeps one
// context per algorithm (a null cipher keeps the one it has). It also keeps the key it was
// last given: most calls reuse the key, and then only the nonce is set. The copy lives no
// longer than the key schedule the context holds anyway.
struct ThreadContext {
  CipherCtxPtr ctx;
  std::uint8_t key[Aead::keySize] = {};
  // True only while `key` matches the key schedule inside `ctx`; start relies on this to skip
  // setting the key.
  bool keyed = false;
  ~ThreadContext() { OPENSSL_cleanse(key, sizeof key); }
};

ThreadContext& threadContext(AeadAlgorithm algorithm) {
  thread_local ThreadContext contexts[2];
  ThreadContext& slot = contexts[algorithm == AeadAlgorithm::chaCha20Poly1305 ? 0 : 1];
  if (!slot.ctx) {
    // Built in a local and moved into the slot only after the cipher is set, so a filled slot
    // holds a usable context.
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipherFor(algorithm), nullptr, nullptr, 1, nullptr) != 1)
      detail::cryptoFailure("cipher context");
    slot.ctx = std::move(ctx);
  }
  return slot;
}

// Both keys are secrets of this process: compared in words, without an early exit.
bool sameKeyBytes(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint64_t difference = 0;
  // The 32 bytes are read as four 8-byte words; memcpy is used because neither pointer need be
  // aligned for a 64-bit read.
  for (std::size_t i = 0; i < Aead::keySize; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    difference |= x ^ y;
  }
  return difference == 0;
}

// Starts one message: the nonce always, the key only when it differs from the last one.
// Any failure forgets the key, so the next call sets it again.
EVP_CIPHER_CTX* start(ThreadContext& slot, ByteView key, ByteView nonce, int encrypt,
                      const OSSL_PARAM* params) {
  // The comparison reads keySize bytes from `key`, so checkShapes must have passed first.
  const bool sameKey = slot.keyed && sameKeyBytes(slot.key, key.data());
  slot.keyed = false;
  // The null cipher keeps the one already set. The direction is given on every call because
  // sealing and opening share the slot.
  if (EVP_CipherInit_ex2(slot.ctx.get(), nullptr, sameKey ? nullptr : key.data(), nonce.data(),
                         encrypt, params) != 1)
    return nullptr;
  if (!sameKey) std::copy(key.begin(), key.end(), slot.key);
  slot.keyed = true;
  return slot.ctx.get();
}

// Update takes an int length; feed big buffers in pieces.
constexpr std::size_t maxPiece = std::size_t{1} << 30;

// Passes `in` through the cipher in pieces of at most 1 GiB: 2.5 GiB goes in as 1, 1 and 0.5. A
// null `out` marks the input as associated data, which is authenticated but yields no output. An
// empty input makes no cipher call at all.
template <class Update>
bool feed(EVP_CIPHER_CTX* ctx, Update update, const std::uint8_t* in, std::uint8_t* out,
          std::size_t size) {
  while (size > 0) {
    int piece = static_cast<int>(std::min(size, maxPiece));
    int written = 0;
    if (update(ctx, out, &written, in, piece) != 1) return false;
    // These ciphers give out as many bytes as they take in; any other count would put later pieces
    // in the wrong place.
    if (out != nullptr && written != piece) return false;
    in += piece;
    if (out != nullptr) out += piece;
    size -= static_cast<std::size_t>(piece);
  }
  return true;
}

// The key is checked first, so a wrong key size is reported as invalidKey even when other sizes
// are wrong too. The streams have no data or tag yet when they begin and pass 0, 0 and tagSize,
// which leaves only key and nonce to be checked.
CryptoResult<void> checkShapes(ByteView key, ByteView nonce, std::size_t dataIn,
                               std::size_t dataOut, std::size_t tag) {
  if (key.size() != Aead::keySize) return std::unexpected(CryptoError::invalidKey);
  if (nonce.size() != Aead::nonceSize || dataIn != dataOut || tag != Aead::tagSize)
    return std::unexpected(CryptoError::malformedInput);
  return {};
}

}  // namespace

std::string_view toString(AeadAlgorithm algorithm) {
  return algorithm == AeadAlgorithm::chaCha20Poly1305 ? "chaCha20Poly1305" : "aes256Gcm";
}

CryptoResult<void> Aead::sealInto(AeadAlgorithm algorithm, ByteView key, ByteView nonce,
                                  ByteView plaintext, ByteView aad,
                                  std::span<std::uint8_t> ciphertext,
                                  std::span<std::uint8_t> tag) {
  if (auto ok = checkShapes(key, nonce, plaintext.size(), ciphertext.size(), tag.size()); !ok)
    return ok;
  ThreadContext& slot = threadContext(algorithm);
  EVP_CIPHER_CTX* ctx = start(slot, key, nonce, 1, nullptr);
  if (ctx == nullptr) return std::unexpected(CryptoError::internalFailure);
  int finalSize = 0;
  // The order is fixed: associated data before the text, then the final step, and only after that
  // can the tag be read. The final step has no bytes left to give, so the pointer just past the
  // ciphertext is never written through.
  if (!feed(ctx, EVP_EncryptUpdate, aad.data(), nullptr, aad.size()) ||
      !feed(ctx, EVP_EncryptUpdate, plaintext.data(), ciphertext.data(), plaintext.size()) ||
      EVP_EncryptFinal_ex(ctx, ciphertext.data() + ciphertext.size(), &finalSize) != 1 ||
      finalSize != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, tagSize, tag.data()) != 1) {
    // The context stopped in an unknown state; forgetting the key makes the next call on this
    // thread set it up afresh.
    slot.keyed = false;
    return std::unexpected(CryptoError::internalFailure);
  }
  return {};
}

CryptoResult<void> Aead::openInto(AeadAlgorithm algorithm, ByteView key, ByteView nonce,
                                  ByteView ciphertext, ByteView tag, ByteView aad,
                                  std::span<std::uint8_t> plaintext) {
  if (auto ok = checkShapes(key, nonce, ciphertext.size(), plaintext.size(), tag.size()); !ok)
    return ok;
  ThreadContext& slot = threadContext(algorithm);
  // The expected tag goes in with the nonce, saving a separate control call.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG,
                                        const_cast<std::uint8_t*>(tag.data()), tagSize),
      OSSL_PARAM_construct_end()};
  EVP_CIPHER_CTX* ctx = start(slot, key, nonce, 0, params);
  if (ctx == nullptr) return std::unexpected(CryptoError::internalFailure);
  int finalSize = 0;
  if (!feed(ctx, EVP_DecryptUpdate, aad.data(), nullptr, aad.size()) ||
      !feed(ctx, EVP_DecryptUpdate, ciphertext.data(), plaintext.data(), ciphertext.size())) {
    slot.keyed = false;
    wipe(plaintext);
    return std::unexpected(CryptoError::internalFailure);
  }
  // The tag is only checked here; until then the output is unauthenticated.
  if (EVP_DecryptFinal_ex(ctx, plaintext.data() + plaintext.size(), &finalSize) != 1) {
    // The slot stays keyed here: a wrong tag says nothing against the key schedule, so the next
    // message with this key sets only its nonce.
    wipe(plaintext);
    return std::unexpected(CryptoError::authenticationFailure);
  }
  return {};
}

CryptoResult<Bytes> Aead::sealWithNonce(AeadAlgorithm algorithm, ByteView key, ByteView nonce,
                                        ByteView plaintext, ByteView aad) {
  // Checked before the box is built, because the offsets below count on exactly 12 nonce bytes.
  if (nonce.size() != nonceSize) return std::unexpected(CryptoError::malformedInput);
  // nonce ‖ plaintext, sealed where it lies: the buffer is written once, never zeroed first.
  Bytes out;
  // Room for the whole box up front, so neither the inserts nor the resize reallocates and copies
  // the plaintext elsewhere. A 100-byte plaintext gives 128 bytes: nonce at 0 to 11, text at 12 to
  // 111, tag at 112 to 127.
  out.reserve(combinedOverhead + plaintext.size());
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.insert(out.end(), plaintext.begin(), plaintext.end());
  out.resize(combinedOverhead + plaintext.size());
  std::span<std::uint8_t> all(out);
  auto body = all.subspan(nonceSize, plaintext.size());
  auto sealed = sealInto(algorithm, key, nonce, body, aad, body, all.subspan(nonceSize + plaintext.size()));
  // The buffer may still hold plaintext when sealing fails, so it is wiped before it is released.
  if (!sealed) platform::wipe(out);
  if (!sealed) return std::unexpected(sealed.error());
  return out;
}

CryptoResult<Bytes> Aead::seal(AeadAlgorithm algorithm, ByteView key, ByteView plaintext,
                               ByteView aad) {
  std::uint8_t nonce[nonceSize];
  // A nonce must not repeat under one key: with either algorithm a repeat exposes relations
  // between plaintexts and lets tags be forged.
  secureRandom(nonce);
  return sealWithNonce(algorithm, key, nonce, plaintext, aad);
}

CryptoResult<Bytes> Aead::openParts(AeadAlgorithm algorithm, ByteView key, ByteView nonce,
                                    ByteView ciphertext, ByteView tag, ByteView aad) {
  Bytes out(ciphertext.size());
  auto opened = openInto(algorithm, key, nonce, ciphertext, tag, aad, out);
  if (!opened) return std::unexpected(opened.error());
  return out;
}

CryptoResult<Bytes> Aead::open(AeadAlgorithm algorithm, ByteView key, ByteView combined,
                               ByteView aad) {
  if (key.size() != keySize) return std::unexpected(CryptoError::invalidKey);
  // Must come before the subtraction, which would wrap around for a shorter box. Exactly 28 bytes
  // is accepted as an empty message with its tag.
  if (combined.size() < combinedOverhead) return std::unexpected(CryptoError::malformedInput);
  const std::size_t body = combined.size() - combinedOverhead;
  return openParts(algorithm, key, combined.first(nonceSize), combined.subspan(nonceSize, body),
                   combined.last(tagSize), aad);
}

// Its own context, so sealing anything else on this thread between the pieces leaves it be.
struct AeadSealStream::State {
  CipherCtxPtr ctx;
  bool open = false;  // begun and not yet finished or failed
};

AeadSealStream::AeadSealStream(AeadAlgorithm algorithm) : state_(std::make_unique<State>()) {
  state_->ctx.reset(EVP_CIPHER_CTX_new());
  if (!state_->ctx || EVP_CipherInit_ex2(state_->ctx.get(), cipherFor(algorithm), nullptr, nullptr, 1, nullptr) != 1)
    detail::cryptoFailure("cipher context");
}
// Defaulted here, where State is complete, as unique_ptr needs for deleting it. A moved-from
// stream has no state and may only be destroyed or assigned to.
AeadSealStream::~AeadSealStream() = default;
AeadSealStream::AeadSealStream(AeadSealStream&&) noexcept = default;
AeadSealStream& AeadSealStream::operator=(AeadSealStream&&) noexcept = default;

CryptoResult<void> AeadSealStream::begin(ByteView key, ByteView nonce, ByteView aad) {
  State& s = *state_;
  // Drops any message in progress, so a begin that fails leaves the stream closed rather than
  // continuing the old one.
  s.open = false;
  if (auto ok = checkShapes(key, nonce, 0, 0, Aead::tagSize); !ok) return ok;
  if (EVP_CipherInit_ex2(s.ctx.get(), nullptr, key.data(), nonce.data(), 1, nullptr) != 1 ||
      !feed(s.ctx.get(), EVP_EncryptUpdate, aad.data(), nullptr, aad.size()))
    return std::unexpected(CryptoError::internalFailure);
  s.open = true;
  return {};
}

CryptoResult<void> AeadSealStream::update(ByteView plaintext, std::span<std::uint8_t> ciphertext) {
  State& s = *state_;
  // Refused before the cipher is touched: after a size mismatch the message is intact and update
  // can be called again. A cipher failure below ends the message instead.
  if (!s.open || plaintext.size() != ciphertext.size()) return std::unexpected(CryptoError::malformedInput);
  if (!feed(s.ctx.get(), EVP_EncryptUpdate, plaintext.data(), ciphertext.data(), plaintext.size())) {
    s.open = false;
    return std::unexpected(CryptoError::internalFailure);
  }
  return {};
}

CryptoResult<void> AeadSealStream::finish(std::span<std::uint8_t> tag) {
  State& s = *state_;
  if (!s.open || tag.size() != Aead::tagSize) return std::unexpected(CryptoError::malformedInput);
  // Closed whatever the outcome, since the context cannot take more text after the final step. A
  // wrong tag size returned earlier, leaving the stream open for another try.
  s.open = false;
  // The final call wants somewhere to write, though nothing is left to come out.
  std::uint8_t none[16];
  int finalSize = 0;
  if (EVP_EncryptFinal_ex(s.ctx.get(), none, &finalSize) != 1 || finalSize != 0 ||
      EVP_CIPHER_CTX_ctrl(s.ctx.get(), EVP_CTRL_AEAD_GET_TAG, Aead::tagSize, tag.data()) != 1)
    return std::unexpected(CryptoError::internalFailure);
  return {};
}

struct AesGcmKeystream::State {
  CipherCtxPtr ctx;
  bool open = false;
};

AesGcmKeystream::AesGcmKeystream() : state_(std::make_unique<State>()) {
  static EVP_CIPHER* const ctr = EVP_CIPHER_fetch(nullptr, "AES-256-CTR", nullptr);
  if (ctr == nullptr) detail::cryptoFailure("cipher fetch");
  state_->ctx.reset(EVP_CIPHER_CTX_new());
  if (!state_->ctx || EVP_CipherInit_ex2(state_->ctx.get(), ctr, nullptr, nullptr, 1, nullptr) != 1)
    detail::cryptoFailure("cipher context");
}
AesGcmKeystream::~AesGcmKeystream() = default;
AesGcmKeystream::AesGcmKeystream(AesGcmKeystream&&) noexcept = default;
AesGcmKeystream& AesGcmKeystream::operator=(AesGcmKeystream&&) noexcept = default;

// Starts the counter block as the 12 nonce bytes followed by 00 00 00 02. With no tag to finish, a
// new begin may follow at any point and restarts the keystream.
CryptoResult<void> AesGcmKeystream::begin(ByteView key, ByteView nonce) {
  State& s = *state_;
  s.open = false;
  if (auto ok = checkShapes(key, nonce, 0, 0, Aead::tagSize); !ok) return ok;
  std::uint8_t counter[16] = {};
  std::copy_n(nonce.begin(), Aead::nonceSize, counter);
  counter[15] = 2;  // block 1 masks the tag; the message starts at block 2
  if (EVP_CipherInit_ex2(s.ctx.get(), nullptr, key.data(), counter, 1, nullptr) != 1)
    return std::unexpected(CryptoError::internalFailure);
  s.open = true;
  return {};
}

// The context remembers its place in the keystream, even inside a block: pieces of 10 and 6 bytes
// give the same output as one of 16. Pieces must therefore come in message order.
CryptoResult<void> AesGcmKeystream::update(ByteView plaintext, std::span<std::uint8_t> ciphertext) {
  State& s = *state_;
  if (!s.open || plaintext.size() != ciphertext.size()) return std::unexpected(CryptoError::malformedInput);
  if (!feed(s.ctx.get(), EVP_EncryptUpdate, plaintext.data(), ciphertext.data(), plaintext.size())) {
    s.open = false;
    return std::unexpected(CryptoError::internalFailure);
  }
  return {};
}

}  // namespace halvo::platform
