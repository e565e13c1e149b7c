/*
 * Maps error codes to their names by searching a small table, and passes failures that callers
 * cannot handle on to cannotHappen.
 */
#include "platform/crypto/CryptoError.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/crypto/OpenSslSupport.hpp"
#include "platform/CannotHappen.hpp"

namespace halvo::platform {

namespace {
constexpr std::array<std::pair<CryptoError, std::string_view>, 4> names{{
    {CryptoError::malformedInput, "malformedInput"},
    {CryptoError::authenticationFailure, "authenticationFailure"},
    {CryptoError::invalidKey, "invalidKey"},
    {CryptoError::internalFailure, "internalFailure"},
}};
}  // namespace

std::string_view toString(CryptoError error) {
  for (auto& [e, name] : names)
    if (e == error) return name;
  // A value that is not in the table reads as internalFailure.
  return "internalFailure";
}

namespace detail {
void cryptoFailure(const char* what) {
  // The caller names only the step: "digest" becomes "Crypto: digest failed".
  cannotHappen(std::string("Crypto: ") + what + " failed");
}
}  // namespace detail

}  // namespace halvo::platform
