// The passwords widget's small controls drawn alone on black: the pill's and the chip's
// fills at rest and under the pointer on each look, the press shrink, the link's ink and
// its reach past the trailing edge, the placeholder bars, the site mark against the codes'
// mark, the code's grouping, and the login row's words, pin and clicks.
#include <gtest/gtest.h>

#include "codes/parts/CodesParts.hpp"
#include "widgets/tests/PasswordsWidgetFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using testing::near;
using testing::over;
using testing::PasswordsWidgetFixture;
using Kind = PasswordsWidgetPill::Kind;

constexpr std::array<double, 3> kBlack{0, 0, 0};
constexpr std::array<double, 3> kWhite{255, 255, 255};

View onBlack(View v, LookStyle::Kind look, Size size) {
  return ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), std::move(v)})
      .frame(size.width, size.height, Alignment::topLeading())
      .env(kitenv::lookStyle, LookStyle{look, false});
}

// The brightest channel inside a rectangle, 0...255.
double brightest(ui::test::Harness& h, Rect r) {
  double most = 0;
  for (double y = r.minY() + 0.5; y < r.maxY(); y += 1)
    for (double x = r.minX() + 0.5; x < r.maxX(); x += 1) {
      const auto c = h.pixel(x, y);
      most = std::max({most, c.r * 255, c.g * 255, c.b * 255});
    }
  return most;
}

TEST(PasswordsWidgetPill, FillsAtRestAndUnderThePointerOnEachLook) {
  struct Case {
    Kind kind;
    LookStyle::Kind look;
    std::array<double, 3> rest, hovered;
  };
  const std::array<double, 3> green{48, 209, 88};
  const std::vector<Case> cases{
      {Kind::primary, LookStyle::Kind::classic, kWhite, {233, 233, 238}},
      {Kind::secondary, LookStyle::Kind::classic, over(kBlack, kWhite, 0.11), over(kBlack, kWhite, 0.17)},
      {Kind::secondary, LookStyle::Kind::frosted, over(kBlack, kWhite, 0.11), over(kBlack, kWhite, 0.17)},
      {Kind::secondary, LookStyle::Kind::glass, over(kBlack, kWhite, 0.13), over(kBlack, kWhite, 0.20)},
      {Kind::done, LookStyle::Kind::classic, over(kBlack, green, 0.3), over(kBlack, green, 0.3)},  // hover changes nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    int clicks = 0;
    PasswordsWidgetPill pill{"Fill in", c.kind == Kind::done ? std::optional(Glyph::check) : std::nullopt, 24, 12, 11, c.kind, false,
                             [&clicks] { ++clicks; }};
    ui::test::Harness h(onBlack(View(pill).padding(10), c.look, {200, 44}), {200, 44});
    h.settle();
    const Rect frame = h.get(ui::test::byText("Fill in")).frame();
    // Between the title's end and the capsule's round end: the fill alone.
    const Point probe{frame.maxX() + 5, 22};
    EXPECT_TRUE(near(h.pixel(probe.x, probe.y), c.rest)) << "at rest";
    h.moveTo({frame.midX(), 22});
    EXPECT_TRUE(near(h.pixel(probe.x, probe.y), c.hovered)) << "hovered";
    h.unhover();
    EXPECT_TRUE(near(h.pixel(probe.x, probe.y), c.rest)) << "left again";
    h.tap(ui::test::byText("Fill in"));
    EXPECT_EQ(clicks, 1);
  }
}

TEST(PasswordsWidgetPill, ShrinksWhilePressedAndGlyphBoxIsOnePointLarger) {
  int clicks = 0;
  PasswordsWidgetPill pill{"Copy password", Glyph::copy, 22, 11, 8, Kind::secondary, false, [&clicks] { ++clicks; }};
  ui::test::Harness h(onBlack(View(pill).padding(10), LookStyle::Kind::classic, {220, 42}), {220, 42});
  h.settle();
  h.press(ui::test::byText("Copy password"));
  h.advance(0.5);
  EXPECT_NEAR(h.get(ui::test::byText("Copy password")).scale(), 0.94, 0.005);
  h.release();
  h.advance(0.8);
  EXPECT_NEAR(h.get(ui::test::byText("Copy password")).scale(), 1.0, 0.005);
  EXPECT_EQ(clicks, 1);
  // The capsule's height and the title one line, whatever the glyph.
  const Rect title = h.get(ui::test::byText("Copy password")).frame();
  EXPECT_FALSE(h.get(ui::test::byText("Copy password")).isTruncated()) << h.tree();
  EXPECT_GE(title.minX() - 10, 8 + 12 + 4 - 0.5) << "padding, a 12-point glyph box and the gap before the title";
}

TEST(PasswordsWidgetPill, ALongTitleStaysOnOneLineCutAtTheTail) {
  PasswordsWidgetPill pill{"Copy the password of a login with a very long name", std::nullopt, 22, 11, 8, Kind::secondary, false, [] {}};
  ui::test::Harness h(onBlack(View(pill).frame(120, 30), LookStyle::Kind::classic, {120, 30}), {120, 30});
  h.settle();
  const auto text = h.get(ui::test::byTextContaining("Copy the password"));
  EXPECT_TRUE(text.isTruncated());
  EXPECT_LE(text.frame().height(), 15);
}

TEST(PasswordsWidgetLink, BrightensUnderThePointerAndReachesPastTheTrailingEdge) {
  int clicks = 0;
  View row = HStack(VAlign::center, 0, {Spacer(0), View(PasswordsWidgetLink{"Lock", [&clicks] { ++clicks; }})}).frame(200, 30);
  ui::test::Harness h(onBlack(row, LookStyle::Kind::classic, {220, 30}), {220, 30});
  h.settle();
  const Rect text = h.get(ui::test::byText("Lock")).frame();
  EXPECT_NEAR(text.maxX(), 200, 0.6) << "the text ends flush with the container";
  const double rest = brightest(h, text);
  EXPECT_NEAR(rest, 245 * 0.62, 6);
  h.moveTo({text.midX(), 15});
  EXPECT_GT(brightest(h, text), 250);
  h.tapAt({202.5, 15});  // within the 4 points past the edge
  EXPECT_EQ(clicks, 1);
  h.tapAt({206, 15});
  EXPECT_EQ(clicks, 1);
}

TEST(PasswordsWidgetGhost, BarsScaleWithTheWidthAndTheToneWithTheLook) {
  for (const auto look : {LookStyle::Kind::classic, LookStyle::Kind::glass}) {
    // 26 for the square, 9 between: 200 points of bars.
    ui::test::Harness h(onBlack(View(PasswordsWidgetGhost{}).frame(235, 200, Alignment::topLeading()), look, {240, 200}), {240, 200});
    h.settle();
    const double tone = 255 * (look == LookStyle::Kind::classic ? 0.07 : 0.08);
    auto runLength = [&](double y) {
      double x = 35.5;
      while (x < 239 && h.pixel(x, y).r * 255 > tone / 2) x += 1;
      return x - 35.5;
    };
    // Row 1's bars (7 high, 6 apart, centred in 26): upper at 3...10, lower at 16...23.
    EXPECT_NEAR(runLength(6.5), 124, 1.5);
    EXPECT_NEAR(runLength(19.5), 80, 1.5);
    EXPECT_NEAR(h.pixel(13, 13).r * 255, tone, 1.5) << "the rounded square";
    // Rows 2 and 3 below, 35 points apart.
    EXPECT_NEAR(runLength(35 + 6.5), 96, 1.5);
    EXPECT_NEAR(runLength(70 + 19.5), 68, 1.5);
    EXPECT_LT(h.pixel(13, 110).r * 255, 2) << "three rows whatever the height";
  }
}

TEST(PasswordsSiteMark, DrawsAsTheCodesMarkOfTheSameName) {
  for (const std::string name : {"GitHub", "", "zürich bank", "例えば", "  !!"}) {
    ui::test::Harness mark(onBlack(View(PasswordsSiteMark{name, 26}), LookStyle::Kind::classic, {30, 30}), {30, 30});
    ui::test::Harness codes(onBlack(View(CodesMark{name, std::nullopt, 26}), LookStyle::Kind::classic, {30, 30}), {30, 30});
    mark.settle();
    codes.settle();
    int differ = 0;
    for (double y = 0.5; y < 30; y += 1)
      for (double x = 0.5; x < 30; x += 1) differ += mark.pixel(x, y) == codes.pixel(x, y) ? 0 : 1;
    EXPECT_EQ(differ, 0) << "'" << name << "'";
  }
}

TEST(PasswordsWidgetCode, GroupsSixOrMoreCharactersWithANoBreakSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"1234", "1234"},
      {"123456", "123\u00A0456"},
      {"1234567", "1234\u00A0567"},
      {"12345678", "1234\u00A05678"},
  };
  for (const auto& [code, shown] : cases) EXPECT_EQ(PasswordsWidgetCode::shown(code), shown) << code;
}

TEST(PasswordsWatchChip, GroupsTheCountAndFillsByLookAndHover) {
  const std::array<double, 3> orange{255, 159, 10};
  for (const auto look : {LookStyle::Kind::classic, LookStyle::Kind::frosted}) {
    int clicks = 0;
    ui::test::Harness h(onBlack(View(PasswordsWatchChip{1204, [&clicks] { ++clicks; }}).padding(10), look, {160, 38}), {160, 38});
    h.settle();
    ASSERT_TRUE(h.exists(ui::test::byText("1,204 to fix"))) << h.tree();
    EXPECT_TRUE(h.exists(ui::test::byLabel("1,204 to fix: open Watch")));
    const Rect text = h.get(ui::test::byText("1,204 to fix")).frame();
    const Point probe{text.maxX() + 3.5, text.midY()};
    const bool classic = look == LookStyle::Kind::classic;
    EXPECT_TRUE(near(h.pixel(probe.x, probe.y), over(kBlack, orange, classic ? 0.16 : 0.22)));
    h.moveTo({text.midX(), text.midY()});
    EXPECT_TRUE(near(h.pixel(probe.x, probe.y), over(kBlack, orange, classic ? 0.27 : 0.32)));
    h.tap(ui::test::byText("1,204 to fix"));
    EXPECT_EQ(clicks, 1);
  }
}

TEST(PasswordsTouchIDButton, SaysWhatItDoesAndBrightensUnderThePointer) {
  int clicks = 0;
  ui::test::Harness h(onBlack(View(PasswordsTouchIDButton{[&clicks] { ++clicks; }}).padding(10), LookStyle::Kind::classic, {44, 44}),
                  {44, 44});
  h.settle();
  const auto button = h.get(ui::test::byLabel("Unlock with Touch ID"));
  EXPECT_EQ(button.helpText(), "Unlock with Touch ID");
  const Rect r = button.frame();
  const double rest = brightest(h, r);
  h.moveTo({r.midX(), r.midY()});
  EXPECT_GT(brightest(h, r), rest + 40) << "from 0.62 of white to white";
  h.tap(ui::test::byLabel("Unlock with Touch ID"));
  EXPECT_EQ(clicks, 1);
  // The element is drawn 18 across: its 22-point square, two in at the top and bottom and
  // four at the trailing side.
  EXPECT_NEAR(r.width(), 18, 0.01);
  EXPECT_NEAR(r.height(), 18, 0.01);
}

// A row alone over the model, in a 240-point strip.
class PasswordsWidgetRowView : public PasswordsWidgetFixture {
 protected:
  void row(PasswordsWidgetRow r, LookStyle::Kind kind = LookStyle::Kind::classic) {
    h = std::make_unique<ui::test::Harness>(onBlack(View(std::move(r)).frame(240, 40), kind, {240, 40}), Size{240, 40});
    h->clock().advance(clock.wallNow() - h->clock().wallNow());
    settle();
  }
  PasswordsLoginSummary first() { return widget->snapshot()->shelf.front(); }
  void ready() {
    make();
    widget = std::make_shared<Widget>(vault, widgetSeams());
    run(widget->refresh());
  }
};

TEST_F(PasswordsWidgetRowView, LabelsNameWhatAClickCopies) {
  add(coded("d", "Digital", "ann"));
  unlocked();
  ready();
  struct Case {
    PasswordsWidgetAct act;
    std::string title, label;
  };
  const Case cases[] = {
      {PasswordsWidgetAct::code, "ann", "Copy the code for Digital"},
      {PasswordsWidgetAct::password, "ann", "Copy the password for ann"},  // the row's own title
      {PasswordsWidgetAct::password, "Digital", "Copy the password for Digital"},
  };
  for (const auto& c : cases) {
    row(PasswordsWidgetRow{first(), widget, c.title, "line", c.act, false, false, View()});
    EXPECT_TRUE(labelled(c.label)) << h->tree();
  }
}

TEST_F(PasswordsWidgetRowView, TheConfirmationSaysWhenTheClipboardClears) {
  add(coded("d", "Digital", "ann"));
  unlocked();
  ready();
  using C = CodesSecretPasteboard::ClearAfter;
  const std::pair<C, std::string> cases[] = {
      {C::never, "Copied"},
      {C::thirty, "Copied, clears in 30 s"},
      {C::minute, "Copied, clears in 1 min"},
      {C::twoMinutes, "Copied, clears in 2 min"},
  };
  for (const auto& [choice, words] : cases) {
    pasteboard->choice = choice;
    row(PasswordsWidgetRow{first(), widget, "Digital", "ann", PasswordsWidgetAct::password, false, false, View(Text("right"))});
    h->tap(ui::test::byLabel("Copy the password for Digital"));
    settle();
    EXPECT_TRUE(shows(words)) << h->tree();
    EXPECT_EQ(h->get(ui::test::byText("ann")).opacity(), 0) << "the second line hides under the words";
    EXPECT_EQ(h->get(ui::test::byText("right")).opacity(), 0) << "the accessory hides";
    later(1.8);
    EXPECT_FALSE(shows(words));
    EXPECT_EQ(h->get(ui::test::byText("right")).opacity(), 1);
  }
  EXPECT_EQ(pasteboard->copies.size(), 4u);
}

TEST_F(PasswordsWidgetRowView, ACodeCopiedElsewhereConfirmsOnThePasswordRowAndFillsGreen) {
  add(coded("d", "Digital", "ann"));
  unlocked();
  ready();
  row(PasswordsWidgetRow{first(), widget, "Digital", "ann", PasswordsWidgetAct::password, false, false, View()});
  const Point probe{232, 20};  // inside the row's rounded tile, right of everything
  EXPECT_TRUE(near(h->pixel(probe.x, probe.y), kBlack));
  h->moveTo({120, 20});
  h->advance(0.3);
  EXPECT_TRUE(near(h->pixel(probe.x, probe.y), over(kBlack, kWhite, 0.07))) << "hovered, classic";
  h->unhover();
  run(widget->copyCode(first()));
  settle();
  h->advance(0.3);
  EXPECT_TRUE(shows("Copied, clears in 1 min")) << "only the login's id is compared";
  EXPECT_TRUE(near(h->pixel(probe.x, probe.y), over(kBlack, {48, 209, 88}, 0.12)));
  picture("row-copied.png");
}

TEST_F(PasswordsWidgetRowView, PinOnlyWhenAskedAndPinnedAndEditingHoldsClicks) {
  auto d = coded("d", "Digital", "ann");
  d.pinned = true;
  add(d);
  add(login("e", "Example", "bob"));
  unlocked();
  ready();
  auto orangePixels = [&] {
    int n = 0;
    for (double y = 0.5; y < 40; y += 1)
      for (double x = 0.5; x < 240; x += 1) {
        const auto c = h->pixel(x, y);
        n += c.r > 0.35 && c.r > c.g * 1.3 && c.g > c.b * 2 ? 1 : 0;  // orange, antialiased
      }
    return n;
  };
  const auto shelf = widget->snapshot()->shelf;
  struct Case {
    std::size_t login;
    bool showsPin;
    bool pin;
  };
  for (const auto& c : {Case{0, true, true}, Case{0, false, false}, Case{1, true, false}}) {
    row(PasswordsWidgetRow{shelf[c.login], widget, shelf[c.login].title, "", PasswordsWidgetAct::password, false, c.showsPin, View()});
    EXPECT_EQ(orangePixels() > 3, c.pin) << shelf[c.login].title << " showsPin " << c.showsPin;
  }
  row(PasswordsWidgetRow{shelf[0], widget, "Digital", "", PasswordsWidgetAct::password, true, true, View()});
  h->tap(ui::test::byLabel("Copy the password for Digital"));
  settle();
  EXPECT_TRUE(pasteboard->copies.empty()) << "an editing row does not copy";
}

TEST_F(PasswordsWidgetRowView, LockedOrWithoutACodeTheCodeIsMasked) {
  add(coded("d", "Digital", "ann"));
  add(coded("x", "Xylo", "xy"));
  codes.erase("x");
  unlocked();
  ready();
  const auto shelf = widget->snapshot()->shelf;
  struct Case {
    std::size_t login;
    bool locked, masked;
  };
  for (const auto& c : {Case{0, false, false}, Case{0, true, true}, Case{1, false, true}}) {
    h = std::make_unique<ui::test::Harness>(onBlack(View(PasswordsWidgetCode{shelf[c.login], widget, c.locked, 17, 15, false}),
                                                LookStyle::Kind::classic, {120, 30}),
                                        Size{120, 30});
    settle();
    EXPECT_EQ(h->exists(ui::test::byText(std::string(PasswordsWidgetCode::masked))), c.masked) << h->tree();
    EXPECT_FALSE(h->exists(ui::test::byLabel("Copy the " + shelf[c.login].title + " code"))) << "plain content carries no label";
    h->tapAt({30, 15});
    settle();
    EXPECT_TRUE(pasteboard->copies.empty()) << "a code that does not copy does nothing on click";
  }
}

TEST_F(PasswordsWidgetRowView, TheFillPillFollowsTheModelAndTheEditingPage) {
  add(login("a", "Digital", "ann", "https://digital.example"));
  add(login("b", "Digital", "", "https://digital.example"));
  unlocked();
  page = PasswordsFrontPage{"https://digital.example/login", PasswordsBrowser::chrome, "Chrome", "124"};
  ready();
  auto logins = widget->snapshot()->front->logins;
  ASSERT_EQ(logins.size(), 2u);
  if (logins[0].username != "ann") std::swap(logins[0], logins[1]);
  auto both = [&](bool edit) {
    View v = HStack(VAlign::center, 4,
                    {View(PasswordsFillButton{logins[0], widget, true, 25, false}), View(PasswordsFillButton{logins[1], widget, false, 25, false})})
                 .env(kitenv::isEditingSpace, edit);
    h = std::make_unique<ui::test::Harness>(onBlack(v.padding(5), LookStyle::Kind::classic, {240, 35}), Size{240, 35});
    settle();
  };
  both(true);
  h->tap(ui::test::byLabel("Fill in ann"));
  settle();
  EXPECT_FALSE(shows("Filled in")) << "disabled while the page is edited";
  both(false);
  EXPECT_TRUE(labelled("Fill in ")) << "an empty user name leaves the words alone";
  h->tap(ui::test::byLabel("Fill in ann"));
  settle();
  EXPECT_TRUE(shows("Filled in"));
  EXPECT_TRUE(shows("Fill in")) << "the other login keeps its pill";
  h->tap(ui::test::byText("Filled in"));
  settle();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1) << "a filled pill is disabled";
  // The secondary pill turns done once filled.
  const Rect other = h->get(ui::test::byText("Fill in")).frame();
  const Point probe{other.maxX() + 5, other.midY()};
  EXPECT_TRUE(near(h->pixel(probe.x, probe.y), over(kBlack, kWhite, 0.11)));
  h->tap(ui::test::byLabel("Fill in "));
  settle();
  const Rect done = h->get(ui::test::byText("Filled in")).frame();
  EXPECT_GT(done.minX(), other.minX() - 20) << "the second pill is the one filled now";
  EXPECT_TRUE(near(h->pixel(done.maxX() + 5, done.midY()), over(kBlack, {48, 209, 88}, 0.3))) << h->tree();
}

}  // namespace
}  // namespace halvo
