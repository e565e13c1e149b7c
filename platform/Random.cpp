/*
 * Fills buffers from OpenSSL's generator and draws unbiased numbers from them; RAND_bytes reports
 * success as 1 only.
 */
#include "platform/Random.hpp"
#include "platform/CannotHappen.hpp"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace halvo::platform {

void secureRandom(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    cannotHappen("secure random generator failed");
  }
}

bool trySecureRandom(std::span<std::uint8_t> out) {
  return out.empty() || RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

Bytes randomBytes(std::size_t count) {
  Bytes b(count);
  secureRandom(b);
  return b;
}

std::uint64_t randomBelow(std::uint64_t bound) {
  if (bound == 0) cannotHappen("randomBelow with a bound of zero");
  // The largest multiple of bound that fits; draws from it upward are thrown away, so each
  // remainder is equally likely. For bound 10 the maximum ends in 5, and the top six values are
  // redrawn.
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                              std::numeric_limits<std::uint64_t>::max() % bound;
  for (;;) {
    std::uint64_t v = 0;
    secureRandom(std::span(reinterpret_cast<std::uint8_t*>(&v), sizeof v));
    if (v < limit) return v % bound;
  }
}

}  // namespace halvo::platform
