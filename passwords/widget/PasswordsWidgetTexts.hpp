#pragma once
// The widget's words for times, counts and the Watch: when a login was last used, when
// the vault was unlocked, what there is nothing to fix in, and counts grouped the en_US
// way whatever the user's region.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "passwords/models/PasswordsDetailState.hpp"
#include "passwords/widget/PasswordsWidgetModel.hpp"

namespace halvo {

struct PasswordsWidgetTexts {
  // H:MM, the hour without a leading zero: 9:05, 0:07.
  static std::string hourMinute(PasswordsDate at, const PasswordsCalendar& calendar);
  // "Used today at 9:05", "Used yesterday", "Used 3 Mar", "Used 3 Mar 2023".
  static std::string used(PasswordsDate at, PasswordsDate now, const PasswordsCalendar& calendar);
  // "Unlocked with Touch ID at 9:05", or without a time "Unlocked with Touch ID".
  static std::string unlocked(std::optional<PasswordsDate> at, const PasswordsCalendar& calendar);
  // "Nothing to fix in 1,204 logins"; exactly one is "login".
  static std::string nothingToFix(std::int64_t logins);
  // "2 breached" and "3 reused, 1 weak, 0 old", plain digits.
  static std::pair<std::string, std::string> watchSummary(const PasswordsWatchSummary& watch);
  // 1,204 and -1,000, in the en_US grouping.
  static std::string groupedCount(std::int64_t n);
};

}  // namespace halvo
