#include "features/clipboard/ClipAge.hpp"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include "platform/UnicodeText.hpp"

namespace halvo {
namespace {

std::unique_ptr<icu::TimeZone> zoneOf(std::string_view timeZone) {
  if (timeZone.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())))));
}

icu::Locale localeOf(std::string_view locale) {
  return locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}


}  // namespace

std::string clipAgeText(std::int64_t copiedMs, std::int64_t nowMs, std::string_view timeZone, std::string_view locale) {
  const std::int64_t seconds = (nowMs - copiedMs) / 1000;
  if (nowMs - copiedMs < 60'000) return "Just now";
  const std::int64_t wholeMin = seconds / 60;
  if (wholeMin < 60) return std::to_string(wholeMin) + " min ago";
  if (wholeMin < 120) return "1 hour ago";
  if (wholeMin < 1'440) return std::to_string(wholeMin / 60) + " hours ago";
  UErrorCode status = U_ZERO_ERROR;
  auto zone = zoneOf(timeZone);
  icu::GregorianCalendar calendar(*zone, localeOf(locale), status);
  std::int64_t days = 0;
  if (U_SUCCESS(status)) {
    auto startOfDay = [&](std::int64_t ms) {
      calendar.setTime(static_cast<UDate>(ms), status);
      calendar.set(UCAL_HOUR_OF_DAY, 0);
      calendar.set(UCAL_MINUTE, 0);
      calendar.set(UCAL_SECOND, 0);
      calendar.set(UCAL_MILLISECOND, 0);
      return calendar.getTime(status);
    };
    UDate from = startOfDay(copiedMs);
    UDate to = startOfDay(nowMs);
    calendar.setTime(from, status);
    days = calendar.fieldDifference(to, UCAL_DATE, status);
    if (U_FAILURE(status)) days = 0;
  }
  if (days < 2) return "Yesterday";
  if (days <= 6) return std::to_string(days) + " days ago";
  status = U_ZERO_ERROR;
  calendar.setTime(static_cast<UDate>(copiedMs), status);
  const int32_t yearCopied = calendar.get(UCAL_YEAR, status);
  calendar.setTime(static_cast<UDate>(nowMs), status);
  const int32_t yearNow = calendar.get(UCAL_YEAR, status);
  icu::UnicodeString out;
  if (yearCopied == yearNow) {
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(localeOf(locale), status));
    if (U_FAILURE(status)) return "Yesterday";
    icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("MMMd"), status);
    icu::SimpleDateFormat format(pattern, localeOf(locale), status);
    format.setTimeZone(*zone);
    format.format(static_cast<UDate>(copiedMs), out);
  } else {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, localeOf(locale)));
    if (!format) return "Yesterday";
    format->setTimeZone(*zone);
    format->format(static_cast<UDate>(copiedMs), out);
  }
  return utf8(out);
}

std::string clipAgeLine(const std::optional<std::string>& app, std::int64_t copiedMs, std::int64_t nowMs, std::string_view timeZone,
                        std::string_view locale) {
  std::string age = clipAgeText(copiedMs, nowMs, timeZone, locale);
  if (app) {
    std::string_view name = platform::trimmed(*app);
    if (!name.empty()) return std::string(name) + " \u00B7 " + age;
  }
  return age;
}

std::optional<ClipColor> clipColor(std::string_view hex) {
  std::string_view text = platform::trimmed(hex);
  if (text.empty() || text.front() != '#') return std::nullopt;
  text.remove_prefix(1);
  if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                        : -1;
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  auto byte = [](std::uint32_t b) { return static_cast<double>(b & 0xFF) / 255.0; };
  if (text.size() == 6) return ClipColor{byte(v >> 16), byte(v >> 8), byte(v), 1};
  if (text.size() == 3) return ClipColor{byte(17 * ((v >> 8) & 0xF)), byte(17 * ((v >> 4) & 0xF)), byte(17 * (v & 0xF)), 1};
  return ClipColor{byte(v >> 24), byte(v >> 16), byte(v >> 8), byte(v)};
}

std::string relativeAgo(platform::Clock::WallTime when, platform::Clock::WallTime now) {
  const double delta = std::chrono::duration<double>(when - now).count();
  if (std::abs(delta) < 60) return "now";
  const auto ms = [](platform::Clock::WallTime t) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
  };
  // The largest whole calendar unit between the two, as the user's calendar counts them.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
  if (U_FAILURE(status) || !calendar) return "now";
  calendar->setTime(ms(now), status);
  static constexpr std::pair<UCalendarDateFields, URelativeDateTimeUnit> units[] = {
      {UCAL_YEAR, UDAT_REL_UNIT_YEAR},   {UCAL_MONTH, UDAT_REL_UNIT_MONTH},   {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
      {UCAL_DATE, UDAT_REL_UNIT_DAY},    {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR}, {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE}};
  for (const auto& [field, unit] : units) {
    const int32_t n = calendar->fieldDifference(ms(when), field, status);
    if (U_FAILURE(status)) return "now";
    if (n == 0) continue;
    icu::RelativeDateTimeFormatter format(icu::Locale::getDefault(), nullptr, UDAT_STYLE_SHORT,
                                          UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString out;
    format.formatNumeric(static_cast<double>(n), unit, out, status);
    if (U_FAILURE(status)) return "now";
    return utf8(out);
  }
  return "now";
}

}  // namespace halvo
