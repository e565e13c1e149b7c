#pragma once
// Strict Base64 (RFC 4648): exact acceptance, unlike the library's lenient decoder.
// Decoders refuse whitespace, the other alphabet's characters, and non-zero unused bits.
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace halvo::platform {

// Standard alphabet with "=" padding.
std::string base64Encode(ByteView bytes);
// Standard alphabet; the length must be a multiple of 4 with correct padding.
std::optional<Bytes> base64Decode(std::string_view text);

// URL-safe alphabet ("-", "_"), no padding.
std::string base64URLEncode(ByteView bytes);
// URL-safe alphabet, unpadded: any "=", "+" or "/" refuses, as does a length of 4k+1.
std::optional<Bytes> base64URLDecode(std::string_view text);

namespace detail {
// The decoders use AVX2 where the processor has it; tests switch it off to run the scalar
// path on the same input.
bool base64SimdAvailable();
void setBase64Simd(bool enabled);
}  // namespace detail

}  // namespace halvo::platform
