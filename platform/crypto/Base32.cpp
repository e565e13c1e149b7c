#include "platform/crypto/Base32.hpp"

namespace halvo::platform {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

// Characters in a final group of 8 that carry data, by the number of bytes in it.
constexpr int charactersFor[6] = {0, 2, 4, 5, 7, 8};

}  // namespace

std::string base32Encode(ByteView bytes, Base32Padding padding) {
  std::string out;
  out.reserve((bytes.size() + 4) / 5 * 8);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    acc = acc << 8 | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(alphabet[acc >> bits & 31]);
    }
    acc &= (1u << bits) - 1;
  }
  if (bits > 0) out.push_back(alphabet[acc << (5 - bits) & 31]);
  if (padding == Base32Padding::padded)
    while (out.size() % 8 != 0) out.push_back('=');
  return out;
}

std::optional<Bytes> base32Decode(std::string_view text, Base32Padding padding) {
  std::size_t dataLength = text.size();
  if (padding == Base32Padding::padded) {
    if (text.size() % 8 != 0) return std::nullopt;
    while (dataLength > 0 && text[dataLength - 1] == '=') --dataLength;
    // The padding must be exactly what the data length calls for.
    if (text.size() - dataLength >= 8) return std::nullopt;
  }
  const std::size_t tail = dataLength % 8;
  bool tailValid = false;
  for (int c : charactersFor) tailValid = tailValid || static_cast<std::size_t>(c) == tail;
  if (!tailValid) return std::nullopt;

  Bytes out;
  out.reserve(dataLength * 5 / 8);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < dataLength; ++i) {
    int v = valueOf(text[i]);
    if (v < 0) return std::nullopt;
    acc = acc << 5 | static_cast<std::uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  if (acc != 0) return std::nullopt;  // unused low bits must be zero
  return out;
}

}  // namespace halvo::platform
