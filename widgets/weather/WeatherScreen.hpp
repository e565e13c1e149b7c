#pragma once
// The weather feature's full screen: 290 points high, the current conditions over the
// drifting sky, the coming hours, five days, the credit and a link to pick a place; a
// state card while no forecast is there. The place card rises over a dimmed backdrop and
// keeps the panel open while it is up. It counts as one watcher while shown, and opens
// with the place card when the weather widget asked for a place.
#include <memory>
#include <string>

#include "features/weather/WeatherService.hpp"
#include "kit/views/SurfaceState.hpp"
#include "platform/RunLoop.hpp"
#include "ui/View.hpp"

namespace halvo {

class WeatherPlaceRequest;

struct WeatherScreen {
  static constexpr double kHeight = 290;  // points
  static constexpr double kBleed = 18;    // points the state ground and backdrop reach past the screen
  std::shared_ptr<WeatherService> service;
  platform::RunLoop* loop = nullptr;  // the place search's pauses; required for the card
  // The hours' and days' locale and zone (ICU ids; empty: the user's and the machine's).
  std::string locale = "", zone = "";
  // The weather widget's ask for the place card, taken as the screen appears; none: no ask.
  std::shared_ptr<WeatherPlaceRequest> placeRequest = nullptr;
  ui::View body(ui::Ctx& ctx) const;

  // What shows while there is no forecast, with `openPicker` behind "Set a place" and
  // "Pin a place".
  static SurfaceState surfaceState(const WeatherService& service, std::function<void()> retry,
                                   std::function<void()> openPicker);
};

}  // namespace halvo
