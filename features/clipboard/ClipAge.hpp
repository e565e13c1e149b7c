#pragma once
// The clipboard history's age line ("Safari · 5 min ago") and the swatch of a copied hex
// colour. Pure; the calendar is the Gregorian one of the given zone and locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.hpp"

namespace halvo {

// Copied and now are milliseconds since 1970; the zone's calendar counts days.
std::string clipAgeText(std::int64_t copiedMs, std::int64_t nowMs, std::string_view timeZone, std::string_view locale);
std::string clipAgeLine(const std::optional<std::string>& app, std::int64_t copiedMs, std::int64_t nowMs,
                        std::string_view timeZone = {}, std::string_view locale = {});

struct ClipColor {
  double red = 0, green = 0, blue = 0, alpha = 1;  // sRGB, 0...1
  bool operator==(const ClipColor&) const = default;
};
// The text as "#rgb", "#rrggbb" or "#rrggbbaa", white space and line breaks around it aside.
std::optional<ClipColor> clipColor(std::string_view hex);
// The same reading with only spaces and tabs around it aside, as the Shelf page's clip rows
// read a colour: there a clip that ends in a line break shows no swatch.
std::optional<ClipColor> clipColorWithinSpacesAndTabs(std::string_view hex);

// "now" within a minute either way, else the largest whole unit between the two as the
// user's locale says it, short ("3 min. ago", "in 2 hr." in English).
std::string relativeAgo(platform::Clock::WallTime when, platform::Clock::WallTime now);

}  // namespace halvo
