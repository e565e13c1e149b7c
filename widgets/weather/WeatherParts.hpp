#pragma once
// The small views the weather screen and the weather widget stack into a weather panel:
// the place and temperature, the condition block, the foot line, the hour strip, the week
// list with its range bars, and the drifting sky behind them. Each draws finished display
// data in the container's ink and reads no model, locale or setting.
#include <optional>
#include <string>
#include <vector>

#include "features/weather/WeatherService.hpp"
#include "features/weather/WeatherSky.hpp"
#include "kit/Glyph.hpp"
#include "kit/Keyframes.hpp"
#include "kit/style/HalvoType.hpp"
#include "ui/View.hpp"

namespace halvo {

// The credit's and "No hourly forecast yet."'s style: 11.5 points, line height 1.3, no ink.
const HalvoType& weatherNoteType();
// The kit glyph of a sky mark.
Glyph weatherGlyph(WeatherSky::Mark mark);
// "-3°": the whole number and the degree sign, no space.
std::string weatherDegrees(int temp);

struct WeatherTop {
  std::optional<std::string> place;
  bool followsNetwork = false;
  int temp = 0;
  bool screen = false;  // the screen's larger temperature
  bool operator==(const WeatherTop&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct WeatherCondition {
  WeatherService::Weather reading;
  bool operator==(const WeatherCondition&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct WeatherFootLine {
  WeatherService::Weather reading;
  bool operator==(const WeatherFootLine&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct WeatherHourStrip {
  std::vector<WeatherSky::Hour> hours;
  double gap = 2;  // points between a cell's three lines
  bool operator==(const WeatherHourStrip&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct WeatherRangeBar {
  static constexpr double kHeight = 4;    // points
  static constexpr double kMinWidth = 4;  // points: a one-point day still shows
  double from = 0, to = 0;
  bool operator==(const WeatherRangeBar&) const = default;
  // Where the bar starts and how wide it is on a track `width` points wide.
  struct Span {
    double start = 0, width = 0;
    bool operator==(const Span&) const = default;
  };
  static Span span(double from, double to, double width);
  ui::View body(ui::Ctx& ctx) const;
};

struct WeatherWeek {
  static constexpr double kNameSlot = 40, kGlyphSlot = 18, kTempSlot = 26;  // points
  std::vector<WeatherSky::Day> days;
  bool operator==(const WeatherWeek&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct WeatherSkyLayer {
  struct Cloud {
    double share = 0, points = 0;  // left edge: share × width + points
    double top = 0, width = 0, height = 0;
    LoopTiming timing;
  };
  struct Star {
    double x = 0, y = 0, diameter = 1, opacity = 1;
  };
  static constexpr double kSlide = 320;     // points a cloud drifts over its duration
  static constexpr double kSlideStart = 60;  // points left of its resting place it starts
  static constexpr double kPuffGrowth = 9;  // points the puff reaches past its rectangle
  static const std::vector<Cloud>& clouds();
  static const std::vector<Star>& stars();

  bool night = false;
  bool operator==(const WeatherSkyLayer&) const = default;

  // A cloud's puff rectangle (grown) on a layer `width` wide at loop time `t`.
  static ui::Rect cloudRect(const Cloud& cloud, double width, double t, bool still);
  // How bright the stars are at loop time `t`: 1 when still, else 0.45...1 over 8 s.
  static double twinkle(double t, bool still);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
