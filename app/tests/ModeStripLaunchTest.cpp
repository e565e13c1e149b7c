// The mode strip and the mode card in the launched program, on the launches of a new user
// whose welcome card, over the expanded panel, shows the strip. Settings › Spaces › New
// space opens the notch on the new space's page, arranging with the gallery; on the
// welcome, + and Return make Mode 5, current, its page the one shown; another new space
// opens arranging on its page too; after a relaunch a click on Home picks it by hand with
// Auto off; and once six custom modes overflow the strip, the wheel over it scrolls the row.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "app/tests/SpacesLaunchSupport.hpp"
#include "pager/ModeStrip.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Uuid.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;
using test::SpacesProbe;

// Where a strip's controls sit from its leading edge, laid out offscreen over the same modes.
// The strip's budget beside the test screen's notch: (724 − its width) / 2.
constexpr double kStripBudget = 264;

ui::Rect stripFrame(const std::vector<HalvoMode>& custom, const ui::test::Query& q, double budget = 400) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  if (!custom.empty()) {
    const auto text = encodeModes(custom);
    defaults->set(ModeStore::kCustomKey, platform::Bytes(text.begin(), text.end()));
  }
  ModeStore modes{*defaults, [](const std::string&) {}};
  auto state = std::make_shared<ModeStripState>(modes, ModeStripPanel{}, loop);
  ui::test::Harness h(ui::ZStack(ui::Alignment::topLeading(), {ui::View(ModeStrip{state, budget, {}})}), ui::Size{600, 40});
  h.settle();
  // From the row's leading edge, where Home's segment starts.
  const auto row = h.get(ui::test::byLabel("Switch to Home")).frame();
  auto f = h.get(q).frame();
  f.origin.x -= row.minX();
  return f;
}

std::vector<HalvoMode> customOf(const ModeStore& modes) {
  std::vector<HalvoMode> out;
  for (const auto& m : modes.modes.peek())
    if (!m.isBuiltin) out.push_back(m);
  return out;
}

class ModeStripLaunch : public test::SpacesLaunchSuite {
 protected:
  // Longer than a loaded machine pauses between the wheel's notches: a strip that looks the
  // same for this long has stopped.
  static constexpr std::chrono::milliseconds kWheelStill{800};
  // The strip's leading edge: the 760-pt panel's 18-pt inset, centred on the screen.
  int stripX() const { return desk->width() / 2 - 362; }
  static constexpr int kStripY = 22;
  // The mode card's name field, under the card's title.
  static constexpr int kNameFieldY = 110;
  std::unique_ptr<platform::UserDefaults> onDisk(platform::RunLoop& loop) const {
    return platform::UserDefaults::standard(platform::Paths(home.path), loop);
  }
  std::vector<HalvoMode> custom() const {
    platform::RunLoop loop;
    const auto stored = onDisk(loop)->object(std::string(ModeStore::kCustomKey));
    if (!stored || !stored->asData()) return {};
    return decodeModes(std::string(stored->asData()->begin(), stored->asData()->end())).value_or(std::vector<HalvoMode>{});
  }
  std::optional<std::string> text(const std::string& key) const {
    platform::RunLoop loop;
    return onDisk(loop)->stringForKey(key);
  }
  std::optional<bool> flag(const std::string& key) const {
    platform::RunLoop loop;
    return onDisk(loop)->boolForKey(key);
  }
  void openPanel(const IslandProbe& island) {
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
    desk->moveTo(island.midX(), 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(island.midX(), 12) != below; }, kChange));
    rest(400ms);  // the hover's own open, which a click would undo
    if (!island.open()) desk->clickAt(island.midX(), 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the click opened no panel";
    ASSERT_TRUE(panelStill()) << "the opened panel never came to rest";
  }
  // Done on the arranging page's header (its white pill), then the pointer leaves and a
  // click beside the panel closes it.
  void leaveArrangingAndClose(const IslandProbe& island) {
    int first = -1, last = -1;
    for (int x = island.midX() + 150; x < island.midX() + 265; ++x) {
      const unsigned rgb = desk->pixelAt(x, 12);
      if (((rgb >> 16) & 0xFF) > 0xF0 && ((rgb >> 8) & 0xFF) > 0xF0 && (rgb & 0xFF) > 0xF0) {
        if (first < 0) first = x;
        last = x;
      }
    }
    ASSERT_GE(first, 0) << "no Done pill on the page's header";
    desk->clickAt((first + last) / 2, 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return !test::whiteDonePill(*desk, island); }, kChange))
        << "Done left the page arranging";
    desk->moveTo(desk->width() - 10, desk->height() - 10);
    if (!DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) desk->clickAt(desk->width() - 10, desk->height() - 10);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "the notch stayed open";
  }
  // The open panel, and its header's band where the strip or the card's Done pill shows.
  std::size_t panelPrint() const { return printOf(desk->width() / 2 - 380, desk->width() / 2 + 380, 0, 420); }
  bool panelStill() const { return settled(desk->width() / 2 - 380, desk->width() / 2 + 380, 0, 420); }
  std::size_t bandPrint() const { return printOf(stripX(), stripX() + 724, 6, 38); }
  bool bandStill() const { return settled(stripX(), stripX() + 724, 6, 38); }
  // The band wheeled and then looking the same for longer than a loaded machine pauses
  // between the wheel's notches.
  bool bandWheeledFrom(std::size_t before) const {
    return DesktopDriver::waitFor([&] { return bandPrint() != before; }, kChange) &&
           DesktopDriver::waitFor(
               [&] {
                 const auto now = bandPrint();
                 return DesktopDriver::holdsFor([&] { return bandPrint() == now; }, kWheelStill);
               },
               2 * kChange);
  }
  void wheel(unsigned button, int notches) {
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
      XSync(desk->display(), False);
      std::this_thread::sleep_for(15ms);
    }
  }
  // The strip's Auto button on its amber ground: rows above the current mode's thin
  // amber underline.
  bool autoLit() const {
    return countIn(stripX(), stripX() + kStripBudget, kStripY - 12, kStripY + 8, [](unsigned rgb) {
             return ((rgb >> 16) & 0xFF) > 0xE0 && ((rgb >> 8) & 0xFF) > 0x90 && (rgb & 0xFF) < 0x80;
           }) > 200;
  }
  std::vector<unsigned> stripRow() const {
    std::vector<unsigned> out;
    for (int x = stripX(); x < stripX() + 220; ++x) out.push_back(desk->pixelAt(x, kStripY));
    return out;
  }
};

TEST_F(ModeStripLaunch, PlusAndReturnMakeModeFiveHomeSwitchesBackAndTheWheelScrollsAnOverflowingStrip) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  IslandProbe island{*desk};
  // Auto on, which a hand pick turns off.
  home.setDefaults({{"mode.auto", true}});
  std::optional<std::pair<int, int>> dot;
  {
    auto halvo = launch(true);
    ASSERT_TRUE(readMenu(menu));
    const Window w = openSettings(menu);
    ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
    ASSERT_TRUE(openSpacesPage(w)) << "not at Spaces";
    SpacesProbe probe;
    createSpace(w, probe);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return holdsTitle("Space 4"); }, kChange)) << logOf(*halvo);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the notch did not open: " << logOf(*halvo);
    // The new space's page, arranging with the gallery: the pages' header, at rest (the page
    // jiggles), has its white Done pill.
    ASSERT_TRUE(bandStill()) << "the new space's header never came to rest";
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return test::whiteDonePill(*desk, island); }, kChange))
        << "the new space is not being arranged";
    desk->screenshot("mode-strip-new-space-arranging", 420);
    ASSERT_NO_FATAL_FAILURE(leaveArrangingAndClose(island));

    // The welcome, still unanswered, comes over the expanded panel with its strip.
    ASSERT_NO_FATAL_FAILURE(openPanel(island));
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return expandedPanelBottom().has_value(); }, kChange))
        << "the open notch showed no welcome over the expanded panel";
    ASSERT_TRUE(bandStill()) << "the strip never came to rest";
    desk->screenshot("mode-strip-fitting", 420);
    // Beside the notch the strip's row holds Home to Space 4; + is the row's last item,
    // at the viewport's end once the wheel has scrolled the row there.
    const auto plus = stripFrame(customOf(probe.modes), ui::test::byLabel("New mode"), kStripBudget);
    const auto autoButton = stripFrame(customOf(probe.modes), ui::test::byLabel("Auto: pick the mode from what is in front"), kStripBudget);
    ASSERT_GT(plus.maxX(), autoButton.minX()) << "the row fits: no scroll to make";
    desk->moveTo(stripX() + 100, kStripY);
    const auto unwheeled = bandPrint();
    wheel(5, 20);
    ASSERT_TRUE(bandWheeledFrom(unwheeled)) << "the wheel did not scroll the strip to its end";
    const auto strip = panelPrint();
    desk->clickAt(stripX() + static_cast<int>(autoButton.minX() - ModeStripState::kAutoGap - plus.width() / 2), kStripY);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return panelPrint() != strip; }, kChange) && panelStill())
        << "+ raised no mode card";
    desk->screenshot("mode-card-creating", 420);
    // The keys go to the card's name field once it is clicked.
    desk->clickAt(stripX() + 100, kNameFieldY);
    desk->chord({XK_Return});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return holdsTitle("Mode 5"); }, kChange)) << logOf(*halvo);
    const auto made = custom().back();
    EXPECT_EQ(made.title, "Mode 5");
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return text("mode.manual") == made.id; }, kChange));
    EXPECT_EQ(flag("mode.auto"), false);
    // The card closes onto the new mode's page, the fifth: Home, Work, Code, Space 4, Mode 5.
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return (dot = pageDot()) == std::pair{4, 5}; }, kChange))
        << "Mode 5 was made, but the notch shows " << dotText(dot);
    (void)bandStill();  // the page's header, arrived
    desk->screenshot("mode-card-created", 420);

    // Another new space opens the notch on its page, arranging, as the first did.
    // Space 4's editor folds first, so that the list matches a fresh probe's over both modes.
    const auto space4 = customOf(probe.modes).back();
    clickInWindow(w, probe.at(ui::test::byId(ui::ViewId("row-" + space4.id))));
    SpacesProbe again(custom());
    createSpace(w, again);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return holdsTitle("Space 6"); }, kChange)) << logOf(*halvo);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the notch did not open for Space 6";
    ASSERT_TRUE(bandStill()) << "Space 6's header never came to rest";
    EXPECT_TRUE(test::whiteDonePill(*desk, island)) << "Space 6 is not being arranged on the notch";
    desk->screenshot("mode-strip-space-6-arranging", 420);
    logOf(*halvo);
  }
  {
    // A relaunch with Auto on again, the welcome still unanswered: Home's segment, the mode
    // Auto picked with nothing in front, picks it by hand and turns Auto off.
    home.setDefaults({{"mode.auto", true}});
    auto halvo = launch(true);
    ASSERT_NO_FATAL_FAILURE(openPanel(island));
    ASSERT_TRUE(bandStill()) << "the strip never came to rest";
    ASSERT_TRUE(autoLit()) << "Auto is not on";
    desk->clickAt(stripX() + 12, kStripY);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return text("mode.manual") == "home"; }, kChange)) << logOf(*halvo);
    EXPECT_EQ(flag("mode.auto"), false);
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return !autoLit(); }, kChange)) << "the strip's Auto is still lit";
    ASSERT_TRUE(bandStill()) << "the strip never came to rest";
    desk->screenshot("mode-strip-home-again", 420);
    logOf(*halvo);
  }

  auto modes = custom();
  for (int i = 1; i <= 3; ++i) modes.push_back({"custom-" + platform::Uuid::random().toString(), "Long mode " + std::to_string(i)});
  const auto textOf = encodeModes(modes);
  home.setDefaults({{std::string(ModeStore::kCustomKey), platform::PlistValue(platform::Bytes(textOf.begin(), textOf.end()))}});
  auto halvo = launch(true);
  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  desk->moveTo(stripX() + 100, kStripY);
  ASSERT_TRUE(bandStill()) << "the strip never came to rest under the pointer";
  desk->screenshot("mode-strip-overflowing", 420);
  const auto before = stripRow();
  const auto unwheeled = bandPrint();
  wheel(5, 4);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return stripRow() != before; }, kChange)) << "the wheel did not scroll the strip";
  EXPECT_TRUE(bandWheeledFrom(unwheeled)) << "the wheeled strip never came to rest";
  desk->screenshot("mode-strip-wheeled", 420);
  logOf(*halvo);
}

}  // namespace
}  // namespace halvo
