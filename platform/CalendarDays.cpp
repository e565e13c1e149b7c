/*
 * Answers questions about local days by setting up a fresh ICU calendar for each call, in the
 * wanted zone, and reading or changing its fields. ICU works the date out from the time or the
 * time from the fields, so zone offsets and clock changes are never computed here. No calendar is
 * shared between calls.
 */
#include "platform/CalendarDays.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>
#include <string>

namespace halvo::platform {
namespace {

// A Gregorian calendar in the zone, at the time when one is given.
std::unique_ptr<icu::GregorianCalendar> civilCalendar(std::string_view timeZone, std::optional<double> ms) {
  // The calendar's constructor adopts this pointer, so it must not be deleted here.
  icu::TimeZone* zone =
      timeZone.empty()
          ? icu::TimeZone::createDefault()
          : icu::TimeZone::createTimeZone(
                icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size()))));
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);
  if (U_FAILURE(status)) return nullptr;
  if (ms) calendar->setTime(static_cast<UDate>(*ms), status);
  if (U_FAILURE(status)) return nullptr;
  return calendar;
}

}  // namespace

std::optional<CivilDate> civilDate(double ms, std::string_view timeZone) {
  const auto calendar = civilCalendar(timeZone, ms);
  if (!calendar) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // ICU counts months from 0, hence the 1 added here and taken off again in startOfDate. A failure
  // in one call stays in `status`, so one check after the last is enough.
  CivilDate date{calendar->get(UCAL_EXTENDED_YEAR, status), calendar->get(UCAL_MONTH, status) + 1,
                 calendar->get(UCAL_DATE, status)};
  if (U_FAILURE(status)) return std::nullopt;
  return date;
}

std::optional<double> startOfDay(double ms, std::string_view timeZone) {
  const auto calendar = civilCalendar(timeZone, ms);
  if (!calendar) return std::nullopt;
  calendar->set(UCAL_HOUR_OF_DAY, 0);
  calendar->set(UCAL_MINUTE, 0);
  calendar->set(UCAL_SECOND, 0);
  calendar->set(UCAL_MILLISECOND, 0);
  UErrorCode status = U_ZERO_ERROR;
  // The fields set above take effect here, when ICU computes the time from them.
  const UDate start = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return start;
}

std::optional<double> startOfDate(CivilDate date, std::string_view timeZone) {
  const auto calendar = civilCalendar(timeZone, std::nullopt);
  if (!calendar) return std::nullopt;
  // A new calendar holds the present moment; without clearing it, the current hour and minute
  // would stay in the result.
  calendar->clear();
  calendar->set(UCAL_EXTENDED_YEAR, date.year);
  calendar->set(UCAL_MONTH, date.month - 1);
  // Out-of-range values roll over: 30 February 2024 becomes 1 March, and month 13 the next
  // January.
  calendar->set(UCAL_DATE, date.day);
  UErrorCode status = U_ZERO_ERROR;
  const UDate start = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return start;
}

std::optional<int> daysBetween(double fromMs, double toMs, std::string_view timeZone) {
  const auto calendar = civilCalendar(timeZone, fromMs);
  if (!calendar) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // The Julian day is the local day's number: a subtraction counts the days between.
  const int32_t from = calendar->get(UCAL_JULIAN_DAY, status);
  // Moves the same calendar on, so `from` has to be read before this.
  calendar->setTime(static_cast<UDate>(toMs), status);
  const int32_t to = calendar->get(UCAL_JULIAN_DAY, status);
  if (U_FAILURE(status)) return std::nullopt;
  // From 23:59 to 00:01 the next day is 1, and a day of 23 or 25 hours still counts as one.
  return to - from;
}

}  // namespace halvo::platform
