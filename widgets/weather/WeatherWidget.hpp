#pragma once
// The weather widget: the shared forecast laid over the drifting sky, one arrangement per
// size (the head and foot line when small; the head, condition and hours at medium and
// wide; the week below them when large), and a state card while there is no forecast.
// It is one watcher while on a shown page; "Set a place" asks the weather screen for its
// place card and opens it.
#include "kit/views/SurfaceState.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"

namespace halvo {

class WeatherService;

struct WeatherWidget {
  WidgetSize size = WidgetSize::medium;
  ui::View body(ui::Ctx& ctx) const;

  // What shows while there is no forecast.
  static SurfaceState noForecastState(const WeatherService& service, std::function<void()> retry,
                                      std::function<void()> askForPlace);
};

}  // namespace halvo
