#pragma once
// The place search panel over the weather model: a search field ("Search your city…"),
// "Automatic" while a place is pinned, up to six places, and a close button. Its search
// state comes from its creator, fresh each time it is shown.
#include <functional>
#include <memory>

#include "features/weather/WeatherPlaceSearch.hpp"
#include "features/weather/WeatherService.hpp"
#include "ui/View.hpp"

namespace halvo {

struct WeatherPlacePicker {
  std::shared_ptr<WeatherService> service;
  std::shared_ptr<WeatherPlaceSearch> search;
  std::function<void()> onClose;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
