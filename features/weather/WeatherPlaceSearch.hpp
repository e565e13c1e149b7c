#pragma once
// The place picker's search: each change of the typed text takes a token; 0.3 s later,
// if no newer change came, the text goes to the weather service's search, and its answer
// replaces the results only if its token is still the newest. So at most one search per
// pause in typing, and an older text's late answer never overwrites a newer one's.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/weather/WeatherService.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class WeatherPlaceSearch : public platform::Observable {
 public:
  static constexpr std::chrono::milliseconds kSettle{300};

  WeatherPlaceSearch(WeatherService& service, platform::RunLoop& loop);
  ~WeatherPlaceSearch() override;

  platform::Published<std::string> query;
  platform::Published<std::vector<WeatherService::GeoPlace>> results;

  // The field's text changed.
  void type(std::string text);
  std::int64_t token() const { return token_; }
  // "No match", the two-line hint, or nothing, for the text and pin as they stand.
  static std::optional<std::string> footer(const std::string& query, bool hasResults, bool pinned);

  // The two choices; each then closes the picker.
  void pick(const WeatherService::GeoPlace& place);
  void automatic();

 private:
  WeatherService& service_;
  platform::RunLoop& loop_;
  std::int64_t token_ = 0;
  std::shared_ptr<WeatherPlaceSearch*> life_;
};

}  // namespace halvo
