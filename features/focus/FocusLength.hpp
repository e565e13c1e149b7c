#pragma once
// The focus length the focus widget and the focus screen start a run with: 25 minutes (a
// Pomodoro cycle), 50 or 90 (free countdowns). One instance, kept in the user defaults, that
// every face observes, so a length chosen on one shows on all. Main thread only.
#include <array>
#include <optional>

#include "platform/Observation.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

class FocusLength : public platform::Observable {
 public:
  static constexpr std::array<int, 3> allowed{25, 50, 90};
  static constexpr int kDefault = 25;
  static constexpr std::string_view kKey = Settings::focusLengthKey;

  // A length that is not one of the allowed reads as the default.
  static int normalized(int minutes);
  // The stored length; a damaged or missing one reads as 25.
  static int stored(const platform::UserDefaults& defaults);
  // A free countdown's seconds for a length; none for the Pomodoro cycle (25) or a length
  // that is not allowed.
  static std::optional<double> countdownSeconds(int minutes);

  explicit FocusLength(platform::UserDefaults& defaults) : minutes(stored(defaults)), defaults_(defaults) {}
  platform::Published<int> minutes;
  // Takes and stores an allowed length; any other is ignored.
  void choose(int to);

 private:
  platform::UserDefaults& defaults_;
};

}  // namespace halvo
