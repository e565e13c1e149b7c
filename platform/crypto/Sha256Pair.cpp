/*
 * Computes two SHA-256 digests side by side, running whole blocks of both messages through the
 * CPU's SHA instructions in one interleaved loop. An update counts the bytes, tops up each lane's
 * started block, compresses the blocks both inputs can supply together, then lets each lane work
 * off its own surplus and keep the rest as its tail. Finalizing pads both lanes, returns the
 * digests and starts the pair afresh. Where the CPU lacks the instructions or the switch is off,
 * two plain hashers take the bytes instead.
 */
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/crypto/Hash.hpp"

namespace halvo::platform {

namespace {

constexpr std::size_t kBlockBytes = 64;

// compressBlocks reads these four at a time with an aligned load, which faults without the 16-byte
// alignment.
alignas(16) constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be,
    0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa,
    0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85,
    0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3,
    0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f,
    0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// `count` blocks of each of `lanes` digests, their rounds interleaved lane by lane so that
// one lane's rounds run while the other's wait. The state is kept as the SHA
// instructions want it (ABEF, CDGH) only inside.
template <int lanes>
__attribute__((target("sha,sse4.1,ssse3"))) void compressBlocks(std::uint32_t* const* states, const std::uint8_t* const* data,
                                                                  std::size_t count) {
  // Reverses the bytes within each 32-bit word, since SHA-256 reads its message big-endian: bytes
  // 61 62 63 80 become the word 0x61626380.
  const __m128i byteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i abef[lanes], cdgh[lanes];
#pragma GCC unroll 2
  for (int l = 0; l < lanes; ++l) {
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states[l])), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states[l] + 4)), 0x1B);
    // From low to high, the shuffles left b,a,d,c and h,g,f,e; joining their halves gives f,e,b,a
    // here and h,g,d,c below, the order the round instruction takes.
    abef[l] = _mm_alignr_epi8(dcba, efgh, 8);
    cdgh[l] = _mm_blend_epi16(efgh, dcba, 0xF0);
  }
  for (std::size_t block = 0; block < count; ++block) {
    __m128i abefBefore[lanes], cdghBefore[lanes], words[lanes][4];
#pragma GCC unroll 2
    for (int l = 0; l < lanes; ++l) {
      abefBefore[l] = abef[l];
      cdghBefore[l] = cdgh[l];
    }
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
      const __m128i constants = _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * group));
#pragma GCC unroll 2
      for (int l = 0; l < lanes; ++l) {
        __m128i w;
        if (group < 4) {
          const auto* at = reinterpret_cast<const __m128i*>(data[l] + block * kBlockBytes + 16 * group);
          w = _mm_shuffle_epi8(_mm_loadu_si128(at), byteOrder);
        } else {
          // The four slots form a ring of the last 16 schedule words, the oldest at group & 3. For
          // group 4 (words 16 to 19), msg1 takes words 0 to 7, the alignr picks words 9 to 12, and
          // msg2 adds the part that depends on words 14 to 17, two of which it makes itself.
          __m128i* x = words[l];
          const __m128i sum = _mm_add_epi32(_mm_sha256msg1_epu32(x[group & 3], x[(group + 1) & 3]),
                                            _mm_alignr_epi8(x[(group + 3) & 3], x[(group + 2) & 3], 4));
          w = _mm_sha256msg2_epu32(sum, x[(group + 3) & 3]);
        }
        words[l][group & 3] = w;
        __m128i message = _mm_add_epi32(w, constants);
        // Each call does two rounds with the low two words of the message and returns the new
        // ABEF; the old ABEF serves as the new CDGH. So the two variables swap roles and are back
        // in place after four rounds, once the shuffle has brought the upper two words down.
        cdgh[l] = _mm_sha256rnds2_epu32(cdgh[l], abef[l], message);
        message = _mm_shuffle_epi32(message, 0x0E);
        abef[l] = _mm_sha256rnds2_epu32(abef[l], cdgh[l], message);
      }
    }
#pragma GCC unroll 2
    for (int l = 0; l < lanes; ++l) {
      abef[l] = _mm_add_epi32(abef[l], abefBefore[l]);
      cdgh[l] = _mm_add_epi32(cdgh[l], cdghBefore[l]);
    }
  }
#pragma GCC unroll 2
  for (int l = 0; l < lanes; ++l) {
    const __m128i feba = _mm_shuffle_epi32(abef[l], 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh[l], 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(states[l]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(states[l] + 4), _mm_alignr_epi8(dchg, feba, 8));
  }
}

bool cpuHasShaExtensions() {
  static const bool has = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
  return has;
}

std::atomic<bool> interleaved{true};

// One digest's running state: its words, the bytes short of a whole block, the length.
struct Lane {
  std::uint32_t words[8] = {};
  std::uint8_t tail[kBlockBytes] = {};
  // Stays below kBlockBytes between calls, so finish has room for its 0x80 byte.
  std::size_t tailBytes = 0;
  std::uint64_t length = 0;

  void start() {
    std::copy(std::begin(kInitialState), std::end(kInitialState), words);
    tailBytes = 0;
    length = 0;
  }
  void compress(const std::uint8_t* data, std::size_t count) {
    std::uint32_t* state[1] = {words};
    const std::uint8_t* from[1] = {data};
    if (count > 0) compressBlocks<1>(state, from, count);
  }
  // Tops up a started block from `in`; what is left of `in` then starts on a block edge.
  void fillTail(ByteView& in) {
    // An empty view may have no data at all: memcpy from null is undefined even for no bytes.
    if (tailBytes == 0 || in.empty()) return;
    // With 40 bytes held and 100 coming in, this takes 24, compresses the full block and leaves 76
    // in the caller's view.
    const std::size_t take = std::min(kBlockBytes - tailBytes, in.size());
    std::memcpy(tail + tailBytes, in.data(), take);
    tailBytes += take;
    in = in.subspan(take);
    if (tailBytes == kBlockBytes) {
      compress(tail, 1);
      tailBytes = 0;
    }
  }
  // Fewer bytes than a block: after a tail that `fillTail` left short, none at all.
  void keepTail(ByteView in) {
    if (in.empty()) return;
    std::memcpy(tail + tailBytes, in.data(), in.size());
    tailBytes += in.size();
  }
  Bytes finish() {
    const std::uint64_t bits = length * 8;
    tail[tailBytes++] = 0x80;
    // The last 8 bytes of the final block hold the bit length. A 55-byte tail becomes 56 with the
    // 0x80 and still fits; a 56-byte tail becomes 57 and spills into a second block.
    if (tailBytes > kBlockBytes - 8) {
      std::fill(tail + tailBytes, tail + kBlockBytes, 0);
      compress(tail, 1);
      tailBytes = 0;
    }
    std::fill(tail + tailBytes, tail + kBlockBytes - 8, 0);
    for (int i = 0; i < 8; ++i) tail[kBlockBytes - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    compress(tail, 1);
    Bytes out(32);
    for (int i = 0; i < 8; ++i)
      for (int b = 0; b < 4; ++b) out[static_cast<std::size_t>(4 * i + b)] = static_cast<std::uint8_t>(words[i] >> (24 - 8 * b));
    start();
    return out;
  }
};

}  // namespace

struct Sha256Pair::State {
  bool lanesUsed = false;  // chosen when the pair starts, kept to its end
  Lane lanes[2];
  Sha256Hasher plain[2];

  void start() {
    // Read only here, so flipping the switch in mid-message cannot split one digest between a lane
    // and a plain hasher. Relaxed order is enough, as the flag guards no other data.
    lanesUsed = cpuHasShaExtensions() && interleaved.load(std::memory_order_relaxed);
    for (Lane& lane : lanes) lane.start();
  }
};

Sha256Pair::Sha256Pair() : state_(std::make_unique<State>()) { state_->start(); }
Sha256Pair::~Sha256Pair() = default;
Sha256Pair::Sha256Pair(Sha256Pair&&) noexcept = default;
Sha256Pair& Sha256Pair::operator=(Sha256Pair&&) noexcept = default;

void Sha256Pair::update(ByteView first, ByteView second) {
  State& s = *state_;
  if (!s.lanesUsed) {
    s.plain[0].update(first);
    s.plain[1].update(second);
    return;
  }
  ByteView in[2] = {first, second};
  for (int l = 0; l < 2; ++l) {
    // Must come before fillTail, which shrinks the view.
    s.lanes[l].length += in[l].size();
    s.lanes[l].fillTail(in[l]);
  }
  // A lane whose started block is still short has taken all its bytes, so from here both
  // begin on block edges.
  const std::size_t together = std::min(in[0].size(), in[1].size()) / kBlockBytes;
  // With 200 and 130 bytes left, two blocks go through together, leaving 72 and 2; below, the
  // first lane compresses one more block and keeps 8 bytes, the second keeps its 2.
  if (together > 0) {
    std::uint32_t* states[2] = {s.lanes[0].words, s.lanes[1].words};
    const std::uint8_t* data[2] = {in[0].data(), in[1].data()};
    compressBlocks<2>(states, data, together);
    for (ByteView& piece : in) piece = piece.subspan(together * kBlockBytes);
  }
  for (int l = 0; l < 2; ++l) {
    const std::size_t whole = in[l].size() / kBlockBytes;
    s.lanes[l].compress(in[l].data(), whole);
    s.lanes[l].keepTail(in[l].subspan(whole * kBlockBytes));
  }
}

std::array<Bytes, 2> Sha256Pair::finalize() {
  State& s = *state_;
  std::array<Bytes, 2> out;
  if (s.lanesUsed) {
    out = {s.lanes[0].finish(), s.lanes[1].finish()};
  } else {
    out = {s.plain[0].finalize(), s.plain[1].finalize()};
  }
  // Also reads the switch again, so the next pair of messages may take the other path.
  s.start();
  return out;
}

namespace detail {
// Tells what the CPU can do, whatever the switch says.
bool sha256PairInterleavedAvailable() { return cpuHasShaExtensions(); }
void setSha256PairInterleaved(bool enabled) { interleaved.store(enabled, std::memory_order_relaxed); }
}  // namespace detail

}  // namespace halvo::platform
