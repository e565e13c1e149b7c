/*
 * Turns times and numbers into UTF-8 text through ICU. An empty locale or zone name is resolved to
 * ICU's default, then date, number and calendar calls look up their ICU object in a cache kept per
 * thread, while pattern lookup, relative times, calendar differences and symbols build a fresh one
 * for each call. Formatting by skeleton runs through the pattern path once the pattern is known.
 * An ICU failure comes back as an empty optional, so callers need no ICU types or status codes.
 */
#include "platform/LocaleFormat.hpp"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>

namespace halvo::platform {
namespace {

// The length goes along with the pointer, so the view need not end in a null byte.
icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Copied into a string first because icu::Locale reads up to a null byte, which a view does not
// promise.
icu::Locale localeNamed(std::string_view name) {
  return name.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(name).c_str());
}

// The caller owns the zone: it either keeps it, or releases it into an ICU object that adopts and
// later deletes it.
std::unique_ptr<icu::TimeZone> zoneNamed(std::string_view name) {
  return std::unique_ptr<icu::TimeZone>(name.empty() ? icu::TimeZone::createDefault()
                                                     : icu::TimeZone::createTimeZone(unicode(name)));
}

// Making a formatter costs more than drawing a list row with it, and one is not safe to share:
// kept per thread, by what it was made from. The key holds the locale and zone as they resolve,
// so a change of the default locale or zone makes a new one.
template <typename Formatter>
class Made {
 public:
  // Runs `make` only when the key is absent. The pointer is borrowed: a later get on the same
  // cache may clear the map and delete the formatter, so use it at once and never store it.
  template <typename Make>
  Formatter* get(const std::string& key, Make make) {
    constexpr std::size_t kMostFormatters = 32;
    if (auto it = made_.find(key); it != made_.end()) return it->second.get();
    std::unique_ptr<Formatter> formatter = make();
    // A failure is not stored, so the next call with this key tries again, and the formatters
    // already kept stay.
    if (!formatter) return nullptr;
    // When full, everything goes at once instead of by age: the 33rd distinct key drops the 32
    // held and leaves itself as the only entry.
    if (made_.size() >= kMostFormatters) made_.clear();
    return made_.emplace(key, std::move(formatter)).first->second.get();
  }

 private:
  std::map<std::string, std::unique_ptr<Formatter>> made_;
};

// The newline after each part keeps neighbouring parts from running together: "ab", "c" gives a
// different key from "a", "bc". The result is an owned string, so the parts may be temporaries of
// the calling expression.
std::string keyOf(std::initializer_list<std::string_view> parts) {
  std::string key;
  for (std::string_view part : parts) {
    key += part;
    key += '\n';
  }
  return key;
}

}  // namespace

std::string systemTimeZone();

namespace {

// An empty name becomes "=" and the zone in force now, such as "=Europe/Berlin". Keying on the
// empty name itself would keep returning a formatter made for the old zone after the default had
// changed.
std::string zoneKey(std::string_view name) {
  if (!name.empty()) return std::string(name);
  std::string key(1, '=');
  key.append(systemTimeZone());
  return key;
}

// Takes the null that a failed cache lookup returns, so callers can pass the lookup's result
// straight in.
std::optional<std::string> formatted(icu::DateFormat* format, double ms) {
  if (!format) return std::nullopt;
  icu::UnicodeString out;
  format->format(static_cast<UDate>(ms), out);
  return utf8(out);
}

icu::DateFormat* patternFormat(const icu::UnicodeString& pattern, std::string_view locale, std::string_view timeZone) {
  thread_local Made<icu::DateFormat> made;
  const icu::Locale where = localeNamed(locale);
  // The resolved locale name is used, so an empty locale and an explicit "de_DE" share one
  // formatter while de_DE is the default. The lambda may capture by reference because get calls it
  // before returning or not at all.
  return made.get(keyOf({"pattern", utf8(pattern), where.getName(), zoneKey(timeZone)}),
                  [&]() -> std::unique_ptr<icu::DateFormat> {
                    UErrorCode status = U_ZERO_ERROR;
                    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
                    // The constructor reports failure only through the status, so the object
                    // exists even when it is unusable and must be dropped here.
                    if (U_FAILURE(status)) return nullptr;
                    format->adoptTimeZone(zoneNamed(timeZone).release());
                    return format;
                  });
}

icu::DateFormat::EStyle styleOf(DateStyle style) {
  switch (style) {
    case DateStyle::none: return icu::DateFormat::kNone;
    case DateStyle::shortStyle: return icu::DateFormat::kShort;
    case DateStyle::mediumStyle: return icu::DateFormat::kMedium;
    case DateStyle::longStyle: return icu::DateFormat::kLong;
    case DateStyle::fullStyle: return icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

// An option left unset adds an empty part to the key, which keeps the locale's own choice apart
// from a forced one: en_US with grouping off and two digits gives the parts "en_US", "-" and "2",
// with nothing set "en_US" and two empty ones.
icu::NumberFormat* numberFormat(NumberStyle style, std::string_view locale) {
  thread_local Made<icu::NumberFormat> made;
  const icu::Locale where = localeNamed(locale);
  const std::string grouping = style.grouping ? (*style.grouping ? "g" : "-") : "";
  const std::string digits = style.fractionDigits ? std::to_string(*style.fractionDigits) : "";
  return made.get(keyOf({where.getName(), grouping, digits}), [&]() -> std::unique_ptr<icu::NumberFormat> {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(where, status));
    if (U_FAILURE(status) || !format) return nullptr;
    if (style.grouping) format->setGroupingUsed(*style.grouping);
    if (style.fractionDigits) {
      // Setting both bounds to the same count pads as well as rounds: with two digits in en_US,
      // 1.5 is written 1.50 and 2.346 is written 2.35.
      format->setMinimumFractionDigits(*style.fractionDigits);
      format->setMaximumFractionDigits(*style.fractionDigits);
    }
    return format;
  });
}

}  // namespace

std::string systemTimeZone() {
  const std::unique_ptr<icu::TimeZone> zone = zoneNamed({});
  icu::UnicodeString id;
  if (zone) zone->getID(id);
  return utf8(id);
}

// The generator is built anew on each call and not cached. Code that writes many times with one
// skeleton can fetch the pattern once and pass it to formatDatePattern.
std::optional<std::string> bestDatePattern(std::string_view skeleton, std::string_view locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(localeNamed(locale), status));
  if (U_FAILURE(status) || !generator) return std::nullopt;
  const icu::UnicodeString pattern = generator->getBestPattern(unicode(skeleton), status);
  if (U_FAILURE(status)) return std::nullopt;
  return utf8(pattern);
}

std::optional<std::string> formatDatePattern(double ms, std::string_view pattern, std::string_view locale,
                                             std::string_view timeZone) {
  return formatted(patternFormat(unicode(pattern), locale, timeZone), ms);
}

std::optional<std::string> formatDateSkeleton(double ms, std::string_view skeleton, std::string_view locale,
                                              std::string_view timeZone) {
  const std::optional<std::string> pattern = bestDatePattern(skeleton, locale);
  if (!pattern) return std::nullopt;
  return formatDatePattern(ms, *pattern, locale, timeZone);
}

std::optional<std::string> formatDateStyle(double ms, DateStyle date, DateStyle time, std::string_view locale,
                                           std::string_view timeZone) {
  thread_local Made<icu::DateFormat> made;
  const icu::Locale where = localeNamed(locale);
  // Each style's enum value becomes one digit, date first: a short date without a time is "10", a
  // short time without a date "01". This holds while the enum has at most ten values.
  const std::string styles{static_cast<char>('0' + static_cast<int>(date)), static_cast<char>('0' + static_cast<int>(time))};
  icu::DateFormat* format =
      made.get(keyOf({"style", styles, where.getName(), zoneKey(timeZone)}), [&]() -> std::unique_ptr<icu::DateFormat> {
        std::unique_ptr<icu::DateFormat> styled(icu::DateFormat::createDateTimeInstance(styleOf(date), styleOf(time), where));
        // This factory has no status and signals failure by null, so the zone is set only on a
        // real object and the null travels on to become none.
        if (styled) styled->adoptTimeZone(zoneNamed(timeZone).release());
        return styled;
      });
  return formatted(format, ms);
}

namespace {

URelativeDateTimeUnit unitOf(RelativeUnit unit) {
  switch (unit) {
    case RelativeUnit::year: return UDAT_REL_UNIT_YEAR;
    case RelativeUnit::month: return UDAT_REL_UNIT_MONTH;
    case RelativeUnit::week: return UDAT_REL_UNIT_WEEK;
    case RelativeUnit::day: return UDAT_REL_UNIT_DAY;
    case RelativeUnit::hour: return UDAT_REL_UNIT_HOUR;
    case RelativeUnit::minute: return UDAT_REL_UNIT_MINUTE;
  }
  return UDAT_REL_UNIT_DAY;
}

}  // namespace

// Counts completed units, not boundaries crossed: from 22:00 to 08:00 the next morning is 0 days.
// For the number of dates between two times, subtract the julianDay values of wallTime.
std::optional<int> calendarDifference(double fromMs, double toMs, RelativeUnit unit, std::string_view timeZone,
                                      std::string_view locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zoneNamed(timeZone).release(), localeNamed(locale), status));
  if (U_FAILURE(status) || !calendar) return std::nullopt;
  // ICU calls do nothing once the status holds a failure, so an error here survives until the
  // check after fieldDifference.
  calendar->setTime(static_cast<UDate>(fromMs), status);
  UCalendarDateFields field = UCAL_DATE;
  switch (unit) {
    case RelativeUnit::year: field = UCAL_YEAR; break;
    case RelativeUnit::month: field = UCAL_MONTH; break;
    // Stepping this field moves by seven days, so ten days make one week, whatever the week
    // numbers are.
    case RelativeUnit::week: field = UCAL_WEEK_OF_YEAR; break;
    case RelativeUnit::day: field = UCAL_DATE; break;
    case RelativeUnit::hour: field = UCAL_HOUR_OF_DAY; break;
    case RelativeUnit::minute: field = UCAL_MINUTE; break;
  }
  const int32_t n = calendar->fieldDifference(static_cast<UDate>(toMs), field, status);
  if (U_FAILURE(status)) return std::nullopt;
  return n;
}

std::optional<std::string> formatRelative(double offset, RelativeUnit unit, std::string_view locale) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::RelativeDateTimeFormatter format(localeNamed(locale), status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString out;
  format.format(offset, unitOf(unit), out, status);
  if (U_FAILURE(status)) return std::nullopt;
  return utf8(out);
}

std::optional<std::string> formatRelativeShortNumeric(double offset, RelativeUnit unit, std::string_view locale) {
  UErrorCode status = U_ZERO_ERROR;
  // The null number format lets ICU choose the locale's own. formatNumeric below then keeps the
  // count even for an offset of -1, where format would pick a word such as "yesterday".
  const icu::RelativeDateTimeFormatter format(localeNamed(locale), nullptr, UDAT_STYLE_SHORT,
                                              UDISPCTX_CAPITALIZATION_NONE, status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString out;
  format.formatNumeric(offset, unitOf(unit), out, status);
  if (U_FAILURE(status)) return std::nullopt;
  return utf8(out);
}

std::string withPlainSpaces(std::string text) {
  // Written afresh rather than replaced in place: g++ 12 at -O3 warns falsely of
  // overlapping copies in std::string::replace.
  constexpr std::string_view narrow = "\u202F", noBreak = "\u00A0";
  std::string out;
  out.reserve(text.size());
  const std::string_view in = text;
  for (std::size_t at = 0; at < in.size();) {
    // In UTF-8 the narrow space takes three bytes and the other two, so `at` must advance by the
    // matched length. Near the end substr returns a shorter piece, which simply does not match.
    // "9:41", a narrow space and "PM" shrink from 9 bytes to 7.
    if (in.substr(at, narrow.size()) == narrow) {
      out.push_back(' ');
      at += narrow.size();
    } else if (in.substr(at, noBreak.size()) == noBreak) {
      out.push_back(' ');
      at += noBreak.size();
    } else {
      out.push_back(in[at++]);
    }
  }
  return out;
}

// Kept apart from the double overload because a double holds whole numbers exactly only up to
// 2^53: 9007199254740993 would be written ending in 2.
std::optional<std::string> formatNumber(std::int64_t value, NumberStyle style, std::string_view locale) {
  icu::NumberFormat* format = numberFormat(style, locale);
  if (!format) return std::nullopt;
  icu::UnicodeString out;
  format->format(static_cast<int64_t>(value), out);
  return utf8(out);
}

std::optional<std::string> formatNumber(double value, NumberStyle style, std::string_view locale) {
  icu::NumberFormat* format = numberFormat(style, locale);
  if (!format) return std::nullopt;
  icu::UnicodeString out;
  format->format(value, out);
  return utf8(out);
}

std::optional<std::string> shortMonthName(int month, std::string_view locale) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::DateFormatSymbols symbols(localeNamed(locale), status);
  // The range is checked before the month is used as an index; month 1 reads element 0.
  if (U_FAILURE(status) || month < 1 || month > 12) return std::nullopt;
  std::int32_t count = 0;
  const icu::UnicodeString* months = symbols.getShortMonths(count);
  if (!months || count < 12 || months[month - 1].isEmpty()) return std::nullopt;
  return utf8(months[month - 1]);
}

// The cached calendar is changeable state: each call sets its time before reading any field, and
// keeping it per thread stops two calls from mixing their times.
std::optional<WallTime> wallTime(double ms, std::string_view timeZone, std::string_view locale) {
  thread_local Made<icu::Calendar> made;
  const icu::Locale where = localeNamed(locale);
  icu::Calendar* calendar =
      made.get(keyOf({where.getName(), zoneKey(timeZone)}), [&]() -> std::unique_ptr<icu::Calendar> {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> fresh(icu::Calendar::createInstance(zoneNamed(timeZone).release(), where, status));
        if (U_FAILURE(status)) return nullptr;
        return fresh;
      });
  if (!calendar) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(static_cast<UDate>(ms), status);
  WallTime wall;
  wall.year = calendar->get(UCAL_YEAR, status);
  // ICU counts months from 0, so January arrives as 0 and leaves as 1.
  wall.month = calendar->get(UCAL_MONTH, status) + 1;
  wall.day = calendar->get(UCAL_DATE, status);
  wall.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
  wall.minute = calendar->get(UCAL_MINUTE, status);
  wall.second = calendar->get(UCAL_SECOND, status);
  wall.weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
  wall.julianDay = calendar->get(UCAL_JULIAN_DAY, status);
  // One check covers setTime and all the reads, so a partly filled WallTime is never returned.
  if (U_FAILURE(status)) return std::nullopt;
  return wall;
}

std::optional<NumberSeparators> numberSeparators(std::string_view locale) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols symbols(localeNamed(locale), status);
  if (U_FAILURE(status)) return std::nullopt;
  // Both symbols are copied out as strings, since they belong to the local `symbols` and a
  // separator can take more than one byte. For de_DE they are "," and ".".
  return NumberSeparators{utf8(symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol)),
                          utf8(symbols.getConstSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol))};
}

}  // namespace halvo::platform
