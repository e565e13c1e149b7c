/*
 * Builds the byte layouts of the vault's fields: big-endian integers and length-prefixed fields
 * are made here, while hashing, base64url, hex, random bytes and comparison go to the platform
 * layer. The append functions write to the end of a caller's buffer, and the functions that return
 * a prefixed field go through them, so both forms give the same bytes. A length above 32 bits or a
 * read past the end stops the program; malformed text and a wrong size come back as no value.
 */
#include "vault/VaultBytes.hpp"

#include <cstdlib>

#include "platform/Random.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "platform/CannotHappen.hpp"

namespace halvo {

std::optional<Bytes> base64URLDecode(std::string_view text) { return platform::base64URLDecode(text); }

std::string base64URLEncode(ByteView bytes) { return platform::base64URLEncode(bytes); }

void appendBigEndian32(Bytes& out, std::uint32_t v) {
  // Most significant byte first, so 0x01020304 is appended as 01 02 03 04. The shift is signed
  // because the loop ends when it drops below zero.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void appendBigEndian64(Bytes& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void appendLengthPrefixed(Bytes& out, ByteView bytes) {
  // Tested before the cast, which would cut a length of 0x100000001 down to 1.
  if (bytes.size() > 0xFFFFFFFFull) platform::cannotHappen("bytes longer than a 32-bit length prefix");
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

Bytes sha256(ByteView bytes) { return platform::sha256(bytes); }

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

bool constantTimeEquals(ByteView a, ByteView b) { return platform::constantTimeEquals(a, b); }

std::uint32_t bigEndianUInt32(ByteView bytes, std::size_t offset) {
  // The offset is compared first, so the subtraction cannot wrap; offset + 4 could, for an offset
  // near the maximum.
  if (offset > bytes.size() || bytes.size() - offset < 4) platform::cannotHappen("a 32-bit read past the end");
  return (std::uint32_t(bytes[offset]) << 24) | (std::uint32_t(bytes[offset + 1]) << 16) |
         (std::uint32_t(bytes[offset + 2]) << 8) | std::uint32_t(bytes[offset + 3]);
}

Bytes randomData(std::size_t count) { return platform::randomBytes(count); }

std::optional<Bytes> sixteenByteDataOrNil(ByteView bytes) {
  if (bytes.size() != 16) return std::nullopt;
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace halvo
