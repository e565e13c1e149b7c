// The code offer's faces rendered offscreen into $HALVO_ARTIFACT_DIR/codes-offer/, with
// pixel probes, and the peek's controls driven on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "notch/faces/ActivityPeek.hpp"
#include "codes/CodeOfferHueColors.hpp"
#include "notch/faces/drop/DropHueColors.hpp"
#include "kit/controls/PressStyle.hpp"
#include "codes/screens/CodeOfferFaces.hpp"
#include "codes/screens/CodesFaceRow.hpp"
#include "ui/Harness.hpp"
#include "ui/detail/Impls.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace std::chrono;
using Kd = CodeOffer::State::Kind;

// All pictures from these tests share one folder, so each caller needs a file name that no other
// test here uses.
std::string codeOfferFaceArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("codes-offer");
  return (base / name).string();
}

// The probe rectangles below are built from this 200 by 32 size, so changing it moves them along
// with the drawing.
const IslandHousing kCodeOfferFaceHousing{200, 32, 10};
const Date kStart = Date(sys_days(year_month_day(year(2026), month(1), day(1))));

// Builds a 30-second code with `left` seconds to go at kStart. With 20, it runs from 10 s before
// kStart to 20 s after. The cast is needed because a count of seconds in double does not convert
// implicitly to the clock's whole ticks.
CodesLookupCode codeEnding(double left, std::string digits = "123456") {
  const auto until = kStart + duration_cast<Date::duration>(duration<double>(left));
  return {std::move(digits), until - seconds(30), until};
}

// Accepts 0 to 4 accounts, since the name arrays hold four entries; zero leaves the list empty.
// Ids and digits follow the index: account 0 is id0 with 123456, account 1 is id1 with 234567. The
// tests rely on those ids when they check actions.
CodeOffer offer(int accounts, CodeOffer::State state = CodeOffer::State::of(Kd::offering), double left = 20) {
  CodeOffer o;
  o.site = "example.com";
  o.browser = "Chromium";
  const char* names[] = {"Example", "Example work", "Example test", "Example ops"};
  // The third account has no address, so an offer of three also draws a tile without one.
  const char* who[] = {"anna@example.com", "bob@example.com", "", "ops@example.com"};
  for (int i = 0; i < accounts; ++i)
    o.accounts.push_back({"id" + std::to_string(i), names[i], who[i], codeOfferHueForName(names[i], std::nullopt),
                          codeEnding(left, std::to_string(123456 + 111111 * i))});
  o.state = state;
  // Return fills just when there is a single account, as with several there is no one code to
  // choose.
  o.returnFills = accounts == 1;
  return o;
}

// The wings and the peek that go through the face table take an activity, not a bare offer, so
// this wraps one.
LiveActivity activity(const CodeOffer& o) {
  LiveActivity a;
  a.id = "codes.offer";
  a.priority = 86;
  a.pinned = true;
  a.content = o;
  return a;
}

// Sets a face on a black island with a margin of 20 at each side and 12 above and below. Every
// probe that starts at x 20, y 12 depends on this margin. The backdrop stays far below the white
// threshold, so it never counts as ink.
struct Island {
  View face;
  double width = 0, height = 0;
  View body(Ctx&) const {
    // Wings are exactly as high as the housing and get the small corner of 12; a taller peek gets
    // 22.
    return ZStack(Alignment::top(), {View(Shape::roundedRect(height > kCodeOfferFaceHousing.height ? 22 : 12).fill(Palette::black))
                                         .frame(width, height),
                                     face.frame(width, height, Alignment::top())})
        .frame(width + 40, height + 24)
        .background(View(Color{0.28, 0.30, 0.36, 1}));
  }
};

// Compares channel by channel and leaves alpha out. With the default tolerance, a red of 0.93 or
// less does not match a tone whose red is 1.
bool codeOfferFaceNear(Color c, PaletteColor p, double tol = 0.07) {
  return std::abs(c.r - p.red()) < tol && std::abs(c.g - p.green()) < tol && std::abs(c.b - p.blue()) < tol;
}
// Samples one point per unit, starting on the near edges and leaving out the far ones, so a 180 by
// 40 rectangle gives 7200 samples. The thresholds in the tests are numbers of such samples. A
// rectangle without width or height gives 0.
int count(ui::test::Harness& h, Rect r, const std::function<bool(Color)>& test) {
  int n = 0;
  for (double x = r.minX(); x < r.maxX(); x += 1)
    for (double y = r.minY(); y < r.maxY(); y += 1) n += test(h.pixel(x, y));
  return n;
}
// The limit is strict enough to drop the soft edges of letters, so counts are lower than the full
// area of the text.
bool white(Color c) { return c.r > 0.9 && c.g > 0.9 && c.b > 0.9; }

// Records what a face sends. The sink keeps a pointer to this object, so it is declared before the
// harness that holds the sink and must not be moved afterwards.
struct OfferFired {
  std::vector<ActivityAction> actions;
  ActivityFire sink() {
    return [this](const ActivityAction& a) {
      actions.push_back(a);
      // Every action is reported as carried out, so a face under test never sees a refusal from
      // here.
      return ActivityOutcome::acted();
    };
  }
};

// The codes' ends are counted from kStart, so the wall clock has to stand there for an offer to
// have the seconds it was built with.
void setClock(ui::test::Harness& h) { h.clock().setWall(kStart); }

// The notch draws a code offer's wings and peek through the offer's row of its face table;
// its peek reads `loose`, the record of the chip in flight.
ActivityFaceTable codesFaces(std::shared_ptr<const CodeDropLoose> loose = std::make_shared<CodeDropLoose>()) {
  ActivityFaceTable faces;
  faces.add(ActivityContent::Kind::codeOffer, codesFaceRow(std::move(loose)));
  return faces;
}

TEST(CodeOfferFaces, WingsInEveryStateRenderWithTheirMarkAndDigits) {
  // The wings are handed the table's address, so it is declared before the harnesses and outlives
  // them.
  const ActivityFaceTable faces = codesFaces();
  struct Case {
    const char* name;
    CodeOffer offer;
  };
  // The locked case also loses its code, so its wings have to draw without any digits to read. The
  // last case differs from the first just in the time left, 3 s against 20 s, which isolates the
  // ring's colour.
  const std::vector<Case> cases = {
      {"wings-offering", offer(1)},
      {"wings-locked", [] { auto o = offer(1, CodeOffer::State::of(Kd::locked)); o.accounts[0].code.reset(); return o; }()},
      {"wings-filling", offer(1, CodeOffer::State::of(Kd::filling))},
      {"wings-filled", offer(1, CodeOffer::State::of(Kd::filled))},
      {"wings-three", offer(3)},
      {"wings-ending", offer(1, CodeOffer::State::of(Kd::offering), 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = activity(c.offer);
    // The widths come from the code under test, so the island and the probes follow whatever the
    // wings ask for.
    const auto m = codeOfferWingWidths(c.offer);
    EXPECT_EQ(m.minimumSide, 112);
    // Both wings take the same width, which keeps the housing in the middle. A wing of 112 would
    // give 200 + 2 × 112 = 424.
    const double w = kCodeOfferFaceHousing.width + 2 * m.wing();
    ui::test::Harness h(Island{ActivityWings{a, kCodeOfferFaceHousing, FocusIn::Change::first, nullptr, &faces}, w, kCodeOfferFaceHousing.height},
                    {w + 40, kCodeOfferFaceHousing.height + 24});
    setClock(h);
    h.advance(0.5);
    ASSERT_TRUE(h.writePNG(codeOfferFaceArtifact(std::string(c.name) + ".png")));
    // The left wing begins at the island's margin and the right one after the left wing and the
    // housing. For a wing of 112 that is x = 20 + 112 + 200 = 332.
    const Rect left{20, 12, m.wing(), kCodeOfferFaceHousing.height};
    const Rect right{20 + m.wing() + kCodeOfferFaceHousing.width, 12, m.wing(), kCodeOfferFaceHousing.height};
    if (!c.offer.state.is(Kd::filling)) {  // filling words are secondary ink
      EXPECT_GT(count(h, left, white) + count(h, right, white), 10);  // words and digits drawn in white
    }
    // Once filled, the left wing is expected to show a green check; in the other states it shows
    // the account's mark.
    if (c.offer.state.is(Kd::filled)) {
      EXPECT_GT(count(h, left, [](Color p) { return codeOfferFaceNear(p, Palette::green); }), 20);  // the check disc
    } else {
      // The letter has thin strokes, so a wider tolerance and a handful of samples decide.
      const auto tone = codeOfferToneLight(c.offer.accounts[0].hue);
      EXPECT_GT(count(h, left, [&](Color p) { return codeOfferFaceNear(p, tone, 0.12); }), 3);  // the mark's letter
    }
    // Two cases pin the ring: at 3 s left there must be red, and at 20 s none at all. The other
    // states are not held to either.
    const auto reds = count(h, right, [](Color p) { return codeOfferFaceNear(p, Palette::red, 0.15); });
    if (std::string(c.name) == "wings-ending") {
      EXPECT_GT(reds, 5);  // the ring turns red
    } else if (std::string(c.name) == "wings-offering") {
      EXPECT_EQ(reds, 0);
    }
  }
}

TEST(CodeOfferFaces, AFreshOfferRollsItsDigitsIn) {
  const ActivityFaceTable faces = codesFaces();
  auto o = offer(1);
  // The roll is planned from this moment. The other offers in this file leave it unset.
  o.arrivedAt = kStart;  // the harness clock starts here
  const auto m = codeOfferWingWidths(o);
  const double w = kCodeOfferFaceHousing.width + 2 * m.wing();
  ui::test::Harness h(Island{ActivityWings{activity(o), kCodeOfferFaceHousing, FocusIn::Change::first, nullptr, &faces}, w, kCodeOfferFaceHousing.height},
                  {w + 40, kCodeOfferFaceHousing.height + 24});
  // Taking 24 off the width keeps the ring at the far end out of the count, since its white would
  // blur the difference between early and settled.
  const Rect right{20 + m.wing() + kCodeOfferFaceHousing.width, 12, m.wing() - 24, kCodeOfferFaceHousing.height};  // digits, not the ring
  // Cells start 0.026 s apart, so at 0.1 s the sixth, due at 5 × 0.026 = 0.13 s, has not begun.
  // The second sample at 0.7 s lies well past the end of the roll.
  h.advance(0.1);
  const int early = count(h, right, white);
  ASSERT_TRUE(h.writePNG(codeOfferFaceArtifact("wings-rolling-in.png")));
  h.advance(0.6);
  const int settled = count(h, right, white);
  EXPECT_GT(settled, 20);
  // The early count is measured against the settled one, not a fixed number, so the test does not
  // hang on the font's exact weight.
  EXPECT_LT(early, settled / 2) << "the digits were already in place 0.1 s after the offer arrived";
}

TEST(CodeOfferFaces, WidthsAndTemplates) {
  auto o = offer(1);
  // The template has a zero for each digit, with a thin space between groups of three and three
  // for a six-digit code.
  EXPECT_EQ(codeWidthTemplate(o), "000\u2009000");
  o.accounts[0].code->digits = "12345";
  EXPECT_EQ(codeWidthTemplate(o), "00000");
  // Without accounts the template falls back to the six-digit shape, while both wings and the
  // bubble further down have nothing to draw.
  o.accounts.clear();
  EXPECT_EQ(codeWidthTemplate(o), "000\u2009000");
  // Seven digits split into three and four; nine are left ungrouped.
  EXPECT_EQ(groupedCodeDigits("1234567"), "123\u20094567");
  EXPECT_EQ(groupedCodeDigits("123456789"), "123456789");
  EXPECT_EQ(spokenCodeDigits("123456"), "1 2 3 4 5 6");
  EXPECT_TRUE(codeOfferWingLeading(o).empty());
  EXPECT_TRUE(codeOfferWingTrailing(o).empty());
  EXPECT_TRUE(codeOfferBubble(o).empty());
  EXPECT_EQ(codeOfferBubble(offer(2)).size(), 1u);
  // The code has 5 s left at kStart, and there ending() is still 0. It then climbs to 1 within 0.3
  // s, on a curve that is fast at first: halfway through the time it is already near 0.80, not
  // 0.5.
  CodeBeatFace face{codeEnding(5), 16, 2, 9, kStart};
  EXPECT_EQ(face.ending(), 0);
  face.date = kStart + milliseconds(150);
  EXPECT_NEAR(face.ending(), 0.80, 0.03);
  face.date = kStart + milliseconds(300);
  EXPECT_EQ(face.ending(), 1);
}

TEST(CodeOfferFaces, BubbleAndPeeks) {
  struct Case {
    const char* name;
    CodeOffer offer;
    double height;
  };
  // A failed offer made here still carries its one account and code; just the state differs.
  auto problem = [](CodeOfferProblem p) { return offer(1, CodeOffer::State::failed(p)); };
  // The copy-only case clears both fill flags, because offer(1) turns returnFills on.
  const std::vector<Case> cases = {
      {"peek-one", offer(1), 0},
      {"peek-copied", offer(1, CodeOffer::State::of(Kd::copied)), 0},
      {"peek-copy-only", [] { auto o = offer(1); o.fills = false; o.returnFills = false; return o; }(), 0},
      {"peek-locked", [] { auto o = offer(1, CodeOffer::State::of(Kd::locked)); o.accounts[0].code.reset(); return o; }(), 0},
      {"peek-pick", offer(3), 0},
      {"peek-accessibility", problem(CodeOfferProblem::needsAccessibility), 0},
      {"peek-no-code", problem(CodeOfferProblem::noCode), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double pw = 460;
    // The height depends on the offer and includes the housing's strip, which is why the body
    // below subtracts 32 from it.
    const double ph = CodeOfferPeek::height(c.offer, kCodeOfferFaceHousing);
    OfferFired fired;
    ui::test::Harness h(Island{CodeOfferPeek{c.offer, {kCodeOfferFaceHousing, pw, FocusIn::Change::first, fired.sink()}, nullptr}, pw, ph},
                    {pw + 40, ph + 24});
    setClock(h);
    h.advance(0.8);
    ASSERT_TRUE(h.writePNG(codeOfferFaceArtifact(std::string(c.name) + ".png")));
    // Starts under the housing, at y = 12 + 32 = 44, so ink must be visible below the notch to
    // count.
    const Rect body{20, 12 + kCodeOfferFaceHousing.height, pw, ph - kCodeOfferFaceHousing.height};
    EXPECT_GT(count(h, body, white), 30);
    if (std::string(c.name) == "peek-copied") {
      EXPECT_GT(count(h, body, [](Color p) { return codeOfferFaceNear(p, CodePalette::copiedInk, 0.1); }), 10);
    }
  }
  // The bubble stands on its own black ground with a padding of 8 and no island around it, hence
  // the probe's origin of 8, 8.
  ui::test::Harness bubble(HStack(codeOfferBubble(offer(1))).padding(8).background(View(Palette::black)), {40, 40});
  ASSERT_TRUE(bubble.writePNG(codeOfferFaceArtifact("bubble.png")));
  // The mark is coloured, so anything clearly brighter than black counts here, not white alone.
  EXPECT_GT(count(bubble, {8, 8, 20, 20}, [](Color p) { return p.r + p.g + p.b > 0.3; }), 20);

  // The first flag marks a button as copied and the second as primary, so the row shows plain,
  // copied and primary from left to right.
  ui::test::Harness buttons(HStack(8, {View(CodeCopyButton{false, false, nullptr}), View(CodeCopyButton{true, false, nullptr}),
                                   View(CodeCopyButton{false, true, nullptr})})
                            .padding(10)
                            .background(View(Palette::black)),
                        {330, 50});
  ASSERT_TRUE(buttons.writePNG(codeOfferFaceArtifact("copy-buttons.png")));
  // The whole strip is searched, because where the copied button lies depends on the width of the
  // one before it.
  EXPECT_GT(count(buttons, {0, 0, 330, 50}, [](Color p) { return codeOfferFaceNear(p, CodePalette::copiedInk, 0.1); }), 10);
  EXPECT_GT(count(buttons, {200, 10, 130, 30}, white), 200);  // the primary capsule is white

  // The same account is drawn twice, the second time with its digits away.
  ui::test::Harness pick(HStack(8, {View(CodePick{offer(1).accounts[0], false, nullptr}).frame(200, std::nullopt),
                                View(CodePick{offer(1).accounts[0], true, nullptr}).frame(200, std::nullopt)})
                         .padding(10)
                         .background(View(Palette::black)),
                     {440, 110});
  setClock(pick);
  ASSERT_TRUE(pick.writePNG(codeOfferFaceArtifact("account-pick.png")));
  // The loose tile keeps its place but not its digits.
  EXPECT_GT(count(pick, {20, 50, 180, 40}, white), 30);
  // The probes are 208 apart, the tile's 200 plus the gap of 8, so both cover the same part of
  // their tiles. The count above shows that this part holds digits, which gives the zero its
  // meaning.
  EXPECT_EQ(count(pick, {228, 50, 180, 40}, white), 0);
}

TEST(CodeOfferFaces, PeekControlsSendTheirActions) {
  OfferFired fired;
  const auto one = offer(1);
  ui::test::Harness h(CodeOfferPeek{one, {kCodeOfferFaceHousing, 460, FocusIn::Change::first, fired.sink()}, nullptr}, {460, 200});
  setClock(h);
  h.advance(0.8);
  // The sink just records, and nothing changes the offer, so the same peek stays up and all three
  // controls can be tapped in turn.
  h.tap(ui::test::byText("Fill in"));
  h.tap(ui::test::byText("Copy"));
  h.tap(ui::test::byText("Not now"));
  // Looks for an action anywhere in the record; order and extra actions are not checked.
  auto has = [&](const ActivityAction& a) {
    return std::find(fired.actions.begin(), fired.actions.end(), a) != fired.actions.end();
  };
  EXPECT_TRUE(has(ActivityAction::FillCode{"id0"}));
  EXPECT_TRUE(has(ActivityAction::CopyCode{"id0"}));
  EXPECT_TRUE(has(ActivityAction::Plain::dismiss));

  OfferFired picks;
  ui::test::Harness p(CodeOfferPeek{offer(3), {kCodeOfferFaceHousing, 460, FocusIn::Change::first, picks.sink()}, nullptr}, {460, 320});
  setClock(p);
  p.advance(0.8);
  // Tapping the address must pick its tile. This is the second account, index 1, so the action has
  // to carry id1.
  p.tap(ui::test::byText("bob@example.com"));
  EXPECT_TRUE(std::find(picks.actions.begin(), picks.actions.end(), ActivityAction(ActivityAction::FillCode{"id1"})) !=
              picks.actions.end());
  EXPECT_TRUE(p.exists(ui::test::byText("3 accounts on example.com. Which one are you signing in with?")));

  OfferFired locked;
  // This locked offer still holds its code, so the unlock button has to come from the state, not
  // from a missing code.
  auto lo = offer(1, CodeOffer::State::of(Kd::locked));
  ui::test::Harness l(CodeOfferPeek{lo, {kCodeOfferFaceHousing, 460, FocusIn::Change::first, locked.sink()}, nullptr}, {460, 320});
  l.advance(0.8);
  l.tap(ui::test::byText("Show with Touch ID"));
  EXPECT_TRUE(std::find(locked.actions.begin(), locked.actions.end(), ActivityAction(ActivityAction::Plain::unlockCodes)) !=
              locked.actions.end());
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// The peek's buttons press with the kit's standard feel, down to 0.94; only the copy
// capsule keeps the code controls' shallower 0.96.
TEST(CodeOfferFaces, PeekButtonsPressWithTheStandardFeel) {
  const auto failed = [](CodeOfferProblem p) { return offer(1, CodeOffer::State::failed(p)); };
  const struct {
    const char* title;
    CodeOffer offer;
    double pressed;
  } cases[] = {
      {"Show with Touch ID", offer(1, CodeOffer::State::of(Kd::locked)), PressFeel{}.scale},
      {"Fill in", offer(1), PressFeel{}.scale},
      {"Fill in again", failed(CodeOfferProblem::focusMoved), PressFeel{}.scale},
      {"Open Settings", failed(CodeOfferProblem::needsAccessibility), PressFeel{}.scale},
      {"Try again", failed(CodeOfferProblem::copyFailed), PressFeel{}.scale},
      {"Copy", offer(1), 0.96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // No sink is given, since the scale is all that is read.
    ui::test::Harness h(CodeOfferPeek{c.offer, {kCodeOfferFaceHousing, 460, FocusIn::Change::first, {}}, nullptr}, {460, 320});
    setClock(h);
    h.advance(0.8);
    const auto title = ui::test::byText(c.title);
    // The scale at rest is taken first and the pressed one divided by it, so the expected values
    // are ratios: 0.96 means 4 percent smaller than at rest.
    const double rest = h.get(title).scale();
    h.press(title);
    // The press and the release are both animated, and each wait has to be long enough for the
    // scale to come within 0.001 of its target.
    h.advance(0.6);
    EXPECT_NEAR(h.get(title).scale() / rest, c.pressed, 1e-3);
    h.release();
    h.advance(1.2);
    EXPECT_NEAR(h.get(title).scale(), rest, 1e-3);
  }
}

// Screen readers step through the hidden and single-account peeks as one group of
// separate controls; the pick grid is left as its own picks.
TEST(CodeOfferFaces, PeekLayoutsThatAreAccessibilityContainers) {
  // Three accounts appear twice: while unlocking they form a container, while offering they do
  // not. The hidden layout therefore goes before the number of accounts.
  const struct {
    const char* name;
    CodeOffer offer;
    bool container;
  } cases[] = {
      {"locked", offer(1, CodeOffer::State::of(Kd::locked)), true},
      {"unlocking, several", offer(3, CodeOffer::State::of(Kd::unlocking)), true},
      {"one account", offer(1), true},
      {"no account", offer(0), true},
      {"several accounts", offer(3), false},
  };
  for (const auto& c : cases) {
    ui::test::Harness h(CodeOfferPeek{c.offer, {kCodeOfferFaceHousing, 460, FocusIn::Change::first, {}}, nullptr}, {460, 320});
    setClock(h);
    h.advance(0.8);
    // Walks the mounted nodes for one that is an accessibility element and contains its children.
    // implAs gives null for a node of another kind, so the pointer is tested before its fields are
    // read.
    const ui::test::Query container{[](const detail::Node& n) {
                                      auto* a = detail::implAs<detail::A11yImpl>(n.view.get());
                                      return a && a->kind == detail::A11yImpl::Kind::element &&
                                             a->children == AccessibilityChildren::contain;
                                    },
                                    "containing element"};
    EXPECT_EQ(h.exists(container), c.container) << c.name;
  }
}

TEST(CodeOfferInkBlend, MixesInPremultipliedAlpha) {
  // clearRed has a hue but no alpha, and half is blue at half alpha; the two bring out what
  // premultiplying changes.
  const PaletteColor white{1, 1, 1, 1}, green = CodePalette::copiedInk, clearRed{1, 0, 0, 0}, half{0, 0, 1, 0.5};
  EXPECT_EQ(InkBlend::mix(white, green, 0), white);
  // Going to premultiplied values and back can shift the last bits, so the ends are compared with
  // a tiny tolerance.
  auto same = [](const PaletteColor& a, const PaletteColor& b) {
    return std::abs(a.red() - b.red()) < 1e-12 && std::abs(a.green() - b.green()) < 1e-12 &&
           std::abs(a.blue() - b.blue()) < 1e-12 && std::abs(a.alpha() - b.alpha()) < 1e-12;
  };
  EXPECT_TRUE(same(InkBlend::mix(white, green, 1), green));
  EXPECT_TRUE(same(InkBlend::mix(white, green, 7), green));  // limited to 0...1
  // A fraction that is not a number counts as 0 and gives the first colour.
  EXPECT_EQ(InkBlend::mix(white, green, NAN), white);
  // Towards a clear colour the hue stays until the alpha is gone.
  const auto m = InkBlend::mix(white, clearRed, 0.5);
  // Premultiplied, each channel is 0.5 × 1 + 0.5 × 0 = 0.5, and dividing by the alpha of 0.5 gives
  // 1 again. Mixing the plain channels would have pulled green down to 0.5.
  EXPECT_DOUBLE_EQ(m.alpha(), 0.5);
  EXPECT_DOUBLE_EQ(m.red(), 1);
  EXPECT_DOUBLE_EQ(m.green(), 1);
  // With no alpha on either side there is nothing to divide by, so the first colour is returned as
  // it is.
  EXPECT_EQ(InkBlend::mix(clearRed, PaletteColor{0, 1, 0, 0}, 0.5), clearRed);
  // Alpha is 0.5 × 1 + 0.5 × 0.5 = 0.75. Premultiplied red is 0.5, giving 0.5 / 0.75;
  // premultiplied blue is 0.5 + 0.25 = 0.75, giving 1.
  const auto q = InkBlend::mix(white, half, 0.5);
  EXPECT_DOUBLE_EQ(q.alpha(), 0.75);
  EXPECT_NEAR(q.red(), 0.5 / 0.75, 1e-12);
  EXPECT_NEAR(q.blue(), 1.0, 1e-12);
}

TEST(CodeOfferInkBlend, TheCopyButtonsLabelCrossFadesToGreen) {
  // Keeps the copied flag in view state, so the tap changes the button already mounted. A newly
  // made button would have no earlier ink to fade from.
  struct Flip {
    ui::View body(ui::Ctx& ctx) const {
      auto on = ctx.state("copied", false);
      return ui::VStack({ui::View(CodeCopyButton{on.get(), false, {}}),
                         ui::Button(std::string("flip"), [on] { on.set(true); })})
          .padding(10)
          .background(ui::View(ui::Color{0, 0, 0, 1}));
    }
  };
  ui::test::Harness h(ui::View(Flip{}), {160, 90});
  h.settle();
  // The frame is read once, before the flip, so all three samples look at the same place.
  const auto label = h.get(ui::test::byText("Copy")).frame();
  // Finds the sample with the most green and returns its red and green. White and the copied ink
  // are both strong in green, so this lands inside a letter either way; the red of that same
  // sample then tells how far the fade has gone.
  auto inkAt = [&] {
    double best = 0, g = 0, r = 0;
    for (double x = label.minX(); x < label.maxX(); ++x)
      for (double y = label.minY(); y < label.maxY(); ++y) {
        const auto c = h.pixel(x, y);
        if (c.g > best) best = c.g, g = c.g, r = c.r;
      }
    return std::pair(r, g);
  };
  const auto before = inkAt();
  EXPECT_GT(before.first, 0.9);  // white
  h.tap(ui::test::byText("flip"));
  h.settle();
  // Shortly after the flip red must lie between the two ends: above 0.97 the fade has not begun,
  // below 0.4 it is all but over.
  h.advance(0.05);
  const auto between = inkAt();
  EXPECT_LT(between.first, 0.97) << "the label jumped instead of fading";
  EXPECT_GT(between.first, 0.4) << "the label jumped instead of fading";
  h.advance(1.0);
  const auto after = inkAt();
  EXPECT_LT(after.first, 0.5) << "the label did not turn green";
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// The hues' colours come from the palette's tables: an offer's pair, a Drop person's triad.
TEST(HueColors, EachHueTakesItsRowOfTheTables) {
  EXPECT_EQ(codeOfferTone(CodeOfferHue::teal), PaletteColor::hex(0x64D2FF));
  EXPECT_EQ(codeOfferToneLight(CodeOfferHue::red), PaletteColor::hex(0xFF7B73));
  EXPECT_EQ(dropTriad(DropHue::teal)[0], PaletteColor::hex(0x40C8E0));
  EXPECT_EQ(dropTriad(DropHue::gray)[2], PaletteColor::hex(0x636366));
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// The closed notch's peek reads the record of the chip in flight: its digits go when the
// chip leaves them and come back when the drop clears it (a refused fill clears it without
// landing).
TEST(CodeOfferFaces, PeekDigitsFollowTheFlyingChip) {
  // One record serves both cases. The table holds it and the test changes it from outside, as a
  // drag would.
  const auto loose = std::make_shared<CodeDropLoose>();
  const ActivityFaceTable faces = codesFaces(loose);
  const double pw = 460;
  // A chip from the single peek is named by the account's address, one from the grid by its index.
  // pick(1) is the second tile, so its probe lies to the right and the first tile's digits must
  // stay.
  const struct {
    const char* name;
    CodeOffer offer;
    CodeDropOrigin origin;
    Rect digits;  // where the flown digits stand, in the harness
    Rect other;   // digits that must stay, if any
  } cases[] = {
      {"peek-one-flying", offer(1), CodeDropOrigin::peek("anna@example.com"), {28, 50, 200, 40}, {}},
      {"peek-pick-flying", offer(3), CodeDropOrigin::pick(1), {258, 110, 200, 36}, {30, 110, 200, 36}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double ph = CodeOfferPeek::height(c.offer, kCodeOfferFaceHousing);
    ui::test::Harness h(Island{ActivityPeek{activity(c.offer), {kCodeOfferFaceHousing, pw, FocusIn::Change::first, nullptr}, nullptr, nullptr, &faces}, pw, ph},
                        {pw + 40, ph + 24});
    setClock(h);
    h.advance(0.8);
    // Counted before the chip leaves. Without this the later zero could just mean that the probe
    // missed the digits.
    const int shown = count(h, c.digits, white);
    // The single peek has an empty second rectangle, and its width of 0 skips that check.
    const int otherShown = c.other.width() > 0 ? count(h, c.other, white) : 0;
    EXPECT_GT(shown, 40);

    loose->origin.set(c.origin);
    h.advance(0.1);
    ASSERT_TRUE(h.writePNG(codeOfferFaceArtifact(std::string(c.name) + ".png")));
    EXPECT_EQ(count(h, c.digits, white), 0) << "the digits stayed while their chip flew";
    if (c.other.width() > 0) {
      // Equality is exact: the clock moves just when told to, so untouched digits draw the same
      // samples again.
      EXPECT_EQ(count(h, c.other, white), otherShown);
    }

    // Clearing the record also resets it for the next case, which would otherwise start with a
    // chip in flight.
    loose->origin.set(std::nullopt);
    h.advance(0.1);
    EXPECT_EQ(count(h, c.digits, white), shown) << "the digits stayed hidden after the chip was cleared";
  }
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// The mark draws the name's first character whole, as the reader sees it, in its own case.
TEST(CodeOfferFaces, TheMarkDrawsTheNamesFirstWholeCharacter) {
  // A character as read can be several code points: E with a combining accent is two, and so is a
  // flag. The last name has its accent built in and is one. The lower-case name must not be
  // capitalised.
  const struct {
    const char* name;
    const char* drawn;
  } cases[] = {
      {"example", "e"},
      {"E\u0301clair", "E\u0301"},
      {"\U0001F1EB\U0001F1F7 Paris", "\U0001F1EB\U0001F1F7"},
      {"\u00C9cole", "\u00C9"},
  };
  std::vector<ui::View> marks;
  for (const auto& c : cases) marks.push_back(CodeMark{c.name, CodeOfferHue::purple, 40});
  ui::test::Harness h(ui::HStack(ui::VAlign::center, 8, std::move(marks)).padding(8).background(ui::View(ui::Color{0.1, 0.1, 0.12, 1})),
                      {220, 60});
  h.settle();
  ASSERT_TRUE(h.writePNG(codeOfferFaceArtifact("marks.png")));
  // The text is looked up by the whole expected character, so a mark cut after the first byte or
  // code point is not found.
  for (const auto& c : cases) EXPECT_TRUE(h.exists(ui::test::byText(c.drawn))) << c.name;
}

}  // namespace
}  // namespace halvo
