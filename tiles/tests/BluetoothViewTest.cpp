// The Bluetooth screen: its regions and rules, the battery text's tone, and a drawn screen
// of paired devices and readings: rows in their sections, a click reaching the manager's
// toggle only for a classic device, and a forgotten device moving from "Last seen" on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tiles/BluetoothView.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using Row = DeviceList::Row;
using Region = BluetoothView::Region;
using Charge = DeviceBatteryManager::ChargeState;

std::filesystem::path artifacts() {
  const auto base = halvo::platform::testing::artifactFolder("devices");
  return base;
}

TEST(BluetoothView, RegionsAndRules) {
  // Blank rows will do, because the regions depend only on which sections are empty, not on what
  // the rows hold.
  const Row row{};
  const DeviceList::LastSeenRow seen{};
  struct Case {
    bool connected, lastSeen, others;
    std::vector<Region> want;
  };
  // A rule stands only between two regions that show, never first or last: three regions take two
  // rules, and connected with others but no last seen takes one, not two.
  const std::vector<Case> cases{
      {false, false, false, {}},
      {false, false, true, {Region::others}},
      {true, false, true, {Region::connected, Region::rule, Region::others}},
      {true, true, true, {Region::connected, Region::rule, Region::lastSeen, Region::rule, Region::others}},
      {false, true, true, {Region::lastSeen, Region::rule, Region::others}},
      {true, true, false, {Region::connected, Region::rule, Region::lastSeen}},
  };
  for (const auto& c : cases) {
    DeviceList::Sections s;
    if (c.connected) s.connected = {row};
    if (c.lastSeen) s.lastSeen = {seen};
    if (c.others) s.others = {row};
    EXPECT_EQ(BluetoothView::regions(s), c.want) << c.connected << c.lastSeen << c.others;
  }
}

TEST(BluetoothView, BatteryTextAndTone) {
  struct Case {
    std::optional<int> battery;
    std::optional<std::string> detail;
    Charge charge;
    std::optional<std::string> text;
    BluetoothView::Tone tone;
  };
  using T = BluetoothView::Tone;
  const std::vector<Case> cases{
      {19, std::nullopt, Charge::discharging, "19%", T::amber},
      {20, std::nullopt, Charge::unknown, "20%", T::ink},
      {5, std::nullopt, Charge::charging, "5%", T::green},
      {100, std::nullopt, Charge::full, "100%", T::green},
      {80, "L 85 \u00b7 R 80 \u00b7 Case 60", Charge::unknown, "L 85 \u00b7 R 80 \u00b7 Case 60", T::ink},
      {std::nullopt, std::nullopt, Charge::unknown, std::nullopt, T::ink},
  };
  for (const auto& c : cases) {
    Row r;
    r.battery = c.battery;
    r.batteryDetail = c.detail;
    r.charge = c.charge;
    // The -1 only labels a case without a battery in the failure message.
    EXPECT_EQ(BluetoothView::batteryText(r), c.text) << c.battery.value_or(-1);
    EXPECT_EQ(BluetoothView::batteryTone(r), c.tone) << c.battery.value_or(-1);
  }
}

// Holds what the screen reads, so a test can change devices, readings or the time after mounting
// and let the harness redraw. The view's functions capture this fixture, so a mounted harness must
// not outlive it.
struct BluetoothScreen : testing::Test {
  std::shared_ptr<BluetoothManager> bt;
  std::vector<std::string> toggled;
  std::shared_ptr<DeviceBatteryManager> batteries = std::make_shared<DeviceBatteryManager>();
  // A fixed start, read by the view through a function, so adding to it moves the screen's time
  // without mounting again.
  DeviceMemory::Date now = DeviceMemory::Date(std::chrono::seconds(1'800'000'000));

  std::unique_ptr<ui::test::Harness> mount() {
    BluetoothView view;
    // Made at the first mount and kept in the fixture, so the test can set devices on the very
    // manager that the screen shows.
    if (!bt) {
      bt = BluetoothManager::make({nullptr, nullptr, [](const std::string&) {}});
      // A click ends here: the name is noted and the device's `connected` stays as it was, so the
      // rows don't change under the taps that follow.
      bt->performToggle = [this](const BluetoothManager::BTDevice& d) { toggled.push_back(d.name); };
    }
    view.makeBluetooth = [this] { return bt; };
    view.deviceBattery = batteries;
    view.now = [this] { return now; };
    auto h = std::make_unique<ui::test::Harness>(
        ui::ZStack(std::vector<ui::View>{ui::View(ui::Color{0.06, 0.06, 0.06, 1}), ui::View(view).frame(420, 300)}),
        ui::Size{420, 300});
    h->settle();
    return h;
  }
  static BluetoothManager::BTDevice paired(std::string name, bool connected, bool ble = false) {
    BluetoothManager::BTDevice d;
    // Assigned from right to left: the name is moved once and then copied to the address and the
    // id. Two devices of one name would share an id, so a test needs distinct names.
    d.id = d.address = d.name = std::move(name);
    d.connected = connected;
    d.isBLE = ble;
    return d;
  }
};

// A screen while `shown` says so, as the notch mounts and removes it.
struct ShownWhile {
  // Not owned: the flag must outlive the harness that draws this. Reading it with get() in body()
  // is what makes a later set() redraw the screen.
  const platform::Published<bool>* shown;
  ui::View content;
  ui::View body(ui::Ctx&) const { return shown->get() ? content : ui::EmptyView(); }
};

// Each screen makes its own manager, new and stopped with no devices, polls it while it
// shows and stops it as it goes; another screen's manager is not touched, and a screen shown
// again starts from a new one.
TEST_F(BluetoothScreen, EachScreenMakesItsOwnManagerAndPollsItOnlyWhileShown) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  // Weak, so that this list keeps no manager alive and expired() can show that the screen was the
  // last to hold one.
  std::vector<std::weak_ptr<BluetoothManager>> made;
  BluetoothManager::Factory make = [&] {
    auto m = BluetoothManager::make({nullptr, &loop, [](const std::string&) {}});
    // Checked inside the factory, before the view has the manager, so this is its state as made
    // and not what the screen did to it.
    EXPECT_FALSE(m->isWatching()) << "made stopped";
    EXPECT_TRUE(m->devices.peek().empty()) << "made empty";
    made.push_back(m);
    return m;
  };
  // Declared before the harness, and so destroyed after it, since the screens keep pointers to
  // both flags.
  platform::Published<bool> first{true}, second{true};
  auto screen = [&](const platform::Published<bool>* shown) {
    BluetoothView view;
    view.makeBluetooth = make;
    view.deviceBattery = batteries;
    return ui::View(ShownWhile{shown, ui::View(view).frame(200, 100)});
  };
  ui::test::Harness h(ui::VStack(std::vector<ui::View>{screen(&first), screen(&second)}), ui::Size{200, 200});
  h.settle();
  ASSERT_EQ(made.size(), 2u) << "one manager per screen";
  // Strong holds for a while: without them a manager would be gone with its screen and couldn't be
  // asked whether it had stopped.
  auto a = made[0].lock(), b = made[1].lock();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a->isWatching());
  EXPECT_TRUE(b->isWatching());
  // Set on the first manager only. The search covers both screens, so finding the name once proves
  // that the second doesn't show it.
  a->devices = std::vector<BluetoothManager::BTDevice>{paired("Desk Keys", true)};
  h.settle();
  EXPECT_EQ(h.findAll(ui::test::byText("Desk Keys")).size(), 1u) << "each screen lists its own manager's devices";
  first.set(false);
  h.settle();
  EXPECT_FALSE(a->isWatching()) << "the screen that went stopped its manager";
  EXPECT_TRUE(b->isWatching()) << "the other keeps polling its own";
  second.set(false);
  h.settle();
  EXPECT_FALSE(b->isWatching());
  // These holds must go before the expired() check below, or the test itself would keep the first
  // manager alive.
  a.reset();
  b.reset();
  first.set(true);
  h.settle();
  ASSERT_EQ(made.size(), 3u) << "shown again, the screen makes a new one";
  EXPECT_TRUE(made[0].expired()) << "the gone screen's manager went with it";
  ASSERT_TRUE(made[2].lock());
  EXPECT_TRUE(made[2].lock()->isWatching());
  EXPECT_FALSE(h.exists(ui::test::byText("Desk Keys")));
}

TEST_F(BluetoothScreen, EmptyUntilSomethingIsKnown) {
  auto h = mount();
  EXPECT_TRUE(h->exists(ui::test::byText("No devices")));
  // Mounting alone must ask: no device or reading has been set at this point.
  EXPECT_TRUE(batteries->surfaceAsked()) << "the screen asks the batteries for Bluetooth as it shows";
}

TEST_F(BluetoothScreen, SectionsRowsTogglesAndForget) {
  auto h = mount();
  ASSERT_TRUE(bt);
  // Each device stands for one kind of row: connected, an LE link, one that is also remembered
  // with a battery level, and one with nothing else known.
  bt->devices = std::vector<BluetoothManager::BTDevice>{paired("Desk Keys", true), paired("Pen", false, true),
                                                        paired("Old Speaker", false), paired("Lamp", false)};
  // "Desk Keys" has the name of a paired device, so its 5% goes with that row, while Buds and
  // Mouse have readings but no paired device.
  DeviceBatteryManager::Device buds, keys, mouse;
  buds.name = "Buds";
  buds.left = 85;
  buds.right = 80;
  buds.caseLevel = 60;
  keys.name = "Desk Keys";
  keys.single = 5;
  keys.charge = Charge::charging;
  mouse.name = "Mouse";
  mouse.single = 19;
  batteries->devices = std::vector<DeviceBatteryManager::Device>{buds, keys, mouse};
  // Seen 36 hours before `now`, a day and a half, which reads "yesterday". The name is that of a
  // paired device, which therefore stands under "Last seen" and not under "Other".
  batteries->remembered = std::vector<DeviceMemory::Entry>{
      {"name:old speaker", "Old Speaker", 44, "headphones", now - std::chrono::hours(36)}};
  h->settle();
  h->writePNG((artifacts() / "bluetooth-screen.png").string());

  for (const char* text : {"Connected", "Last seen", "Other", "L 85 \u00b7 R 80 \u00b7 Case 60", "19%", "5%", "Charging",
                           "44% \u00b7 yesterday", "Not connected \u00b7 click to connect", "Not connected"})
    EXPECT_TRUE(h->exists(ui::test::byText(text))) << text;
  EXPECT_FALSE(h->exists(ui::test::byLabel("Connect Pen"))) << "an LE link cannot be toggled";
  EXPECT_FALSE(h->exists(ui::test::byLabel("Connect Mouse"))) << "a reading alone is no Bluetooth device";
  h->tap(ui::test::byLabel("Disconnect Desk Keys"));
  // The row under "Last seen" can still be clicked to connect, because the device is paired as
  // well as remembered.
  h->tap(ui::test::byLabel("Connect Old Speaker"));
  h->tap(ui::test::byLabel("Connect Lamp"));
  EXPECT_EQ(toggled, (std::vector<std::string>{"Desk Keys", "Old Speaker", "Lamp"}));

  // With nothing else changing, the time words move on at the next minute.
  now += std::chrono::hours(48);
  // Adding to `now` redraws nothing by itself; the harness has its own time, and 61 seconds of it
  // pass a full minute. The reading is then 36 + 48 = 84 hours old, three and a half days, and
  // reads "3 days ago".
  h->advance(61);
  EXPECT_TRUE(h->exists(ui::test::byText("44% \u00b7 3 days ago")));

  // Forgetting drops the remembered reading only. The manager's list of paired devices is
  // untouched, which is why the speaker still has a row afterwards.
  h->tap(ui::test::byLabel("Forget Old Speaker"));
  h->settle();
  EXPECT_TRUE(batteries->remembered.peek().empty());
  EXPECT_FALSE(h->exists(ui::test::byText("Last seen")));
  EXPECT_TRUE(h->exists(ui::test::byLabel("Connect Old Speaker"))) << "the paired device is listed under Other again";
}

}  // namespace
}  // namespace halvo
