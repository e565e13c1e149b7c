#pragma once
// The base64 spellings found in other apps' exports, each on top of the strict codec.
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace halvo {

// Standard alphabet, padded to a multiple of 4; the last character may carry unused bits.
std::optional<platform::Bytes> base64AllowingSpareBits(std::string text);
// Characters outside the alphabet are ignored, padding is optional (2FAS).
std::optional<platform::Bytes> base64IgnoringOtherCharacters(std::string_view text);
// Only well-formed padded standard base64 (2Stable).
std::optional<platform::Bytes> strictBase64(std::string_view text);

}  // namespace halvo
