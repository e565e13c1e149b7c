#pragma once
// Strict Ed25519 checks for every device signature of the system: non-canonical and
// small-order encodings are refused before the library checks the equation, since the
// library alone accepts some small-order keys.
#include <array>
#include <optional>
#include <string_view>

#include "platform/Bytes.hpp"

namespace halvo {

namespace VaultEd25519 {

enum class Refusal { length, sNotBelowL, keyNonCanonical, keySmallOrder, rNonCanonical, rSmallOrder, equation };
inline constexpr std::array kAllRefusals{Refusal::length,        Refusal::sNotBelowL,    Refusal::keyNonCanonical,
                                         Refusal::keySmallOrder, Refusal::rNonCanonical, Refusal::rSmallOrder,
                                         Refusal::equation};

// The text a refusal is printed as, and back: exactly one of those texts, or none.
std::string_view toString(Refusal refusal);
std::optional<Refusal> refusalFromString(std::string_view text);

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
