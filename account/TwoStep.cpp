/*
 * Turns the server's JSON answers and the user's typing into typed values, and those values into
 * text. A refused sign-in becomes a TwoStepPending; typed text becomes a TwoStepAnswer, or a
 * failure found without asking the server; a refused answer becomes a TwoStepFailure, which words
 * itself once for the user and once for the log. Nothing here keeps state or reads the clock: the
 * caller passes `now`, which counts only when an answer lacks its time.
 */
#include "account/TwoStep.hpp"

#include <cmath>
#include <memory>

#include "account/AccountJson.hpp"
#include "account/AccountServices.hpp"
#include "platform/LocaleFormat.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

// The value stays a double until the cast to the clock's own tick, so a fraction of a millisecond
// is not dropped beforehand.
WallTime dateFromMillis(double millis) {
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double, std::milli>(millis)));
}

// Floor rounds down before 1970 too: half a millisecond before it gives -1, where a plain cast
// would give 0.
std::int64_t millisFromDate(WallTime date) {
  return std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

// A body without an `error` text fails the first test as well, so an unrelated refusal gives none.
std::optional<TwoStepPending> TwoStepPending::fromLoginAnswer(std::string_view body, WallTime now) {
  auto o = accountjson::object(body);
  if (accountjson::text(o, "error") != "twostep_needed") return std::nullopt;
  auto handle = accountjson::text(o, "pending");
  if (!handle || handle->empty()) return std::nullopt;
  TwoStepPending p;
  p.handle = *handle;
  auto until = accountjson::number(o, "until");
  // With no `until`, the sign-in is taken to last 600 seconds, the 10 minutes that the expired
  // message names.
  p.until = until ? dateFromMillis(*until) : now + std::chrono::seconds(600);
  p.ways = accountjson::texts(o, "ways").value_or(std::vector<std::string>{"code", "backup"});
  // Stays unset unless `slowPath` is there and has a number in `offAt`.
  if (const auto* slow = accountjson::member(o, "slowPath"))
    if (auto off = accountjson::number(*slow, "offAt")) p.slowOffAt = dateFromMillis(*off);
  return p;
}

// Only the `error` word picks the kind. A body without one reads as an empty word and falls
// through to `server`.
TwoStepFailure TwoStepFailure::fromServerAnswer(std::string_view body, WallTime now) {
  auto o = accountjson::object(body);
  auto error = accountjson::text(o, "error").value_or("");
  if (error == "twostep_clock") {
    auto minutes = accountjson::integer(o, "minutesOff");
    // The sign is dropped because the message only says how far off the code is: -7 and 7 both
    // give 7. Without a number it says 4.
    return clockOff(minutes ? (*minutes < 0 ? -*minutes : *minutes) : 4);
  }
  if (error == "twostep_paused") {
    auto until = accountjson::number(o, "until");
    return paused(until ? dateFromMillis(*until) : now + std::chrono::seconds(600));
  }
  if (error == "backup_wrong") return of(Kind::backupWrong);
  if (error == "backup_used") return of(Kind::backupUsed);
  if (error == "signin_expired") return of(Kind::expired);
  // A request the server calls malformed is shown as a wrong code, so the user is asked to type it
  // again.
  if (error == "twostep_wrong" || error == "bad_request") return of(Kind::wrongCode);
  return of(Kind::server);
}

// `timeZone` matters only for the pause, the one sentence with a time in it. The switch has no
// default, so a compiler can warn when a new Kind has no sentence.
std::string TwoStepFailure::message(std::string_view timeZone) const {
  switch (kind) {
    case Kind::clockOff:
      return "That code is " + std::to_string(minutesOff) +
             " minutes off, so the clock on the device with your authenticator app is wrong. Set it to update by "
             "itself, then type the new code.";
    case Kind::paused:
      return "Five codes in a row didn't work, so signing in is paused until " + pauseTimeText(pausedUntil, timeZone) +
             ". That stops anyone guessing.";
    case Kind::wrongCode: return "That code didn't work. Codes change every 30 seconds, so type the one showing now.";
    case Kind::backupWrong: return "That backup code didn't work. Type it as it's written, with or without the dash.";
    case Kind::backupUsed: return "That backup code was used before. Each one works once, so type another.";
    case Kind::expired: return "That sign-in took longer than 10 minutes, so it ended. Sign in again.";
    case Kind::tooShort: return "Type all 6 digits the authenticator app shows.";
    case Kind::noBackup: return "Type one of the backup codes you saved, such as 7VN4-PJ3R.";
    case Kind::network:
      return "Halvo can't reach its server, so the code wasn't checked. Check the connection and try again.";
    case Kind::server: return "Something went wrong checking the code. Try again.";
  }
  return {};
}

std::string TwoStepFailure::logReason() const {
  switch (kind) {
    case Kind::clockOff: return "matched a step " + std::to_string(minutesOff) + " minutes off; the device clock is off";
    case Kind::paused: return "paused after 5 wrong codes";
    case Kind::wrongCode: return "no match for the current, last or next 30-second step";
    case Kind::backupWrong: return "no match among the unused ones";
    case Kind::backupUsed: return "used before; each works once";
    case Kind::expired: return "the sign-in handle is over 10 minutes old or used";
    case Kind::tooShort: return "fewer than 6 digits typed";
    case Kind::noBackup: return "nothing typed";
    case Kind::network: return "no answer from the server";
    case Kind::server: return "an answer Halvo does not know";
  }
  return {};
}

// "123 456" and "123-456" both give "123456"; five or seven digits give tooShort. The count is of
// characters, not bytes, since a digit of another script can take several bytes in `out`.
std::variant<TwoStepAnswer, TwoStepFailure> TwoStepAnswer::fromCode(std::string_view typed) {
  std::string out;
  int count = 0;
  for (const char32_t c : platform::codePoints(typed)) {
    if (platform::isNumber(c)) {
      platform::appendCodePoint(out, c);
      ++count;
    }
  }
  if (count != 6) return TwoStepFailure::of(TwoStepFailure::Kind::tooShort);
  return TwoStepAnswer{Kind::code, out};
}

// Only the ends are trimmed. A dash or a space inside is sent as typed, and no format is checked
// here.
std::variant<TwoStepAnswer, TwoStepFailure> TwoStepAnswer::fromBackup(std::string_view typed) {
  auto trimmed = trimmedSpaces(typed);
  if (trimmed.empty()) return TwoStepFailure::of(TwoStepFailure::Kind::noBackup);
  return TwoStepAnswer{Kind::backup, trimmed};
}

namespace {
// A date that can't be formatted gives empty text, so callers have no error to handle.
std::string format(WallTime date, const char* pattern, const char* locale, std::string_view timeZone) {
  return platform::formatDatePattern(static_cast<double>(millisFromDate(date)), pattern, locale, timeZone).value_or("");
}
}  // namespace

// A 24-hour time with no leading zero on the hour, such as 9:05 or 14:30, whatever the user's
// locale.
std::string pauseTimeText(WallTime date, std::string_view timeZone) {
  return format(date, "H:mm", "en_US_POSIX", timeZone);
}

// Gives text such as "Tue 3 Mar at 9:05", with both halves in the same time zone.
std::string turnOffDateText(WallTime date, std::string_view timeZone) {
  return format(date, "EEE d MMM", "en_GB", timeZone) + " at " + pauseTimeText(date, timeZone);
}

}  // namespace halvo
