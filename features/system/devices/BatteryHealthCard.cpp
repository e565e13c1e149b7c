/*
 * Turns a battery reading into a ring with its text and a short table of details. The task at the
 * end of body() reads into the shared store, and body() draws whatever the store holds, so the
 * first drawing may come before the first read. rows() and low() depend on a BatteryInfo alone and
 * can be checked without a view.
 */
#include "features/system/devices/BatteryHealthCard.hpp"

#include <algorithm>

#include "kit/controls/LineIcon.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "tiles/BatteryTile.hpp"
#include "tiles/TileKit.hpp"

namespace halvo {

using namespace ui;

namespace {

// Matched as exact text: a condition worded in another way is still shown, but in the ordinary
// ink.
constexpr std::string_view kServiceRecommended = "Service recommended";

View line(std::string s, double size, HalvoType::Weight w, Color ink, bool digits = false) {
  return styledText(std::move(s), textStyle(size, w, 1.0, 0, std::nullopt, digits)).foregroundColor(ink).lineLimit(1);
}

// "Plugged in" and "Charged" do not count as charging, which matters to low() and to the time
// line.
bool charging(const BatteryInfo& i) { return i.chargingState == "Charging"; }

}  // namespace

// The limit itself is not low: 19 on battery is, 20 is not, and 10 while charging is not.
bool BatteryHealthCard::low(const BatteryInfo& info) { return info.chargePercent < 20 && !charging(info); }

// The order here is the order on the card. A missing value reads "Unknown", and so does a negative
// cycle count, while a count of 0 is shown as "0". A missing condition never equals the service
// text, so it is not flagged.
std::vector<BatteryHealthCard::Row> BatteryHealthCard::rows(const BatteryInfo& info) {
  const std::string unknown = "Unknown";
  return {
      {"Health", info.healthPercent ? std::to_string(*info.healthPercent) + "%" : unknown, false},
      {"Cycle count", info.cycleCount && *info.cycleCount >= 0 ? std::to_string(*info.cycleCount) : unknown, false},
      {"Condition", info.condition.value_or(unknown), info.condition == kServiceRecommended},
  };
}

View BatteryHealthCard::body(Ctx& ctx) const {
  if (!store) return EmptyView();
  const auto& info = store->info.get();
  std::shared_ptr<BatteryHealthStore> s = store;
  // Only defined here and run later by the task. Its shared copy of the store keeps the store
  // alive for as long as the task may call it.
  auto read = [s] { s->info.set(s->readBatteryInfo()); };
  View content;
  if (!info.hasBattery) {
    content = VStack(HAlign::center, 6,
                     {Spacer(),
                      View(LucideIcon{{"M16 7H4a2 2 0 0 0-2 2v6a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9a2 2 0 0 0-2-2z", "M22 11v2"},
                                      26, 1.8})
                          .foregroundColor(Palette::faintInk)
                          .frame(26, 26),
                      line("No battery on this Mac", 13, HalvoType::Weight::semibold, Palette::normalInk),
                      line("Battery health is only available on notebooks.", 10.5, HalvoType::Weight::regular,
                           Palette::faintInk),
                      Spacer()})
                  .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY));
  } else {
    const bool isLow = low(info), isCharging = charging(info);
    // Bounds the ring and the printed number alike: 104 gives a full ring and "100%". low() above
    // works on the raw value.
    const int percent = std::clamp(info.chargePercent, 0, 100);
    const Color ink = isLow ? Color(Palette::amber) : Color(Palette::strongInk);
    std::vector<View> text;
    // With no time to tell there is no such line, and the charging state stands alone beside the
    // ring.
    if (auto t = BatteryFace::timeLine(info.timeRemaining, isCharging))
      text.push_back(line(*t, 15, HalvoType::Weight::semibold, ink, true));
    text.push_back(line(info.chargingState, 10.5, HalvoType::Weight::regular, Palette::faintInk));
    // Dividing by 100.0 keeps the fraction: 19 gives 0.19, where a whole-number division would
    // give 0 for everything below 100.
    View charge = HStack(VAlign::center, 14,
                         {ZStack({View(SweepRing{64, 4, percent / 100.0, isLow ? PeekReading::Tone::amber : PeekReading::Tone::ink,
                                                 ctx.env(env::reduceMotion), true, std::nullopt, std::nullopt}),
                                  line(std::to_string(percent) + "%", 15, HalvoType::Weight::light, ink, true)}),
                          VStack(HAlign::leading, 3, std::move(text))})
                      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()));
    std::vector<View> details;
    for (const auto& r : rows(info)) {
      // A divider goes before each row but the first, so three rows of 26 and two dividers of 1
      // make a table 80 high.
      if (!details.empty()) details.push_back(View(Palette::wash05).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(1).maxHeight(1)));
      details.push_back(HStack(VAlign::center, std::nullopt,
                               {line(r.label, 10.5, HalvoType::Weight::regular, Palette::normalInk).fixedSize(), Spacer(4),
                                line(r.value, 10.5, HalvoType::Weight::medium, r.service ? Color(Palette::warningOrange) : Color(Palette::strongInk), true)
                                    .fixedSize()})
                            .frame(std::nullopt, 26));
    }
    content = HStack(VAlign::top, 14,
                     {charge, View(Palette::wash05).frame(1, std::nullopt).padding(EdgeInsets{2, 0, 2, 0}),
                      VStack(HAlign::center, 0, std::move(details)).frame(230, std::nullopt)})
                  .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::top()));
  }
  // Read at once when shown, then on every tick while it stays shown.
  return content.task([read](TaskScope& t) {
    // The first tick comes only after a full interval, so without this call the card would show
    // the store's old reading for 30 s. Both layouts share the task, so a card that says there is
    // no battery changes once a read finds one.
    read();
    t.every(kReadEverySeconds, read);
  });
}

}  // namespace halvo
