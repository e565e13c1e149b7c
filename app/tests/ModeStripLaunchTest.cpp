// The mode strip and the mode card in the launched program: + and Return make Mode 4,
// current and arranging; a click on Home picks it by hand with Auto off; and once six
// custom modes overflow the strip, the wheel over it scrolls the row.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <thread>

#include "app/tests/HalvoLaunch.hpp"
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

// Where a strip's controls sit from its leading edge, laid out offscreen over the same modes.
ui::Rect stripFrame(const std::vector<HalvoMode>& custom, const ui::test::Query& q) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  if (!custom.empty()) {
    const auto text = encodeModes(custom);
    defaults->set(ModeStore::kCustomKey, platform::Bytes(text.begin(), text.end()));
  }
  ModeStore modes{*defaults, [](const std::string&) {}};
  auto state = std::make_shared<ModeStripState>(modes, ModeStripPanel{}, loop);
  ui::test::Harness h(ui::ZStack(ui::Alignment::topLeading(), {ui::View(ModeStrip{state, 400, {}})}), ui::Size{600, 40});
  h.settle();
  // From the row's leading edge, where Home's segment starts.
  const auto row = h.get(ui::test::byLabel("Switch to Home")).frame();
  auto f = h.get(q).frame();
  f.origin.x -= row.minX();
  return f;
}

class ModeStripLaunch : public test::LaunchSuite {
 protected:
  std::unique_ptr<LaunchedHalvo> launch() {
    return std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{server->display, home.path});
  }
  // The strip's leading edge: the 760-pt panel's 18-pt inset, centred on the screen.
  int stripX() const { return desk->width() / 2 - 362; }
  static constexpr int kStripY = 22;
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
    rest(400ms);
    if (!island.open()) desk->clickAt(island.midX(), 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the click opened no panel";
    rest(1200ms);
  }
  void wheel(unsigned button, int notches) {
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
      XSync(desk->display(), False);
      std::this_thread::sleep_for(15ms);
    }
  }
  std::vector<unsigned> stripRow() const {
    std::vector<unsigned> out;
    for (int x = stripX(); x < stripX() + 220; ++x) out.push_back(desk->pixelAt(x, kStripY));
    return out;
  }
  std::string logOf(LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }
};

TEST_F(ModeStripLaunch, PlusAndReturnMakeModeFourHomeSwitchesBackAndTheWheelScrollsAnOverflowingStrip) {
  home.setDefaults({{"notch.homeStage", true}, {"openOnHover.v5", false}});
  IslandProbe island{*desk};
  {
    auto halvo = launch();
    ASSERT_NO_FATAL_FAILURE(openPanel(island));
    desk->screenshot("mode-strip-fitting", 420);
    const auto plus = stripFrame({}, ui::test::byLabel("New mode"));
    desk->clickAt(stripX() + static_cast<int>(plus.midX()), kStripY);
    rest(900ms);
    desk->screenshot("mode-card-creating", 420);
    desk->chord({XK_Return});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return !custom().empty(); }, kChange)) << logOf(*halvo);
    const auto made = custom().back();
    EXPECT_EQ(made.title, "Mode 4");
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return text("mode.manual") == made.id; }, kChange));
    EXPECT_EQ(flag("mode.auto"), false);
    rest(600ms);
    desk->screenshot("mode-card-created-arranging", 420);

    // Home is the row's first segment, whatever the row's scroll.
    desk->clickAt(stripX() + 12, kStripY);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return text("mode.manual") == "home"; }, kChange)) << logOf(*halvo);
    EXPECT_EQ(flag("mode.auto"), false);
    rest(400ms);
    desk->screenshot("mode-strip-home-again", 420);
    logOf(*halvo);
  }

  auto modes = custom();
  for (int i = 1; i <= 5; ++i) modes.push_back({"custom-" + platform::Uuid::random().toString(), "Long mode " + std::to_string(i)});
  const auto textOf = encodeModes(modes);
  home.setDefaults({{std::string(ModeStore::kCustomKey), platform::PlistValue(platform::Bytes(textOf.begin(), textOf.end()))}});
  auto halvo = launch();
  ASSERT_NO_FATAL_FAILURE(openPanel(island));
  desk->moveTo(stripX() + 100, kStripY);
  rest(300ms);
  desk->screenshot("mode-strip-overflowing", 420);
  const auto before = stripRow();
  wheel(5, 4);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return stripRow() != before; }, kChange)) << "the wheel did not scroll the strip";
  rest(300ms);
  desk->screenshot("mode-strip-wheeled", 420);
  logOf(*halvo);
}

}  // namespace
}  // namespace halvo
