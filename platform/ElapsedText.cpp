/*
 * Formats a span of seconds as clock text, so 65.9 gives "1:05" and 3725 gives "1:02:05".
 */
#include "platform/ElapsedText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace halvo::platform {

std::string formatElapsed(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "0:00";
  // The cap keeps huge values within long long, where the cast would otherwise be undefined.
  const auto t = static_cast<long long>(std::trunc(std::min(seconds, 9.2e18)));
  char buf[64];
  if (t < 3600) std::snprintf(buf, sizeof buf, "%lld:%02lld", t / 60, t % 60);
  else std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", t / 3600, (t % 3600) / 60, t % 60);
  return buf;
}

}  // namespace halvo::platform
