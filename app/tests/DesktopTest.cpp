// How the program wires its notches: the codes model's codes-page hooks answer from the
// real notches, each panel asks the codes card gate on open, and the tour's coach
// window is made over the desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/AppDelegate.hpp"
#include "app/CaptureWiring.hpp"
#include "app/ClipboardWiring.hpp"
#include "onboarding/cards/CodesCardGate.hpp"
#include "desktop/CodesModelLive.hpp"
#include "app/Desktop.hpp"
#include "app/DesktopBuild.hpp"
#include "app/DesktopWiring.hpp"
#include "kit/views/CaptureShield.hpp"
#include "notch/NotchWindow.hpp"
#include "notch/ShellRootView.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/faces/FileIcons.hpp"
#include "notch/WindowSnapper.hpp"
#include "onboarding/PermissionGuide.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "features/clipboard/ClipboardManager.hpp"
#include "features/weather/WeatherService.hpp"
#include "app/StageFeeds.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/NotificationFollow.hpp"
#include "notch/TourCoachWindow.hpp"
#include "desktop/SecretPasteboard.hpp"
#include "settings/store/SettingsStore.hpp"
#include "codes/CodesModelSeams.hpp"
#include "notch/FirstRunSession.hpp"
#include "onboarding/cards/FirstRunCard.hpp"
#include "platform/DesktopSettings.hpp"
#include "platform/InMemoryDBus.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "ui/Environment.hpp"
#include "ui/Harness.hpp"
#include "ui/PanelHost.hpp"
#include "ui/detail/Node.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/tests/TempDir.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"
#include "platform/tests/LogLines.hpp"
#include "platform/tests/XvfbServer.hpp"

namespace halvo {
namespace {

using State = NotchViewModel::PanelState;
using platform::MemoryScreens;

// The codes model's live seams, which read the registered hooks.
struct CodesSeams {
  CodesSeams(platform::RunLoop& l, platform::UserDefaults& d) : loop(l), defaults(d) {}
  platform::RunLoop& loop;
  platform::UserDefaults& defaults;
  platform::MemoryPasteboard board;
  platform::MemoryWorkspace workspace;
  std::shared_ptr<SecretPasteboard> secrets = SecretPasteboard::make(
      board, workspace, {[](double, std::function<void()>) {}, [](const std::string&) {}, {}, [] {
                           return ClearAfter::never;
                         }});
  CodesModel::Seams seams =
      liveCodesModelSeams({SettingsStore::make(defaults, loop), secrets, workspace, loop, {}, {}, nullptr});
};

struct CodesNotchHooks : ::testing::Test {
  platform::testing::LogLines log;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  MemoryScreens screens{{MemoryScreens::notchedBuiltIn(), MemoryScreens::external()}};
  CodesSeams codes{loop, *defaults};
  std::shared_ptr<WindowManager> wm;

  void SetUp() override {
    defaults->set(Settings::displayChoiceKey, DisplayChoice::allDisplays().storedText());
    NotchServices services;
    services.defaults = defaults.get();
    services.grid = std::make_shared<HomeGridStore>();
    services.modes = std::make_shared<ModeStore>(*defaults);
    services.mouseLocation = [] { return platform::Point{100, 900}; };  // on the built-in screen
    wm = WindowManager::make(loop, screens, services);
  }
  NotchViewModel& notch(std::size_t i) { return *wm->controllers().at(i)->vm(); }
};

TEST_F(CodesNotchHooks, TheCodesModelBringsTheCodesScreenUpAndStepsAsideOnTheNotches) {
  wm->placeControllers();
  ASSERT_EQ(wm->controllers().size(), 2u);
  {
    auto registered = app::registerCodesNotchHooks(*wm);
    EXPECT_EQ(codes.seams.surface(), true);
    EXPECT_EQ(notch(0).state(), State::open);
    EXPECT_EQ(notch(0).screen(), WidgetKind::codes);
    EXPECT_EQ(notch(1).state(), State::closed);
    // Already up: nothing changes.
    EXPECT_EQ(codes.seams.surface(), true);
    EXPECT_EQ(notch(1).state(), State::closed);

    EXPECT_TRUE(codes.seams.stepAside());
    EXPECT_EQ(notch(0).state(), State::closed);
    EXPECT_FALSE(codes.seams.stepAside());  // nothing left to step aside

    // The notches are placed anew: the hooks follow the window manager's new ones.
    wm->placeControllers();
    EXPECT_EQ(codes.seams.surface(), true);
    EXPECT_EQ(notch(0).screen(), WidgetKind::codes);

    defaults->set(Settings::displayChoiceKey, DisplayChoice::builtIn().storedText());
    screens.set({});
    wm->placeControllers();
    EXPECT_EQ(codes.seams.surface(), false);
    EXPECT_TRUE(log.mention("Halvo Codes: opening the codes screen failed (no notch is on a screen)"));
  }
  // Gone with the desktop: the model hears that no notch registered them.
  EXPECT_EQ(codes.seams.surface(), std::nullopt);
  EXPECT_FALSE(codes.seams.stepAside());
}

// A private Xvfb as the program's $DISPLAY (the program opens $DISPLAY); both go back as
// they were however the test ends.
struct ProgramDisplay {
  test::Xvfb server;
  std::optional<std::string> saved;
  std::string skipReason;
  ProgramDisplay() {
    const auto binary = test::findXvfb();
    if (binary.empty()) {
      skipReason = "Xvfb is not installed (package xvfb)";
      return;
    }
    if (!server.start(binary)) {
      skipReason = "Xvfb did not start";
      return;
    }
    if (const char* d = std::getenv("DISPLAY")) saved = d;
    setenv("DISPLAY", server.display.c_str(), 1);
  }
  ~ProgramDisplay() {
    if (!ready()) return;
    if (saved) setenv("DISPLAY", saved->c_str(), 1);
    else unsetenv("DISPLAY");
    server.stop();
  }
  bool ready() const { return skipReason.empty(); }
};

// The program's own desktop on a private Xvfb.
TEST(DesktopWiring, NotchesGetTheirCardHooksTheCodesHooksAndTheTour) {
  ProgramDisplay display;
  if (!display.ready()) GTEST_SKIP() << display.skipReason;
  platform::testing::LogLines log;
  {
    platform::RunLoop loop;
    auto defaults = platform::UserDefaults::inMemory();
    CodesSeams codes{loop, *defaults};
    LiveCodesCardGate codesCard{LiveCodesCardGate::Seams{}};
    auto opened = app::openDesktop(loop, *defaults, codesCard);
    ASSERT_TRUE(opened) << opened.error().sentence();
    auto& desktop = *opened;
    ASSERT_EQ(desktop.notches->controllers().size(), 1u);
    auto& controller = *desktop.notches->controllers().front();
    auto vm = controller.vm();
    EXPECT_NE(CodesCardGate::registered(vm.get()), nullptr);
    EXPECT_TRUE(static_cast<bool>(vm->codesCard.onOpen));
    EXPECT_EQ(controller.noticeHolder(std::nullopt), NoticeHolder{});

    EXPECT_EQ(codes.seams.surface(), true);
    EXPECT_EQ(vm->state(), State::open);
    EXPECT_EQ(vm->screen(), WidgetKind::codes);
    EXPECT_TRUE(codes.seams.stepAside());
    EXPECT_EQ(vm->state(), State::closed);

    // The program-wide openers reach the same notch.
    ASSERT_TRUE(static_cast<bool>(NotchOpeners::openDropScreen));
    EXPECT_TRUE(NotchOpeners::openDropScreen());
    EXPECT_EQ(vm->state(), State::open);
    EXPECT_EQ(vm->screen(), WidgetKind::drop);
    vm->close();

    auto tourDefaults = platform::UserDefaults::inMemory();
    app::wireTour(desktop, loop, app::TourWiringGiven{.defaults = *tourDefaults,
                                                      .settings = nullptr,
                                                      .loginItems = nullptr,
                                                      .applicationSupport = {},
                                                      .executable = {},
                                                      .approvalHookInstalled = nullptr});
    ASSERT_TRUE(desktop.tour);
    ASSERT_TRUE(desktop.tour->coach());
    loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(desktop.tour->coach()->panel().isVisible());  // no tour runs
  }
  EXPECT_FALSE(static_cast<bool>(codesSurfaceHook()));
}

// A desktop on the test's display over in-memory defaults, opened with the services given.
struct PlainDesk {
  platform::testing::LogLines log;
  platform::RunLoop loop;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  LiveCodesCardGate codesCard{LiveCodesCardGate::Seams{}};
  platform::Result<app::Desktop, platform::X11OpenError> open(app::DesktopServices services = {}) {
    return app::openDesktop(loop, *defaults, codesCard, std::move(services));
  }
};

// The tour's coach card on the desktop runs under the reduce-motion flag the desktop is given.
TEST(DesktopWiring, TheToursCoachCardRunsUnderTheGivenMotionFlag) {
  ProgramDisplay display;
  if (!display.ready()) GTEST_SKIP() << display.skipReason;
  PlainDesk desk;
  auto opened = desk.open();
  ASSERT_TRUE(opened) << opened.error().sentence();
  auto tourDefaults = platform::UserDefaults::inMemory();
  app::wireTour(*opened, desk.loop, app::TourWiringGiven{.defaults = *tourDefaults,
                                                         .settings = nullptr,
                                                         .applicationSupport = {},
                                                         .executable = {},
                                                         .approvalHookInstalled = nullptr,
                                                         .reduceMotion = [] { return true; }});
  ASSERT_TRUE(opened->tour && opened->tour->coach());
  auto& host = opened->tour->coach()->host().host();
  host.update();
  std::optional<bool> reduced;
  for (const auto& n : host.allNodes())
    if (n.typeName() == "TourCoachCard") reduced = n.raw()->env->get(ui::env::reduceMotion);
  EXPECT_EQ(reduced, true) << "the coach card moves at full motion";
}

// The first-run card the notches open follows the settings store: snapping turned on in
// Settings while the picks step shows turns its switch on.
TEST(DesktopWiring, TheFirstRunPicksStepFollowsSnappingTurnedInSettings) {
  ProgramDisplay display;
  if (!display.ready()) GTEST_SKIP() << display.skipReason;
  PlainDesk desk;
  auto settings = SettingsStore::make(*desk.defaults, desk.loop, [](const std::string&) {});
  settings->setWrapped(Settings::windowSnapping, false);
  app::DesktopServices services;
  services.settings = settings;
  auto opened = desk.open(services);
  ASSERT_TRUE(opened) << opened.error().sentence();
  ASSERT_FALSE(opened->notches->controllers().empty());
  auto& controller = *opened->notches->controllers().front();
  auto vm = controller.vm();
  ASSERT_NE(controller.window(), nullptr);
  const auto& openView = controller.window()->shell().openView;
  ASSERT_TRUE(static_cast<bool>(openView));
  auto run = std::make_shared<FirstRunSession>(*desk.defaults, [](const std::string&) {});
  FirstRunSession::registerFor(vm, run);
  ASSERT_TRUE(run->launch(true, false, false));
  const auto surface = firstRunSurface(*vm);
  ASSERT_TRUE(surface);
  auto card = openView(*surface);
  ASSERT_TRUE(card);
  {
    ui::test::Harness h(card->frame(470, std::nullopt, ui::Alignment::top()), {470, 420});
    h.advance(1);
    const auto snapping = [&h] { return h.get(ui::test::byLabel("Snap windows to the notch")).value(); };
    EXPECT_EQ(snapping(), "Off");
    settings->setWrapped(Settings::windowSnapping, true);
    h.advance(0.5);
    EXPECT_EQ(snapping(), "On") << "the step kept the old setting";
  }
  FirstRunSession::registerFor(vm, nullptr);
}

// With a session bus the desktop's settings hear the portal's changes (a desktop whose
// settings service sits behind the portal, as in a sandbox), for as long as the desktop is open.
TEST(DesktopWiring, TheDesktopsSettingsFollowThePortalWhileTheDesktopIsOpen) {
  ProgramDisplay display;
  if (!display.ready()) GTEST_SKIP() << display.skipReason;
  // The desktop's settings read GSettings: held in memory here, so no dconf service is
  // started for them on the test's display.
  const bool ownBackend = !std::getenv("GSETTINGS_BACKEND");
  if (ownBackend) setenv("GSETTINGS_BACKEND", "memory", 1);
  PlainDesk desk;
  platform::InMemoryDBus session{desk.loop};
  std::vector<std::string> told;
  auto listening = app::desktopGioSettings().changed().connect(
      [&told](const std::string& schema, const std::string& key) { told.push_back(schema + " " + key); });
  const auto schemeChanged = [&] {
    session.deliver({.sender = ":1.9", .path = "/org/freedesktop/portal/desktop",
                     .interface = "org.freedesktop.portal.Settings", .member = "SettingChanged",
                     .args = {platform::DBusValue("org.freedesktop.appearance"), platform::DBusValue("color-scheme"),
                              platform::DBusValue::variant(std::uint32_t{1})}});
    desk.loop.runUntilIdle();
  };
  const std::vector<std::string> scheme{"org.gnome.desktop.interface color-scheme"};
  {
    app::DesktopServices services;
    services.sessionBus = &session;
    auto opened = desk.open(services);
    ASSERT_TRUE(opened) << opened.error().sentence();
    told.clear();
    schemeChanged();
    EXPECT_EQ(told, scheme) << "the portal's change did not reach the desktop's settings";
  }
  told.clear();
  schemeChanged();
  EXPECT_TRUE(told.empty()) << "the closed desktop still follows the portal";
  if (ownBackend) unsetenv("GSETTINGS_BACKEND");
}

// The assistant's doors are wired over the notches once they are made, after the pages were
// handed their seams: its ask strip gives way to a panel opening on them.
TEST(DesktopWiring, TheAssistantsAskStripFollowsTheMadeNotches) {
  ProgramDisplay display;
  if (!display.ready()) GTEST_SKIP() << display.skipReason;
  PlainDesk desk;
  auto opened = desk.open();
  ASSERT_TRUE(opened) << opened.error().sentence();
  ASSERT_FALSE(opened->notches->controllers().empty());
  EXPECT_TRUE(opened->askStripGivesWay);
}

// The glance on the made notches reads the weather the desktop was given beside its
// calendar, as the stage's feeds hold it after the pages were handed their seams.
TEST(DesktopWiring, TheNotchesGlanceCarriesTheGivenWeather) {
  ProgramDisplay display;
  if (!display.ready()) GTEST_SKIP() << display.skipReason;
  PlainDesk desk;
  auto weather = std::make_shared<WeatherService>();
  WeatherService::Weather now;
  now.temp = 17;
  now.code = 61;
  now.isDay = true;
  weather->weather = now;
  app::DesktopServices services;
  services.weather = weather;
  auto opened = desk.open(services);
  ASSERT_TRUE(opened) << opened.error().sentence();
  ASSERT_FALSE(opened->notches->controllers().empty());
  auto* window = opened->notches->controllers().front()->window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(static_cast<bool>(window->shell().glance));
  const auto facts = window->shell().glance();
  ASSERT_TRUE(facts.sky) << "the glance has no weather";
  EXPECT_EQ(facts.sky->temp, 17);
  EXPECT_EQ(facts.sky->code, 61);
}

// Every notch draws on the desktop's one drag record, icon cache and capture shield, and
// the views below its shell's root find the same ones in their environment: a notch that
// kept its own would take its neighbour's file coming back for a drop, or show secrets
// in a capture.
TEST(DesktopWiring, EveryNotchTakesTheDesktopsOneDragRecordIconCachesAndShield) {
  ProgramDisplay display;
  if (!display.ready()) GTEST_SKIP() << display.skipReason;
  PlainDesk desk;
  app::DesktopServices services;
  services.outboundDrag = std::make_shared<OutboundDrag>();
  services.captureShield = std::make_shared<CaptureShield>();
  const auto outbound = services.outboundDrag;
  const auto shield = services.captureShield;
  auto opened = desk.open(services);
  ASSERT_TRUE(opened) << opened.error().sentence();
  ASSERT_TRUE(opened->fileIcons);
  ASSERT_TRUE(opened->typeIcons);
  ASSERT_FALSE(opened->notches->controllers().empty());
  for (const auto& controller : opened->notches->controllers()) {
    auto* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->shell().outboundDrag, outbound);
    EXPECT_EQ(window->shell().fileIcons, opened->fileIcons);
    EXPECT_EQ(window->shell().typeIcons, opened->typeIcons);
    EXPECT_EQ(window->shell().captureShield, shield);
    auto& host = window->host().host();
    host.update();
    bool seen = false;
    for (const auto& n : host.allNodes()) {
      if (n.typeName() != "SurfaceLayer") continue;
      seen = true;
      EXPECT_EQ(n.raw()->env->get(facesenv::outboundDrag), outbound);
      EXPECT_EQ(n.raw()->env->get(facesenv::fileIcons), opened->fileIcons);
      EXPECT_EQ(n.raw()->env->get(facesenv::typeIcons), opened->typeIcons);
      EXPECT_EQ(n.raw()->env->get(kitenv::captureShield), shield);
    }
    EXPECT_TRUE(seen) << "no surface under the shell's root";
  }
  EXPECT_TRUE(static_cast<bool>(outbound->pasteboardChangeCount)) << "no notch reads the drag pasteboard into the record";
}

// The guide reads Accessibility from the snapper and needs no grant for screen recording
// or full disk access; every other kind is granted when its permission state is.
TEST(DesktopPermissionGuide, TheOtherKindsAreGrantedAsTheirPermissionStatesRead) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  platform::testing::TempDir downloads;
  using Access = decltype(PermissionState{}.status.kind);  // Xlib defines Status
  PermissionState::System system;
  system.calendarAccess = [] { return Access::granted; };
  system.remindersAccess = [] { return Access::ask; };
  system.soundServerHasSource = [] { return true; };
  system.bluetoothAdapter = [] { return false; };
  system.speechModelInstalled = [] { return true; };
  system.downloadsFolder = downloads.path();
  auto guide = app::makePermissionGuide(loop, *defaults, std::make_shared<std::weak_ptr<WindowSnapper>>(), [] {},
                                        [&system] { return system; });
  auto bare = app::makePermissionGuide(loop, *defaults, std::make_shared<std::weak_ptr<WindowSnapper>>(), [] {}, nullptr);
  using P = PermissionPhase;
  const std::vector<std::tuple<PermissionKind, P, P>> cases{
      // kind, over the system above, over a bare one
      {PermissionKind::calendar, P::granted, P::fresh},
      {PermissionKind::reminders, P::fresh, P::fresh},
      {PermissionKind::accessibility, P::granted, P::granted},
      {PermissionKind::screenRecording, P::granted, P::granted},
      {PermissionKind::microphone, P::granted, P::fresh},
      {PermissionKind::speech, P::granted, P::fresh},
      {PermissionKind::fullDisk, P::granted, P::granted},
      {PermissionKind::bluetooth, P::fresh, P::fresh},
      {PermissionKind::downloads, P::granted, P::fresh},
      {PermissionKind::automation, P::granted, P::granted},
  };
  ASSERT_EQ(cases.size(), allPermissionKinds().size());
  for (const auto& [kind, over, overBare] : cases) {
    EXPECT_EQ(guide->phase(kind), over) << title(kind);
    EXPECT_EQ(bare->phase(kind), overBare) << title(kind);
  }
}

// The clipboard page's and widget's Turn On writes the history's setting through the store,
// announced first as the settings switch is; once the store is gone it does nothing.
TEST(ClipboardTurnOn, WritesTheHistorySettingThroughTheStoreWhileItLives) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  defaults->set(Settings::clipboardHistory.key, platform::PlistValue(false));
  auto store = SettingsStore::make(*defaults, loop);
  auto turnOn = app::turnOnClipboardHistory(store);
  int announced = 0;
  auto watch = store->objectWillChange().connect([&] { ++announced; });
  turnOn();
  EXPECT_EQ(defaults->boolForKey(Settings::clipboardHistory.key), std::optional<bool>(true));
  EXPECT_GE(announced, 1);
  watch = {};
  store.reset();
  defaults->set(Settings::clipboardHistory.key, platform::PlistValue(false));
  turnOn();
  EXPECT_EQ(defaults->boolForKey(Settings::clipboardHistory.key), std::optional<bool>(false));
}

// The clipboard history the desktop makes reads its switch as the settings window shows it,
// through the settings' typed read, at every use: a stored 0 or 1 is off or on, a value of
// another kind or none is on.
TEST(DesktopWiring, TheClipboardHistoryReadsItsSwitchThroughTheSettings) {
  ProgramDisplay display;
  if (!display.ready()) GTEST_SKIP() << display.skipReason;
  PlainDesk desk;
  app::DesktopServices services;
  std::vector<std::string> told;
  services.settings = SettingsStore::make(*desk.defaults, desk.loop, [&told](const std::string& line) { told.push_back(line); });
  auto opened = desk.open(services);
  ASSERT_TRUE(opened) << opened.error().sentence();
  ASSERT_TRUE(opened->clipboard);
  struct Case {
    const char* what;
    std::optional<platform::PlistValue> stored;
    bool on;
  };
  for (const auto& c : std::vector<Case>{{"nothing stored", std::nullopt, true},
                                         {"false", platform::PlistValue(false), false},
                                         {"the number 0", platform::PlistValue(0), false},
                                         {"true", platform::PlistValue(true), true},
                                         {"the number 0 again, after on", platform::PlistValue(0.0), false},
                                         {"the number 1", platform::PlistValue(1), true},
                                         {"a word", platform::PlistValue("off"), true}}) {
    if (c.stored) desk.defaults->set(Settings::clipboardHistory.key, *c.stored);
    else desk.defaults->remove(Settings::clipboardHistory.key);
    EXPECT_EQ(opened->clipboard->historyOn(), c.on) << c.what;
  }
  const std::string badRead = "Halvo settings: reading " + std::string(Settings::clipboardHistory.key) + " failed";
  EXPECT_TRUE(std::ranges::any_of(told, [&](const std::string& l) { return l.starts_with(badRead); }))
      << "the word is told as the settings tell a value of the wrong kind";
}

// The capture service is made on its first use, not as the desktop opens: what only shows its
// state finds none (and redraws once it is made); the first screenshot makes it, once.
TEST(DesktopWiring, TheCaptureServiceIsMadeOnItsFirstUse) {
  ProgramDisplay display;
  if (!display.ready()) GTEST_SKIP() << display.skipReason;
  PlainDesk desk;
  auto opened = desk.open();
  ASSERT_TRUE(opened) << opened.error().sentence();
  ASSERT_TRUE(opened->capture);
  auto& slot = *opened->capture;
  EXPECT_EQ(slot.ifMade(), nullptr) << "opening the desktop made the capture service";
  bool redrawn = false;
  auto watching = platform::track([&] { (void)slot.ifMade(); }, [&] { redrawn = true; });
  auto made = slot.use();
  ASSERT_TRUE(made);
  EXPECT_TRUE(redrawn) << "a reader that found none is not told it was made";
  EXPECT_EQ(slot.use(), made);
  EXPECT_EQ(slot.ifMade(), made);
}

// Showing a notifications surface with its setting on starts the mirror: the page and the
// widget only from off, the notch's notifications view also from failed, so a mirror that
// failed is tried again there. With the setting off nothing starts.
TEST(NotificationsWiring, TheNotchsViewTriesAFailedMirrorAgainThePageOnlyStartsAnOffOne) {
  using Kind = NotificationMirror::State::Kind;
  struct Case {
    const char* what;
    bool settingOn;
    Kind state;
    int viewStarts, pageStarts;
  };
  const Case cases[] = {
      {"off, setting on", true, Kind::off, 1, 1},
      {"failed, setting on", true, Kind::failed, 1, 0},
      {"failed, setting off", false, Kind::failed, 0, 0},
      {"loaded, setting on", true, Kind::loaded, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ManualClock clock;
    platform::RunLoop loop{clock};
    auto defaults = platform::UserDefaults::inMemory();
    defaults->set(Settings::mirrorNotifications.key, platform::PlistValue(c.settingOn));
    LiveCodesCardGate codesCard{LiveCodesCardGate::Seams{}};
    app::DesktopServices services;
    services.settings = SettingsStore::make(*defaults, loop);
    app::Desktop desktop;
    app::DesktopBuild b(loop, *defaults, codesCard, services, desktop, loop);
    auto mirror = std::make_shared<NotificationMirror>();
    int connects = 0;
    // Each start asks for a bus; this one has none, so the mirror stays failed.
    auto follow = std::make_shared<NotificationFollow>(
        mirror, loop, [&connects]() -> platform::Result<std::unique_ptr<platform::DBus>, platform::DBusError> {
          ++connects;
          return std::unexpected(platform::DBusError{platform::DBusErrorCode::unreachable, {}, "no bus here"});
        });
    follow->log = [](const std::string&) {};
    *b.mirrorSlot = {mirror, follow};
    app::wireNotificationsSwitch(b);
    app::wireNotificationsPages(b);
    auto show = [&](std::optional<ui::View> surface) {
      ASSERT_TRUE(surface);
      mirror->state.set({c.state, c.state == Kind::failed ? "Halvo can't follow this desktop's notifications." : ""});
      connects = 0;
      ui::test::Harness screen{*surface, {520, 300}};
      screen.advance(0.3);
    };
    show(b.seams.moduleBody(NotchTab::notifications, nullptr));
    EXPECT_EQ(connects, c.viewStarts) << "the notch's notifications view";
    show(b.seams.screen(WidgetKind::notifications));
    EXPECT_EQ(connects, c.pageStarts) << "the notifications page";
  }
}

// A delegate over memory stand-ins, for a desktop opened on the test's display; made once
// the test has arranged its defaults.
struct DelegateDesk {
  platform::testing::TempDir dir;
  platform::Paths paths{dir.path()};
  platform::RunLoop loop;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::MemoryKeychainStore keychain;
  platform::MemoryPasteboard pasteboard;
  platform::MemoryWorkspace workspace;
  ProcessHooks hooks;
  LiveCodesCardGate codesCard{LiveCodesCardGate::Seams{}};
  std::unique_ptr<AppDelegate> delegate;

  AppDelegate& make() {
    delegate = std::make_unique<AppDelegate>(AppDelegate::Platform{
        .loop = loop,
        .paths = paths,
        .defaults = *defaults,
        .keychain = keychain,
        .hooks = hooks,
        .codesCard = codesCard,
        .pasteboard = [this]() -> platform::Pasteboard& { return pasteboard; },
        .workspace = [this]() -> platform::Workspace& { return workspace; },
        .environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; },
        .arguments = {"halvo"},
        .bundleIdentifier = "com.pelk27w.halvo",
        .executable = "/usr/bin/halvo",
        .home = dir.path(),
        .folderExists = [](const std::filesystem::path&) { return false; },
        .startLogCapture = [] {},
        .loginItems = nullptr,
    });
    return *delegate;
  }
  app::DesktopServices services() {
    return {delegate->settings(), delegate->liveActivities(), &delegate->updater(), {}, nullptr, {}, {}, {}, {}, {}, {}, {}, {}};
  }
};

// The settings window and the diagnostics ask the delegate for the displays and the
// notch under the pointer; "Run setup again" and the codes and passwords hooks act on
// the desktop's notches.
TEST(DesktopWiring, TheDelegateReachesTheNotches) {
  ProgramDisplay display;
  if (!display.ready()) GTEST_SKIP() << display.skipReason;
  platform::testing::LogLines log;
  DelegateDesk desk;
  auto& loop = desk.loop;
  auto& defaults = desk.defaults;
  auto& codesCard = desk.codesCard;
  auto& hooks = desk.hooks;
  AppDelegate& delegate = desk.make();
  app::DesktopServices services = desk.services();
  auto opened = app::openDesktop(loop, *defaults, codesCard, services);
  ASSERT_TRUE(opened) << opened.error().sentence();
  auto& desktop = *opened;
  ASSERT_EQ(desktop.notches->controllers().size(), 1u);
  auto vm = desktop.notches->controllers().front()->vm();
  Display* other = XOpenDisplay(display.server.display.c_str());
  ASSERT_TRUE(other);
  auto moveTo = [&](int x, int y) {
    XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, x, y);
    XSync(other, False);
  };
  moveTo(640, 500);
  {
    auto connected = app::connectDelegate(desktop, delegate);
    auto settingsServices = delegate.makeSettingsServices();
    const auto displays = settingsServices.displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays.front().frame, (platform::Rect{0, 0, 1280, 800}));
    // The settings hear the notches placed anew.
    int placings = 0;
    auto watch = settingsServices.watchNotches([&] { ++placings; });
    desktop.notches->placeControllers();
    EXPECT_EQ(placings, 1);
    ASSERT_EQ(desktop.notches->controllers().size(), 1u);
    vm = desktop.notches->controllers().front()->vm();

    // Run setup again: a run from Settings starts and the notch under the pointer shows its
    // welcome card, opened for it, or already open.
    auto firstRun = std::make_shared<FirstRunSession>();
    delegate.setupSession()->firstRun = firstRun;
    FirstRunSession::registerFor(vm, firstRun);
    settingsServices.actions.runSetupAgain();
    ASSERT_TRUE(firstRun->isInProgress());
    EXPECT_TRUE(firstRun->record->rerun);
    EXPECT_EQ(vm->state(), State::open);
    EXPECT_TRUE(vm->welcomeCard()) << "the restarted setup is the welcome card";
    vm->dismissWelcomeCard();
    ASSERT_EQ(vm->state(), State::open);
    settingsServices.actions.runSetupAgain();
    EXPECT_TRUE(vm->welcomeCard()) << "an open panel gets the welcome card too";
    EXPECT_FALSE(log.mention("Halvo: showing the first-run setup")) << "the pill says nothing itself";
    vm->close();
    FirstRunSession::registerFor(vm, nullptr);
    delegate.setupSession()->firstRun = nullptr;

    // The launch's hooks open the screens on that notch.
    ASSERT_TRUE(static_cast<bool>(hooks.openCodes));
    EXPECT_TRUE(hooks.openCodes());
    EXPECT_EQ(vm->screen(), WidgetKind::codes);
    vm->close();
    ASSERT_TRUE(static_cast<bool>(hooks.openPasswords));
    EXPECT_TRUE(hooks.openPasswords());
    EXPECT_EQ(vm->screen(), WidgetKind::passwords);
    vm->close();

    // A posted activity reaches the notch through the delegate's coordinator.
    LiveActivity timer;
    timer.id = "timer";
    timer.content = ActivityContent::Countdown{.duration = 300};
    delegate.liveActivities()->post(timer);
    loop.runUntil([&] { return vm->closedLayout().wings.activity.has_value(); }, std::chrono::seconds(15));
    EXPECT_EQ(vm->closedLayout().wings.kind, ClosedLayout::Wings::Kind::activity);
    delegate.liveActivities()->end("timer");
  }
  // Taken back with the subscription: running the setup again now says why it cannot.
  EXPECT_FALSE(static_cast<bool>(hooks.openCodes));
  EXPECT_FALSE(static_cast<bool>(delegate.watchNotches));
  delegate.makeSettingsServices().actions.runSetupAgain();
  EXPECT_TRUE(log.mention("Halvo settings: running the setup again failed (no notch is on a screen)"));
  XCloseDisplay(other);
}

// The glance reads the meetings model: a granted calendar with a meeting later today names
// it, never "isn't connected"; all-day events are no meeting; a refusal says so.
TEST(GlanceCalendar, TheGlanceReadsTheMeetingsModelsAccessAndEvents) {
  const double now = 1767258000;  // 2026-01-01 09:00 UTC
  const auto wallNow = platform::Clock::WallTime(std::chrono::seconds(static_cast<long long>(now)));
  struct Case {
    const char* what;
    MeetingManager::CalendarAccess access;
    bool allDay;
    std::string not_;  // a sentence it must not say
    bool namesMeeting;
  } cases[] = {
      {"granted with a meeting", MeetingManager::CalendarAccess::granted, false, "Your calendar isn't connected yet.", true},
      {"granted with an all-day event", MeetingManager::CalendarAccess::granted, true, "Standup", false},
      {"denied", MeetingManager::CalendarAccess::denied, false, "Your calendar isn't connected yet.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MeetingManager meetings;
    meetings.calendarAccess = c.access;
    MeetingManager::EventInfo standup;
    standup.id = "e1";
    standup.title = "Standup";
    standup.start = now + 1800;
    standup.end = now + 3600;
    standup.isAllDay = c.allDay;
    meetings.upcomingEvents = std::vector<MeetingManager::EventInfo>{standup};
    GlanceFacts facts;
    app::addGlanceCalendar(facts, meetings);
    const auto words = nextMeetingWords(facts, wallNow);
    EXPECT_EQ(words.find(c.not_), std::string::npos) << words;
    EXPECT_EQ(words.starts_with("Standup"), c.namesMeeting) << words;
    if (c.access == MeetingManager::CalendarAccess::denied) {
      EXPECT_EQ(words, "Halvo can't see your calendars.");
    }
  }
}

// The glance carries the weather and the battery as their services have them, and its
// reading follows them: a change of either (or of the calendar) draws the glance again.
TEST(GlanceCalendar, TheGlanceReadsTheWeatherAndTheBatteryAndFollowsTheirChanges) {
  WeatherService weather;
  PowerMonitor power;
  MeetingManager meetings;
  auto read = [&] {
    GlanceFacts facts;
    app::addGlanceCalendar(facts, meetings);
    app::addGlanceSkyAndPower(facts, &weather, &power);
    return facts;
  };
  {
    const auto facts = read();
    EXPECT_FALSE(facts.sky) << "no weather yet";
    EXPECT_FALSE(facts.batteryPercent) << "no battery reading";
  }
  WeatherService::Weather now;
  now.temp = 21;
  now.code = 3;
  now.isDay = false;
  weather.weather = now;
  power.apply({19, true, true});
  const auto facts = read();
  ASSERT_TRUE(facts.sky);
  EXPECT_EQ(facts.sky->temp, 21);
  EXPECT_EQ(facts.sky->code, 3);
  EXPECT_FALSE(facts.sky->isDay);
  EXPECT_EQ(facts.batteryPercent, std::optional<int>(19));
  EXPECT_TRUE(facts.charging);
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"the battery", [&] { power.apply({18, true, true}); }},
      {"charging", [&] { power.apply({18, false, false}); }},
      {"the weather", [&] {
         now.temp = 22;
         weather.weather = now;
       }},
      {"the calendar's access", [&] { meetings.calendarAccess = MeetingManager::CalendarAccess::denied; }},
  };
  for (const auto& [what, change] : changes) {
    bool redrawn = false;
    auto tracking = platform::track([&] { (void)read(); }, [&] { redrawn = true; });
    change();
    EXPECT_TRUE(redrawn) << what;
  }
}

// The launch makes and starts the permission guide at its early wiring, before there is a
// desktop: it reads what the last run left at once, and the desktop then takes that guide
// and puts its snapper in the guide's slot instead of making a second guide.
TEST(DesktopWiring, TheDesktopTakesThePermissionGuideTheLaunchStarted) {
  ProgramDisplay display;
  if (!display.ready()) GTEST_SKIP() << display.skipReason;
  platform::testing::LogLines log;
  DelegateDesk desk;
  auto& loop = desk.loop;
  auto& defaults = desk.defaults;
  const std::string asked = PermissionGrantMemory::askedKey(PermissionKind::accessibility);
  defaults->set(asked, platform::PlistValue(true));
  desk.make();
  app::EarlyPermissionGuide early;
  app::wirePermissionGuideStep(*desk.delegate, loop, *defaults, [] {}, early);
  ASSERT_TRUE(desk.delegate->hooks.contains(LaunchStep::permissionGuide));
  desk.delegate->hooks.at(LaunchStep::permissionGuide)();
  ASSERT_TRUE(early.guide);
  const auto guide = early.guide;
  const auto slot = early.snapperSlot;
  // No snapper yet: Accessibility reads as granted, as this desktop's snapper answers, and
  // the memory of the ask is gone.
  EXPECT_FALSE(defaults->boolForKey(asked).has_value());
  ASSERT_TRUE(guide->launches().contains(PermissionKind::accessibility));
  EXPECT_EQ(guide->launches().at(PermissionKind::accessibility).kind, PermissionGrantMemory::Launch::Case::granted);

  app::DesktopServices services = desk.services();
  services.permissionGuide = guide;
  services.snapperSlot = slot;
  auto opened = app::openDesktop(loop, *defaults, desk.codesCard, services);
  ASSERT_TRUE(opened) << opened.error().sentence();
  EXPECT_EQ(opened->permissionGuide, guide);
  ASSERT_TRUE(opened->snapper);
  EXPECT_EQ(slot->lock(), opened->snapper);
}

}  // namespace
}  // namespace halvo
