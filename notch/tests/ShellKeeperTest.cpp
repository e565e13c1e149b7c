// The window keeper's frames and rects, the open landing's order, pin holds, arrival
// lights and glow tones, and the uri-list reader of drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "drop/model/DropActivity.hpp"
#include "kit/ShellIsland.hpp"
#include "notch/ClosedGlow.hpp"
#include "codes/CodeOfferHueColors.hpp"
#include "notch/faces/drop/DropHueColors.hpp"
#include "notch/SnapPicker.hpp"
#include "notch/DropFiles.hpp"
#include "notch/NoticeHolder.hpp"
#include "notch/OpenLanding.hpp"
#include "notch/ShellDirector.hpp"
#include "notch/ShellWindowKeeper.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "passwords/offer/PasswordsOffer.hpp"

namespace halvo {
namespace {

using platform::Rect;

// The id is the same in every call, so two downloads made with different states stand for one
// activity that changed phase. The arrival light test relies on this, since its keys begin with
// "dl".
LiveActivity shellKeeperDownload(ActivityContent::Download::State state = ActivityContent::Download::State::running) {
  LiveActivity a;
  a.id = "dl";
  ActivityContent::Download d;
  d.name = "report.pdf";
  d.state = state;
  d.bytesSoFar = 42;
  d.totalBytes = 100;
  a.content = d;
  return a;
}
ClosedLayout shellKeeperWings(LiveActivity a) {
  ClosedLayout l;
  l.wings.kind = ClosedLayout::Wings::Kind::activity;
  l.wings.activity = std::move(a);
  return l;
}

// A window keeper on a window that is only the rectangle `frame`: the keeper reads and sets it
// through callbacks. Two kinds of time are kept apart here. Island frames run only when a test
// drives them with frames() or rest(), while timers run when a test advances the clock and drains
// the loop, so a test can let one pass without the other.
struct KeeperFixture : ::testing::Test, halvo::test::PanelFixture {
  ManualFrameDriver* driver = nullptr;
  std::unique_ptr<ShellIsland> island;
  std::unique_ptr<ShellDirector> director;
  Rect frame{0, 0, 880, 700};
  int frameSets = 0, rectChanges = 0;
  std::optional<Rect> gives;  // the window system places the window elsewhere
  std::shared_ptr<ShellWindowKeeper> keeper;

  KeeperFixture() {
    auto d = std::make_unique<ManualFrameDriver>();
    // The raw pointer is taken before the driver moves into the island, which owns it from then
    // on; it is valid as long as the island lives.
    driver = d.get();
    island = std::make_unique<ShellIsland>(std::move(d), false, 200, 32);
    director = std::make_unique<ShellDirector>(vm, island->model());
    keeper = ShellWindowKeeper::make({[this] { return frame; },
                                      [this](const Rect& r) {
                                        ++frameSets;
                                        // With `gives` set, the window ends up there whatever was
                                        // asked for, which plays a window system that overrules
                                        // the request.
                                        frame = gives.value_or(r);
                                      },
                                      [this] { ++rectChanges; }},
                                     island->model(), vm, "Built-in Retina Display", loop);
    // Every test therefore starts with the closed window already fitted and its rects applied.
    keeper->settle();
    keeper->applyRects();
  }
  const Rect& screen() const { return vm->geometry().screenFrame; }
  // The order matters: the director first brings the island in line with the panel, then the
  // keeper sizes the window to that island, and the rects are applied last, on the settled window.
  void judge() {
    director->judge();
    keeper->settle();
    keeper->applyRects();
  }
  // Stops early once the driver has nothing left to animate, so the count is a limit: rest()
  // allows up to 600 frames, ten seconds of animation at 60 a second.
  void frames(int n) {
    for (int i = 0; i < n && driver->running; ++i) driver->run(1.0 / 60, 1);
  }
  void rest() { frames(600); }
};

TEST(ShellWindowKeeperRules, WidthsAndHitRects) {
  // The width gains 28 points and is rounded up to an even number, so both halves are whole: 101 +
  // 28 = 129 becomes 130, while 100 + 28 = 128 stays.
  EXPECT_EQ(ShellWindowKeeper::fittedWidth(101), 130);
  EXPECT_EQ(ShellWindowKeeper::fittedWidth(100), 128);
  EXPECT_EQ(ShellWindowKeeper::fittedWidth(0), 28);
  const Rect open = ShellWindowKeeper::openFrame({0, 0, 1512, 982});
  const double h = 682;  // max(622, 460 + 50) + 60
  // The window is centred and hangs from the top in coordinates that grow upwards: x = 1512 / 2 -
  // 440 = 316, and y = 982 - 682 = 300 puts its upper edge at 982.
  EXPECT_EQ(open, (Rect{756 - 440, 982 - h, 880, h}));
  // The margin widens the rect on the left, the right and below, not above, where the island meets
  // the screen's edge. The sheet adds to the height alone: 32 + 4 + 10 = 46.
  EXPECT_EQ(ShellWindowKeeper::hitRect({-50, 0, 100, 32}, 4, 10), (Rect{-54, 0, 108, 46}));
  EXPECT_EQ(ShellWindowKeeper::hitRect({-50, 0, 100, 32}, 4, -3), (Rect{-54, 0, 108, 36}));  // no negative sheet
  // An empty island still gets a rect made of the margin alone: 8 to each side and 8 down.
  EXPECT_EQ(ShellWindowKeeper::hitRect({}, 8, 0), (Rect{-8, 0, 16, 8}));
}

TEST_F(KeeperFixture, TheClosedWindowFitsTheIslandAndHangsCentred) {
  const auto bounds = island->model()->frame.peek().islandPath().bounds();
  // The window stays centred on the housing, so an island that reaches further on one side needs
  // twice its longer half, not its own width.
  const double half = std::max(bounds.maxX(), -bounds.minX());
  EXPECT_EQ(frame.width(), ShellWindowKeeper::fittedWidth(2 * half));
  EXPECT_EQ(frame.height(), std::ceil(bounds.maxY() + 14));
  EXPECT_EQ(frame.midX(), screen().midX());
  EXPECT_EQ(frame.maxY(), screen().maxY());
  // A bare housing at rest: hover hugs the housing, clicks follow the outline.
  const auto hover = *keeper->hoverRect();
  // The 200-point housing plus 4 on each side; the height stays the housing's 32, with no margin
  // below.
  EXPECT_EQ(hover.width(), 208);
  EXPECT_EQ(hover.height(), 32);
  // Unlike the hover rect, the click rect reaches 4 points below the outline.
  EXPECT_EQ(keeper->interactiveRect().height(), bounds.maxY() + 4);
}

TEST_F(KeeperFixture, AGrowingIslandWidensAtOnceAndShrinksOnlyAtRest) {
  const double closedWidth = frame.width();
  vm->setClosedLayout(shellKeeperWings(shellKeeperDownload()));
  keeper->settle();
  EXPECT_GT(frame.width(), closedWidth);  // at once, before a frame ran
  // The target reading gives the outline the springs are heading for, so the expected size does
  // not depend on how far the animation has come.
  const auto target = island->model()->frameAt(0, IslandModel::Reading::target, true, std::nullopt).islandPath().bounds();
  rest();
  // The rule of fittedWidth written out. No settle is called after rest(), so the keeper must have
  // noticed the resting island on its own.
  EXPECT_EQ(frame.width(), 2 * std::ceil((2 * std::max(target.maxX(), -target.minX()) + 28) / 2));
  const double wide = frame.width();
  vm->setClosedLayout(ClosedLayout{});
  keeper->settle();
  // Three frames start the shrink without finishing it. Fitting now would cut off an island that
  // is still drawn wider than its target.
  frames(3);
  keeper->settle();
  EXPECT_EQ(frame.width(), wide);  // still moving: kept
  EXPECT_TRUE(keeper->shrinkPending());
  rest();
  EXPECT_EQ(frame.width(), closedWidth);  // the body rested: fitted
  EXPECT_FALSE(keeper->shrinkPending());
}

// The glow is one of the island's springs and part of what it draws: its band reaches 45
// points past the island, so it grows the window at once; a window wider than the glow
// waits for it to rest before it is fitted, and the glow gone, the window fits the island.
TEST_F(KeeperFixture, AGlowOnItsWayKeepsTheWindowUntilItRests) {
  auto& model = *island->model();
  const Rect fitted = frame;
  // Widened by 100 on each side, so the centre stays and only the width is wrong. This gives the
  // keeper something to shrink while the glow moves.
  frame = Rect{fitted.minX() - 100, fitted.minY(), fitted.width() + 200, fitted.height()};
  model.setGlow(0.5, false);
  // Without a moving glow the checks below would prove nothing about waiting for it.
  ASSERT_FALSE(model.glowSpring().isIdle());
  keeper->settle();
  const auto glow = model.frameAt(0, IslandModel::Reading::target, true, std::nullopt).drawnBounds();
  // Makes sure the glow really needs a taller window, so the height check that follows sees a true
  // growth.
  ASSERT_GT(glow.maxY(), fitted.height());
  EXPECT_EQ(frame.width(), fitted.width() + 200) << "fitted while the glow moves";
  // Width and height are judged apart in one settle: the height grows at once, while the surplus
  // width waits for rest.
  EXPECT_EQ(frame.height(), std::ceil(glow.maxY() + 14)) << "the glow is clipped";
  EXPECT_TRUE(keeper->shrinkPending());
  rest();
  EXPECT_EQ(frame.width(), ShellWindowKeeper::fittedWidth(2 * std::max(glow.maxX(), -glow.minX())));
  EXPECT_EQ(frame.height(), std::ceil(glow.maxY() + 14));
  EXPECT_EQ(frame.midX(), screen().midX());
  // Fading reverses the case: the target no longer needs the height, but the glow is still drawn,
  // so the height must hold until the spring rests.
  model.setGlow(0, false);
  keeper->settle();
  EXPECT_EQ(frame.height(), std::ceil(glow.maxY() + 14)) << "cut while the glow fades";
  rest();
  EXPECT_EQ(frame, fitted);
}

TEST_F(KeeperFixture, AnIslandThatNeverRestsIsCutAfterASecondAndAHalf) {
  const double closedWidth = frame.width();
  vm->setClosedLayout(shellKeeperWings(shellKeeperDownload()));
  keeper->settle();
  vm->setClosedLayout(ClosedLayout{});
  keeper->settle();
  // The driver is not run in this test, so the island can never come to rest and only the timer
  // can end the wait. The line count marks the log before any cut.
  const auto lines = log.lines.size();
  // Repeated settles push the cut back.
  for (int i = 0; i < 3; ++i) {
    advance(1.0);
    loop.runUntilIdle();
    keeper->settle();
  }
  EXPECT_EQ(log.lines.size(), lines);
  // The loop above spent three seconds without a cut, since no gap between settles reached 1.5 s.
  // Now 1.6 s pass with no settle in between, and the cut comes.
  advance(1.6);
  loop.runUntilIdle();
  ASSERT_GT(log.lines.size(), lines);
  EXPECT_EQ(log.lines.back(),
            "Halvo window: no frame settled the island on 'Built-in Retina Display' in 1.5 s; cutting the closed window to "
            "its target");
  // The closed width is back although no frame ran.
  EXPECT_EQ(frame.width(), closedWidth);
}

TEST_F(KeeperFixture, OpenTakesTheFixedFrameAndAMisplacedWindowIsLogged) {
  vm->open(std::nullopt);
  judge();
  EXPECT_EQ(frame, ShellWindowKeeper::openFrame(screen()));
  // The window system puts the closed window elsewhere: logged, not corrected.
  gives = Rect{10, 10, 100, 40};
  // Closing from the open frame asks for a smaller window, and the fake window answers with the
  // small rect in `gives`.
  vm->close();
  judge();
  // Two seconds are longer than the 1.5 s an island without frames is waited for, so a shrink that
  // waits for rest has been asked for by then.
  advance(2);
  loop.runUntilIdle();
  bool logged = false;
  // Only the beginning and the end of the line are matched. The frame asked for is left out, and
  // the one given is spelled out to one decimal.
  for (const auto& line : log.lines)
    logged = logged || (line.starts_with("Halvo window: asked for (") &&
                        line.ends_with("on 'Built-in Retina Display', AppKit gave (10.0, 10.0, 100.0, 40.0); the notch "
                                       "will sit off centre"));
  EXPECT_TRUE(logged);
}

// A system panel steps the open notch aside and answers before a frame drew the close:
// the notch opens again while its island still holds the closed target, and the open
// pane's target comes back only once its height is measured.
TEST_F(KeeperFixture, ClicksFollowAnOpenIslandThatClosedAndCameBackBetweenTwoFrames) {
  auto& model = *island->model();
  vm->open(std::nullopt);
  keeper->settle();
  // Stands for the open pane reporting its measured size; until then the island has no open target
  // to aim at.
  model.present(600, 320, 28);
  rest();
  const Rect open = keeper->interactiveRect();
  ASSERT_GT(open.height(), 300);

  // No frame runs from here until the second present(), so the panel closes and reopens while the
  // island is still drawn open and only its target changes.
  vm->close();
  model.restOnHousing();
  keeper->settle();
  keeper->applyRects();
  vm->open(std::nullopt);
  keeper->settle();
  keeper->applyRects();
  // The precondition of the case: the click rect now has the closed size and would stay too small
  // if nothing refreshed it later.
  ASSERT_LT(keeper->interactiveRect().height(), 60);  // read while the target was the closed one
  const int changes = rectChanges;
  model.present(600, 320, 28);
  frames(2);
  // The island ends where it was drawn all along, so a keeper that looked only for a change in the
  // drawn shape would miss that its rect is out of date. The change count confirms that the window
  // is told as well.
  EXPECT_EQ(keeper->interactiveRect(), open);
  EXPECT_GT(rectChanges, changes);  // the window was told to take the new region
}

// The window's click region is the hit test: a side circle takes clicks on itself and up
// to 4 points around it, the sheet below the island all its height.
TEST_F(KeeperFixture, TheClickRegionHoldsWhatTheHitTestHolds) {
  auto& model = *island->model();
  model.showSideCircle(IslandSide::right, 14, 7);
  vm->activityDetailOpen.set(true);
  vm->activityDetailHeight.set(60);
  rest();
  keeper->settle();
  const auto region = keeper->hitRegion();
  // The region is a list of rects, and a point is taken if any one of them holds it.
  const auto inRegion = [&](platform::Point p) {
    return std::any_of(region.begin(), region.end(), [&](const Rect& r) { return r.contains(p); });
  };
  const auto circle = model.frame.peek().side(IslandSide::right);
  ASSERT_EQ(circle.radius, 14);
  const double mid = frame.width() / 2;
  // The island's coordinates have x = 0 at its centre, the window's at its left edge, so half the
  // window's width is added. Y needs no shift.
  const platform::Point centre{mid + circle.centre.x, circle.centre.y};
  const auto ext = model.drawnExtent();
  struct Case {
    const char* where;
    platform::Point at;
    bool taken;
  };
  // With a radius of 14, a point 16 from the centre is 2 outside the circle and within the 4-point
  // reach, and one at 20 is 6 outside and beyond it. The sheet is 60 high, so 50 below the island
  // is inside it and 70 is past it and the margin.
  const Case cases[] = {
      {"the circle's centre", centre, true},
      {"2 pt beyond the circle", {centre.x + 16, centre.y}, true},
      {"6 pt beyond the circle", {centre.x + 20, centre.y}, false},
      {"in the sheet", {mid, ext.bottom + 50}, true},
      {"below the sheet", {mid, ext.bottom + 70}, false},
      {"beside the sheet", {mid + ext.right + 8, ext.bottom + 50}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keeper->contains(c.at), c.taken) << c.where;
    EXPECT_EQ(inRegion(c.at), c.taken) << c.where;
  }
  // Samples the middle of every point of the window. Rects can only approximate a curved outline,
  // so a sample is skipped if a neighbour one point away gets a different answer from the hit
  // test; away from such edges the two must agree exactly.
  for (double y = 0.5; y < frame.height(); y += 1)
    for (double x = 0.5; x < frame.width(); x += 1) {
      const bool on = keeper->contains({x, y});
      if (keeper->contains({x - 1, y}) != on || keeper->contains({x + 1, y}) != on ||
          keeper->contains({x, y - 1}) != on || keeper->contains({x, y + 1}) != on)
        continue;
      ASSERT_EQ(inRegion({x, y}), on) << x << "," << y;
    }
}

TEST_F(KeeperFixture, TheDetailSheetExtendsTheWindowRectsAndHits) {
  const double h = frame.height();
  vm->activityDetailOpen.set(true);
  vm->activityDetailHeight.set(120);
  keeper->settle();
  keeper->applyRects();
  EXPECT_EQ(frame.height(), h + 120);
  const auto mid = frame.width() / 2;
  // Y = 100 is far below the closed island, so only the sheet can take this point. X = 1 lies in
  // the window's side margin, which the sheet does not reach.
  EXPECT_TRUE(keeper->contains({mid, 100}));
  EXPECT_FALSE(keeper->contains({1, 100}));
  vm->activityDetailHeight.set(-5);  // not a height: none
  keeper->settle();
  EXPECT_EQ(frame.height(), h);
}

// The rules are switched on from the weakest to the strongest and the earlier ones mostly stay on,
// so each check shows the newcomer winning over those below it. From the top: snap, first run,
// agent card, pinned screen, notice, then the page.
TEST(OpenLanding, FirstRuleThatNamesASurfaceWins) {
  halvo::test::PanelFixture f;
  OpenLanding landing;
  landing.vm = f.vm;
  std::optional<int> step;
  std::optional<std::pair<std::string, std::string>> card;
  std::optional<std::string> notice;
  // The callbacks capture the locals by reference, so assigning `step`, `card` or `notice` later
  // is enough to switch a rule on.
  landing.firstRunStep = [&](const NotchViewModel&) { return step; };
  landing.agentCard = [&](const NotchViewModel&) { return card; };
  landing.notice = [&](const NotchViewModel&) { return notice; };
  f.vm->pageID.set("work");
  EXPECT_EQ(landing.surface(), ShellSurface::page("work"));  // the panel's own page
  landing.pager = [](const NotchViewModel& v) { return ShellSurface::page(*v.pageID.peek() + " (paged)"); };
  EXPECT_EQ(landing.surface(), ShellSurface::page("work (paged)"));  // the pager's, when it has one
  notice = "day2";
  EXPECT_EQ(landing.surface(), ShellSurface::notice("day2"));
  f.vm->setScreen(WidgetKind::notes);
  f.vm->pinnedOpen.set(true);
  EXPECT_EQ(landing.surface(), ShellSurface::screen(WidgetKind::notes));
  card = std::pair<std::string, std::string>{"ap1", "question"};
  EXPECT_EQ(landing.surface(), ShellSurface::card("ap1", "question"));
  // Step 0 is a real step: the rule asks whether the optional holds a value, not whether the
  // number is non-zero.
  step = 0;
  EXPECT_EQ(landing.surface(), ShellSurface::firstRun(0));
  SnapPicker::enterOpening(f.vm);
  EXPECT_EQ(landing.surface(), ShellSurface::snap());
  // Two separate ways lead to the snap surface. The opening one is taken back before snapMode is
  // set, so the second check cannot pass because of the first.
  SnapPicker::leaveOpening(f.vm.get());
  f.vm->snapMode.set(true);
  EXPECT_EQ(landing.surface(), ShellSurface::snap());
}

ActivityContent shellKeeperWorking(AgentKind agent) {
  AgentWorking w;
  w.agent = agent;
  return ActivityContent{w};
}
ActivityContent shellKeeperPrompt(AgentKind agent) {
  AgentPrompt p;
  p.prompt.agent = agent;
  return ActivityContent{p};
}
ActivityContent shellKeeperLogin(CodeOfferHue hue) {
  PasswordsOffer o;
  o.hue = hue;
  return ActivityContent{o};
}
// The hue is always pink and `group` changes only the recipient, so the glow's colour in the table
// turns on the phase, the number saved and the kind of recipient.
ActivityContent shellKeeperSend(DropSendPhase::Case phase, std::int64_t saved, bool group) {
  DropTransfer t;
  t.id = "s1";
  t.to = group ? DropRecipient::toGroup("g1") : DropRecipient::toFriend("f1");
  t.hue = DropHue::pink;
  t.phase = {phase, 0, 0, DropReceipts{1, saved, saved, 0, std::nullopt}, std::nullopt};
  return ActivityContent{DropActivity{t}};
}
ActivityContent shellKeeperArrival(DropHue hue) {
  DropArrival a;
  a.id = "a1";
  a.hue = hue;
  return ActivityContent{DropActivity{a}};
}

TEST(ArrivalLight, ARunningDownloadGlowsAndADoneOneSweepsOnce) {
  using S = ActivityContent::Download::State;
  // The set is carried from call to call and updated by each one. It is what makes a sweep happen
  // once, so the calls below depend on their order.
  std::set<std::string> seen;
  const std::vector<LiveActivity> running{shellKeeperDownload(S::running)};
  EXPECT_TRUE(ArrivalLight::runs(shellKeeperWings(shellKeeperDownload(S::running)), running, seen).empty());
  // A running download gives no sweep, yet its phase is recorded.
  EXPECT_TRUE(seen.contains("dl:download:live"));
  const std::vector<LiveActivity> done{shellKeeperDownload(S::finished)};
  const auto runs = ArrivalLight::runs(shellKeeperWings(shellKeeperDownload(S::finished)), done, seen);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].tint, Tint::of(GlowColors::cyan));
  EXPECT_EQ(runs[0].duration, 0.9);
  EXPECT_EQ(runs[0].delay, 0);
  EXPECT_EQ(seen, (std::set<std::string>{"dl:download:done"}));  // the live key left with its phase
  EXPECT_TRUE(ArrivalLight::runs(shellKeeperWings(shellKeeperDownload(S::finished)), done, seen).empty());  // once
  // Gone from the list and posted again: it lights again.
  ArrivalLight::runs(ClosedLayout{}, {}, seen);
  // Keys of activities missing from the list are dropped, which lets a later download with the
  // same id sweep again.
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(ArrivalLight::runs(shellKeeperWings(shellKeeperDownload(S::finished)), done, seen).size(), 1u);

  struct Tone {
    const char* name;
    ActivityContent content;
    PaletteColor colour;
    double level;
  };
  // Level 1 goes with a colour of the activity's own, 0.4 with plain white. A send turns green
  // only if it is uploaded, saved by someone and addressed to a friend; each of the other send
  // rows breaks one of these conditions and keeps the hue's first colour.
  const Tone tones[] = {
      {"running download", shellKeeperDownload(S::running).content, GlowColors::cyan, 1},
      {"paused download", shellKeeperDownload(S::paused).content, GlowColors::white, 0.4},
      {"volume", ActivityContent::Volume{}, GlowColors::white, 0.4},
      {"charging on battery", ActivityContent::Charging{40, false}, GlowColors::white, 0.4},
      {"charging plugged in", ActivityContent::Charging{40, true}, Palette::green, 1},
      {"codex at work", shellKeeperWorking(AgentKind::codex), Palette::swatch(Palette::Agent::codex), 1},
      {"copilot asks", shellKeeperPrompt(AgentKind::copilot), Palette::swatch(Palette::Agent::copilot), 1},
      {"login offer", shellKeeperLogin(CodeOfferHue::green), codeOfferTone(CodeOfferHue::green), 1},
      {"Drop send on its way", shellKeeperSend(DropSendPhase::Case::sending, 1, false), dropTriad(DropHue::pink)[0], 1},
      {"Drop send saved by a friend", shellKeeperSend(DropSendPhase::Case::uploaded, 1, false), Palette::green, 1},
      {"Drop send saved in a group", shellKeeperSend(DropSendPhase::Case::uploaded, 1, true), dropTriad(DropHue::pink)[0], 1},
      {"Drop send nobody saved", shellKeeperSend(DropSendPhase::Case::uploaded, 0, false), dropTriad(DropHue::pink)[0], 1},
      {"Drop arrival", shellKeeperArrival(DropHue::mint), dropTriad(DropHue::mint)[0], 1},
  };
  for (const auto& t : tones) {
    const auto tone = ClosedGlow::tone(t.content);
    EXPECT_EQ(tone.tint, Tint::of(t.colour)) << t.name;
    EXPECT_EQ(tone.level, t.level) << t.name;
  }
  EXPECT_EQ(ClosedGlow::off(), (ClosedGlow{Tint::of(GlowColors::white), 0, false, false}));
}

TEST(DropFiles, UriListsOfOtherPrograms) {
  // The second argument is this machine's own name. An empty host, "localhost" and that name all
  // count as local, and a file on any other host is refused.
  const auto list = readUriList(
      "# a comment\r\nfile:///home/ann/My%20File.pdf\r\nfile://localhost/tmp/a\r\nfile://thishost/tmp/b\r\n"
      "file://elsewhere/tmp/c\r\nhttps://example.com/x\r\nfile:///bad%zz\r\nfile:///cut%2\r\nfile:///nul%00x\r\n"
      "file:///latin%E9\r\n\r\nfile:///caf%C3%A9",
      "thishost");
  EXPECT_EQ(list.files, (std::vector<std::string>{"/home/ann/My File.pdf", "/tmp/a", "/tmp/b", "/café"}));
  // One reason for each refused line, in the list's order; the comment and the blank line give
  // neither a file nor a refusal. "%E9" decodes to a single byte that cannot stand alone in UTF-8,
  // whereas "%C3%A9" is a whole "é".
  EXPECT_EQ(list.refused,
            (std::vector<std::string>{"a file of another host", "not a file URL", "a bad percent escape",
                                      "a cut percent escape", "a NUL in the path", "a path that is not UTF-8"}));
  EXPECT_TRUE(readUriList("", "h").files.empty());
  EXPECT_EQ(readUriList("file:///a\nfile:///b", "h").files, (std::vector<std::string>{"/a", "/b"}));  // bare LF too
}

// A dropped file URL names the file every other reader of file URLs (pastes, the clipboard,
// the file chooser) finds in it.
TEST(DropFiles, ReadAsEveryOtherReaderReadsAFileURL) {
  for (const std::string url : {"file:///latin%E9", "file:///a/../b", "file:///a/%2E%2E/b", "file:///a/./b//c",
                                "file:///caf%C3%A9", "file://localhost/x/", "file:///a%2Fb"}) {
    // The expected value comes from the platform's own reader, not from literals, so this checks
    // that the two agree on dot segments, doubled slashes and an escaped slash, whatever the
    // answer is. No file there must mean an empty list here.
    const auto dropped = readUriList(url, localHostName()).files;
    const auto file = platform::localFileOfURL(url);
    EXPECT_EQ(dropped, file ? std::vector<std::string>{file->string()} : std::vector<std::string>{}) << url;
  }
}

// A drop's URLs read as the list they came in: each URL its own line, so one that holds
// a line end or begins a comment reads as that list would, and a refusal says why.
TEST(DropFiles, DroppedURLsReadAsTheirList) {
  EXPECT_TRUE(readDroppedURLs({}, "h").files.empty());
  // Seven URLs give four files and two refusals: the one with a line end counts as two files, and
  // the empty one and the "#" one vanish without a reason.
  const auto read = readDroppedURLs({"file:///a%20b", "file://elsewhere/c", "", "# note", "file:///d\nfile:///e",
                                     "https://example.com/x", "file://h/f"},
                                    "h");
  EXPECT_EQ(read.files, (std::vector<std::string>{"/a b", "/d", "/e", "/f"}));
  EXPECT_EQ(read.refused, (std::vector<std::string>{"a file of another host", "not a file URL"}));
}

}  // namespace
}  // namespace halvo

#include "kit/controls/MonthGrid.hpp"

namespace halvo {
namespace {

TEST(ClosedToasts, WordsAfterActions) {
  using P = ActivityAction::Plain;
  const ActivityContent due = ActivityContent::TaskDue{"r1", "Buy milk", {}, "Groceries"};
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so this is 5 January 2026, 14:05 local time.
  // The -1 for daylight saving lets mktime work it out.
  t.tm_year = 126;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_isdst = -1;
  const auto at = std::chrono::system_clock::from_time_t(std::mktime(&t));
  const auto cal = GridCalendar::current();
  EXPECT_EQ(closedToastWords(ActivityAction(P::completeTask), due, at, cal), "Done. Nice.");
  EXPECT_EQ(closedToastWords(ActivityAction(P::snooze), due, at, cal),
            "Snoozed until " + shortTimeWords(at + std::chrono::minutes(10), cal));
  // Ten minutes after 14:05 is 14:15, or 2:15 on a twelve-hour clock. The literal checks the time
  // itself, which the comparison above leaves to the same formatter.
  EXPECT_NE(closedToastWords(ActivityAction(P::snooze), due, at, cal)->find("2:15"), std::string::npos);
  EXPECT_EQ(closedToastWords(ActivityAction(P::hide), shellKeeperDownload().content, at, cal), "Hidden until it moves again");
  // Words depend on the action and the content together: hiding a due task or completing a
  // download has none, so the result is empty and no toast text exists.
  EXPECT_FALSE(closedToastWords(ActivityAction(P::hide), due, at, cal));
  EXPECT_FALSE(closedToastWords(ActivityAction(P::completeTask), shellKeeperDownload().content, at, cal));
}

}  // namespace
}  // namespace halvo
