// The jot panel drawn offscreen on a 200 x 32 notch, with the island's frames driven by
// hand: its shapes (hidden, the writing field, the receipt pill, the refusal) as PNGs
// with probes on their widths and the amber glow; and the panel as a window in memory:
// where it opens, its keys, the lost keyboard and the fold that ends the close.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "features/notes/JotModeStore.hpp"
#include "features/notes/JotPresenter.hpp"
#include "features/notes/QuickNotesStore.hpp"
#include "features/notes/RemindersStore.hpp"
#include "features/notes/jot/JotWindow.hpp"
#include "features/notes/jot/QuickNoteIsland.hpp"
#include "features/notes/jot/QuickNoteRoot.hpp"
#include "kit/MotionLoop.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/Clock.hpp"
#include "platform/Panel.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/PanelHost.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using Stage = JotPresenter::Stage;
using Destination = JotPresenter::Destination;

std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("notes");
  return (base / (name + ".png")).string();
}

platform::Screen notchedScreen(double x = 0) {
  platform::Screen s;
  s.id = "built-in";
  s.frame = {x, 0, 1280, 800};
  s.safeAreaInsets.top = 32;
  s.auxiliaryTopLeftArea = platform::Rect{x, 768, 540, 32};
  s.auxiliaryTopRightArea = platform::Rect{x + 740, 768, 540, 32};
  return s;
}

// Draws what the presenter shows on an island of its own.
class IslandSurface final : public JotPresenter::Surface {
 public:
  explicit IslandSurface(std::shared_ptr<QuickNoteIsland> island) : island_(std::move(island)) {}
  void bringToFront() override {}
  void show(Stage stage, const std::optional<JotPresenter::Receipt>& receipt) override { island_->show(stage, receipt); }
  void giveKeyBack() override {}
  void stopListening() override {}
  void shutDown() override { island_->shutDown(); }

 private:
  std::shared_ptr<QuickNoteIsland> island_;
};

struct JotStores {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::MemoryCalendarStore tasks;
  std::shared_ptr<QuickNotesStore> notes = std::make_shared<QuickNotesStore>();
  std::shared_ptr<RemindersStore> reminders;
  std::shared_ptr<JotModeStore> mode = std::make_shared<JotModeStore>(*defaults);
  std::vector<std::string> logged;

  JotStores() {
    tasks.setTaskLists({{"inbox", "Inbox", std::nullopt, true}}, "inbox");
    RemindersStore::Services s;
    s.store = &tasks;
    s.defaults = defaults.get();
    s.now = [] { return 1'800'000'000.0; };
    s.log = [this](const std::string& l) { logged.push_back(l); };
    reminders = std::make_shared<RemindersStore>(std::move(s));
    reminders->refreshAccess();
  }
  JotPresenter::Services services(std::function<std::unique_ptr<JotPresenter::Surface>(JotPresenter&)> make) {
    JotPresenter::Services s;
    s.notes = notes;
    s.reminders = reminders;
    s.mode = mode;
    s.schedule = [this](double seconds, std::function<void()> work) -> std::function<void()> {
      auto item = loop.after(
          std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)), std::move(work));
      return [item]() mutable { item.cancel(); };
    };
    s.makeSurface = std::move(make);
    s.log = [this](const std::string& l) { logged.push_back(l); };
    return s;
  }
  void advance(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    loop.runUntilIdle();
  }
};

struct JotPicture : ::testing::Test, JotStores {
  ManualFrameDriver* driver = nullptr;
  bool glow = true;
  std::shared_ptr<QuickNoteIsland> island;
  std::shared_ptr<JotPresenter> jot;
  std::unique_ptr<ui::test::Harness> h;

  JotPicture() {
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    island = QuickNoteIsland::make(std::make_shared<ShellIsland>(std::move(d), false, 200, 32, 10),
                                   ExternalIdle{true, ExternalNotchStyle::pill}, [this] { return glow; });
    jot = JotPresenter::make(services([this](JotPresenter&) { return std::make_unique<IslandSurface>(island); }));
    h = std::make_unique<ui::test::Harness>(ui::View(QuickNoteRoot{jot, island, &loop}), ui::Size{640, 240});
  }
  void rest() {
    for (int round = 0; round < 4; ++round) {
      h->settle();
      loop.runUntilIdle();
      for (int i = 0; i < 600 && driver->running; ++i) driver->run(1.0 / 60, 1);
      driver->deliver();
    }
    h->advance(0.6);
    h->settle();
  }
  void draw(const std::string& name) {
    rest();
    EXPECT_TRUE(h->writePNG(artifact(name))) << name;
  }
  // The island's opaque body along a row: its width in points.
  double widthAt(double y) {
    double n = 0;
    for (double x = 0.5; x < 640; x += 1) n += h->pixel(x, y).a > 0.9;
    return n;
  }
  bool amber(double x, double y) {
    const auto c = h->pixel(x, y);
    return c.a > 0.02 && c.r > 0.6 && c.g > 0.45 && c.b < 0.35;
  }
};

TEST_F(JotPicture, TheIslandGrowsIntoTheFieldThenNarrowsIntoTheGlowingReceipt) {
  draw("jot-hidden");
  // At rest it hides in the notch: nothing wider than the housing.
  EXPECT_LE(widthAt(16), 200);
  EXPECT_EQ(island->paneKey.peek(), "idle");

  jot->present(Destination::notes);
  jot->draft.set("call the bank tomorrow");
  draw("jot-field");
  ASSERT_TRUE(island->jotHeight.has_value());
  EXPECT_EQ(island->change.peek(), FocusIn::Change::growing);
  EXPECT_NEAR(widthAt(*island->jotHeight / 2), QuickNoteIsland::jotWidth, 2);
  EXPECT_TRUE(h->exists(ui::test::byText("Quick note")));
  EXPECT_TRUE(h->exists(ui::test::byText("saves to Notes")));

  jot->submit();
  draw("jot-receipt");
  const double pill = QuickNoteIsland::receiptWidth("Saved to Notes", true, 200);
  EXPECT_EQ(island->change.peek(), FocusIn::Change::shrinking);
  EXPECT_NEAR(widthAt(16), pill, 2);
  EXPECT_TRUE(h->exists(ui::test::byText("Saved to Notes")));
  // The amber glow shows just under the pill, not far beside it.
  EXPECT_TRUE(amber(320, 40));
  EXPECT_FALSE(amber(320 + pill / 2 + 60, 40));
}

// Folded on a screen without a camera notch the island draws its body only in the full
// style: with the pill or hidden style the top of the screen stays as the user chose it,
// the shell's own idle island showing the pill there.
TEST(JotFoldedIsland, DrawsItsBodyOnAScreenWithoutANotchOnlyInTheFullStyle) {
  struct Case {
    const char* name;
    ExternalIdle idle;
    bool body;
  };
  const Case cases[] = {{"notched-pill", {true, ExternalNotchStyle::pill}, true},
                        {"notchless-pill", {false, ExternalNotchStyle::pill}, false},
                        {"notchless-hidden", {false, ExternalNotchStyle::hidden}, false},
                        {"notchless-full", {false, ExternalNotchStyle::full}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JotStores stores;
    auto driver = std::make_unique<ManualFrameDriver>();
    auto island = QuickNoteIsland::make(std::make_shared<ShellIsland>(std::move(driver), false, 200, 32, 10), c.idle,
                                        [] { return true; });
    auto jot = JotPresenter::make(stores.services([island](JotPresenter&) { return std::make_unique<IslandSurface>(island); }));
    ui::test::Harness h(ui::View(QuickNoteRoot{jot, island, &stores.loop}), ui::Size{640, 240});
    h.settle();
    stores.loop.runUntilIdle();
    h.settle();
    EXPECT_TRUE(h.writePNG(artifact(std::string("jot-folded-") + c.name)));
    double inked = 0, widest = 0;
    for (double y = 0.5; y < 40; y += 1) {
      double row = 0;
      for (double x = 0.5; x < 640; x += 1) row += h.pixel(x, y).a > 0.05;
      inked += row;
      widest = std::max(widest, row);
    }
    if (c.body) {
      EXPECT_GT(widest, 150);
      EXPECT_LE(widest, 200);
    } else {
      EXPECT_EQ(inked, 0) << "something drawn at the top of a screen that shows its own idle notch";
    }
  }
}

TEST_F(JotPicture, WithTheGlowOffTheReceiptHasNone) {
  glow = false;
  jot->present(Destination::notes);
  jot->draft.set("x");
  rest();
  jot->submit();
  draw("jot-receipt-no-glow");
  EXPECT_FALSE(amber(320, 40));
}

TEST_F(JotPicture, ARefusalShowsItsSentenceAndButtonInTheField) {
  tasks.setTaskLists({{"shared", "Shared", std::nullopt, false}}, std::nullopt);  // none to file into
  jot->present(Destination::todo);
  jot->draft.set("- milk\n- eggs\n- bread");
  rest();
  const double before = *island->jotHeight;
  jot->submit();
  draw("jot-refusal");
  EXPECT_TRUE(h->exists(ui::test::byText("Reminders has no default list. Your words are still here.")));
  EXPECT_TRUE(h->exists(ui::test::byText("Open Reminders")));
  // The field grew for the refusal's line, and the island with it.
  EXPECT_GT(*island->jotHeight, before);
  EXPECT_NEAR(widthAt(*island->jotHeight - 6), QuickNoteIsland::jotWidth, 30);
}

// The Tab hint: absent while there is no note to append to, then a click on it switches the
// mode (kept in the defaults) and the Return hint names the note the words will join.
TEST_F(JotPicture, TheTabHintFlipsTheModeOnlyOnceANoteExists) {
  jot->present(Destination::notes);
  rest();
  EXPECT_FALSE(h->exists(ui::test::byText("appends")));
  EXPECT_TRUE(h->exists(ui::test::byText("Jot something down")));

  notes->add("Groceries\nmilk");
  rest();
  h->tap(ui::test::byText("appends"));
  draw("jot-field-append");
  EXPECT_EQ(mode->mode.peek(), JotModeStore::Mode::append);
  EXPECT_EQ(defaults->stringForKey(JotModeStore::modeKey), std::optional<std::string>("append"));
  EXPECT_TRUE(h->exists(ui::test::byText("adds to \u201CGroceries\u201D")));
  h->tap(ui::test::byText("new note"));
  rest();
  EXPECT_EQ(mode->mode.peek(), JotModeStore::Mode::newNote);
  EXPECT_TRUE(h->exists(ui::test::byText("saves to Notes")));
}

// The to-do face: its own title, placeholder, border and hints; Return files each line.
TEST_F(JotPicture, TheToDoPaneFilesOneToDoPerLineOnReturn) {
  jot->present(Destination::todo);
  draw("jot-field-todo");
  EXPECT_TRUE(h->exists(ui::test::byText("Quick to-do")));
  EXPECT_TRUE(h->exists(ui::test::byText("Add a to-do")));
  EXPECT_TRUE(h->exists(ui::test::byText("a to-do per line")));
  // The field's border is blue, not the notes' yellow.
  bool blue = false, yellow = false;
  for (double x = 20; x < 620; x += 1)
    for (double y = 30; y < *island->jotHeight; y += 1) {
      const auto c = h->pixel(x, y);
      blue |= c.b > 0.4 && c.r < 0.15 && c.b > c.g + 0.15;
      yellow |= c.r > 0.4 && c.g > 0.3 && c.b < 0.15;
    }
  EXPECT_TRUE(blue);
  EXPECT_FALSE(yellow);

  // Shift-Return breaks the line; Return files each line as a to-do.
  h->type("milk");
  h->key(ui::Key::returnKey, ui::Modifier::shift);
  h->type("eggs");
  EXPECT_EQ(jot->draft.peek(), "milk\neggs");
  EXPECT_TRUE(tasks.tasks().empty());
  h->key(ui::Key::returnKey);
  loop.runUntilIdle();
  EXPECT_EQ(tasks.tasks().size(), 2u);
  EXPECT_EQ(jot->stage.peek(), Stage::saved);
}

// A long line that wraps grows the field as a typed line break does, up to four lines.
TEST_F(JotPicture, TheFieldGrowsWithWrappedLinesUpToFour) {
  jot->present(Destination::notes);
  rest();
  const double oneLine = h->get(ui::test::byLabel("Quick note")).frame().height();
  EXPECT_NEAR(oneLine, 40, 0.5);
  struct Case {
    std::string words;
    int lines;  // at least this many lines' growth over one
    bool capped;
  };
  std::string twoLines, many;
  for (int i = 0; i < 12; ++i) twoLines += "wrapping words ";
  for (int i = 0; i < 80; ++i) many += "wrapping words ";
  const Case cases[] = {{"short", 1, false}, {twoLines, 2, false}, {many, 4, true}};
  double capHeight = 0;
  for (const auto& c : cases) {
    jot->draft.set(c.words);
    rest();
    const double height = h->get(ui::test::byLabel("Quick note")).frame().height();
    if (c.lines == 1) EXPECT_NEAR(height, oneLine, 0.5) << "one line stays 40 points";
    else EXPECT_GT(height, oneLine + (c.lines - 1) * 12) << c.lines << " lines";
    if (c.capped) capHeight = height;
  }
  // Past four lines the field stops growing; four typed lines stand as tall.
  jot->draft.set("a\nb\nc\nd\ne\nf");
  rest();
  EXPECT_NEAR(h->get(ui::test::byLabel("Quick note")).frame().height(), capHeight, 0.5);
  draw("jot-field-wrapped");
}

// The field takes the keys a beat after the pane shows, with the caret after a kept draft.
TEST_F(JotPicture, TheFieldTakesTheKeysABeatAfterThePaneShows) {
  jot->present(Destination::notes);
  jot->draft.set("kept words");
  loop.runUntilIdle();
  h->settle();
  h->type("x");
  EXPECT_EQ(jot->draft.peek(), "kept words") << "the field had the keys at once";
  h->advance(0.13);
  h->type("!");
  EXPECT_EQ(jot->draft.peek(), "kept words!");
}

// In a note, Command-Return files the words as to-dos instead of saving a note.
TEST_F(JotPicture, CommandReturnInANoteFilesToDos) {
  jot->present(Destination::notes);
  rest();
  h->type("buy stamps");
  h->key(ui::Key::returnKey, ui::Modifier::super);
  loop.runUntilIdle();
  EXPECT_EQ(tasks.tasks().size(), 1u);
  EXPECT_TRUE(notes->notes.peek().empty());
}

// The writing pane goes with the focus-out effect after a beat, not at once, and is gone
// once the effect ends; the receipt comes in its place.
TEST_F(JotPicture, TheWritingPaneFadesOutAfterABeatWhenTheReceiptComes) {
  jot->present(Destination::notes);
  jot->draft.set("milk");
  rest();
  ASSERT_TRUE(h->exists(ui::test::byText("Quick note")));
  jot->submit();
  h->settle();
  ASSERT_EQ(island->paneKey.peek(), "saved");
  auto shown = [&] {
    const auto n = h->find(ui::test::byText("Quick note"));
    return n ? n.opacity() : 0.0;
  };
  EXPECT_NEAR(shown(), 1, 0.02) << "the removal waits its 0.05 s";
  h->advance(0.04);
  EXPECT_NEAR(shown(), 1, 0.02);
  h->advance(0.1);
  const double midway = shown();
  EXPECT_GT(midway, 0.02);
  EXPECT_LT(midway, 0.9) << "fading, not cut";
  rest();
  EXPECT_FALSE(h->exists(ui::test::byText("Quick note")));
  EXPECT_TRUE(h->exists(ui::test::byText("Saved to Notes")));
}

// The field is cleared the moment the words are filed; what the island still draws over
// the receipt and the fold are the leaving words, which a new opening does not show.
TEST_F(JotPicture, TheSentWordsStayDrawnWhileTheyLeaveAndNotAfterReopening) {
  jot->present(Destination::notes);
  jot->draft.set("call the bank tomorrow");
  rest();
  jot->submit();
  ASSERT_TRUE(jot->draft.peek().empty());
  h->settle();
  EXPECT_TRUE(h->writePNG(artifact("jot-leaving")));
  EXPECT_TRUE(h->exists(ui::test::byText("call the bank tomorrow")));
  EXPECT_TRUE(h->exists(ui::test::byText("Saved to Notes")));

  jot->present(Destination::notes);
  rest();
  EXPECT_EQ(island->paneKey.peek(), "jot");
  EXPECT_FALSE(h->exists(ui::test::byText("call the bank tomorrow")));
}

TEST_F(JotPicture, TheReceiptWidthKeepsBothWingsAtLeast104) {
  // "Undone" is short: both wings are 104 on a notch of 200.
  EXPECT_EQ(QuickNoteIsland::receiptWidth("Undone", false, 200), 186 + 208);
  // A long message widens both wings alike, up to the text limit.
  const double longer = QuickNoteIsland::receiptWidth("Added 3 to \u201CGroceries and household\u201D", true, 200);
  EXPECT_GT(longer, 394);
  EXPECT_EQ(std::fmod(longer - 186, 2), 0);
  EXPECT_LE(longer, 186 + 2 * (std::ceil(QuickNoteIsland::receiptTextLimit + 1 + 25) + 11));
  // No housing: the pill is the wings alone.
  EXPECT_EQ(QuickNoteIsland::receiptWidth("Undone", false, 0), 208);
}

TEST_F(JotPicture, ReportsOnlyChangeTheWritingPaneAndAShutIslandIgnoresThem) {
  jot->present(Destination::notes);
  rest();
  const double measured = *island->jotHeight;
  const double target = island->model().heightSpring().target();
  for (double height : {0.0, -5.0, measured}) island->reportHeight(height, std::string("jot"));
  island->reportHeight(300, std::string("saved"));
  island->reportHeight(300, std::nullopt);
  EXPECT_EQ(island->model().heightSpring().target(), target);
  EXPECT_EQ(*island->jotHeight, measured);

  island->shutDown();
  island->reportHeight(measured + 40, std::string("jot"));
  island->show(Stage::writing, std::nullopt);
  EXPECT_EQ(island->model().heightSpring().target(), target);
}

struct JotPanel : ::testing::Test, JotStores {
  platform::MemoryWindowSystem windows;
  std::vector<platform::Screen> screens{notchedScreen(0), notchedScreen(1280)};
  std::size_t underPointer = 1;
  platform::MemoryPointerMonitor pointer;
  ManualFrameDriver* driver = nullptr;
  JotWindow* window = nullptr;
  std::shared_ptr<JotPresenter> jot;

  JotPanel() {
    jot = JotPresenter::make(services([this](JotPresenter& p) -> std::unique_ptr<JotPresenter::Surface> {
      JotWindow::Options o;
      auto d = std::make_unique<ManualFrameDriver>();
      driver = d.get();
      o.driver = std::move(d);
      o.pointer = &pointer;
      auto made = std::make_unique<JotWindow>(windows, loop, screens[underPointer], p.shared_from_this(), std::move(o));
      window = made.get();
      return made;
    }));
  }
  platform::MemoryPanel& panel() { return *windows.panels().back(); }
  void frames() {
    loop.runUntilIdle();
    for (int i = 0; i < 600 && driver->running; ++i) driver->run(1.0 / 60, 1);
    loop.runUntilIdle();
  }
  bool press(std::uint16_t code, std::uint32_t modifiers = 0, std::string chars = {}) {
    platform::KeyEvent e;
    e.keyCode = code;
    e.modifiers = modifiers;
    e.charactersIgnoringModifiers = chars;
    e.characters = chars;
    return panel().onKey && panel().onKey(e);
  }
};

TEST_F(JotPanel, OpensAtTheTopCentreOfTheScreenUnderThePointerAndTakesTheKeyboard) {
  jot->present(Destination::notes);
  ASSERT_EQ(windows.panels().size(), 1u);
  EXPECT_EQ(panel().frame(), (platform::Rect{1280 + 320, 560, 640, 240}));
  EXPECT_TRUE(panel().isVisible());
  EXPECT_TRUE(panel().isKey());
}

TEST_F(JotPanel, EscapeClosesAndTheFoldEndsTheCloseBeforeItsFallback) {
  jot->present(Destination::notes);
  frames();
  jot->draft.set("never sent");
  EXPECT_TRUE(press(53));
  EXPECT_EQ(jot->stage(), Stage::closing);
  EXPECT_EQ(jot->draft(), "");
  EXPECT_FALSE(panel().isKey());
  // The island springs back into the notch and the panel goes, well before 1.5 s.
  frames();
  EXPECT_EQ(jot->stage(), std::nullopt);
  EXPECT_TRUE(windows.panels().empty());
  // A key after the close reaches nothing.
}

TEST_F(JotPanel, APressOutsideThePanelClosesItKeepingTheWords) {
  jot->present(Destination::notes);
  jot->draft.set("half a thought");
  pointer.moveTo({1280 + 640, 700});  // in the panel
  pointer.press(platform::MouseButton::left);
  pointer.release(platform::MouseButton::left);
  EXPECT_EQ(jot->stage(), Stage::writing);
  pointer.moveTo({200, 300});  // on the other screen
  pointer.press(platform::MouseButton::left);
  EXPECT_EQ(jot->stage(), Stage::closing);
  EXPECT_EQ(jot->draft(), "half a thought");
}

TEST_F(JotPanel, ALostKeyboardClosesKeepingTheWordsAndSuperZUndoes) {
  jot->present(Destination::todo);
  frames();
  jot->draft.set("- milk\n- eggs");
  panel().resignKey();
  EXPECT_EQ(jot->stage(), Stage::closing);
  EXPECT_EQ(jot->draft(), "- milk\n- eggs");
  // Opened again, the words are still there; filed, Super-Z takes them back.
  jot->present(Destination::todo);
  EXPECT_EQ(jot->draft(), "- milk\n- eggs");
  jot->submit();
  EXPECT_EQ(tasks.tasks().size(), 2u);
  EXPECT_FALSE(press(6, platform::ModifierFlag::command | platform::ModifierFlag::shift, "z"));
  EXPECT_TRUE(press(6, platform::ModifierFlag::command, "z"));
  EXPECT_EQ(jot->receipt()->message, "Undone");
  EXPECT_TRUE(tasks.tasks().empty());
}

TEST_F(JotPanel, APresenterLetGoWithThePanelOpenIsFreedAndTakesThePanel) {
  jot->present(Destination::notes);
  frames();
  ASSERT_EQ(windows.panels().size(), 1u);
  const std::weak_ptr<JotPresenter> held = jot;
  jot.reset();
  EXPECT_TRUE(held.expired()) << "the panel's views keep the presenter";
  EXPECT_TRUE(windows.panels().empty());
}

}  // namespace
}  // namespace halvo
