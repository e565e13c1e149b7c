#pragma once
// Base32 (RFC 4648, upper-case alphabet A-Z 2-7): the strict codec, and the lenient reader
// for setup keys as people type or paste them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

enum class Base32Padding { padded, unpadded };

std::string base32Encode(ByteView bytes, Base32Padding padding = Base32Padding::padded);
// padded: the length is a multiple of 8 with the exact "=" count; unpadded: no "=" at all.
// Either way non-zero unused bits in the last character refuse.
std::optional<Bytes> base32Decode(std::string_view text,
                                  Base32Padding padding = Base32Padding::padded);

// What the lenient reader takes at the most.
inline constexpr std::size_t kMaxLenientBase32TextBytes = 4096;  // bytes of text, before cleaning
inline constexpr std::size_t kMaxLenientBase32Bytes = 128;       // bytes the text decodes to

struct Base32LenientFailure {
  enum class Kind { invalidCharacter, badLength, empty };
  Kind kind = Kind::empty;
  std::int64_t value = 0;  // the position for invalidCharacter, the byte count for badLength

  static Base32LenientFailure invalidCharacter(std::int64_t position) { return {Kind::invalidCharacter, position}; }
  static Base32LenientFailure badLength(std::int64_t count) { return {Kind::badLength, count}; }
  static Base32LenientFailure empty() { return {Kind::empty, 0}; }
  bool operator==(const Base32LenientFailure&) const = default;
};

// "invalid character at 3", "bad length 129", "empty".
std::string describe(const Base32LenientFailure& failure);

// Forgives lower case, spaces and dashes anywhere, trailing "=", and the bits left over
// after the last whole byte; 1 … kMaxLenientBase32Bytes bytes. Positions count in the text
// without its spaces and dashes.
Result<Bytes, Base32LenientFailure> base32DecodeLenient(std::string_view text);

}  // namespace halvo::platform
