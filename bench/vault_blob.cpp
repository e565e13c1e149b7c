// Opening item blobs against the raw AEAD they are built on: 10,000 blobs of 545 bytes
// (a ~400-byte plaintext padded to 512) per iteration, next to 10,000 ChaCha20-Poly1305
// opens of 512 bytes under one key.
#include <benchmark/benchmark.h>

#include "platform/crypto/Aead.hpp"
#include "vault/VaultBlob.hpp"

using namespace halvo;

namespace {

// Compares opening item blobs with the bare cipher beneath them, the same number of opens per
// iteration. The blobs are sealed once and shared; each is opened with the vault id, item id,
// revision, state and key epoch it was sealed under. The raw side opens one ciphertext again and
// again into a buffer it reuses.
constexpr int kBlobs = 10000;
const Bytes vaultId(16, 1);

struct Blobs {
  // Epoch 3 is also the last argument of the open below, so the two must change together.
  VaultKey key = *VaultKey::make(3, Bytes(32, 0x42));
  std::vector<Bytes> ids, blobs;
  Blobs() {
    Bytes plaintext(400, 'x');
    for (int i = 0; i < kBlobs; ++i) {
      Bytes id(16, 0);
      // Two bytes tell all 10,000 ids apart: item 300 gets 1 and 44.
      id[0] = static_cast<std::uint8_t>(i >> 8);
      id[1] = static_cast<std::uint8_t>(i);
      blobs.push_back(*sealItemBytes(plaintext, VaultRowState::live, key, vaultId, id, 1));
      // Moved only after the seal above has used it.
      ids.push_back(std::move(id));
    }
  }
};

const Blobs& blobs() {
  // Built on the first call, which the benchmark makes before its timed loop.
  static const Blobs b;
  return b;
}

void BM_OpenItemBlobs(benchmark::State& state) {
  const auto& b = blobs();
  for (auto _ : state) {
    for (int i = 0; i < kBlobs; ++i) {
      auto opened = openItemBlob(b.blobs[i], b.key, vaultId, b.ids[i], 1, VaultRowState::live, 3);
      benchmark::DoNotOptimize(opened);
    }
  }
}
BENCHMARK(BM_OpenItemBlobs)->Unit(benchmark::kMillisecond);

void BM_RawChaChaPolyOpen512(benchmark::State& state) {
  Bytes key(32, 0x42), nonce(12, 7), aad(40, 1), plaintext(512, 'x');
  Bytes ciphertext(512), tag(16), out(512);
  (void)platform::Aead::sealInto(platform::AeadAlgorithm::chaCha20Poly1305, key, nonce, plaintext, aad, ciphertext, tag);
  for (auto _ : state) {
    for (int i = 0; i < kBlobs; ++i) {
      auto opened = platform::Aead::openInto(platform::AeadAlgorithm::chaCha20Poly1305, key, nonce, ciphertext, tag,
                                             aad, out);
      benchmark::DoNotOptimize(opened);
    }
  }
}
BENCHMARK(BM_RawChaChaPolyOpen512)->Unit(benchmark::kMillisecond);

}  // namespace
