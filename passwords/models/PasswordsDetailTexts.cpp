// The words of a login's detail screens: times and days, origins and uses, History
// labels, failure sentences, Watch advice and the detail's log lines. English and fixed;
// only the item limit is written for the locale.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "passwords/models/PasswordsDetailState.hpp"
#include "platform/TextPattern.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// Indexed by month minus one. The names are fixed English, so the calendar's locale has no effect
// on dayText().
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Compares calendar days, not elapsed time: 23:59 and 00:01 two minutes later are different days.
// Both sides must come from the same calendar, or their offsets would not agree.
bool sameDay(const PasswordsCalendar::Parts& a, const PasswordsCalendar::Parts& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

}  // namespace

// The offset is looked up for the date being shown, not for the present, so a summer date read in
// winter still gets its summer clock time.
PasswordsCalendar PasswordsCalendar::current() {
  return {[](PasswordsDate date) -> std::int64_t {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&t, &local);
    // Seconds east of UTC, positive to the east, which is the sign parts() expects when it adds
    // the offset.
    return local.tm_gmtoff;
  }, {}};
}

PasswordsCalendar PasswordsCalendar::utc() {
  return {[](PasswordsDate) -> std::int64_t { return 0; }, {}};
}

// Shifts the moment by its offset and then reads the result as if it were UTC. With an offset of
// 3600, 23:30 UTC becomes 0:30 on the next day. An empty utcOffset counts as UTC.
PasswordsCalendar::Parts PasswordsCalendar::parts(PasswordsDate date) const {
  using namespace std::chrono;
  const auto shifted = date + seconds(utcOffset ? utcOffset(date) : 0);
  // floor rounds towards the past, so a moment before 1970 also lands in its own day and the time
  // within the day is never negative. A plain cast would round towards zero and give the day
  // after.
  const auto day = floor<days>(shifted);
  const year_month_day ymd{day};
  const auto inDay = floor<minutes>(shifted - day);
  Parts p;
  p.year = static_cast<int>(ymd.year());
  p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  // Whole minutes since midnight, seconds dropped: 869 gives hour 14 and minute 29.
  p.hour = static_cast<int>(inDay.count() / 60);
  p.minute = static_cast<int>(inDay.count() % 60);
  return p;
}

// 24-hour time with the minute padded and the hour not, as in "9:05".
std::string PasswordsDetailState::clockTime(PasswordsDate date, const PasswordsCalendar& calendar) {
  const auto p = calendar.parts(date);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d:%02d", p.hour, p.minute);
  return buffer;
}

std::string PasswordsDetailState::dayText(PasswordsDate date, const PasswordsCalendar& calendar, bool withYear) {
  const auto p = calendar.parts(date);
  // parts() already gives months 1 to 12; the clamp keeps the index inside the table for any other
  // value.
  const int month = std::clamp(p.month - 1, 0, 11);
  std::string out = std::to_string(p.day) + " " + kMonths[month];
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (withYear) out += " " + std::to_string(p.year);
#pragma GCC diagnostic pop
  return out;
}

// Picks the wording by calendar day: 23:50 read at 0:10 is "yesterday at 23:50", though only
// twenty minutes have passed. A date later than today gets the plain day text.
std::string PasswordsDetailState::whenText(PasswordsDate date, PasswordsDate now, const PasswordsCalendar& calendar) {
  const auto d = calendar.parts(date);
  const auto n = calendar.parts(now);
  if (sameDay(d, n)) return "today at " + clockTime(date, calendar);
  using namespace std::chrono;
  // Steps back one civil day through sys_days, which carries over months and years: 1 March 2024
  // gives 29 February, 1 January gives 31 December. Taking 24 hours off the moment instead could
  // miss the right day when the clocks change.
  const auto yesterday = year_month_day{sys_days{year{n.year} / month{static_cast<unsigned>(n.month)} /
                                                 day{static_cast<unsigned>(n.day)}} - days{1}};
  if (d.year == static_cast<int>(yesterday.year()) && d.month == static_cast<int>(static_cast<unsigned>(yesterday.month())) &&
      d.day == static_cast<int>(static_cast<unsigned>(yesterday.day())))
    return "yesterday at " + clockTime(date, calendar);
  // The year shows only when it differs from the current one. Yesterday is tested before this, so
  // 31 December read on 1 January still says "yesterday".
  return dayText(date, calendar, d.year != n.year);
}

// No value means the browser has no name to show, and each caller words that itself: useLine() and
// replacedLine() leave the browser out, originLine() says "your browser".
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
  // Unlike whenText(), this has no "yesterday", and any day but today carries its year, even the
  // current one.
  auto part = [&](PasswordsDate d) {
    return sameDay(calendar.parts(d), calendar.parts(now)) ? "today at " + clockTime(d, calendar)
                                                           : dayText(d, calendar, true);
  };
  switch (source.kind) {
    case PasswordsSource::Case::savedInBrowser:
      return "Saved in " + browserName(source.browser).value_or("your browser") + " " + part(createdAt);
    case PasswordsSource::Case::imported:
      // An import is dated by when it was imported; the other kinds use the login's creation date.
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
  // An absent browser and one without a name both fall through to the shorter line below.
  if (browser)
    if (auto name = browserName(*browser)) return "Replaced in " + *name + " on " + mac;
  return "Replaced on " + mac;
}

// Zero is written as "no" and takes the plural, since only 1 picks the singular: "no digits", "1
// digit", "2 digits".
std::string PasswordsDetailState::countPhrase(std::int64_t count, std::string_view one, std::string_view many) {
  return (count == 0 ? std::string("no") : std::to_string(count)) + " " + std::string(count == 1 ? one : many);
}

// The wording for the screen; failureLog() takes the same error's logText() instead.
std::string PasswordsDetailState::sentence(const PasswordsWriteError& error) { return error.userText(); }

// Each kind reads its own part of the note: `with` for a reused password, `since` for an old one.
// The site is used only for a breach. A kind outside the enum gives an empty Advice.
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

// Nothing is sorted here, so the list under this header has to arrive with the last used login
// first.
std::string PasswordsDetailState::siblingsHeader(std::int64_t count, std::string_view site) {
  return std::to_string(count) + " logins on " + std::string(site) + ", last used first";
}

std::optional<std::string> PasswordsDetailState::codeSentence(const std::vector<std::string>& withCode,
                                                              std::int64_t logins) {
  // Must come first: the last line calls front(), which needs at least one entry.
  if (withCode.empty()) return std::nullopt;
  // When every login has a code there is nothing to single out. One label for two logins goes on
  // to the sentence that names it.
  if (static_cast<std::int64_t>(withCode.size()) >= logins) return "The code that follows comes from the login you picked.";
  return "The code that follows comes from the login you picked: here only " + withCode.front() + " has one.";
}

std::string PasswordsDetailState::failureLog(std::string_view action, std::string_view site,
                                             const PasswordsWriteError& error) {
  return "Halvo Passwords: " + std::string(action) + " failed (site " + std::string(site) + "; " + error.logText() + ")";
}

// The time arrives already formatted; without it the line keeps the unlock and drops the "at"
// part.
std::string PasswordsDetailState::largeTypeLog(std::string_view site, std::optional<std::string> unlockedAt) {
  return "Halvo Passwords: showed a password in large type (site " + std::string(site) + "; " +
         (unlockedAt ? "unlocked with Touch ID at " + *unlockedAt : std::string("unlocked with Touch ID")) + ")";
}

std::string PasswordsDetailState::offerPreviewLog(std::string_view site, std::int64_t count) {
  return "Halvo Passwords: notch offer preview asked (site " + std::string(site) + "; " + std::to_string(count) +
         " logins there)";
}

// Without an interval the line leaves it out, while an interval of zero is still written as "0 min
// apart".
std::string PasswordsDetailState::mergedConflictLog(std::string_view site, std::optional<std::int64_t> minutesApart) {
  std::string what = "password changed on 2 devices";
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (minutesApart) what += " " + std::to_string(*minutesApart) + " min apart";
#pragma GCC diagnostic pop
  return "Halvo Passwords: merged a conflict (site " + std::string(site) + "; " + what +
         ", kept the newer, saved the other in History)";
}

namespace {

// A pattern that does not compile counts as not found, so strength() would skip that deduction
// rather than fail. `whole` asks for a match of the entire text instead of a part of it.
bool regexFinds(const char* pattern, std::string_view text, bool whole) {
  const auto p = platform::TextPattern::compile(pattern);
  if (!p) return false;
  return whole ? p->matches(text) : p->finds(text);
}

}  // namespace

PasswordsDetailState::CharacterClass PasswordsDetailState::characterClass(std::string_view character) {
  std::size_t at = 0;
  // None (U+FFFF) for an empty text, U+FFFD for a sequence that is not UTF-8.
  const char32_t c = character.empty() ? U'\uFFFF' : platform::nextCodePoint(character, at).value_or(U'\uFFFD');
  // Tested before the letter check, so a character that is both a numeral and a letter counts as a
  // digit. A fraction such as one half has a value but not a whole one, and goes on to the checks
  // below.
  if (const auto value = platform::numericValue(c); value && *value == std::floor(*value)) return CharacterClass::digit;
  if (platform::isLetter(c)) return CharacterClass::letter;
  return CharacterClass::symbol;
}

// Every character falls in exactly one class, so the three counts add up to the number of
// characters. characterSummary() relies on this for its total.
std::tuple<int, int, int> PasswordsDetailState::characterCounts(std::string_view text) {
  int letters = 0, digits = 0, symbols = 0;
  for (const auto& g : platform::characterTexts(text)) {
    switch (characterClass(g)) {
      case CharacterClass::digit: ++digits; break;
      case CharacterClass::letter: ++letters; break;
      case CharacterClass::symbol: ++symbols; break;
    }
  }
  return {letters, digits, symbols};
}

std::vector<std::string> PasswordsDetailState::characterSummary(int letters, int digits, int symbols) {
  return {std::to_string(letters + digits + symbols) + " characters: ", countPhrase(letters, "letter", "letters"),
          countPhrase(digits, "digit", "digits"), countPhrase(symbols, "symbol", "symbols")};
}

std::vector<std::string> PasswordsDetailState::characters(std::string_view text) { return platform::characterTexts(text); }

std::vector<std::vector<std::pair<int, std::string>>> PasswordsDetailState::largeTypeRows(std::string_view text) {
  const auto chars = platform::characterTexts(text);
  std::vector<std::vector<std::pair<int, std::string>>> rows;
  const std::size_t n = chars.size();
  // An empty text would make the row count zero, and the width below divides by it.
  if (n == 0) return rows;
  const std::size_t count = (n + 7) / 8;
  // Both divisions round up: 17 characters need 3 rows, and a width of 6 gives rows of 6, 6 and 5
  // rather than 8, 8 and 1. The width cannot pass eight, because there are enough rows to hold all
  // characters at eight each.
  const std::size_t width = (n + count - 1) / count;
  for (std::size_t i = 0; i < n; i += width) {
    std::vector<std::pair<int, std::string>> row;
    // The position is zero-based, runs on across rows and counts characters, not bytes.
    for (std::size_t j = i; j < std::min(n, i + width); ++j) row.emplace_back(static_cast<int>(j), chars[j]);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Estimates bits as length times log2 of the character pool, then lowers them for common patterns.
// "Summer2024" starts near 59.5, is capped at 30 as a word with a short tail, loses 12 for the
// year and ends at 18, which scores 0.
int PasswordsDetailState::strength(std::string_view text) {
  const auto chars = platform::characterTexts(text);
  if (chars.empty()) return 0;
  bool lower = false, upper = false, digit = false, other = false;
  for (const auto& g : chars) {
    // Only a one-byte character can be a plain ASCII letter or digit. An accented letter or an
    // emoji takes more bytes and counts as `other`.
    const bool one = g.size() == 1;
    const char c = g[0];
    if (one && c >= 'a' && c <= 'z') lower = true;
    else if (one && c >= 'A' && c <= 'Z') upper = true;
    else if (one && c >= '0' && c <= '9') digit = true;
    else other = true;
  }
  // Each kind that appears adds its whole size once, however often it is used: lower case with
  // digits gives 36.
  const int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0);
  double bits = static_cast<double>(chars.size()) * std::log2(std::max(pool, 2));
  // Has to run before the deductions, so that they come off the capped value. min() leaves a text
  // that is already lower as it is. From 14 characters on, the cap no longer applies.
  if (chars.size() < 14 && regexFinds("[A-Za-z]+[0-9!]{0,5}", text, true)) bits = std::min(bits, 30.0);
  // Found anywhere in the text and taken off once, however many matches there are; the same holds
  // for the run of three equal characters below.
  if (regexFinds("(19|20)\\d\\d", text, false)) bits -= 12;
  if (regexFinds("(.)\\1\\1", text, false)) bits -= 10;
  // Each limit belongs to the higher score: exactly 28 bits gives 1. Bits can be negative here, as
  // for "111", and score 0.
  if (bits < 28) return 0;
  if (bits < 36) return 1;
  if (bits < 60) return 2;
  if (bits < 80) return 3;
  return 4;
}

std::string_view PasswordsDetailState::strengthWord(int score) {
  static constexpr std::string_view words[] = {"Very weak", "Weak", "Fair", "Strong", "Very strong"};
  // The clamp keeps any score inside the table. The words are static, so the returned view stays
  // valid.
  return words[std::clamp(score, 0, 4)];
}

std::string PasswordsDetailState::historyHeader(std::int64_t count) {
  // Handled apart, since countPhrase() would turn zero into "no older passwords, newest first".
  if (count == 0) return "No older passwords yet";
  return countPhrase(count, "older password", "older passwords") + ", newest first";
}

// Cuts the owner from a device name, so "Kitchen's iMac" becomes "iMac", with a straight or a
// curly apostrophe. The mark includes the space after the s. If nothing but blanks follows it, or
// there is no mark, the whole name is kept.
std::string PasswordsDetailState::shortDeviceName(std::string_view name) {
  for (std::string_view mark : {std::string_view("'s "), std::string_view("\u2019s ")}) {
    const auto at = name.find(mark);
    if (at == std::string_view::npos) continue;
    const std::string rest = PasswordsModel::trimmed(name.substr(at + mark.size()));
    if (!rest.empty()) return rest;
  }
  return std::string(name);
}

std::string PasswordsDetailState::conflictSentence(const PasswordsDetailConflict& conflict,
                                                   const PasswordsCalendar& calendar) {
  const std::string device = shortDeviceName(conflict.device);
  const std::string kept = ". Halvo kept the " + device + "'s and saved this Mac's in History.";
  // With only the other device's time known, the sentence gives that one and calls it the newer.
  if (!conflict.mineAt) return "Changed on two devices, the newer at " + clockTime(conflict.theirsAt, calendar) + kept;
  // Times are put in order whichever device they came from: theirs at 14:32 and mine at 14:05 read
  // "at 14:05 and 14:32".
  const auto earlier = std::min(conflict.theirsAt, *conflict.mineAt);
  const auto later = std::max(conflict.theirsAt, *conflict.mineAt);
  return "Changed on two devices at " + clockTime(earlier, calendar) + " and " + clockTime(later, calendar) + kept;
}

}  // namespace halvo
