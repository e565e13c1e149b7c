#pragma once
// The values of the second sign-in step: the pending sign-in the service hands back, the
// code or backup code the user gives, and every way the step can fail, with the user's
// sentence and a log reason that never holds what was typed or the handle.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Clock.hpp"

namespace halvo {

using WallTime = platform::Clock::WallTime;

// Milliseconds since 1970 as a date (the wire's form), and back (rounded down).
WallTime dateFromMillis(double millis);
std::int64_t millisFromDate(WallTime date);

struct TwoStepPending {
  std::string handle;  // never empty; a secret
  WallTime until;
  std::vector<std::string> ways;
  std::optional<WallTime> slowOffAt;
  bool operator==(const TwoStepPending&) const = default;

  // From the body of a refused e-mail sign-in; none unless it is a two-step request
  // with a handle.
  static std::optional<TwoStepPending> fromLoginAnswer(std::string_view body, WallTime now);
};

struct TwoStepFailure {
  enum class Kind { clockOff, paused, wrongCode, backupWrong, backupUsed, expired, tooShort, noBackup, network, server };
  Kind kind = Kind::server;
  std::int64_t minutesOff = 0;  // clockOff
  WallTime pausedUntil{};       // paused
  bool operator==(const TwoStepFailure& o) const {
    if (kind != o.kind) return false;
    if (kind == Kind::clockOff) return minutesOff == o.minutesOff;
    if (kind == Kind::paused) return pausedUntil == o.pausedUntil;
    return true;
  }
  static TwoStepFailure of(Kind k) { return {k, 0, {}}; }
  static TwoStepFailure clockOff(std::int64_t minutes) { return {Kind::clockOff, minutes, {}}; }
  static TwoStepFailure paused(WallTime until) { return {Kind::paused, 0, until}; }

  // From the body of a refused answer; the HTTP status plays no part.
  static TwoStepFailure fromServerAnswer(std::string_view body, WallTime now);
  // `timeZone`: an ICU zone id; empty for the current one.
  std::string message(std::string_view timeZone = {}) const;
  std::string logReason() const;
};

struct TwoStepAnswer {
  enum class Kind { code, backup };
  Kind kind = Kind::code;
  std::string text;
  bool operator==(const TwoStepAnswer&) const = default;

  // Keeps the characters that are numbers (any script); exactly six or tooShort.
  static std::variant<TwoStepAnswer, TwoStepFailure> fromCode(std::string_view typed);
  // Trimmed; empty gives noBackup.
  static std::variant<TwoStepAnswer, TwoStepFailure> fromBackup(std::string_view typed);
};

// "H:mm" under en_US_POSIX; "EEE d MMM" under en_GB, " at ", and the pause time.
std::string pauseTimeText(WallTime date, std::string_view timeZone = {});
std::string turnOffDateText(WallTime date, std::string_view timeZone = {});

}  // namespace halvo
