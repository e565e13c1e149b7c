/*
 * Checks how one app finds its sibling apps, opens them, tells whether they run, and works out a
 * drop folder inside a sibling's root. The Siblings fixture uses an in-memory workspace whose
 * fields the tests change directly. The last test runs the same QuorvoSiblings over real desktop
 * entries, a defaults file and an in-memory bus.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"
#include "quorvokit/QuorvoBus.hpp"
#include "quorvokit/QuorvoSiblings.hpp"

using namespace halvo;
namespace fs = std::filesystem;

namespace {

// The process under test is halvo itself, and the home folder is passed in, so "~" does not depend
// on the machine. The workspace and own defaults come first because siblings is built from them.
struct Siblings : ::testing::Test {
  MemoryQuorvoWorkspace workspace;
  std::unique_ptr<platform::UserDefaults> own = platform::UserDefaults::inMemory();
  QuorvoSiblings siblings{workspace, *own, bundleID(QuorvoApp::halvo), "/home/ana"};

  // Fills the workspace after siblings was built. The tests still see these apps, so the list is
  // looked up when asked for and not copied at construction.
  void SetUp() override {
    workspace.applications = {{"com.pelk27w.halvo", "/opt/halvo/halvo.desktop"},
                              {"com.pelk27w.parlo", "/srv/elsewhere/parlo.desktop"}};
  }
  std::optional<fs::path> drop(QuorvoApp app) const { return siblings.dropFolder(app, "Inbox", "Parlo"); }
};

}  // namespace

TEST_F(Siblings, InstalledAndLaunched) {
  EXPECT_EQ(siblings.installed(), (std::vector{QuorvoApp::halvo, QuorvoApp::parlo}));
  EXPECT_EQ(siblings.appURL(QuorvoApp::parlo), fs::path("/srv/elsewhere/parlo.desktop"));
  std::optional<bool> answer;
  // vidlo is not in the workspace, so the callback gets false and no launch is tried.
  siblings.open(QuorvoApp::vidlo, [&](bool ok) { answer = ok; });
  EXPECT_EQ(answer, false) << "answered before open returns";
  EXPECT_TRUE(workspace.opened.empty());
  workspace.launchSucceeds = false;
  siblings.open(QuorvoApp::parlo, [&](bool ok) { answer = ok; });
  EXPECT_EQ(answer, false);
  EXPECT_EQ(workspace.opened, std::vector<fs::path>{"/srv/elsewhere/parlo.desktop"});
  workspace.running = {"com.pelk27w.parlo"};
  EXPECT_TRUE(siblings.isRunning(QuorvoApp::parlo));
  // Bundle IDs are compared with case: "Parlo" does not match the running "parlo".
  EXPECT_FALSE(siblings.isRunning("com.pelk27w.Parlo"));

  // The watchdog's usual running check asks the siblings.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  int gone = 0;
  // checkNow() runs the check at once, so the ten-second interval never has to pass here. The
  // callback fires when the sibling is no longer running.
  BeaconLivenessWatchdog dog(loop, QuorvoApp::parlo, std::chrono::seconds(10), siblings, [&] { ++gone; });
  dog.checkNow();
  EXPECT_EQ(gone, 0);
  workspace.running.clear();
  dog.checkNow();
  EXPECT_EQ(gone, 1);
}

TEST_F(Siblings, DropFolderFromTheSiblingsRoot) {
  // The stored path is trimmed, a leading "~" is replaced by home, and the folder name is added:
  // "~/Recordings \n" gives /home/ana/Recordings/Inbox. Another user's "~bob" is not expanded, so
  // it counts as not absolute and the default root under home is used.
  struct Case {
    std::optional<std::string> rootPath;
    fs::path expected;
  } cases[] = {
      {"~/Recordings \n", "/home/ana/Recordings/Inbox"},
      {"/data/parlo", "/data/parlo/Inbox"},
      {"~", "/home/ana/Inbox"},
      {"", "/home/ana/Parlo/Inbox"},
      {" \t\n", "/home/ana/Parlo/Inbox"},
      {"Recordings", "/home/ana/Parlo/Inbox"},  // not absolute: the default
      {"~bob/x", "/home/ana/Parlo/Inbox"},
      {std::nullopt, "/home/ana/Parlo/Inbox"},
  };
  for (const auto& c : cases) {
    if (c.rootPath) workspace.defaults["com.pelk27w.parlo"]["rootPath"] = *c.rootPath;
    else workspace.defaults.clear();
    EXPECT_EQ(drop(QuorvoApp::parlo), c.expected) << c.rootPath.value_or("(none)");
  }
  // A stored root is not enough; an app that is not installed has no drop folder.
  workspace.defaults["com.pelk27w.vidlo"]["rootPath"] = "/data/vidlo";
  EXPECT_FALSE(drop(QuorvoApp::vidlo)) << "not installed";
  // For the app's own folder the workspace copy is passed over and the own defaults decide.
  workspace.defaults["com.pelk27w.halvo"]["rootPath"] = "/not/read";
  own->set("rootPath", "/mine");
  EXPECT_EQ(drop(QuorvoApp::halvo), fs::path("/mine/Inbox")) << "this process's own defaults";
}

// The desktop's own database: entries in a temporary data folder (GIO reads the data
// folders once, so they are written before its first use) and a sibling's defaults file.
TEST(DesktopSiblings, EntriesLaunchesAndDefaultsFiles) {
  // Static, so the folder lasts until the process ends, as the paths GIO has read may be used
  // after this test.
  static platform::testing::TempDir dir;
  const fs::path elsewhere = dir / "opt" / "applications", home = dir / "home" / "applications";
  fs::create_directories(elsewhere);
  fs::create_directories(home);
  // /bin/true exits at once with success, so an entry can be launched without opening anything.
  auto entry = [](const fs::path& file, const char* name) {
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=/bin/true\n";
  };
  entry(home / "com.pelk27w.halvo.desktop", "Halvo");
  entry(elsewhere / "com.pelk27w.parlo.desktop", "Parlo");
  ::setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (dir / "opt").c_str(), 1);
  fs::create_directories(dir / "config" / "Parlo");
  // Inside the raw string, \n is a JSON escape, so the parsed path ends in a real line break that
  // has to be trimmed. The temporary stream closes at the end of the statement, so the file is
  // complete before it is read.
  std::ofstream(dir / "config" / "Parlo" / "com.pelk27w.parlo.json") << R"({"rootPath":"~/Meetings\n"})";

  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::InMemoryDBus bus{loop};
  DesktopQuorvoWorkspace workspace(bus, dir / "config");
  auto own = platform::UserDefaults::inMemory();
  QuorvoSiblings siblings(workspace, *own, bundleID(QuorvoApp::halvo), "/home/ana");

  EXPECT_EQ(siblings.installed(), (std::vector{QuorvoApp::halvo, QuorvoApp::parlo}));
  EXPECT_EQ(siblings.appURL(QuorvoApp::parlo), elsewhere / "com.pelk27w.parlo.desktop");
  std::optional<bool> launched;
  siblings.open(QuorvoApp::parlo, [&](bool ok) { launched = ok; });
  EXPECT_EQ(launched, true);
  EXPECT_EQ(siblings.dropFolder(QuorvoApp::parlo, "Notes", "Parlo"), fs::path("/home/ana/Meetings/Notes"));

  // Running state follows the owner of the bus name, and news of it arrives through the loop. The
  // loop must therefore be run after each change before asking; an empty owner means the name was
  // given up.
  loop.runUntilIdle();
  EXPECT_FALSE(siblings.isRunning(QuorvoApp::parlo));
  bus.setNameOwner("com.pelk27w.parlo", ":1.5");
  loop.runUntilIdle();
  EXPECT_TRUE(siblings.isRunning(QuorvoApp::parlo));
  bus.setNameOwner("com.pelk27w.parlo", "");
  loop.runUntilIdle();
  EXPECT_FALSE(siblings.isRunning(QuorvoApp::parlo));
}
