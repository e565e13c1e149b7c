/*
 * Runs small view trees in a Harness, or in a bare Host for the last test, and checks how they
 * behave as time passes, state changes and a pointer or a drag moves. The screens rebuild in body
 * and keep nothing themselves: they carry pointers to counters and logs that belong to the test,
 * and their handlers write into those. So the logs are declared before the harness and outlive the
 * handlers that point at them. A typical test makes a change, lets the tree catch up with settle,
 * update or advance, and then reads the log, the node tree or the pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Controls.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "ui/detail/HostCore.hpp"
#include "platform/Observation.hpp"

using namespace halvo::ui;
using namespace halvo::ui::test;

TEST(Timeline, PeriodicRebuildsAtIntervalBoundariesAndAnimationEveryFrameUntilPaused) {
  int periodic = 0, frames = 0;
  struct Screen {
    int* periodic;
    int* frames;
    bool paused;
    View body(Ctx&) const {
      // The closures take copies of the pointers rather than this, so they don't depend on how
      // long the Screen value lives.
      auto p = periodic;
      auto f = frames;
      return VStack({TimelineView(TimelineSchedule::periodic(1), [p](double now) {
                       ++*p;
                       // The text changes at each whole second: a time of 161.2 reads "t 61".
                       return Text("t " + std::to_string(static_cast<long long>(std::floor(now)) % 100));
                     }),
                     TimelineView(TimelineSchedule::animation(30, paused), [f](double) {
                       ++*f;
                       return View(Color::white()).frame(10, 10);
                     })});
    }
  };
  Harness h(Screen{&periodic, &frames, false}, {200, 100});
  // Counts are taken relative to here, because building the tree may already have run both
  // closures.
  int p0 = periodic, f0 = frames;
  h.advance(3.0);
  // Three seconds cross three one-second boundaries wherever the stretch begins, so this count is
  // exact. The frame count below gets a slack of 2 for where its first and last frames fall.
  EXPECT_EQ(periodic - p0, 3);
  EXPECT_NEAR(frames - f0, 90, 2);  // capped at 30 a second
  EXPECT_TRUE(h.host().wantsFrame());
  // The new root shares the same counters and differs only in being paused. Swapping it in may run
  // the closure again, so the baseline is read anew after settling and only then does time move
  // on.
  h.host().setRoot(Screen{&periodic, &frames, true});
  h.settle();
  f0 = frames;
  h.advance(1.0);
  EXPECT_EQ(frames, f0);
}

TEST(LongPress, FiresAfterItsDurationAndCancelsTheTap) {
  std::vector<std::string> log;
  Harness h(View(Color::white())
                .frame(50, 50)
                .onTapGesture([&] { log.push_back("tap"); })
                .onLongPress(0.5, [&] { log.push_back("hold"); })
                .id("x"),
            {100, 100});
  h.press(byId("x"));
  // 0.4 s is short of the 0.5 s hold; the 0.2 s that follow bring it to 0.6 s and past it, with
  // the pointer still down.
  h.advance(0.4);
  EXPECT_TRUE(log.empty());
  h.advance(0.2);
  h.release();
  // The release that ends a hold adds no "tap" to the log. The quick tap after it does, so a hold
  // silences its own press and not the next one.
  EXPECT_EQ(log, (std::vector<std::string>{"hold"}));
  h.tap(byId("x"));
  EXPECT_EQ(log, (std::vector<std::string>{"hold", "tap"}));
}

TEST(LongPress, APressThatTravelsBeyondItsReachIsNoHold) {
  struct Case {
    double travel;  // points the pointer moves while held
    bool holds;
  };
  // The reach passed below is 2 and is inclusive: a travel of exactly 2 still holds, while 2.5
  // doesn't.
  for (const Case c : {Case{0, true}, Case{1.5, true}, Case{2, true}, Case{2.5, false}, Case{30, false}}) {
    int holds = 0;
    Harness h(View(Color::white()).frame(50, 50).onLongPress(0.5, [&] { ++holds; }, 2).id("x"), {100, 100});
    h.settle();
    h.pressAt({50, 50});
    // The move comes before the time passes, so the travel is judged while the hold is still
    // pending. Moving after the advance would test a hold that had already fired.
    h.moveTo({50 + c.travel, 50});
    h.advance(0.6);
    h.release();
    EXPECT_EQ(holds, c.holds ? 1 : 0) << "travel " << c.travel;
  }
  // Without a reach a hold waits out any travel.
  int holds = 0;
  Harness h(View(Color::white()).frame(50, 50).onLongPress(0.5, [&] { ++holds; }).id("x"), {100, 100});
  h.settle();
  h.pressAt({50, 50});
  // These 20 points are ten times the reach used in the cases above, and the hold still fires.
  h.moveTo({70, 50});
  h.advance(0.6);
  EXPECT_EQ(holds, 1);
}

// A press held until it became a hold stays one: moving it then starts no drag out; the
// same move before the hold does.
TEST(LongPress, AHeldPressThatMovesStartsNoDrag) {
  // Both runs make the same 30-point move and differ only in whether the hold's 0.5 s go by first.
  // Harness and counters are made anew for each, so no press carries over.
  for (const bool heldFirst : {true, false}) {
    int holds = 0, drags = 0;
    Harness h(View(Color::white())
                  .frame(50, 50)
                  .onLongPress(0.5, [&] { ++holds; })
                  .onDragSource([&] {
                    // The count goes up when the payload is asked for, which stands for a drag
                    // having started.
                    ++drags;
                    DropPayload p;
                    p.fileURLs = {"file:///tmp/a.txt"};
                    return p;
                  })
                  .id("x"),
              {100, 100});
    h.settle();
    h.pressAt({50, 50});
    if (heldFirst) h.advance(0.6);
    h.moveTo({80, 50});
    h.release();
    EXPECT_EQ(drags, heldFirst ? 0 : 1) << (heldFirst ? "held, then moved" : "moved at once");
    // The run that moves at once never calls advance, so its zero holds come from the lack of
    // time. They don't show that a drag cancels a pending hold.
    EXPECT_EQ(holds, heldFirst ? 1 : 0);
  }
}

// A drop whose handler has the tree rebuilt at once (a window drawn now to apply a new
// input region, say) replaces the handler's own view; the handler, and all it holds, must
// outlive its call. The second of two drops used to run on a freed handler.
TEST(Drop, AHandlerLivesThroughARebuildItCausesDrop) {
  // The record that outlives all handlers: guards and handlers reach it through a raw pointer, so
  // it must be declared before the harness that owns them.
  struct Shared {
    std::function<void()> rebuildNow;
    int made = 0;            // handlers made, each numbered
    std::vector<int> freed;  // the handlers destroyed
    std::vector<int> freedWhileRunning;
    int drops = 0;
  };
  // Reports the end of a handler's life. The drop closure holds it by shared_ptr, so copies of the
  // closure share one guard, and its number lands in freed only when the last copy is gone.
  struct Guard {
    Shared* shared;
    int handler;
    ~Guard() { shared->freed.push_back(handler); }
  };
  struct Bay {
    Shared* shared;
    View body(Ctx& ctx) const {
      auto builds = ctx.state("builds", 0);
      auto targeted = ctx.state("targeted", false);
      // Each build makes a new guard with the next number, so the handlers of two builds can be
      // told apart.
      auto guard = std::make_shared<Guard>(shared, ++shared->made);
      const std::string label = "build " + std::to_string(builds.get());
      Shared* sh = shared;
      return View(Color::white())
          .frame(100, 50)
          .onDrop({DropType::fileURL}, targeted.binding(),
                  [guard, builds, sh](const DropPayload&, Point) {
                    const int mine = guard->handler;  // read before the rebuild
                    ++sh->drops;
                    builds.set(builds.get() + 1);     // the view changes with the build
                    // Settles the harness from inside the running handler, which is the case under
                    // test: the tree replaces the view this closure belongs to before the closure
                    // returns.
                    sh->rebuildNow();
                    // Looks for its own number while still running. Finding it would mean that no
                    // copy of this closure was left alive during the call.
                    if (std::find(sh->freed.begin(), sh->freed.end(), mine) != sh->freed.end())
                      sh->freedWhileRunning.push_back(mine);
                    return true;
                  })
          .id("bay")
          .accessibilityLabel(label);
    }
  };
  Shared shared;
  Harness h(Bay{&shared}, {200, 120});
  // Set only once the harness exists, since it captures it; the first drop comes later, so no
  // handler meets an empty function.
  shared.rebuildNow = [&h] { h.settle(); };
  DropPayload file;
  file.fileURLs = {"file:///tmp/a.txt"};
  for (int i = 0; i < 3; ++i) {
    h.dragFiles(byId("bay"), DragEvent::Kind::move, file);
    h.dragFiles(byId("bay"), DragEvent::Kind::drop, file);
  }
  EXPECT_EQ(shared.drops, 3);
  // The message calls front(), which is valid because gtest evaluates the streamed part only when
  // the check fails, and then the vector has an element.
  EXPECT_TRUE(shared.freedWhileRunning.empty())
      << "a drop's handler was destroyed while it ran: handler " << shared.freedWhileRunning.front() << " of "
      << shared.made;
  // One handler from the first build and one from the rebuild in each of the three drops make at
  // least 4, of which at least 3 have been replaced. Changes of the targeted flag may add more,
  // hence no exact count. Without these two checks the test would pass even if nothing was
  // rebuilt.
  EXPECT_GE(shared.made, 4) << "the rebuilds never replaced the handler";
  EXPECT_GE(shared.freed.size(), 3u) << "the replaced handlers were never destroyed";
}

TEST(Drop, TargetedFlagFollowsTheDragAndPerformAnswers) {
  struct Bay {
    std::vector<std::string>* got;
    View body(Ctx& ctx) const {
      auto targeted = ctx.state("targeted", false);
      auto g = got;
      return VStack({View(Color::white())
                         .frame(100, 50)
                         .onDrop({DropType::fileURL, DropType::image}, targeted.binding(),
                                 [g](const DropPayload& p, Point) {
                                   for (auto& f : p.fileURLs) g->push_back(f);
                                   return !p.fileURLs.empty();
                                 })
                         .id("bay"),
                     Text(targeted.get() ? "targeted" : "idle")});
    }
  };
  std::vector<std::string> got;
  Harness h(Bay{&got}, {200, 120});
  DropPayload file;
  file.fileURLs = {"file:///tmp/a.txt"};
  DropPayload text;
  text.text = "hello";
  // The bay takes file URLs and images, so a drag with only text leaves the flag alone.
  h.dragFiles(byId("bay"), DragEvent::Kind::enter, text);  // a type it does not take
  EXPECT_TRUE(h.exists(byText("idle")));
  h.dragFiles(byId("bay"), DragEvent::Kind::move, file);
  EXPECT_TRUE(h.exists(byText("targeted")));
  // The target is the label below the bay, whose text depends on the flag being tested. Matching
  // either wording finds it in both states.
  h.dragFiles(byText("idle") | byText("targeted"), DragEvent::Kind::move, file);  // moved off
  EXPECT_TRUE(h.exists(byText("idle")));
  h.dragFiles(byId("bay"), DragEvent::Kind::move, file);
  h.dragFiles(byId("bay"), DragEvent::Kind::drop, file);
  // One entry after several moves and a single drop: moves set the flag but don't run the handler.
  // The drop also clears the flag, as the next check shows.
  EXPECT_EQ(got, (std::vector<std::string>{"file:///tmp/a.txt"}));
  EXPECT_TRUE(h.exists(byText("idle")));
}

TEST(Accessibility, LabelsValuesTraitsAndHiddenParts) {
  Harness h(HStack({Text("Acme").accessibilityHidden(),
                    Text("123 456").accessibilityLabel("Copy the Acme code").accessibilityValue("12 seconds left").accessibilityAddTraits(AccessibilityTrait::button),
                    Text("plain").help("a tooltip")}),
            {300, 50});
  NodeRef code = h.get(byLabel("Copy the Acme code"));
  EXPECT_EQ(code.value(), "12 seconds left");
  EXPECT_TRUE(code.traits() & AccessibilityTrait::button);
  // An accessibility label replaces what label() gives, not the text itself. A view without one,
  // like "plain" below, is labelled by its text, and a hidden view can still be found in the tree.
  EXPECT_EQ(code.text(), "123 456");
  EXPECT_TRUE(h.get(byText("Acme")).isHidden());
  EXPECT_FALSE(h.get(byText("plain")).isHidden());
  EXPECT_EQ(h.get(byText("plain")).label(), "plain");
  EXPECT_EQ(h.get(byText("plain")).helpText(), "a tooltip");

  // Combining joins the children's labels in order with ", ". The hidden "x" is left out, and the
  // last child gives its label instead of its shortened text.
  Harness combined(VStack({Text("Acme"), Text("12 s"), Text("x").accessibilityHidden(), Text("a long ti…").accessibilityLabel("a long title")})
                       .accessibilityElement(AccessibilityChildren::combine)
                       .id("row"),
                   {200, 80});
  EXPECT_EQ(combined.get(byId("row")).label(), "Acme, 12 s, a long title") << "a labelled child reads as its label";
}

// The default action belongs to the element it is set on, read from any node of its
// single-child chain; a named action is no default one, and neighbours do not share it.
TEST(Accessibility, TheDefaultActionRunsOnlyOnItsOwnElement) {
  std::vector<std::string> ran;
  Harness h(HStack({Text("tile")
                        .padding(4)
                        .accessibilityElement(AccessibilityChildren::combine)
                        .accessibilityDefaultAction([&] { ran.push_back("tile"); })
                        .accessibilityAction("Open", [&] { ran.push_back("open"); })
                        .id("tile"),
                    Text("named").accessibilityAction("Open", [&] { ran.push_back("named"); }).id("named"),
                    Text("plain").id("plain")}),
            {300, 50});
  struct Case {
    const char* id;
    bool has;
    std::vector<std::string> ran;
  };
  const Case cases[] = {{"tile", true, {"tile"}}, {"named", false, {}}, {"plain", false, {}}};
  for (const auto& c : cases) {
    ran.clear();
    EXPECT_EQ(h.get(byId(c.id)).hasAccessibilityDefaultAction(), c.has) << c.id;
    // Performing returns whether there was a default action to run, so the same flag answers both
    // checks. For "named" the log must stay empty too: its "Open" action isn't used as a fallback.
    EXPECT_EQ(h.get(byId(c.id)).performAccessibilityDefaultAction(), c.has) << c.id;
    EXPECT_EQ(ran, c.ran) << c.id;
  }
  ran.clear();
  ASSERT_TRUE(h.get(byText("tile")).performAccessibilityDefaultAction()) << "from the text inside the element";
  EXPECT_EQ(ran, (std::vector<std::string>{"tile"}));
  // The default action isn't listed among the named ones.
  EXPECT_EQ(h.get(byId("tile")).accessibilityActions(), (std::vector<std::string>{"Open"}));
}

namespace {
// Starts from 0 and keeps the larger of two reports, so a parent hears the tallest of its
// children.
const PreferenceKey<double> heightKey{"height", 0, [](const double& a, const double& b) { return std::max(a, b); }};
// A single open or closed switch, shared by several tests below. Their bodies read it, so setting
// it and settling brings the tree up to date.
struct Flights : halvo::platform::Observable {
  halvo::platform::Published<bool> open{false};
};
}  // namespace

TEST(Preferences, ChildrenReportUpAndTheObserverHearsChanges) {
  auto f = std::make_shared<Flights>();
  std::vector<double> heard;
  struct Screen {
    std::shared_ptr<Flights> f;
    std::vector<double>* heard;
    View body(Ctx&) const {
      double tall = f->open.get() ? 120 : 40;
      auto h = heard;
      return VStack({View(Color::white()).frame(10, 30).preference(heightKey, 30.0),
                     View(Color::white()).frame(10, tall).preference(heightKey, tall)})
          .onPreferenceChange<double>(heightKey, [h](const double& v) { h->push_back(v); });
    }
  };
  Harness h(Screen{f, &heard}, {100, 300});
  f->open.set(true);
  h.settle();
  f->open.set(true);
  h.settle();
  // The first build reports max(30, 40) = 40 and opening reports max(30, 120) = 120. The second
  // set(true) leaves the value at 120, so the observer isn't called again.
  EXPECT_EQ(heard, (std::vector<double>{40, 120}));
}

TEST(MatchedGeometry, AViewJoiningAnIdStartsFromTheFrameItHad) {
  auto f = std::make_shared<Flights>();
  struct Screen {
    std::shared_ptr<Flights> f;
    View body(Ctx& ctx) const {
      auto ns = ctx.ns("art");
      View small = View(Color::white()).frame(20, 20).matchedGeometryEffect("art", ns).id("small");
      View big = View(Color::white()).frame(100, 100).matchedGeometryEffect("art", ns).id("big");
      // Only one of the two views is in the tree at a time. The shared id and namespace tie them
      // together, so the one that joins can take over the frame of the one that leaves.
      return ZStack(Alignment::topLeading(), {f->open.get() ? big.offset(200, 100) : small})
          .frame(400, 300, Alignment::topLeading());
    }
  };
  Harness h(Screen{f}, {400, 300});
  auto white = [&](double x, double y) { return h.pixel(x, y).r > 0.9; };
  EXPECT_TRUE(white(10, 10));
  // The change has to happen inside withAnimation for the move to take its one second.
  withAnimation(Animation::linear(1), [&] { f->open.set(true); });
  h.settle();
  // It starts on the small one's place and size…
  EXPECT_TRUE(white(10, 10));
  // The small view covers 0 to 20 both ways, so 30,30 would be white only if the big one had
  // appeared at its full size.
  EXPECT_FALSE(white(30, 30));
  h.advance(0.5);
  // …is half way at 100,50 and 60 wide…
  EXPECT_TRUE(white(105, 55));
  // Half way between 0,0 at 20 wide and 200,100 at 100 wide, the view spans 100 to 160 across and
  // 50 to 110 down. The four probes lie 5 points inside or outside two opposite corners.
  EXPECT_TRUE(white(155, 105));
  EXPECT_FALSE(white(165, 115));
  EXPECT_FALSE(white(95, 45));
  h.advance(0.6);
  // …and ends on its own frame.
  EXPECT_TRUE(white(295, 195));
  // With 1.1 s gone the animation is over, and this point, covered on the way, is clear again.
  EXPECT_FALSE(white(150, 80));
  EXPECT_EQ(h.get(byId("big")).frame(), Rect(200, 100, 100, 100));
}

TEST(DragSource, PressAndMoveHandsThePayloadToTheHost) {
  std::vector<bool> ended;
  Harness h(Text("report.pdf")
                .onDragSource(
                    [] {
                      DropPayload p;
                      p.fileURLs = {"file:///tmp/report.pdf"};
                      return p;
                    },
                    [&](bool accepted) { ended.push_back(accepted); })
                .id("file"),
            {200, 60});
  Rect r = h.get(byId("file")).frame();
  h.pressAt({r.midX(), r.midY()});
  h.moveTo({r.midX() + 1, r.midY()});
  EXPECT_FALSE(h.dragOut());  // not far enough yet
  h.moveTo({r.midX() + 10, r.midY()});
  ASSERT_TRUE(h.dragOut());
  EXPECT_EQ(h.dragOut()->fileURLs, (std::vector<std::string>{"file:///tmp/report.pdf"}));
  // The host tells the drag what it lifts: the view's size and where the press held it.
  EXPECT_EQ(h.dragOut()->sourceSize, Size(r.width(), r.height()));
  // Measured from the view's own corner to where the press began, not to where the pointer was
  // when the drag started, 10 points further right.
  EXPECT_EQ(h.dragOut()->pressedAt, Point(r.width() / 2, r.height() / 2));
  h.release();
  h.finishDragOut(true);
  // Exactly one entry: the release and the host's finish together report the end once, with the
  // answer the host gave.
  EXPECT_EQ(ended, (std::vector<bool>{true}));
}

// How far a press moves before its drag starts: the kit's 3 points or more, or a source's
// own "more than"; short of it the release is still a click.
TEST(DragSource, APressStaysAClickUntilItMovesFarEnough) {
  struct Case {
    std::optional<double> beyond;
    double moved;
    bool drags;
  };
  // The two limits treat equality differently. The built-in 3 points start a drag when reached,
  // while a source's own 4 must be passed: 4.0 stays a click and 4.5 drags. A move of 3.0 with a
  // limit of 4 shows that the source's value replaces the built-in one.
  const std::vector<Case> cases = {
      {std::nullopt, 2.9, false}, {std::nullopt, 3.0, true}, {4.0, 3.0, false},
      {4.0, 4.0, false},          {4.0, 4.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moved);
    int taps = 0;
    auto payload = [] {
      DropPayload p;
      p.fileURLs = {"file:///tmp/report.pdf"};
      return p;
    };
    View row = Text("report.pdf").frame(120, 30).contentShape(Shape::rect()).onTapGesture([&] { ++taps; });
    // Without a limit the argument is left out rather than passed as 3, so the built-in default is
    // what gets tested.
    Harness h((c.beyond ? row.onDragSource(payload, nullptr, *c.beyond) : row.onDragSource(payload)).id("file"), {200, 60});
    Rect r = h.get(byId("file")).frame();
    h.pressAt({r.midX(), r.midY()});
    h.moveTo({r.midX() + c.moved, r.midY()});
    EXPECT_EQ(h.dragOut().has_value(), c.drags);
    h.release();
    if (c.drags) h.finishDragOut(false);
    EXPECT_EQ(taps, c.drags ? 0 : 1);
  }
}

// A press on a button or a drag source is that control's, whatever tap lies around it.
TEST(DragSource, ControlsUnderAPressAreToldFromTheTapAroundThem) {
  // The four 60-point cells fill the 240-point host, and the tap around them covers the whole row.
  // "plain" therefore lies under a tap and still counts as no control, and neither does the
  // disabled button.
  Harness h(HStack(0, {View(Button(Text("Open").frame(60, 30), [] {})).id("button"),
                       View(Color::white()).frame(60, 30).onDragSource([] { return DropPayload{}; }).id("file"),
                       View(Color::white()).frame(60, 30).id("plain"),
                       View(Button(Text("Off").frame(60, 30), [] {})).disabled(true).id("off")})
                .contentShape(Shape::rect())
                .onTapGesture([] {}),
            {240, 30});
  auto at = [&](const char* id) {
    const Rect r = h.get(byId(id)).frame();
    return h.host().core().controlAt({r.midX(), r.midY()});
  };
  EXPECT_TRUE(at("button"));
  EXPECT_TRUE(at("file"));
  EXPECT_FALSE(at("plain"));
  EXPECT_FALSE(at("off"));
  EXPECT_FALSE(h.host().core().controlAt({500, 500}));
}

TEST(GeometryReader, MeasuresItsContainerLikeAPaneMeasuringItsHeight) {
  auto f = std::make_shared<Flights>();
  std::vector<double> heights;
  struct Pane {
    std::shared_ptr<Flights> f;
    std::vector<double>* heights;
    View body(Ctx&) const {
      auto hs = heights;
      return VStack(0, {View(Color::white()).frame(100, f->open.get() ? 90 : 40), Text("toast row")})
          .background(GeometryReader([hs](const GeometryProxy& p) {
            // The true asks for a call with the first value as well, which gives the entry for the
            // closed state. The closure's second argument is the new value.
            return View(Color::clear()).onChange<double>(p.size.height, true, [hs](const double&, const double& h) {
              hs->push_back(h);
            });
          }));
    }
  };
  Harness h(Pane{f, &heights}, {200, 300});
  double row = TextMeasure::lineHeight(Font{});
  // Asserted rather than expected, because the next line indexes the vector. The exact size also
  // shows that one layout reports its height once.
  ASSERT_EQ(heights.size(), 1u);
  EXPECT_NEAR(heights[0], 40 + row, 1e-9);
  f->open.set(true);
  h.settle();
  ASSERT_EQ(heights.size(), 2u);
  EXPECT_NEAR(heights[1], 90 + row, 1e-9);
}

// A disappear hook's way back to its host: what it posts runs on the executor's next turn,
// not inside the update that took the view away; it asks the host whether a view holds the
// keyboard; once the host has gone, posts are dropped and no view holds it.
TEST(HostLink, PostsToTheNextTurnAndGoesQuietWithItsHost) {
  // Clock and executor are declared before the host, which holds on to them, and they stay usable
  // after it is reset.
  halvo::platform::ManualClock clock;
  ManualExecutor executor;
  auto shown = std::make_shared<halvo::platform::Published<bool>>(true);
  // The link is obtained inside body but used by the test after the host is gone, so it sits in a
  // shared slot that body fills on each build.
  auto link = std::make_shared<std::optional<HostLink>>();
  auto heard = std::make_shared<std::vector<std::string>>();
  struct Screen {
    std::shared_ptr<halvo::platform::Published<bool>> shown;
    std::shared_ptr<std::optional<HostLink>> link;
    std::shared_ptr<std::vector<std::string>> heard;
    View body(Ctx& ctx) const {
      *link = ctx.hostLink();
      if (!shown->get()) return TextField(Binding<std::string>::constant(""), "field").focused(Binding<bool>::constant(true));
      // The hook runs after this view has left the tree, so it captures its own copies of the
      // shared pointers.
      return Text("leaving").onDisappear([link = link, heard = heard] {
        heard->push_back("gone");
        (*link)->post([heard] { heard->push_back("next turn"); });
      });
    }
  };
  auto host = std::make_unique<Host>(View(Screen{shown, link, heard}), Size{200, 100}, clock, &executor);
  host->update();
  EXPECT_FALSE((*link)->keyboardHeld());
  shown->set(false);
  host->update();
  // The hook has run within update(), but what it posted hasn't: that waits for runAll below.
  EXPECT_EQ(*heard, std::vector<std::string>{"gone"});
  EXPECT_TRUE((*link)->keyboardHeld()) << "the field that asked for the keyboard";
  executor.runAll();
  EXPECT_EQ(*heard, (std::vector<std::string>{"gone", "next turn"}));

  (*link)->post([heard] { heard->push_back("after the host"); });
  // The post just above was queued while the host was alive and the host goes before its turn
  // comes, so it is dropped. The one after the reset covers a link used when there is no host at
  // all.
  host.reset();
  executor.runAll();
  (*link)->post([heard] { heard->push_back("posted late"); });
  executor.runAll();
  EXPECT_EQ(heard->size(), 2u) << "work ran after its host had gone";
  EXPECT_FALSE((*link)->keyboardHeld());
}
