#include "passwords/widget/PasswordsWidgetTexts.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/LocaleFormat.hpp"

namespace halvo {

namespace {
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The calendar's short month symbol (1 is January), English when its locale has none.
std::string shortMonth(int month, const PasswordsCalendar& calendar) {
  const int at = std::clamp(month - 1, 0, 11);
  return platform::shortMonthName(at + 1, calendar.locale).value_or(kMonths[at]);
}

bool sameDay(const PasswordsCalendar::Parts& a, const PasswordsCalendar::Parts& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}
}  // namespace

std::string PasswordsWidgetTexts::hourMinute(PasswordsDate at, const PasswordsCalendar& calendar) {
  return PasswordsDetailState::clockTime(at, calendar);
}

std::string PasswordsWidgetTexts::used(PasswordsDate at, PasswordsDate now, const PasswordsCalendar& calendar) {
  const auto when = calendar.parts(at);
  const auto today = calendar.parts(now);
  if (sameDay(when, today)) return "Used today at " + hourMinute(at, calendar);
  // The day before, by the calendar's date (a day of 23 or 25 hours still counts as one).
  const std::chrono::year_month_day day{std::chrono::year{today.year}, std::chrono::month{static_cast<unsigned>(today.month)},
                                        std::chrono::day{static_cast<unsigned>(today.day)}};
  const std::chrono::year_month_day before{std::chrono::sys_days{day} - std::chrono::days{1}};
  if (when.year == static_cast<int>(before.year()) && when.month == static_cast<int>(static_cast<unsigned>(before.month())) &&
      when.day == static_cast<int>(static_cast<unsigned>(before.day())))
    return "Used yesterday";
  std::string out = "Used " + std::to_string(when.day) + " " + shortMonth(when.month, calendar);
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (when.year != today.year) out += " " + std::to_string(when.year);
#pragma GCC diagnostic pop
  return out;
}

std::string PasswordsWidgetTexts::unlocked(std::optional<PasswordsDate> at, const PasswordsCalendar& calendar) {
  if (!at) return "Unlocked with Touch ID";
  return "Unlocked with Touch ID at " + hourMinute(*at, calendar);
}

std::string PasswordsWidgetTexts::nothingToFix(std::int64_t logins) {
  return "Nothing to fix in " + groupedCount(logins) + (logins == 1 ? " login" : " logins");
}

std::pair<std::string, std::string> PasswordsWidgetTexts::watchSummary(const PasswordsWatchSummary& watch) {
  return {std::to_string(watch.breached) + " breached", std::to_string(watch.reused) + " reused, " + std::to_string(watch.weak) +
                                                            " weak, " + std::to_string(watch.old) + " old"};
}

std::string PasswordsWidgetTexts::groupedCount(std::int64_t n) {
  const auto out = platform::formatNumber(n, {}, "en_US");
  return !out || out->empty() ? std::to_string(n) : *out;
}

}  // namespace halvo
