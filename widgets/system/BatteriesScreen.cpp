/*
 * Builds the Batteries page from the power monitor, the device battery manager and a Bluetooth
 * manager. Each pass of body merges their readings into a ring grid, a section for this computer
 * and the device lists, and gives the rows closures that reach the managers through weak pointers.
 * Two things outlive a pass: the last health reading, refreshed by a task while the page is
 * visible, and a Watch that pairs the Bluetooth manager's start with its stop. Between those two
 * calls the Watch also passes the manager's failures on to the toasts.
 */
#include "widgets/system/BatteriesScreen.hpp"

#include <chrono>

#include "devices/BluetoothManager.hpp"
#include "devices/DeviceList.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/NotchViewModel.hpp"
#include "kit/FocusIn.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/SurfaceState.hpp"
#include "ui/Controls.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/system/BatteriesWidget.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;
using Device = DeviceBatteryManager::Device;

namespace {

View label(const std::string& name, Glyph glyph) { return View(WidgetLabel{name, glyph}); }

View stat(const std::string& title, const std::string& value, bool alert = false) {
  return VStack(HAlign::leading, 4.0,
                {HalvoType::sectionLabel.apply(Text(title)),
                 textStyle(17, W::medium, 1.0, 0, alert ? Palette::red : Palette::ink).apply(Text(value))})
      .accessibilityElement(AccessibilityChildren::combine);
}

constexpr double kHealthEverySeconds = 30;  // the health read while the screen shows
constexpr double kListMostHeight = 250;      // points, the device lists' scroll height
constexpr double kRingSide = 42;             // points, a ring of the grid
constexpr int kRingColumns = 4;

// Rings and rows come, go and move on one spring (a short, plain one with reduce motion).
Animation listSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84); }

// This Mac enters one beat after the surface, Devices two.
View entering(View section, int beat, FocusIn::Change change) {
  // Beat 1 waits 0.026 longer than the base delay and beat 2 waits 0.052. The section is made one
  // compositing group first, so the entrance acts on it as a single picture and not on each text.
  return focusIn(section.compositingGroup(), FocusIn::baseDelay(change) + 0.026 * beat, -3, 0.965, SpringConfig{0.46, 0.84});
}

View dot(const PaletteColor& c) { return Shape::circle().fill(Color(c)).frame(6, 6); }

// Green while charging or full, red below the low mark, else white.
PaletteColor figureInk(const DeviceList::Row& row) {
  using C = DeviceBatteryManager::ChargeState;
  // The charge state is tested before the level, so a device at 5 percent that is charging stays
  // green. The low test needs a known level and is strict: a level equal to kLow keeps the plain
  // ink.
  if (row.charge == C::charging || row.charge == C::full) return Palette::green;
  if (row.battery && *row.battery < BatteriesReading::kLow) return Palette::red;
  return Palette::ink;
}

View deviceRow(const DeviceList::Row& row, const std::function<void(const BluetoothManager::BTDevice&)>& toggle) {
  std::vector<View> parts{dot(row.connected ? Palette::green : Palette::inkQuaternary),
                          VStack(HAlign::leading, 2.0,
                                 {textStyle(12.5, W::medium, 1.0, 0, Palette::ink)
                                      .apply(Text(plainLine(row.name, row.name.size())))
                                      .lineLimit(1)
                                      .truncationMode(TruncationMode::tail),
                                  textStyle(11, W::regular, 1.0, 0, Palette::inkSecondary).apply(Text(DeviceList::statusText(row))).lineLimit(1)}),
                          Spacer()};
  // A row without a level gets no figure at all. A detail text replaces the percentage when there
  // is one, while the ink still follows the single number in battery.
  if (row.battery)
    parts.push_back(textStyle(11.5, W::medium, 1.0, 0, figureInk(row), true)
                        .apply(Text(row.batteryDetail ? *row.batteryDetail : std::to_string(*row.battery) + "%")));
  View content = HStack(VAlign::center, 10.0, std::move(parts))
                     .frame(FrameSpec().maxWidth(infinity).minHeight(34).maxHeight(34))
                     .opacity(row.connected ? 1 : 0.6)
                     .contentShape(Shape::rect())
                     .accessibilityElement(AccessibilityChildren::combine);
  if (!row.toggle) return content.id(ViewId(row.id));
  std::string help = row.connected ? "Disconnect " : "Connect ";
  help += row.name;
  // A click can come after row, a reference into the caller's list, is gone, so the closure owns
  // copies of the device and of toggle.
  const auto device = *row.toggle;
  return Button(content, [toggle, device] { toggle(device); }).buttonStyle(PressStyle{0.97}).help(help).id(ViewId(row.id));
}

View lastSeenRow(const DeviceList::LastSeenRow& row, DeviceMemory::Date now,
                 const std::function<void(const BluetoothManager::BTDevice&)>& toggle, const std::function<void()>& forget) {
  const auto& e = row.entry;
  View main = HStack(VAlign::center, 10.0,
                     {dot(Palette::inkQuaternary),
                      textStyle(12.5, W::medium, 1.0, 0, Palette::inkTertiary)
                          .apply(Text(plainLine(e.name, e.name.size())))
                          .lineLimit(1)
                          .truncationMode(TruncationMode::tail),
                      Spacer(),
                      textStyle(11.5, W::medium, 1.0, 0, Palette::inkTertiary, true)
                          .apply(Text(std::to_string(e.level) + "% \u00b7 " + DeviceMemory::seenAgo(e.seenAt, now)))
                          .fixedSize()})
                  .frame(FrameSpec().maxWidth(infinity).minHeight(28).maxHeight(28))
                  .contentShape(Shape::rect());
  // Only the name part becomes the connect button. The cross is laid beside it in the outer stack,
  // so a click on it is not a click on connect, and a device that can't be connected can still be
  // forgotten.
  if (row.toggle) {
    std::string help = "Connect ";
    help += e.name;
    const auto device = *row.toggle;
    main = Button(main, [toggle, device] { toggle(device); }).buttonStyle(PressStyle{0.97}).help(help);
  }
  std::string label = "Forget ";
  label += e.name;
  GlyphButton cross{Glyph::xmark, label, 10, Font::semibold, Palette::inkTertiary, std::nullopt, 24, Shape::rect(), 0.97, forget};
  cross.glyphPoints = 6.3;
  cross.help = "Forget this device";
  return HStack(VAlign::center, 4.0, {main, View(cross)}).id(ViewId(e.id));
}

View group(const char* title, std::vector<View> rows) {
  rows.insert(rows.begin(), HalvoType::sectionLabel.apply(Text(title)));
  return VStack(HAlign::leading, 2.0, std::move(rows));
}

}  // namespace

View BatteriesScreen::body(Ctx& ctx) const {
  // Seams given to the screen win over those of the environment. Both may be missing, as may the
  // feeds, so from here on s, power and devices can be null.
  auto s = seams ? seams : ctx.env(widgetenv::controlsSeams);
  auto power = feeds ? feeds->power : nullptr;
  auto devices = feeds ? feeds->deviceBattery : nullptr;
  const auto mac = macBatteryOf(power.get());
  const auto listed = devices ? devices->devices.get() : std::vector<Device>{};
  const auto rings = BatteryRing::all(mac, listed);
  auto health = ctx.state("health", std::optional<BatteryInfo>{});
  // The seams' Bluetooth manager, else the screen's own, made once per mount and started
  // while the screen shows; a change of its last failure is told meanwhile (an equal one is no change).
  struct Watch {
    // True from start to stop. It keeps a second onAppear from starting the manager again and
    // tells onDisappear whether there is anything to stop.
    bool on = false;
    platform::Tracking failures;
    std::shared_ptr<BluetoothManager> own;
    // The first closure reads lastFailure to mark it as the value to watch, and the second runs on
    // a change. The second then calls follow again, which reads the value anew and replaces the
    // old registration, so the next failure is watched for as well.
    void follow(std::weak_ptr<BluetoothManager> bt, std::weak_ptr<NotchViewModel> vm) {
      failures = platform::track(
          [bt] {
            if (auto m = bt.lock()) (void)m->lastFailure.get();
          },
          [this, bt, vm] {
            auto m = bt.lock();
            // A change that lands after the screen has gone is dropped, and as this returns before
            // follow, the watch ends here too.
            if (!m || !on) return;
            // A failure that was cleared is not told, yet the watch goes on, so the next one still
            // is.
            if (const auto& f = m->lastFailure.peek()) sayOnWidgetToasts(vm.lock(), f->sentence);
            follow(bt, vm);
          });
    }
  };
  auto watching = ctx.object<Watch>("watching", [s] {
    auto w = new Watch();
    // A manager is made only when the seams have none ready and can make one. Otherwise own stays
    // null, and the page uses the seams' manager or, without one, lists no paired devices.
    if (s && !s->bluetooth && s->makeBluetooth) w->own = s->makeBluetooth();
    return w;
  });
  std::weak_ptr<NotchViewModel> weakVm = ctx.envObjectPtr<NotchViewModel>();
  auto readHealth = s ? s->readHealth : nullptr;

  const bool reduce = ctx.env(env::reduceMotion);
  const auto change = ctx.env(kitenv::surfaceChange);
  const bool visible = ctx.env(kitenv::loopsVisible);

  std::vector<View> page;
  // The rings, or the way to the settings when there is nothing to show.
  if (rings.empty()) {
    page.push_back(View(SurfaceStateView{BatteriesReading::emptyState(s.get()), SurfaceStateView::Layout::regular, std::nullopt})
                       .padding(Edge::vertical, 12));
  } else {
    std::vector<View> grid;
    // The ids in ring order are the value the spring follows. A ring that comes, goes or moves
    // changes this list; a level that drops from 81 to 80 leaves it equal and sets nothing moving.
    std::vector<std::string> ringIds;
    for (const auto& r : rings) {
      ringIds.push_back(r.id);
      grid.push_back(VStack(HAlign::center, 7.0,
                            {View(BatteryRingView{r, kRingSide}),
                             textStyle(12, W::semibold, 1.0, 0, Palette::ink, true).apply(Text(std::to_string(r.level) + "%"))})
                         .id(ViewId(r.id)));
    }
    page.push_back(Grid(kRingColumns, 0, 16, std::move(grid), 10)
                       .padding(Edge::vertical, 6)
                       .animation(listSpring(reduce), ringIds));
  }

  // This Mac.
  std::vector<View> mine{label("This Mac", Glyph::laptop)};
  if (!mac.percent) {
    mine.push_back(HalvoType::stateBody
                       .apply(Text("No battery on this Mac. Battery health is only available on notebooks.")));
  } else {
    const auto info = health.get();
    const auto lines = BatteriesReading::statusLines(*mac.percent, mac.isCharging, mac.onACPower,
                                                     info ? info->timeRemaining : std::nullopt);
    std::vector<View> head{textStyle(15, W::semibold, 1.25, 0, Palette::ink).apply(Text(lines.status))};
    if (lines.time) head.push_back(textStyle(11.5, W::regular, 1.3, 0, Palette::inkSecondary, true).apply(Text(*lines.time)));
    mine.push_back(HStack(VAlign::firstTextBaseline, 8.0, std::move(head)));
    if (info && info->hasBattery) {
      std::vector<View> stats;
      if (info->healthPercent) stats.push_back(stat("Health", std::to_string(*info->healthPercent) + "%"));
      if (info->cycleCount) stats.push_back(stat("Cycles", std::to_string(*info->cycleCount)));
      // Red hangs on an exact match with this text; a condition worded in another way is shown in
      // plain ink.
      if (info->condition) stats.push_back(stat("Condition", *info->condition, *info->condition == "Service recommended"));
      if (!stats.empty()) mine.push_back(HStack(VAlign::top, 26.0, std::move(stats)));
    }
  }
  page.push_back(entering(VStack(HAlign::leading, 10.0, std::move(mine)), 1, change));

  // Devices.
  std::vector<View> theirs{label("Devices", Glyph::headphones)};
  const bool refused = s && s->bluetoothAnswer && s->bluetoothAnswer() == DeviceBatteryManager::BluetoothAnswer::refused;
  if (refused) {
    std::weak_ptr<const ControlsSeams> weak = s;
    theirs.push_back(HStack(VAlign::firstTextBaseline, 8.0,
                            {HalvoType::caption.apply(Text("Halvo can't see your Bluetooth devices.")),
                             View(LinkButton{"Open Privacy Settings", std::nullopt, [weak] {
                                               if (auto sv = weak.lock(); sv && sv->openPrivacy)
                                                 (void)sv->openPrivacy(PermissionKind::bluetooth);
                                             }})}));
  }
  // The paired devices and the accessories' readings, in Connected, Last seen and Other.
  auto bt = s && s->bluetooth ? s->bluetooth : watching->own;
  const auto paired = bt ? bt->devices.get() : std::vector<BluetoothManager::BTDevice>{};
  const auto remembered = devices ? devices->remembered.get() : std::vector<DeviceMemory::Entry>{};
  const auto sections = DeviceList::sections(DeviceList::rows(paired, listed), remembered);
  std::weak_ptr<BluetoothManager> weakBT = bt;
  std::weak_ptr<DeviceBatteryManager> weakDevices = devices;
  auto haptic = s ? s->haptic : nullptr;
  // The same closure serves the rows of all three groups. It holds the manager weakly, so a click
  // after the manager is gone gives the haptic and nothing more.
  auto toggle = [weakBT, haptic](const BluetoothManager::BTDevice& d) {
    if (haptic) haptic();
    if (auto m = weakBT.lock()) m->toggle(d);
  };
  if (!sections.connected.empty() || !sections.lastSeen.empty() || !sections.others.empty()) {
    std::vector<std::string> rowIds;
    for (const auto& r : sections.connected) rowIds.push_back(r.id);
    for (const auto& r : sections.lastSeen) rowIds.push_back(r.entry.id);
    for (const auto& r : sections.others) rowIds.push_back(r.id);
    std::vector<View> groups;
    if (!sections.connected.empty()) {
      std::vector<View> rows;
      for (const auto& r : sections.connected) rows.push_back(deviceRow(r, toggle));
      groups.push_back(group("Connected", std::move(rows)));
    }
    if (!sections.lastSeen.empty()) {
      // The time words move on each minute while the screen shows.
      auto lastSeen = sections.lastSeen;
      auto clock = now;
      // The clock calls this closure after body has returned, so it captures the rows and the
      // other closures by value; references to body's locals would dangle.
      groups.push_back(View(FaceClock{60, [lastSeen, clock, toggle, weakDevices](double) {
        // One time is taken for the whole group, so its rows count from the same moment.
        const auto at = clock ? clock() : std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        std::vector<View> rows;
        for (const auto& r : lastSeen) {
          const auto id = r.entry.id;
          rows.push_back(lastSeenRow(r, at, toggle, [weakDevices, id] {
            auto m = weakDevices.lock();
            if (!m) return;
            // The shortened list is put in place before saveRemembered is called, so the save
            // follows the change. The id is a copy, since r is gone by the time of the click.
            m->remembered = DeviceMemory::forget(id, m->remembered.peek());
            m->saveRemembered();
          }));
        }
        return group("Last seen", std::move(rows));
      }}));
    }
    if (!sections.others.empty()) {
      std::vector<View> rows;
      for (const auto& r : sections.others) rows.push_back(deviceRow(r, toggle));
      groups.push_back(group("Other", std::move(rows)));
    }
    theirs.push_back(ScrollView(VStack(HAlign::leading, 10.0, std::move(groups)).animation(listSpring(reduce), rowIds))
                         .frame(FrameSpec().maxHeight(kListMostHeight)));
  } else if (!refused) {
    // Shown only when there is neither a row nor a refusal. After a refusal the note above already
    // explains the empty list, and rows that exist in spite of it are still listed under that
    // note.
    theirs.push_back(HalvoType::stateBody
                         .apply(Text("Paired Bluetooth devices and wireless mice and keyboards show here with their battery.")));
  }
  page.push_back(entering(VStack(HAlign::leading, 10.0, std::move(theirs)), 2, change));

  return VStack(HAlign::leading, 20.0, std::move(page))
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      // The health is read on showing, again each time the page comes back into view, and
      // every 30 s while shown; only with a battery.
      .task(mac.percent.has_value() && visible, [health, readHealth, has = mac.percent.has_value() && visible](TaskScope& t) {
        // The task's key is true only with a battery and a visible page. When it turns false the
        // task starts over and returns here, so the readings stop while the last one stays in
        // health.
        if (!has || !readHealth) return;
        health.set(readHealth());
        t.every(kHealthEverySeconds, [health, readHealth] { health.set(readHealth()); });
      })
      .onAppear([weakBT, weakDevices, watching, weakVm] {
        if (auto m = weakBT.lock(); m && !watching->on) {
          // Set ahead of start and follow, because the failure handler ignores changes while this
          // is false.
          watching->on = true;
          m->start();
          watching->follow(weakBT, weakVm);
        }
        if (auto d = weakDevices.lock()) d->surfaceShown();
      })
      .onDisappear([weakBT, watching] {
        if (!watching->on) return;
        // This drops first, so a failure that changes during cancel or stop is no longer told.
        watching->on = false;
        watching->failures.cancel();
        if (auto m = weakBT.lock()) m->stop();
      });
}

}  // namespace halvo
