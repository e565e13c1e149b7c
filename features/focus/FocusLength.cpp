/*
 * Keeps the chosen focus length within the allowed set, both when it is read from the defaults and
 * when a new one is stored.
 */
#include "features/focus/FocusLength.hpp"

#include <algorithm>
#include <cstdint>

namespace halvo {

int FocusLength::normalized(int minutes) {
  return std::find(allowed.begin(), allowed.end(), minutes) != allowed.end() ? minutes : kDefault;
}

int FocusLength::stored(const platform::UserDefaults& defaults) {
  const auto v = defaults.integerForKey(kKey);
  // The range is checked before the cast, so a huge stored number cannot wrap into an allowed
  // length.
  return v && *v >= 0 && *v <= 1000 ? normalized(static_cast<int>(*v)) : kDefault;
}

std::optional<double> FocusLength::countdownSeconds(int m) {
  if (m == 50 || m == 90) return m * 60.0;
  return std::nullopt;
}

void FocusLength::choose(int to) {
  // For 30, normalized gives 25, so it is refused.
  if (normalized(to) != to || to == minutes.peek()) return;
  minutes.set(to);
  defaults_.set(kKey, static_cast<std::int64_t>(to));
}

}  // namespace halvo
