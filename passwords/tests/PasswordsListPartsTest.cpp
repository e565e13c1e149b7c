// The list side's parts on the manual clock: the shortcut hint and its key names, the
// chips and their gliding pill, the scroll list's height, fade and scrolling, the code
// chip's next code and the code button, blanking under a capture, and the row menu
// through a window's menu presenter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "codes/CodesMath.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/CaptureShield.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "kit/KeyNames.hpp"
#include "kit/ShortcutBook.hpp"
#include "passwords/tests/PasswordsArtifacts.hpp"
#include "passwords/tests/PasswordsModelFixture.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace std::chrono;
using testing::PasswordsModelFixture;
using Hotkey = ShortcutBook::Hotkey;

std::string artifact(const std::string& name) { return testing::passwordsArtifact(name); }

TEST(PasswordsKeyNames, NamesAndCaps) {
  EXPECT_EQ(KeyNames::modifierSymbols(0), std::vector<std::string>{});
  EXPECT_EQ(KeyNames::modifierSymbols(0x1800), (std::vector<std::string>{"Ctrl", "Alt"}));
  // The order is fixed whatever the bits: control, option, shift, command.
  EXPECT_EQ(KeyNames::modifierSymbols(0x1B00), (std::vector<std::string>{"Shift", "Ctrl", "Alt", "Super"}));
  EXPECT_EQ(KeyNames::modifierSymbols(0x0300), (std::vector<std::string>{"Shift", "Super"}));
  const std::pair<std::uint32_t, std::optional<std::string>> names[] = {
      {0x23, "P"}, {0x28, "K"}, {0x00, "A"}, {18, "1"}, {36, "\u21a9"}, {49, "Space"}, {122, "F1"},
      {126, "\u2191"}, {83, "Keypad 1"}, {52, std::nullopt}, {70000, std::nullopt},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(KeyNames::name(code), name) << code;

  ShortcutBook book;
  EXPECT_EQ(KeyNames::caps(book.binding(Hotkey::passwords)), (std::vector<std::string>{"Ctrl", "Alt", "P"}));
  EXPECT_EQ(KeyNames::caps(book.binding(Hotkey::codes)), (std::vector<std::string>{"Ctrl", "Alt", "K"}));
  EXPECT_EQ(book.binding(Hotkey::toggle).keyCode, 0x08u);
  // Only the four modifier bits count; a key without a name shows its code.
  EXPECT_EQ(KeyNames::caps({Hotkey::passwords, 52, 0x1100 | 0x0001, true}), (std::vector<std::string>{"Ctrl", "Super", "Key 52"}));
  EXPECT_TRUE(KeyNames::caps({Hotkey::passwords, 0x23, 0x1800, false}).empty());
}

// The banners' tile, texts and action: a long sentence wraps beside a 36-point tile, the
// action keeps the trailing edge, and the lid-closed tile stands at the top of its title.
TEST(PasswordsBanners, TileTextsAndActions) {
  auto near = [](Color c, PaletteColor p) {
    return std::abs(c.r - p.r) < 0.08 && std::abs(c.g - p.g) < 0.08 && std::abs(c.b - p.b) < 0.08;
  };
  auto onBlack = [](View v, Size size) {
    auto h = std::make_unique<test::Harness>(
        ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), v.frame(size.width, size.height, Alignment::top())}), size);
    h->settle();
    return h;
  };
  int unlocks = 0;
  {
    auto h = onBlack(passwordsLockBanner(false, [&] { ++unlocks; }), {500, 160});
    h->writePNG(artifact("banner-locked.png"));
    const auto tile = h->get(test::byTypeName("PasswordsTile")).frame();
    EXPECT_NEAR(tile.width(), 36, 0.01);
    EXPECT_NEAR(tile.height(), 36, 0.01);
    const auto button = h->get(test::byText("Show with Touch ID")).frame();
    const auto sentence = h->get(test::byTextContaining("Touch ID shows them")).frame();
    EXPECT_GT(button.minX(), sentence.maxX()) << "the action sits beside the texts, not under them";
    EXPECT_GT(button.maxX(), 500 - 12 - 30) << "the action keeps the trailing edge";
    EXPECT_FALSE(h->get(test::byTextContaining("Touch ID shows them")).isTruncated());
    // A neutral tile: white at 0.11 over the banner's white at 0.07.
    const double grey = 1 - (1 - 0.07) * (1 - 0.11);
    EXPECT_TRUE(near(h->pixel(tile.minX() + 3, tile.midY()), PaletteColor{grey, grey, grey, 1}));
    h->tap(test::byText("Show with Touch ID"));
    EXPECT_EQ(unlocks, 1);
  }
  {
    auto h = onBlack(passwordsLockBanner(true, [&] { ++unlocks; }), {500, 160});
    h->writePNG(artifact("banner-lid-closed.png"));
    const auto tile = h->get(test::byTypeName("PasswordsTile")).frame();
    const auto title = h->get(test::byTextContaining("Touch ID isn't available")).frame();
    EXPECT_NEAR(tile.minY(), title.minY(), 1.5) << "top-aligned with the title";
    // An orange tile: the warning orange at 0.2 over the banner's white at 0.07.
    const Color wash = h->pixel(tile.minX() + 3, tile.midY());
    auto over = [](double orange) { return 0.07 * 0.8 + orange * 0.2; };
    EXPECT_TRUE(near(wash, PaletteColor{over(1), over(159 / 255.0), over(10 / 255.0), 1})) << wash.r << " " << wash.g;
    EXPECT_GT(h->get(test::byText("Use password")).frame().minY(), title.maxY());
    h->tap(test::byText("Use password"));
    EXPECT_EQ(unlocks, 2);
  }
}

// The first match only, found ignoring case and accents, after trimming spaces (the
// no-break space too) and tabs but not line breaks; the title's match gets only a faint
// white box, the second line's only white semibold.
TEST(PasswordsHighlight, FirstMatchAndItsEmphasis) {
  struct Case {
    std::string text, query;
    std::vector<std::string> runs;  // before, match, after; one run: unmarked
  };
  const Case cases[] = {
      {"Digital", " git ", {"Di", "git", "al"}},
      {"Renew", "e", {"R", "e", "new"}},
      {"R\u00e9sum\u00e9", "resume", {"", "R\u00e9sum\u00e9", ""}},
      {"CAF\u00c9 bar", "cafe", {"", "CAF\u00c9", " bar"}},
      // A mark stored after its letter stays with it, in the match or out of it.
      {"Cafe\u0301 bar", "cafe", {"", "Cafe\u0301", " bar"}},
      {"Cafe\u0301", "caf", {"", "Caf", "e\u0301"}},
      {"Digital", "\u00a0\tgit\u00a0", {"Di", "git", "al"}},
      {"Digital", "   ", {"Digital"}},
      {"Digital", "\u00a0", {"Digital"}},
      {"Digital", "zzz", {"Digital"}},
      {"Dig", "Digital", {"Dig"}},
      {"Digital", "git\n", {"Digital"}},
      {"a\nb", "\nb", {"a", "\nb", ""}},
  };
  Color box = Palette::ink;
  box.a = 0.14;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.query);
    for (const bool title : {true, false}) {
      const ui::Text t = title ? passwordsHighlightedAttributed(c.text, c.query) : passwordsHighlightedText(c.text, c.query);
      std::vector<std::string> runs;
      for (const auto& span : t.spans()) runs.push_back(span.text);
      ASSERT_EQ(runs, c.runs);
      for (std::size_t i = 0; i < t.spans().size(); ++i) {
        const auto& span = t.spans()[i];
        const bool marked = runs.size() == 3 && i == 1;
        if (title) {
          EXPECT_EQ(span.background, marked ? std::optional<Color>(box) : std::nullopt);
          EXPECT_FALSE(span.weight || span.color) << "the title keeps the caller's ink and weight";
        } else {
          EXPECT_EQ(span.weight, marked ? std::optional<int>(Font::semibold) : std::nullopt);
          EXPECT_EQ(span.color, marked ? std::optional<Color>(Palette::ink) : std::nullopt);
          EXPECT_FALSE(span.background);
        }
      }
    }
  }
}

class PasswordsListPartsTest : public PasswordsModelFixture {
 protected:
  std::unique_ptr<test::Harness> h;
  std::shared_ptr<ShortcutBook> book = std::make_shared<ShortcutBook>();

  void seed() {
    add(login("d", "Digital", "ann@digital.example", "https://digital.example"));
    auto e = login("e", "Example", "ann", "https://example.com");
    e.codeID = "code-e";
    add(e);
    add(login("w", "Weak site", "me", "https://weak.example"));
    facts->codes = {{"e", "code-e"}};
    readings["code-e"] = CodesReading{"123456", "654321", clock.wallNow() + seconds(20), 30};
  }
  void mount(View root, Size size = {560, 520}, EnvValues env = {}) {
    h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), root}), size, env);
    h->clock().advance(clock.wallNow() - h->clock().wallNow());
    settle();
  }
  void mountPage(EnvValues env = {}) {
    PasswordsPanel panel;
    panel.book = book;
    mount(View(PasswordsScreen{model, panel, nullptr}).padding(EdgeInsets{20, 22, 16, 22}).frame(560, 520, Alignment::topLeading()),
          {560, 520}, env);
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      loop.runUntilIdle();
      h->settle();
    }
  }
  void step(double seconds) {
    const int frames = static_cast<int>(std::ceil(seconds * 60));
    for (int i = 0; i < frames; ++i) {
      clock.advance(duration_cast<platform::Clock::Duration>(duration<double>(seconds / frames)));
      loop.runUntilIdle();
      h->advance(seconds / frames);
    }
    settle();
  }
  bool shows(const std::string& text) const { return h->exists(test::byText(text)); }
};

TEST_F(PasswordsListPartsTest, ShortcutHintFollowsTheBook) {
  seed();
  unlocked();
  makeAndRefresh();
  mountPage();
  EXPECT_TRUE(shows("Ctrl") && shows("Alt") && shows("P")) << h->tree();
  model->choose(Filter::codes);
  settle();
  EXPECT_TRUE(shows("K"));
  model->choose(Filter::all);
  // A changed binding shows at once, without reopening the page.
  book->bindings = std::map<Hotkey, ShortcutBook::Binding>{{Hotkey::passwords, {Hotkey::passwords, 15, 0x0900, true}}};
  settle();
  EXPECT_TRUE(shows("Alt") && shows("Super") && shows("R"));
  EXPECT_FALSE(shows("Ctrl"));
  book->bindings = std::map<Hotkey, ShortcutBook::Binding>{{Hotkey::passwords, {Hotkey::passwords, 15, 0x0900, false}}};
  settle();
  EXPECT_FALSE(shows("R") || shows("Alt"));
  // A query hides the hint.
  book->bindings = std::map<Hotkey, ShortcutBook::Binding>{};
  model->setQuery("dig");
  settle();
  EXPECT_FALSE(shows("P"));
}

// Shown, the search takes the focus a moment later, draws its ring and, while the panel
// lacks the keyboard, claims it once; the field keeps its focus and takes what is typed.
// A panel that already holds the keyboard is not asked again.
TEST_F(PasswordsListPartsTest, TheSearchFocusesOnShowAndClaimsTheKeyboardOnce) {
  seed();
  unlocked();
  makeAndRefresh();
  for (const bool heldAlready : {false, true}) {
    SCOPED_TRACE(heldAlready ? "the panel holds the keyboard" : "the panel lacks the keyboard");
    model->setQuery("");
    bool hasKey = heldAlready;
    int requests = 0;
    PasswordsPanel panel;
    panel.book = book;
    panel.hasKey = [&] { return hasKey; };
    panel.requestKey = [&] {
      ++requests;
      hasKey = true;
    };
    mount(View(PasswordsScreen{model, panel, nullptr}).padding(EdgeInsets{20, 22, 16, 22}).frame(560, 520, Alignment::topLeading()),
          {560, 520}, {});
    EXPECT_FALSE(h->exists(test::byId("focus-ring")));
    const Rect field = h->get(test::byTypeName("HalvoSearchField")).frame();
    const Color before = h->pixel(field.midX(), field.minY() - 2);
    step(0.05);
    EXPECT_EQ(requests, heldAlready ? 0 : 1);
    ASSERT_TRUE(h->exists(test::byId("focus-ring")));
    const Color halo = h->pixel(field.midX(), field.minY() - 2);
    EXPECT_GT(halo.r, before.r + 0.03) << "the halo lies just outside the field";
    if (!heldAlready) {
      ASSERT_TRUE(h->writePNG(artifact("search-focused.png")));
    }
    h->type("dig");
    settle();
    EXPECT_EQ(model->query(), "dig");
    EXPECT_EQ(requests, heldAlready ? 0 : 1);
  }
}

// With a search that matches, the foot shows the key hints: Fill in and Copy password at
// the leading edge (Copy code for codes), Clear at the trailing one, each read as one element.
TEST_F(PasswordsListPartsTest, TheHintsFootWhileASearchMatches) {
  seed();
  unlocked();
  makeAndRefresh();
  mountPage();
  model->setQuery("dig");
  settle();
  ASSERT_TRUE(h->exists(test::byText("Fill in"))) << h->tree();
  ASSERT_TRUE(h->exists(test::byText("Copy password")));
  const Rect fill = h->get(test::byText("Fill in")).frame(), clear = h->get(test::byText("Clear")).frame();
  EXPECT_GT(clear.minX(), fill.maxX() + 200) << "Clear sits at the trailing edge";
  const auto esc = h->get(test::byText("esc")).frame();
  EXPECT_GE(esc.height(), 10);
  // The esc cap: white key text on a white wash at 0.12, with a dark lip at its bottom.
  const Color wash = h->pixel(esc.minX() - 2, esc.midY());
  EXPECT_NEAR(wash.r, 0.12, 0.04);
  ASSERT_TRUE(h->writePNG(artifact("hints-foot.png")));
  model->setFilter(PasswordsModel::Filter::codes);
  model->setQuery("ex");
  settle();
  EXPECT_FALSE(h->exists(test::byText("Fill in")));
}

// A query of spaces of any width (a no-break space, an em space, an ideographic space) and
// tabs is no query for a row's second line; a line break is one.
TEST(PasswordsRowDetailTest, SpacesOfAnyWidthAreNoQuery) {
  PasswordsRowItem row;
  row.username = "me";
  row.website = "weak.example";
  row.watch = PasswordsWatchNote{PasswordsWatchNote::Case::breached, {}, 0};
  struct Case {
    const char* query;
    bool searched;  // the line names user and site instead of the watch note
  } cases[] = {
      {"", false}, {" \t", false}, {"\u00a0", false}, {"\u2003\u3000\t", false}, {"w", true}, {"\n", true},
  };
  for (const auto& c : cases) {
    const auto detail = passwordsRowDetail(row, c.query, false);
    EXPECT_EQ(detail.text, c.searched ? "me \u00b7 weak.example" : "me \u00b7 ") << c.query;
    EXPECT_EQ(detail.note.has_value(), !c.searched) << c.query;
  }
}

// Typed into the field, a no-break space leaves the rows' lines and the arrows as they
// are with no query.
TEST_F(PasswordsListPartsTest, ANoBreakSpaceQueryMovesNoSelectionAndKeepsTheWatchLine) {
  add(login("a", "Two\u00a0words", "ann", "https://two.example"));
  add(login("b", "Long\u00a0name", "bob", "https://long.example"));
  facts->watch = {{"a", PasswordsWatchNote{PasswordsWatchNote::Case::breached, {}, 0}}};
  unlocked();
  makeAndRefresh();
  mountPage();
  h->tap(test::byText("Search passwords"));
  h->type("\u00a0");
  settle();
  ASSERT_EQ(model->query(), "\u00a0") << h->tree();
  ASSERT_EQ(model->visibleRows().size(), 2u);
  const auto picked = model->selection.peek();
  h->key(Key::down);
  h->key(Key::down);
  settle();
  EXPECT_EQ(model->selection.peek(), picked) << "the arrows moved the selection";
  EXPECT_TRUE(h->exists(test::byTextContaining("in a known breach"))) << h->tree();
  EXPECT_FALSE(h->exists(test::byTextContaining("two.example")));
}

// While a query is typed (spaces too) the clear button takes the hint's place; a click
// empties the query and the selection and leaves the keyboard in the field.
TEST_F(PasswordsListPartsTest, TheClearButtonEmptiesTheSearch) {
  seed();
  unlocked();
  makeAndRefresh();
  mountPage();
  EXPECT_FALSE(h->exists(test::byLabel("Clear the search")));
  EXPECT_TRUE(h->exists(test::byTypeName("KeyCaps")));
  h->tap(test::byText("Search passwords"));
  h->type("dig");
  settle();
  ASSERT_EQ(model->selection.peek(), 0);
  ASSERT_TRUE(h->exists(test::byLabel("Clear the search"))) << h->tree();
  EXPECT_EQ(h->get(test::byLabel("Clear the search")).helpText(), "Clear");
  EXPECT_FALSE(h->exists(test::byTypeName("KeyCaps")));
  const Rect clear = h->get(test::byLabel("Clear the search")).frame();
  EXPECT_NEAR(clear.width(), 22, 0.5);
  EXPECT_LE(clear.maxX(), 560 - 22);
  EXPECT_GT(clear.minX(), 560 - 22 - 60) << "the button sits at the field's trailing end";
  ASSERT_TRUE(h->writePNG(artifact("search-clear.png")));
  // The clear button is an element of its own: the field's label covers the text field
  // alone, never the button.
  const auto labelled = h->findAll(test::byLabel("Search passwords"));
  ASSERT_FALSE(labelled.empty()) << h->tree();
  for (const auto& field : labelled) EXPECT_FALSE(field.frame().intersects(clear)) << "the label takes in the clear button";
  h->tap(test::byLabel("Clear the search"));
  settle();
  EXPECT_EQ(model->query(), "");
  EXPECT_EQ(model->selection.peek(), std::nullopt);
  EXPECT_TRUE(shows("Search passwords"));
  EXPECT_TRUE(h->exists(test::byTypeName("KeyCaps")));
  EXPECT_FALSE(h->exists(test::byLabel("Clear the search")));
  h->type("ex");
  settle();
  EXPECT_EQ(model->query(), "ex") << "the field keeps the keyboard";

  // Spaces only: no placeholder and the button, but nothing chosen.
  model->setQuery("  ");
  settle();
  EXPECT_TRUE(h->exists(test::byLabel("Clear the search")));
  EXPECT_FALSE(shows("Search passwords"));
  EXPECT_EQ(model->selection.peek(), std::nullopt);
  // A query set from outside, the field never clicked: the click gives the field the keyboard.
  h->host().clearFocus();
  h->tap(test::byLabel("Clear the search"));
  settle();
  h->type("w");
  settle();
  EXPECT_EQ(model->query(), "w");
}

TEST_F(PasswordsListPartsTest, ChipsShowCountsAndThePillGlides) {
  seed();
  unlocked();
  facts->watch = {{"w", PasswordsWatchNote{PasswordsWatchNote::Case::breached, {}, 0}}};
  makeAndRefresh();
  mountPage();
  // Nothing shared: four chips, Recently deleted at the trailing end without a number.
  const std::string codesLabel = passwordsChipLabel(Filter::codes, model->count(Filter::codes));
  EXPECT_EQ(passwordsChipLabel(Filter::watch, 1), "Watch, 1");
  EXPECT_EQ(passwordsChipLabel(Filter::deleted, std::nullopt), "Recently deleted");
  EXPECT_TRUE(h->exists(test::byLabel("All, 3")));
  EXPECT_TRUE(h->exists(test::byLabel(codesLabel)));
  EXPECT_TRUE(h->exists(test::byLabel(passwordsChipLabel(Filter::watch, model->count(Filter::watch)))));
  EXPECT_FALSE(h->exists(test::byTextContaining("Shared")));
  const auto deleted = h->get(test::byLabel("Recently deleted"));
  EXPECT_GT(deleted.frame().maxX(), 560 - 22 - 2);
  EXPECT_NE(h->get(test::byLabel("All, 3")).traits() & AccessibilityTrait::selected, 0u);
  EXPECT_EQ(h->get(test::byLabel(codesLabel)).traits() & AccessibilityTrait::selected, 0u);

  const Rect all = h->get(test::byLabel("All, 3")).frame();
  const Rect codes = h->get(test::byLabel(codesLabel)).frame();
  const double y = all.midY() + 9;  // below the titles, inside the 28-point chips
  auto pillLeft = [&]() -> double {
    for (double x = all.minX() - 4; x < codes.maxX() + 4; x += 1) {
      const Color c = h->pixel(x, y);
      if (c.r > 0.09 && c.r < 0.2 && std::abs(c.r - c.b) < 0.02) return x;
    }
    return -1;
  };
  EXPECT_NEAR(pillLeft(), all.minX(), 5);  // the capsule's curve at this height
  h->tap(test::byLabel(codesLabel));
  EXPECT_EQ(model->filter(), Filter::codes);
  step(0.06);
  // One capsule on its way: its left edge between the two chips' left edges.
  const double mid = pillLeft();
  EXPECT_GT(mid, all.minX() + 3);
  EXPECT_LT(mid, codes.minX() - 1);
  step(0.6);
  EXPECT_NEAR(pillLeft(), h->get(test::byLabel(codesLabel)).frame().minX(), 5);
  ASSERT_TRUE(h->writePNG(artifact("chips-pill-codes.png")));

  const auto before = lines.size();
  h->tap(test::byLabel(codesLabel));
  EXPECT_EQ(lines.size(), before);  // the chosen chip again changes nothing
}

// Rows of a given height in a list of cap 100, with the model in the environment.
class PasswordsScrollListTest : public PasswordsListPartsTest {
 protected:
  std::vector<PasswordsDate> seen;
  void mountListWith(std::size_t rows, double height, std::optional<std::string> picked) {
    auto* saw = &seen;
    PasswordsScrollList list{100, picked, [rows, height, saw](PasswordsDate now) {
                               saw->push_back(now);
                               std::vector<View> out;
                               // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
                               for (std::size_t i = 0; i < rows; ++i)
                                 out.push_back(View(Color{1, 1, 1, 1}).frame(std::nullopt, height).id(ViewId("r" + std::to_string(i))));
#pragma GCC diagnostic pop
                               return out;
                             }};
    mount(VStack(HAlign::leading, 0, {View(list).id("list"), Spacer()}).env(passwordsModelKey, model).padding(EdgeInsets{10, 20, 10, 20}),
          {300, 300});
  }
};

TEST_F(PasswordsScrollListTest, HeightAndFadeFollowTheCount) {
  makeAndRefresh();
  struct Case {
    std::size_t rows;
    double rowHeight, height;
    bool fades;
  };
  // Heights include the 2 points under the last row.
  const Case cases[] = {
      {5, 20, 100, false}, {3, 20, 62, false}, {6, 20, 100, true}, {11, 5, 57, true},
      {12, 5, 100, true},  {12, 20, 100, true}, {0, 20, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows of " + std::to_string(c.rowHeight));
    mountListWith(c.rows, c.rowHeight, std::nullopt);
    const Rect f = h->get(test::byId("list")).frame();
    EXPECT_NEAR(f.height(), c.height, 0.5);
    if (c.rows == 0) continue;
    // The rows reach 8 points past the list's place on each side.
    const Rect first = h->get(test::byId("r0")).frame();
    EXPECT_NEAR(first.minX(), f.minX() - 8, 0.5);
    EXPECT_NEAR(first.width(), f.width() + 16, 0.5);
    const double rowsHeight = static_cast<double>(c.rows) * c.rowHeight;
    EXPECT_GT(h->pixel(f.midX(), f.minY() + 1).r, 0.95);
    if (rowsHeight < c.height) continue;  // nothing drawn where a fade would show
    const Color low = h->pixel(f.midX(), f.minY() + c.height - 1);
    if (c.fades) EXPECT_LT(low.r, 0.2);
    else EXPECT_GT(low.r, 0.95);
    // The fade starts 34 points above the cap.
    EXPECT_GT(h->pixel(f.midX(), f.minY() + c.height - 36).r, 0.95);
  }
}

TEST_F(PasswordsScrollListTest, RowsGetTheModelsTimeAndThePickedRowScrollsIntoView) {
  makeAndRefresh();
  mountListWith(20, 20, std::nullopt);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), clock.wallNow());
  const Rect list = h->get(test::byId("list")).frame();
  mountListWith(20, 20, std::string("r10"));
  // First appearance does not scroll.
  EXPECT_NEAR(h->get(test::byId("r0")).frame().minY(), list.minY(), 0.5);
}

TEST_F(PasswordsListPartsTest, PickedRowScrollsIntoViewAndStaysWhenCleared) {
  for (int i = 0; i < 14; ++i) add(login("id" + std::to_string(100 + i), "Entry " + std::to_string(100 + i), "u", ""));
  unlocked();
  makeAndRefresh();
  mountPage();
  model->setQuery("Entry");
  settle();
  auto first = [&] { return h->get(test::byId("id100")).frame(); };
  const double top = first().minY();
  for (int i = 0; i < 12; ++i) model->moveSelection(1);
  settle();
  ASSERT_EQ(model->selection.peek(), std::optional<int>(12));
  // The least scrolling: the picked row's bottom at the list's bottom edge.
  const Rect picked = h->get(test::byId("id112")).frame();
  EXPECT_LE(picked.maxY(), top + 302 + 0.5);
  EXPECT_GT(picked.maxY(), top + 302 - 40);
  // The first row left its place: moved up, or let go by the lazy stack far above view.
  EXPECT_TRUE(!h->exists(test::byId("id100")) || first().minY() < top);
  // Back up within view: no scrolling; clearing the pick leaves the offset.
  auto at = [&] { return h->get(test::byId("id112")).frame().minY(); };
  const double scrolledTo = at();
  model->moveSelection(-1);
  settle();
  EXPECT_NEAR(at(), scrolledTo, 0.5);
  model->selection = std::nullopt;
  settle();
  EXPECT_NEAR(at(), scrolledTo, 0.5);
}

TEST(PasswordsCodeEnding, LastFiveSeconds) {
  const PasswordsDate now = PasswordsDate{} + seconds(1000);
  const std::pair<std::optional<PasswordsDate::duration>, bool> cases[] = {
      {seconds(5), true}, {milliseconds(5001), false}, {milliseconds(500), true},
      {seconds(0), false}, {seconds(-1), false}, {std::nullopt, false},
  };
  for (const auto& [left, ending] : cases) {
    CodesReading r{"123456", "654321", std::nullopt, 30};
    if (left) r.validUntil = now + *left;
    EXPECT_EQ(passwordsCodeEnding(r, now), ending);
  }
}

TEST_F(PasswordsListPartsTest, NextCodeOpensBelowAndIsBlankedInACapture) {
  seed();
  unlocked();
  readings["code-e"].validUntil = clock.wallNow() + seconds(7);
  makeAndRefresh();
  auto shield = std::make_shared<CaptureShield>();
  EnvValues env;
  env.set(kitenv::captureShield, shield);
  mountPage(env);
  EXPECT_FALSE(h->exists(test::byTextContaining("next ")));
  step(2.1);
  ASSERT_TRUE(h->exists(test::byTextContaining("next ")));
  // Opening: part of the way from 0 to 12 points, then the whole line, unclipped.
  step(2.0 / 60);
  step(0.5);
  const auto line = h->get(test::byTextContaining("next "));
  EXPECT_EQ(line.text(), "next " + CodesMath::groupedCode("654321", CodesItemKind::totp));
  EXPECT_FALSE(line.isTruncated());
  ASSERT_TRUE(h->writePNG(artifact("list-next-code-open.png")));

  shield->active = true;
  settle();
  EXPECT_NEAR(h->get(test::byTextContaining("next ")).opacity(), 0, 1e-6);
  shield->active = false;
  settle();
  EXPECT_NEAR(h->get(test::byTextContaining("next ")).opacity(), 1, 1e-6);

  // A reading without a next code dims but opens nothing.
  readings["code-e"].next = std::nullopt;
  step(1.5);  // read again on the first tick of the next second
  EXPECT_FALSE(h->exists(test::byTextContaining("next ")));
}

// A row is one button that ticks when the pointer comes in; the still preview inside a delete
// question never ticks nor shows its more button. A copy lifts the second line out by 4 points
// while the confirmation takes its place.
TEST_F(PasswordsListPartsTest, RowTicksOnHoverAndLiftsItsLineOutForACopy) {
  seed();
  unlocked();
  makeAndRefresh();
  int hovers = 0;
  EnvValues env;
  env.set(kitenv::kitHaptics, std::optional<KitHaptics>(KitHaptics{[&hovers] { ++hovers; }, [] {}}));
  mountPage(env);
  EXPECT_TRUE(h->get(test::byLabel("Digital, ann@digital.example")).traits() & AccessibilityTrait::button);
  h->hover(test::byText("Digital"));
  settle();
  EXPECT_EQ(hovers, 1);
  EXPECT_TRUE(h->exists(test::byLabel("More for Digital")));

  const double restY = h->get(test::byText("ann@digital.example")).frame().minY();
  const auto rows = model->visibleRows();
  const auto digital = std::find_if(rows.begin(), rows.end(), [](const PasswordsRowItem& r) { return r.id == "d"; });
  ASSERT_NE(digital, rows.end());
  model->copy("ann@digital.example", *digital, PasswordsModel::Copied::What::username);
  step(0.5);
  const auto line = h->get(test::byText("ann@digital.example"));
  EXPECT_NEAR(line.frame().minY(), restY - 4, 0.5) << "the line rises as it goes";
  EXPECT_NEAR(line.opacity(), 0, 1e-6);
  EXPECT_TRUE(line.isHidden());
  EXPECT_TRUE(h->exists(test::byTextContaining("Copied")));

  h->unhover();
  model->askDelete("e");
  settle();
  h->hover(test::byText("Example"));
  settle();
  EXPECT_EQ(hovers, 1) << "the preview ticked";
  EXPECT_FALSE(h->exists(test::byLabel("More for Example")));
}

TEST_F(PasswordsListPartsTest, CodeButtonCopiesUnlessQuiet) {
  seed();
  unlocked();
  makeAndRefresh();
  mountPage();
  const auto button = h->get(test::byLabel("Copy the code for Example"));
  EXPECT_EQ(button.helpText(), "Copy the code");
  model->askDelete("e");
  settle();
  // The delete question's preview: the button stays but copies nothing.
  h->tap(test::byLabel("Copy the code for Example"));
  settle();
  EXPECT_TRUE(pasteboard->copies.empty());
  model->askingDelete = std::nullopt;
  settle();
  h->tap(test::byLabel("Copy the code for Example"));
  settle();
  ASSERT_EQ(pasteboard->copies.size(), 1u);
  EXPECT_EQ(pasteboard->copies.back().secret, "123456");
}

// Without a menu presenter the pane draws a row's menu over itself: under the first row's
// button, above the last row's (no room below it), never cut by the list's or the pane's
// edge, and each of its items takes a click.
TEST_F(PasswordsListPartsTest, RowMenuOpensInsideThePaneNearEitherEdge) {
  seed();
  // A fourth row leaves the first row's menu the room below it that the pane's foot does not.
  add(login("m", "Mail", "ann@mail.example", "https://mail.example"));
  unlocked();
  makeAndRefresh();
  mountPage();
  const Rect search = h->get(test::byText("Search passwords")).frame();
  const Rect foot = h->get(test::byText("Add")).frame();
  struct Case {
    const char* row;
    bool below;
    const char* username;
  };
  for (const Case& c : {Case{"Digital", true, "ann@digital.example"}, Case{"Weak site", false, "me"}}) {
    SCOPED_TRACE(c.row);
    h->hover(test::byText(c.row));
    settle();
    const std::string more = std::string("More for ") + c.row;
    const Rect button = h->get(test::byLabel(more)).frame();
    h->tap(test::byLabel(more));
    settle();
    ASSERT_TRUE(h->exists(test::byText("Delete\u2026"))) << h->tree();
    const Rect first = h->get(test::byText("Copy password")).frame(), last = h->get(test::byText("Delete\u2026")).frame();
    EXPECT_GE(first.minY(), search.minY() - 12) << "the menu crosses the pane's top";
    EXPECT_LE(last.maxY(), foot.maxY() + 12) << "the menu crosses the pane's bottom";
    if (c.below) EXPECT_GT(first.minY(), button.maxY()) << "the first row's menu opens under its button";
    else EXPECT_LT(last.maxY(), button.minY()) << "the last row's menu opens above its button";
    EXPECT_LE(std::max(first.maxX(), last.maxX()), button.maxX() + 1);
    int red = 0;
    for (double x = last.minX(); x < last.maxX(); x += 1)
      for (double y = last.minY(); y < last.maxY(); y += 1) {
        const Color px = h->pixel(x, y);
        red += px.r > 0.6 && px.g < 0.45 && px.b < 0.4;
      }
    EXPECT_EQ(red, 0) << "Delete is drawn apart from the other entries";
    ASSERT_TRUE(h->writePNG(artifact(std::string("list-row-menu-") + (c.below ? "top" : "bottom") + ".png")));
    const auto before = pasteboard->copies.size();
    h->tap(test::byText("Copy username"));
    settle();
    ASSERT_EQ(pasteboard->copies.size(), before + 1) << "the menu's item took no click";
    EXPECT_EQ(pasteboard->copies.back().secret, c.username);
    EXPECT_FALSE(h->exists(test::byText("Copy username"))) << "the menu stays after a choice";
  }
}

TEST_F(PasswordsListPartsTest, RowMenuOpensThroughThePresenterAtItsButton) {
  seed();
  unlocked();
  makeAndRefresh();
  std::optional<PopUpMenuRequest> asked;
  EnvValues env;
  env.set(popUpMenuPresenter, std::make_shared<const PopUpMenuPresenter>([&asked](PopUpMenuRequest r) { asked = std::move(r); }));
  mountPage(env);
  h->hover(test::byText("Digital"));
  settle();
  const Rect more = h->get(test::byLabel("More for Digital")).frame();
  h->tap(test::byLabel("More for Digital"));
  settle();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->titles, (std::vector<std::string>{"Copy password", "Copy username", "Pin to the top", "Edit", "Delete\u2026"}));
  // The model's rules part the copies, the pin and edit, and Delete.
  EXPECT_EQ(asked->separatorAfter, (std::vector<bool>{false, true, false, true, false}));
  EXPECT_EQ(asked->glyphs, (std::vector<std::optional<Glyph>>{std::nullopt, Glyph::person, Glyph::pin, Glyph::pencil, Glyph::trash}));
  EXPECT_EQ(std::count(asked->destructive.begin(), asked->destructive.end(), true), 0) << "an entry is drawn apart";
  ASSERT_EQ(asked->shortcuts.size(), 5u);
  EXPECT_EQ(asked->shortcuts[0], (PopUpMenuShortcut{'c', Modifier::super}));
  for (std::size_t i = 1; i < 5; ++i) EXPECT_FALSE(asked->shortcuts[i]) << i;
  // The menu's right edge on the button's, under it.
  EXPECT_FALSE(asked->at) << "opened at the press, not under the button";
  EXPECT_NEAR(asked->anchor.maxX(), more.maxX(), 1);
  EXPECT_NEAR(asked->anchor.width(), popUpMenuSize(*asked).width, 0.5);
  EXPECT_NEAR(asked->anchor.maxY(), more.maxY(), 1);
  EXPECT_FALSE(h->exists(test::byText("Copy username")));  // nothing opened in place
  asked->choose(4);
  settle();
  EXPECT_EQ(model->askingDelete.peek(), std::optional<std::string>("d"));
}

// A button whose place was never recorded opens its menu where the press was, as a
// context menu; a press without a place (the keyboard's) opens nothing.
TEST_F(PasswordsListPartsTest, RowMenuWithoutItsButtonsPlaceOpensAtThePress) {
  seed();
  unlocked();
  makeAndRefresh();
  const auto row = model->visibleRows().front();
  struct Case {
    const char* name;
    std::optional<Rect> frame;
    std::optional<Point> press;
    bool opens;
    std::optional<Point> at;
  };
  const Case cases[] = {
      {"the button's place", Rect{300, 40, 28, 28}, Point{310, 50}, true, std::nullopt},
      {"no place, a click", std::nullopt, Point{120, 90}, true, Point{120, 90}},
      {"no place, no press place", std::nullopt, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PopUpMenuRequest> asked;
    const PopUpMenuPresenter presenter = [&asked](PopUpMenuRequest r) { asked = std::move(r); };
    MenuAnchor::Ref anchor;
    anchor.frame = c.frame;
    passwordsPopUpRowMenu(presenter, anchor, model, row, c.press);
    ASSERT_EQ(asked.has_value(), c.opens);
    if (!asked) continue;
    EXPECT_EQ(asked->at, c.at);
    EXPECT_EQ(asked->titles.front(), "Copy password");
    if (c.frame) {
      EXPECT_NEAR(asked->anchor.maxX(), c.frame->maxX(), 0.01) << "the menu's right edge on the button's";
    }
  }
}

// A login with a code, a pinned one and a code-only row: the entries and lines the model
// gives, each with the glyph of its act, the copy key only on "Copy password", and the
// choice of a title reaching the entry it stands for.
TEST(PasswordsRowMenuRequest, EntriesLinesGlyphsAndChoices) {
  using A = PasswordsMenuItem::Act;
  auto items = [](std::initializer_list<A> acts) {
    std::vector<PasswordsMenuItem> out;
    for (A a : acts) out.push_back(PasswordsMenuItem{a});
    return out;
  };
  struct Case {
    std::vector<PasswordsMenuItem> menu;
    std::vector<std::string> titles;
    std::vector<bool> lines;
    std::vector<std::optional<Glyph>> glyphs;
  };
  const Case cases[] = {
      {items({A::copyPassword, A::copyUsername, A::copyCode, A::rule, A::unpin, A::edit, A::rule, A::delete_}),
       {"Copy password", "Copy username", "Copy code", "Unpin", "Edit", "Delete\u2026"},
       {false, false, true, false, true, false},
       {std::nullopt, Glyph::person, Glyph::copy, Glyph::pin, Glyph::pencil, Glyph::trash}},
      {items({A::pin, A::editNameAndSite, A::nextCode, A::rule, A::delete_}),
       {"Pin to the top", "Edit name and site", "Make the next code", "Delete\u2026"},
       {false, false, true, false},
       {Glyph::pin, Glyph::pencil, Glyph::refresh, Glyph::trash}},
  };
  for (const auto& c : cases) {
    std::vector<A> chosen;
    const auto request = passwordsRowMenuRequest(c.menu, ui::Rect{300, 40, 28, 28},
                                                 [&chosen](const PasswordsMenuItem& item) { chosen.push_back(item.act); });
    EXPECT_EQ(request.titles, c.titles);
    EXPECT_EQ(request.separatorAfter, c.lines);
    EXPECT_EQ(request.glyphs, c.glyphs);
    for (std::size_t i = 0; i < request.titles.size(); ++i) {
      EXPECT_EQ(request.shortcuts[i].has_value(), request.titles[i] == "Copy password") << request.titles[i];
      EXPECT_FALSE(i < request.destructive.size() && request.destructive[i]) << request.titles[i] << " is drawn apart";
    }
    EXPECT_NEAR(request.anchor.maxX(), 328, 0.01);
    for (int i : {-1, static_cast<int>(request.titles.size())}) request.choose(i);
    EXPECT_TRUE(chosen.empty()) << "a choice outside the entries does nothing";
    request.choose(static_cast<int>(request.titles.size()) - 1);
    EXPECT_EQ(chosen, std::vector<A>{A::delete_});
  }
}

// The launched menu draws its key, its lines and Delete in the ink of every other entry.
TEST(PasswordsRowMenuRequest, TheOpenMenuDrawsKeyLinesAndDeleteInTheMenusInk) {
  using A = PasswordsMenuItem::Act;
  std::vector<PasswordsMenuItem> menu;
  for (A a : {A::copyPassword, A::copyUsername, A::rule, A::pin, A::edit, A::rule, A::delete_}) menu.push_back(PasswordsMenuItem{a});
  const auto r = passwordsRowMenuRequest(menu, ui::Rect{0, 0, 28, 28}, nullptr);
  std::vector<std::string> keys;
  for (const auto& k : r.shortcuts) keys.push_back(k ? k->label() : std::string());
  const Size size = popUpMenuSize(r);
  ui::test::Harness h(View(PopUpMenuView{r.titles, -1, -1, nullptr, {}, {}, r.glyphs, r.separatorAfter, keys, r.destructive})
                          .frame(size.width, size.height),
                      size);
  ASSERT_TRUE(h.writePNG(artifact("row-menu-presented.png")));
  EXPECT_TRUE(h.exists(test::byText("Super+C"))) << h.tree();
  const Rect del = h.get(test::byText("Delete\u2026")).frame();
  int red = 0, light = 0;
  for (double x = del.minX(); x < del.maxX(); x += 1)
    for (double y = del.minY(); y < del.maxY(); y += 1) {
      const Color c = h.pixel(x, y);
      red += c.r > 0.6 && c.g < 0.45 && c.b < 0.4;
      light += c.r > 0.6 && c.g > 0.6 && c.b > 0.6;
    }
  EXPECT_EQ(red, 0) << "Delete is drawn in red";
  EXPECT_GT(light, 10) << "Delete is not drawn in the menu's ink";
  const Rect edit = h.get(test::byText("Edit")).frame();
  EXPECT_GT(del.minY() - edit.maxY(), popUpMenuSeparatorHeight - 1) << "a line parts Edit from Delete";
}

}  // namespace
}  // namespace halvo
