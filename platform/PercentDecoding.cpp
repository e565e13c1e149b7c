/*
 * URL escapes are turned back into bytes in three layers: percentDecodedBytes decodes strictly,
 * percentDecoded adds a UTF-8 check, and percentDecodedOrSame falls back to its input.
 */
#include "platform/PercentDecoding.hpp"

#include "platform/UnicodeText.hpp"

namespace halvo::platform {

namespace {

int percentDecodingHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percentDecodedBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two more characters must follow: in "a%4" the '%' is at 1 and the size is 3, so 3 >= 3 gives
    // none.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = percentDecodingHexValue(text[i + 1]), lo = percentDecodingHexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%C3" gives 12 * 16 + 3 = 195, which may be just part of a UTF-8 character, so validity is
    // checked on the whole result.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::optional<std::string> percentDecoded(std::string_view text) {
  auto bytes = percentDecodedBytes(text);
  if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
  return bytes;
}

std::string percentDecodedOrSame(std::string_view text) {
  auto decoded = percentDecoded(text);
  return decoded ? *decoded : std::string(text);
}

}  // namespace halvo::platform
