#pragma once
// The weather screen's place search: a card with a search field and a close button over a
// short list: "Automatic" while a place is pinned, the places that match the typed city,
// and one status line (the hint, "No match" or the search's failure). Choosing a row pins
// the place, or follows the network again, and closes the card. Its search state is made
// fresh each time the card is raised.
#include <functional>
#include <memory>

#include "features/weather/WeatherPlaceSearch.hpp"
#include "features/weather/WeatherService.hpp"
#include "ui/View.hpp"

namespace halvo {

struct WeatherPlaceCard {
  static constexpr double kWidth = 340;       // points
  static constexpr double kListHeight = 180;  // points
  std::shared_ptr<WeatherService> service;
  std::shared_ptr<WeatherPlaceSearch> search;
  std::function<void()> onClose;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
