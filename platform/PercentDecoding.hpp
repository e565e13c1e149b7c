#pragma once
// Percent-decoding of URL parts ("%20" to a space), every escape two hex digits.
#include <optional>
#include <string>
#include <string_view>

namespace halvo::platform {

// The bytes; none for a '%' without two hex digits after it.
std::optional<std::string> percentDecodedBytes(std::string_view text);
// The same, also none when the bytes are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);
// Percent-decoding that leaves the text as it was when it does not decode.
std::string percentDecodedOrSame(std::string_view text);

}  // namespace halvo::platform
