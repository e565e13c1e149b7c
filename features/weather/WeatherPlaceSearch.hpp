#pragma once
// The place search of the picker and of the weather screen's place card: each change of
// the typed text takes a token; a trimmed text under 2 characters clears the answer at
// once; otherwise 0.3 s later, if no newer change came, the trimmed text goes to the
// weather service's search, and its answer (places or a failure) is applied only if its
// token is still the newest. So at most one search per pause in typing, and an older
// text's late answer never overwrites a newer one's.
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

  // What a text under 2 characters does: the place card clears its answer at once; the
  // picker sends it on after the pause like any text, and the service answers it at once
  // with no places, so the list empties 0.3 s later.
  enum class ShortText { clearAtOnce, askTheService };
  WeatherPlaceSearch(WeatherService& service, platform::RunLoop& loop, ShortText shortText = ShortText::clearAtOnce);
  ~WeatherPlaceSearch() override;

  platform::Published<std::string> query;
  platform::Published<std::vector<WeatherService::GeoPlace>> results;
  // The last applied answer's failure reason, and the trimmed text the answer belongs to.
  platform::Published<std::optional<std::string>> failed;
  platform::Published<std::string> searched;

  // The field's text changed.
  void type(std::string text);
  std::int64_t token() const { return token_; }
  // "No match", the two-line hint, or nothing, for the text and pin as they stand.
  static std::optional<std::string> footer(const std::string& query, bool hasResults, bool pinned);
  // The place card's line under its list: the failure, "No match", the hint, or nothing.
  static std::optional<std::string> cardStatus(const std::string& query, const std::string& searched, bool hasResults,
                                               const std::optional<std::string>& failed, bool pinned);
  std::optional<std::string> cardStatus(bool pinned) const;
  // The length in characters.
  static std::size_t characters(const std::string& text);

  // The two choices; each then closes the picker.
  void pick(const WeatherService::GeoPlace& place);
  void automatic();

 private:
  WeatherService& service_;
  platform::RunLoop& loop_;
  ShortText shortText_;
  std::int64_t token_ = 0;
  std::shared_ptr<WeatherPlaceSearch*> life_;
};

}  // namespace halvo
