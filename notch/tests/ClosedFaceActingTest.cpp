// The closed surface's two kinds of face: a face born for wings never turns into a peek
// and the reverse. When the other kind is wanted a new face draws it at once, while the
// one before keeps its last pane, fading, until it goes; only the face drawing the wanted
// pane acts (here: the bay it wishes for).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <fstream>

#include <unistd.h>

#include "drop/service/FakeDropService.hpp"
#include "drop/store/DropStore.hpp"
#include "kit/ShellIsland.hpp"
#include "notch/ClosedFaceMemory.hpp"
#include "notch/ClosedPanes.hpp"
#include "notch/ClosedToasts.hpp"
#include "notch/FileDragWatch.hpp"
#include "notch/ShellDirector.hpp"
#include "notch/ShellRootView.hpp"
#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/faces/drop/DropBayPane.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "ui/Harness.hpp"
#include "ui/detail/Impls.hpp"
#include "ui/detail/Node.hpp"

namespace halvo {
namespace {

using namespace ui;

LiveActivity downloadActivity() {
  LiveActivity a;
  a.id = "dl";
  a.content = ActivityContent::Download{"report.pdf", ActivityContent::Download::State::running, 42'000'000,
                                        100'000'000, 1.5e6, {}};
  return a;
}

ClosedLayout wingsOf(const LiveActivity& a) {
  ClosedLayout l;
  l.wings.kind = ClosedLayout::Wings::Kind::activity;
  l.wings.activity = a;
  return l;
}

// A closed face alone, given whatever closed surface the director presents.
struct LoneFace {
  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<ShellEnvironment> shell;
  bool operator==(const LoneFace&) const = default;
  View body(Ctx&) const {
    const auto s = director->surface();
    return View(ClosedFace{s.layout, s.depth, director, shell});
  }
};

struct FacesFixture : ::testing::Test, halvo::test::PanelFixture {
  ManualFrameDriver* driver = nullptr;
  std::unique_ptr<ShellIsland> island;
  std::shared_ptr<ShellDirector> director;
  ClosedToastsRegistry screenToasts{mainQueueScheduler(loop)};
  std::shared_ptr<ShellEnvironment> shell = std::make_shared<ShellEnvironment>();
  std::vector<LiveActivity> live{downloadActivity()};
  std::unique_ptr<ui::test::Harness> h;

  FacesFixture() {
    shell->closedToastsRegistry = &screenToasts;
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    island = std::make_unique<ShellIsland>(std::move(d), false, 200, 32);
    director = std::make_shared<ShellDirector>(vm, island->model());
    shell->loop = &loop;
    shell->panelWidth = [] { return 880.0; };
    shell->liveActivities = [this] { return live; };
    vm->setClosedLayout(wingsOf(live.front()));
    director->judge();
    h = std::make_unique<ui::test::Harness>(View(ShellRootView{vm, director, shell}), Size{880, 300});
    frame(1);
  }
  // One frame of the panel: the loop's posted work, the springs, the host's clock.
  void frame(double seconds = 1.0 / 60) {
    advance(seconds);
    loop.runUntilIdle();
    driver->run(seconds, 1);
    driver->deliver();
    h->advance(seconds);
    h->settle();
  }
  // The opacity the face gives its pane (the pane's own pieces fade in by themselves).
  static double shownOpacity(const ui::NodeRef& pane) {
    double o = 1;
    for (const auto* p = pane.raw()->parent; p; p = p->parent)
      if (auto* e = dynamic_cast<const ui::detail::EffectImpl*>(p->view.get()); e && e->kind == ui::detail::EffectImpl::Kind::opacity)
        o *= std::clamp(p->value(0, e->a), 0.0, 1.0);
    return o;
  }
  // How a pane is on screen: not at all, fading (drawn, not fully), or fully.
  enum class Seen { none, fading, full };
  template <class Pane>
  Seen seen() const {
    const auto all = h->findAll(ui::test::byType<Pane>());
    if (all.empty()) return Seen::none;
    double most = 0;
    for (const auto& n : all) most = std::max(most, shownOpacity(n));
    return most > 0.999 ? Seen::full : Seen::fading;
  }
  std::size_t count(const ui::test::Query& q) const { return h->findAll(q).size(); }
};

const char* name(FacesFixture::Seen s) {
  switch (s) {
    case FacesFixture::Seen::none: return "none";
    case FacesFixture::Seen::fading: return "fading";
    case FacesFixture::Seen::full: return "full";
  }
  return "?";
}

TEST_F(FacesFixture, TheWantedPaneShowsAtOnceWhileTheFaceBeforeKeepsItsLastPaneUntilItHasGone) {
  using S = Seen;
  ASSERT_EQ(seen<ActivityWings>(), S::full);
  ASSERT_EQ(seen<ActivityPeek>(), S::none);
  struct Row {
    double at;  // seconds since the change
    Seen wings, peek;
  };
  // Frame by frame (60 Hz) after each change: the wanted pane is fully there from the first
  // frame; the other, the leaving face's last pane, fades out and then is gone. No frame
  // shows a third pane, nor the wanted pane twice.
  auto follow = [&](const char* what, const std::vector<Row>& rows) {
    double t = 0;
    for (const auto& row : rows) {
      while (t + 1e-9 < row.at) {
        frame();
        t += 1.0 / 60;
        EXPECT_EQ(count(ui::test::byType<ActivityWings>()) + count(ui::test::byType<ActivityPeek>()) <= 2, true)
            << what << " at " << t;
        EXPECT_EQ(count(ui::test::byType<GlancePane>()), 0u) << what << " at " << t;
      }
      EXPECT_EQ(name(seen<ActivityWings>()), std::string(name(row.wings))) << what << ", wings at " << row.at;
      EXPECT_EQ(name(seen<ActivityPeek>()), std::string(name(row.peek))) << what << ", peek at " << row.at;
    }
  };

  vm->peek();
  director->judge();
  frame(0);  // the change lands, no time passes
  follow("hover", {{0, S::full, S::full},
                   {1.0 / 60, S::full, S::full},  // the leaving look waits 0.05 s
                   {0.1, S::fading, S::full},
                   {0.3, S::fading, S::full},
                   {0.5, S::none, S::full},
                   {1.0, S::none, S::full}});
  EXPECT_EQ(count(ui::test::byType<ActivityPeek>()), 1u);

  // Back to the wings: they are there at once, drawn by a new face; the peek leaves as it was.
  vm->close();
  director->judge();
  frame(0);
  follow("back", {{0, S::full, S::full},
                  {0.1, S::full, S::fading},
                  {0.3, S::full, S::fading},
                  {0.5, S::full, S::none}});
  EXPECT_EQ(count(ui::test::byType<ActivityWings>()), 1u);
}

TEST_F(FacesFixture, TheBayBornUnderACarriedFileStaysOpenWhileTheFaceItReplacedLeaves) {
  // The window feeds the notch's drag watch as a file comes over it (as the program does).
  const auto screen = vm->geometry().screenFrame;
  const platform::Point top{screen.midX(), screen.maxY()};
  shell->fileDrags = FileDragWatch::watch(top, loop);
  shell->fileDrags->moved(top, true, false);
  DropPayload file;
  file.fileURLs = {"file:///tmp/report.pdf"};
  h->dragFiles(ui::test::byType<ActivityWings>(), DragEvent::Kind::enter, file);
  h->dragFiles(ui::test::byType<ActivityWings>(), DragEvent::Kind::move, file);
  frame();
  ASSERT_TRUE(vm->dropBay.peek());
  director->judge();
  // The bay is a face of the other kind, born while the file hovers. The file moves on over
  // it: the wings' face, leaving, is told the file left it, and its own wish goes 0.15 s
  // later; that must not fold the bay the file is over.
  for (int i = 0; i < 3; ++i) frame();
  h->host().drag({DragEvent::Kind::move, {440, 16}, file, {}});
  h->settle();
  for (int i = 0; i < 33; ++i) {
    frame();
    director->judge();
    ASSERT_TRUE(vm->dropBay.peek()) << "frame " << i;
  }
  EXPECT_TRUE(h->exists(ui::test::byText("Shelf")));
  EXPECT_EQ(seen<ActivityWings>(), Seen::none);
  h->dragFiles(ui::test::byText("Shelf"), DragEvent::Kind::enter, file);
  h->dragFiles(ui::test::byText("Shelf"), DragEvent::Kind::move, file);
  for (int i = 0; i < 18; ++i) frame();
  EXPECT_TRUE(vm->dropBay.peek());
  // Carried away, the bay folds and the wings come back.
  h->dragFiles(ui::test::byText("Shelf"), DragEvent::Kind::leave, file);
  shell->fileDrags->left();
  for (int i = 0; i < 30; ++i) {
    frame();
    director->judge();
  }
  EXPECT_FALSE(vm->dropBay.peek());
  EXPECT_EQ(seen<ActivityWings>(), Seen::full);
}

// The platform tells the face when a file comes over it, whatever the panel's state: a
// file over the closed face still on screen as the notch opens counts, and wants the bay.
TEST_F(FacesFixture, AFileOverTheFaceCountsWhileTheNotchIsOpening) {
  vm->open(std::nullopt);
  ASSERT_EQ(vm->state(), NotchViewModel::PanelState::open);
  DropPayload file;
  file.fileURLs = {"file:///tmp/report.pdf"};
  h->dragFiles(ui::test::byType<ActivityWings>(), DragEvent::Kind::enter, file);
  h->dragFiles(ui::test::byType<ActivityWings>(), DragEvent::Kind::move, file);
  frame();
  ASSERT_EQ(count(ui::test::byType<ActivityWings>()), 1u) << "the closed face is gone";
  EXPECT_TRUE(vm->dropBay.peek()) << "the file over the face was not counted";
}

// Within one face, a pane of a new key replaces the one before: the new activity's wings
// are there at once while the last ones focus out and go; the same key keeps its pane.
TEST_F(FacesFixture, AnotherActivitysWingsReplaceTheLastOnesWhichFocusOut) {
  auto upload = downloadActivity();
  upload.id = "up";
  live = {upload};
  vm->setClosedLayout(wingsOf(upload));
  director->judge();
  frame(0);
  ASSERT_EQ(count(ui::test::byType<ActivityWings>()), 2u) << "the wings before were swapped in place";
  for (int i = 0; i < 6; ++i) frame();
  EXPECT_EQ(count(ui::test::byType<ActivityWings>()), 2u);
  EXPECT_EQ(seen<ActivityWings>(), Seen::full) << "the arriving wings are not fully there";
  for (int i = 0; i < 40; ++i) frame();
  EXPECT_EQ(count(ui::test::byType<ActivityWings>()), 1u) << "the wings before never went";
  // The same activity again, changed, keeps its wings.
  upload.content = ActivityContent::Download{"report.pdf", ActivityContent::Download::State::running, 52'000'000,
                                             100'000'000, 1.5e6, {}};
  live = {upload};
  vm->setClosedLayout(wingsOf(upload));
  director->judge();
  frame(0);
  EXPECT_EQ(count(ui::test::byType<ActivityWings>()), 1u);
}

// The bay a file over the closed notch wished for goes when the notch opens: left set, the
// notch would close again onto an empty bay and its taps would be passed over.
TEST_F(FacesFixture, OpeningTheNotchClearsTheBayTheClosedFaceWished) {
  DropPayload file;
  file.fileURLs = {"file:///tmp/report.pdf"};
  h->dragFiles(ui::test::byType<ActivityWings>(), DragEvent::Kind::enter, file);
  h->dragFiles(ui::test::byType<ActivityWings>(), DragEvent::Kind::move, file);
  frame();
  ASSERT_TRUE(vm->dropBay.peek());
  vm->openSurfaceProvider = [] { return ShellSurface::page("home"); };
  vm->open(std::nullopt);
  director->judge();
  for (int i = 0; i < 30 && count(ui::test::byType<DropBayPane>()) + count(ui::test::byType<ActivityWings>()) > 0; ++i)
    frame();
  ASSERT_EQ(count(ui::test::byType<DropBayPane>()) + count(ui::test::byType<ActivityWings>()), 0u) << "the closed face stayed";
  EXPECT_FALSE(vm->dropBay.peek()) << "the bay outlived the closed face";
  vm->close();
  EXPECT_EQ(vm->shellSurface().depth, ClosedFace::Depth::closed);
}

// The closed face going off the closed surface (the notch opening, or a peek turning into
// a card) lets held activities expire again and the island lean toward the pointer again
// whatever the drag watch says; the face coming back puts the drag watch's scale again.
// A face replaced while the closed surface stays does neither. (The last closed face going
// also forgets the carried file, so each face on screen is carried to afresh.)
TEST_F(FacesFixture, TheFaceGoingAsTheNotchOpensResumesTheHoldsAndTheLean) {
  const auto screen = vm->geometry().screenFrame;
  shell->fileDrags = FileDragWatch::watch({screen.midX(), screen.maxY()}, loop);
  // A file carried far below the notch: it counts, nothing near wants the bay.
  auto changes = std::make_shared<std::int64_t>(1);
  shell->fileDrags->changeCount = [changes] { return *changes; };
  shell->fileDrags->offersFile = [] { return true; };
  const auto carry = [&] {
    shell->fileDrags->pressed(*changes);
    ++*changes;
    shell->fileDrags->dragged({screen.midX(), screen.maxY() - 700}, false);
    ASSERT_TRUE(shell->fileDrags->carrying.peek());
  };
  int resumed = 0;
  shell->resumeHolds = [&resumed] { ++resumed; };
  auto settleFaces = [&] {
    director->judge();
    for (int i = 0; i < 40; ++i) frame();
  };
  struct Way {
    const char* what;
    std::function<void()> leave;
  } ways[] = {
      {"opened", [&] {
         vm->openSurfaceProvider = [] { return ShellSurface::page("home"); };
         vm->open(std::nullopt);
       }},
      {"peeked onto a card", [&] {
         vm->peekSurfaceProvider = [] { return std::optional(ShellSurface::card("ap-1", "approval")); };
         vm->peek();
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    resumed = 0;
    // The face comes on screen with the watch in hand.
    h.reset();
    h = std::make_unique<ui::test::Harness>(View(ShellRootView{vm, director, shell}), Size{880, 300});
    frame(0);
    carry();
    ASSERT_TRUE(vm->leanScale);
    EXPECT_EQ(vm->leanScale(), 0.0) << "the island leans while a file is carried";

    // Another kind of face while the closed surface stays: the one before goes, changing nothing.
    vm->peek();
    settleFaces();
    vm->close();
    settleFaces();
    ASSERT_EQ(count(ui::test::byType<ActivityWings>()), 1u);
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(vm->leanScale(), 0.0);

    way.leave();
    settleFaces();
    ASSERT_EQ(count(ui::test::byType<ActivityWings>()), 0u) << "the closed face stayed";
    EXPECT_EQ(resumed, 1) << "the holds stayed paused";
    EXPECT_EQ(vm->leanScale(), 1.0) << "the lean stayed scaled by the drag";

    vm->peekSurfaceProvider = nullptr;
    vm->close();
    settleFaces();
    ASSERT_EQ(count(ui::test::byType<ActivityWings>()), 1u);
    EXPECT_FALSE(shell->fileDrags->carrying.peek()) << "the carried file outlived the closed faces";
    carry();
    EXPECT_EQ(vm->leanScale(), 0.0) << "the face back did not scale the lean by the drag again";
  }
  shell->fileDrags->changeCount = nullptr;
  shell->fileDrags->offersFile = nullptr;
}

// Let go on a face of the Send row: a drag naming only another machine's file has nothing
// to send and slides back with its own line (not the line of a drag with no file, nor the
// bay's toast for one); a file of this machine sinks into the face and goes.
TEST_F(FacesFixture, ASendFaceSendsOnlyAFileItCanReadOffTheDrag) {
  DropStoreChoice choice;
  choice.environment = [](std::string_view key) -> std::optional<std::string> {
    if (key == kDropFakeVariable) return "1";
    return std::nullopt;
  };
  choice.makeInMemory = [this](FakeDropService::Start start) -> std::unique_ptr<DropService> {
    return std::make_unique<FakeDropService>(loop, start, clock.wallNow(), "UTC", "/tmp/halvo-none/Downloads");
  };
  DropStore store(std::move(choice), [](const std::string&) {});
  store.refresh();
  loop.runUntilIdle();
  shell->drop = [&store] { return &store; };
  director->bayTiles = [] { return ShellSurface::BayTiles{true, false}; };
  const auto toasts = ClosedToasts::forFace(shell, *vm);
  const auto here = std::filesystem::temp_directory_path() / ("send-face-" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(here) << "report";
  struct Case {
    const char* what;
    std::string url;
    bool sends;
  };
  const Case cases[] = {
      {"another machine's file", "file://elsewhere.example/tmp/report.pdf", false},
      {"a file of this machine", "file://" + here.string(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.lines.clear();
    // Over the closed notch the bay opens; held on Send, the Send row springs open.
    DropPayload file;
    file.fileURLs = {c.url};
    h->dragFiles(ui::test::byType<ActivityWings>(), DragEvent::Kind::enter, file);
    h->dragFiles(ui::test::byType<ActivityWings>(), DragEvent::Kind::move, file);
    frame();
    director->judge();
    for (int i = 0; i < 30; ++i) frame();
    ASSERT_TRUE(h->exists(ui::test::byText("Send")));
    h->dragFiles(ui::test::byText("Send"), DragEvent::Kind::enter, file);
    h->dragFiles(ui::test::byText("Send"), DragEvent::Kind::move, file);
    for (int i = 0; i < 40; ++i) frame();
    ASSERT_TRUE(h->exists(ui::test::byLabel("Copy a link"))) << "the Send row did not open";
    h->dragFiles(ui::test::byLabel("Copy a link"), DragEvent::Kind::move, file);
    h->dragFiles(ui::test::byLabel("Copy a link"), DragEvent::Kind::drop, file);
    frame();
    EXPECT_EQ(log.mention("Halvo Drop: nothing to send (no file could be read off the drag)"), !c.sends)
        << ::testing::PrintToString(log.lines);
    EXPECT_FALSE(log.mention("Halvo Drop: Send refused the drop (the drag carried no file)"));
    EXPECT_FALSE(toasts->showsBayToast());
    EXPECT_EQ(h->exists(ui::test::byType<SinkingFile>()), c.sends);
    if (c.sends) continue;  // the last: its landing keeps the bay
    // Carried away: the bay folds, the wings come back.
    h->dragFiles(ui::test::byType<DropBayPane>(), DragEvent::Kind::leave, file);
    for (int i = 0; i < 60; ++i) {
      frame();
      director->judge();
    }
    ASSERT_FALSE(vm->dropBay.peek());
  }
  std::filesystem::remove(here);
}

// A file still being carried toward the notch, far from it yet, holds an arriving Drop
// beside the notch; the arrival opens the notch once the file is let go elsewhere.
TEST_F(FacesFixture, AnArrivalWaitsWhileAFileIsCarriedTowardTheNotch) {
  DropArrival arrival;
  arrival.id = "arr-1";
  arrival.file = {"beach.jpg", 2'400'000, DropFileKind::photo};
  arrival.fromID = "ann";
  arrival.fromHandle = {"ann", 1234};
  arrival.state.kind = DropArrivalState::Case::new_;
  LiveActivity a;
  a.id = "drop.arrival";
  a.priority = 80;
  a.pinned = true;
  a.content = DropActivity{arrival};
  const auto screen = vm->geometry().screenFrame;
  shell->fileDrags = FileDragWatch::watch({screen.midX(), screen.maxY()}, loop);
  // Pressed far below the notch, then dragged: the drag pasteboard changed and offers a file.
  auto count = std::make_shared<std::int64_t>(1);
  shell->fileDrags->changeCount = [count] { return *count; };
  shell->fileDrags->offersFile = [] { return true; };
  shell->fileDrags->pressed(*count);
  *count = 2;
  shell->fileDrags->dragged({screen.midX(), screen.maxY() - 700}, false);
  ASSERT_TRUE(shell->fileDrags->carrying.peek());
  ASSERT_FALSE(shell->fileDrags->near.peek());
  live = {a};
  vm->setClosedLayout(wingsOf(a));
  director->judge();
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::closed);
  shell->fileDrags->released();
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::peek);
  shell->fileDrags->changeCount = nullptr;
  shell->fileDrags->offersFile = nullptr;
}

// Only an arrival that still wants the person (coming in, new, asking, failed, saved on
// another Mac) opens the notch; one already put away keeps it closed, even with the wings.
TEST_F(FacesFixture, OnlyAnArrivalThatWantsThePersonOpensTheNotch) {
  using S = DropArrivalState::Case;
  struct Case {
    S state;
    bool opens;
  } cases[] = {{S::autoSaved, false}, {S::saved, false}, {S::saving, false}, {S::new_, true},
               {S::asks, true},       {S::failed, true}, {S::downloading, true}, {S::savedOnOtherMac, true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    DropArrival arrival;
    arrival.id = "arr-" + std::to_string(++n);
    arrival.file = {"beach.jpg", 2'400'000, DropFileKind::photo};
    arrival.fromID = "ann";
    arrival.fromHandle = {"ann", 1234};
    arrival.state.kind = c.state;
    LiveActivity a;
    a.id = "drop.arrival." + std::to_string(n);
    a.priority = 80;
    a.content = DropActivity{arrival};
    live = {a};
    vm->setClosedLayout(wingsOf(a));
    director->judge();
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(vm->state() == NotchViewModel::PanelState::peek, c.opens);
    vm->close();
    for (int i = 0; i < 10; ++i) frame();
    ASSERT_EQ(vm->state(), NotchViewModel::PanelState::closed);
  }
}

TEST_F(FacesFixture, APeekOpenedAsTheWingsGlowFadesKeepsItsGlow) {
  // The wings lit the island when they came; their glow goes off after its moment unless
  // the notch is out. Hovering late in that moment: the wings' face leaves, and its glow
  // must not go off under the peek.
  auto glow = [&] { return island->model()->glowSpring().target(); };
  const double lit = glow();
  ASSERT_GT(lit, 0);
  frame(0.2);  // the fixture's first second and this: 1.2 s of the 1.4 s moment
  ASSERT_NEAR(glow(), lit, 1e-9);
  vm->peek();
  director->judge();
  frame(0);
  for (int i = 0; i < 60; ++i) {
    frame();
    ASSERT_NEAR(glow(), lit, 1e-9) << "frame " << i;
  }
  // Back to the wings, a new face: the glow comes for its moment again and then goes.
  vm->close();
  director->judge();
  frame(0);
  EXPECT_NEAR(glow(), lit, 1e-9);
  for (int i = 0; i < 20; ++i) frame(0.1);
  EXPECT_NEAR(glow(), 0, 1e-9);
}

TEST_F(FacesFixture, AFaceKeepingItsLastPaneActsOnNothing) {
  // One face alone, born for the wings, while the rules come to want the peek: it keeps
  // its wings and leaves the bay, the glow and the memory to the face that would act.
  h.reset();
  h = std::make_unique<ui::test::Harness>(View(LoneFace{director, shell}), Size{880, 300});
  frame(0);
  auto glow = [&] { return island->model()->glowSpring().target(); };
  ASSERT_GT(glow(), 0);  // lit for its moment
  const auto wingsKey = ClosedPanes::Pane::wings(live.front()).key();
  ASSERT_TRUE(director->memory()->shown);
  ASSERT_EQ(director->memory()->shown->key, wingsKey);

  vm->peek();
  director->judge();
  frame(0);
  EXPECT_NE(seen<ActivityWings>(), Seen::none);
  EXPECT_EQ(seen<ActivityPeek>(), Seen::none);
  // A file comes near the notch: the bay is not this face's to open.
  const auto screen = vm->geometry().screenFrame;
  const platform::Point top{screen.midX(), screen.maxY()};
  shell->fileDrags = FileDragWatch::watch(top, loop);
  shell->fileDrags->moved(top, true, false);
  frame();
  EXPECT_FALSE(vm->dropBay.peek());
  // Nor is the peek's glow: the wings' glow goes off after its moment as it would closed.
  for (int i = 0; i < 20; ++i) frame(0.1);
  EXPECT_NEAR(glow(), 0, 1e-9);
  EXPECT_EQ(director->memory()->shown->key, wingsKey);
  EXPECT_NE(seen<ActivityWings>(), Seen::none);
}

// How a pane comes after the panes the island showed before it: first with none before
// (or only itself), else growing unless the earlier pane was larger by more than a point².
TEST(ClosedFaceArrival, FollowsTheEarlierPanesArea) {
  using C = FocusIn::Change;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, double>> shown;  // in the order the island showed them
    std::string key;
    double area;
    C arrival;
  } cases[] = {
      {"nothing shown yet", {}, "wings:a", 6000, C::first},
      {"the same pane again", {{"wings:a", 6000}}, "wings:a", 6000, C::first},
      {"out of smaller wings", {{"wings:a", 6000}}, "peek:a", 54000, C::growing},
      {"back out of a larger peek", {{"wings:a", 6000}, {"peek:a", 54000}}, "wings:a", 6000, C::shrinking},
      {"once shown, still after the pane before it", {{"wings:a", 6000}, {"peek:a", 54000}}, "peek:a", 54000,
       C::growing},
      {"the same size", {{"peek:a", 54000}}, "peek:b", 54000, C::growing},
      {"larger by less than a point²", {{"peek:a", 54000.5}}, "peek:b", 54000, C::growing},
      {"larger by more", {{"peek:a", 54001.5}}, "peek:b", 54000, C::shrinking},
  };
  for (const auto& c : cases) {
    ClosedFaceMemory memory;
    for (const auto& [key, area] : c.shown) memory.show(key, area);
    EXPECT_EQ(memory.arrival(c.key, c.area), c.arrival) << c.what;
  }
}

// The rows of each pane enter by how it came after the pane before it, not by the last
// change of the surface (every closed pane is the same surface): the hover's peek grows
// out of the wings and the wings shrink back out of it; a notch's first pane comes first.
TEST_F(FacesFixture, EachPaneEntersByHowItFollowsThePaneBefore) {
  // The opacity of the text drawn inside a pane of type T.
  auto within = [&](const ui::test::Query& q, const std::type_info& pane) {
    for (const auto& n : h->findAll(q))
      for (const auto* p = n.raw()->parent; p; p = p->parent)
        if (p->view->type() == pane) return n.opacity();
    ADD_FAILURE() << "nothing drawn in the pane";
    return -1.0;
  };
  const auto title = ui::test::byText("report.pdf");  // the peek's first row
  const auto figure = ui::test::byText("42%");        // the wings, whole
  const auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) frame();
  };
  // Wings to peek: growing, its first row waits 0.06 s.
  ASSERT_EQ(director->change(), FocusIn::Change::first);
  vm->peek();
  director->judge();
  frame(0);
  frames(3);  // 0.05 s
  EXPECT_EQ(within(title, typeid(ActivityPeek)), 0) << "the peek's rows came as the first pane's";
  frames(2);  // 0.083 s
  EXPECT_GT(within(title, typeid(ActivityPeek)), 0);
  frames(60);

  // Peek to wings: shrinking, 0.03 s.
  vm->close();
  director->judge();
  frame(0);
  frames(1);  // 0.017 s
  EXPECT_EQ(within(figure, typeid(CompactWings)), 0) << "the wings came as the first pane";
  frames(2);  // 0.05 s
  EXPECT_GT(within(figure, typeid(CompactWings)), 0) << "the wings came as a growing pane";
  frames(60);

  // A notch whose surface changed since it was made (opened and closed) showing its first pane.
  h.reset();
  ShellIsland other(std::make_unique<ManualFrameDriver>(), false, 200, 32);
  auto fresh = std::make_shared<ShellDirector>(vm, other.model());
  vm->openSurfaceProvider = [] { return ShellSurface::page("home"); };
  vm->open(std::nullopt);
  fresh->judge();
  vm->close();
  fresh->judge();
  ASSERT_NE(fresh->change(), FocusIn::Change::first);
  h = std::make_unique<ui::test::Harness>(View(LoneFace{fresh, shell}), Size{880, 300});
  frame(0);
  frames(1);
  EXPECT_GT(within(figure, typeid(CompactWings)), 0) << "the first pane waited as the surface's change";
}

// Each closed face holds its own place on its notch's drag watch from its coming on screen
// to its going: the hover's peek and the wings leaving beside it hold two, the peek alone
// one of its own, and none is left once the notch opens.
TEST_F(FacesFixture, EachFaceHoldsItsOwnPlaceOnTheDragWatch) {
  const auto screen = vm->geometry().screenFrame;
  const auto drags = FileDragWatch::watch({screen.midX(), screen.maxY()}, loop);
  ASSERT_EQ(drags->faces.size(), 1u);
  const auto wings = *drags->faces.begin();
  vm->peek();
  director->judge();
  frame(0);
  EXPECT_EQ(drags->faces.size(), 2u) << "the peek's face shares the wings' place";
  for (int i = 0; i < 40; ++i) frame();
  ASSERT_EQ(drags->faces.size(), 1u) << "the wings' face kept its place after going";
  EXPECT_NE(*drags->faces.begin(), wings);
  vm->openSurfaceProvider = [] { return ShellSurface::page("home"); };
  vm->open(std::nullopt);
  director->judge();
  for (int i = 0; i < 40; ++i) frame();
  EXPECT_TRUE(drags->faces.empty());
  vm->close();
  director->judge();
  for (int i = 0; i < 40; ++i) frame();
  EXPECT_EQ(drags->faces.size(), 1u);
}

// A closed face with no island to read the housing from takes the notch's own measures,
// radius 10; a measure that is not a number is refused (logged) as 0.
TEST(ClosedFaceWithoutAnIsland, TakesTheNotchsMeasuresForItsHousing) {
  struct Case {
    const char* what;
    double width, height;
    IslandHousing housing;
  } cases[] = {
      {"the notch's measures", 190, 33, {190, 33, 10}},
      {"a width that is not a number", std::numeric_limits<double>::quiet_NaN(), 33, {0, 33, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    halvo::test::PanelFixture panel;
    auto g = panel.vm->geometry();
    g.notchWidth = c.width;
    g.notchHeight = c.height;
    EXPECT_EQ(ClosedFace::notchHousing(g), c.housing);
    EXPECT_EQ(panel.log.mention("refused a housing width"), std::isnan(c.width));
  }
  // The notch's director without an island sizes nothing; its closed face draws the wings
  // beside the notch's housing.
  halvo::test::PanelFixture panel;
  auto shell = std::make_shared<ShellEnvironment>();
  shell->loop = &panel.loop;
  const auto a = downloadActivity();
  shell->liveActivities = [a] { return std::vector<LiveActivity>{a}; };
  panel.vm->setClosedLayout(wingsOf(a));
  auto director = std::make_shared<ShellDirector>(panel.vm, nullptr);
  const auto housing = ClosedFace::notchHousing(panel.vm->geometry());
  const auto want = ClosedPanes::Pane::wings(a).target(housing, ActivityFaceTable{}, {});
  EXPECT_EQ(director->target().width, want.width);
  ui::test::Harness h(View(LoneFace{director, shell}), Size{880, 300});
  h.settle();
  h.advance(1);
  h.settle();
  const auto wings = h.get(ui::test::byType<ActivityWings>()).frame();
  EXPECT_DOUBLE_EQ(wings.width(), want.width);
  EXPECT_DOUBLE_EQ(wings.height(), housing.height);
  EXPECT_TRUE(h.exists(ui::test::byText("42%")));
  // With the housing alone the director asks for the housing's own corners.
  ClosedLayout bare;
  panel.vm->setClosedLayout(bare);
  director->judge();
  EXPECT_EQ(director->target().radius, ClosedFace::kNotchRadius);
}

}  // namespace
}  // namespace halvo
