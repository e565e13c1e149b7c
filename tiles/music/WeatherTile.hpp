#pragma once
// The weather module's stage tile: the temperature, the condition with the place, the high
// and low and, on a 2 × 1 or a tall seat, the first four hours; "Reading the sky…" until a
// forecast comes. It keeps the forecast fresh while it is on screen.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pager/SeatGrid.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace WeatherFace {

struct Hour {
  std::string stamp;  // "9h"
  std::string sky;
  int temp = 0;
  bool operator==(const Hour&) const = default;
};
struct Message {
  std::string line;
  std::optional<std::string> hint;
  bool operator==(const Message&) const = default;
};
struct Reading {
  int temp = 0;
  std::string condition;
  std::string highLow;
  std::vector<Hour> hours;
  bool operator==(const Reading&) const = default;
};
using Model = std::variant<Message, Reading>;

// The hour of the day (0…23) of a moment (seconds since 1970) in the local calendar.
using HourOfDay = std::function<int(double)>;
int localHour(double at);

Model model(const std::optional<WeatherService::Weather>& weather, WeatherService::Status status,
            const std::optional<std::string>& placeName, int columns, int rows, const HourOfDay& hourOf = localHour);

}  // namespace WeatherFace

struct WeatherTile {
  TileSize size;
  std::shared_ptr<WeatherService> weather;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
