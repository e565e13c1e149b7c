#pragma once
// Strict Base32 (RFC 4648, upper-case alphabet A-Z 2-7). Lenient readers (lower case,
// spaces, dashes) clean their text and then call these.
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace halvo::platform {

enum class Base32Padding { padded, unpadded };

std::string base32Encode(ByteView bytes, Base32Padding padding = Base32Padding::padded);
// padded: the length is a multiple of 8 with the exact "=" count; unpadded: no "=" at all.
// Either way non-zero unused bits in the last character refuse.
std::optional<Bytes> base32Decode(std::string_view text,
                                  Base32Padding padding = Base32Padding::padded);

}  // namespace halvo::platform
