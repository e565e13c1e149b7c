#include "codes/CodesBase32.hpp"

namespace halvo::CodesBase32 {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int valueOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

}  // namespace

std::string describe(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::invalidCharacter:
      return "invalid character at " + std::to_string(failure.value);
    case Failure::Kind::badLength:
      return "bad length " + std::to_string(failure.value);
    case Failure::Kind::empty:
      return "empty";
  }
  return "empty";
}

std::expected<platform::Bytes, Failure> decode(std::string_view text) {
  if (text.size() > maxTextBytes) {
    return std::unexpected(Failure::badLength(static_cast<std::int64_t>(text.size() * 5 / 8)));
  }
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '-') cleaned.push_back(c);
  }
  while (!cleaned.empty() && cleaned.back() == '=') cleaned.pop_back();
  if (cleaned.empty()) return std::unexpected(Failure::empty());

  platform::Bytes out;
  out.reserve(cleaned.size() * 5 / 8);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    int v = valueOf(static_cast<unsigned char>(cleaned[i]));
    if (v < 0) return std::unexpected(Failure::invalidCharacter(static_cast<std::int64_t>(i)));
    buffer = (buffer << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  if (out.empty() || out.size() > maxSecretBytes) {
    return std::unexpected(Failure::badLength(static_cast<std::int64_t>(out.size())));
  }
  return out;
}

std::string encode(platform::ByteView bytes) {
  std::string out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(alphabet[(buffer >> bits) & 31]);
    }
    buffer &= (1u << bits) - 1;
  }
  if (bits > 0) out.push_back(alphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

}  // namespace halvo::CodesBase32
