#include "platform/crypto/Base64.hpp"

#include <array>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace halvo::platform {

namespace {

constexpr std::string_view standardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view urlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using Table = std::array<std::int8_t, 256>;

constexpr Table tableFor(std::string_view alphabet) {
  Table t{};
  t.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}

constexpr Table standardTable = tableFor(standardAlphabet);
constexpr Table urlTable = tableFor(urlAlphabet);

std::string encode(ByteView bytes, std::string_view alphabet, bool pad) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    o[0] = alphabet[v >> 18 & 63];
    o[1] = alphabet[v >> 12 & 63];
    o[2] = alphabet[v >> 6 & 63];
    o[3] = alphabet[v & 63];
    o += 4;
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    *o++ = alphabet[v >> 18 & 63];
    *o++ = alphabet[v >> 12 & 63];
    if (rest == 2) *o++ = alphabet[v >> 6 & 63];
    if (pad) {
      *o++ = '=';
      if (rest == 1) *o++ = '=';
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// ---- Decoding ----
//
// Both decoders accept exactly the same texts: alphabet characters only, in complete
// groups of four and a trailing group of 2 or 3 whose unused low bits are zero, so that
// every byte string has exactly one accepted text.

// Each character's six bits already shifted to their place in a group of four, with bit
// 24 set for a character outside the alphabet.
struct ShiftedTables {
  std::array<std::array<std::uint32_t, 256>, 4> at{};
};
constexpr std::uint32_t notInAlphabet = 1u << 24;

constexpr ShiftedTables shiftedTablesFor(const Table& table) {
  ShiftedTables t;
  for (std::size_t c = 0; c < 256; ++c)
    for (std::size_t k = 0; k < 4; ++k)
      t.at[k][c] = table[c] < 0 ? notInAlphabet
                                : static_cast<std::uint32_t>(table[c]) << (18 - 6 * static_cast<unsigned>(k));
  return t;
}

constexpr ShiftedTables standardShifted = shiftedTablesFor(standardTable);
constexpr ShiftedTables urlShifted = shiftedTablesFor(urlTable);

inline std::uint32_t group(const ShiftedTables& t, const unsigned char* s) {
  return t.at[0][s[0]] | t.at[1][s[1]] | t.at[2][s[2]] | t.at[3][s[3]];
}

// The AVX2 decoder's lookups (Muła and Lemire): a character is in the alphabet when the
// bit sets picked by its low and its high nibble share no bit, and the alphabet value is
// the character plus an offset picked by its high nibble. The one character whose offset
// differs from the rest of its nibble is moved to the unused slot of nibble 1.
struct SimdTables {
  std::array<std::uint8_t, 16> low{}, high{}, offset{};
  std::uint8_t special = 0;
  std::int8_t specialShift = 0;  // from its high nibble to the slot
};

constexpr SimdTables simdTablesFor(std::string_view alphabet) {
  SimdTables t;
  constexpr std::uint8_t outside = 0x40;  // in every low set, and in the high set of nibbles 0, 1 and 8 up
  bool member[256] = {};
  for (char c : alphabet) member[static_cast<unsigned char>(c)] = true;
  for (unsigned h = 0; h < 16; ++h) t.high[h] = h >= 2 && h <= 7 ? static_cast<std::uint8_t>(1u << (h - 2)) : outside;
  for (unsigned l = 0; l < 16; ++l) {
    std::uint8_t bits = outside;
    for (unsigned h = 2; h <= 7; ++h)
      if (!member[h << 4 | l]) bits = static_cast<std::uint8_t>(bits | 1u << (h - 2));
    t.low[l] = bits;
  }
  bool seen[16] = {};
  for (std::size_t v = 0; v < alphabet.size(); ++v) {
    const auto c = static_cast<unsigned char>(alphabet[v]);
    const unsigned h = c >> 4;
    const auto offset = static_cast<std::uint8_t>(v - c);
    if (!seen[h]) {
      seen[h] = true;
      t.offset[h] = offset;
    } else if (t.offset[h] != offset) {
      if (t.special != 0) throw "an alphabet needs at most one character off its nibble's offset";
      t.special = c;
      t.specialShift = static_cast<std::int8_t>(1 - static_cast<int>(h));
      t.offset[1] = offset;
    }
  }
  return t;
}

constexpr SimdTables standardSimd = simdTablesFor(standardAlphabet);
constexpr SimdTables urlSimd = simdTablesFor(urlAlphabet);

#if defined(__x86_64__) || defined(__i386__)
#define HALVO_BASE64_AVX2 1

__attribute__((target("avx2"))) inline __m256i lanes(const std::array<std::uint8_t, 16>& half) {
  __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(half.data()));
  return _mm256_broadcastsi128_si256(h);
}

struct Avx2Decoder {
  __m256i low, high, offset, nibble, special, specialShift, pairs, quads, order, pack;

  __attribute__((target("avx2"))) explicit Avx2Decoder(const SimdTables& t)
      : low(lanes(t.low)),
        high(lanes(t.high)),
        offset(lanes(t.offset)),
        nibble(_mm256_set1_epi8(0x0f)),
        special(_mm256_set1_epi8(static_cast<char>(t.special))),
        specialShift(_mm256_set1_epi8(t.specialShift)),
        pairs(_mm256_set1_epi32(0x01400140)),
        quads(_mm256_set1_epi32(0x00011000)),
        order(_mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                               2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)),
        pack(_mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)) {}

  // 32 characters into 24 bytes (in the low 24 of the result); false when one is outside
  // the alphabet.
  __attribute__((target("avx2"))) bool block(const unsigned char* s, __m256i& out) const {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(in, 4), nibble);
    const __m256i lo = _mm256_and_si256(in, nibble);
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(low, lo), _mm256_shuffle_epi8(high, hi))) return false;
    const __m256i slot = _mm256_add_epi8(hi, _mm256_and_si256(_mm256_cmpeq_epi8(in, special), specialShift));
    const __m256i values = _mm256_add_epi8(in, _mm256_shuffle_epi8(offset, slot));
    // 00aaaaaa 00bbbbbb 00cccccc 00dddddd -> the group's 24 bits, then 3 bytes in order.
    const __m256i twelve = _mm256_maddubs_epi16(values, pairs);
    const __m256i bits = _mm256_madd_epi16(twelve, quads);
    out = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bits, order), pack);
    return true;
  }

  // A block whose 24 bytes are stored exactly.
  __attribute__((target("avx2"))) bool exact(const unsigned char* s, std::uint8_t* o) const {
    __m256i bytes;
    if (!block(s, bytes)) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm256_extracti128_si256(bytes, 1));
    return true;
  }
};

// Decodes n characters (whole groups of four, at least 32) into o, which has room for
// exactly the bytes they make; false at a character outside the alphabet. Full 32-byte
// stores while there is room for them, then exact ones, and the last characters as the
// block that ends with them, overlapping bytes already made with the same bytes.
__attribute__((target("avx2"))) bool decodeWholeAvx2(const unsigned char* s, std::size_t n, std::uint8_t* o,
                                                     const SimdTables& t) {
  const Avx2Decoder d(t);
  const std::size_t room = n / 4 * 3;
  std::size_t i = 0, w = 0;
  __m256i bytes;
  for (; i + 32 <= n && w + 32 <= room; i += 32, w += 24) {
    if (!d.block(s + i, bytes)) return false;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + w), bytes);
  }
  for (; i + 32 <= n; i += 32)
    if (!d.exact(s + i, o + i / 4 * 3)) return false;
  return i == n || d.exact(s + n - 32, o + (n - 32) / 4 * 3);
}

bool cpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#else
bool cpuHasAvx2() { return false; }
#endif

std::atomic<bool> simdEnabled{cpuHasAvx2()};

std::optional<Bytes> decodeCharacters(std::string_view text, const Table& table, const ShiftedTables& shifted,
                                      const SimdTables& simd) {
  const std::size_t rest = text.size() % 4;
  if (rest == 1) return std::nullopt;
  const std::size_t whole = text.size() - rest;
  Bytes out(whole / 4 * 3 + (rest == 0 ? 0 : rest - 1));
  std::uint8_t* o = out.data();
  std::uint8_t* const end = o + out.size();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
#ifdef HALVO_BASE64_AVX2
  if (whole >= 32 && simdEnabled.load(std::memory_order_relaxed)) {
    if (!decodeWholeAvx2(s, whole, o, simd)) return std::nullopt;
    i = whole;
    o += whole / 4 * 3;
  }
#else
  (void)simd;
#endif
  // Eight characters a step, written as one 8-byte store while there is room for it.
  for (; i + 8 <= whole && end - o >= 8; i += 8, o += 6) {
    const std::uint32_t a = group(shifted, s + i), b = group(shifted, s + i + 4);
    if ((a | b) & notInAlphabet) return std::nullopt;
    const std::uint64_t v = __builtin_bswap64(std::uint64_t{a} << 40 | std::uint64_t{b} << 16);
    std::memcpy(o, &v, 8);
  }
  for (; i < whole; i += 4, o += 3) {
    const std::uint32_t v = group(shifted, s + i);
    if (v & notInAlphabet) return std::nullopt;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }
  std::uint32_t acc = 0;
  for (; i < text.size(); ++i) {
    int v = table[s[i]];
    if (v < 0) return std::nullopt;
    acc = acc << 6 | static_cast<std::uint32_t>(v);
  }
  if (rest == 2) {
    if ((acc & 0x0f) != 0) return std::nullopt;
    o[0] = static_cast<std::uint8_t>(acc >> 4);
  } else if (rest == 3) {
    if ((acc & 0x03) != 0) return std::nullopt;
    o[0] = static_cast<std::uint8_t>(acc >> 10);
    o[1] = static_cast<std::uint8_t>(acc >> 2);
  }
  return out;
}

}  // namespace

std::string base64Encode(ByteView bytes) { return encode(bytes, standardAlphabet, true); }

std::optional<Bytes> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // "=" anywhere else (or a third one) is refused by the alphabet check.
  return decodeCharacters(text.substr(0, text.size() - padding), standardTable, standardShifted, standardSimd);
}

std::string base64URLEncode(ByteView bytes) { return encode(bytes, urlAlphabet, false); }

std::optional<Bytes> base64URLDecode(std::string_view text) {
  return decodeCharacters(text, urlTable, urlShifted, urlSimd);
}

namespace detail {
bool base64SimdAvailable() { return cpuHasAvx2(); }
void setBase64Simd(bool enabled) { simdEnabled.store(enabled && cpuHasAvx2(), std::memory_order_relaxed); }
}  // namespace detail

}  // namespace halvo::platform
