/*
 * Turns a clip's copy time into display text and parses a hex colour into channel values. Ages
 * under a day come from plain elapsed milliseconds; from 24 hours on, both moments are converted
 * to the zone's wall time and calendar days are counted. Both colour entry points share one parser
 * and differ only in what they trim first. Nothing is kept between calls.
 */
#include "features/clipboard/ClipAge.hpp"

#include <cctype>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/LocaleFormat.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {
std::string clipAgeText(std::int64_t copiedMs, std::int64_t nowMs, std::string_view timeZone, std::string_view locale) {
  const std::int64_t seconds = (nowMs - copiedMs) / 1000;
  // Compared in milliseconds, so a copy time ahead of now also ends here and the minute count
  // below is at least 1.
  if (nowMs - copiedMs < 60'000) return "Just now";
  const std::int64_t wholeMin = seconds / 60;
  if (wholeMin < 60) return std::to_string(wholeMin) + " min ago";
  if (wholeMin < 120) return "1 hour ago";
  if (wholeMin < 1'440) return std::to_string(wholeMin / 60) + " hours ago";
  // Calendar days between the two days (their Julian day numbers), and years as the user's
  // calendar counts them (a Persian year turns in March).
  const auto copied = platform::wallTime(static_cast<double>(copiedMs), timeZone, locale);
  const auto now = platform::wallTime(static_cast<double>(nowMs), timeZone, locale);
  // Day numbers rather than elapsed hours: copied Monday 23:00 and read Wednesday 01:00 is 26
  // hours but 2 days. A failed conversion counts as 0.
  const std::int64_t days = copied && now ? now->julianDay - copied->julianDay : 0;
  // That 0 is caught here too, so copied and now both hold a value wherever they are dereferenced
  // below.
  if (days < 2) return "Yesterday";
  if (days <= 6) return std::to_string(days) + " days ago";
  if (copied->year == now->year)
    return platform::formatDateSkeleton(static_cast<double>(copiedMs), "MMMd", locale, timeZone).value_or("Yesterday");
  return platform::formatDateStyle(static_cast<double>(copiedMs), platform::DateStyle::mediumStyle, platform::DateStyle::none,
                                   locale, timeZone)
      .value_or("Yesterday");
}

std::string clipAgeLine(const std::optional<std::string>& app, std::int64_t copiedMs, std::int64_t nowMs, std::string_view timeZone,
                        std::string_view locale) {
  std::string age = clipAgeText(copiedMs, nowMs, timeZone, locale);
  if (app) {
    std::string_view name = platform::trimmed(*app);
    // A name of only white space counts as no app, so the line is then the age alone, without the
    // dot.
    if (!name.empty()) return std::string(name) + " \u00B7 " + age;
  }
  return age;
}

namespace {

std::optional<ClipColor> clipColorOfTrimmed(std::string_view text) {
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
  // Each short digit is doubled, since 17 * 0x8 is 0x88: "#f80" gives 255, 136 and 0, so red 1,
  // green about 0.53 and blue 0.
  if (text.size() == 3) return ClipColor{byte(17 * ((v >> 8) & 0xF)), byte(17 * ((v >> 4) & 0xF)), byte(17 * (v & 0xF)), 1};
  return ClipColor{byte(v >> 24), byte(v >> 16), byte(v >> 8), byte(v)};
}

}  // namespace

std::optional<ClipColor> clipColor(std::string_view hex) { return clipColorOfTrimmed(platform::trimmed(hex)); }

std::optional<ClipColor> clipColorWithinSpacesAndTabs(std::string_view hex) {
  return clipColorOfTrimmed(platform::trimmedOfSpacesAndTabs(hex));
}

std::string relativeAgo(platform::Clock::WallTime when, platform::Clock::WallTime now) {
  const double delta = std::chrono::duration<double>(when - now).count();
  if (std::abs(delta) < 60) return "now";
  const auto ms = [](platform::Clock::WallTime t) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
  };
  // The largest whole calendar unit between the two, as the user's calendar counts them.
  using Unit = platform::RelativeUnit;
  for (Unit unit : {Unit::year, Unit::month, Unit::week, Unit::day, Unit::hour, Unit::minute}) {
    const auto n = platform::calendarDifference(ms(now), ms(when), unit);
    if (!n) return "now";
    // Zero means less than one whole unit, so the next smaller one is tried: 90 minutes falls
    // through to hour.
    if (*n == 0) continue;
    return platform::formatRelativeShortNumeric(static_cast<double>(*n), unit).value_or("now");
  }
  return "now";
}

}  // namespace halvo
