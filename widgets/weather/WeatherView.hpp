#pragma once
// The weather tab of the open notch: the temperature and condition with a line icon, the
// coming hours as columns, the coming days as rows, and a footer with the credit, the
// place and the place search; "Reading the sky…" until a forecast, or the unavailable
// state with "Set a place". A forecast, once there, wins over any status. It counts as
// one watcher while on screen.
#include <memory>

#include "features/weather/WeatherService.hpp"
#include "platform/RunLoop.hpp"
#include "ui/View.hpp"

namespace halvo {

struct WeatherView {
  std::shared_ptr<WeatherService> weather;
  platform::RunLoop* loop = nullptr;  // the place search's pauses; none: the search waits for nothing
  // The hours' and days' locale and zone (ICU ids; empty: the user's and the machine's).
  std::string locale = "", zone = "";
  ui::View body(ui::Ctx& ctx) const;

  static ui::Color conditionTint(int code, bool isDay);
};

}  // namespace halvo
