#pragma once
// Setup keys: the secret of a code as base32 text, forgiving about case, spaces and
// dashes, and about the bits left over after the last whole byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace CodesBase32 {

struct Failure {
  enum class Kind { invalidCharacter, badLength, empty };
  Kind kind = Kind::empty;
  std::int64_t value = 0;  // the position for invalidCharacter, the byte count for badLength

  static Failure invalidCharacter(std::int64_t position) { return {Kind::invalidCharacter, position}; }
  static Failure badLength(std::int64_t count) { return {Kind::badLength, count}; }
  static Failure empty() { return {Kind::empty, 0}; }
  bool operator==(const Failure&) const = default;
};

std::string describe(const Failure& failure);

inline constexpr std::size_t maxTextBytes = 4096;
inline constexpr std::size_t maxSecretBytes = 128;

platform::Result<platform::Bytes, Failure> decode(std::string_view text);
std::string encode(platform::ByteView bytes);

}  // namespace CodesBase32

}  // namespace halvo
