#include "platform/crypto/Base64.hpp"

#include <array>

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

// Decodes complete and trailing partial groups of alphabet characters only. A trailing
// group of 2 or 3 characters must leave its unused low bits zero, so that every byte
// string has exactly one accepted text.
std::optional<Bytes> decodeCharacters(std::string_view text, const Table& table) {
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out(text.size() / 4 * 3 + 2);
  std::uint8_t* o = out.data();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    int a = table[s[i]], b = table[s[i + 1]], c = table[s[i + 2]], d = table[s[i + 3]];
    if ((a | b | c | d) < 0) return std::nullopt;
    auto v = static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 |
             static_cast<std::uint32_t>(c) << 6 | static_cast<std::uint32_t>(d);
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
    o += 3;
  }
  std::uint32_t acc = 0;
  std::size_t count = text.size() - i;
  for (; i < text.size(); ++i) {
    int v = table[s[i]];
    if (v < 0) return std::nullopt;
    acc = acc << 6 | static_cast<std::uint32_t>(v);
  }
  if (count == 2) {
    if ((acc & 0x0f) != 0) return std::nullopt;
    *o++ = static_cast<std::uint8_t>(acc >> 4);
  } else if (count == 3) {
    if ((acc & 0x03) != 0) return std::nullopt;
    *o++ = static_cast<std::uint8_t>(acc >> 10);
    *o++ = static_cast<std::uint8_t>(acc >> 2);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace

std::string base64Encode(ByteView bytes) { return encode(bytes, standardAlphabet, true); }

std::optional<Bytes> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // "=" anywhere else (or a third one) is refused by the alphabet check.
  return decodeCharacters(text.substr(0, text.size() - padding), standardTable);
}

std::string base64URLEncode(ByteView bytes) { return encode(bytes, urlAlphabet, false); }

std::optional<Bytes> base64URLDecode(std::string_view text) {
  return decodeCharacters(text, urlTable);
}

}  // namespace halvo::platform
