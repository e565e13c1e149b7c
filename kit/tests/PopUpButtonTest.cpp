/*
 * Checks the pop-up button and the parts of its menu without a real window. A test presenter
 * placed in the environment catches the request the button sends when it is opened; the test reads
 * it and calls its choose function, as a pick in the menu would, and the choice travels back
 * through the binding into the published value. The button's width, the menu's key handling, and
 * the menu view with its size are tested on their own. The harness has to settle after input or a
 * choice before the view is read again.
 */
#include "kit/controls/PopUpButton.hpp"

#include <gtest/gtest.h>

#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "kit/views/WrappingText.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using platform::Published;

// Stands in for the menu: empty until the button asks for one, then the latest request. It is
// shared, since the presenter in the environment writes it and the test reads it.
struct Opened {
  std::optional<PopUpMenuRequest> last;
};

struct Host {
  std::shared_ptr<Published<std::string>> value;
  std::vector<PopUpButton<std::string>::Option> options;
  View body(Ctx&) const {
    auto v = value;
    // The closures hold the shared pointer by value, so the published value lives as long as the
    // binding; the last argument is a bare pointer and keeps nothing alive.
    Binding<std::string> b([v] { return v->get(); }, [v](std::string s) { v->set(s); }, v.get());
    return VStack(HAlign::leading, 0, {View(PopUpButton<std::string>{options, b, "Look"}).padding(20), Spacer()})
        .frame(FrameSpec{}.maxWidth(1e9).maxHeight(1e9).alignment(Alignment::topLeading()))
        .background(View(Palette::black));
  }
};

EnvValues withPresenter(const std::shared_ptr<Opened>& opened) {
  EnvValues env;
  env.set(popUpMenuPresenter,
          std::make_shared<const PopUpMenuPresenter>([opened](PopUpMenuRequest r) { opened->last = std::move(r); }));
  return env;
}

// The tests rely on this order: "frosted" is index 1 and "glass" index 2.
const std::vector<PopUpButton<std::string>::Option> looks{{"classic", "Classic"}, {"frosted", "Frosted glass"}, {"glass", "Glass"}};

TEST(PopUpButton, ShowsTheChosenTitleAndOpensTheMenuUnderIt) {
  auto value = std::make_shared<Published<std::string>>("frosted");
  auto opened = std::make_shared<Opened>();
  test::Harness h(View(Host{value, looks}), {240, 80}, withPresenter(opened));
  h.settle();
  auto button = h.get(test::byLabel("Look"));
  EXPECT_EQ(button.value(), "Frosted glass");
  h.tap(test::byLabel("Look"));
  ASSERT_TRUE(opened->last);
  EXPECT_EQ(opened->last->titles, (std::vector<std::string>{"Classic", "Frosted glass", "Glass"}));
  EXPECT_EQ(opened->last->checked, 1);
  EXPECT_NEAR(opened->last->anchor.minX(), button.frame().minX(), 1e-6);
  EXPECT_NEAR(opened->last->anchor.height(), 26, 1e-6);
  // Picks by index, not by value: 2 is looked up in the options and "glass" is what gets written.
  opened->last->choose(2);
  h.settle();
  EXPECT_EQ(value->get(), "glass");
  EXPECT_EQ(h.get(test::byLabel("Look")).value(), "Glass");
  // The face's ground: white at 0.1 over black.
  const Rect f = h.get(test::byLabel("Look")).frame();
  h.writePNG(kittest::artifact("popup-button.png"));
  EXPECT_NEAR(h.pixel(f.minX() + 3, f.midY()).r * 255, 25.5, 2);
}

// From the keyboard, Space and Return open the menu on the chosen entry; the arrows write
// nothing and open nothing: only a pick in the menu changes the choice.
TEST(PopUpButton, KeysOpenTheMenuAndOnlyItsPickWrites) {
  const struct {
    Key key;
    bool opens;
  } cases[] = {{Key::space, true}, {Key::returnKey, true}, {Key::down, false}, {Key::up, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    auto value = std::make_shared<Published<std::string>>("frosted");
    auto opened = std::make_shared<Opened>();
    test::Harness h(View(Host{value, looks}), {240, 80}, withPresenter(opened));
    // Needed for the Tab below to put the focus on the button; without focus the key under test
    // would not reach it.
    h.host().setKeyViewLoop(true);
    h.settle();
    h.key(Key::tab);
    h.key(c.key);
    h.settle();
    // Opening alone must not write, so the value is still the old one for all four keys.
    EXPECT_EQ(value->peek(), "frosted");
    // Stops the test on a mismatch, since the lines below read the request.
    ASSERT_EQ(opened->last.has_value(), c.opens);
    if (!c.opens) continue;
    EXPECT_EQ(opened->last->checked, 1);
    opened->last->choose(0);
    h.settle();
    EXPECT_EQ(value->peek(), "classic");
  }
}

TEST(PopUpButton, UnmatchedAndEmptyOptions) {
  // Reads 9 whatever is written, so neither option ever matches.
  Binding<int> none([] { return 9; }, [](int) {});
  PopUpButton<int> unmatched{{{1, "One"}, {2, "Two"}}, none, "L"};
  // With no match the face falls back to the first title, while the checked index stays -1: the
  // button shows "One", yet no entry is marked as chosen.
  EXPECT_EQ(unmatched.currentTitle(), "One");
  EXPECT_EQ(unmatched.checkedIndex(), -1);
  PopUpButton<int> empty{{}, none, "L"};
  EXPECT_EQ(empty.currentTitle(), "");

  auto value = std::make_shared<Published<std::string>>("missing");
  auto opened = std::make_shared<Opened>();
  test::Harness h(View(Host{value, looks}), {240, 80}, withPresenter(opened));
  h.settle();
  h.tap(test::byLabel("Look"));
  ASSERT_TRUE(opened->last);
  EXPECT_EQ(opened->last->checked, -1);  // no entry checked
  EXPECT_EQ(h.get(test::byLabel("Look")).value(), "Classic");
}

// A row narrower than a long title cuts it at its end on one line; the button never gets
// less than the title's widest word plus the face around it, and overflows instead.
TEST(PopUpButton, ALongTitleIsCutAtItsEndDownToItsWidestWord) {
  const std::string title = "Frosted glass over the desktop picture";
  const double full = HalvoType::settingsControl.width(title) + popUpChrome;
  // The least width the button accepts: its widest word, plus what the face adds around the text.
  const double floor = WrappingText::widestLineWidth(title, HalvoType::settingsControl) + popUpChrome;
  // The cases below need this gap. A row of floor + 30 must still be narrower than the full title,
  // or nothing would be cut.
  ASSERT_LT(floor + 40, full);
  Binding<int> chosen([] { return 0; }, [](int) {});
  struct Case {
    double width;
    double button;
    bool cut;
  };
  // In turn: a row with room to spare, where the button takes only its full width; one in between,
  // where it takes the row's width; and one 30 too narrow, where it stops at the floor and sticks
  // out.
  for (const Case& c : {Case{full + 20, full, false}, Case{floor + 30, floor + 30, true}, Case{floor - 30, floor, true}}) {
    PopUpButton<int> popup{{{0, title}, {1, "Glass"}}, chosen, "Look"};
    View row = Layout(FlexRow{0}, {View(popup)}).frame(c.width, 40, Alignment::leading()).background(View(Palette::black));
    // The picture is 60 points wider than the row, leaving space for the button that overflows it.
    test::Harness h(row, {c.width + 60, 40});
    h.settle();
    EXPECT_NEAR(h.get(test::byLabel("Look")).frame().width(), c.button, 0.5) << c.width;
    const auto drawn = h.drawn(title);
    ASSERT_TRUE(drawn) << c.width;
    EXPECT_EQ(drawn->ellipsized, c.cut) << c.width;
    EXPECT_EQ(drawn->lines.size(), 1u) << c.width;
    if (c.width == floor + 30) h.writePNG(kittest::artifact("popup-button-cut.png"));
  }
  // No options: only the chevron and the face.
  PopUpButton<int> empty{{}, chosen, "Look"};
  test::Harness h(Layout(FlexRow{0}, {View(empty)}).frame(10, 40, Alignment::leading()), {80, 40});
  h.settle();
  EXPECT_NEAR(h.get(test::byLabel("Look")).frame().width(), popUpChrome, 0.5);
}

TEST(PopUpMenuKeys, ArrowsWrapReturnChoosesEscapeCloses) {
  using O = PopUpMenuKeys::Outcome;
  // Three entries with the second highlighted. Down goes from 1 to 2 and wraps to 0, then up wraps
  // back to 2.
  PopUpMenuKeys k{3, 1};
  EXPECT_EQ(k.key(Key::down), O::moved);
  EXPECT_EQ(k.highlight, 2);
  EXPECT_EQ(k.key(Key::down), O::moved);
  EXPECT_EQ(k.highlight, 0);
  EXPECT_EQ(k.key(Key::up), O::moved);
  EXPECT_EQ(k.highlight, 2);
  EXPECT_EQ(k.key(Key::returnKey), O::chosen);
  EXPECT_EQ(k.key(Key::escape), O::closed);
  PopUpMenuKeys unchecked{3, -1};
  EXPECT_EQ(unchecked.key(Key::returnKey), O::none);  // nothing highlighted yet
  EXPECT_EQ(unchecked.key(Key::up), O::moved);
  EXPECT_EQ(unchecked.highlight, 2);  // up from nothing starts at the bottom
  PopUpMenuKeys empty{0, -1};
  // With no entries there is nothing to move to, so an arrow reports none instead of wrapping
  // around a count of 0.
  EXPECT_EQ(empty.key(Key::down), O::none);
}

TEST(PopUpMenuView, OpenMenuPicture) {
  const std::vector<std::string> titles{"Classic", "Frosted glass", "Glass"};
  int chosen = -1;
  const Size size = popUpMenuSize(titles);
  // Entry 1 is checked and entry 2 highlighted: two separate marks, and a click follows neither
  // but the entry it lands on.
  View v = View(PopUpMenuView{titles, 1, 2, [&](int i) { chosen = i; }}).frame(size.width, size.height);
  test::Harness h(View(v.padding(10).background(View(Palette::black))), {size.width + 20, size.height + 20});
  h.settle();
  h.writePNG(kittest::artifact("popup-menu-open.png"));
  // The highlighted third entry is filled blue.
  const Color lit = h.pixel(10 + size.width / 2, 10 + popUpMenuInset + popUpMenuRowHeight * 2.5);
  EXPECT_NEAR(lit.b * 255, 255, 3);
  EXPECT_NEAR(lit.g * 255, 132, 3);
  h.tap(test::byLabel("Classic"));
  EXPECT_EQ(chosen, 0);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Glyphs, a separator and a key label: the request's size holds all of them, so the last
// entry is still inside the menu and a click there chooses it.
TEST(PopUpMenuView, GlyphsSeparatorsAndKeysFitTheMenu) {
  PopUpMenuRequest r;
  // The lists below run parallel to the titles: position 1 in each one describes "Choose a
  // picture…".
  r.titles = {"Capture", "Choose a picture\u2026", "Paste"};
  r.glyphs = {Glyph::screenshot, Glyph::image, std::nullopt};
  r.separatorAfter = {false, true, false};
  r.shortcuts = {std::nullopt, PopUpMenuShortcut{'o', Modifier::shift | Modifier::control}, std::nullopt};
  const Size plain = popUpMenuSize(r.titles, true);
  const Size size = popUpMenuSize(r);
  // One separator adds exactly its own height. A size that left it out would push the last entry
  // over the bottom edge.
  EXPECT_EQ(size.height, plain.height + popUpMenuSeparatorHeight);
  EXPECT_GT(size.width, plain.width) << "room for the key label";
  int chosen = -1;
  // The view takes finished label texts, so the shortcut is turned into one here, and entries
  // without keys get an empty string.
  View v = View(PopUpMenuView{r.titles, -1, 1, [&](int i) { chosen = i; }, {}, {}, r.glyphs, r.separatorAfter,
                              {"", r.shortcuts[1]->label(), ""}})
               .frame(size.width, size.height);
  test::Harness h(View(v.padding(10).background(View(Palette::black))), {size.width + 20, size.height + 20});
  h.settle();
  h.writePNG(kittest::artifact("popup-menu-glyphs-keys.png"));
  EXPECT_TRUE(h.exists(test::byText("Shift+Ctrl+O")));
  const auto last = h.get(test::byLabel("Paste")).frame();
  EXPECT_LE(last.maxY(), 10 + size.height - popUpMenuInset + 0.5) << "the last entry falls out of the menu";
  h.tap(test::byLabel("Paste"));
  EXPECT_EQ(chosen, 2);
  // Only the stated keys choose; an entry that only tells is never chosen by keys.
  EXPECT_EQ(r.shortcutEntry({Key::character, "O", Modifier::shift | Modifier::control}), 1);
  // The capital O above matched the stated 'o', so the letter's case does not count, but the
  // modifiers do: Shift without Control finds nothing.
  EXPECT_EQ(r.shortcutEntry({Key::character, "o", Modifier::shift}), -1);
  // The list was empty until now, and entry 1 could be chosen; marked false, it no longer answers
  // to its own keys.
  r.enabled = {true, false, true};
  EXPECT_EQ(r.shortcutEntry({Key::character, "o", Modifier::shift | Modifier::control}), -1);
}

}  // namespace
}  // namespace halvo
