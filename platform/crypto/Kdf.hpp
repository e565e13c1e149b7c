#pragma once
// Key derivation: HKDF-SHA256 (RFC 5869) and PBKDF2-HMAC-SHA256.
#include <cstddef>
#include <cstdint>

#include "platform/Bytes.hpp"
#include "platform/crypto/CryptoError.hpp"

namespace halvo::platform {

inline constexpr std::size_t hkdfSha256MaxLength = 255 * 32;

// Extract then expand. An empty salt means HashLen zero bytes, as the RFC says.
// length must be 1 ... hkdfSha256MaxLength (the program stops otherwise: lengths are
// constants of the formats, never outside input).
Bytes hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::size_t length);
// The 32-byte pseudorandom key.
Bytes hkdfSha256Extract(ByteView salt, ByteView inputKeyMaterial);
Bytes hkdfSha256Expand(ByteView pseudorandomKey, ByteView info, std::size_t length);

// iterations of 0 is malformedInput (counts come from files); length must be > 0.
CryptoResult<Bytes> pbkdf2Sha256(ByteView password, ByteView salt, std::uint32_t iterations,
                                 std::size_t length);

}  // namespace halvo::platform
