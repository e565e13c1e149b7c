#include "features/weather/WeatherPlaceSearch.hpp"

namespace halvo {

WeatherPlaceSearch::WeatherPlaceSearch(WeatherService& service, platform::RunLoop& loop)
    : service_(service), loop_(loop), life_(std::make_shared<WeatherPlaceSearch*>(this)) {}

WeatherPlaceSearch::~WeatherPlaceSearch() { *life_ = nullptr; }

void WeatherPlaceSearch::type(std::string text) {
  if (text == query.peek()) return;
  query.set(text);
  const auto mine = ++token_;
  std::weak_ptr<WeatherPlaceSearch*> life = life_;
  loop_.after(kSettle, [life, mine, text = std::move(text)] {
    auto self = life.lock();
    if (!self || !*self || (*self)->token_ != mine) return;
    (*self)->service_.searchPlaces(text, WeatherService::SearchDone([life, mine](WeatherService::SearchOutcome o) {
      auto s = life.lock();
      if (!s || !*s || (*s)->token_ != mine) return;
      (*s)->results.set(o.places() ? *o.places() : std::vector<WeatherService::GeoPlace>{});
    }));
  });
}

std::optional<std::string> WeatherPlaceSearch::footer(const std::string& query, bool hasResults, bool pinned) {
  const auto a = query.find_first_not_of(" \t\r\n"), b = query.find_last_not_of(" \t\r\n");
  std::size_t characters = 0;
  if (a != std::string::npos)
    for (std::size_t i = a; i <= b; ++i) characters += (static_cast<unsigned char>(query[i]) & 0xC0) != 0x80;
  if (!hasResults && characters >= 2) return "No match";
  if (query.empty() && !pinned) return "Weather follows your network location.\nType a city to pin it instead.";
  return std::nullopt;
}

void WeatherPlaceSearch::pick(const WeatherService::GeoPlace& place) { service_.pin(place.name, place.lat, place.lon); }

void WeatherPlaceSearch::automatic() { service_.clearPin(); }

}  // namespace halvo
