// The shelf's wiring: its quit step writes the list's pending save at once and goes on,
// whether or not a Prepare to Share is still zipping; a Shelf
// page showing follows the screenshot setting as it changes.
#include "app/ShelfWiring.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/ShelfDesk.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "features/shelf/screens/ShelfScreen.hpp"
#include "platform/Clock.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"
#include "settings/store/SettingsStore.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;

TEST(ShelfQuit, TheListIsWrittenAtOnceWhileAZipStillRuns) {
  platform::testing::TempDir dir;
  platform::ManualClock clock;
  platform::MemoryPasteboard pasteboard;
  auto defaults = platform::UserDefaults::inMemory();
  auto shelf = std::make_shared<ShelfManager>(dir.path(), clock);
  auto clipboard = std::make_shared<ClipboardManager>(pasteboard, defaults.get(), clock);
  auto desk = std::make_shared<ShelfDesk>(shelf, clipboard);
  shelf->log = [](const std::string&) {};
  desk->log = [](const std::string&) {};
  // The 0.8-s save never comes by itself: only the quit writes.
  platform::RunLoop loop{clock};
  shelf->later = [&](double seconds, std::function<void()> work) {
    return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                      std::move(work));
  };
  std::vector<std::function<void()>> background;
  desk->offMain = [&](std::function<void()> work) { background.push_back(std::move(work)); };
  desk->backOnMain = [](std::function<void()> work) { work(); };
  desk->shareDoors = PrepareToShare::liveDoors();
  desk->shareDoors.archive = [](const fs::path&, const fs::path& zipFile, ShareCancel&) -> std::optional<std::string> {
    std::ofstream(zipFile) << "half a zip";
    return "killed";
  };

  const auto listFile = dir.path() / "shelf.json";
  const struct {
    const char* name;
    bool zipping;
  } cases[] = {{"nothing zipping", false}, {"a zip still being made", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(listFile, ignored);
    const auto a = dir.path() / (std::string(c.name) + " a.txt");
    const auto b = dir.path() / (std::string(c.name) + " b.txt");
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    (void)shelf->add({a.string(), b.string()});
    ASSERT_FALSE(fs::exists(listFile)) << "saved before the quit";
    if (c.zipping) desk->prepareToShare(shelf->items.peek(), [](std::optional<ShelfDesk::ShareOutcome>) {});
    ASSERT_EQ(background.size(), c.zipping ? 1u : 0u);

    bool quitGoesOn = false;
    app::quitShelf(shelf.get(), [&] { quitGoesOn = true; });
    ASSERT_TRUE(fs::exists(listFile)) << "the quit did not write the list at once";
    std::ifstream in(listFile);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(written.find(a.filename().string()), std::string::npos) << written;
    EXPECT_TRUE(quitGoesOn) << "the quit waited for the zip";
    for (auto& work : std::exchange(background, {})) work();
  }
}

// The tool row offers to bring screenshots only while they do not land by themselves, also
// when the setting changes while the page shows.
TEST(ShelfPagesSetting, AShowingPageFollowsTheScreenshotSetting) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  auto settings = SettingsStore::make(*defaults, loop, [](const std::string&) {});
  ShelfScreen page;
  page.autoScreenshots = app::shelfScreenshotsSetting(settings);
  const ui::Size size{640, 420};
  ui::test::Harness screen(ui::View(page).frame(size.width, size.height), size);
  screen.advance(0.5);
  const auto bring = ui::test::byText("Bring screenshots here");
  EXPECT_FALSE(screen.exists(bring)) << "on by default";
  for (const bool on : {false, true, false}) {
    SCOPED_TRACE(on ? "turned on" : "turned off");
    settings->set(Settings::autoShelfScreenshots.key, platform::PlistValue(on));
    screen.settle();
    EXPECT_EQ(screen.exists(bring), !on);
  }
}

}  // namespace
}  // namespace halvo
