// The words of a login's detail screens: times and days, origins and uses, History
// labels, failure sentences, Watch advice and the detail's log lines. English and fixed;
// only the item limit is written for the locale.
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <ctime>

#include "passwords/models/PasswordsDetailState.hpp"

namespace halvo {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool sameDay(const PasswordsCalendar::Parts& a, const PasswordsCalendar::Parts& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

}  // namespace

PasswordsCalendar PasswordsCalendar::current() {
  return {[](PasswordsDate date) -> std::int64_t {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
  }};
}

PasswordsCalendar PasswordsCalendar::utc() {
  return {[](PasswordsDate) -> std::int64_t { return 0; }};
}

PasswordsCalendar::Parts PasswordsCalendar::parts(PasswordsDate date) const {
  using namespace std::chrono;
  const auto shifted = date + seconds(utcOffset ? utcOffset(date) : 0);
  const auto day = floor<days>(shifted);
  const year_month_day ymd{day};
  const auto inDay = floor<minutes>(shifted - day);
  Parts p;
  p.year = static_cast<int>(ymd.year());
  p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  p.hour = static_cast<int>(inDay.count() / 60);
  p.minute = static_cast<int>(inDay.count() % 60);
  return p;
}

std::string PasswordsDetailState::clockTime(PasswordsDate date, const PasswordsCalendar& calendar) {
  const auto p = calendar.parts(date);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d:%02d", p.hour, p.minute);
  return buffer;
}

std::string PasswordsDetailState::dayText(PasswordsDate date, const PasswordsCalendar& calendar, bool withYear) {
  const auto p = calendar.parts(date);
  const int month = std::clamp(p.month - 1, 0, 11);
  std::string out = std::to_string(p.day) + " " + kMonths[month];
  if (withYear) out += " " + std::to_string(p.year);
  return out;
}

std::string PasswordsDetailState::whenText(PasswordsDate date, PasswordsDate now, const PasswordsCalendar& calendar) {
  const auto d = calendar.parts(date);
  const auto n = calendar.parts(now);
  if (sameDay(d, n)) return "today at " + clockTime(date, calendar);
  using namespace std::chrono;
  const auto yesterday = year_month_day{sys_days{year{n.year} / month{static_cast<unsigned>(n.month)} /
                                                 day{static_cast<unsigned>(n.day)}} - days{1}};
  if (d.year == static_cast<int>(yesterday.year()) && d.month == static_cast<int>(static_cast<unsigned>(yesterday.month())) &&
      d.day == static_cast<int>(static_cast<unsigned>(yesterday.day())))
    return "yesterday at " + clockTime(date, calendar);
  return dayText(date, calendar, d.year != n.year);
}

std::optional<std::string> PasswordsDetailState::browserName(PasswordsBrowser browser) {
  switch (browser) {
    case PasswordsBrowser::safari: return "Safari";
    case PasswordsBrowser::chrome: return "Chrome";
    case PasswordsBrowser::edge: return "Edge";
    case PasswordsBrowser::brave: return "Brave";
    case PasswordsBrowser::arc: return "Arc";
    case PasswordsBrowser::vivaldi: return "Vivaldi";
    case PasswordsBrowser::chromium: return "Chromium";
    case PasswordsBrowser::other: return std::nullopt;
  }
  return std::nullopt;
}

std::string PasswordsDetailState::useLine(const PasswordsUse& use, PasswordsDate now, const PasswordsCalendar& calendar) {
  std::string out = "Used " + whenText(use.at, now, calendar);
  if (auto name = browserName(use.browser)) out += " in " + *name;
  return out;
}

std::string PasswordsDetailState::originLine(const PasswordsSource& source, PasswordsDate createdAt, PasswordsDate now,
                                             const PasswordsCalendar& calendar) {
  auto part = [&](PasswordsDate d) {
    return sameDay(calendar.parts(d), calendar.parts(now)) ? "today at " + clockTime(d, calendar)
                                                           : dayText(d, calendar, true);
  };
  switch (source.kind) {
    case PasswordsSource::Case::savedInBrowser:
      return "Saved in " + browserName(source.browser).value_or("your browser") + " " + part(createdAt);
    case PasswordsSource::Case::imported:
      return "Imported from " + importFormatName(source.format) + " " + part(passwordsDate(source.importedAt));
    case PasswordsSource::Case::manual:
    case PasswordsSource::Case::generated: return "Added in Halvo " + part(createdAt);
  }
  return "Added in Halvo " + part(createdAt);
}

std::string PasswordsDetailState::importFormatName(PasswordsImportFormat format) {
  switch (format) {
    case PasswordsImportFormat::applePasswords: return "Apple Passwords";
    case PasswordsImportFormat::safariLegacy: return "Safari";
    case PasswordsImportFormat::onePasswordCSV:
    case PasswordsImportFormat::onePassword1PUX: return "1Password";
    case PasswordsImportFormat::bitwardenCSV:
    case PasswordsImportFormat::bitwardenJSON: return "Bitwarden";
    case PasswordsImportFormat::genericCSV: return "a CSV file";
  }
  return "a CSV file";
}

std::string PasswordsDetailState::importKeptLine(PasswordsImportFormat format) {
  return "From " + importFormatName(format) + ", kept when you imported";
}

std::string PasswordsDetailState::replacedLine(std::optional<PasswordsBrowser> browser, std::optional<std::string> device) {
  const std::string mac = device.value_or("this Mac");
  if (browser)
    if (auto name = browserName(*browser)) return "Replaced in " + *name + " on " + mac;
  return "Replaced on " + mac;
}

std::string PasswordsDetailState::countPhrase(std::int64_t count, std::string_view one, std::string_view many) {
  return (count == 0 ? std::string("no") : std::to_string(count)) + " " + std::string(count == 1 ? one : many);
}

std::string PasswordsDetailState::sentence(const PasswordsWriteError& error) { return error.userText(); }

PasswordsDetailState::Advice PasswordsDetailState::watchAdvice(const PasswordsWatchNote& note, std::string_view site) {
  switch (note.kind) {
    case PasswordsWatchNote::Case::reused:
      return {note.with + " uses the same password.", "If one site leaks it, both accounts are open.", "Fix it"};
    case PasswordsWatchNote::Case::old:
      return {"Not changed since " + std::to_string(note.since) + ".",
              "Change it next time you sign in; Halvo saves the new one.", "See Watch"};
    case PasswordsWatchNote::Case::breached:
      return {"This password is in a known breach.", "Change it on " + std::string(site) + ".", "Change it"};
    case PasswordsWatchNote::Case::weak:
      return {"This password is easy to guess.", "Make a strong one and change it on the site.", "Fix it"};
  }
  return {};
}

std::string PasswordsDetailState::siblingsHeader(std::int64_t count, std::string_view site) {
  return std::to_string(count) + " logins on " + std::string(site) + ", last used first";
}

std::optional<std::string> PasswordsDetailState::codeSentence(const std::vector<std::string>& withCode,
                                                              std::int64_t logins) {
  if (withCode.empty()) return std::nullopt;
  if (static_cast<std::int64_t>(withCode.size()) >= logins) return "The code that follows comes from the login you picked.";
  return "The code that follows comes from the login you picked: here only " + withCode.front() + " has one.";
}

std::string PasswordsDetailState::failureLog(std::string_view action, std::string_view site,
                                             const PasswordsWriteError& error) {
  return "Halvo Passwords: " + std::string(action) + " failed (site " + std::string(site) + "; " + error.logText() + ")";
}

std::string PasswordsDetailState::largeTypeLog(std::string_view site, std::optional<std::string> unlockedAt) {
  return "Halvo Passwords: showed a password in large type (site " + std::string(site) + "; " +
         (unlockedAt ? "unlocked with Touch ID at " + *unlockedAt : std::string("unlocked with Touch ID")) + ")";
}

std::string PasswordsDetailState::offerPreviewLog(std::string_view site, std::int64_t count) {
  return "Halvo Passwords: notch offer preview asked (site " + std::string(site) + "; " + std::to_string(count) +
         " logins there)";
}

std::string PasswordsDetailState::mergedConflictLog(std::string_view site, std::optional<std::int64_t> minutesApart) {
  std::string what = "password changed on 2 devices";
  if (minutesApart) what += " " + std::to_string(*minutesApart) + " min apart";
  return "Halvo Passwords: merged a conflict (site " + std::string(site) + "; " + what +
         ", kept the newer, saved the other in History)";
}

std::tuple<int, int, int> PasswordsDetailState::characterCounts(std::string_view text) {
  int letters = 0, digits = 0, symbols = 0;
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    const double value = u_getNumericValue(c);
    if (value != U_NO_NUMERIC_VALUE && value == std::floor(value)) ++digits;
    else if (u_isalpha(c)) ++letters;
    else ++symbols;
  }
  return {letters, digits, symbols};
}

}  // namespace halvo
