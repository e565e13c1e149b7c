#pragma once
// Secure random bytes from the system's generator. A failure stops the program:
// there is no safe way to go on without randomness.
#include <cstdint>
#include <span>

#include "platform/Bytes.hpp"

namespace halvo::platform {

void secureRandom(std::span<std::uint8_t> out);
// The same, for a caller that reports a failed generator itself: false then.
[[nodiscard]] bool trySecureRandom(std::span<std::uint8_t> out);
Bytes randomBytes(std::size_t count);
// Uniform in [0, bound), without modulo bias. bound must be > 0.
std::uint64_t randomBelow(std::uint64_t bound);

}  // namespace halvo::platform
