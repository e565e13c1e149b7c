#include "widgets/system/BatteriesScreen.hpp"

#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/system/BatteriesWidget.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;
using Device = DeviceBatteryManager::Device;

namespace {

const PaletteColor kAlertRed{1, 69 / 255.0, 58 / 255.0, 1};

View label(const std::string& name, Glyph glyph) {
  return HStack(VAlign::center, 5.0,
                {glyphs::view(glyph, 8.4, Font::medium, 12).frame(12, 12).foregroundColor(Palette::inkSecondary),
                 widgetType(11, W::semibold, Palette::inkSecondary).apply(Text(name))});
}

View stat(const std::string& title, const std::string& value, bool alert = false) {
  return VStack(HAlign::leading, 4.0,
                {widgetType(11, W::semibold, Palette::inkSecondary).apply(Text(title)),
                 widgetType(17, W::medium, alert ? kAlertRed : Palette::ink).apply(Text(value))})
      .accessibilityElement(AccessibilityChildren::combine);
}

std::string subtitle(const Device& d) {
  if (d.charge == DeviceBatteryManager::ChargeState::full) return "Charged";
  if (d.charge == DeviceBatteryManager::ChargeState::charging) return "Charging";
  return "Connected";
}

}  // namespace

View BatteriesScreen::body(Ctx& ctx) const {
  auto s = seams ? seams : ctx.env(widgetenv::controlsSeams);
  auto power = feeds ? feeds->power : nullptr;
  auto devices = feeds ? feeds->deviceBattery : nullptr;
  std::optional<BatteryRing::Mac> mac;
  if (power)
    if (auto p = power->batteryPercent.get()) mac = BatteryRing::Mac{*p, power->isCharging.get(), power->isCharging.get()};
  const auto listed = devices ? devices->devices.get() : std::vector<Device>{};
  const auto rings = BatteryRing::rings(mac, listed);
  auto health = ctx.state("health", std::optional<BatteryInfo>{});
  auto readHealth = s ? s->readHealth : nullptr;

  std::vector<View> page;
  // The rings, or the way to the settings when there is nothing to show.
  if (rings.empty()) {
    page.push_back(View(SurfaceStateView{BatteriesReading::emptyState(s.get()), SurfaceStateView::Layout::compact, std::nullopt}));
  } else {
    std::vector<View> grid;
    for (const auto& r : rings)
      grid.push_back(VStack(HAlign::center, 7.0,
                            {View(BatteryRingView{r, 48}),
                             widgetType(12, W::semibold, Palette::ink, 1.0, 0, true).apply(Text(std::to_string(r.level) + "%"))})
                         .frame(64, std::nullopt)
                         .id(ViewId(r.id)));
    page.push_back(HStack(VAlign::top, 10.0, std::move(grid)));
  }

  // This Mac.
  std::vector<View> mine{label("This Mac", Glyph::laptop)};
  if (!mac) {
    mine.push_back(widgetType(12.5, W::medium, Palette::inkTertiary, 1.3)
                       .apply(Text("No battery on this Mac. Battery health is only available on notebooks.")));
  } else {
    const auto info = health.get();
    const auto lines = BatteriesReading::statusLines(mac->percent, mac->charging, mac->onPower,
                                                     info ? info->timeRemaining : std::nullopt);
    std::vector<View> head{widgetType(15, W::semibold, Palette::ink, 1.25).apply(Text(lines.status))};
    if (lines.time) head.push_back(widgetType(11.5, W::regular, Palette::inkSecondary, 1.3, 0, true).apply(Text(*lines.time)));
    mine.push_back(HStack(VAlign::firstTextBaseline, 8.0, std::move(head)));
    if (info && info->hasBattery) {
      std::vector<View> stats;
      if (info->healthPercent) stats.push_back(stat("Health", std::to_string(*info->healthPercent) + "%"));
      if (info->cycleCount) stats.push_back(stat("Cycles", std::to_string(*info->cycleCount)));
      if (info->condition) stats.push_back(stat("Condition", *info->condition, *info->condition == "Service recommended"));
      if (!stats.empty()) mine.push_back(HStack(VAlign::top, 26.0, std::move(stats)));
    }
  }
  page.push_back(VStack(HAlign::leading, 10.0, std::move(mine)));

  // Devices.
  std::vector<View> theirs{label("Devices", Glyph::headphones)};
  const bool refused = s && s->bluetoothAnswer && s->bluetoothAnswer() == DeviceBatteryManager::BluetoothAnswer::refused;
  if (refused) {
    std::weak_ptr<const ControlsSeams> weak = s;
    theirs.push_back(HStack(VAlign::firstTextBaseline, 8.0,
                            {widgetType(11.5, W::regular, Palette::inkSecondary, 1.3).apply(Text("Halvo can't see your Bluetooth devices.")),
                             Button(widgetType(11.5, W::semibold, Palette::ink, 1.3).apply(Text("Open Privacy Settings")),
                                    [weak] {
                                      if (auto sv = weak.lock(); sv && sv->openPrivacy) (void)sv->openPrivacy(PermissionKind::bluetooth);
                                    })
                                 .buttonStyle(PressStyle{0.96})}));
  }
  if (!listed.empty()) {
    std::vector<View> rows{widgetType(11, W::semibold, Palette::inkSecondary).apply(Text("Connected"))};
    for (const auto& d : listed) {
      const auto level = d.level();
      rows.push_back(HStack(VAlign::center, 8.0,
                            {glyphs::view(BatteryRing::glyph(BatteryRing::Part::other), 10, Font::medium, 14).frame(14, 14),
                             VStack(HAlign::leading, 2.0,
                                    {widgetType(12.5, W::medium, Palette::ink).apply(Text(plainLine(d.name, 60))).lineLimit(1),
                                     widgetType(11, W::regular, Palette::inkSecondary).apply(Text(subtitle(d))).lineLimit(1)})
                                 .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())),
                             widgetType(11.5, W::medium, level && *level < BatteriesReading::kLow ? kAlertRed : Palette::ink, 1.0, 0, true)
                                 .apply(Text(level ? std::to_string(*level) + "%" : std::string("\u2014")))})
                         .padding(EdgeInsets{4, 0, 4, 0})
                         .id(ViewId(d.address)));
    }
    theirs.push_back(VStack(HAlign::leading, 2.0, std::move(rows)));
  } else if (!refused) {
    theirs.push_back(widgetType(12.5, W::medium, Palette::inkTertiary, 1.3)
                         .apply(Text("Paired Bluetooth devices and wireless mice and keyboards show here with their battery.")));
  }
  page.push_back(VStack(HAlign::leading, 10.0, std::move(theirs)));

  return VStack(HAlign::leading, 20.0, std::move(page))
      .padding(EdgeInsets{14, 0, 14, 0})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      .onAppear([health, readHealth, has = mac.has_value()] {
        if (has && readHealth) health.set(readHealth());
      });
}

}  // namespace halvo
