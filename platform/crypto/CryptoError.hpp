#pragma once
// The one error type of the crypto layer. Callers mostly need to tell "this was not
// produced with our key" (authenticationFailure) from "this is not even the right shape".
#include <optional>
#include <string_view>
#include "platform/Result.hpp"

namespace halvo::platform {

enum class CryptoError {
  malformedInput,         // wrong length or shape: truncated box, bad nonce size, bad encoding
  authenticationFailure,  // the tag does not match: wrong key, tampered data or wrong AAD
  invalidKey,             // key bytes the primitive refuses, or an all-zero agreement result
  internalFailure,        // the library failed where it should not
};

std::string_view toString(CryptoError error);

template <class T>
using CryptoResult = platform::Result<T, CryptoError>;

}  // namespace halvo::platform
