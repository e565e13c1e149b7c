#include "kit/KeyRouter.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/UnicodeText.hpp"

namespace halvo::KeyRouter {

namespace {

constexpr std::uint32_t kCommandOptionControl = 0x1C0000;

// The one code point of the text, or nothing when it holds none or several.
std::optional<UChar32> single(std::string_view text) {
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(text.size());
  if (n == 0) return std::nullopt;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
  if (c < 0 || i != n) return std::nullopt;
  return c;
}

}  // namespace

std::optional<Key> key(std::uint16_t keyCode, std::optional<std::string_view> characters, std::uint32_t modifiers) {
  if (modifiers & kCommandOptionControl) return std::nullopt;
  switch (keyCode) {
    case 36:
    case 76: return Return{};
    case 49: return Space{};
    case 51: return Delete{};
    case 53: return Escape{};
    case 123: return Left{};
    case 124: return Right{};
    case 125: return Down{};
    case 126: return Up{};
    default: break;
  }
  if (!characters) return std::nullopt;
  const auto c = single(*characters);
  if (!c) return std::nullopt;
  if (*c >= '0' && *c <= '9') return Digit{static_cast<int>(*c - '0')};
  if (!u_isalpha(*c)) return std::nullopt;
  // Lowered without the user's language: Shift-I is the "i" key under Turkish too.
  std::string lower = platform::lowercased(*characters);
  if (platform::codePointCount(lower) != 1) return std::nullopt;
  return Letter{std::move(lower)};
}

}  // namespace halvo::KeyRouter
