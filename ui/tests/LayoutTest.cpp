#include <gtest/gtest.h>

#include "ui/Harness.hpp"
#include "platform/Observation.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"
#include "ui/Shape.hpp"

using namespace halvo::ui;
using namespace halvo::ui::test;

namespace {

View box(double w, double h, const char* id) { return View(Color::white()).frame(w, h).id(id); }

Rect frameOf(Harness& h, const char* id) { return h.get(byId(id)).frame(); }

// Keeps at most `limit` points of width for its one child.
struct WidthLimit {
  double limit;
  Size sizeThatFits(ProposedSize p, const LayoutSubviews& s) const {
    if (s.empty()) return {};
    return s[0].sizeThatFits({std::min(limit, p.width.value_or(infinity)), p.height});
  }
  void placeSubviews(Rect b, ProposedSize p, const LayoutSubviews& s) const {
    if (s.empty()) return;
    s[0].place(b.origin, UnitPoint::topLeading(), {std::min(limit, p.width.value_or(infinity)), p.height});
  }
};

}  // namespace

TEST(Layout, StacksPlaceChildrenWithSpacingAndAlignment) {
  Harness h(VStack(HAlign::leading, 10,
                   {box(50, 20, "a"), box(80, 30, "b"),
                    HStack(VAlign::bottom, 4, {box(10, 10, "c"), box(10, 40, "d")}).id("row")})
                .frame(300, 200, Alignment::topLeading()),
            {300, 200});
  EXPECT_EQ(frameOf(h, "a"), Rect(0, 0, 50, 20));
  EXPECT_EQ(frameOf(h, "b"), Rect(0, 30, 80, 30));
  EXPECT_EQ(frameOf(h, "row"), Rect(0, 70, 24, 40));
  EXPECT_EQ(frameOf(h, "c"), Rect(0, 100, 10, 10));  // bottom-aligned in the row
  EXPECT_EQ(frameOf(h, "d"), Rect(14, 70, 10, 40));
}

TEST(Layout, SpacersTakeWhatIsLeftAndPriorityWinsSpace) {
  Harness h(HStack(0, {box(40, 10, "l"), Spacer(), box(60, 10, "r")}).id("s"), {300, 50});
  EXPECT_EQ(frameOf(h, "r").minX(), 240);
  EXPECT_EQ(frameOf(h, "s").width(), 300);

  // Two flexible frames share the width, unless one has a higher priority.
  auto flex = [](const char* id) { return View(Color::white()).frame(FrameSpec().minWidth(20).maxWidth(infinity)).id(id); };
  Harness even(HStack(0, {flex("a"), flex("b")}), {300, 50});
  EXPECT_EQ(frameOf(even, "a").width(), 150);
  Harness prio(HStack(0, {flex("a").layoutPriority(1), flex("b")}), {300, 50});
  EXPECT_EQ(frameOf(prio, "a").width(), 280);
  EXPECT_EQ(frameOf(prio, "b").width(), 20);
}

TEST(Layout, AStackPlacedAtTheWidthItMeasuredCutsNoChild) {
  // The padded pill is less flexible than the label but wider than half the row: placed at the
  // width the two measured, it must still get all of its width.
  auto pill = [] { return Text("Go").lineLimit(1).padding(EdgeInsets{0, 40, 0, 40}).id("pill"); };
  auto label = [] { return Text("Add one more").lineLimit(1).id("label"); };
  Harness measured(HStack(0, {pill(), label()}).fixedSize(), {300, 50});
  const double pillWidth = frameOf(measured, "pill").width();
  const double labelWidth = frameOf(measured, "label").width();
  ASSERT_GT(pillWidth, labelWidth);
  Harness tight(HStack(0, {pill(), label()}).frame(pillWidth + labelWidth, 20), {300, 50});
  EXPECT_EQ(frameOf(tight, "pill").width(), pillWidth);
  EXPECT_EQ(frameOf(tight, "label").width(), labelWidth);

  // Too narrow for both, the two still share what there is.
  Harness narrow(HStack(0, {pill(), label()}).frame(labelWidth * 2, 20), {300, 50});
  EXPECT_LE(frameOf(narrow, "pill").width() + frameOf(narrow, "label").width(), labelWidth * 2 + 0.5);
  EXPECT_GT(frameOf(narrow, "label").width(), 0);
}

// A text beside a spacer (or a child without a bound) gets the room the others leave, not an
// equal share of it: a short hint stays on one line beside free room.
TEST(Layout, ATextBesideFreeRoomTakesItWhole) {
  const Font f = Font::system(13);
  const std::string hint = "Marked on your screen.", other = "found in Firefox";
  const double hintWidth = TextMeasure::runWidth(hint, f), line = TextMeasure::lineHeight(f);
  auto text = [&](const std::string& s, const char* id) { return Text(s).font(f).id(id); };
  // Wider than half of what the hint and the spacer share, narrower than all of it.
  const double button = 200, row = button + 8 + hintWidth + 8 + 40;
  struct Case {
    const char* what;
    View content;
    double width;
  };
  const std::vector<Case> cases{
      {"hint, spacer, button", HStack({text(hint, "t"), Spacer(), box(button, 20, "b")}), row},
      {"spacer before the hint", HStack({box(button, 20, "b"), Spacer(), text(hint, "t")}), row},
      {"fixed spacer", HStack({text(hint, "t"), Spacer(8), box(button, 20, "b")}), row},
      {"two lines allowed", HStack({text(hint, "t").lineLimit(2), Spacer(6), box(button, 20, "b")}), row},
      {"two texts and a spacer",
       HStack({text(hint, "t"), Spacer(), text(other, "o")}),
       hintWidth + TextMeasure::runWidth(other, f) + 16 + 30},
      {"beside a frame without a bound",
       HStack({text(hint, "t"), text(other, "o").frame(FrameSpec().maxWidth(infinity))}),
       hintWidth + TextMeasure::runWidth(other, f) + 8 + 10},
  };
  for (const auto& c : cases) {
    Harness h(View(c.content).frame(c.width, 60), {c.width, 60});
    const Rect t = frameOf(h, "t");
    EXPECT_NEAR(t.width(), hintWidth, 0.5) << c.what;
    EXPECT_NEAR(t.height(), line, 0.5) << c.what;
    EXPECT_FALSE(h.get(byId("t")).isTruncated()) << c.what;
    if (h.exists(byId("b"))) {
      EXPECT_EQ(frameOf(h, "b").width(), button) << c.what;
    }
    if (h.exists(byId("o"))) {
      EXPECT_FALSE(h.get(byId("o")).isTruncated()) << c.what;
    }
  }

  // Without the room, the text is cut, the spacer keeps its least and the fixed neighbour all of it.
  Harness tight(HStack(0, {text(hint, "t").lineLimit(1), Spacer(10).id("s"), box(button, 20, "b")}).frame(button + 80, 60),
                {button + 80, 60});
  EXPECT_NEAR(frameOf(tight, "t").width(), 70, 0.5);
  EXPECT_TRUE(tight.get(byId("t")).isTruncated());
  EXPECT_EQ(frameOf(tight, "s").width(), 10);
  EXPECT_EQ(frameOf(tight, "b").width(), button);

  // Two long texts beside each other, neither bounded by the row, still share it.
  const std::string longer = "alpha beta gamma delta epsilon zeta eta theta";
  Harness two(HStack(0, {text(longer, "a").lineLimit(1), text(longer, "c").lineLimit(1).frame(FrameSpec().maxWidth(infinity))})
                  .frame(300, 60),
              {300, 60});
  EXPECT_NEAR(frameOf(two, "a").width(), 150, 0.5);

  // A frame that may grow past any screen is as boundless as one to infinity: it shares the
  // free room with a spacer instead of taking it all.
  auto wide = [](double most) { return View(Color::white()).frame(FrameSpec().minWidth(20).maxWidth(most)).id("w"); };
  for (double most : {1e9, infinity}) {
    Harness shared(HStack(0, {wide(most), Spacer(0)}).frame(300, 20), {300, 20});
    EXPECT_NEAR(frameOf(shared, "w").width(), 150, 0.5) << most;
  }
}

// A text held to one line takes room from a neighbour that can wrap, rather than being cut
// while the neighbour keeps a long line; two that wrap still share.
TEST(Layout, ALineLimitedTextTakesRoomFromANeighbourThatWraps) {
  const Font f = Font::system(13);
  const std::string hint = "Marked on your screen.";
  const std::string sentence = "Files you saved from it stay. Someone in it can add you again.";
  const double hintWidth = TextMeasure::runWidth(hint, f), line = TextMeasure::lineHeight(f);
  const double width = TextMeasure::runWidth(sentence, f);
  auto text = [&](const std::string& s, const char* id) { return Text(s).font(f).id(id); };
  auto wrapping = [&](const char* id) { return text(sentence, id).fixedSize(false, true); };
  auto filling = [&](const char* id) { return wrapping(id).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())); };
  // Less than twice the line: an equal share would cut it.
  const double rowWidth = hintWidth * 1.7;
  struct Case {
    const char* what;
    View content;
  };
  const std::vector<Case> cases{
      {"a sentence, then the line", HStack(0, {wrapping("s"), text(hint, "t").lineLimit(1)})},
      {"the line, then a sentence", HStack(0, {text(hint, "t").lineLimit(1), wrapping("s")})},
      {"a filling sentence", HStack(0, {filling("s"), text(hint, "t").lineLimit(1)})},
  };
  for (const auto& c : cases) {
    Harness h(View(c.content).frame(rowWidth, 120, Alignment::topLeading()), {rowWidth, 120});
    EXPECT_FALSE(h.get(byId("t")).isTruncated()) << c.what;
    EXPECT_NEAR(frameOf(h, "t").width(), hintWidth, 0.5) << c.what;
    EXPECT_GT(frameOf(h, "s").height(), line * 1.5) << c.what;  // the sentence wrapped
    EXPECT_FALSE(h.get(byId("s")).isTruncated()) << c.what;
  }
  Harness both(HStack(0, {wrapping("a"), wrapping("b")}).frame(width, 120, Alignment::topLeading()), {width, 120});
  for (const char* id : {"a", "b"}) {
    EXPECT_GT(frameOf(both, id).width(), width / 3) << id;
    EXPECT_GT(frameOf(both, id).height(), line * 1.5) << id;
  }
}

TEST(Layout, FramesPaddingAndLayers) {
  struct Case {
    const char* what;
    View view;
    Rect expected;  // of the node "x"
  };
  std::vector<Case> cases;
  cases.push_back({"fixed frame centres its content", box(10, 10, "x").frame(50, 30).frame(200, 100, Alignment::topLeading()), {20, 10, 10, 10}});
  cases.push_back({"frame aligned bottom trailing", box(10, 10, "x").frame(50, 30, Alignment::bottomTrailing()).frame(200, 100, Alignment::topLeading()), {40, 20, 10, 10}});
  cases.push_back({"max width infinity fills the proposal", View(Color::white()).frame(FrameSpec().maxWidth(infinity)).frame(std::nullopt, 10).id("x").frame(200, 100, Alignment::topLeading()), {0, 0, 200, 10}});
  cases.push_back({"min width grows a small child", box(10, 10, "i").frame(FrameSpec().minWidth(40)).id("x").frame(200, 100, Alignment::topLeading()), {0, 0, 40, 10}});
  cases.push_back({"padding adds around", box(10, 10, "i").padding(5).id("x").frame(200, 100, Alignment::topLeading()), {0, 0, 20, 20}});
  cases.push_back({"negative padding shrinks", box(10, 10, "i").padding(-2).id("x").frame(200, 100, Alignment::topLeading()), {0, 0, 6, 6}});
  cases.push_back({"background takes the content's size", box(30, 12, "i").background(View(Color::black()).id("x")).frame(200, 100, Alignment::topLeading()), {0, 0, 30, 12}});
  cases.push_back({"overlay is aligned in the content", box(30, 12, "i").overlay(box(4, 4, "x"), Alignment::topTrailing()).frame(200, 100, Alignment::topLeading()), {26, 0, 4, 4}});
  cases.push_back({"zstack is as big as its biggest child", ZStack({box(30, 12, "a"), box(10, 40, "b")}).id("x").frame(200, 100, Alignment::topLeading()), {0, 0, 30, 40}});
  cases.push_back({"offset is visual only", HStack(0, {box(10, 10, "a").offset(5, 7), box(10, 10, "x")}).frame(200, 100, Alignment::topLeading()), {10, 0, 10, 10}});
  cases.push_back({"custom layout caps the width", Layout(WidthLimit{50}, {View(Color::white()).frame(FrameSpec().maxWidth(infinity)).frame(std::nullopt, 8).id("x")}).frame(200, 100, Alignment::topLeading()), {0, 0, 50, 8}});
  for (auto& c : cases) {
    Harness h(c.view, {200, 100});
    EXPECT_EQ(h.get(byId("x")).frame(), c.expected) << c.what;
  }
}

TEST(Layout, TextWrapsToTheProposalAndTruncatesInTheMiddle) {
  Font f = Font::system(13);
  std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa";
  double ideal = TextMeasure::runWidth(words, f);
  double line = TextMeasure::lineHeight(f);
  ASSERT_GT(ideal, 200);

  Harness wrap(Text(words).font(f).id("t").frame(120, 200, Alignment::topLeading()), {120, 200});
  Rect wf = wrap.get(byId("t")).frame();
  EXPECT_LE(wf.width(), 120);
  EXPECT_GT(wf.height(), 2.5 * line);

  Harness cut(Text(words).font(f).lineLimit(1).truncationMode(TruncationMode::middle).id("t").frame(150, 50, Alignment::topLeading()),
              {150, 50});
  Rect cf = cut.get(byId("t")).frame();
  EXPECT_LE(cf.width(), 150.01);
  EXPECT_GT(cf.width(), 100);
  EXPECT_NEAR(cf.height(), line, 0.5);
  EXPECT_TRUE(cut.get(byId("t")).isTruncated());
  EXPECT_FALSE(wrap.get(byId("t")).isTruncated());

  // Unconstrained it takes one line at its ideal width.
  Harness one(Text(words).font(f).id("t").fixedSize(), {900, 50});
  EXPECT_NEAR(one.get(byId("t")).frame().width(), ideal, 0.01);
}

// A one-line text that may shrink is drawn smaller to fit, whole, down to its factor; past
// that it is cut at that size.
TEST(Layout, AShrinkingTextFitsByScaleBeforeItIsCut) {
  Font f = Font::system(13);
  const std::string words = "alpha beta gamma delta epsilon";
  const double ideal = TextMeasure::runWidth(words, f);
  struct Case {
    double width;  // offered, as a share of the ideal
    double factor;
    bool truncated;
  };
  for (const Case c : {Case{0.95, 0.9, false}, Case{0.8, 0.9, true}, Case{0.8, 1.0, true}, Case{1.2, 0.5, false}}) {
    const double w = ideal * c.width;
    Harness h(Text(words).font(f).lineLimit(1).minimumScaleFactor(c.factor).id("t").frame(w, 40, Alignment::topLeading()), {w, 40});
    const auto t = h.get(byId("t"));
    EXPECT_EQ(t.isTruncated(), c.truncated) << c.width << " at " << c.factor;
    EXPECT_LE(t.frame().width(), std::min(w, ideal) + 0.01) << c.width << " at " << c.factor;
    if (!c.truncated && c.width < 1) {
      EXPECT_LT(t.frame().height(), TextMeasure::lineHeight(f)) << "not drawn smaller";
    }
  }
}

TEST(Layout, FirstTextBaselineAlignsTextsOfDifferentSizes) {
  Harness h(HStack(VAlign::firstTextBaseline, 4,
                   {Text("Big").font(Font::system(30)).id("big"), Text("small").font(Font::system(11)).id("small")}),
            {300, 100});
  Rect big = h.get(byId("big")).frame(), small = h.get(byId("small")).frame();
  double bigBase = big.minY() + TextMeasure::ascent(Font::system(30));
  double smallBase = small.minY() + TextMeasure::ascent(Font::system(11));
  EXPECT_NEAR(bigBase, smallBase, 0.5);
  EXPECT_GT(small.minY(), big.minY());
}

// A row led by a glyph (which has no baseline) lines up by the first text it holds, not
// by its bottom, in each of the row's own alignments.
TEST(Layout, ARowLedByAGlyphLinesUpByItsText) {
  for (const VAlign inner : {VAlign::center, VAlign::top, VAlign::bottom}) {
    Harness h(HStack(VAlign::firstTextBaseline, 12,
                     {Text("Network").font(Font::system(11)).id("label"),
                      HStack(inner, 5, {View(Color{1, 1, 1, 1}).frame(12, 20), Text("3 KB/s").font(Font::system(13)).id("rate")})}),
              {300, 100});
    const Rect label = h.get(byId("label")).frame(), rate = h.get(byId("rate")).frame();
    EXPECT_NEAR(label.minY() + TextMeasure::ascent(Font::system(11)), rate.minY() + TextMeasure::ascent(Font::system(13)), 0.5)
        << static_cast<int>(inner);
  }
}

// A text's baselines and truncation are those of the lines it is drawn with: unwrapped
// when its width holds every line, wrapped or cut to its line limit otherwise.
TEST(Layout, TextBaselinesAndTruncationFollowTheLinesItShows) {
  const Font f = Font::system(13);
  const Font tiny = Font::system(7);
  const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa";
  struct Case {
    const char* name;
    std::string text;
    std::optional<int> lineLimit;
    double width;
    int lines;
    bool truncated;
  } cases[] = {
      {"one line, room to spare", "one line", std::nullopt, 300, 1, false},
      {"three lines of its own", "first\nsecond\nthird", std::nullopt, 300, 3, false},
      {"three lines cut to two", "first\nsecond\nthird", 2, 300, 2, true},
      {"two lines within a limit of two", "first\nsecond", 2, 300, 2, false},
      {"wrapped to a narrow width", words, std::nullopt, 120, 0, false},
      {"wrapped and cut to two", words, 2, 120, 2, true},
  };
  const double line = TextMeasure::lineHeight(f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = [&](VAlign align) {
      Text t(c.text);
      View v = t.font(f);
      if (c.lineLimit) v = v.lineLimit(*c.lineLimit);
      return HStack(align, 0, {v.id("t"), Text("x").font(tiny).id("x")}).frame(c.width + 20, 400, Alignment::topLeading());
    };
    for (VAlign align : {VAlign::firstTextBaseline, VAlign::lastTextBaseline}) {
      Harness h(text(align), {c.width + 20, 400});
      const Rect t = h.get(byId("t")).frame(), x = h.get(byId("x")).frame();
      if (align == VAlign::firstTextBaseline) {
        EXPECT_NEAR(x.minY() + TextMeasure::ascent(tiny), t.minY() + TextMeasure::ascent(f), 0.5);
        continue;
      }
      // The small text sits on the last line drawn.
      EXPECT_NEAR(x.minY() + TextMeasure::ascent(tiny), t.maxY() - TextMeasure::descent(f), 0.5);
      if (c.lines > 0) EXPECT_NEAR(t.height(), c.lines * line, 0.5);
      else EXPECT_GT(t.height(), 2.5 * line);
      EXPECT_EQ(h.get(byId("t")).isTruncated(), c.truncated);
    }
  }
}

TEST(Layout, GridAndFirstThatFits) {
  std::vector<View> cells;
  for (int i = 0; i < 5; ++i) cells.push_back(View(Color::white()).frame(std::nullopt, 10).id(i));
  Harness g(Grid(2, 10, 4, cells).frame(210, 100, Alignment::topLeading()), {210, 100});
  EXPECT_EQ(g.get(byId(3)).frame().minX(), 110);
  EXPECT_EQ(g.get(byId(4)).frame().minY(), 28);

  auto fits = [](double width) {
    return ViewThatFits({Text("a long wide label").fixedSize().id("long"), Text("short").id("short")}).frame(width, 20);
  };
  Harness wide(fits(400), {400, 20});
  Harness narrow(fits(60), {60, 20});
  EXPECT_GT(wide.get(byId("long")).frame().width(), 0);
  EXPECT_FALSE(narrow.exists(byId("long")));  // laid out unseen, so no query finds it
  EXPECT_GT(narrow.get(byId("short")).frame().width(), 0);
}

// The alternative not taken is placed with no size, so its fixed-size controls spill over
// the chosen one: they must take no click there, and queries find the drawn control.
TEST(Layout, TheAlternativeNotTakenTakesNoClicks) {
  int drawn = 0, unseen = 0;
  Harness h(ViewThatFits({Button(Text("Go").frame(100, 20).contentShape(Shape::rect()), [&] { ++drawn; }).id("drawn"),
                          Button(Text("Go").frame(300, 20).contentShape(Shape::rect()), [&] { ++unseen; }).fixedSize().id("unseen")})
                .frame(200, 20, Alignment::topLeading()),
            {200, 20});
  h.settle();
  ASSERT_GT(h.get(byId("drawn")).frame().width(), 0);
  for (double x : {10.0, 50.0, 90.0}) h.tapAt({x, 5});
  EXPECT_EQ(drawn, 3);
  EXPECT_EQ(unseen, 0);
  EXPECT_EQ(h.findAll(byText("Go")).size(), 1u);
  h.tap(byText("Go"));
  EXPECT_EQ(drawn, 4);
}

TEST(Layout, MeasuringOutsideViews) {
  Font f = Font::system(12);
  EXPECT_GT(TextMeasure::runWidth("WWW", f), TextMeasure::runWidth("iii", f));
  EXPECT_NEAR(TextMeasure::ascent(f) + TextMeasure::descent(f), TextMeasure::lineHeight(f), 1e-9);
  // Tabular digits make every digit as wide as the others.
  Font tab = f.monospacedDigit();
  EXPECT_NEAR(TextMeasure::runWidth("1111", tab), TextMeasure::runWidth("8888", tab), 0.01);
  auto breaks = TextMeasure::lineBreakOpportunities("ab cd ef");
  EXPECT_EQ(breaks, (std::vector<std::size_t>{3, 6}));
  // Tracking widens a run by the tracking between each pair of characters.
  EXPECT_NEAR(TextMeasure::runWidth("abcd", f.withTracking(2)) - TextMeasure::runWidth("abcd", f), 6, 1.0);
}

TEST(Layout, JoinedTextsAndCaseChangeMeasureAsOneRun) {
  Font f = Font::system(12);
  Text joined = Text("Copying the new code in ") + Text("4").bold() + Text(" s");
  EXPECT_EQ(joined.string(), "Copying the new code in 4 s");
  Harness h(VStack(HAlign::leading, 0, {joined.font(f).fixedSize().id("j"), Text("copied").textCase(TextCase::uppercase).font(f).fixedSize().id("u")}),
            {400, 100});
  EXPECT_TRUE(h.exists(byText("Copying the new code in 4 s")));
  EXPECT_GT(h.get(byId("j")).frame().width(), TextMeasure::runWidth("Copying the new code in 4 s", f));  // the bold 4
  EXPECT_NEAR(h.get(byId("u")).frame().width(), TextMeasure::runWidth("COPIED", f), 0.01);
}

namespace {

struct Sizes : halvo::platform::Observable {
  halvo::platform::Published<std::string> label{"1"};
  halvo::platform::Published<double> height{10};
  halvo::platform::Published<double> fontSize{12};
};

// Text that changes inside a fixed frame.
struct Framed {
  std::shared_ptr<Sizes> sizes;
  View body(Ctx&) const { return Text(sizes->label.get()).id("framed-text").frame(80, 20); }
};
// A box whose height follows the model.
struct Growing {
  std::shared_ptr<Sizes> sizes;
  View body(Ctx&) const { return View(Color::white()).frame(30, sizes->height.get()); }
};
// Text in a fixed frame whose baseline moves with its size.
struct Baseline {
  std::shared_ptr<Sizes> sizes;
  View body(Ctx&) const { return Text("Ag").font(Font::system(sizes->fontSize.get())).frame(60, 20, Alignment::top()); }
};

}  // namespace

// A change deep in a long stack lays out again only what it touches, yet everything lands
// where a full layout would put it.
TEST(Layout, ChangesBelowAFixedFrameOrAGrowingChildLandWhereAFullLayoutPutsThem) {
  auto sizes = std::make_shared<Sizes>();
  std::vector<View> rows;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 20; ++i) rows.push_back(box(100, 10, ("r" + std::to_string(i)).c_str()));
#pragma GCC diagnostic pop
  rows.insert(rows.begin() + 5, View(Framed{sizes}).id("framed"));
  rows.insert(rows.begin() + 10, View(Growing{sizes}).id("growing"));
  std::vector<Rect> reported;
  // The report sits inside the last row, so only its row's frame moves.
  rows.push_back(HStack(0, {box(100, 10, "last").onFrame([&](Rect g) { reported.push_back(g); })}));
  Harness h(VStack(HAlign::leading, 0, std::move(rows)).frame(200, 400, Alignment::topLeading()), {200, 400});
  const Rect framed = frameOf(h, "framed");
  const Rect lastBefore = frameOf(h, "last");
  const double narrow = frameOf(h, "framed-text").width();

  // Wider text inside the fixed frame: the frame and everything after it stay put, the text
  // is centred again at its new width.
  sizes->label.set("a much longer label");
  h.settle();
  EXPECT_EQ(frameOf(h, "framed"), framed);
  EXPECT_GT(frameOf(h, "framed-text").width(), narrow);
  EXPECT_NEAR(frameOf(h, "framed-text").midX(), framed.midX(), 0.5);
  EXPECT_EQ(frameOf(h, "last"), lastBefore);

  // A growing child pushes the rows after it down, and their frame reports follow.
  const std::size_t reports = reported.size();
  sizes->height.set(40);
  h.settle();
  EXPECT_EQ(frameOf(h, "growing").height(), 40);
  EXPECT_EQ(frameOf(h, "last").minY(), lastBefore.minY() + 30);
  ASSERT_GT(reported.size(), reports);
  EXPECT_EQ(reported.back().minY(), lastBefore.minY() + 30);
}

namespace {

// A column that counts how often it places its children (and, given a count, how often it
// is measured).
struct CountingColumn {
  std::shared_ptr<int> placed;
  std::shared_ptr<int> measured;
  Size sizeThatFits(ProposedSize p, const LayoutSubviews& s) const {
    if (measured) ++*measured;
    double h = 0, w = 0;
    for (const auto& v : s) {
      const Size c = v.sizeThatFits({p.width, std::nullopt});
      h += c.height;
      w = std::max(w, c.width);
    }
    return {w, h};
  }
  void placeSubviews(Rect b, ProposedSize, const LayoutSubviews& s) const {
    ++*placed;
    double y = b.minY();
    for (const auto& v : s) {
      const Size c = v.sizeThatFits({b.width(), std::nullopt});
      v.place({b.minX(), y}, UnitPoint::topLeading(), {c.width, c.height});
      y += c.height;
    }
  }
};

// A bar that sweeps inside a frame of its own, as a countdown ring does.
struct Sweep {
  std::shared_ptr<Sizes> sizes;
  View body(Ctx&) const {
    return View(Color::white()).frame(sizes->height.get(), 6).id("bar").frame(100, 20, Alignment::topLeading());
  }
};

}  // namespace

// A reader inside a custom layout sees where the layout put it, not the centre of the
// bounds where a subview the layout leaves unplaced sits.
TEST(Layout, AReaderInACustomLayoutSeesWhereTheLayoutPutsIt) {
  auto seen = std::make_shared<std::vector<Rect>>();
  auto column = [seen] {
    auto reader = GeometryReader([seen](const GeometryProxy& p) {
      seen->push_back(p.globalFrame);
      return View(Color::white());
    });
    return Layout(CountingColumn{std::make_shared<int>(), nullptr}, {box(200, 40, "top"), reader.frame(30, 20)});
  };
  struct Case {
    const char* name;
    View layout;
    Rect expected;
  };
  std::vector<Case> cases;
  cases.push_back({"the second row", column(), {0, 40, 30, 20}});
  cases.push_back({"the second row of a padded column", column().padding(10), {10, 50, 30, 20}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen->clear();
    Harness h(std::move(c.layout).frame(200, 100, Alignment::topLeading()), {200, 100});
    ASSERT_FALSE(seen->empty());
    EXPECT_EQ(seen->back(), c.expected);
  }
}

// A row that changes but measures as before is placed again where it is: what is inside it
// lands where a full layout puts it, and the column around it does not place its other rows
// again. A row that grows still moves the rows after it.
TEST(Layout, ARowThatMeasuresAsBeforeIsPlacedWhereItIs) {
  auto sweep = std::make_shared<Sizes>();
  auto grow = std::make_shared<Sizes>();
  auto placed = std::make_shared<int>(0);
  auto column = [&] {
    std::vector<View> rows;
    // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < 6; ++i) rows.push_back(box(100, 10, ("r" + std::to_string(i)).c_str()));
#pragma GCC diagnostic pop
    rows.insert(rows.begin() + 2, View(Sweep{sweep}).id("sweep"));
    rows.insert(rows.begin() + 4, View(Growing{grow}).id("growing"));
    return Layout(CountingColumn{placed, nullptr}, std::move(rows)).frame(200, 300, Alignment::topLeading());
  };
  Harness h(column(), {200, 300});
  const Rect sweepFrame = frameOf(h, "sweep");
  const Rect last = frameOf(h, "r5");
  const int placedBefore = *placed;
  ASSERT_GT(placedBefore, 0);

  for (double width : {40.0, 70.0, 25.0}) {
    sweep->height.set(width);
    h.settle();
    EXPECT_EQ(frameOf(h, "bar"), Rect(sweepFrame.minX(), sweepFrame.minY(), width, 6)) << width;
    EXPECT_EQ(frameOf(h, "sweep"), sweepFrame);
    EXPECT_EQ(frameOf(h, "r5"), last);
  }
  EXPECT_EQ(*placed, placedBefore) << "the column placed its rows again for a row that measures as before";

  // A sweep and a growing row in the same update: the column places again, and both land
  // where a fresh layout of the same state puts them.
  sweep->height.set(90);
  grow->height.set(35);
  h.settle();
  EXPECT_GT(*placed, placedBefore);
  Harness fresh(column(), {200, 300});
  for (const char* id : {"bar", "sweep", "growing", "r5"}) EXPECT_EQ(frameOf(h, id), frameOf(fresh, id)) << id;
  EXPECT_EQ(frameOf(h, "r5").minY(), last.minY() + 25);
}

namespace {

// A card whose label follows the model around content made once, as a codes row's label
// follows the second; `grows` also gives the content the model's height.
struct LabelledCard {
  std::shared_ptr<Sizes> sizes;
  View content;
  bool grows = false;
  View body(Ctx&) const {
    const View shown = grows ? content.frame(100, sizes->height.get(), Alignment::top()) : content;
    return shown.accessibilityElement(AccessibilityChildren::combine).accessibilityLabel("Card " + sizes->label.get());
  }
};

}  // namespace

// A new label around content that stays measures nothing again, however large the content
// and whatever wraps it; content that grows under its new label still moves what follows.
TEST(Layout, ANewLabelAroundContentThatStaysMeasuresNothingAgain) {
  auto sizes = std::make_shared<Sizes>();
  auto placed = std::make_shared<int>(0);
  auto measured = std::make_shared<int>(0);
  std::vector<View> cells;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 40; ++i) cells.push_back(box(100, 1, ("c" + std::to_string(i)).c_str()));
#pragma GCC diagnostic pop
  const View content = VStack(HAlign::leading, 0, std::move(cells));
  // The column around the card counts how often it is measured.
  auto page = [&](bool grows) {
    return Layout(CountingColumn{placed, measured},
                  {View(LabelledCard{sizes, content, grows}).onHover([](bool) {}).id("card"), box(100, 10, "after")})
        .frame(200, 300, Alignment::topLeading());
  };
  {
    Harness h(page(false), {200, 300});
    const Rect card = frameOf(h, "card"), after = frameOf(h, "after");
    const int before = *measured;
    for (const char* label : {"2", "3", "4"}) {
      sizes->label.set(label);
      h.settle();
      EXPECT_TRUE(h.exists(byLabel(std::string("Card ") + label))) << label;
      EXPECT_EQ(frameOf(h, "card"), card);
      EXPECT_EQ(frameOf(h, "after"), after);
    }
    EXPECT_EQ(*measured, before) << "the column around the card was measured again for a new label";
  }
  Harness h(page(true), {200, 300});
  const double afterY = frameOf(h, "after").minY();
  sizes->label.set("taller");
  sizes->height.set(60);
  h.settle();
  EXPECT_TRUE(h.exists(byLabel("Card taller")));
  EXPECT_EQ(frameOf(h, "after").minY(), afterY + 50);
  Harness fresh(page(true), {200, 300});
  for (const char* id : {"card", "c39", "after"}) EXPECT_EQ(frameOf(h, id), frameOf(fresh, id)) << id;
}

TEST(Layout, ABaselineThatMovesInsideAFixedFrameRealignsItsRow) {
  auto sizes = std::make_shared<Sizes>();
  Harness h(HStack(VAlign::firstTextBaseline, 0, {View(Baseline{sizes}).frame(60, 20, Alignment::top()).id("big"), Text("x").id("small")})
                .id("row")
                .frame(300, 200, Alignment::topLeading()),
            {300, 200});
  const double before = frameOf(h, "small").minY();
  const double rowBefore = frameOf(h, "row").height();
  sizes->fontSize.set(40);
  h.settle();
  // The small text follows the bigger text's lower baseline, and the row grows to hold it.
  EXPECT_GT(frameOf(h, "small").minY(), before + 10);
  EXPECT_NEAR(frameOf(h, "row").height(), frameOf(h, "small").maxY() - frameOf(h, "row").minY(), 0.5);
  EXPECT_GT(frameOf(h, "row").height(), rowBefore + 10);
}

// Rows of a long scrolled list are painted where they are shown, also those that came
// into view by scrolling; rows far outside are skipped.
TEST(Layout, AScrolledListPaintsTheRowsItShows) {
  std::vector<View> rows;
  for (int i = 0; i < 60; ++i)
    rows.push_back(View(i % 2 ? Color{1, 0, 0, 1} : Color{0, 0, 1, 1}).frame(100, 20).id(("row" + std::to_string(i)).c_str()));
  auto proxy = std::make_shared<ScrollProxy>();
  Harness h(ZStack(Alignment::topLeading(),
                   {View(Color{0, 0, 0, 1}), ScrollView(VStack(HAlign::leading, 0, std::move(rows)), Axis::vertical, proxy)
                                                 .frame(100, 100, Alignment::topLeading())}),
            {100, 100});
  auto isRed = [](Color c) { return c.r > 0.9 && c.b < 0.1; };
  auto isBlue = [](Color c) { return c.b > 0.9 && c.r < 0.1; };
  EXPECT_TRUE(isBlue(h.pixel(50, 10)));
  EXPECT_TRUE(isRed(h.pixel(50, 30)));
  // Row 41 (red) at the top, row 42 (blue) under it.
  proxy->scrollTo(ViewId("row41"), UnitPoint::top());
  h.settle();
  EXPECT_TRUE(isRed(h.pixel(50, 10)));
  EXPECT_TRUE(isBlue(h.pixel(50, 30)));
  EXPECT_TRUE(isRed(h.pixel(50, 90)));  // row 45
}

// A tracked line laid out at the width it measured keeps every character: the spacing Pango
// adds after each one is part of the width.
TEST(Layout, ATrackedLineFitsTheWidthItMeasured) {
  struct Case {
    std::string text;
    double size, tracking;
    int lineLimit;
  };
  const Case cases[] = {{"123 456", 16, 0.24, 1}, {"\u2022\u2022\u2022 \u2022\u2022\u2022", 16, 1.28, 1}, {"123 456", 30, 0.3, 1},
                        {"654 321", 11, 2.42, 1}, {"123 456", 16, 0.24, 0}, {"abc", 12, -0.5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " " << c.size << " " << c.tracking);
    Font f = Font::system(c.size);
    f.tracking = c.tracking;
    auto text = [&] {
      Text t = Text(c.text).font(f);
      return c.lineLimit ? t.lineLimit(c.lineLimit) : t;
    };
    Harness own(View(text()).id("t").fixedSize(), {300, 80});
    const Rect r = own.get(byId("t")).frame();
    EXPECT_FALSE(own.get(byId("t")).isTruncated());
    const auto drawn = own.drawn(c.text);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(drawn->whole());
    EXPECT_EQ(drawn->lines.size(), 1u);
    // In a row with a spacer, and in a frame of exactly that width.
    Harness row(HStack(0, {View(text()).id("t"), Spacer(0)}).frame(r.width() + 40, 80), {r.width() + 40, 80});
    EXPECT_NEAR(row.get(byId("t")).frame().width(), r.width(), 0.01);
    const auto inRow = row.drawn(c.text);
    ASSERT_TRUE(inRow);
    EXPECT_TRUE(inRow->whole());
    EXPECT_EQ(inRow->lines.size(), 1u);
    Harness exact(View(text()).id("t").frame(r.width(), r.height()), {r.width() + 20, 80});
    const auto inFrame = exact.drawn(c.text);
    ASSERT_TRUE(inFrame);
    EXPECT_TRUE(inFrame->whole());
    EXPECT_EQ(inFrame->lines.size(), 1u);
  }
}
