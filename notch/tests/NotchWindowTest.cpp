#include "notch/NotchWindow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>

#include "notch/FileDragWatch.hpp"
#include "notch/NotchController.hpp"
#include "notch/NotchSettings.hpp"
#include "notch/faces/FileDrag.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LogLines.hpp"
#include "platform/tests/TempDir.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "ui/PanelHost.hpp"

namespace halvo {
namespace {

using platform::MemoryScreens;
using State = NotchViewModel::PanelState;

struct NotchWindowTest : ::testing::Test {
  platform::testing::LogLines log;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::MemoryWindowSystem windows;
  platform::MemoryPointerMonitor pointer;
  platform::MemoryDragSource drags;
  // The record of a drag out of the notch, as the app hands it to the notches.
  std::shared_ptr<OutboundDrag> outbound = std::make_shared<OutboundDrag>();
  std::unique_ptr<NotchController> controller;

  void make(const platform::Screen& screen, bool withDrags = false, std::shared_ptr<NotchSettings> settings = nullptr) {
    // The welcome was answered on an earlier launch.
    defaults->set("hasLaunchedBefore", true);
    NotchServices services;
    services.defaults = defaults.get();
    services.grid = std::make_shared<HomeGridStore>();
    services.modes = std::make_shared<ModeStore>(*defaults);
    services.windows = &windows;
    services.pointer = &pointer;
    if (withDrags) services.drags = &drags;
    services.outboundDrag = outbound;
    services.settings = std::move(settings);
    pointer.moveTo({-500, -500});
    controller = std::make_unique<NotchController>(loop, screen, services);
  }
  // The notch panel (the toast window's panel comes after it).
  platform::MemoryPanel& panel() { return *windows.panels().front(); }
  NotchViewModel& vm() { return *controller->vm(); }
  void advance(double s) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)));
    loop.runUntilIdle();
  }
  // A notched screen's notch up, and its window's hook for drags out of it.
  std::function<void(ui::DropPayload, std::function<void(bool)>)>& dragOutOfNotch() {
    make(MemoryScreens::notchedBuiltIn(), true);
    advance(0.1);
    return controller->window()->host().host().onDragOut;
  }
  // The desktop pointer to a panel point.
  void move(platform::Point p) { pointer.moveTo(controller->window()->toScreen(p)); }
  // Alpha of the last presented frame at a panel point.
  double alphaAt(int x, int y) {
    const auto size = panel().lastFrameSize();
    if (x >= size.width || y >= size.height) return 0;
    return (panel().lastFrame()[y * int(size.width) + x] >> 24) / 255.0;
  }
};

TEST_F(NotchWindowTest, PanelHangsFromTheScreenTopCentred) {
  const auto f = NotchWindow::panelFrame({0, 0, 1512, 982});
  EXPECT_EQ(f.width(), 880);
  EXPECT_EQ(f.midX(), 756);
  EXPECT_EQ(f.maxY(), 982);
  EXPECT_GE(f.height(), 622 + 60);
}

TEST_F(NotchWindowTest, ClosedIslandTakesClicksOnlyOnItself) {
  make(MemoryScreens::notchedBuiltIn());
  advance(0.1);
  EXPECT_TRUE(panel().isVisible());
  // Closed and at rest, the window is the island and 14 points around it.
  const auto frame = panel().frame();
  const int mid = int(frame.width() / 2);
  EXPECT_LT(frame.width(), 260);
  EXPECT_EQ(frame.midX(), MemoryScreens::notchedBuiltIn().frame.midX());
  move({double(mid), 10});
  EXPECT_TRUE(panel().takesClick({double(mid), 10}));
  EXPECT_FALSE(panel().takesClick({3, 10}));  // in the margin beside the island
  EXPECT_FALSE(panel().takesClick({double(mid), frame.height() - 2}));
  EXPECT_GT(alphaAt(mid, 10), 0.9);  // the island is drawn
  EXPECT_LT(alphaAt(3, 10), 0.01);
  // The window takes clicks where the island's hit test holds: its drawn extent grown by
  // 4 points, a side circle with the same slop, and the detail sheet hanging below.
  // (Read from the window's region: the click policy lets events through while the
  // pointer is away.)
  auto* w = controller->window();
  auto& model = *w->island().model();
  const auto inRegion = [&](platform::Point p) {
    const auto& region = panel().inputRegion();
    return std::any_of(region.begin(), region.end(), [&](const platform::Rect& r) { return r.contains(p); });
  };
  const auto sameAsHitTest = [&](const char* what) {
    int taken = 0, passed = 0;
    for (double y = 1.5; y < panel().frame().height() - 1; y += 1)
      for (double x = 1.5; x < panel().frame().width() - 1; x += 1) {
        const bool on = w->hitShape({x, y});
        // Points a pixel from the edge may fall either way.
        if (w->hitShape({x - 1, y}) != on || w->hitShape({x + 1, y}) != on || w->hitShape({x, y - 1}) != on ||
            w->hitShape({x, y + 1}) != on)
          continue;
        EXPECT_EQ(inRegion({x, y}), on) << what << " at " << x << "," << y;
        (on ? taken : passed) += 1;
        if (::testing::Test::HasFailure()) return;
      }
    EXPECT_GT(taken, 0) << what;
    EXPECT_GT(passed, 0) << what;
  };
  sameAsHitTest("the bare island");
  const auto ext = model.drawnExtent();
  struct Case {
    const char* where;
    platform::Point at;
    bool taken;
  };
  const double left = mid + ext.left, right = mid + ext.right, bottom = ext.bottom;
  const Case bare[] = {
      {"3 pt left of the body, by its corner", {left - 3, bottom - 1}, true},
      {"3 pt right of the body", {right + 3, bottom / 2}, true},
      {"3 pt below the body's corner", {left + 1, bottom + 3}, true},
      {"6 pt left of the body", {left - 6, bottom / 2}, false},
      {"6 pt below the body", {double(mid), bottom + 6}, false},
  };
  for (const auto& c : bare) EXPECT_EQ(inRegion(c.at), c.taken) << c.where;

  // The activity detail sheet hangs below the closed island and takes its clicks.
  pointer.moveTo({-500, -500});
  advance(1.5);
  ASSERT_EQ(vm().state(), State::closed);
  vm().activityDetailOpen.set(true);
  vm().activityDetailHeight.set(120);
  controller->window()->applyState();
  advance(0.1);
  const double sheetMid = panel().frame().width() / 2;
  EXPECT_TRUE(inRegion({sheetMid, bottom + 100})) << "the sheet passes clicks through";
  EXPECT_FALSE(inRegion({sheetMid + ext.right + 10, bottom + 100}));
  sameAsHitTest("the detail sheet");
}

TEST_F(NotchWindowTest, RestingPointerPeeksClickOpensLeavingCloses) {
  for (const auto& screen : {MemoryScreens::notchedBuiltIn(), MemoryScreens::external()}) {
    make(screen);
    advance(0.1);
    move({panel().frame().width() / 2, 10});
    advance(0.4);
    EXPECT_EQ(vm().state(), State::peek) << screen.localizedName;
    advance(1);
    EXPECT_GT(controller->window()->interactiveRect().width(), 250);  // grown to the peek
    EXPECT_EQ(panel().frame().width(), 880);

    panel().click({440, 10});
    EXPECT_EQ(vm().state(), State::open);
    advance(1.5);
    const auto open = controller->window()->interactiveRect();
    EXPECT_GE(open.width(), 530);  // the page surface
    EXPECT_EQ(controller->window()->director().surface().kind, ShellSurface::Kind::page);
    EXPECT_GT(alphaAt(440, 150), 0.9);  // the open island is drawn
    EXPECT_TRUE(panel().takesClick({440, 150}));

    move({440, 500});
    advance(0.8);
    EXPECT_EQ(vm().state(), State::closed) << screen.localizedName;
    advance(1.5);
    EXPECT_LT(controller->window()->interactiveRect().width(), 220);
    EXPECT_LT(panel().frame().width(), 260);  // shrunk back to the island
    controller.reset();
  }
}

// Every key the panel receives goes to the panel model, whatever its state: Escape closes
// an open panel and a peek alike.
TEST_F(NotchWindowTest, EscapeClosesTheOpenPanelAndThePeek) {
  make(MemoryScreens::notchedBuiltIn());
  platform::KeyEvent esc;
  esc.keyCode = 53;
  vm().open(std::nullopt);
  EXPECT_TRUE(panel().onKey(esc));
  EXPECT_EQ(vm().state(), State::closed);
  vm().peek();
  ASSERT_EQ(vm().state(), State::peek);
  EXPECT_TRUE(panel().onKey(esc));
  EXPECT_EQ(vm().state(), State::closed);
}

// Ctrl+, on the open notch opens Settings where it was last; other chords of the comma
// key, and the closed notch, leave it alone.
TEST_F(NotchWindowTest, CtrlCommaOpensSettingsFromTheOpenNotch) {
  make(MemoryScreens::notchedBuiltIn());
  std::vector<std::optional<std::string>> opened;
  vm().openSettingsWindow = [&](std::optional<std::string> section) { opened.push_back(std::move(section)); };
  struct Case {
    std::uint32_t modifiers;
    bool open, opens;
  };
  using namespace platform::ModifierFlag;
  for (const Case c : {Case{control, true, true}, Case{control | capsLock, true, true}, Case{control | shift, true, false},
                       Case{command, true, false}, Case{0, true, false}, Case{control, false, false}}) {
    opened.clear();
    if (c.open)
      vm().open(std::nullopt);
    else
      vm().close();
    platform::KeyEvent comma;
    comma.keyCode = 43;
    comma.keysym = ',';
    comma.charactersIgnoringModifiers = ",";
    comma.modifiers = c.modifiers;
    (void)panel().onKey(comma);
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.modifiers << " open " << c.open;
    if (c.opens) {
      EXPECT_EQ(opened.front(), std::nullopt) << "the section shown last, not one picked here";
      EXPECT_EQ(vm().state(), State::closed);
    }
  }
}

TEST_F(NotchWindowTest, TearDownTakesThePanelAway) {
  make(MemoryScreens::notchedBuiltIn());
  auto* p = &panel();
  controller->tearDown();
  EXPECT_FALSE(p->isVisible());
  EXPECT_TRUE(controller->window()->island().model()->isInvalidated());
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

TEST_F(NotchWindowTest, AWheelOnTheClosedIslandPostsTheVolume) {
  make(MemoryScreens::notchedBuiltIn());
  std::vector<LiveActivity> posted;
  controller->window()->shell().post = [&](const LiveActivity& a) { posted.push_back(a); };
  advance(0.1);
  const double mid = panel().frame().width() / 2;
  platform::ScrollEvent up;
  up.location = {mid, 10};
  up.dy = 16;  // one line up
  ASSERT_TRUE(panel().onScroll);
  panel().onScroll(up);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, "hud.volume");
  EXPECT_EQ(posted[0].priority, 96);
  EXPECT_EQ(posted[0].hold, 1.3);
  EXPECT_TRUE(posted[0].hoverOpens);
  const auto* v = posted[0].content.as<ActivityContent::Volume>();
  ASSERT_TRUE(v);
  EXPECT_DOUBLE_EQ(v->value.level, 0.5 + 1.0 / 16);
  // Beside the island nothing turns.
  up.location = {2, 10};
  panel().onScroll(up);
  EXPECT_EQ(posted.size(), 1u);
  // Switched off in the settings: nothing turns.
  defaults->set(Settings::scrollVolume.key, false);
  up.location = {mid, 10};
  panel().onScroll(up);
  EXPECT_EQ(posted.size(), 1u);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// A settings store that answers its switches itself, as the real store's reader does (a
// stored 0 or 1 counts, a bad value is reported and reads as none).
class SwitchesOfAStore final : public NotchSettings {
 public:
  std::map<std::string, std::optional<bool>, std::less<>> switches;
  std::optional<bool> storedBool(std::string_view key) const override {
    const auto it = switches.find(key);
    return it == switches.end() ? std::nullopt : it->second;
  }
  bool activityEnabled(ActivitySwitch) const override { return true; }
  bool replaceSystemHUD() const override { return false; }
  platform::Signal<>& changeNotice() override { return changed_; }
  std::optional<bool> storedPeekOnHover() const override { return std::nullopt; }
  double peekDelaySeconds() const override { return 0.07; }
  bool opensOnHover() const override { return false; }
  double openHoverDelaySeconds() const override { return 0.12; }
  std::string fullscreenGuardText() const override { return "longer"; }
  bool externalStyleIsFull(bool) const override { return false; }
  bool glassLook() const override { return false; }
  bool reducedMotion() const override { return false; }
  bool frontForKeyboardTools() const override { return false; }
  ScreenShapeBook book;
  int shapeReads = 0;
  ScreenShapeBook screenShapes() override {
    ++shapeReads;
    return book;
  }

 private:
  platform::Signal<> changed_;
};

// The island's shape is the store's book, not a reading of the defaults of its own: the
// store says an unreadable text once a run, where every notch would say it at each change.
TEST_F(NotchWindowTest, TheIslandsShapeIsTheStoresBook) {
  const auto screen = MemoryScreens::external(0);
  auto store = std::make_shared<SwitchesOfAStore>();
  store->book.set(ScreenShape::island, DisplayInfo::fromScreen(screen));
  defaults->set(Settings::screenShapesKey, "{not shapes");
  make(screen, false, store);
  EXPECT_GT(store->shapeReads, 0);
  EXPECT_EQ(controller->islandShape(), ScreenShape::island);
  EXPECT_FALSE(log.mention("could not be read"));
}

// The shell's switches are read through the settings store, not straight from the
// defaults: what the store answers wins over what the defaults hold.
TEST_F(NotchWindowTest, TheShellsSwitchesAreTheStoresAnswers) {
  using Seam = std::function<std::optional<bool>()> ShellEnvironment::*;
  const std::pair<std::string_view, Seam> seams[] = {
      {Settings::scrollVolume.key, &ShellEnvironment::scrollVolume},
      {Settings::shelfOpenOnDrop.key, &ShellEnvironment::openOnDrop},
      {Settings::glow.key, &ShellEnvironment::glowOn},
      {Settings::waitGlow.key, &ShellEnvironment::waitGlow},
  };
  auto store = std::make_shared<SwitchesOfAStore>();
  for (const auto& [key, seam] : seams) {
    defaults->set(key, true);
    store->switches[std::string(key)] = false;  // e.g. a stored 0
  }
  make(MemoryScreens::notchedBuiltIn(), false, store);
  auto& shell = controller->window()->shell();
  for (const auto& [key, seam] : seams) {
    ASSERT_TRUE(shell.*seam) << key;
    EXPECT_EQ((shell.*seam)(), std::optional<bool>(false)) << key;
    store->switches[std::string(key)] = std::nullopt;  // a bad value: none, so the seam's default applies
    EXPECT_EQ((shell.*seam)(), std::nullopt) << key;
  }
}

TEST_F(NotchWindowTest, AFileDraggedOverTheNotchOpensTheBayAndBetweenTheTilesItSlidesBack) {
  make(MemoryScreens::notchedBuiltIn());
  std::vector<std::string> shelved;
  controller->window()->shell().shelfDrop = [&](const std::vector<std::string>& files) {
    shelved = files;
    return true;
  };
  advance(0.1);
  const double mid = panel().frame().width() / 2;
  platform::DragEvent drag;
  drag.kind = platform::DragEvent::Kind::entered;
  drag.location = {mid, 10};
  // Just under the notch of the 1512 x 982 screen.
  drag.screenLocation = {756, 972};
  drag.types = {"public.file-url"};
  ASSERT_TRUE(panel().onDrag);
  panel().onDrag(drag);
  advance(0.1);
  EXPECT_TRUE(vm().dropBay.peek()) << "the bay is not wanted while a file hovers";
  advance(1.5);
  EXPECT_EQ(controller->window()->director().closedPane()->kind, ClosedPanes::Pane::Kind::dropBay);
  // Let go on the bay, at its top edge above the tiles' drop areas (nothing takes it there).
  drag.kind = platform::DragEvent::Kind::dropped;
  drag.location = {440, 2};
  drag.payload.fileURLs = {"file:///tmp/report.pdf"};
  EXPECT_FALSE(panel().onDrag(drag));
  EXPECT_TRUE(log.mention(
      "Halvo drop bay: a file was let go between the tiles (nothing takes it there; it slides back)"));
  EXPECT_TRUE(shelved.empty());
  EXPECT_FALSE(vm().dropBay.peek());
  // The drop ended the drag at once: no grace keeps the file near.
  EXPECT_FALSE(controller->window()->shell().fileDrags->near.peek());
}

// The drag watch of the notch's location, fed as a carried file moves about the screen
// (origin: the top middle of the 1512 x 982 screen).
TEST_F(NotchWindowTest, AFileCarriedNearTheNotchOpensTheBayAndAFartherOneLeansTheIsland) {
  make(MemoryScreens::notchedBuiltIn());
  advance(0.1);
  const auto watch = controller->window()->shell().fileDrags;
  ASSERT_TRUE(watch);
  const auto model = controller->window()->island().model();
  auto carry = [&](double dx, double down) {
    watch->moved({756 + dx, 982 - down}, true, false);
    advance(0.1);
  };
  auto pane = [&] { return controller->window()->director().closedPane()->kind; };
  // 377 points away (200 right, 350 down): not near; the island leans right.
  carry(200, 350);
  EXPECT_FALSE(vm().dropBay.peek());
  const double amount = 1.6 * (1 - (std::hypot(140, 350) - 290) / 240), side = 200.0 / 260;
  EXPECT_NEAR(model->leanRightSpring().target(), amount * (4 + 7 * side), 1e-9);
  EXPECT_NEAR(model->leanLeftSpring().target(), amount * 4, 1e-9);
  // Near: the bay opens before the file reaches the window, and the lean lets go.
  carry(0, 100);
  EXPECT_TRUE(vm().dropBay.peek());
  EXPECT_EQ(model->leanRightSpring().target(), 0);
  advance(1.5);
  EXPECT_EQ(pane(), ClosedPanes::Pane::Kind::dropBay);
  // Still near at 370 points (the bay holds until 380); gone past it.
  carry(0, 370);
  EXPECT_TRUE(vm().dropBay.peek());
  carry(0, 400);
  EXPECT_FALSE(vm().dropBay.peek());
  EXPECT_NEAR(model->leanLeftSpring().target(), 1.6 * (1 - 110.0 / 240) * 4, 1e-9);
  // Let go far away: the lean ends and the notch stays closed.
  watch->released();
  advance(1.5);
  EXPECT_EQ(model->leanLeftSpring().target(), 0);
  EXPECT_NE(pane(), ClosedPanes::Pane::Kind::dropBay);
}

// Another program's file drag followed over the desktop from its press: far, the island
// leans toward it; near, the bay opens before the file reaches the notch's window; let go
// elsewhere, the bay folds after the grace.
TEST_F(NotchWindowTest, AFileDraggedAcrossTheDesktopOpensTheBayBeforeItReachesTheNotch) {
  make(MemoryScreens::notchedBuiltIn(), true);
  advance(0.1);
  const auto model = controller->window()->island().model();
  pointer.moveTo({1100, 300});
  pointer.press(platform::MouseButton::left);
  pointer.moveTo({1090, 310});
  advance(0.1);
  EXPECT_FALSE(controller->window()->shell().fileDrags->carrying.peek()) << "nothing is dragged yet";
  drags.otherProgramDrags({"public.file-url"});
  pointer.moveTo({756 + 260, 982 - 356});  // about 400 points away, to the right
  advance(0.1);
  EXPECT_FALSE(vm().dropBay.peek());
  EXPECT_GT(model->leanRightSpring().target(), model->leanLeftSpring().target() + 4) << "leans right";
  pointer.moveTo({756, 982 - 120});  // near, well under the closed island
  advance(0.1);
  EXPECT_TRUE(vm().dropBay.peek());
  EXPECT_EQ(model->leanRightSpring().target(), 0);
  pointer.release(platform::MouseButton::left);
  advance(0.3);
  EXPECT_TRUE(vm().dropBay.peek()) << "the grace after letting go";
  advance(0.3);
  EXPECT_FALSE(vm().dropBay.peek());

  // A drag of text from another program opens nothing.
  pointer.press(platform::MouseButton::left);
  drags.otherProgramDrags({"public.utf8-plain-text"});
  pointer.moveTo({756, 982 - 60});
  advance(0.1);
  EXPECT_FALSE(vm().dropBay.peek());
  pointer.release(platform::MouseButton::left);
}

// The watch hears only while a closed face shows: opening the notch forgets the file it
// followed and hears no drag until the notch closes again.
TEST_F(NotchWindowTest, OpeningTheNotchStopsTheDragWatchUntilItClosesAgain) {
  make(MemoryScreens::notchedBuiltIn(), true);
  advance(0.1);
  const auto watch = controller->window()->shell().fileDrags;
  ASSERT_TRUE(watch);
  EXPECT_TRUE(watch->hearing());
  pointer.moveTo({1100, 300});
  pointer.press(platform::MouseButton::left);
  drags.otherProgramDrags({"public.file-url"});
  pointer.moveTo({756 + 260, 982 - 356});  // far, to the right: carried and leaning
  advance(0.1);
  ASSERT_TRUE(watch->carrying.peek());
  ASSERT_FALSE(watch->lean.peek().isUpright());
  vm().open(std::nullopt);
  advance(1.5);
  ASSERT_EQ(vm().state(), State::open);
  EXPECT_FALSE(watch->hearing());
  EXPECT_FALSE(watch->carrying.peek());
  EXPECT_TRUE(watch->lean.peek().isUpright());
  pointer.moveTo({756, 982 - 100});
  advance(0.1);
  EXPECT_FALSE(watch->carrying.peek() || watch->near.peek()) << "the open notch heard the drag";
  pointer.release(platform::MouseButton::left);
  vm().close();
  advance(1.5);
  ASSERT_EQ(vm().state(), State::closed);
  EXPECT_TRUE(watch->hearing());
  // The next drag is followed again, from its press.
  pointer.press(platform::MouseButton::left);
  drags.otherProgramDrags({"public.file-url"});
  pointer.moveTo({756, 982 - 100});
  advance(0.1);
  EXPECT_TRUE(watch->near.peek());
  EXPECT_TRUE(vm().dropBay.peek());
  pointer.release(platform::MouseButton::left);
}

// A near file does not open the bay when the setting is off or when it is the notch's
// own file on its way out; a later drag (the count moved by 2) is another program's.
// With the bay's opening off, a drag let go on the closed notch itself goes to the Shelf
// whatever it carries: a link is kept as the Shelf keeps links, and the notch opens on the
// Shelf. While a file hovers with the bay wanted, the notch counts as hovered.
TEST_F(NotchWindowTest, ALinkLetGoOnTheClosedNotchGoesToTheShelfAndOpensIt) {
  make(MemoryScreens::notchedBuiltIn());
  platform::testing::TempDir dir;
  auto shelf = std::make_shared<ShelfManager>(dir.path() / "shelf", clock);
  controller->window()->shell().shelf = shelf;
  defaults->set(Settings::shelfOpenOnDrop.key, false);
  advance(0.1);
  const double mid = panel().frame().width() / 2;
  platform::DragEvent drag;
  drag.kind = platform::DragEvent::Kind::entered;
  drag.location = {mid, 10};
  drag.screenLocation = {756, 972};
  drag.types = {"public.url"};
  panel().onDrag(drag);
  advance(0.1);
  ASSERT_FALSE(vm().dropBay.peek()) << "the setting is off";
  drag.kind = platform::DragEvent::Kind::dropped;
  drag.payload.urls = {"https://example.com/page"};
  EXPECT_TRUE(panel().onDrag(drag));
  EXPECT_EQ(shelf->items.peek().size(), 1u);
  EXPECT_FALSE(log.mention("Halvo Shelf: took")) << "the landing adds no line of its own to the Shelf's";
  advance(0.5);
  EXPECT_EQ(vm().state(), State::open);
  EXPECT_EQ(vm().tab(), NotchTab::shelf);
}

// The hold asks for the bay while the file is near and holds the notch hovered; letting
// go it clears the hover it set, and a pointer resting on the notch keeps its peek.
TEST_F(NotchWindowTest, AFileHoveringWithTheBayWantedHoldsTheNotchHoveredUntilItLeaves) {
  make(MemoryScreens::notchedBuiltIn());
  advance(0.1);
  const auto watch = controller->window()->shell().fileDrags;
  ASSERT_TRUE(watch);
  watch->moved({756, 900}, true, false);
  advance(0.1);
  EXPECT_TRUE(vm().dropBay.peek()) << "the hover hold did not ask for the bay";
  EXPECT_TRUE(vm().isMouseInside.peek()) << "the hover hold did not hold the notch";
  watch->reset();
  advance(0.3);
  EXPECT_FALSE(vm().dropBay.peek()) << "the hold did not let go of the bay";
  EXPECT_FALSE(vm().isMouseInside.peek()) << "the hold did not let go of its hover";

  // The pointer rests on the notch and peeks; a file passes over and goes.
  move({panel().frame().width() / 2, 10});
  advance(0.4);
  ASSERT_EQ(vm().state(), State::peek);
  watch->moved({756, 900}, true, false);
  advance(0.1);
  EXPECT_TRUE(vm().dropBay.peek());
  watch->reset();
  advance(2);
  EXPECT_FALSE(vm().dropBay.peek());
  EXPECT_TRUE(vm().isMouseInside.peek()) << "the hold let go of the pointer's own hover";
  EXPECT_EQ(vm().state(), State::peek) << "the resting pointer's peek folded";
}

TEST_F(NotchWindowTest, ANearFileWantsNoBayWithTheSettingOffOrWhenItIsTheNotchsOwn) {
  make(MemoryScreens::notchedBuiltIn());
  advance(0.1);
  const auto watch = controller->window()->shell().fileDrags;
  ASSERT_TRUE(watch);
  defaults->set(Settings::shelfOpenOnDrop.key, false);
  watch->moved({756, 900}, true, false);
  advance(0.1);
  EXPECT_TRUE(watch->near.peek());
  EXPECT_FALSE(vm().dropBay.peek()) << "the setting is off";
  watch->reset();
  defaults->remove(Settings::shelfOpenOnDrop.key);
  advance(0.1);

  std::int64_t count = 4;
  auto& out = *outbound;
  const auto kept = out.pasteboardChangeCount;
  out.pasteboardChangeCount = [&] { return count; };
  outbound->began(3);
  watch->moved({756, 900}, true, false);
  advance(0.1);
  EXPECT_FALSE(vm().dropBay.peek()) << "the notch's own file";
  count = 5;
  watch->reset();
  watch->moved({756, 901}, true, false);
  advance(0.1);
  EXPECT_TRUE(vm().dropBay.peek()) << "a later drag is another program's";
  out.ended();
  out.pasteboardChangeCount = kept;
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// A file let go on the Shelf tile lands, then the notch opens on the Shelf; the bay is not
// left wanted behind the open notch (closing it again shows no bay).
TEST_F(NotchWindowTest, AFileLetGoOnTheShelfTileGoesOnTheShelfAndTheBayFolds) {
  make(MemoryScreens::notchedBuiltIn());
  std::vector<std::string> shelved;
  controller->window()->shell().shelfDrop = [&](const std::vector<std::string>& files) {
    shelved = files;
    return true;
  };
  advance(0.1);
  const double mid = panel().frame().width() / 2;
  platform::DragEvent drag;
  drag.kind = platform::DragEvent::Kind::entered;
  drag.location = {mid, 10};
  drag.screenLocation = {756, 972};
  drag.types = {"public.file-url"};
  panel().onDrag(drag);
  advance(1.5);
  ASSERT_EQ(controller->window()->director().closedPane()->kind, ClosedPanes::Pane::Kind::dropBay);
  // Over the Shelf tile's label.
  platform::Point tile;
  for (const auto& n : controller->window()->host().host().allNodes())
    if (n.text() == "Shelf" && n.typeName().find("Text") != std::string::npos) tile = {n.frame().midX(), n.frame().midY()};
  ASSERT_GT(tile.x, 0);
  drag.kind = platform::DragEvent::Kind::updated;
  drag.location = tile;
  panel().onDrag(drag);
  advance(0.05);
  drag.kind = platform::DragEvent::Kind::dropped;
  drag.payload.fileURLs = {"file:///tmp/report.pdf"};
  EXPECT_TRUE(panel().onDrag(drag));
  EXPECT_EQ(shelved, std::vector<std::string>{"/tmp/report.pdf"});
  advance(0.5);
  EXPECT_EQ(vm().state(), State::closed) << "the bay's landing leaves the notch as it was";
  EXPECT_FALSE(vm().dropBay.peek()) << "the bay stays after its landing";
}

// A tab a tile opens at once (the assistant, its file read without a wait) opens only once
// the bay's landing has ended, not under the landing.
TEST_F(NotchWindowTest, ATabATileOpensAtOnceWaitsForTheLanding) {
  make(MemoryScreens::notchedBuiltIn());
  controller->window()->shell().askZeruzi = [](std::vector<std::string> paths,
                                               std::function<void(AskZeruziAbout::Reading)> done) {
    done({{CopilotContextItem{"1", paths.front(), "notes", false}}, {}});
  };
  advance(0.1);
  const double mid = panel().frame().width() / 2;
  platform::DragEvent drag;
  drag.kind = platform::DragEvent::Kind::entered;
  drag.location = {mid, 10};
  drag.screenLocation = {756, 972};
  drag.types = {"public.file-url"};
  panel().onDrag(drag);
  advance(1.5);
  ASSERT_EQ(controller->window()->director().closedPane()->kind, ClosedPanes::Pane::Kind::dropBay);
  platform::Point tile;
  for (const auto& n : controller->window()->host().host().allNodes())
    if (n.text() == "Ask Zeruzi" && n.typeName().find("Text") != std::string::npos)
      tile = {n.frame().midX(), n.frame().midY()};
  ASSERT_GT(tile.x, 0);
  drag.kind = platform::DragEvent::Kind::updated;
  drag.location = tile;
  panel().onDrag(drag);
  advance(0.05);
  drag.kind = platform::DragEvent::Kind::dropped;
  drag.payload.fileURLs = {"file:///tmp/notes.txt"};
  EXPECT_TRUE(panel().onDrag(drag));
  advance(0.1);
  EXPECT_EQ(vm().state(), State::closed) << "the tab opened under the landing";
  advance(0.4);
  EXPECT_EQ(vm().state(), State::open);
  EXPECT_EQ(vm().tab(), NotchTab::quickAI);
}

// A drag begun after the notch's own went out (the count moved by 2) is another program's:
// it opens the bay, and let go between the tiles it is refused as any other file is.
TEST_F(NotchWindowTest, ADragBegunAfterTheNotchsOwnOpensTheBayAsAnotherProgramsWould) {
  make(MemoryScreens::notchedBuiltIn(), true);
  advance(0.1);
  outbound->began(drags.changeCount());
  drags.otherProgramDrags({"public.file-url"});
  drags.otherProgramDrags({"public.file-url"});
  const double mid = panel().frame().width() / 2;
  platform::DragEvent drag;
  drag.kind = platform::DragEvent::Kind::entered;
  drag.location = {mid, 10};
  drag.screenLocation = {756, 972};
  drag.types = {"public.file-url"};
  panel().onDrag(drag);
  advance(1.6);
  EXPECT_TRUE(vm().dropBay.peek());
  drag.kind = platform::DragEvent::Kind::dropped;
  drag.location = {440, 2};
  drag.payload.fileURLs = {"file:///tmp/report.pdf"};
  EXPECT_FALSE(panel().onDrag(drag));
  outbound->ended();
  EXPECT_TRUE(log.mention("Halvo drop bay: a file was let go between the tiles (nothing takes it there; it slides back)"));
  EXPECT_FALSE(log.mention("let go on the notch again"));
}

// A file dragged out of the notch and let go on the notch again comes to nothing.
TEST_F(NotchWindowTest, AFileDraggedOutOfTheNotchIsNotTakenBackAsADrop) {
  make(MemoryScreens::notchedBuiltIn());
  std::vector<std::string> shelved;
  controller->window()->shell().shelfDrop = [&](const std::vector<std::string>& files) {
    shelved = files;
    return true;
  };
  advance(0.1);
  outbound->began(7);
  const double mid = panel().frame().width() / 2;
  platform::DragEvent drag;
  drag.kind = platform::DragEvent::Kind::entered;
  drag.location = {mid, 10};
  drag.types = {"public.file-url"};
  panel().onDrag(drag);
  advance(1.6);
  // The notch's own file does not open the bay; it is let go on the closed notch itself.
  EXPECT_FALSE(vm().dropBay.peek());
  drag.kind = platform::DragEvent::Kind::dropped;
  drag.location = {mid, 10};
  drag.payload.fileURLs = {"file:///tmp/report.pdf"};
  const bool taken = panel().onDrag(drag);
  outbound->ended();
  EXPECT_FALSE(taken);
  EXPECT_TRUE(log.mention("Halvo drop bay: the file dragged out of the notch was let go on the notch again (nothing to do; "
                          "it slides back)"));
  EXPECT_TRUE(shelved.empty());
}

// A promised file dragged out of the notch keeps its outside-only rule on its way to the
// desktop's drag, as dragged files do.
TEST_F(NotchWindowTest, APromisedFileDraggedOutGoesOnlyOutsideWhenItsSourceSaysSo) {
  auto& onDragOut = dragOutOfNotch();
  ASSERT_TRUE(onDragOut);
  for (const bool outside : {true, false}) {
    SCOPED_TRACE(outside ? "outside only" : "anywhere");
    ui::DropPayload payload;
    payload.promise = ui::FilePromiseOut{"report.pdf", [](const std::string&, std::function<void(bool)> answer) { answer(false); },
                                         nullptr, ""};
    payload.outsideOnly = outside;
    onDragOut(payload, [](bool) {});
    ASSERT_TRUE(drags.lastPromise);
    EXPECT_EQ(drags.lastPromise->fileName, "report.pdf");
    EXPECT_EQ(drags.lastPromise->outsideOnly, outside);
    drags.finish(false);
  }
}

// Files dragged out fan from the first icon: under the pointer, or, where the source asks,
// centred on the dragged view wherever on it the press was.
TEST_F(NotchWindowTest, DraggedFilesFanFromThePointerOrFromTheMiddleOfTheirSource) {
  auto& onDragOut = dragOutOfNotch();
  ASSERT_TRUE(onDragOut);
  const double scale = controller->window()->host().panel().backingScale();
  platform::testing::TempDir dir;
  const auto file = dir / "fan.txt";
  std::ofstream(file) << "x";
  const struct {
    const char* name;
    bool fromMiddle;
    platform::Point grip;
  } cases[] = {
      {"under the pointer", false, {21, 21}},
      // A 70 x 24 pill pressed 10 points from its left, 5 from its top: the first icon's
      // middle lies 25 right of and 7 below the pointer.
      {"from the source's middle", true, {21 - 25 * scale, 21 - 7 * scale}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::DropPayload payload;
    payload.fileURLs = {"file://" + file.string(), "file://" + file.string()};
    payload.fanFromSourceMiddle = c.fromMiddle;
    payload.sourceSize = {70, 24};
    payload.pressedAt = {10, 5};
    onDragOut(payload, [](bool) {});
    ASSERT_TRUE(drags.lastImage) << "no icon for the file";
    ASSERT_TRUE(drags.lastImage->grip);
    EXPECT_DOUBLE_EQ(drags.lastImage->grip->x, c.grip.x);
    EXPECT_DOUBLE_EQ(drags.lastImage->grip->y, c.grip.y);
    drags.finish(false);
  }
  const auto own = fanGripFromSourceMiddle({}, {10, 5}, scale);
  EXPECT_EQ(own.x, 21) << "no bounds: its own middle";
  EXPECT_EQ(own.y, 21);
}

// A file's own icon dragged out lies where the icon lay: the size of the dragged view, held
// where it was pressed, not a fan held by its middle.
TEST_F(NotchWindowTest, AFilesOwnIconIsDrawnInTheDraggedViewsBoundsHeldWhereItWasPressed) {
  auto& onDragOut = dragOutOfNotch();
  ASSERT_TRUE(onDragOut);
  const double scale = controller->window()->host().panel().backingScale();
  platform::testing::TempDir dir;
  const auto file = dir / "report.txt";
  std::ofstream(file) << "x";
  ui::DropPayload payload;
  payload.fileURLs = {"file://" + file.string()};
  payload.heldInSourceBounds = true;
  payload.sourceSize = {30, 30};
  payload.pressedAt = {8, 20};
  onDragOut(payload, [](bool) {});
  ASSERT_TRUE(drags.lastImage) << "no icon for the file";
  EXPECT_EQ(drags.lastImage->width, int(std::lround(30 * scale)));
  EXPECT_EQ(drags.lastImage->height, int(std::lround(30 * scale)));
  ASSERT_TRUE(drags.lastImage->grip);
  EXPECT_DOUBLE_EQ(drags.lastImage->grip->x, 8 * scale);
  EXPECT_DOUBLE_EQ(drags.lastImage->grip->y, 20 * scale);
  drags.finish(false);
}

// What the desktop's drag draws for a promised file: its picture in the dragged view's
// bounds, held where the view was pressed.
TEST_F(NotchWindowTest, APromisedFileIsDrawnInTheDraggedViewsBoundsHeldWhereItWasPressed) {
  auto& onDragOut = dragOutOfNotch();
  ASSERT_TRUE(onDragOut);
  auto photo = std::make_shared<ui::ImageBitmap>();
  photo->width = 128;
  photo->height = 64;
  photo->pixels.assign(128 * 64, 0xFF806040u);
  ui::DropPayload payload;
  payload.promise = ui::FilePromiseOut{"beach.jpg", [](const std::string&, std::function<void(bool)> answer) { answer(false); },
                                       photo, ""};
  payload.sourceSize = {132, 99};
  payload.pressedAt = {40, 30};
  onDragOut(payload, [](bool) {});
  ASSERT_TRUE(drags.lastImage);
  const double scale = controller->window()->host().panel().backingScale();
  EXPECT_EQ(drags.lastImage->width, int(std::lround(132 * scale)));
  EXPECT_EQ(drags.lastImage->height, int(std::lround(99 * scale)));
  ASSERT_TRUE(drags.lastImage->grip);
  EXPECT_DOUBLE_EQ(drags.lastImage->grip->x, 40 * scale);
  EXPECT_DOUBLE_EQ(drags.lastImage->grip->y, 30 * scale);
  // 2:1 across the slot's width: a band 66 points tall, clear above and below.
  const int w = drags.lastImage->width;
  auto at = [&](double x, double y) {
    return drags.lastImage->argb[std::size_t(std::lround(y * scale)) * std::size_t(w) + std::size_t(std::lround(x * scale))];
  };
  EXPECT_EQ(at(66, 49), 0xFF806040u);
  EXPECT_EQ(at(66, 10) >> 24, 0u) << "the photo was stretched to the slot";
  EXPECT_EQ(at(66, 90) >> 24, 0u) << "the photo was stretched to the slot";
  drags.finish(false);
}

}  // namespace
}  // namespace halvo
