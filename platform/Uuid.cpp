/*
 * Makes, reads and writes 16-byte identifiers. Both text forms share one formatter and differ only
 * in the digit table passed to it; the parser takes either case, so what they write reads back to
 * the same bytes.
 */
#include "platform/Uuid.hpp"

#include <cctype>

#include "platform/Random.hpp"

namespace halvo::platform {

Uuid Uuid::random() {
  Uuid u;
  secureRandom(u.bytes);
  // Only the high nibble is fixed, to version 4; the low one stays random: 0xAB becomes 0x4B.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0f) | 0x40);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3f) | 0x80);
  return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid u;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    // Reading i + 1 stays in bounds: between the fixed dash positions the groups hold 8, 4, 4, 4
    // and 12 characters, all even.
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes[byte++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return u;
}

static std::string format(const Uuid& u, const char* digits) {
  std::string s;
  s.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(digits[u.bytes[i] >> 4]);
    s.push_back(digits[u.bytes[i] & 0x0f]);
  }
  return s;
}

std::string Uuid::toString() const { return format(*this, "0123456789ABCDEF"); }
std::string Uuid::toLowerString() const { return format(*this, "0123456789abcdef"); }

}  // namespace halvo::platform
