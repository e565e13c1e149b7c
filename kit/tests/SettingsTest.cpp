/*
 * Checks the settings controls first as arithmetic and then as views on screen. Tables feed the
 * static functions that divide a card into slots and a row into widths, and harness tests confirm
 * that the placed frames agree with those sums. A sample page then joins groups, rows, rules and
 * controls, and is measured by frame, pixel and click. The page's state sits behind shared
 * pointers, so a test reads from its own copy what a click on the displayed one wrote.
 */
#include "kit/controls/Settings.hpp"

#include <gtest/gtest.h>

#include "kit/controls/Choices.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "kit/views/WrappingText.hpp"
#include "platform/Observation.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using platform::Published;
using Part = SettingsStack::Part;
using Slot = SettingsStack::Slot;
constexpr auto row = SettingsPart::row;
constexpr auto rule = SettingsPart::rule;
constexpr auto other = SettingsPart::other;

TEST(SettingsStackSlots, RulesRideOnTheRowAfterThem) {
  // A slot reads as the part's index, the index of the rule riding on it, the part's own height
  // and the slot's height. A row's slot is at least 44, and the rule counts towards that: a rule
  // of 0.5 with a row of 20 still gives 44, while with a row of 60 it gives 60.5. A rule not
  // directly followed by a row gets a slot of its own, as does the first of two in succession.
  struct Case {
    const char* name;
    std::vector<Part> parts;
    std::vector<Slot> slots;
  } cases[] = {
      {"empty", {}, {}},
      {"short row", {{row, 20}}, {{0, std::nullopt, 20, 44}}},
      {"rule then row", {{row, 20}, {rule, 0.5}, {row, 20}}, {{0, std::nullopt, 20, 44}, {2, 1, 20, 44}}},
      {"tall row after rule", {{rule, 0.5}, {row, 60}}, {{1, 0, 60, 60.5}}},
      {"two rules then row", {{rule, 0.5}, {rule, 0.5}, {row, 20}}, {{0, std::nullopt, 0.5, 0.5}, {2, 1, 20, 44}}},
      {"rule last", {{row, 50}, {rule, 0.5}}, {{0, std::nullopt, 50, 50}, {1, std::nullopt, 0.5, 0.5}}},
      {"rule before other", {{rule, 0.5}, {other, 30}}, {{0, std::nullopt, 0.5, 0.5}, {1, std::nullopt, 30, 30}}},
      {"other keeps its height", {{other, 12}}, {{0, std::nullopt, 12, 12}}},
  };
  for (const auto& c : cases) EXPECT_EQ(SettingsStack::slots(c.parts), c.slots) << c.name;
}

TEST(FlexRowShares, ShrinksFlexibleChildrenInProportion) {
  using C = FlexRow::Cache;
  // The cache holds the ideal widths and then the minimums, where an empty minimum marks a child
  // that doesn't shrink. What is missing is taken in proportion to the ideals: 200 and 300 in 300
  // points lack 200, so they lose 80 and 120 and end at 120 and 180. A child that would fall under
  // its minimum is held there and the others bear the rest: 200 and 100 in 200 points would give
  // about 67 to the second, so it stays at 80 and the first gets 120.
  struct Case {
    const char* name;
    C cache;
    double available;
    std::vector<double> shares;
  } cases[] = {
      {"none", {{}, {}}, 100, {}},
      {"fits", {{100, 60}, {50, std::nullopt}}, 200, {100, 60}},
      {"leading shrinks", {{300, 60}, {120, std::nullopt}}, 200, {140, 60}},
      {"overflows at the minimum", {{300, 60}, {120, std::nullopt}}, 150, {120, 60}},
      {"second held at its minimum", {{200, 100}, {50, 80}}, 200, {120, 80}},
      {"title and value", {{200, 300}, {80, 60}}, 300, {120, 180}},
      {"ideal below minimum", {{40, 300}, {90, 10}}, 200, {90, 110}},
  };
  for (const auto& c : cases) {
    const auto got = FlexRow::shares(c.available, c.cache);
    // A wrong count must end the test here, because the loop below indexes the expected shares by
    // the result's size.
    ASSERT_EQ(got.size(), c.shares.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.shares[i], 1e-9) << c.name << " " << i;
  }
}

// The colour keeps its w by h size inside an outer frame that can stretch sideways but is fixed in
// height. A row can thus fill the card's width while its height stays exact for the slot sums.
View settingsBox(double w, double h, SettingsPart kind, Color c) {
  return View(c).frame(w, h).frame(FrameSpec{}.maxWidth(1e9).idealWidth(w).minHeight(h).maxHeight(h)).layoutValue(SettingsPartKey, kind);
}

TEST(SettingsStackPlacing, RowsCentreBelowTheirRule) {
  View v = Layout(SettingsStack{}, {View(SettingsRule{}), settingsBox(100, 20, row, Color::white(0.5)), View(SettingsRule{}),
                                     settingsBox(100, 20, row, Color::white(0.3)).id(ViewId(7))})
               .frame(300, std::nullopt, Alignment::topLeading());
  // The spacer takes up the height left over, so the stack starts at the top and the row's
  // position can be compared with plain slot sums.
  test::Harness h(View(VStack(HAlign::leading, 0, {v, Spacer()})), {300, 200});
  h.settle();
  auto second = h.get(test::byId(ViewId(7)));
  // First slot 44 (the rule at the stack's very top); the second row 12.25 below its slot's top.
  EXPECT_NEAR(second.frame().minY(), 44 + 0.5 + (43.5 - 20) / 2, 1e-6);
}

TEST(FlexRowPlacing, LastChildEndsAtTheTrailingEdge) {
  // The children and the gap need 80 + 14 + 40 = 134 of 300 points. The 166 left over must fall
  // between the two, with the first at 0 and the last ending at 300.
  View v = Layout(FlexRow{14}, {View(Color::white(0.5)).frame(80, 20).id(ViewId(1)), View(Color::white(0.2)).frame(40, 20).id(ViewId(2))})
               .frame(300, 40);
  test::Harness h(v, {300, 40});
  h.settle();
  EXPECT_NEAR(h.get(test::byId(ViewId(1))).frame().minX(), 0, 1e-6);
  EXPECT_NEAR(h.get(test::byId(ViewId(2))).frame().maxX(), 300, 1e-6);
  EXPECT_NEAR(h.get(test::byId(ViewId(2))).frame().midY(), 20, 1e-6);
}

// Children held at their minimums overflow the row: the last one keeps its whole share
// and runs past the trailing edge rather than being squeezed.
TEST(FlexRowPlacing, AnOverflowingLastChildKeepsItsShare) {
  // The first child's minimum equals its width of 200, so it has nothing to give. With the gap the
  // second starts at 214, where 86 points remain, yet it keeps its ideal 150 and ends at 364.
  View v = Layout(FlexRow{14}, {View(Color::white(0.5)).frame(200, 20).layoutValue(FlexShrink, std::optional<double>(200)).id(ViewId(1)),
                                View(Color::white(0.2)).frame(FrameSpec{}.idealWidth(150).maxWidth(1e9).minHeight(20).maxHeight(20)).id(ViewId(2))})
               .frame(300, 40);
  test::Harness h(v, {300, 40});
  h.settle();
  EXPECT_NEAR(h.get(test::byId(ViewId(1))).frame().width(), 200, 1e-6);
  EXPECT_NEAR(h.get(test::byId(ViewId(2))).frame().minX(), 214, 1e-6);
  EXPECT_NEAR(h.get(test::byId(ViewId(2))).frame().width(), 150, 1e-6);
}

// The minimum is the wider of the title's and the detail's widest pieces, plus 34 when there is an
// icon. In the last case the detail's one long word outweighs the title "Hi".
TEST(SettingsRowMinimum, TitlePiecePlusTheIcon) {
  const double widest = WrappingText::widestLineWidth("Show menu bar icon", HalvoType::settingsRowTitle);
  EXPECT_DOUBLE_EQ(SettingsRow::leadingMinimum("Show menu bar icon", std::nullopt, true), widest + 34);
  EXPECT_DOUBLE_EQ(SettingsRow::leadingMinimum("Show menu bar icon", std::nullopt, false), widest);
  const double detail = WrappingText::widestLineWidth("Uncharacteristically", HalvoType::settingsRowDetail);
  EXPECT_DOUBLE_EQ(SettingsRow::leadingMinimum("Hi", "Uncharacteristically", false), detail);
}

// Both switches are bound to the same flag, so a click that reached either would flip it. The
// dimmed flag applies to the second group alone, which leaves the hover switch as a live one to
// compare with.
struct Page {
  std::shared_ptr<Published<bool>> on = std::make_shared<Published<bool>>(true);
  std::shared_ptr<Published<int>> look = std::make_shared<Published<int>>(1);
  bool dimmed = false;
  View body(Ctx&) const {
    auto o = on;
    auto l = look;
    Binding<bool> onB([o] { return o->get(); }, [o](bool v) { o->set(v); }, o.get());
    Binding<int> lookB([l] { return l->get(); }, [l](int v) { l->set(v); }, l.get());
    PopUpButton<int> popup{{{0, "Classic"}, {1, "Frosted glass"}, {2, "Glass"}}, lookB, "Look"};
    return VStack(HAlign::leading, 0,
                  {View(SettingsGroup{"General", "The notch opens when the pointer rests on it for a moment.", false,
                                      {View(SettingsRow{"Open on hover", std::nullopt, RowIconSpec{Glyph::notch, Palette::blue},
                                                        HalvoSwitch{onB, "hover switch", HalvoSwitch::Look::settings}}),
                                       View(SettingsRule{}),
                                       View(SettingsRow{"Look", "How the island is drawn over the desktop picture", std::nullopt, popup}),
                                       View(SettingsRule{}),
                                       View(SettingsRow{"Version", std::nullopt, std::nullopt, SettingsValue{"1.4.2 (built from a very long branch name)"}})}}),
                   View(SettingsGroup{std::nullopt, std::nullopt, dimmed,
                                      {View(SettingsRow{"Launch at login", std::nullopt, RowIconSpec{Glyph::gear, Palette::green},
                                                        HalvoSwitch{onB, "login switch", HalvoSwitch::Look::settings}})}}),
                   Spacer()})
        .padding(EdgeInsets{0, 20, 20, 20})
        .background(View(Palette::black));
  }
};

TEST(SettingsPage, WideAndNarrowLayouts) {
  for (double width : {600.0, 300.0}) {
    Page page;
    test::Harness h(View(page), {width, 330});
    h.advance(0.5);
    h.writePNG(kittest::artifact("settings-rows-" + std::to_string(static_cast<int>(width)) + ".png"));
    // The card ground.
    const Color card = h.pixel(24, 60);
    EXPECT_NEAR(card.r * 255, 42, 2) << width;
    EXPECT_NEAR(card.b * 255, 45, 2) << width;
    // The switch ends at the card's inner trailing edge (14 pt in from it).
    const Rect sw = h.get(test::byLabel("hover switch")).frame();
    EXPECT_NEAR(sw.maxX(), width - 20 - 14, 1) << width;
    const Rect title = h.get(test::byText("General")).frame();
    EXPECT_NEAR(title.minX(), 24, 1) << width;
    // Switch track blue.
    const Color track = h.pixel(sw.minX() + 6, sw.midY());
    EXPECT_NEAR(track.r * 255, 10, 3) << width;
    EXPECT_NEAR(track.g * 255, 132, 3) << width;
    // The value never drops below its widest piece; narrow, it wraps at the trailing end.
    const Rect value = h.get(test::byLabel("1.4.2 (built from a very long branch name)")).frame();
    EXPECT_NEAR(value.maxX(), width - 20 - 14, 1) << width;
    // The hundredth of a point allows for rounding in the measured width.
    EXPECT_GE(value.width(), WrappingText::widestLineWidth("1.4.2 (built from a very long branch name)", HalvoType::settingsBody) - 0.01);
    if (width == 300.0) {
      // More than one and a half line heights can't be a single line, so this proves the wrap
      // without fixing the number of lines.
      EXPECT_GT(value.height(), HalvoType::settingsBody.size * HalvoType::settingsBody.lineHeight * 1.5);
    }
  }
}

TEST(SettingsGroup, DimmedFadesAndTakesNoClicks) {
  Page page;
  page.dimmed = true;
  test::Harness h(View(page), {600, 330});
  h.advance(1);
  auto sw = h.get(test::byLabel("login switch"));
  EXPECT_NEAR(sw.opacity(), settingsDimmedOpacity, 1e-6);
  h.tap(test::byLabel("login switch"));
  // The order matters because both switches share this flag. It must still be true after the tap
  // on the dimmed switch, and the second tap then shows that a tap on an undimmed one does flip
  // it.
  EXPECT_TRUE(page.on->get());  // the click did not reach the switch
  h.tap(test::byLabel("hover switch"));
  EXPECT_FALSE(page.on->get());
}

TEST(SettingsRow, OutsideACardKeepsItsOwnMinimumHeight) {
  // The control is just 10 points high and no settings stack surrounds the row, so the 44 has to
  // come from the row itself.
  View v = VStack(HAlign::leading, 0,
                  {View(SettingsRow{"Alone", std::nullopt, std::nullopt, View(Color::white(0.3)).frame(10, 10)}).id(ViewId(3)), Spacer()});
  test::Harness h(v, {300, 100});
  h.settle();
  EXPECT_NEAR(h.get(test::byId(ViewId(3))).frame().height(), 44, 1e-6);
}

// A problem sentence's lines are 1.3 times its 11.5 points, one under the other, with
// 10 points under the last.
TEST(SettingsProblemLineLayout, LinesAreOneAndAThirdTheirSize) {
  for (const auto& [sentence, lines] : std::vector<std::pair<std::string, int>>{
           {"Halvo couldn't save.", 1},
           {"Halvo couldn't save the folder, because the disk is full and nothing more fits on it today.", 2}}) {
    test::Harness h{View(SettingsProblemLine{sentence, std::nullopt}).frame(FrameSpec().maxWidth(300)), {300, 200}};
    h.settle();
    const auto line = h.get(test::byType<SettingsProblemLine>()).frame();
    // One line gives 14.95 + 10 = 24.95 and two give 29.9 + 10 = 39.9. The tolerance of 1 is far
    // below a line's height, so a wrong line count can't pass.
    EXPECT_NEAR(line.size.height, lines * 11.5 * 1.3 + 10, 1.0) << sentence;
  }
}

// Escape in a settings field lets go of the keyboard, and the focus change commits the edit.
TEST(SettingsFieldKeys, EscapeDropsTheFocusAndCommits) {
  auto value = std::make_shared<platform::Published<std::string>>("");
  int commits = 0;
  ui::Binding<std::string> b([value] { return value->get(); }, [value](std::string s) { value->set(s); }, value.get());
  // The commit closure refers to the local counter, which is declared before the harness and so
  // outlives it.
  SettingsField field{"Server", b, false, 220, nullptr, [&] { ++commits; }};
  test::Harness h(View(field).padding(10), {260, 50});
  h.settle();
  h.tap(test::byLabel("Server"));
  h.type("ab");
  // Typing writes through the binding at once. The commit is a separate signal that comes when the
  // focus goes.
  EXPECT_EQ(value->peek(), "ab");
  h.key(Key::escape);
  EXPECT_EQ(commits, 1);
  h.type("c");
  EXPECT_EQ(value->peek(), "ab") << "the field no longer has the keyboard";
  h.key(Key::escape);
  EXPECT_EQ(commits, 1) << "an unfocused field leaves Escape to others";
}

}  // namespace
}  // namespace halvo
