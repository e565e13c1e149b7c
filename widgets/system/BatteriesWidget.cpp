/*
 * Turns battery readings into words, glyphs and rings, and draws the Batteries widget from them.
 * The free functions and BatteriesReading keep no state, and the Batteries screen uses them too,
 * so a change to their wording or drawing shows in both places. The widget's body wraps face,
 * which gathers the readings and picks an empty state, a small two-column grid or a row of rings
 * with status lines if there is room. The only state it keeps is the health reading taken when
 * that row appears.
 */
#include "widgets/system/BatteriesWidget.hpp"

#include <algorithm>

#include "kit/ProgressRing.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/Log.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/ControlsParts.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/kit/WidgetTick.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;
using Device = DeviceBatteryManager::Device;

namespace {
}  // namespace

// A null monitor gives an empty reading, which callers take as a computer without a battery. The
// braces fill by position, so their order must stay that of MacBattery's fields; the two flags
// could be swapped without an error.
BatteryRing::MacBattery macBatteryOf(const PowerMonitor* power) {
  if (!power) return {};
  return {power->batteryPercent.get(), power->isCharging.get(), power->onACPower.get()};
}

Glyph batteryRingGlyph(BatteryRing::Part part) {
  using Part = BatteryRing::Part;
  switch (part) {
    case Part::mac: return Glyph::laptop;
    case Part::buds: return Glyph::earbuds;
    case Part::budsCase: return Glyph::earbudsCase;
    case Part::headphones: return Glyph::headphones;
    case Part::mouse: return Glyph::mouse;
    case Part::keyboard: return Glyph::keyboard;
    case Part::trackpad:
    case Part::other: return Glyph::battery;
  }
  return Glyph::battery;
}

std::string spokenBatteryRing(const BatteryRing& ring) {
  using Part = BatteryRing::Part;
  using Tone = BatteryRing::Tone;
  // The parts are joined in a fixed order: name, kind, level, tone. A case named Nova at 15
  // percent with the low tone becomes "Nova, case, 15 percent, low"; a mouse with the normal tone
  // gets only its name and level.
  std::string s = ring.name;
  if (ring.part == Part::budsCase) s += ", case";
  if (ring.part == Part::buds) s += ", buds";
  s += ", " + std::to_string(ring.level) + " percent";
  if (ring.tone == Tone::charging) s += ", charging";
  if (ring.tone == Tone::charged) s += ", charged";
  if (ring.tone == Tone::low) s += ", low";
  return s;
}

BatteriesReading::Status BatteriesReading::statusLines(int percent, bool charging, bool onPower,
                                                       const std::optional<std::string>& timeRemaining) {
  Status s;
  // Charging is tested first, then power. On power without charging, 100 percent reads Charged and
  // 80 reads Plugged in; off power it is On battery whatever the level.
  s.status = charging ? "Charging" : onPower ? (percent >= 100 ? "Charged" : "Plugged in") : "On battery";
  // At most one of these two conditions holds. A time of 1:20 becomes "1:20 to full" while
  // charging and "1:20 left" off power; plugged in without charging meets neither, so the time is
  // left out.
  if (timeRemaining && charging) s.time = *timeRemaining + " to full";
  if (timeRemaining && !charging && !onPower) s.time = *timeRemaining + " left";
  return s;
}

SurfaceState BatteriesReading::emptyState(const ControlsSeams* seams) {
  const bool seesBluetooth = !(seams && seams->bluetoothAnswer &&
                               seams->bluetoothAnswer() == DeviceBatteryManager::BluetoothAnswer::refused);
  if (seesBluetooth) {
    auto open = seams ? seams->openPane : nullptr;
    return {SurfaceState::Kind::empty, Glyph::battery, "Nothing connected, and no battery here.",
            SurfaceState::Action{"Bluetooth Settings", [open] {
                                   // The seam logs a panel that did not open.
                                   if (!open) platform::Log::line("Halvo pages: the Bluetooth settings did not open");
                                   else (void)open(SystemSettingsPane::bluetooth);
                                 }}};
  }
  // seams can't be null here, as only an answer read through it gets past the branch above. The
  // function is copied out, so the action doesn't hold on to the raw pointer.
  auto open = seams->openPrivacy;
  return {SurfaceState::Kind::needsPermission, Glyph::permission, "Halvo can't see your Bluetooth devices.",
          SurfaceState::Action{"Open Privacy Settings", [open] {
                                 // The seam logs a panel that did not open.
                                 if (!open) platform::Log::line("Halvo pages: the Bluetooth privacy settings did not open");
                                 else (void)open(PermissionKind::bluetooth);
                               }}};
}

View BatteryRingView::body(Ctx& ctx) const {
  // Two scales, for the ring (44) and the badge (42). At size 42, v is 1 and u about 0.955, and
  // the glyph's box is 42 * 8 / 21 = 16 points.
  const double u = size / 44, v = size / 42;
  const PaletteColor ink = ring.tone == BatteryRing::Tone::low ? Palette::red
                           : ring.tone == BatteryRing::Tone::normal ? Palette::ink
                                                                    : Palette::green;
  const Glyph g = batteryRingGlyph(ring.part);
  const double box = size * 8 / 21;
  std::vector<View> layers{View(ProgressRing{ring.level / 100.0, 41.4 * u, 3.4 * u, ink, Palette::buttonWhite13}),
                           glyphs::view(g, box * 0.7 * glyphs::sizeFactor(g), Font::medium, box).frame(box, box).foregroundColor(Palette::ink).accessibilityHidden()};
  View square = ZStack(std::move(layers)).frame(size, size);
  if (ring.tone == BatteryRing::Tone::charging) {
    // The 18 point circle in the card's ground colour leaves a 2 point rim round the green 14
    // point one, which sets the badge off from the ring. A charged device has a green ring but no
    // badge.
    const PaletteColor ground = lookColor(ctx, Palette::cardGround);
    View badge = ZStack({Shape::circle().fill(Color(ground)).frame(18 * v, 18 * v), Shape::circle().fill(Color(Palette::green)).frame(14 * v, 14 * v),
                         glyphs::view(Glyph::bolt, 5.6 * v, Font::semibold, 8 * v).frame(8 * v, 8 * v).foregroundColor(Palette::black)})
                     .offset(2 * v, -2 * v)
                     .accessibilityHidden();
    square = square.overlay(badge, Alignment::topTrailing());
  }
  return square.accessibilityElement(AccessibilityChildren::ignore).accessibilityLabel(spokenBatteryRing(ring));
}

View BatteriesWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  std::weak_ptr<DeviceBatteryManager> manager = services && services->feeds ? services->feeds->deviceBattery : nullptr;
  // Each time the face comes on screen: the devices' Bluetooth watch starts if it may.
  return face(ctx).onAppear([manager] {
    if (auto m = manager.lock()) m->surfaceShown();
  });
}

View BatteriesWidget::face(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  auto power = services && services->feeds ? services->feeds->power : nullptr;
  auto devices = services && services->feeds ? services->feeds->deviceBattery : nullptr;
  const bool editing = ctx.env(kitenv::isEditingSpace);
  const auto mac = macBatteryOf(power.get());
  const auto rings = BatteryRing::widgetRings(mac, devices ? devices->devices.get() : std::vector<Device>{});
  auto seams = ctx.env(widgetenv::controlsSeams);
  // A fresh reading of the battery's health each time the computer's lines come on screen.
  auto read = ctx.state("health", std::optional<BatteryInfo>{});
  const WidgetLabel label{"Batteries", Glyph::battery};
  if (rings.empty()) {
    auto s = BatteriesReading::emptyState(seams.get());
    if (s.action) {
      // The action is copied before it is replaced, so the wrapper calls the old one and not
      // itself. While the space is being edited the button does nothing.
      auto perform = s.action->perform;
      s.action->perform = [perform, editing] {
        if (!editing) perform();
      };
    }
    if (size == WidgetSize::small)
      return View(SurfaceStateView{std::move(s), SurfaceStateView::Layout::tile, label}).modifier(WidgetHoldEdits{});
    return widgetStateCard(size, label, std::move(s));
  }
  if (size == WidgetSize::small) {
    std::vector<View> rows;
    // Rings go in pairs, and an odd count leaves i + 1 past the end, where cell gives a clear
    // filler. Three rings make two rows: two rings, then one ring and a filler.
    for (std::size_t i = 0; i < rings.size(); i += 2) {
      auto cell = [&](std::size_t at) {
        View c = at < rings.size() ? View(BatteryRingView{rings[at], 42}).id(ViewId(rings[at].id)) : View(Palette::clear);
        return c.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity));
      };
      rows.push_back(HStack(VAlign::center, 0, {cell(i), cell(i + 1)}));
    }
    // With one or two rings, the clear second row keeps them in the upper half, at the same cell
    // size as with four.
    if (rows.size() == 1) rows.push_back(View(Palette::clear).frame(FrameSpec().maxWidth(infinity).maxHeight(infinity)));
    return VStack(HAlign::center, 0, std::move(rows)).padding(10).frame(FrameSpec().maxWidth(infinity).maxHeight(infinity));
  }
  std::vector<View> columns;
  for (const auto& r : rings)
    columns.push_back(VStack(HAlign::center, 7,
                             {View(BatteryRingView{r, 42}),
                              textStyle(12, W::semibold, 1.0, 0, Palette::ink, true).apply(Text(std::to_string(r.level) + "%"))})
                          .frame(55.5, std::nullopt)
                          .id(ViewId(r.id)));
  // The lines need a battery in this computer and at most three ring columns, 3 * 55.5 = 166.5
  // points; a fourth ring takes their room.
  const bool macLines = mac.percent && rings.size() <= 3;
  if (macLines) {
    // No time line until this face's own reading has landed.
    const auto remaining = read.get() ? read.get()->timeRemaining : std::nullopt;
    const auto lines = BatteriesReading::statusLines(*mac.percent, mac.isCharging, mac.onACPower, remaining);
    std::vector<View> text{textStyle(13, W::semibold, 1.0, 0, Palette::ink).apply(Text(lines.status)).lineLimit(1)};
    if (lines.time) text.push_back(textStyle(11.5, W::regular, 1.3, 0, Palette::inkSecondary, true).apply(Text(*lines.time)).lineLimit(1));
    columns.push_back(VStack(HAlign::leading, 3, std::move(text))
                          .padding(Edge::leading, 6)
                          .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())));
  } else {
    columns.push_back(Spacer(0));
  }
  // The reading is taken when the ring stack comes on screen with the lines, not when the
  // lines come back under a stack already shown.
  auto readHealth = seams && macLines ? seams->readHealth : nullptr;
  return HStack(VAlign::center, 0, std::move(columns))
      .padding(12)
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
      .onAppear([read, readHealth] {
        // Unlike the screen's, this reading is not repeated on a timer. Without the lines
        // readHealth is null, so nothing is read that would not be shown.
        if (readHealth) read.set(readHealth());
      });
}

}  // namespace halvo
