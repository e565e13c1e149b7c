/*
 * Turns the offer's plain values into words: sentences and button titles for a problem, short
 * names for the log, and the line telling when a login was last used. All of it depends only on
 * the values passed in, apart from the local time zone when none is named. Times pass through
 * `offerMillis` to the calendar helpers, so days and clock readings follow the same zone.
 */
#include "passwords/offer/PasswordsOffer.hpp"

#include <array>
#include <chrono>
#include <cstdio>

#include "platform/CalendarDays.hpp"
#include "platform/LocaleFormat.hpp"

namespace halvo {

using PK = PasswordsOfferProblem::Kind;
using SK = PasswordsOffer::State::Kind;

// Only the lookalike texts read `savedSite` and `name`. A new kind needs a case here, in
// `fixTitle` and in `logName`; without one each returns an empty text.
std::string PasswordsOfferProblem::sentence() const {
  switch (kind) {
    case PK::notEncrypted: return "This page isn't encrypted, so Halvo won't fill it. Open the https page instead.";
    case PK::lookalike: return "This isn't " + savedSite + ", so Halvo won't fill " + name + "'s logins here.";
    case PK::noPasswordField: return "Halvo couldn't find the password field on this page. Copy the password instead.";
    case PK::touchIDUnavailable: return "Touch ID isn't available with the lid closed. Use your Mac's password.";
    case PK::needsAccessibility:
      return "Halvo needs Accessibility to type your login. Copy the password, or allow Halvo in System Settings.";
    case PK::focusMoved: return "The field lost focus, so Halvo stopped typing.";
    case PK::copyFailed: return "Couldn't copy: macOS refused the clipboard.";
  }
  return {};
}

std::string PasswordsOfferProblem::fixTitle() const {
  switch (kind) {
    case PK::notEncrypted: return "Open https";
    case PK::lookalike: return "Open " + savedSite;
    case PK::noPasswordField: return "Copy password";
    case PK::touchIDUnavailable: return "Use password";
    case PK::needsAccessibility: return "Open Settings";
    case PK::focusMoved: return "Fill in again";
    case PK::copyFailed: return "Try again";
  }
  return {};
}

std::string_view PasswordsOfferProblem::logName() const {
  switch (kind) {
    case PK::notEncrypted: return "failHttp";
    case PK::lookalike: return "lookalike";
    case PK::noPasswordField: return "failFill";
    case PK::touchIDUnavailable: return "failTouch";
    case PK::needsAccessibility: return "needsAccessibility";
    case PK::focusMoved: return "focusMoved";
    case PK::copyFailed: return "copyFailed";
  }
  return {};
}

bool PasswordsOfferProblem::hasCard() const {
  return kind == PK::notEncrypted || kind == PK::lookalike || kind == PK::noPasswordField ||
         kind == PK::touchIDUnavailable;
}

std::string PasswordsOfferProblem::lookalikeDetail(std::string_view site) const {
  return "Your " + name + " logins are saved for " + savedSite + ". This page is at " + std::string(site) +
         ", a different site.";
}

std::string_view toString(SK kind) {
  switch (kind) {
    case SK::code: return "code";
    case SK::problem: return "problem";
    case SK::offering: return "offering";
    case SK::locked: return "locked";
    case SK::waiting: return "waiting";
    case SK::filling: return "filling";
    case SK::filled: return "filled";
    case SK::copied: return "copied";
  }
  return {};
}

// The index is not trusted to fit the list: -1, or 3 with two logins, gives the first. The pointer
// leads into `logins` and ends when that list changes.
const PasswordsOffer::Login* PasswordsOffer::selectedLogin() const {
  if (logins.empty()) return nullptr;
  if (selected >= 0 && std::size_t(selected) < logins.size()) return &logins[std::size_t(selected)];
  return &logins.front();
}

std::string PasswordsOffer::logDescription() const {
  switch (state.kind) {
    case SK::code: {
      if (!state.code) return "code:offer";
      using CK = CodeOffer::State::Kind;
      const auto& c = *state.code;
      // The state is looked at before the number of accounts, so a locked offer with two accounts
      // logs "code:locked", not "code:pick".
      if (c.state.is(CK::locked) || c.state.is(CK::unlocking)) return "code:locked";
      if (c.state.is(CK::filling)) return "code:filling";
      if (c.state.is(CK::filled)) return "code:filled";
      return c.accounts.size() > 1 ? "code:pick" : "code:offer";
    }
    // A problem state that carries no problem logs the same word as a missing password field.
    case SK::problem: return "problem:" + std::string(state.problem ? state.problem->logName() : "failFill");
    case SK::filling: return "filling";
    case SK::filled: return "filled";
    // Offering, locked, waiting and copied share these words; the log tells them apart only by one
    // login or several, and an empty list reads "login".
    default: return logins.size() > 1 ? "logins" : "login";
  }
}

namespace {

// Milliseconds since the clock's epoch, with any finer part dropped; the calendar helpers take
// them as a double.
double offerMillis(PasswordsOffer::Date date) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

}  // namespace

std::string PasswordsOffer::monthName(int month) {
  static constexpr std::array<const char*, 12> names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Months count from 1, so 0 or 13 gives an empty name instead of reading outside the table.
  if (month < 1 || month > 12) return {};
  return names[std::size_t(month - 1)];
}

std::string PasswordsOffer::clockText(Date date, std::string_view zone) {
  const auto wall = platform::wallTime(offerMillis(date), zone);
  // When the wall time can't be had, the text is "0:00". The hour is on the 24-hour clock without
  // padding and the minute always has two digits: "9:05".
  const int hour = wall ? wall->hour : 0;
  const int minute = wall ? wall->minute : 0;
  char out[16];
  std::snprintf(out, sizeof out, "%d:%02d", hour, minute);
  return out;
}

std::string PasswordsOffer::usedLine(std::optional<Date> lastUsed, Date now, std::string_view zone) {
  if (!lastUsed) return "not used yet";
  const auto usedDay = platform::civilDate(offerMillis(*lastUsed), zone);
  const auto nowDay = platform::civilDate(offerMillis(now), zone);
  // Yesterday by the calendar, not 24 hours back: a daylight-saving day is 23 or 25 hours.
  const auto days = platform::daysBetween(offerMillis(now), offerMillis(*lastUsed), zone);
  // A date the calendar can't place reads the same as a login never used.
  if (!usedDay || !nowDay || !days) return "not used yet";
  if (*days == 0) return "used today at " + clockText(*lastUsed, zone);
  // The count runs from now to the use, so the past is negative. Used at 23:50 and seen at 0:10 is
  // -1, "used yesterday", though only 20 minutes have passed. A use dated tomorrow is 1 and gets
  // the dated form.
  if (*days == -1) return "used yesterday";
  // The year is added when the calendar years differ, however near the days: 28 Dec 2024 seen on 3
  // Jan 2025 reads "used 28 Dec 2024", and 3 Mar seen in June of its own year reads "used 3 Mar".
  std::string line = "used " + std::to_string(usedDay->day) + " " + monthName(usedDay->month);
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (usedDay->year != nowDay->year) line += " " + std::to_string(usedDay->year);
#pragma GCC diagnostic pop
  return line;
}

// Built on the first call and kept for the program's life, so the reference stays good. A bullet
// takes three bytes in UTF-8: size() is 30 here, not 10.
const std::string& PasswordsOffer::shortDots() {
  static const std::string dots = [] {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "\u2022";
    return s;
  }();
  return dots;
}

const std::string& PasswordsOffer::longDots() {
  static const std::string dots = shortDots() + shortDots();
  return dots;
}

std::string_view PasswordsOfferAction::logName() const {
  switch (kind) {
    case Kind::select: return "passwords.select";
    case Kind::pointerOverPeek: return "passwords.pointerOverPeek";
    case Kind::fill: return "passwords.fill";
    case Kind::copy: return "passwords.copy";
    case Kind::dismiss: return "passwords.dismiss";
    case Kind::fix: return "passwords.fix";
  }
  // Reached only by a value outside the enum; the log line then carries the bare prefix.
  return "passwords";
}

}  // namespace halvo
