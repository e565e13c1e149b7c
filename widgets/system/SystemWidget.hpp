#pragma once
// The system widget: the CPU load over a trace of its latest samples, the memory in use,
// the network rate and, large, the four programs using the most memory. It keeps the
// shared monitor sampling only while it is on a shown page.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/style/HalvoType.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo {

class SystemMonitor;

namespace SystemReadings {
// The trace's top edge in percent: the largest finite sample rounded up, never below 60.
double traceCeiling(const std::vector<double>& history);
// Sample i of n at x = i·w/(n−1), y = h − h·(100·sample/ceiling); none below two samples.
std::vector<ui::Point> tracePoints(const std::vector<double>& history, double width, double height, double ceiling);
// "<n>%" of the load clamped to 0...1; none without a finite sample.
std::optional<std::string> percentText(std::optional<double> load);
bool cpuAlarm(std::optional<double> load);
std::string coresText(int cores);
struct Share {
  std::string value, rest;
  bool operator==(const Share&) const = default;
};
// "9.1 GB" and "of 16 GB"; none while either count is 0.
std::optional<Share> memoryShare(std::uint64_t used, std::uint64_t total);
struct Rate {
  std::string value, unit;
  bool operator==(const Rate&) const = default;
};
// Below 1000 KB/s whole KB/s; from there MB/s, one decimal below 10; negative: 0 KB/s.
Rate rate(double kilobytesPerSecond);
// "2.1 GB", "512 MB", "900 KB"; "–" without a figure.
std::string memoryText(std::optional<std::uint64_t> bytes);
inline constexpr std::size_t kHistory = 32;  // samples the trace keeps
}  // namespace SystemReadings

// A filled line graph of a load history.
struct LoadTrace {
  std::vector<double> history;
  bool operator==(const LoadTrace&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// A capsule gauge of a fraction across the width it is given: white, or alert red when
// redlined; a change slides on the spring (shorter under reduce motion).
struct CapacityBar {
  double fraction = 0;  // held within 0...1; not finite: 0
  double height = 6;    // points
  bool redlined = false;
  bool reduceMotion = false;
  ui::View body(ui::Ctx& ctx) const;
};

// One large value, or "Sampling" at the value's height while there is none yet.
struct Reading {
  std::optional<std::string> value;
  HalvoType style;
  std::optional<PaletteColor> ink;
  bool operator==(const Reading&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// A program's icon, or its initial on a tile.
struct AppTile {
  RunningAppEntry app;
  double size = 22;
  static std::string initial(const std::string& name);
  ui::View body(ui::Ctx& ctx) const;
};

struct SystemWidget {
  static constexpr std::size_t kShownApps = 4;  // rows of the large size's app list
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
