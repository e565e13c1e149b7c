#pragma once
// Strict Ed25519 checks for every device signature of the system: non-canonical and
// small-order encodings are refused before the library checks the equation, since the
// library alone accepts some small-order keys.
#include <optional>
#include <string_view>

#include "platform/Bytes.hpp"

namespace halvo {

namespace VaultEd25519 {

enum class Refusal { length, sNotBelowL, keyNonCanonical, keySmallOrder, rNonCanonical, rSmallOrder, equation };

std::string_view toString(Refusal refusal);

// None when accepted.
std::optional<Refusal> check(platform::ByteView signature, platform::ByteView message,
                             platform::ByteView publicKey);
std::optional<Refusal> checkPublicKey(platform::ByteView publicKey);

// Big-endian constants and the 14 small-order encodings.
const platform::Bytes& groupOrder();
const platform::Bytes& fieldPrime();
bool isSmallOrderEncoding(platform::ByteView encoding);

}  // namespace VaultEd25519

}  // namespace halvo
