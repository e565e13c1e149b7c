// The Batteries screen over in-memory feeds: the rings with this computer's first and
// its health figures (a condition that needs service in red), the connected devices with
// a low one in red; a desktop with nothing shows the way to the settings and the hint; a
// refused Bluetooth says so with its privacy link. Pictures under artifacts/controls/.
#include <gtest/gtest.h>

#include <filesystem>

#include "devices/BluetoothManager.hpp"
#include "kit/LoopTimeline.hpp"
#include "ui/Harness.hpp"
#include "widgets/system/BatteriesScreen.hpp"
#include "widgets/system/BatteriesWidget.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using Device = DeviceBatteryManager::Device;

std::string picture(const std::string& name) {
  return testing::artifactIn("controls", name + ".png");
}

// The screen while `shown` says so, as the notch mounts and removes it; on a page in view
// while `inView` says so.
struct ShownWhile {
  const platform::Published<bool>* shown;
  View content;
  const platform::Published<bool>* inView = nullptr;
  View body(Ctx&) const {
    // The content is dropped, not just hidden, so whatever the screen started has to end here; the
    // tests on the Bluetooth manager depend on that.
    if (!shown->get()) return EmptyView();
    return inView ? content.env(kitenv::loopsVisible, inView->get()) : content;
  }
};

struct Batteries : testing::WidgetsFixture {
  std::unique_ptr<test::Harness> shown;
  // A fixed clock, so texts such as "yesterday" come out the same on every run.
  DeviceMemory::Date now = DeviceMemory::Date(std::chrono::seconds(1'800'000'000));
  platform::Published<bool> inView{true};
  // Builds a new harness each time, so a test that changes the seams and calls it again gets a
  // screen with fresh state.
  void show(const std::string& name) {
    shown = std::make_unique<test::Harness>(
        View(ShownWhile{mounted.get(), View(BatteriesScreen{feeds, seams, [this] { return now; }}).background(Color{0, 0, 0, 1}),
                        &inView})
            .environmentObject(vm),
        Size{480, 380});
    // Several passes, because one change can publish another that needs a layout of its own; the
    // clock then moves on before the picture is taken.
    for (int i = 0; i < 3; ++i) shown->settle();
    shown->advance(0.6);
    ASSERT_TRUE(shown->writePNG(picture(name)));
  }
  bool showsText(const std::string& t) const { return shown->exists(test::byText(t)); }
};

TEST_F(Batteries, RingsThisMacAndTheConnectedDevices) {
  feeds->power->batteryPercent = 64;
  feeds->power->isCharging = false;
  BatteryInfo info;
  info.hasBattery = true;
  info.healthPercent = 78;
  info.cycleCount = 912;
  info.condition = "Service recommended";
  info.timeRemaining = "3h 10m";
  // Captured by copy, so the closure keeps its own figures.
  seams->readHealth = [info] { return info; };
  feeds->deviceBattery = std::make_shared<DeviceBatteryManager>();
  Device mouse;
  mouse.address = "AA:01";
  mouse.name = "MX Master";
  mouse.single = 12;
  Device keys;
  keys.address = "AA:02";
  keys.name = "Keyboard";
  keys.single = 80;
  keys.charge = DeviceBatteryManager::ChargeState::charging;
  feeds->deviceBattery->devices = std::vector<Device>{mouse, keys};
  show("batteries-screen");
  for (const char* text : {"This Mac", "On battery", "3h 10m left", "Health", "78%", "Cycles", "912", "Condition",
                           "Service recommended", "Devices", "Connected", "MX Master", "12%", "Charging"})
    EXPECT_TRUE(showsText(text)) << text;
  // The two sections' titles are the widgets' own title rows.
  EXPECT_EQ(shown->findAll(test::byType<WidgetLabel>()).size(), 2u);
}

// The screen draws every ring (the widget alone stops at four), headphones with two sides
// as one ".buds" ring, and two readings of one name as one device's rings.
TEST_F(Batteries, EveryRingOfEveryAccessory) {
  feeds->power->batteryPercent = 64;
  feeds->power->isCharging = false;
  feeds->deviceBattery = std::make_shared<DeviceBatteryManager>();
  // Sets no level at all; each device below gets only the ones it reports, and these decide which
  // rings it has.
  auto device = [](std::string address, std::string name, DeviceBatteryManager::Kind kind) {
    Device d;
    d.address = std::move(address);
    d.name = std::move(name);
    d.kind = kind;
    return d;
  };
  using K = DeviceBatteryManager::Kind;
  auto phones = device("AA01", "Studio Phones", K::headphones);
  // Two sides share one ring that tells the lower level, which is why the label checked at the end
  // says 55 percent and not 61.
  phones.left = 55, phones.right = 61;
  auto buds = device("AA02", "Buds", K::airpods);
  // The case level makes a ring of its own beside the one for the two sides.
  buds.left = 80, buds.right = 70, buds.caseLevel = 30;
  auto mouse = device("AA03", "Mouse", K::mouse);
  mouse.single = 45;
  auto keys = device("AA04", "Keys", K::keyboard);
  keys.single = 90;
  auto pad = device("AA05", "Pad", K::trackpad);
  pad.single = 33;
  // Differs from "Pad" only in case and outer spaces, so it counts as the same device; the ring
  // that stays is the one of the first reading, AA05.
  auto padAgain = device("AA06", " pad ", K::generic);
  padAgain.single = 99;
  feeds->deviceBattery->devices = std::vector<Device>{phones, buds, mouse, keys, pad, padAgain};
  show("batteries-screen-every-ring");
  // Seven rings in all. A device with a single level uses its bare address as the id, while sides
  // and case add a suffix to it.
  for (const char* id : {"mac", "AA01.buds", "AA02.buds", "AA02.case", "AA03", "AA04", "AA05"})
    EXPECT_TRUE(shown->exists(test::byId(ViewId(std::string(id))))) << id;
  EXPECT_FALSE(shown->exists(test::byId(ViewId(std::string("AA01"))))) << "two sides make a buds ring";
  EXPECT_FALSE(shown->exists(test::byId(ViewId(std::string("AA06"))))) << "one ring per name";
  EXPECT_TRUE(shown->exists(test::byLabel("Studio Phones, 55 percent")));
}

TEST_F(Batteries, NothingHereAndARefusedBluetoothSayWhereToGo) {
  // No percentage stands for a computer without a battery.
  feeds->power->batteryPercent = std::nullopt;
  feeds->deviceBattery = std::make_shared<DeviceBatteryManager>();
  show("batteries-screen-empty");
  EXPECT_TRUE(showsText("Nothing connected, and no battery here."));
  EXPECT_TRUE(showsText("No battery on this Mac. Battery health is only available on notebooks."));
  EXPECT_TRUE(showsText("Paired Bluetooth devices and wireless mice and keyboards show here with their battery."));

  std::vector<PermissionKind> asked;
  // Set between two calls of show, so the second screen is built with the refusal and its notice
  // takes the place of the hint.
  seams->bluetoothAnswer = [] { return DeviceBatteryManager::BluetoothAnswer::refused; };
  seams->openPrivacy = [&](PermissionKind k) {
    asked.push_back(k);
    return true;
  };
  show("batteries-screen-needs-permission");
  EXPECT_FALSE(showsText("Paired Bluetooth devices and wireless mice and keyboards show here with their battery."));
  EXPECT_TRUE(showsText("Halvo can't see your Bluetooth devices."));
  shown->tap(test::byText("Open Privacy Settings"));
  EXPECT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), PermissionKind::bluetooth);
}

TEST_F(Batteries, PairedDevicesInTheirGroupsConnectAndForget) {
  feeds->power->batteryPercent = std::nullopt;
  feeds->deviceBattery = std::make_shared<DeviceBatteryManager>();
  // The manager runs on the fixture's loop, so its work moves on with the test.
  auto bt = BluetoothManager::make({nullptr, &loop, [](const std::string&) {}});
  std::vector<std::string> toggled;
  // Records the name instead of connecting anything, so the taps below can be compared as a list.
  bt->performToggle = [&](const BluetoothManager::BTDevice& d) { toggled.push_back(d.name); };
  seams->bluetooth = bt;
  // One name serves as id, address and name, which is also what the remembered speaker is matched
  // by.
  auto paired = [](std::string name, bool connected, bool ble = false) {
    BluetoothManager::BTDevice d;
    d.id = d.address = d.name = std::move(name);
    d.connected = connected;
    d.isBLE = ble;
    return d;
  };
  Device buds;
  buds.name = "Buds";
  buds.left = 85;
  buds.right = 80;
  buds.caseLevel = 60;
  feeds->deviceBattery->devices = std::vector<Device>{buds};
  // The fixed clock stands at 08:00 UTC, so 30 hours earlier is 02:00 on the day before, and the
  // row is expected to say "yesterday".
  DeviceMemory::Entry speaker{"spk", "Old Speaker", 40, std::nullopt, now - std::chrono::hours(30)};
  feeds->deviceBattery->remembered = std::vector<DeviceMemory::Entry>{speaker};
  show("batteries-screen-devices-empty-bluetooth");
  EXPECT_TRUE(bt->isWatching()) << "the screen polls the seams' manager while it shows";
  // One device for each outcome: Desk Keys is connected, Old Speaker is remembered and so listed
  // as last seen, Lamp is known only from pairing and goes to Other, and Pen has a low energy
  // link.
  bt->devices = std::vector<BluetoothManager::BTDevice>{paired("Desk Keys", true), paired("Old Speaker", false),
                                                        paired("Lamp", false), paired("Pen", false, true)};
  for (int i = 0; i < 3; ++i) shown->settle();
  shown->advance(0.6);
  ASSERT_TRUE(shown->writePNG(picture("batteries-screen-devices")));
  for (const char* text : {"Connected", "Last seen", "Other", "Desk Keys", "L 85 \u00b7 R 80 \u00b7 Case 60",
                           "40% \u00b7 yesterday", "Not connected \u00b7 click to connect", "Not connected"})
    EXPECT_TRUE(showsText(text)) << text;
  EXPECT_FALSE(showsText("Paired Bluetooth devices and wireless mice and keyboards show here with their battery."));
  EXPECT_EQ(shown->get(test::byLabel("Forget Old Speaker")).helpText(), "Forget this device");

  shown->tap(test::byText("Lamp"));
  shown->tap(test::byText("Old Speaker"));
  shown->tap(test::byText("Pen"));  // an LE link cannot be toggled
  // The list holds exactly two names, so the tap on Pen reached nothing.
  EXPECT_EQ(toggled, (std::vector<std::string>{"Lamp", "Old Speaker"}));

  // A change of the last failure is told; the same one published again is no change.
  const BluetoothManager::Failure refused = BluetoothManager::toggleFailure("Lamp", true, "org.bluez.Error.Failed");
  const BluetoothManager::Failure other = BluetoothManager::toggleFailure("Old Speaker", false, "org.bluez.Error.Failed");
  bt->lastFailure.set(refused);
  bt->lastFailure.set(refused);
  EXPECT_EQ(toasts, (std::vector<std::string>{refused.sentence}));
  bt->lastFailure.set(other);
  EXPECT_EQ(toasts, (std::vector<std::string>{refused.sentence, other.sentence}));

  // Forgetting removes only the remembered entry. The speaker is still in the manager's paired
  // list, so its row moves instead of vanishing.
  shown->tap(test::byLabel("Forget Old Speaker"));
  for (int i = 0; i < 3; ++i) shown->settle();
  EXPECT_TRUE(feeds->deviceBattery->remembered.get().empty());
  EXPECT_FALSE(showsText("Last seen"));
  EXPECT_TRUE(showsText("Old Speaker")) << "forgotten, the paired speaker falls to Other";
  mounted->set(false);
  shown->settle();
  EXPECT_FALSE(bt->isWatching()) << "leaving the screen stops it";
  // The last failure published was the other one, so this is a real change; that no toast follows
  // shows the screen has stopped listening.
  bt->lastFailure.set(refused);
  EXPECT_EQ(toasts.size(), 2u) << "a screen gone tells nothing";
}

// The page starts at its top edge (the grid's own 6 points above the rings), and a name
// longer than its row ends in an ellipsis on its one line, before the figures beside it.
TEST_F(Batteries, TheListStartsAtTheTopAndALongNameEndsInAnEllipsis) {
  const std::string longName = "The very long named wireless keyboard in the meeting room on the third floor, left side";
  const std::string longSpeaker = "The old portable speaker that used to live in the kitchen by the window sill";
  feeds->power->batteryPercent = std::nullopt;
  feeds->deviceBattery = std::make_shared<DeviceBatteryManager>();
  Device keys;
  keys.address = "AA:03";
  keys.name = longName;
  keys.single = 12;
  feeds->deviceBattery->devices = std::vector<Device>{keys};
  feeds->deviceBattery->remembered =
      std::vector<DeviceMemory::Entry>{{"spk", longSpeaker, 40, std::nullopt, now - std::chrono::hours(30)}};
  show("batteries-screen-long-names");
  // The first ring's top edge stands for the top of the page.
  EXPECT_DOUBLE_EQ(shown->get(test::byType<BatteryRingView>()).frame().minY(), 6) << "no padding above the grid's own";
  struct Case {
    const std::string& name;
    const char* figure;
  };
  // The cases hold references to the two names above, which outlive the loop.
  for (const Case& c : {Case{longName, "12%"}, Case{longSpeaker, "40% \u00b7 yesterday"}}) {
    const auto name = shown->drawn(c.name);
    // The row's figure: the rightmost one (the ring above says its level too).
    std::optional<DrawnText> figure;
    // "12%" is drawn twice, in the ring and in the device's row, and the one furthest right
    // belongs to the row.
    for (const auto& d : shown->drawnTexts())
      if (d.text == c.figure && (!figure || d.box.minX() > figure->box.minX())) figure = d;
    // Both are optional, so the test has to stop here before they are read.
    ASSERT_TRUE(name && figure) << c.name;
    EXPECT_TRUE(name->ellipsized) << c.name;
    EXPECT_FALSE(name->clipped) << c.name;
    EXPECT_EQ(name->lines.size(), 1u) << c.name;
    // Compares the drawn ink and not the layout boxes, so a name that spills out of its box would
    // be caught.
    EXPECT_LE(name->ink().maxX(), figure->ink().minX()) << c.name;
    EXPECT_TRUE(figure->whole()) << c.figure;
  }
}

// Without a manager in the seams the screen makes its own, once per showing, starts it as
// it shows and stops it as it goes; shown again it starts from a new one.
TEST_F(Batteries, WithoutTheSeamsManagerTheScreenRunsItsOwn) {
  feeds->power->batteryPercent = std::nullopt;
  feeds->deviceBattery = std::make_shared<DeviceBatteryManager>();
  // Weak pointers, so the list does not keep a manager alive and can show when the screen has let
  // go of it.
  std::vector<std::weak_ptr<BluetoothManager>> made;
  seams->makeBluetooth = [&] {
    auto m = BluetoothManager::make({nullptr, &loop, [](const std::string&) {}});
    made.push_back(m);
    return m;
  };
  show("batteries-screen-own-bluetooth");
  // Exactly one, although show settles several times: a rebuild must not make another manager.
  ASSERT_EQ(made.size(), 1u);
  auto own = made[0].lock();
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->isWatching());
  BluetoothManager::BTDevice lamp;
  lamp.id = lamp.address = lamp.name = "Lamp";
  own->devices = std::vector<BluetoothManager::BTDevice>{lamp};
  for (int i = 0; i < 3; ++i) shown->settle();
  EXPECT_TRUE(showsText("Lamp")) << "its devices are listed";
  mounted->set(false);
  shown->settle();
  EXPECT_FALSE(own->isWatching()) << "leaving the screen stops it";
  // The test's own hold has to go first, or the expired() check below would fail whatever the
  // screen did.
  own.reset();
  mounted->set(true);
  for (int i = 0; i < 3; ++i) shown->settle();
  // Guards made[1], which is read right after.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_TRUE(made[0].expired());
  EXPECT_TRUE(made[1].lock()->isWatching());
}

TEST_F(Batteries, OnMainsTheMacIsChargedOnlyWhenFull) {
  feeds->deviceBattery = std::make_shared<DeviceBatteryManager>();
  feeds->power->onACPower = true;
  feeds->power->batteryPercent = 100;
  show("batteries-screen-charged");
  EXPECT_TRUE(showsText("Charged"));
  feeds->power->batteryPercent = 99;
  // The screen stays mounted while the power values change, so each settle has to bring the new
  // text without another show. At 99 percent on mains it says "Plugged in", and off mains "On
  // battery".
  shown->settle();
  EXPECT_TRUE(showsText("Plugged in"));
  feeds->power->onACPower = false;
  shown->settle();
  EXPECT_TRUE(showsText("On battery"));
}

TEST_F(Batteries, TheHealthIsReadOnShowingAndEveryThirtySeconds) {
  feeds->power->batteryPercent = 64;
  feeds->deviceBattery = std::make_shared<DeviceBatteryManager>();
  int reads = 0;
  seams->readHealth = [&] {
    ++reads;
    BatteryInfo info;
    info.hasBattery = true;
    // The cycle count carries the number of the reading, so the text "2" proves that the second
    // one reached the screen.
    info.cycleCount = reads;
    return info;
  };
  show("batteries-screen-health");
  EXPECT_EQ(reads, 1);
  // Just over one period, so exactly one more reading is due.
  shown->advance(30.5);
  shown->settle();
  EXPECT_EQ(reads, 2);
  EXPECT_TRUE(showsText("2")) << "the new reading shows";

  // Out of view nothing is read; back in view it is read at once.
  inView.set(false);
  shown->settle();
  // Taken after the page has gone out of view, so only readings made while hidden would raise the
  // count.
  const int before = reads;
  // Long enough for two periods, so a timer still running would show.
  shown->advance(61);
  shown->settle();
  EXPECT_EQ(reads, before) << "no reading while the page is out of view";
  inView.set(true);
  shown->settle();
  // The clock is not moved before this check, so the reading comes from the return into view and
  // not from the timer.
  EXPECT_EQ(reads, before + 1) << "coming back into view reads the health again";
}

}  // namespace
}  // namespace halvo
