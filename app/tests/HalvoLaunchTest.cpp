// The launched program, end to end: the built executable on its own screen, a fresh
// home, driven from another X client as a user would, its state read from the screen.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"

#include <X11/Xatom.h>

#include <cstdlib>
#include <optional>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;



class HalvoLaunch : public test::LaunchSuite {
 protected:

  std::unique_ptr<LaunchedHalvo> launch(std::map<std::string, std::string> env = {}) {
    return std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path, std::move(env)});
  }
  // SIGTERM ends it in order with status 0; its log says so.
  void endInOrder(LaunchedHalvo& halvo) {
    const auto result = halvo.endWith(SIGTERM);
    ASSERT_TRUE(result) << "halvo did not end within 10 s of SIGTERM";
    EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
    EXPECT_NE(halvo.standardError().find("Halvo App: quitting (SIGTERM)"), std::string::npos) << halvo.standardError();
  }

  // What the program said, for a failure's message: it is ended first (its log is read
  // when it has gone).
  static std::string logOf(LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }

};

TEST_F(HalvoLaunch, FreshInstallThenALaterLaunchPeekOpenCloseAndLetClicksBesideThrough) {
  IslandProbe island{*desk};
  {
    SCOPED_TRACE("fresh install");
    // This launch is the install's first, so its card opens and is declined here.
    LaunchedHalvo::Options first{server->display, home.path};
    first.firstLaunch = LaunchedHalvo::Options::FirstLaunch::declinedNow;
    auto halvo = std::make_unique<LaunchedHalvo>(std::move(first));
    ASSERT_TRUE(halvo->running()) << "the program did not start";
    EXPECT_TRUE(halvo->firstRunDeclined()) << "no first-run card opened";
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
    desk->screenshot("launch-fresh-closed");

    // Resting on the island: it peeks, then (a fresh install opens on hover) opens. A
    // loaded machine may draw no frame of the peek before the open begins.
    desk->moveTo(640, 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.peeking() || island.open(); }, kChange));
    DesktopDriver::waitFor([] { return false; }, 250ms);  // the peek's widening settles
    desk->screenshot("launch-fresh-peek");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "hovering did not open the panel";
    DesktopDriver::waitFor([] { return false; }, 600ms);  // the open animation settles
    desk->screenshot("launch-fresh-open-on-hover");

    // Moving far away closes it.
    desk->moveTo(640, 700);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "moving away did not close the panel";
    DesktopDriver::waitFor([] { return false; }, 400ms);
    desk->screenshot("launch-fresh-closed-again");

    // Beside the island, inside the notch's wide panel: the window below gets the click.
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(300, 10) == below; }, kChange))
        << "the closed island still takes the clicks beside it";
    desk->drain();
    desk->clickAt(300, 10);
    EXPECT_TRUE(desk->pressReached(below));
    EXPECT_TRUE(island.closed());
    endInOrder(*halvo);
    EXPECT_NE(halvo->standardError().find("Halvo: fresh-install defaults applied"), std::string::npos)
        << halvo->standardError();
  }
  {
    SCOPED_TRACE("later launch");
    // Opening on hover turned off: resting on the island only peeks, and a click opens.
    home.setDefaults({{"openOnHover.v5", false}});
    auto halvo = launch();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch));
    desk->moveTo(640, 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.peeking(); }, kChange));
    EXPECT_TRUE(DesktopDriver::holdsFor([&] { return island.peeking(); }, 1500ms)) << "it opened without a click";
    desk->screenshot("launch-later-peek");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(640, 12) != below; }, kChange))
        << "the peek takes no clicks";
    desk->drain();
    desk->clickAt(640, 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange))
        << "a click did not open the panel\n" << logOf(*halvo);
    // It opened, so the server handled the click long ago: a press that fell through is here.
    EXPECT_FALSE(desk->pressReached(below, 300ms)) << "the click on the peek fell through";
    DesktopDriver::waitFor([] { return false; }, 600ms);
    desk->screenshot("launch-later-open-by-click");
    desk->moveTo(640, 700);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange));
    endInOrder(*halvo);
    // The install's defaults were made once, by the first launch.
    EXPECT_EQ(halvo->standardError().find("fresh-install defaults applied"), std::string::npos)
        << halvo->standardError();
  }
}

// xdotool and remote-control tools warp the pointer: no device motion at all. Resting on
// the island after a warp peeks as after a move.
TEST_F(HalvoLaunch, APointerWarpedOntoTheIslandPeeks) {
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch));
  desk->warpTo(640, 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.peeking() || island.open(); }, kChange))
      << "a warped pointer on the island did not peek";
  DesktopDriver::waitFor([] { return false; }, 250ms);
  desk->screenshot("launch-warp-peek");
  desk->warpTo(640, 700);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "warping away did not close it";
  endInOrder(*halvo);
}

// A tool's invisible helper: an untyped override-redirect 1x1 window far from the notch is
// no menu, so resting on the island still peeks. One over the notch holds the peek.
TEST_F(HalvoLaunch, AnUntypedPopUpHoldsThePeekOnlyOverTheNotch) {
  IslandProbe island{*desk};
  Display* d = desk->display();
  auto popUp = [&](int x, int y, unsigned w, unsigned h) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0x808080;
    Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel, &attrs);
    const long pid = 4242;  // another program's
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapRaised(d, win);
    XSync(d, False);
    return win;
  };
  home.setDefaults({{"openOnHover.v5", false}});
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch));
  Window helper = popUp(desk->width() - 3, desk->height() - 3, 1, 1);
  desk->moveTo(640, 12);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return island.peeking(); }, kChange))
      << "a 1x1 window far away held the peek\n" << logOf(*halvo);
  desk->screenshot("launch-untyped-far-peek");
  desk->moveTo(640, 700);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange));

  // A pop-up below the island, where the notch draws: the peek waits for it.
  Window menu = popUp(560, 40, 160, 120);
  rest(300ms);
  desk->moveTo(640, 12);
  EXPECT_TRUE(DesktopDriver::holdsFor([&] { return !island.peeking() && !island.open(); }, 1500ms))
      << "the island peeked over another program's pop-up";
  desk->screenshot("launch-untyped-near-held");
  XDestroyWindow(d, menu);
  XDestroyWindow(d, helper);
  XSync(d, False);
  const auto log = logOf(*halvo);
  EXPECT_NE(log.find("a menu of another app is open on"), std::string::npos) << log;
}

// A relative HALVO_HOME is taken from the working folder, never ignored for the user's
// own folders.
TEST_F(HalvoLaunch, ARelativeHomeStandsOnTheWorkingFolder) {
  IslandProbe island{*desk};
  auto halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{
      .display = server->display, .home = home.path, .workingDirectory = home.path, .halvoHome = "rel/home"});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << halvo->standardError();
  endInOrder(*halvo);
  EXPECT_TRUE(std::filesystem::exists(home.path / "rel" / "home" / "config")) << halvo->standardError();
  EXPECT_TRUE(std::filesystem::exists(home.path / "rel" / "home" / "data"));
  // Nothing went to the XDG folders below HOME.
  EXPECT_FALSE(std::filesystem::exists(home.path / "user" / ".config" / "Halvo"));
  EXPECT_FALSE(std::filesystem::exists(home.path / "user" / ".local" / "share" / "Halvo"));
}

// A picture taken without an artifact folder named goes to the temp folder's, never to the
// working folder: run from the sources, that put the pictures among them.
TEST_F(HalvoLaunch, PicturesWithoutAnArtifactFolderStayOutOfTheWorkingFolder) {
  struct Restore {
    std::optional<std::string> artifacts;
    std::filesystem::path folder = std::filesystem::current_path();
    ~Restore() {
      if (artifacts) ::setenv("HALVO_ARTIFACT_DIR", artifacts->c_str(), 1);
      std::filesystem::current_path(folder);
    }
  } restore;
  if (const char* a = std::getenv("HALVO_ARTIFACT_DIR")) restore.artifacts = a;
  ::unsetenv("HALVO_ARTIFACT_DIR");
  const auto sources = home.path / "sources";
  std::filesystem::create_directories(sources);
  std::filesystem::current_path(sources);
  const auto file = desk->screenshot("nowhere-near-the-sources", 20, "devices");
  EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_TRUE(std::filesystem::is_empty(sources)) << "a picture went to the working folder";
  const auto temp = std::filesystem::weakly_canonical(std::filesystem::temp_directory_path());
  EXPECT_EQ(std::filesystem::weakly_canonical(file).string().rfind(temp.string(), 0), 0u) << file;
  std::filesystem::remove(file);
}

// Live activities posted in the launched program reach its notch: the current one
// holds the idle island's clicks on a screen without a notch ("an activity is showing"),
// and the second one stands in the right side circle.
TEST_F(HalvoLaunch, PostedActivitiesReachTheClosedNotch) {
  IslandProbe island{*desk};
  auto halvo = launch({{"HALVO_POST_ACTIVITIES", "timer,download"}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch));
  // The right circle: dark beside the island's right edge, at the housing's height. The
  // edge is read again at each look: the island grows the current activity's wings.
  auto circleAt = [&] {
    int islandRight = island.midX();
    while (islandRight < desk->width() && desk->darkAt(islandRight + 1, 4)) ++islandRight;
    for (int x = islandRight + 4; x < islandRight + 50; ++x)
      if (desk->darkAt(x, 14) && !desk->darkAt(x - 3, 2)) return x;
    return -1;
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return circleAt() > 0; }, kChange)) << "no right side circle was drawn";
  DesktopDriver::waitFor([] { return false; }, 800ms);  // the circle's springs settle
  desk->screenshot("launch-activities-closed");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(island.midX(), 10) != below; }, kChange))
      << "the island showing an activity lets its clicks through";
  desk->drain();
  desk->clickAt(island.midX(), 10);
  EXPECT_FALSE(desk->pressReached(below, 600ms)) << "the click on an island showing an activity fell through";
  desk->moveTo(640, 700);
  endInOrder(*halvo);
  EXPECT_EQ(halvo->standardError().find("HALVO_POST_ACTIVITIES names no activity"), std::string::npos);
}

}  // namespace
}  // namespace halvo
