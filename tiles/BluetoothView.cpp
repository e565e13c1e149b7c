/*
 * Draws the Bluetooth screen by joining three lists, the manager's paired devices, the battery
 * readings and the remembered devices, into sections that regions puts in order with rules between
 * them. Rows send clicks back through a toggle closure to the manager, and the forget cross edits
 * and saves the battery manager's remembered list. The Bluetooth manager belongs to the mount: it
 * is started when the screen appears and stopped when it disappears. Closures that outlive a call
 * to body hold both managers weakly and do nothing once they are gone.
 */
#include "tiles/BluetoothView.hpp"

#include <chrono>

#include "kit/controls/ConfirmPill.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/MediaViews.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Controls.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using TileKit::Weight;

namespace {
// The last level that still counts as low: 19 is amber, 20 is ink.
constexpr int kAmberAtMost = 19;  // percent

Color toneColor(BluetoothView::Tone t) {
  switch (t) {
    case BluetoothView::Tone::green: return Palette::statusGreen;
    case BluetoothView::Tone::amber: return TileKit::amber;
    // Ink leaves the switch and shares the return below, so the function also has a result for a
    // value outside the enum.
    case BluetoothView::Tone::ink: break;
  }
  return TileKit::secondary;
}

View rule() { return Shape::rect().fill(Palette::wash05).frame(std::nullopt, 1).padding(Edge::vertical, 8); }

View section(const std::string& title, std::vector<View> rows) {
  return VStack(HAlign::leading, 4,
                {View(SectionLabel{title, std::nullopt, [] { return EmptyView(); }}).padding(Edge::leading, 8),
                 VStack(HAlign::center, 2, std::move(rows))});
}

// A row's hover fill, shown only behind a row that can be clicked; the content is built
// knowing whether the pointer is over the row.
struct HoverFill {
  bool clickable = false;
  std::function<View(bool hovering)> content;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    const auto ease = reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14);
    // The fill needs both the pointer and a clickable row, but the content is told about the
    // pointer in either case. A last-seen row that can't be connected therefore still brightens
    // its forget cross.
    const bool lit = hovering.get() && clickable;
    // The background is there even when unlit, as a clear fill, so the change of colour can be
    // eased instead of a shape coming and going.
    return kitHover(content(hovering.get()).background(Shape::roundedRect(7).fill(lit ? Palette::wash055 : Palette::whiteClear)), true, false,
                    [hovering](bool on) { hovering.set(on); })
        .animation(ease, hovering.get());
  }
};

// Builds the row's content once and then picks its wrapper: with a device to toggle it becomes a
// button over a hover fill, without one it stays plain content that never lights up. In both cases
// the view is identified by the row's id, not by its place in the list.
View deviceRow(const DeviceList::Row& row, const std::function<void(const BluetoothManager::BTDevice&)>& toggle) {
  std::vector<View> parts{
      View(StatusDot{row.connected ? StatusDot::Kind::running : StatusDot::Kind::idle, 6}),
      VStack(HAlign::leading, 2,
             {TileKit::line(row.name, 11.5, Weight::medium, TileKit::ink).lineLimit(1),
              TileKit::line(DeviceList::statusText(row), 9.5, Weight::regular, TileKit::tertiary).lineLimit(1)}),
      Spacer(8)};
  // A row with no battery text gets no trailing part at all; the fixed size keeps the figure
  // whole, since the name beside it is limited to one line.
  if (auto text = BluetoothView::batteryText(row))
    parts.push_back(TileKit::line(*text, 10.5, Weight::regular, toneColor(BluetoothView::batteryTone(row)), true).fixedSize());
  View content = HStack(VAlign::center, 10, std::move(parts))
                     .padding(Edge::horizontal, 8)
                     .frame(FrameSpec().maxWidth(INFINITY).minHeight(36).maxHeight(36).alignment(Alignment::leading()))
                     .contentShape(Shape::rect())
                     .opacity(row.connected ? 1.0 : 0.6);
  if (!row.toggle) return View(HoverFill{false, [content](bool) { return content; }}).id(ViewId(row.id));
  // The device is copied out of the row because the click handler runs later, when the row
  // reference may no longer be valid.
  const auto device = *row.toggle;
  std::string help = row.connected ? "Disconnect " : "Connect ";
  help += row.name;
  View button = Button(content, [toggle, device] { toggle(device); }).buttonStyle(NoPressStyle{}).help(help).accessibilityLabel(help);
  return View(HoverFill{true, [button](bool) { return button; }}).id(ViewId(row.id));
}

// Takes the current time as an argument so that the caller's timeline can rebuild the row with new
// "ago" words. The level shown is the one stored in the entry, not a live reading.
View lastSeenRow(const DeviceList::LastSeenRow& row, DeviceMemory::Date now,
                 const std::function<void(const BluetoothManager::BTDevice&)>& toggle, const std::function<void()>& forget) {
  const auto& e = row.entry;
  View content = HStack(VAlign::center, 10,
                        {View(StatusDot{StatusDot::Kind::idle, 6}),
                         TileKit::line(e.name, 11.5, Weight::medium, TileKit::tertiary).lineLimit(1).layoutPriority(1), Spacer(8),
                         TileKit::line(std::to_string(e.level) + "% \u00b7 " + DeviceMemory::seenAgo(e.seenAt, now), 10,
                                       Weight::regular, TileKit::tertiary, true, true)
                             .fixedSize()})
                     .padding(Edge::leading, 8)
                     .frame(FrameSpec().maxWidth(INFINITY).minHeight(30).maxHeight(30).alignment(Alignment::leading()))
                     .contentShape(Shape::rect());
  // Only the name and level part becomes the connect button. The cross is added beside it
  // afterwards, so a click on the cross forgets the device without also connecting it.
  if (row.toggle) {
    const auto device = *row.toggle;
    std::string help = "Connect ";
    help += e.name;
    content = Button(content, [toggle, device] { toggle(device); }).buttonStyle(NoPressStyle{}).help(help).accessibilityLabel(help);
  }
  std::string forgetLabel = "Forget ";
  forgetLabel += e.name;
  // The cross is always there, dimmed until the pointer is over the row.
  auto withCross = [content, forget, forgetLabel](bool hovering) {
    View cross = View(QuietIconButton{{"M18 6L6 18", "M6 6l12 12"}, 24, hovering, "Forget this device", forget})
                     .accessibilityLabel(forgetLabel);
    return HStack(VAlign::center, 4, {content, cross}).padding(Edge::trailing, 2);
  };
  return View(HoverFill{row.toggle.has_value(), withCross}).id(ViewId(e.id));
}
}  // namespace

// A rule is added only when something already stands above it, so none leads, trails or doubles.
// With connected and other devices but none last seen, the result is connected, rule, others; with
// only others it is that one region. No sections give an empty list, which body takes as the sign
// to show the empty notice.
std::vector<BluetoothView::Region> BluetoothView::regions(const DeviceList::Sections& s) {
  std::vector<Region> out;
  if (!s.connected.empty()) out.push_back(Region::connected);
  if (!s.connected.empty() && !s.lastSeen.empty()) out.push_back(Region::rule);
  if (!s.lastSeen.empty()) out.push_back(Region::lastSeen);
  if (!s.others.empty() && (!s.connected.empty() || !s.lastSeen.empty())) out.push_back(Region::rule);
  if (!s.others.empty()) out.push_back(Region::others);
  return out;
}

std::optional<std::string> BluetoothView::batteryText(const DeviceList::Row& row) {
  if (row.batteryDetail) return row.batteryDetail;
  if (row.battery) return std::to_string(*row.battery) + "%";
  return std::nullopt;
}

BluetoothView::Tone BluetoothView::batteryTone(const DeviceList::Row& row) {
  using C = DeviceBatteryManager::ChargeState;
  // Charging is tested before the level, so a device at 15% on its charger is green, not amber.
  if (row.charge == C::charging || row.charge == C::full) return Tone::green;
  // An unknown level is treated as not low; a row that has only a detail text therefore stays in
  // ink.
  if (!row.battery || *row.battery > kAmberAtMost) return Tone::ink;
  return Tone::amber;
}

View BluetoothView::body(Ctx& ctx) const {
  // The screen's own manager, new and stopped, for as long as this mount lives.
  struct OwnBluetooth {
    std::shared_ptr<BluetoothManager> manager;
  };
  // The object is kept under its key between calls to body, so a redraw finds the same manager
  // instead of making another. Without a factory the pointer is null, and the code below must
  // check it before use.
  const auto own = ctx.object<OwnBluetooth>("bluetooth", [this] { return new OwnBluetooth{makeBluetooth ? makeBluetooth() : nullptr}; });
  const auto& bt = own->manager;
  const auto paired = bt ? bt->devices.get() : std::vector<BluetoothManager::BTDevice>{};
  const auto readings = deviceBattery ? deviceBattery->devices.get() : std::vector<DeviceBatteryManager::Device>{};
  const auto remembered = deviceBattery ? deviceBattery->remembered.get() : std::vector<DeviceMemory::Entry>{};
  // Paired devices and readings are first merged into rows; the remembered entries come in only
  // when those rows are split into sections.
  const auto s = DeviceList::sections(DeviceList::rows(paired, readings), remembered);

  std::weak_ptr<BluetoothManager> weakBT = bt;
  std::weak_ptr<DeviceBatteryManager> weakBattery = deviceBattery;
  // Locks the manager for the length of the call, so a click that arrives after the screen has
  // gone is ignored.
  auto toggle = [weakBT](const BluetoothManager::BTDevice& d) {
    if (auto m = weakBT.lock()) m->toggle(d);
  };
  View face;
  const auto shown = regions(s);
  if (shown.empty()) {
    face = View(EmptyStateView{"wave.3.right", "No devices", "Paired Bluetooth devices and wireless mice/keyboards show here with battery."});
  } else {
    std::vector<View> column;
    for (const auto region : shown) {
      switch (region) {
        case Region::rule: column.push_back(rule()); break;
        case Region::connected: {
          std::vector<View> rows;
          for (const auto& r : s.connected) rows.push_back(deviceRow(r, toggle));
          column.push_back(section("Connected", std::move(rows)));
          break;
        }
        case Region::lastSeen: {
          // The time words move on each minute while the screen is open.
          auto clock = now;
          auto lastSeen = s.lastSeen;
          // The closure runs again on each tick, so it owns copies of the list and the clock. Only
          // this section is rebuilt by the timer, and the time is read once per tick so all its
          // rows count from the same moment.
          column.push_back(TimelineView(TimelineSchedule::periodic(60), [clock, lastSeen, toggle, weakBattery](double) {
            const auto at = clock ? clock() : std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
            std::vector<View> rows;
            for (const auto& r : lastSeen) {
              const auto id = r.entry.id;
              rows.push_back(lastSeenRow(r, at, toggle, [weakBattery, id] {
                auto m = weakBattery.lock();
                if (!m) return;
                // The shortened list is stored before saving, so that the save works on the list
                // without this device.
                m->remembered = DeviceMemory::forget(id, m->remembered.peek());
                m->saveRemembered();
              }));
            }
            return section("Last seen", std::move(rows));
          }));
          break;
        }
        case Region::others: {
          std::vector<View> rows;
          for (const auto& r : s.others) rows.push_back(deviceRow(r, toggle));
          column.push_back(section("Other", std::move(rows)));
          break;
        }
      }
    }
    // The lists move on one curve, keyed on every row's id in the order shown.
    std::vector<std::string> ids;
    for (const auto& r : s.connected) ids.push_back(r.id);
    for (const auto& r : s.lastSeen) ids.push_back(r.entry.id);
    for (const auto& r : s.others) ids.push_back(r.id);
    const bool reduce = ctx.env(env::reduceMotion);
    face = ScrollView(VStack(HAlign::leading, 0, std::move(column))
                          .padding(Edge::bottom, 4)
                          .animation(reduce ? Animation::linear(0.12) : Animation::curve(0.2, 0.9, 0.25, 1.0, 0.3), ids));
  }
  // The handlers sit on the outer frame, around both faces. If they were on the list alone, a
  // screen that opens empty would never start the manager that could fill it.
  return face.frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::top()))
      .onAppear([weakBT, weakBattery] {
        if (auto m = weakBT.lock()) m->start();
        if (auto b = weakBattery.lock()) b->surfaceShown();
      })
      .onDisappear([weakBT] {
        if (auto m = weakBT.lock()) m->stop();
      });
}

}  // namespace halvo
