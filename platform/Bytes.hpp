#pragma once
// Byte buffers and hex helpers used across the program.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::platform {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Lower-case hex, two digits per byte.
std::string toHex(ByteView bytes);
// Accepts upper or lower case; nullopt for an odd length or a non-hex digit.
std::optional<Bytes> fromHex(std::string_view hex);

Bytes bytesOf(std::string_view text);
std::string stringOf(ByteView bytes);

inline ByteView view(const Bytes& b) { return ByteView(b.data(), b.size()); }

// Overwrites a buffer in a way the optimiser keeps, for secrets going out of scope.
void wipe(std::span<std::uint8_t> bytes);

}  // namespace halvo::platform
