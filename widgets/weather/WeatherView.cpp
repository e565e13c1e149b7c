/*
 * Lays out the weather tab in one of three forms: the forecast when the service holds a reading, a
 * waiting message while the status is not unavailable, and otherwise a message with a button to
 * set a place. The forecast puts current conditions beside the hour columns, then the day rows,
 * then the credit and place link. Opening the picker stores a new search in view state and raises
 * a flag; the picker then lies over the blurred content until the flag falls. The view starts the
 * service's watch as it appears and stops it as it disappears.
 */
#include "kit/style/StyledText.hpp"
#include "widgets/weather/WeatherView.hpp"

#include "features/weather/WeatherPlaceSearch.hpp"
#include "features/weather/WeatherSky.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "widgets/weather/WeatherPlacePicker.hpp"

namespace halvo {

using namespace ui;

namespace {

const ui::Color kSecondary = Palette::normalInk;
const ui::Color kTertiary = Palette::faintInk;

View words(const std::string& s, double size, int weight, Color ink, bool digits = false) {
  return plainText(s, size, weight, ink, digits).lineLimit(1);
}

View icon(int code, bool isDay, double size) {
  return View(LucideIcon{WeatherService::glyphPaths(code, isDay), size, 1.6})
      .foregroundColor(WeatherView::conditionTint(code, isDay))
      .frame(size, size);
}

std::string degrees(int t) { return std::to_string(t) + "\u00b0"; }

}  // namespace

// The first matching test wins, and the day flag matters for codes 0 and 1 alone. Code 61 falls in
// 51 to 67 and gets the deeper blue; 85 lies outside 80 to 82 and so reaches the next test, which
// gives it the pale blue of 71 to 77. Codes that no test names, such as 2, 3 or a negative number,
// end at the normal ink.
Color WeatherView::conditionTint(int code, bool isDay) {
  if (code == 0 || code == 1) return isDay ? Color{1.0, 0.78, 0.35, 1} : Color{0.75, 0.78, 0.90, 1};
  if (code == 45 || code == 48) return Palette::faintInk;
  if ((code >= 51 && code <= 67) || (code >= 80 && code <= 82)) return Color{0.42, 0.64, 0.95, 1};
  if ((code >= 71 && code <= 77) || code == 85 || code == 86) return Color{0.65, 0.80, 0.98, 1};
  if (code >= 95 && code <= 99) return Palette::warningOrange;
  return Palette::normalInk;
}

View WeatherView::body(Ctx& ctx) const {
  if (!weather) return EmptyView();
  auto service = weather;
  auto picking = ctx.state("pickingPlace", false);
  auto search = ctx.state<std::shared_ptr<WeatherPlaceSearch>>("search", nullptr);
  const bool reduce = ctx.env(env::reduceMotion);
  platform::RunLoop* searchLoop = loop;
  // The loop is copied out of the view for the closure. When it is null no search is made, and the
  // showing test below, which needs both flag and search, keeps the picker hidden.
  auto openPicker = [picking, search, service, searchLoop] {
    // Fresh search state each time the picker shows.
    if (searchLoop)
      search.set(std::make_shared<WeatherPlaceSearch>(*service, *searchLoop, WeatherPlaceSearch::ShortText::askTheService));
    picking.set(true);
  };
  const auto w = service->weather.get();
  const auto status = service->status.get();
  const auto place = service->placeName.get();
  const bool manual = service->isManualPlace.get();

  View content;
  // The reading is tested before the status, so a forecast already held stays on screen even if
  // the status turns to unavailable.
  if (w) {
    View current = VStack(HAlign::leading, 2,
                          {HStack(VAlign::top, 8,
                                  {words(degrees(w->temp), 42, Font::thin, Palette::strongInk, true), icon(w->code, w->isDay, 16).padding(Edge::top, 7)}),
                           words(w->condition, 11.5, Font::regular, kSecondary),
                           words("H " + degrees(w->high) + "  L " + degrees(w->low), 10, Font::regular, kTertiary, true)})
                       .frame(FrameSpec().minWidth(120).alignment(Alignment::leading()));
    std::vector<View> top{current};
    if (!w->hourForecasts.empty()) {
      top.push_back(View(Shape::rect().fill(Palette::wash085)).frame(1, std::nullopt));
      std::vector<View> columns;
      for (std::size_t i = 0; i < w->hourForecasts.size(); ++i) {
        const auto& h = w->hourForecasts[i];
        // The tab writes the hour as the locale does ("9 AM"); the widget's strip packs it.
        const std::string stamp = WeatherSky::hourOfDay(h.date, locale, zone);
        // With no gap and an unbounded width, the columns share the free space among them. The id
        // is the hour's date cut to whole seconds, which keeps a column's identity when the list
        // moves on.
        columns.push_back(VStack(HAlign::center, 5,
                                 {words(stamp, 9, Font::regular, kTertiary), icon(h.code, true, 12),
                                  words(degrees(h.temp), 10.5, Font::light, Palette::strongInk, true)})
                              .frame(FrameSpec().maxWidth(INFINITY))
                              .help(WeatherService::conditionName(h.code))
                              .id(ViewId(std::to_string(static_cast<long long>(h.date)))));
      }
      top.push_back(HStack(VAlign::top, 0, std::move(columns)));
    }
    top.push_back(Spacer());
    std::vector<View> parts{HStack(VAlign::top, 16, std::move(top))};
    if (!w->days.empty()) {
      parts.push_back(View(Shape::rect().fill(Palette::wash085)).frame(std::nullopt, 1));
      std::vector<View> rows;
      // The rows' weekday names, none of them today.
      WeatherService::Weather asWeek = *w;
      // The day list goes into the week of a copy, so the shared reading is not changed. Passing 0
      // as the current time keeps the listed days from counting as today, and the count asks for
      // as many names as there are rows.
      asWeek.week = w->days;
      const auto named = WeatherSky::days(asWeek, 0, static_cast<int>(w->days.size()), locale, zone);
      for (std::size_t i = 0; i < w->days.size(); ++i) {
        const auto& d = w->days[i];
        // Names are matched to days by index, and a missing one becomes an empty string: with
        // seven days and five names, the last two rows have none. The 34-point slot stays in place
        // even then, so the glyphs still line up.
        rows.push_back(HStack(VAlign::center, 10,
                              {words(i < named.size() ? named[i].name : "", 10.5, Font::medium, kSecondary)
                                   .frame(34, std::nullopt, Alignment::leading()),
                               icon(d.code, true, 11).help(WeatherService::conditionName(d.code)), Spacer(6),
                               words(degrees(d.lo), 10.5, Font::regular, kTertiary, true),
                               words(degrees(d.hi), 10.5, Font::medium, Palette::strongInk, true)})
                           .frame(FrameSpec().minHeight(22))
                           .id(ViewId(std::to_string(static_cast<long long>(d.date)))));
      }
      parts.push_back(VStack(HAlign::center, 2, std::move(rows)));
    }
    // Takes up the height left over, which pushes the credit line to the bottom of the stack.
    parts.push_back(Spacer(0));
    // The 24-point minimum height and the content shape give the 9-point words a larger area to
    // click.
    View placeButton = Button(words(manual ? "Change place" : "Pin a place", 9, Font::medium, kSecondary)
                                  .frame(FrameSpec().minHeight(24))
                                  .contentShape(Shape::rect()),
                              openPicker)
                           .buttonStyle(NoPressStyle{})
                           .help("Weather follows your network location; pin your actual city if the guess is off.");
    parts.push_back(HStack(VAlign::center, 6,
                           {words(place ? "Open-Meteo \u00b7 " + *place : "Open-Meteo", 9, Font::regular, kTertiary), placeButton,
                            Spacer(0)}));
    content = VStack(HAlign::leading, 8, std::move(parts));
  } else if (status != WeatherService::Status::unavailable) {
    content = VStack(HAlign::center, 6,
                     {View(LucideIcon{{"M17.5 19H9a7 7 0 1 1 6.71-9h1.79a4.5 4.5 0 1 1 0 9z"}, 22, 1.5}).foregroundColor(kTertiary),
                      words("Reading the sky\u2026", 13, Font::semibold, kSecondary)})
                  .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY));
  } else {
    // Reached when there is no reading and the status is unavailable; the pill opens the same
    // picker as the link under the forecast.
    content = VStack(HAlign::center, 6,
                     {View(LucideIcon{{"M20 16.58A5 5 0 0 0 18 7h-1.26A8 8 0 1 0 4 15.25", "M16 17H7", "M17 21H9"}, 22, 1.5})
                          .foregroundColor(kTertiary),
                      words("Weather unavailable", 13, Font::semibold, kSecondary),
                      Text("Couldn't place you from the network. Pin your city instead.")
                          .font(Font::system(10.5))
                          .foregroundColor(kTertiary)
                          .multilineTextAlignment(TextAlignment::center),
                      View(AmberPill{"Set a place", std::nullopt, "Pin the city the weather reads for", false, openPicker}).padding(Edge::top, 4)})
                  .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY));
  }
  // Both are needed because the search starts out null and stays in state after the picker closes:
  // the flag says whether to show it, the search what to show.
  const bool showing = picking.get() && search.get();
  const auto curve = reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14);
  std::vector<View> layers{content.frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
                               .blur(showing ? 2 : 0)};
  if (showing) {
    // Lies between the content and the picker, so a click beside the picker lowers the same flag
    // as its close button.
    layers.push_back(View(Palette::toastBlack40).onTapGesture([picking] { picking.set(false); }).transition(Transition::opacity()));
    layers.push_back(View(WeatherPlacePicker{service, search.get(), [picking] { picking.set(false); }})
                         .transition(Transition::scale(0.96).combined(Transition::opacity())));
  }
  // Both callbacks hold the service weakly, so the view's closures do not extend its life. Start
  // and stop have to stay paired, or the service's count of watchers no longer fits what is shown.
  std::weak_ptr<WeatherService> weak = service;
  return ZStack(std::move(layers))
      .animation(curve, showing)
      .onAppear([weak] {
        if (auto s = weak.lock()) s->startWatching();
      })
      .onDisappear([weak] {
        if (auto s = weak.lock()) s->stopWatching();
      });
}

}  // namespace halvo
