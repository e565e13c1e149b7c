/*
 * Turns the weather service's published values into a tile in two steps. WeatherFace::model
 * reduces the forecast, status, place name and seat size to a plain Message or Reading, and
 * WeatherTile::body lays that value out. Both test for the band and the tall seat with the same
 * conditions, so a change to one has to be made in the other. The finished face carries the hooks
 * that start and stop the service's watching.
 */
#include "tiles/music/WeatherTile.hpp"

#include <cmath>
#include <ctime>

#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Environment.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

View line(const std::string& s, double size, Color ink, bool digits = false) {
  return textStyle(size, HalvoType::Weight::regular, 1.0, 0, ink, digits).apply(Text(s)).lineLimit(1);
}

}  // namespace

namespace WeatherFace {

int localHour(double at) {
  // Floored before the cast, which alone would cut towards zero: -0.5 must become second -1, not
  // 0.
  const std::time_t t = static_cast<std::time_t>(std::floor(at));
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_hour;
}

Model model(const std::optional<WeatherService::Weather>& weather, WeatherService::Status status,
            const std::optional<std::string>& placeName, int columns, int rows, const HourOfDay& hourOf) {
  // The status counts only while there is no forecast, so a reading in hand stays up even when the
  // status is unavailable.
  if (!weather) {
    if (status == WeatherService::Status::unavailable)
      return Message{"Reading the sky", std::string("Nothing came back. Open to pin your city.")};
    return Message{"Reading the sky\u2026", std::nullopt};
  }
  Reading r;
  // lround takes halves away from zero: 21.5 shows as 22 and -0.5 as -1.
  r.temp = static_cast<int>(std::lround(weather->temp));
  r.condition = weather->condition;
  if (placeName) r.condition += " \u00b7 " + *placeName;
  const bool band = columns == 2 && rows <= 1;
  const bool tall = columns <= 1 && rows >= 2;
  // Groups as (band || tall) ? 4 : 0, so a 1 × 1 or 2 × 2 seat gets no hours. The loop also stops
  // at the forecast's end, so three hours give three entries.
  const std::size_t count = band || tall ? 4 : 0;
  for (std::size_t i = 0; i < weather->hourForecasts.size() && i < count; ++i) {
    const auto& h = weather->hourForecasts[i];
    r.hours.push_back({std::to_string(hourOf(h.date)) + "h", WeatherService::conditionName(h.code), h.temp});
  }
  r.highLow = "H " + std::to_string(weather->high) + " \u00b7 L " + std::to_string(weather->low);
  return r;
}

}  // namespace WeatherFace

View WeatherTile::body(Ctx& ctx) const {
  auto service = weather;
  if (!service) return EmptyView();
  const bool reduce = ctx.env(env::reduceMotion);
  const auto m = WeatherFace::model(service->weather.get(), service->status.get(), service->placeName.get(), size.w, size.h);
  View face;
  if (const auto* message = std::get_if<WeatherFace::Message>(&m)) {
    face = View(TileEmpty{message->line, message->hint});
  } else {
    const auto& r = std::get<WeatherFace::Reading>(m);
    // The light 22 pt figure: the kit's count-up draws its own weight.
    const View figure = View(CountUp{double(r.temp), CountUp::whole("\u00b0"), 22, Palette::strongInk, reduce, true, std::nullopt});
    const View condition = line(r.condition, 10.5, Palette::strongInk);
    const View highLow = line(r.highLow, 10.5, Palette::faintInk, true);
    if (size.w == 2 && size.h <= 1) {
      std::vector<View> rows{HStack(VAlign::firstTextBaseline, 7, {figure, condition, Spacer(4), highLow})};
      if (!r.hours.empty()) {
        std::vector<View> cells;
        for (const auto& h : r.hours) cells.push_back(line(h.stamp + " " + std::to_string(h.temp) + "\u00b0", 10, Palette::faintInk, true));
        rows.push_back(HStack(VAlign::center, 12, std::move(cells)));
      }
      face = VStack(HAlign::leading, 4, std::move(rows));
    } else if (size.w <= 1 && size.h >= 2) {
      std::vector<View> rows{HStack(VAlign::center, 8, {figure, condition, Spacer(0)})};
      // A tall seat says that the hours are missing, where the band just leaves its second row
      // out.
      if (!r.hours.empty()) {
        std::vector<View> list;
        for (const auto& h : r.hours)
          list.push_back(View(MetricRow{h.stamp, h.sky, std::to_string(h.temp) + "\u00b0", {}}));
        rows.push_back(VStack(HAlign::center, 2, std::move(list)));
      } else {
        rows.push_back(line("No hourly forecast yet", 10, Palette::faintInk));
      }
      face = VStack(HAlign::leading, 6, std::move(rows));
    } else {
      face = HStack(VAlign::center, 8, {figure, VStack(HAlign::leading, 1, {condition, highLow}), Spacer(0)});
    }
  }
  // The hooks hold the service weakly, so a face still on screen doesn't keep it alive; once it is
  // gone, both do nothing.
  std::weak_ptr<WeatherService> weak = service;
  return face.onAppear([weak] {
               if (auto s = weak.lock()) s->startWatching();
             })
      .onDisappear([weak] {
        if (auto s = weak.lock()) s->stopWatching();
      });
}

}  // namespace halvo
