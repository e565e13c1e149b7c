#pragma once
// Byte and encoding helpers that every signed, hashed and base64url field of the vault
// (and of sync, Drop and Cloud) is built with. Their output is part of stored and signed
// formats: two builds must give the same bytes for the same input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"

namespace halvo {

using platform::Bytes;
using platform::ByteView;

// Unpadded base64url; refuses "=", "+", "/" anywhere and a length of 1 modulo 4.
std::optional<Bytes> base64URLDecode(std::string_view text);
// Standard base64 with "+" → "-", "/" → "_" and no "=": the form the readers accept.
std::string base64URLEncode(ByteView bytes);

// BE32 length, then the bytes. The length must fit 32 bits (a precondition).
Bytes lengthPrefixedData(ByteView bytes);
Bytes lengthPrefixedUTF8(std::string_view text);
void appendLengthPrefixed(Bytes& out, ByteView bytes);
void appendLengthPrefixed(Bytes& out, std::string_view text);
void appendBigEndian32(Bytes& out, std::uint32_t value);
void appendBigEndian64(Bytes& out, std::uint64_t value);

Bytes sha256(ByteView bytes);
// The whole SHA-256 digest as 64 lower-case hex digits.
std::string sha256Hex(ByteView bytes);
// The fingerprint of log lines: the first 4 digest bytes as 8 lower-case hex digits.
std::string shortHashHex(ByteView bytes);
inline std::string shortHashHex(std::string_view text) {
  return shortHashHex(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// One two-digit lower-case hex text per byte.
std::vector<std::string> hexByteStrings(ByteView bytes);
// Those texts joined: the hex item id.
std::string hexString(ByteView bytes);
// Either case; no value for an odd length or any other byte.
std::optional<Bytes> dataFromHex(std::string_view text);

// Different lengths: false at once; equal lengths: no early exit.
bool constantTimeEquals(ByteView a, ByteView b);
// The caller guarantees offset + 4 <= size; otherwise the program stops.
std::uint32_t bigEndianUInt32(ByteView bytes, std::size_t offset);

Bytes randomData(std::size_t count);
std::optional<Bytes> sixteenByteDataOrNil(ByteView bytes);

inline ByteView viewOf(std::string_view text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace halvo
