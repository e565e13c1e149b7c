#pragma once
// Setup keys: the secret of a code as base32 text, forgiving about case, spaces and
// dashes, and about the bits left over after the last whole byte (platform's lenient mode).
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "platform/crypto/Base32.hpp"

namespace halvo {

namespace CodesBase32 {

using Failure = platform::Base32LenientFailure;
using platform::describe;

inline constexpr std::size_t maxTextBytes = platform::kMaxLenientBase32TextBytes;
inline constexpr std::size_t maxSecretBytes = platform::kMaxLenientBase32Bytes;

inline platform::Result<platform::Bytes, Failure> decode(std::string_view text) {
  return platform::base32DecodeLenient(text);
}
inline std::string encode(platform::ByteView bytes) {
  return platform::base32Encode(bytes, platform::Base32Padding::unpadded);
}

}  // namespace CodesBase32

}  // namespace halvo
