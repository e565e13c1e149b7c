// The Controls screen over in-memory seams: the switches with their captions and the busy
// dark flip, a refused Night Shift's sentence with its Displays link, the sound devices
// with the current one marked and picked by a click, the Shortcuts hint, then chips that
// run and show each state with the failure's caption. Pictures under artifacts/controls/.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "widgets/system/ShortcutsPicker.hpp"
#include "widgets/system/ControlsScreen.hpp"
#include "widgets/system/QuickTogglesPage.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using controls::ShortcutResult;

std::string picture(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  auto base = std::filesystem::path(dir && *dir ? dir : std::filesystem::temp_directory_path().c_str()) / "controls";
  std::filesystem::create_directories(base);
  return (base / (name + ".png")).string();
}

struct Screen : testing::WidgetsFixture {
  bool dark = false, muted = false, awake = false, night = false, nightTaken = true;
  std::function<void()> darkAnswer;
  std::vector<SystemSettingsPane> opened;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::map<std::string, std::function<void(ShortcutResult, std::optional<bool>)>> runs;
  std::unique_ptr<test::Harness> screen;
  Screen() {
    auto& b = feeds->toggles->backend;
    b.isDark = [this] { return dark; };
    b.toggleDark = [this](std::function<void()> done) { darkAnswer = std::move(done); };
    b.isMuted = [this] { return muted; };
    b.toggleMute = [this] { muted = !muted; };
    b.nightShift = [this] { return night; };
    b.setNightShift = [this](bool on) {
      if (nightTaken) night = on;
      return nightTaken;
    };
    seams->keepAwake = [this] { return awake; };
    seams->setKeepAwake = [this](bool on) { awake = on; };
    seams->openPane = [this](SystemSettingsPane p) {
      opened.push_back(p);
      return true;
    };
    seams->shortcuts = std::make_shared<controls::ShortcutsStore>(*defaults);
    seams->runner = std::make_shared<controls::ShortcutsRunner>(
        [this](const std::string& name, auto done) { runs[name] = std::move(done); }, [](double, std::function<void()>) {},
        nullptr);
    feeds->audio->outputs = std::vector<AudioSwitcherStore::AudioDevice>{{1, "Built-in Audio"}, {2, "Buds", true}};
    feeds->audio->defaultOutput = 1u;
    feeds->audio->inputs = std::vector<AudioSwitcherStore::AudioDevice>{{7, "Built-in Mic"}};
    feeds->audio->defaultInput = 7u;
    screen = std::make_unique<test::Harness>(View(ControlsScreen{seams}).background(Color{0, 0, 0, 1}), Size{724, 420});
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) screen->settle();
  }
  void shot(const std::string& name) {
    screen->advance(0.6);
    ASSERT_TRUE(screen->writePNG(picture(name)));
  }
  bool shows(const std::string& text) const { return screen->exists(test::byText(text)); }
};

TEST_F(Screen, SwitchesFlipWithCaptionsAndARefusedNightShiftLinksToDisplays) {
  for (const char* caption : {"Dark Mode", "Night Shift", "Keep awake", "Mute", "Output", "Input", "Capture",
                              "Shortcuts", "System Settings", "Built-in Audio", "Buds", "Built-in Mic"})
    EXPECT_TRUE(shows(caption)) << caption;
  EXPECT_FALSE(shows("True Tone")) << "no True Tone here";
  EXPECT_TRUE(shows("Pin the Shortcuts you run most."));
  shot("controls-screen");
  // Dark shows at once and is busy until the desktop answers.
  screen->tap(test::byLabel("Dark Mode"));
  settle();
  EXPECT_EQ(screen->get(test::byLabel("Dark Mode")).value(), "On");
  shot("controls-screen-dark-busy");
  dark = true;
  darkAnswer();
  screen->tap(test::byLabel("Mute the sound"));
  screen->tap(test::byLabel("Keep your Mac awake"));
  settle();
  EXPECT_TRUE(muted);
  EXPECT_TRUE(awake);
  // Night Shift refused: the sentence and its one link.
  nightTaken = false;
  screen->tap(test::byLabel("Night Shift"));
  settle();
  EXPECT_TRUE(shows("Night Shift didn't change on this Mac."));
  shot("controls-screen-night-shift-failed");
  screen->tap(test::byText("Open Displays"));
  EXPECT_EQ(opened, std::vector<SystemSettingsPane>{SystemSettingsPane::displays});
  // The next flip clears it.
  nightTaken = true;
  screen->tap(test::byLabel("Night Shift"));
  settle();
  EXPECT_FALSE(shows("Night Shift didn't change on this Mac."));
}

TEST_F(Screen, PinnedShortcutsRunAsChipsAndAFailureSaysWhy) {
  seams->shortcuts->pin("Lights");
  seams->shortcuts->pin("Backup");
  seams->shortcuts->pin("Gone");
  settle();
  EXPECT_FALSE(shows("Pin the Shortcuts you run most."));
  screen->tap(test::byLabel("Run Lights"));
  screen->tap(test::byLabel("Run Gone"));
  screen->tap(test::byLabel("Run Backup"));
  settle();
  ASSERT_EQ(runs.size(), 3u);
  runs["Lights"]({}, std::nullopt);
  runs["Gone"]({1, "", "", false}, false);
  settle();
  EXPECT_TRUE(shows("Shortcut not found (renamed or deleted?)"));
  shot("controls-screen-shortcut-chips");
}

TEST_F(Screen, TheQuickTogglesPageFlipsDarkAndMuteAndRunsItsChips) {
  auto page = std::make_unique<test::Harness>(View(QuickTogglesPage{seams}).background(Color{0, 0, 0, 1}), Size{480, 260});
  auto settlePage = [&] {
    for (int i = 0; i < 3; ++i) page->settle();
  };
  settlePage();
  EXPECT_TRUE(page->exists(test::byText("Pin the Shortcuts you run most.")));
  EXPECT_TRUE(page->exists(test::byText("Toggles flip the real system state.")));
  page->tap(test::byLabel("Mute"));
  page->tap(test::byLabel("Dark mode"));
  settlePage();
  EXPECT_TRUE(muted);
  EXPECT_EQ(page->get(test::byLabel("Dark mode")).value(), "On") << "shown at once, before the desktop answers";
  dark = true;
  darkAnswer();
  seams->shortcuts->pin("Lights");
  seams->shortcuts->pin("Backup");
  settlePage();
  page->tap(test::byLabel("Lights"));
  settlePage();
  EXPECT_TRUE(page->exists(test::byLabel("Lights, running")));
  page->advance(0.6);
  ASSERT_TRUE(page->writePNG(picture("quick-toggles-page")));
  page->tap(test::byText("Wi-Fi"));
  EXPECT_EQ(opened, std::vector<SystemSettingsPane>{SystemSettingsPane::wifi});
}

TEST_F(Screen, AQuickToggleChipUnpinsUnderThePointerButNotWhileItRuns) {
  seams->shortcuts->pin("Lights");
  seams->shortcuts->pin("Backup");
  auto page = std::make_unique<test::Harness>(View(QuickTogglesPage{seams}).background(Color{0, 0, 0, 1}), Size{480, 260});
  auto settlePage = [&] {
    for (int i = 0; i < 3; ++i) page->settle();
    page->advance(0.5);
  };
  settlePage();
  EXPECT_LT(page->get(test::byLabel("Unpin Backup")).opacity(), 0.01) << "the cross waits for the pointer";
  page->hover(test::byLabel("Backup"));
  settlePage();
  EXPECT_GT(page->get(test::byLabel("Unpin Backup")).opacity(), 0.99);
  ASSERT_TRUE(page->writePNG(picture("quick-toggles-chip-hover")));
  page->tap(test::byLabel("Unpin Backup"));
  settlePage();
  EXPECT_EQ(seams->shortcuts->pinned.get(), std::vector<std::string>{"Lights"});

  // A running chip keeps its pin: the cross stays hidden and lets the click through.
  page->tap(test::byLabel("Lights"));
  settlePage();
  page->hover(test::byLabel("Lights, running"));
  settlePage();
  EXPECT_LT(page->get(test::byLabel("Unpin Lights")).opacity(), 0.01);
  EXPECT_EQ(seams->shortcuts->pinned.get(), std::vector<std::string>{"Lights"});
}

TEST_F(Screen, TheAddButtonsPickerPinsAndUnpinsAndFiltersWhileItReads) {
  std::function<void(std::vector<std::string>, std::optional<std::string>)> answer;
  int reads = 0;
  seams->listShortcuts = [&](auto done) {
    ++reads;
    answer = std::move(done);
  };
  seams->shortcuts->pin("Backup");
  auto page = std::make_unique<test::Harness>(View(QuickTogglesPage{seams}).background(Color{0, 0, 0, 1}), Size{480, 300});
  auto settlePage = [&] {
    for (int i = 0; i < 3; ++i) page->settle();
    page->advance(0.5);
  };
  // A picker row, over the page's chip of the same name (the picker's layer comes later).
  auto tapRow = [&](const std::string& name) {
    const auto f = page->findAll(test::byLabel(name)).back().frame();
    page->tapAt(Point{f.midX(), f.midY()});
  };
  settlePage();
  page->tap(test::byText("+ Add"));
  settlePage();
  EXPECT_TRUE(page->exists(test::byText("Reading your Shortcuts\u2026")));
  page->type("CAFE");
  settlePage();
  EXPECT_TRUE(page->exists(test::byText("Reading your Shortcuts\u2026"))) << "typing waits for the list";
  ASSERT_TRUE(answer);
  answer({"Backup", "Caf\u00e9 order", "Lights"}, std::nullopt);
  settlePage();
  EXPECT_TRUE(page->exists(test::byLabel("Caf\u00e9 order"))) << "case and accents aside";
  EXPECT_FALSE(page->exists(test::byLabel("Lights")));
  ASSERT_TRUE(page->writePNG(picture("quick-toggles-picker")));
  tapRow("Caf\u00e9 order");
  settlePage();
  EXPECT_EQ(seams->shortcuts->pinned.get(), (std::vector<std::string>{"Backup", "Caf\u00e9 order"}));
  EXPECT_TRUE(page->exists(test::byText("Search your Shortcuts\u2026")) || page->exists(test::byLabel("Close")))
      << "pinning keeps the picker open";
  for (int i = 0; i < 4; ++i) page->key(Key::backspace);
  settlePage();
  // With the query gone every name shows; the pinned one unpins with a click.
  tapRow("Backup");
  settlePage();
  EXPECT_EQ(seams->shortcuts->pinned.get(), (std::vector<std::string>{"Caf\u00e9 order"}));
  page->tap(test::byLabel("Close"));
  settlePage();
  EXPECT_FALSE(page->exists(test::byLabel("Close")));
  EXPECT_EQ(reads, 1);
  answer({"Late"}, std::string("late"));  // an answer for a closed picker changes nothing
  settlePage();

  // A lister that finds nothing says so, not "No shortcut matches".
  page->tap(test::byText("+ Add"));
  settlePage();
  EXPECT_EQ(reads, 2) << "each showing reads the list again";
  answer({}, std::string("No Shortcuts yet."));
  settlePage();
  EXPECT_TRUE(page->exists(test::byText("No Shortcuts yet.")));
  EXPECT_FALSE(page->exists(test::byText("No shortcut matches")));
}

TEST(ShortcutsPickerMatches, TrimmedCaseAndAccentBlind) {
  const std::vector<std::string> names{"Caf\u00e9 order", "Lights", "Backup lights"};
  EXPECT_EQ(ShortcutsPicker::matches(names, "   "), names);
  EXPECT_EQ(ShortcutsPicker::matches(names, " LIGHTS "), (std::vector<std::string>{"Lights", "Backup lights"}));
  EXPECT_EQ(ShortcutsPicker::matches(names, "cafe"), (std::vector<std::string>{"Caf\u00e9 order"}));
  EXPECT_TRUE(ShortcutsPicker::matches(names, "tea").empty());
}

TEST_F(Screen, TheSwitchesAreWatchedOnlyWhileAScreenShowsThem) {
  seams->loop = &loop;
  screen.reset();
  EXPECT_EQ(feeds->toggles->watchers(), 0);
  screen = std::make_unique<test::Harness>(View(ControlsScreen{seams}), Size{724, 420});
  settle();
  auto page = std::make_unique<test::Harness>(View(QuickTogglesPage{seams}), Size{480, 260});
  for (int i = 0; i < 3; ++i) page->settle();
  EXPECT_EQ(feeds->toggles->watchers(), 2);
  // Changed outside while shown: the 2 s watch picks it up.
  muted = true;
  clock.advance(std::chrono::milliseconds(2001));
  loop.runUntilIdle();
  EXPECT_TRUE(feeds->toggles->isMuted.peek());
  page.reset();
  screen.reset();
  EXPECT_EQ(feeds->toggles->watchers(), 0);
}

}  // namespace
}  // namespace halvo
