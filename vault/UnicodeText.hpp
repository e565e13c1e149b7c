#pragma once
// Text comparison by Unicode canonical equivalence, as the vault's records need it.
// Texts are UTF-8; pure ASCII takes a fast path without normalising.
#include <cstddef>
#include <string>
#include <string_view>

namespace halvo {

bool isAscii(std::string_view text);
// Byte equality, the first byte looked at before the rest: most short keys differ there.
inline bool sameBytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a.substr(1) == b.substr(1)));
}
// The NFC form of the text (the text itself when it is ASCII).
std::string canonicalForm(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);
// A hash that canonically equivalent texts share.
std::size_t canonicalHash(std::string_view text);

}  // namespace halvo

namespace halvo {
// Well-formed UTF-8 as the Unicode standard defines it: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF, no stray or missing continuation bytes.
bool isWellFormedUTF8(const unsigned char* bytes, std::size_t size);

// The length of the well-formed sequence that starts at a byte of 0x80 or more, with
// `available` bytes from it on; 0 when it is not one.
inline std::size_t wellFormedUTF8SequenceLength(const unsigned char* s, std::size_t available) {
  unsigned char c = s[0];
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (available < len) return 0;
  if (s[1] < lo || s[1] > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (s[k] < 0x80 || s[k] > 0xBF) return 0;
  return len;
}
}  // namespace halvo
