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
}  // namespace halvo
