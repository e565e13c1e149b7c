// Throughput of the crypto layer, to compare with `openssl speed -evp ...` on the same
// machine: the layer should add no copies and little per-call cost.
#include <benchmark/benchmark.h>

#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Curve25519.hpp"

using namespace halvo::platform;

namespace {

// Times sealing, opening, signing and verifying on inputs prepared before the loop, so the timed
// part holds little beside the crypto call. Three helpers take the algorithm as a parameter and
// read the message size from the benchmark's argument; one-line wrappers bind each to one
// algorithm, as a registered function receives only the state. The Ed25519 cases make their own
// key, sign a fixed 20-byte message and are registered without an argument.
void sealInto(benchmark::State& state, AeadAlgorithm algorithm) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const Bytes key(32, 0x11), nonce(12, 0x22), plaintext(size, 0x33);
  Bytes ciphertext(size), tag(Aead::tagSize);
  for (auto _ : state) {
    auto ok = Aead::sealInto(algorithm, key, nonce, plaintext, {}, ciphertext, tag);
    benchmark::DoNotOptimize(ok);
    // Nothing reads the ciphertext or tag afterwards; the clobber makes the compiler treat memory
    // as observed, so the writes stay.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Here the result object is made and destroyed inside the loop, so that cost is timed too, unlike
// with the reused buffers of sealInto.
void sealCombined(benchmark::State& state, AeadAlgorithm algorithm) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const Bytes key(32, 0x11), nonce(12, 0x22), plaintext(size, 0x33);
  for (auto _ : state) {
    auto box = Aead::sealWithNonce(algorithm, key, nonce, plaintext);
    benchmark::DoNotOptimize(box);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void openInto(benchmark::State& state, AeadAlgorithm algorithm) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const Bytes key(32, 0x11), nonce(12, 0x22), plaintext(size, 0x33);
  // One seal ahead of the loop fills ciphertext and tag, so each pass opens the same matching
  // pair.
  Bytes ciphertext(size), tag(Aead::tagSize), out(size);
  (void)Aead::sealInto(algorithm, key, nonce, plaintext, {}, ciphertext, tag);
  for (auto _ : state) {
    auto ok = Aead::openInto(algorithm, key, nonce, ciphertext, tag, {}, out);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_ChaChaPolySealInto(benchmark::State& s) { sealInto(s, AeadAlgorithm::chaCha20Poly1305); }
void BM_ChaChaPolySealCombined(benchmark::State& s) { sealCombined(s, AeadAlgorithm::chaCha20Poly1305); }
void BM_ChaChaPolyOpenInto(benchmark::State& s) { openInto(s, AeadAlgorithm::chaCha20Poly1305); }
void BM_AesGcmSealInto(benchmark::State& s) { sealInto(s, AeadAlgorithm::aes256Gcm); }
void BM_AesGcmSealCombined(benchmark::State& s) { sealCombined(s, AeadAlgorithm::aes256Gcm); }
void BM_AesGcmOpenInto(benchmark::State& s) { openInto(s, AeadAlgorithm::aes256Gcm); }

void BM_Ed25519Verify(benchmark::State& state) {
  auto key = Ed25519PrivateKey::generate();
  const Bytes message(20, 0x44);  // what `openssl speed ed25519` signs
  const Bytes signature = key.sign(message);
  const Ed25519PublicKey& publicKey = key.publicKey();
  for (auto _ : state) benchmark::DoNotOptimize(publicKey.isValidSignature(signature, message));
  // Reports operations per second; the byte rate of the AEAD cases would say little for so short a
  // message.
  state.SetItemsProcessed(state.iterations());
}

void BM_Ed25519Sign(benchmark::State& state) {
  auto key = Ed25519PrivateKey::generate();
  const Bytes message(20, 0x44);
  for (auto _ : state) benchmark::DoNotOptimize(key.sign(message));
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Starts without an arrow because each use supplies it. The sizes are 65,536 and 8,388,608 bytes,
// and each registration runs once for either.
#define AEAD_SIZES Arg(64 << 10)->Arg(8 << 20)
BENCHMARK(BM_ChaChaPolySealInto)->AEAD_SIZES;
BENCHMARK(BM_ChaChaPolySealCombined)->AEAD_SIZES;
BENCHMARK(BM_ChaChaPolyOpenInto)->AEAD_SIZES;
BENCHMARK(BM_AesGcmSealInto)->AEAD_SIZES;
BENCHMARK(BM_AesGcmSealCombined)->AEAD_SIZES;
BENCHMARK(BM_AesGcmOpenInto)->AEAD_SIZES;
BENCHMARK(BM_Ed25519Verify);
BENCHMARK(BM_Ed25519Sign);
