// The shelf's wiring: its quit step writes the list's pending save at once and goes on,
// whether or not a Prepare to Share is still zipping; a Shelf
// page showing follows the screenshot setting as it changes.
#include "app/ShelfWiring.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "features/clipboard/ClipboardManager.hpp"
#include "platform/Bytes.hpp"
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

// Both cases run on the same shelf and desk: each puts two new files on the list, calls the quit
// step and reads shelf.json back from disk.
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
  // RunLoop counts in whole clock ticks, so the seconds given as a double are cast to its
  // Duration. The manual clock is never advanced here, which leaves the save pending.
  shelf->later = [&](double seconds, std::function<void()> work) {
    return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                      std::move(work));
  };
  // Work meant for another thread waits here until the case runs it, so a zip counts as still
  // being made for as long as its job sits in the list.
  std::vector<std::function<void()>> background;
  desk->offMain = [&](std::function<void()> work) { background.push_back(std::move(work)); };
  desk->backOnMain = [](std::function<void()> work) { work(); };
  // The live doors come first because this assignment replaces the whole set; only then is the
  // archive step swapped for one that leaves a partial file and returns a message.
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
    // The quit of the case before left a list file behind, which would make the check for an early
    // save fail.
    fs::remove(listFile, ignored);
    // The shelf is not cleared between cases, so the case's name goes into the file names.
    // Otherwise a name found in the written list could come from the earlier case.
    const auto a = dir.path() / (std::string(c.name) + " a.txt");
    const auto b = dir.path() / (std::string(c.name) + " b.txt");
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    (void)shelf->add({a.string(), b.string()});
    ASSERT_FALSE(fs::exists(listFile)) << "saved before the quit";
    if (c.zipping) desk->prepareToShare(shelf->items.peek(), [](std::optional<ShelfDesk::ShareOutcome>) {});
    ASSERT_EQ(background.size(), c.zipping ? 1u : 0u);

    bool quitGoesOn = false;
    // The flag is read straight after the call, with no turn of the loop between, so the quit step
    // has to call back before it returns.
    app::quitShelf(shelf.get(), [&] { quitGoesOn = true; });
    ASSERT_TRUE(fs::exists(listFile)) << "the quit did not write the list at once";
    std::ifstream in(listFile);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(written.find(a.filename().string()), std::string::npos) << written;
    EXPECT_TRUE(quitGoesOn) << "the quit waited for the zip";
    // The exchange empties the list before the jobs run, so the next case counts its queued jobs
    // from zero.
    for (auto& work : std::exchange(background, {})) work();
  }
}

// A dropped picture is turned into PNG on the background, never on the loop: the loop only
// names, writes and shelves what comes back, and a picture that would not convert says so.
TEST(ShelfDropWiring, ADroppedPictureIsConvertedOffTheLoop) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  // Stands in for the background thread: posted work is only stored, which lets the test look at
  // the shelf between the drop and the conversion.
  struct Queue : platform::Executor {
    std::vector<std::function<void()>> work;
    void post(std::function<void()> w) override { work.push_back(std::move(w)); }
  } background;
  auto shelf = app::makeDesktopShelf(loop, &background);
  std::vector<std::string> lines;
  shelf->log = [&](const std::string& l) { lines.push_back(l); };
  shelf->clear();
  // Background work may hand its result to the loop, and the loop may post more work, so the two
  // take turns until the queue stays empty.
  auto settle = [&] {
    do {
      for (auto& w : std::exchange(background.work, {})) w();
      loop.runUntilIdle();
    } while (!background.work.empty());
  };
  // Starts with the same four bytes as a real PNG, so a look at those alone would not tell it
  // apart.
  const std::string notAPicture = "\x89PNG not really";
  const struct {
    const char* name;
    platform::Bytes picture;
    std::size_t shelved;
    std::vector<std::string> lines;
  } cases[] = {
      {"a picture",
       *platform::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da6364f8cf5"
                          "00f00038601805a347d6b0000000049454e44ae426082"),
       1, {}},
      {"bytes that are no picture", platform::Bytes(notAPicture.begin(), notAPicture.end()), 0,
       {"Halvo shelf: a dropped image was not kept (it would not convert to PNG)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    ShelfDrop drop;
    drop.png = c.picture;
    drop.types = {"public.png"};
    // The drop is taken in both cases, since whether the bytes convert is known only once the
    // background work has run.
    EXPECT_TRUE(shelf->handleDrop(drop, true));
    EXPECT_TRUE(shelf->items.peek().empty()) << "the picture was converted on the loop";
    EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines.front());
    EXPECT_FALSE(background.work.empty());
    settle();
    // Stops the test on a wrong count, because front() below needs an item to be there.
    ASSERT_EQ(shelf->items.peek().size(), c.shelved);
    EXPECT_EQ(lines, c.lines);
    if (c.shelved) {
      const fs::path kept = shelf->items.peek().front().path;
      EXPECT_EQ(kept.parent_path(), shelf->dropsFolder());
      EXPECT_EQ(kept.extension(), ".png");
      std::ifstream in(kept, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 4), "\x89PNG");
    }
    shelf->clear();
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
  // The setting starts on, so each step is a real change: off, on, off. The one harness is kept
  // throughout, so the offer has to come and go on a page already showing.
  for (const bool on : {false, true, false}) {
    SCOPED_TRACE(on ? "turned on" : "turned off");
    settings->set(Settings::autoShelfScreenshots.key, platform::PlistValue(on));
    screen.settle();
    EXPECT_EQ(screen.exists(bring), !on);
  }
}

}  // namespace
}  // namespace halvo
