#include "notch/WindowSnapper.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/WorkerPool.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using platform::Point;
using platform::Rect;

struct Target final : SnapTarget {
  std::shared_ptr<NotchViewModel> vm;
  std::shared_ptr<NotchViewModel> panel() const override { return vm; }
  std::optional<platform::Screen> currentScreen() const override { return platform::MemoryScreens::notchedBuiltIn(); }
};

// The live snapper on the in-memory desktop: a pointer, a window list and a mover that
// keeps what it was asked for. The window manager's part (the window following the
// pointer) is the test's.
struct WindowSnapperTest : ::testing::Test {
  halvo::test::PanelFixture panel;
  platform::MemoryPointerMonitor pointer;
  platform::MemoryWorkspace workspace;
  platform::MemoryWindowMover mover;
  std::shared_ptr<Target> target = std::make_shared<Target>();
  std::shared_ptr<WindowSnapper> snapper;
  static constexpr std::uint64_t editor = 0x600001;

  WindowSnapperTest() {
    target->vm = panel.vm;
    mover.windows[editor] = {Rect{300, 300, 600, 400}, true, {}, std::nullopt};
    showWindows();
    snapper = WindowSnapper::make(services());
    snapper->start();
  }
  WindowSnapper::Services services() {
    WindowSnapper::Services s;
    s.loop = &panel.loop;
    s.defaults = panel.defaults.get();
    s.pointer = &pointer;
    s.workspace = &workspace;
    s.mover = &mover;
    s.targets = [this] { return std::vector<std::shared_ptr<SnapTarget>>{target}; };
    s.insideNotch = [this](Point p) { return panel.vm->snapMode.peek() && p.y > 900; };
    s.ownPid = 1000;
    return s;
  }
  std::size_t linesMentioning(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& l : panel.log.lines) n += l.find(text) != std::string::npos;
    return n;
  }
  void showWindows(std::vector<platform::WindowInfo> above = {}) {
    platform::WindowInfo w;
    w.id = editor, w.ownerPid = 42, w.ownerName = "Editor";
    w.title.append(2, ' ');  // a blank title
    w.bounds = mover.windows[editor].frame;
    above.push_back(w);
    workspace.setWindows(above);
  }
  // Presses on the window's top band and drags it, the window following, to the notch.
  void dragToNotchAndHold() {
    pointer.moveTo({500, 690});
    pointer.press(platform::MouseButton::left);
    const NotchGeometry& g = panel.vm->geometry();
    const Point notch{g.screenFrame.midX(), g.screenFrame.maxY() - 10};
    for (int i = 1; i <= 4; ++i) {
      const Point p{500 + (notch.x - 500) * i / 4, 690 + (notch.y - 690) * i / 4};
      mover.windows[editor].frame = Rect{300 + p.x - 500, 300 + p.y - 690, 600, 400};
      showWindows();
      pointer.moveTo(p);
    }
    panel.advance(0.36);
  }
  Point overTile(snap::Zone zone) const {
    const NotchGeometry& g = panel.vm->geometry();
    for (const auto& t : snap::pickerTiles(g.notchHeight))
      if (t.zone == zone) return {g.screenFrame.midX() + t.rect.midX(), g.screenFrame.maxY() - t.rect.midY()};
    return {};
  }
};

TEST_F(WindowSnapperTest, AWindowDraggedToTheNotchLandsOnTheLayoutLetGoOn) {
  dragToNotchAndHold();
  ASSERT_EQ(snapper->session().phase(), SnapSession::Phase::picking);
  EXPECT_TRUE(panel.vm->snapMode.peek());
  EXPECT_EQ(snapper->session().windowTitle.peek(), "Editor");  // a blank title gives the app's name
  pointer.moveTo(overTile(snap::Zone::leftHalf));
  pointer.release(platform::MouseButton::left);
  panel.loop.runUntilIdle();
  const Rect want = snap::snapFrame(snap::unitRect(snap::Zone::leftHalf),
                                    platform::MemoryScreens::notchedBuiltIn().visibleFrame);
  ASSERT_FALSE(mover.moves.empty());
  EXPECT_EQ(mover.moves.back(), (std::pair<std::uint64_t, Rect>{editor, want}));
  EXPECT_EQ(mover.windows[editor].frame, want);
  EXPECT_FALSE(panel.vm->snapMode.peek());
}

TEST_F(WindowSnapperTest, AWindowThatWillNotMoveReopensTheNotchWithItsSentence) {
  mover.windows[editor].refusal = "it said no";
  dragToNotchAndHold();
  pointer.moveTo(overTile(snap::Zone::rightThird));
  pointer.release(platform::MouseButton::left);
  panel.loop.runUntilIdle();
  EXPECT_TRUE(panel.log.mention("Halvo snapping: moving Editor's window failed (it said no)"));
  ASSERT_TRUE(snapper->session().notice.peek());
  EXPECT_EQ(snapper->session().notice.peek()->failure->sentence, "Editor didn't let Halvo move that window.");
  EXPECT_TRUE(panel.vm->snapMode.peek());

  // A click on the open notch (its button) is the panel's own, not a new press.
  pointer.moveTo({756, 960});
  pointer.press(platform::MouseButton::left);
  pointer.release(platform::MouseButton::left);
  EXPECT_EQ(snapper->session().phase(), SnapSession::Phase::notice);

  // The retry, once the window lets go.
  mover.windows[editor].refusal.reset();
  snapper->session().act();
  panel.loop.runUntilIdle();
  EXPECT_EQ(snapper->session().phase(), SnapSession::Phase::idle);
  EXPECT_TRUE(panel.log.mention("Halvo snapping: the layouts closed (the window went to Right third)"));
}

TEST_F(WindowSnapperTest, AWindowThatClosedWhileHeldIsOnlyLogged) {
  dragToNotchAndHold();
  pointer.moveTo(overTile(snap::Zone::maximize));
  mover.windows.erase(editor);
  pointer.release(platform::MouseButton::left);
  panel.loop.runUntilIdle();
  EXPECT_TRUE(panel.log.mention("Halvo snapping: placing the window failed (it closed while it was held)"));
  EXPECT_EQ(snapper->session().phase(), SnapSession::Phase::idle);
  EXPECT_FALSE(panel.vm->snapMode.peek());
}

TEST_F(WindowSnapperTest, HalvosOwnWindowsAreNeverFollowed) {
  platform::WindowInfo own;
  own.id = 9, own.ownerPid = 1000, own.ownerName = "Halvo", own.bounds = {0, 0, 1512, 982};
  showWindows({own});
  pointer.moveTo({500, 690});
  pointer.press(platform::MouseButton::left);
  pointer.moveTo({520, 720});
  EXPECT_FALSE(snapper->session().currentDrag()->window);
  pointer.release(platform::MouseButton::left);


}

TEST_F(WindowSnapperTest, FewerThanFourMouseMonitorsAreLoggedOnceWithTheirNumber) {
  EXPECT_EQ(linesMentioning("mouse monitors installed"), 0u);  // the fixture's pointer follows everywhere

  platform::MemoryPointerMonitor ownWindowsOnly;
  ownWindowsOnly.everywhere = false;
  auto s = services();
  s.pointer = &ownWindowsOnly;
  auto local = WindowSnapper::make(s);
  local->start();
  local->start();
  EXPECT_EQ(linesMentioning("Halvo snapping: only 1 of 4 mouse monitors installed; a window held at the notch may "
                            "not open the layouts"),
            1u);

  s.pointer = nullptr;
  auto none = WindowSnapper::make(s);
  none->start();
  EXPECT_TRUE(panel.log.mention("Halvo snapping: only 0 of 4 mouse monitors installed"));
}

// A window that keeps its own size is where it should be: placed, with the reason logged.
TEST_F(WindowSnapperTest, AWindowThatKeepsItsSizeIsPlacedAndLogged) {
  struct Case {
    bool resizable;
    platform::Size minimum;
    int pid;
    Rect asked;
    const char* line;  // none: the window took the size
  };
  const Case cases[] = {
      {false, {}, 42, {0, 0, 700, 500}, "Halvo snapping: Editor kept its window's size (the window cannot be resized)"},
      {true, {640, 480}, 42, {0, 0, 300, 200}, "Halvo snapping: Editor kept its window's size (the window cannot be that small)"},
      {true, {640, 480}, 77, {0, 0, 300, 200},
       "Halvo snapping: the app kept its window's size (the window cannot be that small)"},
      {true, {640, 480}, 42, {0, 0, 800, 600}, nullptr},
  };
  (void)snapper->system().windowList();  // the names come from the window list
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "takes the size");
    panel.log.lines.clear();
    mover.windows[editor] = {Rect{300, 300, 600, 400}, c.resizable, c.minimum, std::nullopt};
    EXPECT_EQ(snapper->system().place(SnapWindow{editor, c.pid}, c.asked, 982), SnapPlacement::placed());
    EXPECT_EQ(linesMentioning("kept its window's size"), c.line ? 1u : 0u);
    if (c.line) {
      EXPECT_TRUE(panel.log.mention(c.line));
    }
  }
}

// A glide step says where it failed, as the glide's line gives it; a size the window keeps
// is no failure: the glide goes on and its landing logs the size.
TEST_F(WindowSnapperTest, AGlideStepFailsAtItsPositionAndAKeptSizeMovesOn) {
  struct Case {
    const char* name;
    std::optional<platform::MemoryWindowMover::Window> window;  // none: gone
    SnapStep step;
  };
  const Case cases[] = {
      {"refused", platform::MemoryWindowMover::Window{Rect{300, 300, 600, 400}, true, {}, "X error 8"},
       {false, 0, "its position: X error 8"}},
      {"gone", std::nullopt, {false, 0, "its position: the window is gone"}},
      {"keeps its size", platform::MemoryWindowMover::Window{Rect{300, 300, 600, 400}, true, {640, 480}, std::nullopt},
       {true, 0, std::nullopt}},
      {"takes the frame", platform::MemoryWindowMover::Window{Rect{300, 300, 600, 400}, true, {}, std::nullopt},
       {true, 0, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mover.windows.erase(editor);
    if (c.window) mover.windows[editor] = *c.window;
    const SnapStep step = snapper->system().step(SnapWindow{editor, 42}, {0, 0, 300, 200}, 982);
    EXPECT_EQ(step.moved, c.step.moved);
    EXPECT_EQ(step.why, c.step.why);
  }
}

// With a writes' queue every move runs there, on its own mover, never on the loop.
TEST_F(WindowSnapperTest, MovesRunOnTheWritesQueueOffTheLoop) {
  struct ThreadNotingMover final : platform::WindowMover {
    platform::MemoryWindowMover inner;
    std::mutex m;
    std::vector<std::thread::id> threads;
    std::optional<Rect> frameOf(std::uint64_t w) const override { return inner.frameOf(w); }
    bool isResizable(std::uint64_t w) const override { return inner.isResizable(w); }
    platform::WindowMove move(std::uint64_t w, Rect frame) override {
      std::lock_guard lock(m);
      threads.push_back(std::this_thread::get_id());
      return inner.move(w, frame);
    }
  } writesMover;
  writesMover.inner.windows[editor] = mover.windows[editor];
  platform::WorkerPool pool(1);
  platform::SerialQueue writes("test.snapping.writes", pool);
  auto s = services();
  s.writes = &writes;
  s.writesMover = &writesMover;
  snapper = WindowSnapper::make(s);
  snapper->start();

  dragToNotchAndHold();
  ASSERT_EQ(snapper->session().phase(), SnapSession::Phase::picking);
  mover.moves.clear();
  pointer.moveTo(overTile(snap::Zone::leftHalf));
  pointer.release(platform::MouseButton::left);
  // The answer's post to the loop wakes the wait once the move is done.
  auto movedOffLoop = [&] {
    std::lock_guard lock(writesMover.m);
    return !writesMover.threads.empty();
  };
  ASSERT_TRUE(panel.loop.runUntil(movedOffLoop));
  panel.loop.runUntilIdle();
  const Rect want = snap::snapFrame(snap::unitRect(snap::Zone::leftHalf),
                                    platform::MemoryScreens::notchedBuiltIn().visibleFrame);
  std::lock_guard lock(writesMover.m);
  ASSERT_FALSE(writesMover.threads.empty());
  for (const auto& id : writesMover.threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(writesMover.inner.windows[editor].frame, want);
  EXPECT_TRUE(mover.moves.empty());  // the loop's mover only reads
}

// The settings' readers, when given, speak for the stored motion and hold.
TEST_F(WindowSnapperTest, TheSettingsReadersGoBeforeTheRawDefaults) {
  panel.defaults->set(Settings::motionKey, platform::PlistValue(std::string("reduced")));
  panel.defaults->set(Settings::snappingHold.key, platform::PlistValue(0.8));
  EXPECT_TRUE(snapper->reducesMotion());
  EXPECT_NEAR(snapper->holdSeconds(), 0.8, 1e-9);
  auto s = services();
  s.motionReduced = [] { return false; };
  s.storedHold = [] { return std::optional<double>{}; };  // a value of the wrong kind, reported by the reader
  auto read = WindowSnapper::make(s);
  EXPECT_FALSE(read->reducesMotion());
  EXPECT_NEAR(read->holdSeconds(), WindowSnapper::defaultHold, 1e-9);
}

// The title shown for a held window is the app's own, without the padding and line breaks
// it may carry; one of only white space, in any script, gives the app's name.
TEST_F(WindowSnapperTest, AHeldWindowsTitleIsTrimmedAndABlankOneGivesTheAppsName) {
  const std::pair<std::string, std::string> cases[] = {
      {"notes.txt", "notes.txt"},
      {"  notes.txt \n", "notes.txt"},
      {"\tDraft 2\r\n", "Draft 2"},
      {"\u00A0Report\u3000", "Report"},  // a no-break space and an ideographic space
      {"\u00A0\u2028", "Editor"},        // a no-break space and a line separator: blank
      {" \n ", "Editor"},
      {"", "Editor"},
  };
  for (const auto& [title, want] : cases) {
    platform::WindowInfo w;
    w.id = editor, w.ownerPid = 42, w.ownerName = "Editor", w.title = title;
    w.bounds = mover.windows[editor].frame;
    workspace.setWindows({w});
    EXPECT_EQ(snapper->system().titleOf(SnapWindow{editor, 42}), want) << '"' << title << '"';
  }
}

TEST(WindowSnapperHold, TheStoredHoldIsSteppedIntoItsRange) {
  const std::pair<std::optional<double>, double> cases[] = {
      {std::nullopt, 0.35}, {0.37, 0.35}, {0.38, 0.4}, {2, 1.0}, {0.1, 0.15}, {0.05, 0.15}, {5, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), 0.35}};
  for (const auto& [stored, want] : cases) EXPECT_NEAR(WindowSnapper::steppedHold(stored), want, 1e-9);
}

}  // namespace
}  // namespace halvo
