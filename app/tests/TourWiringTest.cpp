// The tour's seams over the real stores: the sample file, the Shelf, Home's saved layout
// and the agents' switch; the Shelf watch that completes the Shelf step; and what the
// coach card it hosts follows.
#include "app/TourWiring.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "features/controls/SettingsPanels.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "notch/NotchController.hpp"
#include "notch/TourCoachCard.hpp"
#include "notch/TourCoachWindow.hpp"
#include "notch/TourSession.hpp"
#include "pager/ModeStore.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Observation.hpp"
#include "platform/tests/LogLines.hpp"
#include "platform/tests/TempDir.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settings/store/SettingsStore.hpp"
#include "ui/Environment.hpp"
#include "ui/PanelHost.hpp"
#include "ui/detail/Node.hpp"

namespace halvo {
namespace {

struct TourWiringTest : ::testing::Test {
  platform::testing::LogLines log;
  platform::testing::TempDir dir;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  platform::MemoryScreens screens{{platform::MemoryScreens::notchedBuiltIn()}};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults};
  SpacesStore spaces{*defaults, modes, [](const std::string&) {}};
  std::shared_ptr<ShelfManager> shelf = std::make_shared<ShelfManager>(dir.path() / "Shelf", clock);
  std::shared_ptr<TourSession> session =
      std::make_shared<TourSession>(*defaults, TourSeams{}, [this] { return clock.wallNow(); }, nullptr);
  bool hookInstalled = true;
  std::vector<std::filesystem::path> revealed;  // files the file manager was asked to select
  std::shared_ptr<SettingsStore> settings;      // none: the wiring is given no store
  std::function<bool()> reduceMotion;           // the system's flag as the wiring is given it
  std::unique_ptr<TourWiring> wiring = make(dir.path());

  std::unique_ptr<TourWiring> make(const std::filesystem::path& support,
                                   std::shared_ptr<const controls::SettingsPanels> settingsPanels = nullptr) {
    return std::make_unique<TourWiring>(TourWiringDeps{.session = session,
                                                       .loop = loop,
                                                       .windows = windows,
                                                       .screens = screens,
                                                       .defaults = *defaults,
                                                       .spaces = spaces,
                                                       .modes = modes,
                                                       .shelf = shelf,
                                                       .settings = settings,
                                                       .loginItems = nullptr,
                                                       .workspace = nullptr,
                                                       .revealFile = [this](const std::filesystem::path& f) {
                                                         revealed.push_back(f);
                                                       },
                                                       .applicationSupport = support,
                                                       .executable = "/usr/bin/halvo",
                                                       .approvalHookInstalled = [this] { return hookInstalled; },
                                                       .panels = nullptr,
                                                       .focused = nullptr,
                                                       .reduceMotion = reduceMotion,
                                                       .settingsPanels = std::move(settingsPanels)});
  }
};

TEST_F(TourWiringTest, TheSampleIsWrittenTakenOffTheShelfAndDeleted) {
  const auto& seams = session->seams();
  const auto file = seams.makeSample();
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, tourSampleFile(dir.path()));
  std::ifstream in(*file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "A sample file from the Halvo tour. Halvo removes it when the tour is done.\n");

  const auto other = dir.path() / "keep.txt";
  std::ofstream(other) << "mine";
  (void)shelf->add({file->string(), other.string()});
  (void)shelf->add({file->string()});  // a second item at the same path
  ASSERT_EQ(seams.shelfPaths().size(), 2u);
  EXPECT_TRUE(seams.removeSample(*file));
  EXPECT_EQ(seams.shelfPaths(), std::set<std::string>{other.string()});
  EXPECT_FALSE(std::filesystem::exists(*file));
  EXPECT_TRUE(seams.removeSample(*file));  // already gone: nothing said
  EXPECT_FALSE(log.mention("could not be deleted"));

  if (::geteuid() != 0) {  // root ignores folder permissions
    ASSERT_TRUE(seams.makeSample());
    ::chmod(file->parent_path().c_str(), 0555);
    (void)seams.removeSample(*file);  // the folder refuses; said below
    ::chmod(file->parent_path().c_str(), 0755);
    EXPECT_TRUE(std::filesystem::exists(*file));
    EXPECT_TRUE(log.mention("Halvo tour: the sample file at " + file->string() + " could not be deleted ("));
  }
}

// A stored record can name any path: only the tour's own sample is ever deleted. Any other
// path, however near, keeps its file and its Shelf items, and gets one line.
TEST_F(TourWiringTest, APathThatIsNotTheToursOwnSampleIsLeftAsItIs) {
  const auto& seams = session->seams();
  const auto documents = dir.path() / "Documents";
  std::filesystem::create_directories(documents);
  const auto own = tourSampleFile(dir.path());
  struct Case {
    const char* what;
    std::filesystem::path named;  // what the record names
    std::filesystem::path file;   // the file there
  };
  const std::vector<Case> cases{
      {"a file of the user's", documents / "report.txt", documents / "report.txt"},
      {"a file beside the sample", own.parent_path() / "notes.txt", own.parent_path() / "notes.txt"},
      {"a path that climbs out of the tour's folder", own.parent_path() / ".." / "Documents" / "climbed.txt",
       documents / "climbed.txt"},
      {"the program's own folder itself", dir.path(), dir.path() / "Shelf"},
  };
  ASSERT_TRUE(seams.makeSample());  // the tour's folder is there, as after a real sample
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!std::filesystem::exists(c.file)) std::ofstream(c.file) << "mine";
    (void)shelf->add({c.named.string()});
    const auto before = seams.shelfPaths();
    EXPECT_FALSE(seams.removeSample(c.named));
    EXPECT_TRUE(std::filesystem::exists(c.file));
    EXPECT_EQ(seams.shelfPaths(), before);
    const std::string line =
        "Halvo tour: the stored sample path " + c.named.string() + " is not the tour's own sample; nothing was deleted";
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), line), 1) << line;
  }
  EXPECT_TRUE(std::filesystem::exists(own)) << "a refused path took the real sample with it";

  // The tour's folder swapped for a link into the user's files: the sample's own name
  // there is the user's file, not the tour's.
  std::filesystem::remove_all(own.parent_path());
  std::filesystem::create_directory_symlink(documents, own.parent_path());
  std::ofstream(documents / own.filename()) << "mine, by the same name";
  EXPECT_FALSE(seams.removeSample(own));
  EXPECT_TRUE(std::filesystem::exists(documents / own.filename()));
}

// "Show in Finder" selects the file itself in the file manager, as the other reveals do:
// the sample, and Halvo's own program; not only their folders.
TEST_F(TourWiringTest, ShowInFinderSelectsTheSampleAndTheProgramThemselves) {
  const auto& seams = session->seams();
  const auto file = seams.makeSample();
  ASSERT_TRUE(file);
  seams.revealSample(*file);
  seams.revealHalvo();
  EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{*file, "/usr/bin/halvo"}));
}

// "Open Login Items" opens the desktop's autostart panel where its settings have one (KDE);
// elsewhere, or with no settings at all, the autostart entry is all there is and a line says so.
TEST_F(TourWiringTest, LoginItemsOpensTheAutostartPanelWhereTheDesktopHasOne) {
  struct Case {
    const char* installed;  // nullptr: no settings handed to the wiring
    std::optional<controls::PanelCommand> started;
  } cases[] = {
      {"systemsettings", controls::PanelCommand{"systemsettings", {"kcm_autostart"}}},
      {"gnome-control-center", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed ? c.installed : "no settings");
    std::vector<controls::PanelCommand> started;
    wiring.reset();
    std::shared_ptr<const controls::SettingsPanels> panels;
    if (c.installed)
      panels = std::make_shared<const controls::SettingsPanels>(
          [&c](std::string_view p) { return p == c.installed; },
          [&started](const controls::PanelCommand& cmd) {
            started.push_back(cmd);
            return true;
          },
          [](const std::string&) {});
    wiring = make(dir.path(), std::move(panels));
    log.lines.clear();
    session->seams().openLoginItems();
    EXPECT_EQ(started.empty() ? std::nullopt : std::optional(started.front()), c.started);
    EXPECT_EQ(log.mention("Halvo tour: Login Items asked for; the autostart entry is all there is"), !c.started);
  }
}

TEST_F(TourWiringTest, ASampleThatCannotBeWrittenIsSaidAndGivesNone) {
  const auto blocked = dir.path() / "not-a-folder";
  std::ofstream(blocked) << "a file where the folder would go";
  wiring.reset();
  wiring = make(blocked);
  EXPECT_FALSE(session->seams().makeSample());
  EXPECT_TRUE(log.mention("Halvo tour: the sample file could not be written at " + tourSampleFile(blocked).string() + " ("));
}

TEST_F(TourWiringTest, HomeGoesBackToItsSnapshotAndTheAgentSwitchIsReadOnce) {
  const auto& seams = session->seams();
  const auto before = seams.homeBefore();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->pageID, "home");
  const auto sizes = seams.homeSizes();
  ASSERT_FALSE(sizes.empty());
  const auto first = seams.firstHomeWidget();
  ASSERT_TRUE(first);
  ASSERT_EQ(spaces.remove(*first, HalvoMode::home()), SpacesEditResult::done);
  ASSERT_NE(seams.homeSizes(), sizes);
  EXPECT_TRUE(seams.restoreHome(before->pageID, before->stored));
  EXPECT_EQ(seams.homeSizes(), sizes);
  EXPECT_TRUE(seams.restoreHome(before->pageID, before->stored));  // already so: still put back
  EXPECT_EQ(seams.restoreHome("gone", std::nullopt).error(), HomeRestoreError::pageGone);

  EXPECT_TRUE(seams.agentsConnected());  // missing key, hook in place: stored true
  EXPECT_EQ(defaults->boolForKey(Settings::answerPromptsOnNotch.key), true);
  hookInstalled = false;
  EXPECT_TRUE(seams.agentsConnected());  // the stored answer stands
}

TEST_F(TourWiringTest, TheShelfWatchCompletesTheShelfStepOnTheNextTurn) {
  ASSERT_TRUE(session->start("Settings", DisplayKind::notched));
  while (session->record()->step != TourStep::shelfDrop) session->next();
  ASSERT_TRUE(session->sample());
  (void)shelf->add({session->sample()->string()});
  EXPECT_EQ(session->record()->step, TourStep::shelfDrop);  // not before the store is done
  loop.runUntilIdle();
  EXPECT_EQ(session->record()->step, TourStep::agentCard);
}

// The coach card the wiring hosts runs under the system's reduce-motion flag as it is
// when drawn, and draws again on the settings store's notice: open on hover turned in
// Settings changes its words with nothing else moving.
TEST_F(TourWiringTest, TheCoachCardFollowsTheSystemsMotionFlagAndTheSettings) {
  platform::Published<bool> systemReduce{false};
  reduceMotion = [&systemReduce] { return systemReduce.get(); };
  settings = SettingsStore::make(*defaults, loop, [](const std::string&) {});
  settings->set(Settings::openOnHoverKey, platform::PlistValue(true));
  wiring.reset();
  wiring = make(dir.path());
  ASSERT_TRUE(session->start("Settings", DisplayKind::notched));
  ASSERT_TRUE(wiring->coach());
  auto& host = wiring->coach()->host().host();
  host.update();
  const auto card = [&host] {
    for (const auto& n : host.allNodes())
      if (n.typeName() == "TourCoachCard") return n;
    return ui::NodeRef{};
  };
  const auto reduced = [&] { return card().raw()->env->get(ui::env::reduceMotion); };
  const auto says = [&host](bool onHover) {
    const auto words = coachBody(TourStep::openClose, DisplayKind::notched, onHover, false, false);
    for (const auto& n : host.allNodes())
      if (n.text() == words) return true;
    return false;
  };
  ASSERT_TRUE(card());
  EXPECT_FALSE(reduced());
  ASSERT_TRUE(says(true));

  systemReduce.set(true);
  host.update();
  EXPECT_TRUE(reduced()) << "the card kept the motion it was first drawn with";
  systemReduce.set(false);
  host.update();
  EXPECT_FALSE(reduced());

  settings->set(Settings::openOnHoverKey, platform::PlistValue(false));
  host.update();
  EXPECT_TRUE(says(false)) << "the card kept the hover words";
  EXPECT_FALSE(says(true));
}

}  // namespace
}  // namespace halvo
