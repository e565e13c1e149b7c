// The settings window in memory: where it opens, its keys, what can be seen of it, a
// reopening; and its pictures (every section, the search with and without hits).
#include <gtest/gtest.h>

#include <map>

#include <cairo.h>

#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "kit/controls/PopUpMenuPanel.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "platform/Input.hpp"
#include "settings/SettingsSidebar.hpp"
#include "settings/SettingsWindow.hpp"
#include "settings/SettingsWindowChrome.hpp"
#include "settings/SettingsWindowFocus.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "ui/Harness.hpp"
#include "ui/PanelHost.hpp"

namespace halvo {
namespace {

using platform::KeyEvent;
using platform::MemoryPanel;
using platform::Rect;
namespace ModifierFlag = platform::ModifierFlag;

constexpr Rect kScreen{0, 0, 1440, 900};

struct WindowFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  std::map<std::string, std::string> defaults;
  std::vector<std::string> lines;
  std::unique_ptr<SettingsWindowController> controller;
  int pagesMade = 0;

  void SetUp() override { make(); }

  void make(SettingsPaneBuilder pane = {}) {
    SettingsWindowController::Seams seams;
    seams.pages = [this, pane = std::move(pane)] {
      ++pagesMade;
      return SettingsPages{pane, {}};
    };
    seams.windows = &windows;
    seams.loop = &loop;
    seams.store = {[this]() -> std::optional<std::string> {
                     auto it = defaults.find(std::string(Settings::windowSectionKey));
                     if (it == defaults.end()) return std::nullopt;
                     return it->second;
                   },
                   [this](const std::string& v) { defaults[std::string(Settings::windowSectionKey)] = v; }};
    seams.onTeam = [] { return false; };
    seams.screenFrame = [] { return kScreen; };
    seams.readFrame = [this]() -> std::optional<std::string> {
      auto it = defaults.find("HalvoSettingsWindow");
      if (it == defaults.end()) return std::nullopt;
      return it->second;
    };
    seams.writeFrame = [this](const std::string& v) { defaults["HalvoSettingsWindow"] = v; };
    seams.log = [this](const std::string& l) { lines.push_back(l); };
    controller = std::make_unique<SettingsWindowController>(std::move(seams));
  }

  MemoryPanel& panel() { return static_cast<MemoryPanel&>(*controller->window()); }

  bool key(std::uint16_t code, std::string chars, std::uint32_t modifiers = 0) {
    KeyEvent e;
    e.keyCode = code;
    e.characters = chars;
    e.charactersIgnoringModifiers = chars;
    e.modifiers = modifiers;
    bool taken = panel().onKey(e);
    loop.runUntilIdle();
    return taken;
  }
  bool escape(std::uint32_t modifiers = 0) { return key(53, "\x1b", modifiers); }

  void click(ui::Point at) {
    platform::PointerEvent e;
    e.location = at;
    e.clickCount = 1;
    e.phase = platform::PointerPhase::down;
    panel().onPointer(e);
    e.phase = platform::PointerPhase::up;
    panel().onPointer(e);
    loop.runUntilIdle();
  }
  void type(const std::string& text) {
    for (char c : text) key(0xFFFF, std::string(1, c));
  }
  // The search field: below the 21-pt strip at the sidebar's top.
  void clickSearch() { click({80, 57}); }
};

TEST_F(WindowFixture, FirstOpeningIsCentredAtTheLeastSizeWithNothingFocused) {
  EXPECT_TRUE(controller->sight().canBeSeen.peek());  // before the window exists
  controller->logOpening(SettingsOpenOrigin::menu());
  loop.runUntilIdle();
  ASSERT_TRUE(controller->isOpen());
  const Rect f = panel().frame();
  EXPECT_EQ(f.size.width, 780);
  EXPECT_EQ(f.size.height, 486);
  EXPECT_EQ(f.midX(), kScreen.midX());
  EXPECT_EQ(f.midY(), kScreen.midY());
  EXPECT_TRUE(panel().options().normalWindow);
  EXPECT_EQ(panel().options().name, "Halvo Settings");
  EXPECT_EQ(panel().options().minimumSize.width, 780);
  EXPECT_TRUE(panel().isKey());
  EXPECT_FALSE(controller->host()->host().hasFocus());
  EXPECT_EQ(controller->navigation().section.peek(), SettingsSection::music);
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo settings: opening from the menu at the last section"}));
}

TEST_F(WindowFixture, EscapeClearsASearchThenClosesAndCtrlPeriodClosesButNotWithShift) {
  controller->present(std::nullopt);
  loop.runUntilIdle();
  clickSearch();
  type("sync");
  ASSERT_EQ(controller->navigation().query.peek(), "sync");
  key(47, ".", ModifierFlag::control);  // a field holding text keeps Ctrl+. to itself
  EXPECT_TRUE(controller->isOpen());
  escape();
  EXPECT_EQ(controller->navigation().query.peek(), "");
  EXPECT_TRUE(controller->isOpen());
  escape(ModifierFlag::shift);  // Escape with a modifier is no close key
  EXPECT_TRUE(controller->isOpen());
  escape();
  EXPECT_FALSE(controller->isOpen());
  EXPECT_FALSE(panel().isVisible());

  controller->present(std::nullopt);
  loop.runUntilIdle();
  key(47, ".", ModifierFlag::control | ModifierFlag::shift);
  EXPECT_TRUE(controller->isOpen());
  key(47, ".", ModifierFlag::control);
  EXPECT_FALSE(controller->isOpen());
}

TEST_F(WindowFixture, MinimisingOrCoveringHidesItAndTheWindowKeysWork) {
  controller->present(std::nullopt);
  loop.runUntilIdle();
  EXPECT_TRUE(controller->canChoose("Close"));
  // The window's own sight and its views' (the host's) follow the window together.
  auto& host = controller->host()->host();
  EXPECT_TRUE(host.windowSeen());
  key(46, "m", ModifierFlag::control);
  EXPECT_TRUE(panel().isMinimized());
  EXPECT_FALSE(controller->sight().canBeSeen.peek());
  EXPECT_FALSE(host.windowSeen());
  EXPECT_FALSE(controller->canChoose("Minimize"));
  panel().deminimize();
  EXPECT_TRUE(controller->sight().canBeSeen.peek());
  EXPECT_TRUE(host.windowSeen());
  panel().setCovered(true);
  EXPECT_FALSE(controller->sight().canBeSeen.peek());
  EXPECT_FALSE(host.windowSeen());
  panel().setCovered(false);
  EXPECT_TRUE(host.windowSeen());
  controller->present(std::nullopt);  // the minimised window comes back with a present too
  EXPECT_TRUE(controller->sight().canBeSeen.peek());
  EXPECT_TRUE(panel().isKey());
  lines.clear();
  key(43, ",", ModifierFlag::control);
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo settings: opening from the menu at the last section"}));
  key(13, "w", ModifierFlag::control);
  EXPECT_FALSE(controller->isOpen());
  EXPECT_FALSE(controller->sight().canBeSeen.peek());
}

// The pages are made again for every build of the content: a second opening while the
// window is open keeps them, an opening after a close makes them afresh.
TEST_F(WindowFixture, AReopeningEmptiesTheHistoryAndKeepsTheFrameAndTheQuery) {
  controller->present(std::nullopt);
  loop.runUntilIdle();
  controller->present(SettingsSection::notch);
  loop.runUntilIdle();
  EXPECT_EQ(pagesMade, 1);
  controller->navigation().go(SettingsSection::codes);
  controller->navigation().query.set("clip");
  ASSERT_FALSE(controller->navigation().back.peek().empty());
  const Rect moved{100, 120, 900, 600};
  panel().moveByWindowManager(moved);
  clock.advance(SettingsWindowController::kFrameSettle);
  loop.runUntilIdle();
  EXPECT_EQ(defaults["HalvoSettingsWindow"], "100 120 900 600");
  panel().pressCloseButton();
  EXPECT_FALSE(controller->isOpen());

  controller->present(std::nullopt);
  loop.runUntilIdle();
  EXPECT_EQ(pagesMade, 2);
  EXPECT_TRUE(controller->navigation().back.peek().empty());
  EXPECT_EQ(controller->navigation().section.peek(), SettingsSection::codes);
  EXPECT_EQ(controller->navigation().query.peek(), "clip");
  EXPECT_EQ(panel().frame(), moved);
  EXPECT_EQ(windows.panels().size(), 1u);  // the same window

  // Next run: the remembered frame and section.
  controller.reset();
  make();
  controller->present(std::nullopt);
  loop.runUntilIdle();
  EXPECT_EQ(panel().frame(), moved);
  EXPECT_EQ(controller->navigation().section.peek(), SettingsSection::codes);
}

TEST_F(WindowFixture, TheTopBarDragsTheWindowAndItsBackButtonGoesBack) {
  controller->present(std::nullopt);
  loop.runUntilIdle();
  auto pointer = [&](platform::PointerPhase phase, ui::Point at, int clicks = 1) {
    platform::PointerEvent e;
    e.phase = phase;
    e.location = at;
    e.clickCount = clicks;
    panel().onPointer(e);
    loop.runUntilIdle();
  };
  pointer(platform::PointerPhase::down, {500, 26});
  pointer(platform::PointerPhase::dragged, {510, 30}, 0);
  pointer(platform::PointerPhase::dragged, {530, 40}, 0);
  pointer(platform::PointerPhase::up, {530, 40});
  ASSERT_EQ(panel().moveStarts().size(), 1u) << "one move per drag, handed to the window manager";
  const Rect f = panel().frame();
  EXPECT_EQ(panel().moveStarts()[0], (platform::Point{f.minX() + 500, f.maxY() - 26}));
  pointer(platform::PointerPhase::down, {500, 26}, 2);
  pointer(platform::PointerPhase::up, {500, 26}, 2);
  EXPECT_TRUE(panel().isZoomed()) << "a double click zooms without a preference";

  controller->navigation().go(SettingsSection::drop);
  loop.runUntilIdle();
  click({18 + 240, 26});  // Back: the first of the top bar's buttons, 18 pt in
  EXPECT_EQ(controller->navigation().section.peek(), SettingsSection::music);
  EXPECT_EQ(controller->navigation().forward.peek(), std::vector<SettingsSection>{SettingsSection::drop});
}

// Escape is the window's before any field's: the focus in an empty field of a page closes
// the window; a field holding typed text keeps the key.
TEST_F(WindowFixture, EscapeInAnEmptyFieldOfAPageClosesTheWindow) {
  auto text = std::make_shared<std::string>();
  make([text](SettingsSection, SettingsNavigation&) {
    return ui::View(SettingsField{"Name", ui::Binding<std::string>([text] { return *text; }, [text](std::string v) { *text = v; }),
                                  false, 220, {}, {}})
        .padding(40);
  });
  struct Case {
    const char* typed;
    bool closes;
  };
  for (const auto c : {Case{"", true}, Case{"ab", false}}) {
    *text = "";
    controller->present(SettingsSection::notch);
    loop.runUntilIdle();
    controller->host()->host().update();
    ui::Rect field;
    for (const auto& n : controller->host()->host().allNodes())
      if (n.label() == "Name") field = n.frame();
    ASSERT_GT(field.size.width, 0) << "no field in the pane";
    click({field.midX(), field.midY()});
    ASSERT_TRUE(controller->host()->host().hasFocus()) << c.typed;
    type(c.typed);
    EXPECT_EQ(*text, c.typed);
    escape();
    EXPECT_EQ(controller->isOpen(), !c.closes) << "typed \"" << c.typed << "\"";
    controller->performClose();
  }
}

TEST_F(WindowFixture, TabWalksTheSearchAndTheRowsAndSpaceOpensTheFocusedRow) {
  controller->present(std::nullopt);
  loop.runUntilIdle();
  ASSERT_FALSE(controller->host()->host().hasFocus());
  key(48, "\t");
  EXPECT_TRUE(controller->host()->host().hasFocus());
  type("x");
  EXPECT_EQ(controller->navigation().query.peek(), "x") << "the first stop is the search field";
  escape();
  key(48, "\t");  // General
  key(48, "\t");  // Notch and feel
  key(48, "\t", ModifierFlag::shift);
  key(49, " ");
  EXPECT_EQ(controller->navigation().section.peek(), SettingsSection::general);
  EXPECT_TRUE(controller->isOpen());
}

// A row's pop-up button opens its menu right under the button on the screen, a pick
// reaches the row, and closing the window takes an open menu with it.
TEST_F(WindowFixture, ARowsPopUpOpensUnderItsButtonAndGoesWithTheWindow) {
  auto picked = std::make_shared<int>(0);
  make([picked](SettingsSection, SettingsNavigation&) {
    std::vector<PopUpButton<int>::Option> options{{0, "This MacBook"}, {1, "Every screen"}, {2, "Monitor"}};
    return ui::View(PopUpButton<int>{options, ui::Binding<int>([picked] { return *picked; }, [picked](int v) { *picked = v; }),
                                     "Show Halvo on"})
        .padding(40);
  });
  controller->present(SettingsSection::notch);
  loop.runUntilIdle();
  controller->host()->host().update();
  ui::Rect button;
  for (const auto& n : controller->host()->host().allNodes())
    if (n.label() == "Show Halvo on") button = n.frame();
  ASSERT_GT(button.size.width, 0) << "no pop-up button in the pane";
  const std::size_t before = windows.panels().size();
  click({button.midX(), button.midY()});
  ASSERT_TRUE(controller->popUpMenu().isOpen()) << "the click opened no menu";
  ASSERT_EQ(windows.panels().size(), before + 1);
  const Rect window = panel().frame(), menu = controller->popUpMenu().frame();
  // Program coordinates run up: the menu's top sits the gap below the button's bottom edge.
  EXPECT_EQ(menu.minX(), window.minX() + button.minX());
  EXPECT_EQ(menu.maxY(), window.maxY() - button.maxY() - PopUpMenuPanel::gap);
  EXPECT_EQ(controller->popUpMenu().highlight(), 0);  // on the checked entry

  auto& list = static_cast<MemoryPanel&>(*controller->popUpMenu().panel());
  for (std::uint16_t code : {125, 125, 36}) {  // Down, Down, Return
    KeyEvent e;
    e.keyCode = code;
    list.onKey(e);
    loop.runUntilIdle();
  }
  EXPECT_FALSE(controller->popUpMenu().isOpen());
  EXPECT_EQ(*picked, 2);

  click({button.midX(), button.midY()});
  ASSERT_TRUE(controller->popUpMenu().isOpen());
  controller->performClose();
  EXPECT_FALSE(controller->popUpMenu().isOpen()) << "the menu outlived its window";
  EXPECT_EQ(windows.panels().size(), before);
}

TEST(SettingsWindowFrame, ARememberedFrameOffTheScreenOrBrokenOpensCentred) {
  const Rect centred{330, 207, 780, 486};
  struct Case {
    std::string stored;
    Rect expected;
  } cases[] = {
      {"100 120 900 600", {100, 120, 900, 600}},
      {"100 120 400 300", {100, 120, 780, 486}},  // grown to the least size
      {"5000 120 900 600", centred},              // off every screen
      {"100 120 -900 600", centred},
      {"100 120 900", centred},
      {"a b c d", centred},
      {"100 120 900 600 7", centred},
      {"", centred},
  };
  for (const auto& c : cases)
    EXPECT_EQ(settingsWindowFrame(parseSettingsFrame(c.stored), kScreen), c.expected) << c.stored;
}

// A link that names a row lands the page on it: the button that names a switch shows that
// switch, not the page's top screens above it. A move by the sidebar lands at the top.
TEST(SettingsWindowPage, ALinkThatNamesARowOpensThePageAtThatRow) {
  std::optional<std::string> stored;
  SettingsNavigation navigation{{[&] { return stored; }, [&](const std::string& v) { stored = v; }}};
  SettingsPaneBuilder pane = [](SettingsSection, SettingsNavigation&) {
    std::vector<ui::View> lines;
    for (int i = 1; i <= 40; ++i)
      lines.push_back(ui::View(ui::Text("Row " + std::to_string(i))).frame(std::nullopt, 40).id(ui::ViewId("row" + std::to_string(i))));
    return ui::VStack(ui::HAlign::leading, 0, std::move(lines));
  };
  ui::test::Harness h(ui::View(SettingsWindowView{&navigation, nullptr, nullptr, nullptr, nullptr, pane, nullptr}), {780, 486});
  const auto place = settingsPlaceNamed("codes#row30");
  ASSERT_EQ(place.section, SettingsSection::codes);
  EXPECT_EQ(place.row, "row30");
  navigation.open(place.section, false, true, place.row);
  h.settle();
  ASSERT_TRUE(h.writePNG(kittest::artifact("window-landed-on-a-row.png", "settings")));
  const auto row = h.find(ui::test::byText("Row 30")).frame();
  EXPECT_GE(row.minY(), SettingsWindowView::topBarHeight - 0.5) << "the row is under the top bar";
  EXPECT_LE(row.maxY(), 486);
  EXPECT_LT(h.find(ui::test::byText("Row 1")).frame().maxY(), SettingsWindowView::topBarHeight) << "the page stayed at its top";
  // The sidebar's move lands at the next page's top.
  navigation.go(SettingsSection::cloud);
  h.settle();
  EXPECT_EQ(navigation.landing.peek(), "");
  const auto first = h.find(ui::test::byText("Row 1")).frame();
  EXPECT_GT(first.minY(), SettingsWindowView::topBarHeight);
  EXPECT_LT(first.maxY(), SettingsWindowView::topBarHeight + 40) << "the page is not at its top";
  // A section's name alone is its top.
  EXPECT_EQ(settingsPlaceNamed("cloud").row, "");
  EXPECT_EQ(settingsPlaceNamed("cloud").section, SettingsSection::cloud);
}

TEST(SettingsOpenOrigin, EachOriginSaysWhereItOpensInItsLine) {
  struct Case {
    SettingsOpenOrigin origin;
    std::optional<SettingsSection> opens;
    std::string line;
  } cases[] = {
      {SettingsOpenOrigin::menu(), std::nullopt, "Halvo settings: opening from the menu at the last section"},
      {SettingsOpenOrigin::menuBar(), SettingsSection::feedback, "Halvo settings: opening from the menu bar at feedback"},
      {SettingsOpenOrigin::reopen(), SettingsSection::general, "Halvo settings: opening from a reopen at general"},
      {SettingsOpenOrigin::notchLink(SettingsSection::account), SettingsSection::account,
       "Halvo settings: opening from a link in the notch at account"},
      {SettingsOpenOrigin::notchLink(std::nullopt), std::nullopt,
       "Halvo settings: opening from a link in the notch at the last section"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.origin.opens(), c.opens);
    EXPECT_EQ(settingsOpeningLine(c.origin), c.line);
  }
}

TEST(TitleBarDoubleClick, FollowsThePreferenceExactly) {
  EXPECT_EQ(titleBarDoubleClick(std::nullopt), TitleBarDoubleClick::zoom);
  EXPECT_EQ(titleBarDoubleClick("Maximize"), TitleBarDoubleClick::zoom);
  EXPECT_EQ(titleBarDoubleClick("minimize"), TitleBarDoubleClick::zoom);
  EXPECT_EQ(titleBarDoubleClick("Minimize"), TitleBarDoubleClick::minimize);
  EXPECT_EQ(titleBarDoubleClick("None"), TitleBarDoubleClick::none);
}

TEST(TitleBarDoubleClick, TheDesktopsOwnActionIsTakenInItsWords) {
  const struct {
    std::optional<std::string> desktop;
    TitleBarDoubleClick does;
  } cases[] = {
      {std::nullopt, TitleBarDoubleClick::zoom},           {std::string("minimize"), TitleBarDoubleClick::minimize},
      {std::string("none"), TitleBarDoubleClick::none},    {std::string("toggle-maximize"), TitleBarDoubleClick::zoom},
      {std::string("toggle-shade"), TitleBarDoubleClick::zoom}, {std::string("Minimize"), TitleBarDoubleClick::minimize},
  };
  for (const auto& c : cases)
    EXPECT_EQ(titleBarDoubleClick(titleBarPreferenceFromDesktop(c.desktop)), c.does) << c.desktop.value_or("(none)");
}

// The window view offscreen, as the controller builds it.
struct WindowPictures : ::testing::Test {
  std::optional<std::string> stored;
  SettingsNavigation navigation{{[this] { return stored; }, [this](const std::string& v) { stored = v; }}};
  SettingsWindowSight sight;
  ui::test::Harness h{ui::View(SettingsWindowView{&navigation, &sight, [] { return false; }, [] { return false; },
                                                  [] { return false; }, nullptr, nullptr}),
                      {780, 486}};

  static void expectNear(ui::Color c, int r, int g, int b, const std::string& where) {
    EXPECT_NEAR(c.r * 255, r, 2) << where;
    EXPECT_NEAR(c.g * 255, g, 2) << where;
    EXPECT_NEAR(c.b * 255, b, 2) << where;
  }
};

TEST_F(WindowPictures, EverySectionOnTheGroundWithTheSidebarEdgeAndTheSelectedRow) {
  h.settle();
  for (SettingsSection s : allSettingsSections()) {
    navigation.go(s);
    h.settle();
    h.advance(1);
    // The pictures of the pages with their rows are the app's (over the delegate's bundle).
    EXPECT_TRUE(h.exists(ui::test::byText(std::string(title(s)))));
  }
  navigation.go(SettingsSection::music);
  h.settle();
  h.advance(1);
  expectNear(h.pixel(500, 300), 30, 30, 32, "the ground");
  expectNear(h.pixel(223.5, 300), 56, 56, 58, "the sidebar's trailing line");  // its ground and 6 % white
  expectNear(h.pixel(225, 300), 30, 30, 32, "right of the sidebar's edge");
  ui::Rect row;
  for (auto n : h.findAll(ui::test::byLabel("Music")))
    if (n.frame().maxX() < SettingsSidebar::width && n.frame().width() > 150) row = n.frame();
  ASSERT_GT(row.width(), 150);
  expectNear(h.pixel(row.maxX() - 20, row.midY()), 10, 132, 255, "the selected row's tint");
}

TEST_F(WindowPictures, TheOpenSectionsRowIsScrolledIntoView) {
  h.settle();
  auto visible = [&](const std::string& label) {
    for (auto n : h.findAll(ui::test::byLabel(label)))
      if (n.frame().width() > 150 && n.frame().maxX() < SettingsSidebar::width)
        return n.frame().minY() >= 81 && n.frame().maxY() <= 486 - 12 - 40;
    return false;
  };
  EXPECT_FALSE(visible(std::string(title(SettingsSection::about)))) << "below the fold at first";
  navigation.go(SettingsSection::about);
  h.settle();
  h.advance(1);
  EXPECT_TRUE(visible(std::string(title(SettingsSection::about))));
  ASSERT_TRUE(h.writePNG(kittest::artifact("window-scrolled-to-about.png", "settings")));
  navigation.go(SettingsSection::general);
  h.settle();
  h.advance(1);
  EXPECT_TRUE(visible("General"));
}

// A page longer than the window shows its knob at the page's trailing edge, as long as the
// shown share and standing where that share is; a page that fits shows none.
TEST(SettingsWindowPage, ALongPageShowsItsScrollIndicatorWhereItStands) {
  std::optional<std::string> stored;
  SettingsNavigation navigation{{[&] { return stored; }, [&](const std::string& v) { stored = v; }}};
  auto window = [&](int rows) {
    SettingsPaneBuilder pane = [rows](SettingsSection, SettingsNavigation&) {
      std::vector<ui::View> lines;
      for (int i = 1; i <= rows; ++i)
        lines.push_back(ui::View(ui::Text("Row " + std::to_string(i))).frame(std::nullopt, 40));
      return ui::VStack(ui::HAlign::leading, 0, std::move(lines));
    };
    return ui::View(SettingsWindowView{&navigation, nullptr, nullptr, nullptr, nullptr, pane, nullptr});
  };
  // The page runs from under the top bar to the window's foot; the knob 2 points in from the right.
  static constexpr double knobX = 780 - 2 - 2.5, pageTop = SettingsWindowView::topBarHeight;
  auto knobAt = [](ui::test::Harness& h, double y) { return h.pixel(knobX, y).r * 255 > 60; };
  ui::test::Harness tall(window(60), {780, 486});  // 2,426 points of page in 434
  tall.settle();
  EXPECT_TRUE(knobAt(tall, pageTop + 4));
  EXPECT_TRUE(knobAt(tall, pageTop + 40));
  EXPECT_FALSE(knobAt(tall, pageTop + 200)) << "the knob is as long as the shown share";
  ASSERT_TRUE(tall.writePNG(kittest::artifact("window-long-page-top.png", "settings")));
  tall.scroll(ui::test::byText("Row 10"), 0, 1000);
  tall.settle();
  EXPECT_FALSE(knobAt(tall, pageTop + 4)) << "scrolled, the knob leaves the top";
  EXPECT_TRUE(knobAt(tall, pageTop + 200));
  ASSERT_TRUE(tall.writePNG(kittest::artifact("window-long-page-scrolled.png", "settings")));
  ui::test::Harness fits(window(5), {780, 486});
  fits.settle();
  for (double y : {pageTop + 4, pageTop + 200, 480.0}) EXPECT_FALSE(knobAt(fits, y)) << "a knob over a page that fits, at " << y;
}

TEST_F(WindowPictures, TheFocusedRowWearsTheFocusRing) {
  h.host().setKeyViewLoop(true);
  h.settle();
  h.key(ui::Key::tab);
  h.key(ui::Key::tab);
  h.key(ui::Key::tab);  // Notch and feel
  h.settle();
  h.advance(0.5);
  ASSERT_TRUE(h.writePNG(kittest::artifact("window-focus-ring.png", "settings")));
  ui::Rect row;
  for (auto n : h.findAll(ui::test::byLabel(std::string(title(SettingsSection::notch)))))
    if (n.frame().maxX() < SettingsSidebar::width && n.frame().width() > 150) row = n.frame();
  ASSERT_GT(row.width(), 150);
  // The outline lies on the row's edge, light on the sidebar.
  EXPECT_GT(h.pixel(row.midX(), row.minY() + 0.5).r, 0.5) << "no focus outline on the focused row";
  EXPECT_LT(h.pixel(row.midX(), row.maxY() + 31 + 0.5).r, 0.3) << "the next row but one wears none";
}

// The focused search field wears no outline: the sidebar around it stays its own ground.
TEST_F(WindowPictures, TheFocusedSearchFieldWearsNoOutline) {
  h.settle();
  const ui::Rect field = h.get(ui::test::byLabel("Search settings")).frame();
  auto around = [&] {
    // 1.5 points above the field's 28-point band, where a ring 3 points out would lie.
    const double band = field.midY() - 14;
    return h.pixel(SettingsSidebar::width / 2, band - 4);
  };
  const ui::Color before = around();
  h.tap(ui::test::byLabel("Search settings"));
  h.settle();
  ASSERT_TRUE(h.host().hasFocus());
  ASSERT_TRUE(h.writePNG(kittest::artifact("window-search-focused.png", "settings")));
  const ui::Color after = around();
  expectNear(after, int(before.r * 255), int(before.g * 255), int(before.b * 255), "above the focused search field");
}

// Whether codes sync is asked each time the list is made and at each Return, not read once
// when the sidebar was made.
TEST(SettingsSidebarSearch, AsksWhetherCodesSyncEachTimeItLists) {
  std::optional<std::string> stored;
  SettingsNavigation navigation{{[&] { return stored; }, [&](const std::string& v) { stored = v; }}};
  navigation.go(SettingsSection::music);
  auto sync = std::make_shared<bool>(false);
  const SettingsSidebar sidebar{&navigation, false, [sync] { return *sync; }};
  ui::test::Harness h{ui::View(sidebar).frame(SettingsSidebar::width, 486), {SettingsSidebar::width, 486}};
  navigation.query.set("recovery key");  // only the codes' sync row says it
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText(noSettingMatches("recovery key"))));
  sidebar.submitSearch();
  EXPECT_EQ(navigation.section.peek(), SettingsSection::music) << "Return went to a section no row matched";
  *sync = true;  // a sync model came, with no redraw of the window
  sidebar.submitSearch();
  EXPECT_EQ(navigation.section.peek(), SettingsSection::codes);
  navigation.query.set("recovery  key");
  h.settle();
  EXPECT_FALSE(h.exists(ui::test::byText(noSettingMatches("recovery  key"))));
  EXPECT_TRUE(h.exists(ui::test::byLabel(std::string(title(SettingsSection::codes)))));
}

TEST_F(WindowPictures, SearchListsWhatMatchesOrSaysNothingDoes) {
  navigation.query.set("equaliser");
  h.settle();
  ASSERT_TRUE(h.writePNG(kittest::artifact("window-search-hits.png", "settings")));
  EXPECT_TRUE(h.exists(ui::test::byLabel("Music")));
  EXPECT_FALSE(h.exists(ui::test::byLabel("General")));
  EXPECT_TRUE(h.exists(ui::test::byLabel("Feedback")));  // pinned, whatever the search

  navigation.query.set("zzzz  ");
  h.settle();
  ASSERT_TRUE(h.writePNG(kittest::artifact("window-search-no-hits.png", "settings")));
  EXPECT_TRUE(h.exists(ui::test::byText("No setting matches \u201Czzzz  \u201D")));
  EXPECT_EQ(SettingsSidebar::listedSections("zzzz", false, false), std::vector<SettingsSection>{});
  // A query among white space of any kind is the query itself; white space alone is none.
  ASSERT_FALSE(SettingsSidebar::listedSections("sound", false, false).empty());
  EXPECT_EQ(SettingsSidebar::listedSections("\u00a0sound\u3000\u2028", false, false),
            SettingsSidebar::listedSections("sound", false, false));
  EXPECT_EQ(SettingsSidebar::listedSections("\u00a0\u202f", false, false), SettingsSidebar::listedSections("", false, false));
}

// Each keystroke of a search repaints the sidebar's list, not the page beside it, and the
// picture is the one a whole repaint gives: while hits come and go, none is left, and the
// search is emptied again.
TEST_F(WindowPictures, ASearchKeystrokeRepaintsTheListAloneAndLooksLikeAWholeRepaint) {
  auto surface = [] { return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 780, 486); };
  cairo_surface_t* kept = surface();
  cairo_surface_t* whole = surface();
  auto at = [](cairo_surface_t* s, int x, int y) -> std::uint32_t& {
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
  };
  auto draw = [](cairo_surface_t* s, ui::Host& host, bool changedOnly) {
    cairo_t* cr = cairo_create(s);
    if (changedOnly) host.renderChanged(cr);
    else host.render(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
  };
  h.settle();
  h.advance(1);
  draw(kept, h.host(), false);
  const std::uint32_t mark = 0xff123456;
  for (const char* query : {"e", "eq", "equ", "equaliser", "equaliser c", "equaliserzz", "", "a", ""}) {
    SCOPED_TRACE(std::string("\"") + query + "\"");
    at(kept, 500, 300) = mark;
    cairo_surface_mark_dirty(kept);
    navigation.query.set(query);
    h.settle();
    draw(kept, h.host(), true);
    EXPECT_EQ(at(kept, 500, 300), mark) << "the page was painted again";
    draw(whole, h.host(), false);
    int differing = 0;
    for (int y = 0; y < 486; ++y)
      for (int x = 0; x < 780; ++x)
        if ((x != 500 || y != 300) && at(kept, x, y) != at(whole, x, y)) ++differing;
    EXPECT_EQ(differing, 0);
  }
  cairo_surface_destroy(kept);
  cairo_surface_destroy(whole);
}

// The window taking the keyboard is what its pages hear as the application becoming
// active; losing it is not.
TEST_F(WindowFixture, TakingTheKeyboardIsToldToThePagesEachTime) {
  int told = 0;
  auto listening = controller->focus().becameKey.connect([&] { ++told; });
  controller->present(std::nullopt);
  loop.runUntilIdle();
  EXPECT_EQ(told, 1) << "opening makes it key";
  EXPECT_TRUE(controller->focus().isKey.peek());
  panel().resignKey();
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(controller->focus().isKey.peek()) << "what follows the key state hears it lost";
  panel().makeKey();
  panel().makeKey();
  EXPECT_EQ(told, 2) << "once per time it becomes key";
  EXPECT_TRUE(controller->focus().isKey.peek());
}

// The sidebar's material is a shade above the window's ground while the window has the
// keyboard and the ground itself while it does not; the sidebar's fill lies over it.
// Reads the reduce-motion value its page is given.
struct MotionProbe {
  bool operator==(const MotionProbe&) const = default;
  ui::View body(ui::Ctx& ctx) const { return ui::Text(ctx.env(ui::env::reduceMotion) ? "motion reduced" : "motion full"); }
};

// The app's own reduced motion reaches the page as soon as the settings say it changed,
// with nothing else redrawing the window; the system's setting alone does as well.
TEST(SettingsWindowMotion, FollowsTheSettingsChangeNotice) {
  std::optional<std::string> stored;
  SettingsNavigation navigation{{[&] { return stored; }, [&](const std::string& v) { stored = v; }}};
  SettingsWindowSight sight;
  bool reduced = false;
  platform::Signal<> changed;
  auto page = [](SettingsSection, SettingsNavigation&) { return ui::View(MotionProbe{}); };
  ui::test::Harness h{ui::View(SettingsWindowView{&navigation, &sight, [] { return false; }, [] { return false; },
                                                  [&reduced] { return reduced; }, page, nullptr, &changed}),
                      {780, 486}};
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText("motion full")));
  for (bool now : {true, false}) {
    reduced = now;
    changed.emit();
    h.settle();
    EXPECT_TRUE(h.exists(ui::test::byText(now ? "motion reduced" : "motion full"))) << now;
  }
  ui::EnvValues system;
  system.set(ui::env::reduceMotion, true);
  ui::test::Harness mac{ui::View(SettingsWindowView{&navigation, &sight, [] { return false; }, [] { return false; },
                                                    [] { return false; }, page, nullptr, &changed}),
                        {780, 486}, system};
  mac.settle();
  EXPECT_TRUE(mac.exists(ui::test::byText("motion reduced")));
}

TEST(SidebarMaterial, FollowsTheWindowsKeyStateUnderTheSidebarsFill) {
  auto focus = std::make_shared<SettingsWindowFocus>();
  ui::EnvValues env;
  env.setObject(focus);
  ui::test::Harness alone{ui::View(SidebarMaterial{}), {40, 40}, env};
  std::optional<std::string> stored;
  SettingsNavigation navigation{{[&] { return stored; }, [&](const std::string& v) { stored = v; }}};
  SettingsWindowSight sight;
  ui::test::Harness window{ui::View(SettingsWindowView{&navigation, &sight, [] { return false; }, [] { return false; },
                                                       [] { return false; }, nullptr, nullptr}),
                           {780, 486}, env};
  auto expectTone = [&](int r, int g, int b, const std::string& where) {
    const auto c = alone.pixel(20, 20);
    EXPECT_NEAR(c.r * 255, r, 1) << where;
    EXPECT_NEAR(c.g * 255, g, 1) << where;
    EXPECT_NEAR(c.b * 255, b, 1) << where;
  };
  // Inside the sidebar's trailing inset, where nothing but its ground is drawn.
  const ui::Point bare{218, 300};
  alone.settle();
  window.settle();
  expectTone(36, 36, 39, "key");
  const auto keyed = window.pixel(bare.x, bare.y);
  EXPECT_NEAR(keyed.r * 255, 42.2, 1) << "the 78 % fill over the material";
  focus->isKey.set(false);
  alone.settle();
  window.settle();
  expectTone(30, 30, 32, "not key: the window's ground");
  EXPECT_LT(window.pixel(bare.x, bare.y).r, keyed.r) << "the sidebar dims with it";
  ASSERT_TRUE(window.writePNG(kittest::artifact("window-not-key.png", "settings")));
  focus->isKey.set(true);
  alone.settle();
  expectTone(36, 36, 39, "key again");
}

}  // namespace
}  // namespace halvo
