// How the program wires its notches: the codes model's codes-page hooks answer from the
// real notches, each panel asks the codes card gate on open, and the tour's coach
// window is made over the desktop.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/CodesModelLive.hpp"
#include "app/Desktop.hpp"
#include "app/SecretPasteboard.hpp"
#include "app/SettingsStore.hpp"
#include "codes/CodesModelSeams.hpp"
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
      liveCodesModelSeams({SettingsStore::make(defaults, loop), secrets, workspace, loop, {}, {}});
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
    defaults->set("displayChoice.v1", DisplayChoice::allDisplays().storedText());
    NotchServices services;
    services.loop = &loop;
    services.defaults = defaults.get();
    services.grid = std::make_shared<HomeGridStore>();
    services.modes = std::make_shared<ModeStore>(*defaults);
    services.mouseLocation = [] { return platform::Point{100, 900}; };  // on the built-in screen
    wm = WindowManager::make(screens, services);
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

    defaults->set("displayChoice.v1", DisplayChoice::builtIn().storedText());
    screens.set({});
    wm->placeControllers();
    EXPECT_EQ(codes.seams.surface(), false);
    EXPECT_TRUE(log.mention("Halvo Codes: opening the codes screen failed (no notch is on a screen)"));
  }
  // Gone with the desktop: the model hears that no notch registered them.
  EXPECT_EQ(codes.seams.surface(), std::nullopt);
  EXPECT_FALSE(codes.seams.stepAside());
}

// The program's own desktop on a private Xvfb.
TEST(DesktopWiring, NotchesGetTheirCardHooksTheCodesHooksAndTheTour) {
  const auto binary = test::findXvfb();
  if (binary.empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  test::Xvfb server;
  if (!server.start(binary)) GTEST_SKIP() << "Xvfb did not start";
  platform::testing::LogLines log;
  // The program opens $DISPLAY; both go back as they were however the test ends.
  struct Restore {
    test::Xvfb& server;
    std::optional<std::string> display;
    ~Restore() {
      if (display) setenv("DISPLAY", display->c_str(), 1);
      else unsetenv("DISPLAY");
      server.stop();
    }
  } restore{server, std::getenv("DISPLAY") ? std::optional<std::string>(std::getenv("DISPLAY")) : std::nullopt};
  setenv("DISPLAY", server.display.c_str(), 1);
  {
    platform::RunLoop loop;
    auto defaults = platform::UserDefaults::inMemory();
    CodesSeams codes{loop, *defaults};
    auto opened = app::openDesktop(loop, *defaults);
    ASSERT_TRUE(opened) << opened.error();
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

    platform::Signal<> settingsWillChange;
    app::wireTour(desktop, loop, &settingsWillChange);
    ASSERT_TRUE(desktop.tour);
    ASSERT_TRUE(desktop.tour->coach());
    loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(desktop.tour->coach()->panel().isVisible());  // no tour runs
  }
  EXPECT_FALSE(static_cast<bool>(codesSurfaceHook()));
}

}  // namespace
}  // namespace halvo
