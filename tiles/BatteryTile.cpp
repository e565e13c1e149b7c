/*
 * Merges two feeds into one battery face: the live percent and charging flag of the power monitor,
 * and the stored info of the health store. BatteryFace::reading does the merging and gives none
 * when neither feed reports a battery; body then draws either an empty notice or a ring beside its
 * text. Each time the tile appears the health store's info is read again, so body first draws what
 * the store already holds.
 */
#include "tiles/BatteryTile.hpp"

#include <algorithm>

#include "tiles/TileKit.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using TileKit::Weight;

std::optional<std::string> BatteryFace::timeLine(const std::optional<std::string>& remaining, bool charging) {
  if (!remaining || remaining->empty()) return std::nullopt;
  return *remaining + (charging ? " to full" : " left");
}

std::optional<BatteryFace::Reading> BatteryFace::reading(std::optional<int> percent, bool charging,
                                                         const BatteryHealthStore::BatteryInfo& info) {
  Reading r;
  r.charging = charging;
  r.healthPercent = info.healthPercent;
  r.cycleCount = info.cycleCount;
  // A live percent is enough for a face even when the info reports no battery; the state words
  // then come from the charging flag and there is no time line.
  if (!info.hasBattery) {
    if (!percent) return std::nullopt;
    r.percent = std::clamp(*percent, 0, 100);
    r.state = charging ? "Charging" : "On battery";
    return r;
  }
  // The live percent wins over the stored one, and the clamp keeps the ring in range: 104 reads as
  // 100.
  r.percent = std::clamp(percent.value_or(info.chargePercent), 0, 100);
  r.timeLine = timeLine(info.timeRemaining, charging);
  r.state = info.chargingState;
  return r;
}

View BatteryTile::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const auto info = health ? health->info.get() : BatteryHealthStore::BatteryInfo{};
  const auto r = BatteryFace::reading(power ? power->batteryPercent.get() : std::nullopt,
                                      power && power->isCharging.get(), info);
  auto store = health;
  // Holds its own shared pointer because it runs after body has returned. Both faces carry it, so
  // the empty one can also pick up a battery.
  auto reread = [store] { if (store) store->info = store->readBatteryInfo(); };
  if (!r)
    return View(TileEmpty{"No battery on this Mac", std::string("A desktop stays plugged in. Nothing to watch.")})
        .onAppear(reread);
  const bool low = r->low();
  View ring = View(SweepRing{38, 3, r->percent / 100.0, low ? PeekReading::Tone::amber : PeekReading::Tone::ink, reduce,
                             true, std::to_string(r->percent), std::nullopt});
  std::vector<View> texts;
  if (r->timeLine) texts.push_back(TileKit::line(*r->timeLine, 10.5, Weight::regular, low ? TileKit::amber : TileKit::ink, true));
  // The state line turns amber only when there is no time line to carry the warning, so a low
  // battery colours one line, not two.
  texts.push_back(TileKit::line(r->state, 10.5, Weight::regular,
                                !r->timeLine && low ? TileKit::amber : TileKit::tertiary));
  View column = VStack(HAlign::leading, 1, std::move(texts));
  View face;
  if (size.w == 2 && size.h < 2) {
    auto pct = r->healthPercent ? std::to_string(*r->healthPercent) + "%" : std::string("Unknown");
    auto cycles = r->cycleCount ? std::to_string(*r->cycleCount) : std::string("Unknown");
    View rows = VStack(HAlign::center, 0,
                       {View(MetricRow{std::string("Health"), pct, std::nullopt, {}}),
                        View(MetricRow{std::string("Cycles"), cycles, std::nullopt, {}})});
    face = HStack(VAlign::center, 8,
                  {ring, column.frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading())),
                   rows.frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))});
  } else {
    face = HStack(VAlign::center, 8, {ring, column.layoutPriority(1), Spacer(0)});
  }
  return face.onAppear(reread);
}

}  // namespace halvo
