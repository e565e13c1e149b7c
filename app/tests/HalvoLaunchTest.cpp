// The launched program, end to end: the built executable on its own screen, a fresh
// home, driven from another X client as a user would, its state read from the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/tests/PasswordsSeeds.hpp"
#include "platform/Process.hpp"
#include "app/tests/HalvoLaunch.hpp"
#include "settingkeys/SettingKeys.hpp"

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
    home.setDefaults({{Settings::openOnHoverKey, false}});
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
  home.setDefaults({{Settings::openOnHoverKey, false}});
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

// The scripted owner check's pam_wrapper folder: every program started with it, twenty side
// by side, makes its folder inside its own home (not as /tmp/pam.<letter>, where twenty
// programs meet each other's), holds its own service file there, and the folder goes with
// the home; a program it starts nests its folder inside its parent's.
namespace fs = std::filesystem;

bool pamFolderWrapperInstalled() {
  return fs::exists("/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so");
}

// What one program under the wrapper saw: its folder as it names it, the pid and service file
// found there (read by programs without the wrapper), and the folder of a program it started.
struct PamFolderReport {
  std::string folder, pidThere, self, serviceThere, nested;
  std::string raw;
};

PamFolderReport pamFolderRun(const fs::path& home) {
  auto env = test::scriptedOwnerCheck(home);
  test::ownPamWrapperFolder(env, home);
  if (const char* path = std::getenv("PATH")) env["PATH"] = path;
  for (const char* keep : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env[keep] = v;
  platform::ProcessOptions p;
  p.executable = "/bin/sh";
  const std::string bare = "env -u LD_PRELOAD -u PAM_WRAPPER";
  p.arguments = {"-c",
                 "echo \"folder=$PAM_WRAPPER_RUNTIME_DIR\"\n"
                 "echo \"pid=$(" + bare + " cat \"$PAM_WRAPPER_RUNTIME_DIR/pid\")\"\n"
                 "echo \"self=$$\"\n"
                 "echo \"service=$(" + bare + " cat \"$PAM_WRAPPER_RUNTIME_DIR/halvo\" | tr '\\n' ' ')\"\n"
                 "echo \"nested=$(/bin/sh -c 'echo \"$PAM_WRAPPER_RUNTIME_DIR\"')\"\n"};
  p.environment = std::move(env);
  p.timeLimit = std::chrono::seconds(60);
  PamFolderReport report;
  const auto outcome = platform::runProcess(p);
  if (!outcome) {
    report.raw = "the shell did not start";
    return report;
  }
  report.raw = std::string(outcome->standardOutput.begin(), outcome->standardOutput.end()) +
               std::string(outcome->standardError.begin(), outcome->standardError.end());
  std::istringstream lines(std::string(outcome->standardOutput.begin(), outcome->standardOutput.end()));
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "folder") report.folder = value;
    if (key == "pid") report.pidThere = value;
    if (key == "self") report.self = value;
    if (key == "service") report.serviceThere = value;
    if (key == "nested") report.nested = value;
  }
  return report;
}

TEST(PamWrapperFolder, TwentyProgramsSideBySideEachKeepTheirOwnFolderInTheirHomeThreeTimesOver) {
  if (!pamFolderWrapperInstalled()) GTEST_SKIP() << "libpam-wrapper is not installed (scripts/packages.txt)";
  constexpr int kSideBySide = 20;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<test::LaunchHome>> homes;
    for (int i = 0; i < kSideBySide; ++i) homes.push_back(std::make_unique<test::LaunchHome>());
    std::vector<PamFolderReport> reports(kSideBySide);
    std::vector<std::thread> runs;
    for (int i = 0; i < kSideBySide; ++i)
      runs.emplace_back([&, i] { reports[i] = pamFolderRun(homes[i]->path); });
    for (auto& run : runs) run.join();
    for (int i = 0; i < kSideBySide; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", program " + std::to_string(i));
      const auto& r = reports[i];
      const fs::path runtime = homes[i]->path / "pam" / "runtime";
      EXPECT_TRUE(r.folder.starts_with(runtime.string() + "/pam.")) << r.raw;
      EXPECT_EQ(r.pidThere, r.self) << "the folder holds another program's pid\n" << r.raw;
      // The service file names this home's own password list, not a neighbour's.
      EXPECT_NE(r.serviceThere.find("passdb=" + (homes[i]->path / "pam" / "passdb").string() + " "), std::string::npos)
          << r.raw;
      EXPECT_TRUE(r.nested.starts_with(r.folder + "/pam.")) << "a started program's folder is not inside its parent's\n"
                                                             << r.raw;
    }
    // A program that ends without its library destructors (the shell here, a killed one) leaves
    // its folder: it goes with the home.
    homes.clear();
    for (const auto& r : reports) EXPECT_FALSE(!r.folder.empty() && fs::exists(r.folder)) << r.folder;
  }
}

TEST(PamWrapperFolder, ALaunchWithoutAFolderOfItsOwnGetsOneInItsHome) {
  test::LaunchHome home;
  std::map<std::string, std::string> env{{"LD_PRELOAD", "libpam_wrapper.so"}, {"PAM_WRAPPER", "1"}};
  test::ownPamWrapperFolder(env, home.path);
  EXPECT_EQ(env["PAM_WRAPPER_RUNTIME_DIR"], (home.path / "pam-runtime").string());
  EXPECT_TRUE(fs::is_directory(home.path / "pam-runtime"));
  EXPECT_NE(env["LD_PRELOAD"].find(HALVO_PAM_SCRATCH), std::string::npos) << env["LD_PRELOAD"];
  EXPECT_LT(env["LD_PRELOAD"].find(HALVO_PAM_SCRATCH), env["LD_PRELOAD"].find("libpam_wrapper.so"))
      << "the folder mover must come before pam_wrapper: " << env["LD_PRELOAD"];
  // A launch without pam_wrapper is left as it was.
  std::map<std::string, std::string> plain{{"LD_PRELOAD", "libother.so"}};
  test::ownPamWrapperFolder(plain, home.path);
  EXPECT_EQ(plain, (std::map<std::string, std::string>{{"LD_PRELOAD", "libother.so"}}));
}

// A launch that never dictates nor reads a document maps nothing of the recogniser nor of
// the document readers: their libraries are opened with the first dictation or document.
TEST_F(HalvoLaunch, TheLaunchMapsNoLibraryOfAServiceMadeOnFirstUse) {
  IslandProbe island{*desk};
  LaunchedHalvo::Options options{server->display, home.path};
  options.firstLaunch = LaunchedHalvo::Options::FirstLaunch::answeredEarlier;
  LaunchedHalvo halvo(options);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << halvo.standardError();
  std::ifstream maps("/proc/" + std::to_string(halvo.pid()) + "/maps");
  const std::string all((std::istreambuf_iterator<char>(maps)), {});
  ASSERT_NE(all.find("/halvo"), std::string::npos) << "the program's maps were not read";
  for (const char* library : {"libpocketsphinx", "libsphinxbase", "halvo-documents.so", "libpoppler", "libxml2"})
    EXPECT_EQ(all.find(library), std::string::npos) << library << " is mapped at launch";
}

}  // namespace
}  // namespace halvo
