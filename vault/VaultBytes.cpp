#include "vault/VaultBytes.hpp"

#include <openssl/evp.h>

#include <cstdlib>

#include "platform/Random.hpp"

namespace halvo {

namespace {

constexpr char b64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<Bytes> base64URLDecode(std::string_view text) {
  for (char c : text)
    if (c == '=' || c == '+' || c == '/') return std::nullopt;
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
    int v = b64Value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

std::string base64URLEncode(ByteView bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(b64Alphabet[v >> 18]);
    out.push_back(b64Alphabet[(v >> 12) & 63]);
    out.push_back(b64Alphabet[(v >> 6) & 63]);
    out.push_back(b64Alphabet[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t v = bytes[i] << 16;
    out.push_back(b64Alphabet[v >> 18]);
    out.push_back(b64Alphabet[(v >> 12) & 63]);
  } else if (rest == 2) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(b64Alphabet[v >> 18]);
    out.push_back(b64Alphabet[(v >> 12) & 63]);
    out.push_back(b64Alphabet[(v >> 6) & 63]);
  }
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return out;
}

void appendBigEndian32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void appendBigEndian64(Bytes& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void appendLengthPrefixed(Bytes& out, ByteView bytes) {
  if (bytes.size() > 0xFFFFFFFFull) std::abort();
  appendBigEndian32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendLengthPrefixed(Bytes& out, std::string_view text) { appendLengthPrefixed(out, viewOf(text)); }

Bytes lengthPrefixedData(ByteView bytes) {
  Bytes out;
  out.reserve(4 + bytes.size());
  appendLengthPrefixed(out, bytes);
  return out;
}

Bytes lengthPrefixedUTF8(std::string_view text) { return lengthPrefixedData(viewOf(text)); }

Bytes sha256(ByteView bytes) {
  Bytes digest(32);
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) std::abort();
  return digest;
}

std::string sha256Hex(ByteView bytes) { return hexString(sha256(bytes)); }

std::string shortHashHex(ByteView bytes) {
  Bytes digest = sha256(bytes);
  return hexString(ByteView(digest.data(), 4));
}

std::vector<std::string> hexByteStrings(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::vector<std::string> out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) out.push_back(std::string{digits[b >> 4], digits[b & 15]});
  return out;
}

std::string hexString(ByteView bytes) { return platform::toHex(bytes); }

std::optional<Bytes> dataFromHex(std::string_view text) { return platform::fromHex(text); }

bool constantTimeEquals(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  std::uint8_t acc = 0;
  for (std::size_t i = 0; i < a.size(); ++i) acc |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return acc == 0;
}

std::uint32_t bigEndianUInt32(ByteView bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) std::abort();
  return (std::uint32_t(bytes[offset]) << 24) | (std::uint32_t(bytes[offset + 1]) << 16) |
         (std::uint32_t(bytes[offset + 2]) << 8) | std::uint32_t(bytes[offset + 3]);
}

std::uint64_t bigEndianUInt64(ByteView bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 8) std::abort();
  return (std::uint64_t(bigEndianUInt32(bytes, offset)) << 32) | bigEndianUInt32(bytes, offset + 4);
}

Bytes randomData(std::size_t count) { return platform::randomBytes(count); }

std::optional<Bytes> sixteenByteDataOrNil(ByteView bytes) {
  if (bytes.size() != 16) return std::nullopt;
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace halvo
