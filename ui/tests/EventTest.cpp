#include <gtest/gtest.h>

#include "ui/Controls.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/Observation.hpp"

using namespace halvo::ui;
using namespace halvo::ui::test;

namespace {

// A kit-like pill: a capsule behind a padded label, shrinking while pressed, lighter
// while hovered.
struct PillBody {
  ButtonConfiguration configuration;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    bool enabled = ctx.env(env::isEnabled);
    bool hot = hovering.get() && enabled;
    Color fill = hot ? Color::rgb255(233, 233, 238) : Color::white();
    return configuration.label.foregroundColor(Color::black())
        .padding(Edge::horizontal, 15)
        .frame(std::nullopt, 30)
        .background(Shape::capsule().fill(fill))
        .contentShape(Shape::capsule())
        .compositingGroup()
        .opacity(enabled ? 1 : 0.32)
        .scaleEffect(configuration.isPressed && enabled ? 0.94 : 1)
        .animation(Animation::spring(0.24, 0.62), configuration.isPressed)
        .onHover([hovering](bool in) { hovering.set(in); })
        .animation(Animation::spring(0.3, 0.84), hovering.get());
  }
};
struct PillStyle {
  View makeBody(const ButtonConfiguration& c) const { return PillBody{c}; }
  bool operator==(const PillStyle&) const = default;
};
struct Pill {
  std::string title;
  std::function<void()> action;
  bool busy = false;
  View body(Ctx&) const {
    return Button(Text(title), action).buttonStyle(PillStyle{}).disabled(busy).accessibilityLabel(title);
  }
};

}  // namespace

TEST(Events, SmoothScrollPhasesComeFromTheGapsBetweenEvents) {
  ScrollPhases phases;
  auto at = [](double time, bool precise = true) {
    ScrollEvent e;
    e.time = time;
    e.precise = precise;
    return e;
  };
  struct Step {
    double time;
    bool precise;
    ScrollPhase phase;
  } steps[] = {
      {1.00, true, ScrollPhase::began},   {1.02, true, ScrollPhase::changed},
      {1.31, true, ScrollPhase::changed},  // just inside the gap: the same gesture
      {1.63, true, ScrollPhase::began},   {1.64, false, ScrollPhase::none},  // a wheel notch has none
      {1.65, true, ScrollPhase::changed},
  };
  for (const auto& s : steps) EXPECT_EQ(phases.next(at(s.time, s.precise)), s.phase) << s.time;
  phases.end();  // the owner's pause timer
  EXPECT_EQ(phases.next(at(1.70)), ScrollPhase::began);
}

TEST(Events, PillPressesWhileDownAndFiresOnReleaseInside) {
  int fired = 0;
  Harness h(VStack(20, {Pill{"Allow", [&] { ++fired; }}, Text("elsewhere")}), {300, 200});
  Rect pill = h.get(byLabel("Allow")).frame();
  EXPECT_NEAR(pill.height(), 30, 0.01);

  h.press(byLabel("Allow"));
  h.advance(0.5);
  EXPECT_NEAR(h.get(byLabel("Allow")).frame().height(), 30, 0.01);  // layout keeps its size
  EXPECT_EQ(fired, 0);
  h.release();
  EXPECT_EQ(fired, 1);

  // Down inside, up outside: no action, and the press ends.
  h.press(byLabel("Allow"));
  h.moveTo({pill.midX(), pill.maxY() + 40});
  h.release();
  EXPECT_EQ(fired, 1);

  // Disabled pills do nothing and draw dimmed.
  int busyFired = 0;
  Harness b(Pill{"Busy", [&] { ++busyFired; }, true}, {300, 100});
  b.tap(byLabel("Busy"));
  EXPECT_EQ(busyFired, 0);
  EXPECT_NEAR(b.get(byText("Busy")).opacity(), 0.32, 1e-9);
}

// An action that takes its own view away (a menu row that closes its panel, a Back button
// that takes its screen) runs to its end with what it holds, however the tree is rebuilt meanwhile.
TEST(Events, AnActionThatTakesItsOwnViewAwayKeepsWhatItHoldsUntilItIsDone) {
  struct Probe {
    bool* running;
    bool* freedWhileRunning;
    ~Probe() {
      if (*running) *freedWhileRunning = true;
    }
  };
  struct Gate {
    std::shared_ptr<halvo::platform::Published<bool>> shown;
    bool* running;
    bool* freed;
    Harness** host;
    View body(Ctx&) const {
      if (!shown->get()) return View(Color::clear());
      // Made at each build, so the button alone holds it.
      auto probe = std::make_shared<Probe>(Probe{running, freed});
      auto gate = shown;
      auto* r = running;
      auto** h = host;
      return View(Button(Text("Shoot"), [probe, gate, r, h] {
        *r = true;
        gate->set(false);
        (*h)->settle();  // the host rebuilds inside the click
        *r = false;
      }));
    }
  };
  bool running = false, freed = false;
  Harness* host = nullptr;
  Harness h(View(Gate{std::make_shared<halvo::platform::Published<bool>>(true), &running, &freed, &host}), {200, 60});
  host = &h;
  h.settle();
  h.tap(byText("Shoot"));
  EXPECT_FALSE(freed) << "the action's own capture was freed while it ran";
  EXPECT_FALSE(h.exists(byText("Shoot")));
}

TEST(Events, PressedPillShrinksWithItsSpringAndHoverLightensIt) {
  Harness h(Pill{"Go", [] {}}, {200, 100});
  Rect rest = h.get(byText("Go")).frame();
  h.hover(byText("Go"));
  h.advance(1.0);
  Color hot = h.pixel(rest.minX() - 8, rest.midY());
  EXPECT_NEAR(hot.r, 233 / 255.0, 0.02);
  EXPECT_NEAR(hot.b, 238 / 255.0, 0.02);
  h.unhover();
  h.advance(1.0);
  EXPECT_NEAR(h.pixel(rest.minX() - 8, rest.midY()).r, 1.0, 0.02);

  // Coverage of the pill's row of pixels through its middle.
  auto coverage = [&] {
    double sum = 0;
    for (int x = 0; x < 200; ++x) sum += h.pixel(x, rest.midY()).a;
    return sum;
  };
  double restWidth = coverage();
  EXPECT_NEAR(restWidth, rest.width() + 30, 1.5);
  h.press(byText("Go"));
  h.advance(1.0);
  // Drawn at 94% about the centre, while layout keeps the label's frame.
  EXPECT_NEAR(h.get(byText("Go")).frame().width(), rest.width(), 0.01);
  EXPECT_NEAR(coverage(), restWidth * 0.94, 1.0);
  h.release();
  h.advance(1.0);
  EXPECT_NEAR(coverage(), restWidth, 0.5);
}

TEST(Events, TapCountsHoverChainAndDrag) {
  std::vector<std::string> log;
  DragGesture drag;
  drag.minimumDistance = 5;
  drag.onChanged = [&](const DragValue& v) { log.push_back("drag " + std::to_string(int(v.translation.width))); };
  drag.onEnded = [&](const DragValue& v) { log.push_back("end " + std::to_string(int(v.location.x))); };
  Harness h(VStack(0, {Text("double").onTapGesture(2, [&] { log.push_back("double"); }).onTapGesture([&] { log.push_back("single"); }),
                       View(Color::white())
                           .frame(100, 40)
                           .onHover([&](bool in) { log.push_back(in ? "inner in" : "inner out"); })
                           .padding(10)
                           .onHover([&](bool in) { log.push_back(in ? "outer in" : "outer out"); })
                           .id("pad"),
                       View(Color::white()).frame(100, 40).onDrag(drag).id("drag"),
                       View(Color::clear()).frame(100, 40).onTapGesture([&] { log.push_back("clear"); }).id("clear")}),
            {300, 300});
  h.tap(byText("double"), 1);
  h.tap(byText("double"), 2);
  h.tap(byText("double"), 3);  // a triple click is a double click too, never a single one
  EXPECT_EQ(log, (std::vector<std::string>{"single", "double", "double"}));
  log.clear();

  Rect pad = h.get(byId("pad")).frame();
  h.moveTo({pad.midX(), pad.midY()});
  h.moveTo({pad.minX() + 2, pad.midY()});  // on the padding: only the outer region
  h.unhover();
  EXPECT_EQ(log, (std::vector<std::string>{"outer in", "inner in", "inner out", "outer out"}));
  log.clear();

  Rect d = h.get(byId("drag")).frame();
  h.drag(byId("drag"), 30, 0, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"drag 10", "drag 20", "drag 30", "end " + std::to_string(int(d.width() / 2 + 30))}));
  log.clear();

  // A clear colour takes no hits unless given a content shape.
  h.tap(byId("clear"));
  EXPECT_TRUE(log.empty());
}

TEST(Events, HitTestingFollowsZIndexAndCanBeTurnedOff) {
  std::vector<std::string> log;
  auto layer = [&](const char* name, Color c) {
    return View(c).frame(50, 50).onTapGesture([&log, name] { log.push_back(name); });
  };
  Harness h(ZStack({layer("front", Color::white()).zIndex(1), layer("back", Color::black())}).id("z"), {100, 100});
  h.tap(byId("z"));
  Harness off(ZStack({layer("back", Color::black()), layer("front", Color::white()).allowsHitTesting(false)}).id("z"),
              {100, 100});
  off.tap(byId("z"));
  EXPECT_EQ(log, (std::vector<std::string>{"front", "back"}));
  // The front layer is drawn on top.
  EXPECT_NEAR(h.pixel(50, 50).r, 1.0, 1e-6);
}

// A faded list takes clicks on its rows: the mask shapes what shows, it is not a layer
// above the rows.
TEST(Events, ATapOnAMaskedViewReachesItsContent) {
  std::vector<std::string> log;
  auto row = [&](const char* name) {
    return View(Color::white()).frame(100, 30).onTapGesture([&log, name] { log.push_back(name); }).id(name);
  };
  const View fade = Shape::rect().fill(LinearGradient{Gradient::of({Color::clear(), Color::black(), Color::clear()}), UnitPoint::top(),
                                                      UnitPoint::bottom()});
  Harness h(VStack(0, {ScrollView(VStack(0, {row("first"), row("second"), row("third")})).frame(100, 60).mask(fade),
                       row("below").mask(View(Color::black()))}),
            {100, 100});
  h.tap(byId("second"));
  h.tap(byId("below"));
  EXPECT_EQ(log, (std::vector<std::string>{"second", "below"}));
}

TEST(Events, ContentMovingUnderARestingPointerIsHovered) {
  struct Model : halvo::platform::Observable {
    halvo::platform::Published<bool> shifted{false};
  };
  auto m = std::make_shared<Model>();
  std::vector<std::string> log;
  struct Screen {
    std::shared_ptr<Model> m;
    std::vector<std::string>* log;
    View body(Ctx&) const {
      auto l = log;
      return View(Color::white())
          .frame(50, 50)
          .onHover([l](bool in) { l->push_back(in ? "in" : "out"); })
          .offset(m->shifted.get() ? 100 : 0, 0)
          .frame(200, 50, Alignment::topLeading());
    }
  };
  Harness h(Screen{m, &log}, {200, 50});
  h.moveTo({25, 25});
  m->shifted.set(true);
  h.settle();
  m->shifted.set(false);
  h.settle();
  EXPECT_EQ(log, (std::vector<std::string>{"in", "out", "in"}));
}

TEST(Events, SwappingOneModifierForAnotherRemountsInsteadOfReusingIt) {
  struct Model : halvo::platform::Observable {
    halvo::platform::Published<bool> tapMode{false};
  };
  auto m = std::make_shared<Model>();
  int hovers = 0, taps = 0;
  struct Screen {
    std::shared_ptr<Model> m;
    int* hovers;
    int* taps;
    View body(Ctx&) const {
      View box = View(Color::white()).frame(50, 50);
      auto hv = hovers;
      auto tp = taps;
      return m->tapMode.get() ? box.onTapGesture([tp] { ++*tp; }) : box.onHover([hv](bool) { ++*hv; });
    }
  };
  Harness h(Screen{m, &hovers, &taps}, {50, 50});
  h.moveTo({25, 25});
  EXPECT_EQ(hovers, 1);
  m->tapMode.set(true);  // the hovered region becomes a tap target
  h.settle();
  h.moveTo({26, 26});
  h.tapAt({25, 25});
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(hovers, 2);  // told that the hover ended when it went
}

TEST(Events, SimultaneousDragRunsAlongsideAButtonInside) {
  int fired = 0;
  std::vector<double> seen;
  DragGesture swipe;
  swipe.minimumDistance = 0;
  swipe.simultaneous = true;
  swipe.onChanged = [&](const DragValue& v) { seen.push_back(v.translation.width); };
  Harness h(Button(Text("Play"), [&] { ++fired; }).padding(20).onDrag(swipe), {200, 100});
  Rect b = h.get(byText("Play")).frame();
  h.pressAt({b.midX(), b.midY()});
  h.moveTo({b.midX() + 2, b.midY()});
  h.release();
  EXPECT_EQ(fired, 1);  // a small wobble still clicks
  EXPECT_EQ(seen, (std::vector<double>{0, 2}));  // from the press on
}

// A press the host lets go of before its button comes up tells each drag under way that
// it was cancelled, never that it ended: a right press on a view with a secondary click, a
// new press that came without the old one's release (its own drag then runs and ends), and
// a drag out that takes the press from a drag running alongside.
TEST(Events, ADragTakenAwayBeforeTheReleaseIsCancelledNotEnded) {
  enum class Way { secondaryPress, pressWithoutRelease, dragOut };
  const struct Case {
    Way way;
    std::vector<std::string> log;
  } cases[] = {
      {Way::secondaryPress, {"changed", "changed", "cancelled", "menu"}},
      {Way::pressWithoutRelease, {"changed", "changed", "cancelled", "changed", "ended"}},
      {Way::dragOut, {"changed", "cancelled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.way));
    std::vector<std::string> log;
    DragGesture drag;
    drag.minimumDistance = 0;
    drag.simultaneous = c.way == Way::dragOut;
    drag.onChanged = [&](const DragValue&) { log.push_back("changed"); };
    drag.onEnded = [&](const DragValue&) { log.push_back("ended"); };
    drag.onCancelled = [&] { log.push_back("cancelled"); };
    View area = View(Color::white()).frame(100, 40);
    if (c.way == Way::dragOut) area = area.onDragSource([] { return DropPayload{}; });
    Harness h(area.onDrag(drag).onSecondaryClick([&] { log.push_back("menu"); }).id("area"), {200, 100});
    const Rect a = h.get(byId("area")).frame();
    h.pressAt({a.midX(), a.midY()});
    switch (c.way) {
      case Way::secondaryPress: h.secondaryTap(byId("area")); break;
      case Way::pressWithoutRelease: h.pressAt({a.midX() + 5, a.midY()}); break;
      case Way::dragOut: h.moveTo({a.midX() + 30, a.midY()}); break;
    }
    h.release();
    EXPECT_EQ(log, c.log);
  }
}

namespace {

// A button face that says whether it reads the focus flag, as the kit's focus ring does.
struct FocusFace {
  std::string name;
  View body(Ctx& ctx) const { return Text(name + (ctx.env(env::isFocused) ? " ring" : " plain")).frame(60, 20); }
};

struct FocusPane {
  std::vector<std::string>* pressed;
  View body(Ctx& ctx) const {
    auto query = ctx.state("query", std::string());
    auto tracked = ctx.state("tracked", false);
    auto typing = ctx.state("typing", false);
    auto* log = pressed;
    auto button = [log](const std::string& name) {
      return Button(View(FocusFace{name}), [log, name] { log->push_back(name); });
    };
    return VStack(HAlign::leading, 4,
                  {button("A"), TextField(query.binding(), "Field").focused(typing.binding()).frame(120, 20), button("Off").disabled(true),
                   // A control that tracks its own focus around a button is one stop, not two.
                   button("Own").focused(tracked.binding()), button("B"),
                   Text("query: " + query.get()), Text(tracked.get() ? "own focused" : "own idle")});
  }
};

}  // namespace

TEST(KeyboardFocus, TabWalksButtonsAndFieldsInReadingOrderAndTheFocusedFaceReadsTheFlag) {
  std::vector<std::string> pressed;
  Harness h(FocusPane{&pressed}, {300, 200});
  h.host().setKeyViewLoop(true);
  auto ringed = [&] {
    std::vector<std::string> out;
    for (const char* name : {"A", "Own", "B"})
      if (h.exists(byText(std::string(name) + " ring"))) out.push_back(name);
    return out;
  };
  EXPECT_EQ(ringed(), std::vector<std::string>{}) << "nothing is focused at first";

  struct Step {
    unsigned modifiers;
    std::vector<std::string> ringed;
    bool fieldTakesText, ownFocused;
  };
  const std::vector<Step> steps = {
      {0, {"A"}, false, false},
      {0, {}, true, false},  // the field, and the disabled button is passed by
      {0, {}, false, true},  // the control tracking its own focus, its button below wears no flag
      {0, {"B"}, false, false},
      {0, {"A"}, false, false},  // round again
      {Modifier::shift, {"B"}, false, false},
      {Modifier::shift, {}, false, true},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("tab " + std::to_string(i + 1));
    h.key(Key::tab, steps[i].modifiers);
    EXPECT_EQ(ringed(), steps[i].ringed);
    EXPECT_EQ(h.exists(byText("own focused")), steps[i].ownFocused);
    h.type("x");
    EXPECT_EQ(h.exists(byText("query: x")), steps[i].fieldTakesText);
    if (steps[i].fieldTakesText) h.key(Key::backspace);
  }
  EXPECT_EQ(pressed, std::vector<std::string>{}) << "moving the focus presses nothing";
}

// Two fields made anew each round (a form shown again from its start) whose focus the
// pane keeps; each new round asks for the first field as the round comes in.
struct RemadeForm {
  halvo::platform::Published<int>* round;
  View body(Ctx& ctx) const {
    auto focus = ctx.state("focus", std::string("second"));
    auto first = ctx.state("first", std::string());
    auto second = ctx.state("second", std::string());
    auto on = [focus](const std::string& name) {
      return Binding<bool>([focus, name] { return focus.get() == name; },
                           [focus, name](bool now) {
                             if (now) focus.set(name);
                             else if (focus.get() == name) focus.set(std::string());
                           });
    };
    const int r = round->get();
    return VStack(HAlign::leading, 4,
                  {TextField(first.binding(), "First").focused(on("first")).frame(120, 20),
                   TextField(second.binding(), "Second").focused(on("second")).frame(120, 20),
                   Text("first: " + first.get()), Text("second: " + second.get())})
        .id(ViewId("round." + std::to_string(r)))
        .onChange<int>(r, [focus](const int&, const int&) { focus.set("first"); });
  }
};

TEST(KeyboardFocus, AFocusMovedWhileFieldsAreMadeAnewIsWhereTheTypingGoes) {
  halvo::platform::Published<int> round{0};
  Harness h(RemadeForm{&round}, {300, 200});
  h.type("a");
  ASSERT_TRUE(h.exists(byText("second: a"))) << "the second field holds the focus at first";
  // The new fields are built while the focus is still the second's, and the round's change
  // moves it to the first before they land.
  round.set(1);
  h.settle();
  h.type("b");
  EXPECT_TRUE(h.exists(byText("first: b"))) << h.tree();
  EXPECT_TRUE(h.exists(byText("second: a"))) << "a new round's second field took the typing";
}

TEST(KeyboardFocus, SpaceAndReturnPressTheFocusedButtonAndAClickShowsNoRing) {
  std::vector<std::string> pressed;
  Harness h(FocusPane{&pressed}, {300, 200});
  h.host().setKeyViewLoop(true);

  h.tap(byText("A plain"));
  EXPECT_EQ(pressed, std::vector<std::string>{"A"});
  EXPECT_TRUE(h.exists(byText("A plain"))) << "a click does not show the focus ring";
  h.key(Key::space);
  EXPECT_EQ(pressed, std::vector<std::string>{"A"}) << "a clicked button did not take the keyboard focus";

  h.key(Key::tab);
  ASSERT_TRUE(h.exists(byText("A ring")));
  h.key(Key::space);
  h.key(Key::returnKey);
  h.key(Key::space, Modifier::control);  // a shortcut, not a press
  EXPECT_EQ(pressed, (std::vector<std::string>{"A", "A", "A"}));
  EXPECT_TRUE(h.exists(byText("A ring"))) << "pressing keeps the focus";

  // Tab is the window's only while its key-view loop is on; panels keep their own.
  h.host().clearFocus();
  h.host().setKeyViewLoop(false);
  h.key(Key::tab);
  h.key(Key::space);
  EXPECT_EQ(pressed.size(), 3u);
  EXPECT_TRUE(h.exists(byText("A plain")));
}

// A button or a secondary click that asks where it was pressed learns the point in the
// window's coordinates and in its own; pressed from the keyboard, it learns none.
TEST(Events, APressTellsWhereItWasInTheWindowAndInTheViewAndTheKeyboardTellsNowhere) {
  std::vector<PressLocation> presses, secondary;
  View pane = VStack(HAlign::leading, 0,
                     {Text("heading").frame(200, 40),
                      Button(View(Shape::rect().fill(Color::white())).frame(80, 24).accessibilityLabel("File"),
                             [&](const PressLocation& p) { presses.push_back(p); })
                          .onSecondaryClick([&](const PressLocation& p) { secondary.push_back(p); })
                          .padding(EdgeInsets{0, 30, 0, 0})})
                  .padding(10);
  Harness h(pane, {300, 200});
  h.host().setKeyViewLoop(true);
  const Rect button = h.get(byLabel("File")).frame();
  ASSERT_GT(button.minX(), 30) << "the button should stand away from the window's corner";
  const Point at{button.minX() + 7, button.minY() + 5};
  h.tapAt(at);
  h.secondaryTap(byLabel("File"));
  h.key(Key::tab);
  h.key(Key::space);
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[0].inWindow, at);
  ASSERT_TRUE(presses[0].inView);
  EXPECT_NEAR(presses[0].inView->x, 7, 1e-9);
  EXPECT_NEAR(presses[0].inView->y, 5, 1e-9);
  EXPECT_EQ(presses[1], PressLocation{}) << "a key press has no place";
  ASSERT_EQ(secondary.size(), 1u);
  EXPECT_EQ(secondary[0].inWindow, (Point{button.midX(), button.midY()}));
}
