/*
 * Carries typed text through a pause and a service call into published results. Each delayed step
 * first checks that the object still lives, through the pointer its destructor nulls, and that its
 * token is still the newest. The status lines are computed from the published values and change
 * nothing.
 */
#include "features/weather/WeatherPlaceSearch.hpp"

#include "platform/UnicodeText.hpp"

namespace halvo {

WeatherPlaceSearch::WeatherPlaceSearch(WeatherService& service, platform::RunLoop& loop, ShortText shortText)
    : service_(service), loop_(loop), shortText_(shortText), life_(std::make_shared<WeatherPlaceSearch*>(this)) {}

WeatherPlaceSearch::~WeatherPlaceSearch() { *life_ = nullptr; }

void WeatherPlaceSearch::type(std::string text) {
  // The same text again takes no token, so a search already waiting for it goes on.
  if (text == query.peek()) return;
  query.set(text);
  // Taken before the short-text branch, so that clearing the answer also outdates a search still
  // on its way.
  const auto mine = ++token_;
  std::string term(platform::trimmedOfSpaces(text));
  if (characters(term) < 2 && shortText_ == ShortText::clearAtOnce) {
    results.set({});
    failed.set(std::nullopt);
    searched.set(std::move(term));
    return;
  }
  // The picker hands the text on as typed; the service trims it.
  std::string sent = shortText_ == ShortText::askTheService ? text : term;
  std::weak_ptr<WeatherPlaceSearch*> life = life_;
  loop_.after(kSettle, [life, mine, term = std::move(term), sent = std::move(sent)] {
    auto self = life.lock();
    if (!self || !*self || (*self)->token_ != mine) return;
    (*self)->service_.searchPlaces(sent, WeatherService::SearchDone([life, mine, term](WeatherService::SearchOutcome o) {
      auto s = life.lock();
      if (!s || !*s || (*s)->token_ != mine) return;
      (*s)->searched.set(term);
      (*s)->results.set(o.places() ? *o.places() : std::vector<WeatherService::GeoPlace>{});
      (*s)->failed.set(o.failed() ? std::optional<std::string>(*o.failed()) : std::nullopt);
    }));
  });
}

// As a person counts them: "é" written as e and its accent is one.
std::size_t WeatherPlaceSearch::characters(const std::string& text) { return platform::characterCount(text); }

std::optional<std::string> WeatherPlaceSearch::cardStatus(const std::string& query, const std::string& searched,
                                                          bool hasResults, const std::optional<std::string>& failed,
                                                          bool pinned) {
  const std::string t(platform::trimmedOfSpaces(query));
  const std::size_t n = characters(t);
  // Shown only while the text is the one that failed: after "Par" fails, typing "Pari" hides the
  // line until its own answer comes.
  if (failed && t == searched && n >= 2) return "Halvo couldn't search for places (" + *failed + ").";
  if (n < 2) {
    if (t.empty() && !pinned) return "Weather follows your network location. Type a city to pin it instead.";
    return std::nullopt;
  }
  // Comparing with the searched text keeps "No match" away while an answer is pending.
  if (t == searched && !hasResults) return "No match";
  return std::nullopt;
}

std::optional<std::string> WeatherPlaceSearch::cardStatus(bool pinned) const {
  return cardStatus(query.peek(), searched.peek(), !results.peek().empty(), failed.peek(), pinned);
}

std::optional<std::string> WeatherPlaceSearch::footer(const std::string& query, bool hasResults, bool pinned) {
  // Knows nothing of the searched text, so it also says "No match" while a search is pending with
  // no results listed.
  if (!hasResults && characters(std::string(platform::trimmedOfSpaces(query))) >= 2) return "No match";
  // Tests the text untrimmed: a single space already hides this hint, while cardStatus() still
  // shows its own.
  if (query.empty() && !pinned) return "Weather follows your network location.\nType a city to pin it instead.";
  return std::nullopt;
}

void WeatherPlaceSearch::pick(const WeatherService::GeoPlace& place) { service_.pin(place.name, place.lat, place.lon); }

void WeatherPlaceSearch::automatic() { service_.clearPin(); }

}  // namespace halvo
