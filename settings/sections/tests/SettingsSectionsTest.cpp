// The rows of the settings sections over fake screens and stores: where the notch shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/tests/ArtifactFolder.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settings/sections/GeneralRows.hpp"
#include "settings/sections/PermissionRows.hpp"
#include "settings/sections/ScreenShapesRow.hpp"
#include "settings/sections/ScreensRow.hpp"
#include "settings/sections/MusicStyleBlock.hpp"
#include "music/MusicSources.hpp"
#include "settings/sections/ShortcutRows.hpp"
#include "settings/sections/NotesMirrorStatus.hpp"
#include "settings/sections/SnapLayoutsBlock.hpp"
#include "kit/ShortcutBook.hpp"
#include "platform/HotKeys.hpp"
#include "ui/LocalKeyMonitor.hpp"
#include "settings/sections/TodoListRow.hpp"
#include "settings/sections/SettingsPane.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/views/WrappingText.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

using namespace halvo;
using namespace halvo::ui;
using namespace halvo::ui::test;
using platform::PlistValue;

namespace {

// Saves what the harness shows as name.png in the settings-sections folder. The picture is there
// to be looked at: the only check is that it was written, and a failed write marks the test as
// failed without stopping it. Names must differ within the program, or a later picture takes the
// place of an earlier one.
void settingsSectionsArtifact(Harness& h, const std::string& name) {
  const auto folder = halvo::platform::testing::artifactFolder("settings-sections");
  EXPECT_TRUE(h.writePNG((folder / (name + ".png")).string()));
}

// The four screens the tests combine. Each holds a uuid, a name and a frame of x, y, width and
// height, and y grows upwards: the Studio starts at y 982, exactly the laptop's height, and its
// caption reads "Above the main display". Likewise x 1512 is the laptop's right edge, and x -2560
// with width 2560 ends at its left edge. Moving a frame changes the captions expected below.
const DisplayInfo laptop{"B1", "Built-in Retina Display", {0, 0, 1512, 982}, true};
const DisplayInfo monitor{"M1", "Monitor", {1512, 0, 2560, 1440}, false};
// It shares its name with the screen before it, so the uuid alone tells them apart. The "Monitor
// (2)" entry and the cases with an ambiguous name depend on that.
const DisplayInfo monitor2{"M2", "Monitor", {-2560, 0, 2560, 1440}, false};
const DisplayInfo above{"A1", "Studio", {0, 982, 2560, 1440}, false};

// Reduces the choices to their titles in order, so that a case can state the whole pop-up as a
// list of strings and a wrong order fails as well as a wrong title.
std::vector<std::string> titles(const std::vector<ScreensRow::Choice>& choices) {
  std::vector<std::string> out;
  for (const auto& c : choices) out.push_back(c.title);
  return out;
}

// Runs the three static functions behind the row without drawing anything. The first entry stands
// for the built-in screen and changes its title: "This MacBook" on a laptop, "Built-in screen"
// when the computer is no laptop but such a screen is connected, "Main screen" when none is. The
// built-in screen gets no second entry under its own name, so a MacBook alone has two choices.
TEST(ScreensRow, ChoicesSelectionAndCaptionFollowTheScreensConnected) {
  using C = DisplayChoice;
  struct Case {
    const char* name;
    std::vector<DisplayInfo> connected;
    bool isLaptop;
    // The choice as it was saved. It can be out of date or incomplete, with an older name or no
    // uuid, and is matched against the connected screens first by uuid, then by name.
    C stored;
    std::vector<std::string> titles;
    // The choice the pop-up marks. It differs from the stored one when a screen was found for it:
    // stored M1 with "Old name" is shown as M1 with "Monitor", and a bare "Monitor" becomes M1
    // when one screen has that name. With two such screens nothing is guessed, so the stored
    // choice stays as it is and gets a "not connected" entry of its own.
    C shown;
    std::string caption;
  } cases[] = {
      {"a MacBook alone", {laptop}, true, C::allDisplays(), {"This MacBook", "Every screen"}, C::allDisplays(), ""},
      {"a desktop with one screen, built-in chosen", {monitor}, false, C::builtIn(),
       {"Main screen", "Every screen", "Monitor"}, C::builtIn(),
       "This Mac has no built-in screen right now, so Halvo uses the main display"},
      {"two Monitors, the second chosen", {laptop, monitor, monitor2}, true, C::specific("M2", "Monitor"),
       {"This MacBook", "Every screen", "Monitor", "Monitor (2)"}, C::specific("M2", "Monitor"),
       "Left of the main display"},
      {"a screen above", {laptop, above}, false, C::specific("A1", "Studio"),
       {"Built-in screen", "Every screen", "Studio"}, C::specific("A1", "Studio"), "Above the main display"},
      {"the chosen one unplugged", {laptop}, true, C::specific("M2", "Monitor"),
       {"This MacBook", "Every screen", "Monitor (not connected)"}, C::specific("M2", "Monitor"),
       "Not connected. Halvo is on Built-in Retina Display until it comes back"},
      {"an unnamed one unplugged, nothing left", {}, false, C::specific("M9", ""),
       {"Main screen", "Every screen", "A display you chose"}, C::specific("M9", ""),
       "Not connected, and no other display is available"},
      {"stored with an older name", {laptop, monitor}, true, C::specific("M1", "Old name"),
       {"This MacBook", "Every screen", "Monitor"}, C::specific("M1", "Monitor"), "Right of the main display"},
      {"stored by name alone", {laptop, monitor}, true, C::specific("", "Monitor"),
       {"This MacBook", "Every screen", "Monitor"}, C::specific("M1", "Monitor"), "Right of the main display"},
      {"by a name two screens share", {monitor, monitor2}, false, C::specific("", "Monitor"),
       {"Main screen", "Every screen", "Monitor", "Monitor (2)", "Monitor (not connected)"}, C::specific("", "Monitor"),
       "Not connected. Halvo is on Monitor until it comes back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These calls take the stored choice and the screens as arguments and read no settings, so the
    // cases are independent of each other and can be reordered or added to freely.
    EXPECT_EQ(titles(ScreensRow::choices(c.stored, c.connected, c.isLaptop)), c.titles);
    EXPECT_EQ(ScreensRow::shownSelection(c.stored, c.connected), c.shown);
    EXPECT_EQ(ScreensRow::caption(c.stored, c.connected), c.caption);
  }
}

// The pop-up of a row: the last control labelled with the row's title.
void openPopUp(Harness& h, const std::string& title) {
  // The text of the row and its control carry the same label, so a plain tap by label could land
  // on the text. The tap goes to the middle of the last match instead.
  auto all = h.findAll(byLabel(title));
  // A failed ASSERT leaves only this helper, and the calling test goes on. That is why callers
  // check for themselves that a menu was captured before they read it.
  ASSERT_FALSE(all.empty()) << title;
  auto f = all.back().frame();
  h.tapAt({f.midX(), f.midY()});
  h.settle();
}

// Holds everything a settings pane needs, with memory in place of the real preferences, hot keys,
// screens and menus. The order of the fields matters: each is built from the ones above it and
// destroyed before them, so the store may refer to the defaults and the loop, and the shortcut
// center to the store, for as long as they live. A new field belongs below whatever its
// initialiser uses.
struct Sections : ::testing::Test {
  // Time for the loop and for whatever is scheduled on it; it stands still until a test moves it.
  // The harness keeps a separate clock for drawing, so h->advance does not make a timer on this
  // loop due, and clock.advance does not move an animation on.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  // Kept in memory, so a run neither reads nor changes the preferences of the person running it.
  // It is held by pointer because one test swaps in an empty one for each of its cases.
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  // What the store, the hot key manager and the shortcut center log, all in one list in the order
  // it was said. Some tests compare the whole list, so one extra line from any of the three fails
  // them.
  std::vector<std::string> lines;
  std::shared_ptr<SettingsStore> store =
      SettingsStore::make(*defaults, loop, [this](const std::string& l) { lines.push_back(l); });
  // The screens plugged in at the moment. Changing the list tells nobody: a test also calls
  // store->sendChange() and settles before the rows read it again.
  std::vector<DisplayInfo> connected{laptop, monitor, monitor2};
  // What is known of each screen, by uuid. B1 is the one notched screen here; a uuid missing from
  // the map has no known kind, and its row offers the choice of shape.
  std::map<std::string, DisplayKind> kinds{{"B1", DisplayKind::notched}};
  // Stands in for the desktop's hot keys: it remembers what was registered, and press() acts as
  // the user pressing a combination.
  platform::MemoryHotKeys hotKeys;
  HotkeyManager hotkeys{loop, HotkeyManager::onDesktop([this] { return &hotKeys; }),
                        [this](const std::string& l) { lines.push_back(l); }};
  // The center receives plain pointers to the store, the manager and the loop and owns none of
  // them. The empty braces leave one seam unset.
  std::shared_ptr<ShortcutCenter> shortcuts = std::make_shared<ShortcutCenter>(ShortcutCenter::Seams{
      store.get(), &hotkeys, std::make_shared<ShortcutBook>(), {}, [this](const std::string& l) { lines.push_back(l); },
      KeyNames::tables(), &loop});
  // The pane gets this same object through its environment, so a test that hands it a key event
  // acts as the window would.
  std::shared_ptr<LocalKeyMonitor> keyMonitor = std::make_shared<LocalKeyMonitor>();
  // Filled by a lambda that runs at once. The store and the center are copied in here, so both
  // fields must already exist, while the callbacks capture the fixture and read its fields when
  // they are called. Tests change the services before they call show(), and the pane holds a
  // pointer to them rather than a copy.
  SettingsServices services = [this] {
    SettingsServices s;
    s.store = store;
    s.shortcutCenter = shortcuts;
    s.isLaptop = true;
    s.version = "1.4.0";
    s.displays = [this] { return connected; };
    // No entry means that the kind is not known, which differs from a kind that has no notch; the
    // find keeps a lookup from adding an entry, as operator[] would.
    s.displayKind = [this](const DisplayInfo& d) -> std::optional<DisplayKind> {
      auto it = kinds.find(d.uuid);
      if (it == kinds.end()) return std::nullopt;
      return it->second;
    };
    return s;
  }();
  // The last menu a pop-up asked for, or empty. Tests that open a second one reset it first, so
  // that an old request can't pass for the new one.
  std::optional<PopUpMenuRequest> menu;
  // Draws one section as the settings window would and settles it. The presenter catches each menu
  // request in the menu field instead of opening a menu, and the test then calls choose() with an
  // index. The padding of 22 is part of the sums in tests that check positions, and the dark
  // background gives the pixel checks a known ground. Each call makes an independent pane over the
  // same services, so two can be open at once.
  std::unique_ptr<Harness> show(SettingsSection section, Size size = {640, 900}) {
    auto presenter = std::make_shared<const PopUpMenuPresenter>([this](PopUpMenuRequest r) { menu = std::move(r); });
    auto h = std::make_unique<Harness>(View(SettingsPane{section, &services})
                                           .padding(22)
                                           .frame(FrameSpec{}.maxWidth(10000).maxHeight(10000).alignment(Alignment::topLeading()))
                                           .background(Shape::rect().fill(Color::rgb255(30, 30, 32)))
                                           .env(popUpMenuPresenter, presenter)
                                           .environmentObject(keyMonitor),
                                       size);
    h->settle();
    return h;
  }
  // Reads the defaults directly, past the store. The store fills in a default for a key that was
  // never written, so only this shows whether something was really saved: empty means no write
  // took place.
  std::optional<PlistValue> stored(std::string_view key) const { return defaults->object(key); }
};

// Picking the second Monitor stores its uuid and name; unplugged, the choice stays with its
// own entry and the caption names the screen in its place; plugged back, it is the screen's
// entry again.
TEST_F(Sections, TheScreensRowStoresThePickAndKeepsAnUnpluggedChoice) {
  auto h = show(SettingsSection::notch);
  openPopUp(*h, "Show Halvo on");
  ASSERT_TRUE(menu);
  // Two screens have the same name, so the second gets a number. The place of a title in this list
  // is the index that checked and choose() use.
  EXPECT_EQ(menu->titles, (std::vector<std::string>{"This MacBook", "Every screen", "Monitor", "Monitor (2)"}));
  EXPECT_EQ(menu->checked, 0);  // nothing stored: the built-in screen
  // The store announces the change before it is written, as its observers expect.
  std::vector<std::optional<PlistValue>> atAnnounce;
  // Notes what is in the defaults at the moment of each notice. If the first notice already found
  // a value, the write would have come before the announcement.
  auto watch = store->changeNotice().connect([&] { atAnnounce.push_back(stored(Settings::displayChoiceKey)); });
  // Index 3 is "Monitor (2)", counting from 0, which is the screen with uuid M2.
  menu->choose(3);
  h->settle();
  // Dropping the connection ends the watch, so the notices sent further down add nothing to the
  // list.
  watch = {};
  ASSERT_FALSE(atAnnounce.empty());
  EXPECT_FALSE(atAnnounce.front().has_value());
  // The saved form is "display:", the uuid, a bar and the name. The name is the screen's own,
  // without the "(2)" that the pop-up adds, and it is what the row can still show once the screen
  // is gone.
  EXPECT_EQ(stored(Settings::displayChoiceKey), PlistValue(std::string("display:M2|Monitor")));
  // The pick goes to one key only; the separate key for showing on all displays stays unwritten.
  EXPECT_FALSE(stored(Settings::showOnAllDisplaysKey));
  EXPECT_TRUE(h->exists(byLabel("Left of the main display")));
  h->advance(1);
  settingsSectionsArtifact(*h, "screens-chosen");

  // The screen goes first and the notice follows, since the notice is what makes the row ask for
  // the screens again. In the other order the row would draw the old list.
  connected = {laptop, monitor};
  store->sendChange();
  h->settle();
  EXPECT_TRUE(h->exists(byLabel("Not connected. Halvo is on Built-in Retina Display until it comes back")));
  menu.reset();
  openPopUp(*h, "Show Halvo on");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->titles.back(), "Monitor (not connected)");
  // Still 3, but now for another reason: with M2 gone, "Monitor" is alone at 2 and the kept choice
  // has been added at the end.
  EXPECT_EQ(menu->checked, 3);
  // Unplugging must not write. If the row saved its fallback here, the screen would not be chosen
  // again when it comes back.
  EXPECT_EQ(stored(Settings::displayChoiceKey), PlistValue(std::string("display:M2|Monitor")));
  settingsSectionsArtifact(*h, "screens-unplugged");

  connected = {laptop, monitor, monitor2};
  store->sendChange();
  h->settle();
  EXPECT_TRUE(h->exists(byLabel("Left of the main display")));
}

// The pop-up keeps its choice on one line beside a caption that wraps, cut at its end
// rather than wrapped or clipped, and stays inside the row, clear of the caption, in a
// wide pane and a narrow one.
TEST_F(Sections, TheScreensPopUpKeepsItsChoiceOnOneLineBesideALongCaption) {
  struct Case {
    const char* name;
    std::vector<DisplayInfo> connected;
    bool isLaptop;
    // The stored value is written as it stands in the defaults. "display:M9|" has nothing after
    // the bar, a screen saved without a name, and so gets the general title "A display you chose".
    std::string stored, title, caption;
  } cases[] = {
      {"a desktop, built-in stored", {monitor}, false, "builtIn", "Main screen",
       "This Mac has no built-in screen right now, so Halvo uses the main display"},
      {"the chosen one unplugged", {laptop, monitor}, true, "display:M2|Monitor", "Monitor (not connected)",
       "Not connected. Halvo is on Built-in Retina Display until it comes back"},
      {"an unnamed one unplugged", {monitor}, false, "display:M9|", "A display you chose",
       "Not connected. Halvo is on Monitor until it comes back"},
  };
  for (const auto& c : cases) {
    // Each case is drawn in both widths. A caption that just fits at 640 has 220 points less at
    // 420, which is where it would push against the pop-up.
    for (const double width : {640.0, 420.0}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(width)));
      connected = c.connected;
      services.isLaptop = c.isLaptop;
      // Written before the pane exists, so the row reads it when it is first drawn and no change
      // notice is needed.
      defaults->set(Settings::displayChoiceKey, PlistValue(c.stored));
      auto h = show(SettingsSection::notch, {width, 900});
      const auto drawn = h->drawnTexts();
      // Gives back an iterator into drawn, so that list must stay alive and unchanged while title
      // is in use. It finds the first text with exactly these words.
      const auto find = [&](const std::string& text) {
        return std::ranges::find_if(drawn, [&](const DrawnText& t) { return t.text == text; });
      };
      const auto title = find(c.title);
      // Checked before title is used, because reading through the end iterator is undefined. The
      // message prints the view tree, which shows what was drawn instead.
      ASSERT_NE(title, drawn.end()) << c.title << "\n" << h->tree();
      EXPECT_FALSE(title->clipped) << c.title;
      EXPECT_EQ(title->lines.size(), 1u);
      EXPECT_GE(title->box.width(), WrappingText::widestLineWidth(c.title, HalvoType::settingsControl) - 0.5)
          << "narrower than its widest word";
      EXPECT_TRUE(h->exists(byLabel(c.caption)));
      // The text must end inside the row: 22 is the padding that show() adds, 14 lies within it
      // and 0.5 allows for rounding. At a width of 640 the limit is 604.5, at 420 it is 384.5.
      EXPECT_LE(title->ink().maxX(), width - 22 - 14 + 0.5) << "past the row's trailing edge";
      for (const auto& t : drawn) {
        // The title would always meet its own ink. The comparison is by address, not by words, so
        // another text that happens to read the same is still checked.
        if (&t == &*title) continue;
        // Every line is tested by itself, since the box round a wrapped caption can reach further
        // than the line that stands beside the pop-up.
        for (const auto& l : t.lines) EXPECT_FALSE(l.intersects(title->ink())) << t.text << " runs under the pop-up";
      }
      // c refers to an element of the array, so the difference of the addresses is its index and
      // gives each case its own picture, from 0 to 2. Only the wide pane is saved, because both
      // widths would use the same name.
      if (width == 640.0) settingsSectionsArtifact(*h, std::string("screens-popup-") + std::to_string(&c - cases));
    }
  }
}

TEST_F(Sections, AMacBookAloneChoosesBetweenTwoSegments) {
  // With the built-in screen alone there are just two choices, so the row shows them side by side.
  // They can be tapped by label, without a menu.
  connected = {laptop};
  auto h = show(SettingsSection::notch);
  h->tap(byLabel("Every screen"));
  h->settle();
  EXPECT_EQ(stored(Settings::displayChoiceKey), PlistValue(std::string("all")));
  h->advance(1);
  settingsSectionsArtifact(*h, "screens-macbook");
}

// Island on an external screen: one entry and one line, and choosing it again neither
// writes nor says anything; the notched MacBook screen stays Notch, its control off.
TEST_F(Sections, AShapeIsChosenPerScreenOnceAndANotchedScreenKeepsItsNotch) {
  connected = {laptop, {"M1", "Big \u2039One\u203A", {1512, 0, 2560, 1440}, false}};
  auto h = show(SettingsSection::notch, {640, 1100});
  // The angle quotes in the name are deliberate. The log puts a name between such quotes itself,
  // so those inside the name must come out as plain < and >, while the saved book and the rows
  // keep the name unchanged.
  const std::string name = "Big \u2039One\u203A";
  // One "Island" for each screen, in the order in which the screens are connected: 0 belongs to
  // the MacBook and 1 to the external screen.
  auto islands = h->findAll(byLabel("Island"));
  ASSERT_EQ(islands.size(), 2u);
  // The screens' rows stand together, no rule between them.
  for (const auto& rule : h->findAll(byTypeName("SettingsRule")))
    EXPECT_FALSE(rule.frame().midY() > islands[0].frame().maxY() && rule.frame().midY() < islands[1].frame().minY())
        << "a rule between the screens' rows at " << rule.frame().midY();
  EXPECT_TRUE(h->exists(byLabel("Halvo grows from the notch on this screen.")));
  EXPECT_TRUE(h->exists(byLabel("Hangs from the top edge, like a notch.")));
  h->tapAt({islands[0].frame().midX(), islands[0].frame().midY()});  // the MacBook's: off
  h->settle();
  // A tap on a control that is off must leave no trace. An entry for B1 here would show that it
  // still took the press.
  EXPECT_FALSE(stored(Settings::screenShapesKey));
  // The first round makes the choice and the second repeats it. The two checks after the loop then
  // cover both: one entry in the book and one line in the log.
  for (int i = 0; i < 2; ++i) {
    // Looked up again each time: a tap rebuilds the rows, and the found ones go with them.
    islands = h->findAll(byLabel("Island"));
    ASSERT_EQ(islands.size(), 2u);
    h->tapAt({islands[1].frame().midX(), islands[1].frame().midY()});
    h->settle();
  }
  // The book is JSON keyed by uuid, with the name kept next to the shape so that the row can name
  // the screen while it is unplugged. The MacBook's screen has no entry.
  EXPECT_EQ(stored(Settings::screenShapesKey), PlistValue("{\"M1\":{\"name\":\"" + name + "\",\"shape\":\"island\"}}"));
  // Compares the whole log, so a second line from the repeated choice, or any other message, fails
  // here.
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Island: \u2039Big <One>\u203A (ID M1) now uses Island."});
  EXPECT_TRUE(h->exists(byLabel("Floats just below the top edge. A click above it still reaches the menu bar.")));
  h->advance(1);
  settingsSectionsArtifact(*h, "shapes-island-chosen");

  // Unplugged, it waits below; a Notch screen unplugged is not listed.
  connected = {laptop};
  // The screen is no longer among the connected ones, so the name and shape shown from here on can
  // come only from the saved book.
  store->sendChange();
  h->settle();
  EXPECT_TRUE(h->exists(byLabel(name + " (not connected)")));
  EXPECT_TRUE(h->exists(byLabel("Island comes back with it.")));
  settingsSectionsArtifact(*h, "shapes-waiting-island");
}

// A book that cannot be read: every screen on Notch, one line a run however often it is
// drawn, and its text kept aside before the first choice replaces it.
TEST_F(Sections, AnUnreadableBookIsReportedOnceAndKeptAsideBeforeItIsReplaced) {
  // Without a known notch, both screens offer the choice, which the two "Island" controls below
  // rely on.
  kinds.clear();
  connected = {monitor, monitor2};
  // Well-formed JSON, but with a shape that does not exist. One such entry makes the whole book
  // unreadable. M9 is also not connected, so the book is judged by its content and not by the
  // screens in use.
  const std::string broken = R"({"M9":{"name":"Lost","shape":"hexagon"}})";
  defaults->set(Settings::screenShapesKey, PlistValue(broken));
  auto h = show(SettingsSection::notch, {640, 1100});
  // Each notice makes the rows read the book again. Without a memory of having reported it, the
  // log would grow with every round.
  for (int i = 0; i < 3; ++i) {
    store->sendChange();
    h->settle();
  }
  // Counts the log lines that contain the words, so the checks can ask for exactly one. A line
  // that has the words twice still counts once.
  auto said = [&](const std::string& part) {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  };
  EXPECT_EQ(said("the saved screen shapes could not be read, so every screen uses Notch"), 1);
  EXPECT_EQ(h->findAll(byLabel("Hangs from the top edge, like a notch.")).size(), 2u);
  EXPECT_EQ(stored(Settings::screenShapesKey), PlistValue(broken)) << "reading changed nothing";
  auto islands = h->findAll(byLabel("Island"));
  ASSERT_EQ(islands.size(), 2u);
  h->tapAt({islands[0].frame().midX(), islands[0].frame().midY()});
  h->settle();
  // The broken text has moved to its own key byte for byte, so the entry for M9 can still be
  // recovered after the main key is overwritten.
  EXPECT_EQ(stored("screenShapes.unreadable"), PlistValue(broken));
  // The new book starts empty and holds just the screen that was chosen; nothing of the broken one
  // is merged into it.
  EXPECT_EQ(stored(Settings::screenShapesKey), PlistValue(std::string(R"({"M1":{"name":"Monitor","shape":"island"}})")));
  EXPECT_EQ(said("kept under screenShapes.unreadable"), 1);
  h->tapAt({islands[1].frame().midX(), islands[1].frame().midY()});
  h->settle();
  // By the second choice the book can be read. Putting it aside as well would overwrite the broken
  // text with the new book and lose the only copy.
  EXPECT_EQ(stored("screenShapes.unreadable"), PlistValue(broken)) << "a readable book is not put aside";
  EXPECT_EQ(said("kept under screenShapes.unreadable"), 1);
  EXPECT_EQ(said("the saved screen shapes could not be read"), 1);
}

// The island floats 1.5 pt under the top edge as a black pill; the notch touches the edge.
TEST(ScreenShapePreview, TheIslandFloatsUnderTheEdgeAndTheNotchHangsFromIt) {
  // Both shapes are checked at the same points, in pixels and by their outline, so the drawing and
  // the geometry can't drift apart unnoticed.
  for (ScreenShape shape : {ScreenShape::notch, ScreenShape::island}) {
    Harness h(View(ScreenShapePreview{shape}).padding(10).background(Shape::rect().fill(Color::rgb255(30, 30, 32))), {104, 42});
    h.settle();
    settingsSectionsArtifact(h, std::string("preview-") + (shape == ScreenShape::notch ? "notch" : "island"));
    // top is the padding of 10 and mid is half the width of 104. A change to the padding or the
    // size of the harness has to be carried over here.
    const double top = 10, mid = 52;
    // Colours run from 0 to 1. Half a point below the edge the notch is already black, while the
    // island starts only at 1.5, so that point may be lighter; the limit of 0.5 is loose for that
    // reason.
    EXPECT_LT(h.pixel(mid, top + 0.5).r, shape == ScreenShape::notch ? 0.05 : 0.5) << "the top edge";
    EXPECT_LT(h.pixel(mid, top + 5).r, 0.05) << "the middle of the shape";
    EXPECT_GT(h.pixel(mid, top + 15).r, 0.1) << "the ground under it";
    const auto bounds = ScreenShapePreview::outline(shape).bounds();
    // Only the top differs. Both outlines are 49 wide, so a screen's preview keeps its width when
    // the shape changes.
    EXPECT_DOUBLE_EQ(bounds.minY(), shape == ScreenShape::notch ? 0 : 1.5);
    EXPECT_DOUBLE_EQ(bounds.width(), 49);
  }
}

// Live glass is never drawn here: the row says so, shows Classic and cannot change, and a
// stored "glass" stays for a desktop that can draw it.
TEST_F(Sections, TheLookStaysClassicAndKeepsAStoredGlass) {
  // Set directly, as if it had been chosen on a desktop that can draw the glass.
  defaults->set(Settings::lookKey, PlistValue(std::string("glass")));
  auto h = show(SettingsSection::notch);
  EXPECT_TRUE(h->exists(byLabel(std::string(SettingsPane::noLiveGlass))));
  EXPECT_FALSE(h->exists(byLabel("Liquid Glass restyles the open panel on macOS 26. Where the notch meets the screen stays black.")));
  h->tap(byLabel("Liquid Glass"));
  h->settle();
  // The tap has no effect in either direction: it doesn't turn the glass on, and the shown Classic
  // isn't saved over the stored value.
  EXPECT_EQ(stored(Settings::lookKey), PlistValue(std::string("glass")));
  settingsSectionsArtifact(*h, "look-classic-only");
}

// The face of the row depends only on the status and the running version, so no checker has to
// run. The text given with a status is the new version for an available update and the reason for
// a failed check. While a check or a download is under way there is no button, which keeps it from
// being started twice.
TEST(UpdateStatusRow, EachStatusHasItsTitleDetailAndButton) {
  using K = UpdateChecker::Status::Kind;
  using F = UpdateStatusRow::Face;
  struct Case {
    UpdateChecker::Status status;
    F face;
  } cases[] = {
      {UpdateChecker::Status::of(K::available, "1.5.0"), F{"Halvo 1.5.0 is ready", "One click installs it and relaunches Halvo", "Update now"}},
      {UpdateChecker::Status::of(K::failed, "The server did not answer."), F{"The update check failed", "The server did not answer.", "Try again"}},
      {UpdateChecker::Status::of(K::idle), F{"Halvo 1.4.0", "Not checked for updates yet", "Check now"}},
      {UpdateChecker::Status::of(K::upToDate), F{"Halvo 1.4.0 is up to date", "You're on the latest version", "Check now"}},
      {UpdateChecker::Status::of(K::checking), F{"Checking for updates\u2026", "Halvo 1.4.0", std::nullopt}},
      {UpdateChecker::Status::of(K::updating), F{"Downloading the update\u2026", "Halvo relaunches when it's ready", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(UpdateStatusRow::face(c.status, "1.4.0"), c.face) << c.face.title;
}

// The General rows over fake actions: a refused login change snaps back with its sentence,
// one waiting for approval shows on with its fix; the report's outcome is the detail; the
// setup and tour rows are off without a notch; Quit quits.
// Copying the diagnostics first shows that it collects; the copy starts after that is
// drawn, and the row keeps collecting until the copy answers.
TEST_F(Sections, TheDiagnosticsRowShowsItCollectsBeforeTheCopyRuns) {
  // Declared ahead of the action, since the action looks through it at what is drawn. It is empty
  // until show() returns, hence the test for null inside.
  std::unique_ptr<Harness> h;
  bool collectingShown = false;
  std::function<void(DiagnosticsCopy)> answer;
  services.actions.copyDiagnostics = [&](std::function<void(DiagnosticsCopy)> done) {
    collectingShown = h && h->exists(byLabel("Collecting\u2026"));
    // The answer is kept and not given, which holds the copy open. The test can then look at the
    // row in between and decide for itself when the copy ends.
    answer = std::move(done);
  };
  h = show(SettingsSection::general, {640, 1300});
  h->tap(byLabel("Copy"));
  h->settle();
  EXPECT_TRUE(h->exists(byLabel("Collecting\u2026"))) << "the press shows the collecting phase at once";
  EXPECT_TRUE(h->exists(byLabel("Reading Halvo's last 200 log lines\u2026")));
  // Lets a little time pass so that the copy starts. The flag was set inside the action, so it
  // tells what was on screen at that moment, not what is there now.
  h->advance(0.1);
  EXPECT_TRUE(collectingShown);
  // Calling an empty std::function throws, so the test stops here if the action never ran.
  ASSERT_TRUE(answer) << "the copy was never started";
  EXPECT_TRUE(h->exists(byLabel("Collecting\u2026"))) << "the row gave up before the copy answered";
  answer(DiagnosticsCopy{DiagnosticsCopy::Kind::copied, 2, ""});
  h->settle();
  EXPECT_TRUE(h->exists(byLabel("Copied, with 2 log lines. Paste it into an email to support@halvo.app")));
  EXPECT_TRUE(h->exists(byLabel("Copy"))) << "ready for the next press";
}

// Run setup and the tour rest, saying why, while no notch is on a screen.
TEST_F(Sections, TheNotchActionsRestWhileNoNotchIsOnAScreen) {
  bool notch = false;
  int runs = 0;
  services.notchOnScreen = [&] { return notch; };
  services.actions.runSetupAgain = [&] { ++runs; };
  services.actions.takeTour = [&] { ++runs; };
  auto h = show(SettingsSection::general, {640, 1300});
  // Two, because the setup row and the tour row each carry the sentence.
  EXPECT_EQ(h->findAll(byLabel(std::string(NotchActionRow::unavailable))).size(), 2u);
  notch = true;
  // Nothing announced the change and no watcher is set yet, so the first pane can't be expected to
  // follow. A new pane asks again when it is built.
  auto shown = show(SettingsSection::general, {640, 1300});
  EXPECT_TRUE(shown->findAll(byLabel(std::string(NotchActionRow::unavailable))).empty());
  shown->tap(byLabel("Run setup"));
  EXPECT_EQ(runs, 1);
  // While the section stays open, the rows follow the notches being placed anew.
  platform::Signal<> placed;
  // The pane hands in a callback and gets the connection back. It has to keep that connection, or
  // the callbacks would end at once.
  services.watchNotches = [&](std::function<void()> changed) { return placed.connect(std::move(changed)); };
  auto open = show(SettingsSection::general, {640, 1300});
  ASSERT_TRUE(open->findAll(byLabel(std::string(NotchActionRow::unavailable))).empty());
  notch = false;
  // Changing the flag alone is not seen. The emit is what makes the rows ask notchOnScreen again,
  // and so it comes second.
  placed.emit();
  open->settle();
  EXPECT_EQ(open->findAll(byLabel(std::string(NotchActionRow::unavailable))).size(), 2u) << "the notch went and the rows stayed";
  open->tap(byLabel("Run setup"));
  // The count is still 1 from the earlier pane, so the tap on the resting button did not get
  // through.
  EXPECT_EQ(runs, 1) << "the rested button ran";
  notch = true;
  placed.emit();
  open->settle();
  EXPECT_TRUE(open->findAll(byLabel(std::string(NotchActionRow::unavailable))).empty()) << "the notch came back and the rows rest";
}

TEST_F(Sections, GeneralRowsActThroughTheirServicesAndShowWhatCameBack) {
  LaunchAtLogin login = LaunchAtLogin::off;
  bool accepts = false;
  int loginItemsOpened = 0, copies = 0, quits = 0;
  auto& a = services.actions;
  a.launchAtLogin = [&] { return login; };
  // The result says whether the change was accepted. A refusal leaves the state as it was. An
  // accepted switch-on ends at needsApproval and not at on, the case in which the user still has
  // to agree in the system's settings.
  a.setLaunchAtLogin = [&](bool on) {
    if (accepts) login = on ? LaunchAtLogin::needsApproval : LaunchAtLogin::off;
    return accepts;
  };
  a.openLoginItems = [&] { ++loginItemsOpened; };
  a.copyDiagnostics = [&](std::function<void(DiagnosticsCopy)> done) {
    ++copies;
    // Answers before it returns, unlike the test above that holds the answer back. The row has to
    // cope with both.
    done(DiagnosticsCopy{DiagnosticsCopy::Kind::copied, 1, ""});
  };
  a.quit = [&] { ++quits; };
  auto h = show(SettingsSection::general, {640, 1300});
  // Taken from the table of entries, so a reworded title does not break the test.
  const std::string login_ = SettingsEntry::entry(SettingsEntryID::generalLogin).title;
  // Presses the switch and not the title: both carry the label, and the switch is the last of
  // them. At least two matches are required, because with one the tap would land on the text and
  // do nothing. The ASSERT leaves only this lambda.
  auto flip = [&](const std::string& title) {
    auto all = h->findAll(byLabel(title));
    ASSERT_GE(all.size(), 2u) << title;
    auto f = all.back().frame();
    h->tapAt({f.midX(), f.midY()});
    h->settle();
  };
  flip(login_);
  EXPECT_EQ(login, LaunchAtLogin::off);
  EXPECT_TRUE(h->exists(byLabel(std::string(LaunchAtLoginRow::refusedSentence))));
  accepts = true;
  // The same press again. It asks for "on" a second time, which works only because the refused
  // switch went back to off.
  flip(login_);
  EXPECT_EQ(login, LaunchAtLogin::needsApproval);
  EXPECT_FALSE(h->exists(byLabel(std::string(LaunchAtLoginRow::refusedSentence))));
  EXPECT_TRUE(h->exists(byTextContaining("macOS is waiting for you to allow Halvo in Login Items.")));
  h->tap(byLabel("Open Login Items"));
  EXPECT_EQ(loginItemsOpened, 1);

  h->tap(byLabel("Copy"));
  h->settle();
  h->advance(0.1);  // the copy runs once the collecting phase is drawn
  EXPECT_EQ(copies, 1);
  // One line gives "1 log line", in the singular; the test above covers the plural with 2.
  EXPECT_TRUE(h->exists(byLabel("Copied, with 1 log line. Paste it into an email to support@halvo.app")));

  // This test sets no notchOnScreen, and the rows rest: without that service they behave as if no
  // notch were there.
  EXPECT_EQ(h->findAll(byLabel(std::string(NotchActionRow::unavailable))).size(), 2u);
  h->tap(byLabel("Quit Halvo"));
  h->settle();
  h->advance(1);
  settingsSectionsArtifact(*h, "general-rows");
  auto quitButtons = h->findAll(byLabel("Quit Halvo"));
  ASSERT_FALSE(quitButtons.empty());
  auto f = quitButtons.back().frame();
  h->tapAt({f.midX(), f.midY()});
  // The title and the button share the label, so either of the two taps may be the one that quits.
  // At least one must have, and two are fine.
  EXPECT_GE(quits, 1);
}

// Takes every state through the same three steps: the sentence, the title of the button and what a
// press does. Ask leads to a request only where the permission can be asked for and was not yet
// asked; Full Disk Access goes straight to the settings. A guided state takes its words and its
// button from the guide, and a detail, when there is one, replaces the usual sentence.
TEST(SettingsPermissionRows, TheStatusSaysWhereItStandsAndTheButtonTheNextStep) {
  using K = PermissionState::Status::Kind;
  // Builds a state with the usual values filled in, a fresh phase and no detail, so that a case
  // names only what makes it special.
  auto st = [](PermissionKind kind, K k, PermissionPhase phase = PermissionPhase::fresh,
               std::optional<std::string> detail = std::nullopt) {
    return PermissionState{kind, {k, phase}, std::move(detail)};
  };
  struct Case {
    PermissionState state;
    // Whether the prompt was already requested. It makes a difference for the first two cases,
    // which share a state: "Allow…" turns into "Open Settings".
    bool asked;
    std::string text, button;
    std::string did;  // what a press did
  } cases[] = {
      {st(PermissionKind::reminders, K::ask), false, "Not asked yet", "Allow\u2026", "asked reminders"},
      {st(PermissionKind::reminders, K::ask), true, "No prompt? Turn it on in System Settings", "Open Settings", "opened"},
      {st(PermissionKind::fullDisk, K::ask), false, "Not asked yet", "Open Settings", "opened"},
      {st(PermissionKind::calendar, K::granted), false, "On", "Open Settings", "opened"},
      {st(PermissionKind::microphone, K::onFirstUse), false, "macOS asks on first use", "Open Settings", "opened"},
      {st(PermissionKind::calendar, K::off, PermissionPhase::fresh, "macOS said: no store"), false, "macOS said: no store",
       "Open Settings", "opened"},
      // A guided phase says the guide's advice for it.
      {st(PermissionKind::accessibility, K::guided, PermissionPhase::needsRelaunch), false,
       "Accessibility is on. Halvo needs to relaunch to use it.", "Relaunch Halvo", "fix Relaunch Halvo"},
      {st(PermissionKind::screenRecording, K::guided, PermissionPhase::stale), false,
       "Halvo asked for Screen Recording, but macOS still says no. If Halvo already shows as on in System Settings, "
       "that switch is out of date: reset it.",
       "Reset and allow again", "fix Reset and allow again"},
      {st(PermissionKind::fullDisk, K::guided, PermissionPhase::resetDone), false,
       "Reset. Switch Halvo on in System Settings > Full Disk Access, then relaunch Halvo.", "Open Settings",
       "fix Open Settings"},
      {st(PermissionKind::accessibility, K::guided, PermissionPhase::resetting), false,
       "Resetting Accessibility for Halvo.", "Resetting\u2026", "fix Resetting\u2026"},
      // The guide has no advice for a fresh phase: the plain off sentence.
      {st(PermissionKind::fullDisk, K::guided, PermissionPhase::fresh), false, "Off: turn it on in System Settings",
       "Open Settings", "opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(toString(c.state.kind)) + " " + c.text);
    EXPECT_EQ(SettingsPermissionRows::statusText(c.state, c.asked), c.text);
    EXPECT_EQ(c.state.buttonTitle(c.asked), c.button);
    // New for each case and written by whichever action runs. If the press did nothing it stays
    // empty and the comparison fails.
    std::string did;
    SettingsActions a;
    a.requestPermission = [&](PermissionKind k) { did = "asked " + std::string(toString(k)); };
    // Reports that the pane opened. The test for a pane that doesn't open is further down.
    a.openPrivacyPane = [&](const std::string&) {
      did = "opened";
      return true;
    };
    a.performPermissionFix = [&](const PermissionFix& f, PermissionKind) { did = "fix " + f.title; };
    SettingsPermissionRows::press(c.state, c.asked, a);
    EXPECT_EQ(did, c.did);
  }
}

// Asked once, Reminders offers the settings instead; granted outside the program, it reads
// "On" at the next poll, 2 seconds on.
TEST_F(Sections, PermissionRowsFollowTheSystemAndAskOnlyOnce) {
  using K = PermissionState::Status::Kind;
  // What the system would answer. The service returns a copy on every call, so a change made here
  // shows at the next read.
  std::vector<PermissionState> now{{PermissionKind::reminders, {K::ask, PermissionPhase::fresh}, std::nullopt},
                                   {PermissionKind::fullDisk, {K::granted, PermissionPhase::fresh}, std::nullopt}};
  int reads = 0;
  services.permissions = [&] {
    ++reads;
    return now;
  };
  std::vector<PermissionKind> asked;
  services.actions.requestPermission = [&](PermissionKind k) { asked.push_back(k); };
  // The pane polls on this loop. Since it runs on the fixture's clock, the test decides when 2
  // seconds have passed.
  services.loop = &loop;
  auto h = show(SettingsSection::general, {640, 1400});
  const std::string purpose = std::string(halvo::purpose(PermissionKind::reminders));
  EXPECT_TRUE(h->exists(byLabel(purpose + ". Not asked yet")));
  h->tap(byLabel("Allow\u2026"));
  h->settle();
  // The system still answers "ask" after the tap, so the new sentence below comes from the row
  // remembering that it asked.
  EXPECT_EQ(asked, std::vector<PermissionKind>{PermissionKind::reminders});
  EXPECT_TRUE(h->exists(byLabel(purpose + ". No prompt? Turn it on in System Settings")));
  EXPECT_FALSE(h->exists(byLabel("Allow\u2026")));
  h->advance(1);
  settingsSectionsArtifact(*h, "permissions-asked");

  now[0].status = {K::granted, PermissionPhase::fresh};
  // Taken after the change but before the time moves. The later comparison shows that the poll
  // read the system again, and that "On" did not come from a redraw alone.
  const int before = reads;
  // Moving the clock only makes the timer due; running the loop fires it, and settling draws the
  // result. Without any one of the three the old text would still be there.
  clock.advance(std::chrono::seconds(2));
  loop.runUntilIdle();
  h->settle();
  EXPECT_GT(reads, before);
  EXPECT_TRUE(h->exists(byLabel(purpose + ". On")));
}

// A row whose button was to open the desktop's settings and opened none says so in its
// status, until that status changes; a panel that opened leaves the row as it was.
TEST_F(Sections, APermissionRowWhoseSettingsDidNotOpenSaysSo) {
  using K = PermissionState::Status::Kind;
  struct Case {
    PermissionKind kind;
    K status;
    bool opens;
  };
  // Covers permissions that are off and ones that are granted, since both offer "Open Settings".
  // Bluetooth is the counter-example, where the panel opens and no sentence may appear.
  const Case cases[] = {
      {PermissionKind::calendar, K::off, false},       {PermissionKind::reminders, K::off, false},
      {PermissionKind::screenRecording, K::granted, false}, {PermissionKind::fullDisk, K::granted, false},
      {PermissionKind::downloads, K::granted, false},  {PermissionKind::automation, K::granted, false},
      {PermissionKind::bluetooth, K::granted, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(toString(c.kind)));
    std::vector<PermissionState> now{{c.kind, {c.status, PermissionPhase::fresh}, std::nullopt}};
    services.permissions = [&] { return now; };
    std::vector<std::string> tried;
    services.actions.openPrivacyPane = [&](const std::string& anchor) {
      tried.push_back(anchor);
      return c.opens;
    };
    services.loop = &loop;
    auto h = show(SettingsSection::general, {640, 1400});
    const std::string purpose = std::string(halvo::purpose(c.kind)) + ". ";
    // Worked out with the same function the row uses, since its wording is checked elsewhere. What
    // matters here is which of the two sentences stands in the label.
    const std::string plain = purpose + SettingsPermissionRows::statusText(now[0], false);
    const std::string said =
        purpose + "Nothing opened: this computer has no privacy settings for " + std::string(title(c.kind)) + ".";
    ASSERT_TRUE(h->exists(byLabel(plain)));
    h->tap(byLabel("Open Settings"));
    h->settle();
    // One attempt, with the anchor of this very permission. A retry or a wrong panel would show in
    // the list.
    EXPECT_EQ(tried, std::vector<std::string>{std::string(settingsAnchor(c.kind))});
    EXPECT_TRUE(h->exists(byLabel(c.opens ? plain : said)));
    if (c.kind == PermissionKind::screenRecording) {
      h->advance(1);
      settingsSectionsArtifact(*h, "permissions-nothing-opened");
    }
    // Read again 2 seconds on: the same status keeps the sentence, a new one drops it.
    clock.advance(std::chrono::seconds(2));
    loop.runUntilIdle();
    h->settle();
    EXPECT_TRUE(h->exists(byLabel(c.opens ? plain : said)));
    // Any other status will do: granted turns to off and off to granted. After the next poll the
    // plain text for the new status must be back, whether or not the panel had opened.
    now[0].status = {c.status == K::granted ? K::off : K::granted, PermissionPhase::fresh};
    clock.advance(std::chrono::seconds(2));
    loop.runUntilIdle();
    h->settle();
    EXPECT_TRUE(h->exists(byLabel(purpose + SettingsPermissionRows::statusText(now[0], false))));
  }
}

// A choice without an id is the default list, so it can't be confused with a real one. A stored id
// that is among the lists adds nothing, so L2 gives 3 entries; an unknown one such as L9 is added
// at the end, even when there are no lists at all, so that the pop-up can still show what is
// stored.
TEST(TodoListRow, TheDefaultListFirstThenTheListsAndARemovedOneLast) {
  const std::vector<ReminderListChoice> lists{{"L1", "Errands"}, {"L2", "Work"}};
  using C = TodoListRow::Choice;
  EXPECT_EQ(TodoListRow::choices(lists, std::nullopt),
            (std::vector<C>{{std::nullopt, "The default list"}, {"L1", "Errands"}, {"L2", "Work"}}));
  EXPECT_EQ(TodoListRow::choices(lists, "L2").size(), 3u);
  EXPECT_EQ(TodoListRow::choices(lists, "L9").back(), (C{"L9", "A list that was removed"}));
  EXPECT_EQ(TodoListRow::choices({}, "L9").back(), (C{"L9", "A list that was removed"}));
}

// Without access: a problem line that asks once, then opens the Reminders pane; when access
// comes (read again 2 seconds on) the lists show and a pick is stored.
TEST_F(Sections, TheTodoListRowAsksForAccessThenChoosesAList) {
  using K = PermissionState::Status::Kind;
  // Empty means that the lists can't be read. That differs from a list with nothing in it, which
  // is access without any Reminders lists.
  std::optional<std::vector<ReminderListChoice>> lists;
  PermissionState reminders{PermissionKind::reminders, {K::ask, PermissionPhase::fresh}, std::nullopt};
  services.reminderLists = [&] { return lists; };
  services.permission = [&](PermissionKind) { return reminders; };
  std::vector<std::string> did;
  services.actions.requestPermission = [&](PermissionKind) { did.push_back("asked"); };
  bool paneOpens = false;
  services.actions.openPrivacyPane = [&](const std::string& anchor) {
    did.push_back(anchor);
    return paneOpens;
  };
  services.loop = &loop;
  auto h = show(SettingsSection::notes);
  EXPECT_TRUE(h->exists(byTextContaining("Halvo can't see your Reminders lists.")));
  h->tap(byLabel("Allow\u2026"));
  h->settle();
  h->advance(1);
  settingsSectionsArtifact(*h, "todo-list-no-access");
  h->tap(byLabel("Open Settings"));
  h->settle();
  // Each button ran its own action once and in this order. The permission itself hasn't changed;
  // the row switched from asking to opening because it had asked.
  EXPECT_EQ(did, (std::vector<std::string>{"asked", "Privacy_Reminders"}));
  EXPECT_TRUE(h->exists(byTextContaining("Nothing opened: this computer has no privacy settings for Reminders.")))
      << "a pane that did not open is said on the row";
  paneOpens = true;
  h->tap(byLabel("Open Settings"));
  h->settle();
  EXPECT_TRUE(h->exists(byTextContaining("Halvo can't see your Reminders lists."))) << "opened: the row's own line again";

  // Access and lists arrive together, but the row learns of them only at the poll that follows.
  lists = std::vector<ReminderListChoice>{{"L1", "Errands"}, {"L2", "Work"}};
  reminders.status = {K::granted, PermissionPhase::fresh};
  clock.advance(std::chrono::seconds(2));
  loop.runUntilIdle();
  h->settle();
  EXPECT_FALSE(h->exists(byTextContaining("Halvo can't see your Reminders lists.")));
  openPopUp(*h, "Add to-dos to");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->titles, (std::vector<std::string>{"The default list", "Errands", "Work"}));
  // Index 2 is "Work", after the default list and "Errands". Its id L2 is what gets saved, so
  // renaming the list keeps the choice.
  menu->choose(2);
  h->settle();
  EXPECT_EQ(stored(Settings::todoListKey), PlistValue(std::string("L2")));
  h->advance(1);
  settingsSectionsArtifact(*h, "todo-list-chosen");
}

// The tile tells this version's release only when the newest notes are this version's;
// the notes list every release with its points.
TEST_F(Sections, AboutShowsThisVersionsReleaseAndEveryReleasesNotes) {
  // The newest release comes first. The second has no points, so an entry with only a headline is
  // drawn as well.
  const std::vector<ChangelogEntry> log{
      {"1.4.0", "Dec 1, 2026", "Settings for every section", {"Screens and shapes", "Permissions that follow the system"}},
      {"1.3.0", "Nov 2, 2026", "The shelf keeps what you drop", {}}};
  // The services keep a pointer, so the list must outlive the panes drawn from it.
  services.changelog = &log;
  struct Case {
    std::string version;
    bool headline;
  } cases[] = {{"1.4.0", true}, {"1.5.0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    services.version = c.version;
    auto h = show(SettingsSection::about, {640, 900});
    EXPECT_TRUE(h->exists(byText("Halvo " + c.version)));
    // With 1.4.0 the date stands in the tile and in the notes, which makes two. With 1.5.0 the
    // newest notes belong to another version, so the tile leaves it out and one is left.
    EXPECT_EQ(h->exists(byText("Dec 1, 2026")) && h->findAll(byText("Dec 1, 2026")).size() == 2, c.headline)
        << "the date shows under the tile and in the notes only for this version";
    EXPECT_EQ(h->findAll(byText("Settings for every section")).size(), c.headline ? 2u : 1u);
    EXPECT_TRUE(h->exists(byText("The shelf keeps what you drop")));
    EXPECT_TRUE(h->exists(byText("Permissions that follow the system")));
    if (c.headline) settingsSectionsArtifact(*h, "about");
  }
  const std::vector<ChangelogEntry> none;
  // An empty log is allowed. The tile still names the version, 1.5.0 here because the last case of
  // the loop left it in the services.
  services.changelog = &none;
  auto h = show(SettingsSection::about);
  EXPECT_TRUE(h->exists(byText("Halvo 1.5.0")));
  EXPECT_FALSE(h->exists(byText("Dec 1, 2026")));
}

// Outside the keyboard section a shortcut's keys are shown, not edited; one turned off
// reads "Off".
TEST_F(Sections, KeyRowsShowAShortcutsKeysOrOff) {
  auto h = show(SettingsSection::notes);
  EXPECT_TRUE(h->exists(byText("N")));  // quick note: Control, Option and N
  EXPECT_TRUE(h->exists(byText("T")));  // quick to-do
  EXPECT_FALSE(h->exists(byText("Off")));
  // Only quick note is turned off, so N must go while T stays. That shows the rows each follow
  // their own shortcut, and that an open pane follows the change.
  shortcuts->setEnabled(Hotkey::jot, false);
  h->settle();
  EXPECT_FALSE(h->exists(byText("N")));
  EXPECT_TRUE(h->exists(byText("Off")));
  EXPECT_TRUE(h->exists(byText("T")));
  settingsSectionsArtifact(*h, "key-rows");
}


// Makes a key press as the window would deliver it. Only the key code and the modifiers are set,
// and the other fields keep their defaults.
platform::KeyEvent keyDown(std::uint32_t keyCode, std::uint32_t flags) {
  platform::KeyEvent e;
  e.keyCode = static_cast<std::uint16_t>(keyCode);
  e.modifiers = flags;
  return e;
}

namespace Flag = platform::ModifierFlag;
// Codes of keys and not characters, as the event carries them.
constexpr std::uint32_t kJ = 38, kEscape = 53, kC = 8;

// The nine entries with the fixed two among them; a fresh install shows every default, no
// put-back button and "Reset all" disabled.
TEST_F(Sections, TheKeyboardListShowsEveryShortcutAndItsKeys) {
  // Starting the center is what registers the stored shortcuts with the hot keys.
  shortcuts->start();
  auto h = show(SettingsSection::keyboard, {640, 820});
  for (auto entry : allSettingsShortcuts) EXPECT_TRUE(h->exists(byLabel(std::string(title(entry))))) << title(entry);
  // The caps of the fixed entries: a range written as 1, a dash and 9, and the comma.
  for (const char* cap : {"1", "\u2013", "9", ","}) EXPECT_TRUE(h->exists(byText(cap))) << cap;
  EXPECT_TRUE(h->exists(byLabel("Quick note: Ctrl Alt N")));
  // The button appears only for keys that differ from the original ones, so on a fresh install it
  // must be missing.
  EXPECT_FALSE(h->exists(byLabel("Put back the original keys for Quick note")));
  settingsSectionsArtifact(*h, "keyboard-defaults");
}

// Clicking a recorder records through the window's key monitor: the held modifiers show,
// Escape and leaving the window end it without a change, new keys are stored and
// registered, and the put-back button and "Reset all" bring the original keys back.
TEST_F(Sections, TheRecorderTakesKeysFromTheWindowAndHandsThemToTheShortcuts) {
  shortcuts->start();
  auto h = show(SettingsSection::keyboard, {640, 820});
  // The label includes the keys, so finding it again later also proves that the binding is
  // unchanged.
  const auto openNotch = byLabel("Open the notch: Ctrl Alt C");
  h->tap(openNotch);
  EXPECT_TRUE(h->exists(byText("Type keys")));
  EXPECT_TRUE(h->exists(byLabel(std::string(ShortcutRecorder::recordingHelp))));
  // While one of them is registered, pressing it would run its action. Without the pause the keys
  // in use could not be recorded.
  EXPECT_TRUE(hotKeys.registered().empty()) << "our own shortcuts are paused";
  settingsSectionsArtifact(*h, "recorder-recording");
  // True means that the monitor took the event, so it goes no further in the window. The held
  // modifiers replace the prompt, and letting go of them brings it back.
  EXPECT_TRUE(keyMonitor->flagsChanged(Flag::control | Flag::option));
  h->settle();
  EXPECT_FALSE(h->exists(byText("Type keys")));
  settingsSectionsArtifact(*h, "recorder-holding-modifiers");
  EXPECT_TRUE(keyMonitor->flagsChanged(0));
  h->settle();
  EXPECT_TRUE(h->exists(byText("Type keys")));

  // Escape ends the recording even with Command held, so it is not taken as a new combination.
  EXPECT_TRUE(keyMonitor->key(keyDown(kEscape, Flag::command)));
  h->settle();
  EXPECT_FALSE(shortcuts->recording.peek());
  EXPECT_TRUE(keyMonitor->empty()) << "the monitor goes with the recording";
  EXPECT_FALSE(keyMonitor->key(keyDown(kJ, Flag::control))) << "keys pass on once it ended";
  EXPECT_TRUE(h->exists(openNotch));

  h->tap(openNotch);
  keyMonitor->resignedKey.emit();
  h->settle();
  EXPECT_FALSE(shortcuts->recording.peek()) << "another window took the keyboard";
  EXPECT_FALSE(hotKeys.registered().empty());

  h->tap(openNotch);
  // The key code arrives together with its modifiers, which completes the combination and ends the
  // recording without another step.
  EXPECT_TRUE(keyMonitor->key(keyDown(kJ, Flag::control | Flag::option)));
  h->settle();
  // The binding has its own numbers for modifiers: Control and Option, given above as event flags,
  // are kept as 0x1800. The two forms must not be mixed, and the hot key pressed below uses the
  // binding's form.
  EXPECT_EQ(store->shortcutBinding(Hotkey::toggle), (ShortcutBinding{Hotkey::toggle, kJ, 0x1800, true}));
  // The store having the keys isn't enough. The press succeeds only if the new combination was
  // registered once the recording ended.
  EXPECT_TRUE(hotKeys.press({static_cast<std::uint16_t>(kJ), 0x1800}));
  EXPECT_TRUE(h->exists(byLabel("Open the notch: Ctrl Alt J")));
  h->tap(byLabel("Put back the original keys for Open the notch"));
  EXPECT_EQ(store->shortcutBinding(Hotkey::toggle), defaultBinding(Hotkey::toggle));

  // A shortcut that is turned off counts as changed although its keys are the original ones, so
  // "Reset all" has to turn it on again.
  shortcuts->setEnabled(Hotkey::clipboard, false);
  h->settle();
  h->tap(byText("Reset all"));
  EXPECT_TRUE(store->shortcutBinding(Hotkey::clipboard).enabled);
  EXPECT_FALSE(shortcuts->hasCustomShortcuts());
}

// A refused combination keeps the old keys; its note shows under the binding row and under
// every key row of that action, and "Choose other keys" records again.
TEST_F(Sections, ARefusedShortcutShowsItsNoteWhereverItsKeysShow) {
  shortcuts->start();
  auto h = show(SettingsSection::keyboard, {640, 900});
  h->tap(byLabel("Open codes from anywhere: Ctrl Alt K"));
  // Command and C belong to Copy everywhere. The monitor still takes the event, and the refusal
  // comes from the center.
  EXPECT_TRUE(keyMonitor->key(keyDown(kC, Flag::command)));
  h->settle();
  const std::string sentence = "Super+C is Copy in every app, so Halvo won't take it. Try another.";
  EXPECT_TRUE(h->exists(byText(sentence)));
  EXPECT_EQ(store->shortcutBinding(Hotkey::codes), defaultBinding(Hotkey::codes));
  settingsSectionsArtifact(*h, "shortcut-refused");
  h->tap(byText("Choose other keys"));
  EXPECT_EQ(shortcuts->recording.peek(), std::optional(Hotkey::codes));
  // Ends the second recording without new keys. The note from the first refusal must still be
  // there for the pane that follows.
  shortcuts->cancelRecording();

  // A new pane of another section. It can show the note only because the center keeps it, not the
  // row where the keys were typed.
  auto codes = show(SettingsSection::codes);
  EXPECT_TRUE(codes->exists(byText(sentence)));
  shortcuts->setEnabled(Hotkey::codes, false);
  codes->settle();
  EXPECT_TRUE(codes->exists(byText("Off")));
}


// Reads the accessibility trait, so it sees what a screen reader is told and not how the tile is
// drawn. A tile that isn't found counts as not chosen.
bool chosen(Harness& h, const std::string& tile) {
  auto node = h.find(byLabel(tile));
  return node && (node.traits() & AccessibilityTrait::selected) != 0;
}

// The chosen tile follows what the store resolves, older keys included; a pick stores the
// style with one change notice, picking it again writes nothing.
TEST_F(Sections, TheMusicStyleTilesShowAndStoreTheClosedNotchsStyle) {
  struct Case {
    const char* name;
    std::optional<bool> show;
    std::optional<std::string> older;
    std::string tile;
  } cases[] = {
      {"shown, no style stored", true, std::nullopt, "Bubbles"},
      {"music hidden in the notch", false, std::nullopt, "Hidden"},
      {"the older bare equaliser", true, "bareEqualizer", "Minimal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store for every case, so no key is left from the one before. The services must be
    // given the new store as well, since the pane reads through them.
    defaults = platform::UserDefaults::inMemory();
    store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
    services.store = store;
    if (c.show) defaults->set(Settings::showMusicInNotch.key, *c.show);
    if (c.older) defaults->set(Settings::closedMusicStyle.key, *c.older);
    auto h = show(SettingsSection::music);
    // Goes over all the tiles and not only the expected one, so a second chosen tile fails too.
    for (const auto& [style, name] : MusicStyleBlock::styles)
      EXPECT_EQ(chosen(*h, std::string(name)), name == c.tile) << name;
  }
  int notices = 0;
  // Connected after the loop, so it watches the store of the last case. The older key is still set
  // there, and the pick below has to win over it.
  auto watch = store->objectWillChange().connect([&] { ++notices; });
  auto h = show(SettingsSection::music, {760, 1400});
  EXPECT_TRUE(h->exists(byText(std::string(MusicStyleBlock::note))));
  h->tap(byLabel("Wings"));
  EXPECT_EQ(stored(Settings::musicStyleKey), std::optional<PlistValue>("wings"));
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(chosen(*h, "Wings"));
  EXPECT_FALSE(chosen(*h, "Bubbles"));
  h->tap(byLabel("Wings"));
  // The count stays at 1, so the repeated pick neither wrote nor announced anything.
  EXPECT_EQ(notices, 1) << "the chosen style again writes nothing";
  // The ring lies just outside the chosen picture: blue left of it, none beside another.
  const auto wings = h->get(byLabel("Wings")).frame();
  // 1.2 points outside the left edge of the tile, 33 down, beside the picture. Strong blue with
  // little red is the ring; the same spot beside "Minimal" must show much less blue.
  const auto ring = h->pixel(wings.minX() - 1.2, wings.minY() + 33);
  EXPECT_GT(ring.b, 0.8);
  EXPECT_LT(ring.r, 0.25);
  const auto minimal = h->get(byLabel("Minimal")).frame();
  EXPECT_LT(h->pixel(minimal.minX() - 1.2, minimal.minY() + 33).b, 0.4);
  settingsSectionsArtifact(*h, "music-styles");
}

// The apps seen playing, the latest first, each with a switch that keeps the ignored list
// sorted; an ignored app no longer seen stays ignored.
TEST_F(Sections, TheAppsSeenPlayingEachCountUntilSwitchedOff) {
  // Acts as the system's lookup of app names. It knows one app, and the others get the last part
  // of their id with a capital, so com.example.radio becomes "Radio".
  services.musicSourceName = [](const std::string& id) {
    return id == "org.example.Tunes" ? std::string("Tunes Player") : capitalisedLastComponent(id);
  };
  store->setMusicSources(MusicSourceFilter::chosen);
  auto empty = show(SettingsSection::music, {760, 1400});
  EXPECT_TRUE(empty->exists(byLabel(std::string(MusicSourceAppRows::emptyDetail))));

  // Saved oldest first, so the rows come out the other way round: Firefox, Radio, Tunes Player.
  defaults->set(Settings::musicSourcesSeenKey, platform::PlistArray{PlistValue("org.example.Tunes"),
                                                              PlistValue("com.example.radio"),
                                                              PlistValue("org.mozilla.firefox")});
  // Ignored, but not among the apps seen, so it has no row. Each write below must carry it along.
  defaults->set(Settings::musicSourcesIgnoredKey, platform::PlistArray{PlistValue("zz.gone.player")});
  const auto apps = MusicSourceAppRows::apps(*store, services.musicSourceName);
  ASSERT_EQ(apps.size(), 3u);
  // The last value says that the app counts as music, the opposite of being in the ignored list.
  EXPECT_EQ(apps[0], (MusicSourceAppRows::App{"org.mozilla.firefox", "Firefox", true}));
  EXPECT_EQ(apps[1].name, "Radio") << "not installed: the id's last part";
  EXPECT_EQ(apps[2].name, "Tunes Player");

  auto h = show(SettingsSection::music, {760, 1500});
  h->tap(byLabel("Firefox counts as music"));
  h->tap(byLabel("Tunes Player counts as music"));
  // Firefox was switched off first but comes second. The list is sorted by id, and zz.gone.player
  // is still in it.
  EXPECT_EQ(stored(Settings::musicSourcesIgnoredKey),
            std::optional<PlistValue>(platform::PlistArray{PlistValue("org.example.Tunes"), PlistValue("org.mozilla.firefox"),
                                                           PlistValue("zz.gone.player")}));
  EXPECT_TRUE(store->musicSourceRule().ignored.contains("org.mozilla.firefox"));
  h->advance(1);
  settingsSectionsArtifact(*h, "music-sources");
  // Switching it on again takes out that one id and leaves the others in place.
  h->tap(byLabel("Firefox counts as music"));
  EXPECT_EQ(stored(Settings::musicSourcesIgnoredKey),
            std::optional<PlistValue>(platform::PlistArray{PlistValue("org.example.Tunes"), PlistValue("zz.gone.player")}));
}


// Six columns of pictures 1.6 times as wide as tall; each row as tall as its tallest pair,
// names centred in the band under the pictures; only whole pairs get a place.
TEST(SnapLayoutGrid, RowsOfSixGrowOnlyWithTheirOwnNames) {
  // Six columns have five gaps of 10 between them: (488 - 50) / 6 = 73. At 50 nothing is left, and
  // at 20 the sum would be negative, so the width stops at 0.
  EXPECT_DOUBLE_EQ(SnapLayoutGrid::columnWidth(488), 73);
  EXPECT_DOUBLE_EQ(SnapLayoutGrid::columnWidth(50), 0);
  EXPECT_DOUBLE_EQ(SnapLayoutGrid::columnWidth(20), 0);
  const double p = 73 / 1.6;
  std::vector<double> pictures(12, p), names(12, 12);
  names[9] = 24;  // "Bottom right" wrapped onto two lines
  const auto [places, height] = SnapLayoutGrid::places(pictures, names, 488);
  ASSERT_EQ(places.size(), 12u);
  // With p = 45.625 the first row is 62.625 tall: picture, a gap of 5 and a name of 12. The second
  // is 74.625 because of the name of 24. With 10 between them the grid is 147.25 tall.
  const double first = p + 5 + 12, second = p + 5 + 24;
  EXPECT_DOUBLE_EQ(height, first + 10 + second);
  EXPECT_EQ(places[1].picture, (Rect{83, 0, 73, p}));
  // The place of a name is the middle of its top edge: 83 + 36.5 is the centre of the second
  // column.
  EXPECT_EQ(places[1].name, (Point{83 + 36.5, p + 5}));
  EXPECT_DOUBLE_EQ(places[6].picture.minY(), first + 10);
  EXPECT_DOUBLE_EQ(places[9].name.y, first + 10 + p + 5) << "the wrapped name starts under its picture";
  // The band is 24 tall and this name 12, so half the rest, 6, goes above it.
  EXPECT_DOUBLE_EQ(places[10].name.y, first + 10 + p + 5 + 6) << "a single line sits in the middle of the band";

  // Three pictures but two names: the third picture has no partner and is left out instead of
  // being placed without a name.
  const auto [odd, oddHeight] = SnapLayoutGrid::places({p, p, p}, {12, 12}, 488);
  EXPECT_EQ(odd.size(), 2u);
  EXPECT_DOUBLE_EQ(oddHeight, first);
  EXPECT_DOUBLE_EQ(SnapLayoutGrid::places({}, {}, 488).second, 0);
  // Too narrow for any picture, so the columns have no width but the gaps remain: the second
  // starts at 0 + 10.
  const auto [narrow, narrowHeight] = SnapLayoutGrid::places({0, 0}, {12, 12}, 30);
  EXPECT_DOUBLE_EQ(narrow[1].picture.minX(), 10);
  EXPECT_GE(narrowHeight, 0);
}

TEST_F(Sections, TheLayoutsCardShowsTheTwelveLayoutsByName) {
  auto h = show(SettingsSection::windows, {640, 520});
  for (snap::Zone zone : snap::pickerOrder) EXPECT_TRUE(h->exists(byText(std::string(snap::layoutName(zone)))));
  EXPECT_EQ(snap::layoutName(snap::Zone::maximize), "Fill");
  EXPECT_EQ(snap::layoutName(snap::Zone::center), "Centre");
  // The bottom-left picture is lit below its middle, not above it.
  const auto label = h->get(byText("Bottom left")).frame();
  // Both points are measured up from the label: past the gap of 5 to the picture, then 6 for the
  // lit part and 36 for the unlit one. 20 to the left of the middle keeps them in the left half,
  // where this zone lies.
  const double x = label.midX() - 20, bottom = label.minY() - 5 - 6, top = label.minY() - 5 - 36;
  EXPECT_GT(h->pixel(x, bottom).r, 0.45);
  EXPECT_LT(h->pixel(x, top).r, 0.3);
  settingsSectionsArtifact(*h, "window-layouts");
}


// The status line redraws every 30 s from when it shows, not on the wall clock's half minutes.
TEST(NotesMirrorStatus, RedrawsThirtySecondsAfterItShows) {
  auto mirror = std::make_shared<NotesMirrorState>();
  mirror->savedCount.set(2);
  ui::test::Harness h(ui::View(NotesMirrorStatus{mirror}), {400, 40});
  h.settle();
  h.advance(20);  // the harness starts on a whole half minute
  // The line appears now, at second 20, with a write 50 s old. A redraw at second 30 would find 60
  // s and say "1 min ago".
  mirror->lastWrite.set(h.clock().wallNow() - std::chrono::seconds(50));  // shown 50 s after the write
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText("2 notes saved \u00b7 updated just now"))) << h.tree();
  // Second 35. The write is 65 s old by now, so "just now" can only mean that no redraw has
  // happened since the line appeared.
  h.advance(15);
  EXPECT_TRUE(h.exists(ui::test::byText("2 notes saved \u00b7 updated just now"))) << "redrawn on the wall clock's half minute";
  // Second 51. The redraw due at second 50 has run, when the write was 80 s old.
  h.advance(16);
  EXPECT_TRUE(h.exists(ui::test::byText("2 notes saved \u00b7 updated 1 min ago"))) << "30 s after it showed: 80 s after the write";
}

// Checks the sentence against a fixed time. Units are rounded down, so 90 s is 1 min and 150 min
// is 2 hr. A time in the future, as after a clock change, reads "just now". Without any notes or
// without a write there is no line at all.
TEST(NotesMirrorStatus, TheLineCountsTheNotesAndSaysHowLongAgo) {
  using std::chrono::seconds;
  const platform::Clock::WallTime now = std::chrono::system_clock::from_time_t(1'800'000'000);
  struct Case {
    int count;
    std::optional<seconds> ago;
    std::optional<std::string> line;
  } cases[] = {
      {1, seconds(90), "1 note saved \u00b7 updated 1 min ago"},
      {3, seconds(25 * 3600), "3 notes saved \u00b7 updated yesterday"},
      {3, seconds(3 * 86400), "3 notes saved \u00b7 updated 3 days ago"},
      {2, seconds(59 * 60), "2 notes saved \u00b7 updated 59 min ago"},
      {2, seconds(150 * 60), "2 notes saved \u00b7 updated 2 hr ago"},
      {2, seconds(-300), "2 notes saved \u00b7 updated just now"},
      {0, seconds(10), std::nullopt},
      {4, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<platform::Clock::WallTime> last;
    // Left empty when the case has no time, which stands for a mirror that has never written.
    if (c.ago) last = now - *c.ago;
    EXPECT_EQ(NotesMirrorState::statusLine(c.count, last, now), c.line) << c.count;
  }
}

// The status shows under "Saved in" only while Markdown files are on and a folder is
// chosen; an error replaces the counts.
TEST_F(Sections, TheMirrorsStatusShowsUnderTheFolderWhileItSaves) {
  auto mirror = std::make_shared<NotesMirrorState>();
  services.notesMirror = mirror;
  auto h = show(SettingsSection::notes, {640, 700});
  EXPECT_FALSE(h->exists(byText(std::string(NotesMirrorStatus::nothingYet))));
  // Written straight to the defaults, which the pane doesn't notice. The notice that follows makes
  // it read both settings again.
  defaults->set(Settings::notesMirrorFolder.key, "/home/someone/Notes");
  defaults->set(Settings::notesMirrorEnabled.key, true);
  store->sendChange();
  h->settle();
  EXPECT_TRUE(h->exists(byText(std::string(NotesMirrorStatus::nothingYet))));
  mirror->savedCount.set(3);
  // Taken from the harness's clock, because the line counts by that one. The fixture's clock would
  // give an unrelated age.
  mirror->lastWrite.set(h->clock().wallNow() - std::chrono::minutes(5));
  h->settle();
  EXPECT_TRUE(h->exists(byText("3 notes saved \u00b7 updated 5 min ago")));
  h->advance(60);
  EXPECT_TRUE(h->exists(byText("3 notes saved \u00b7 updated 6 min ago"))) << "the time moves on by itself";
  settingsSectionsArtifact(*h, "notes-mirror-status");
  // The count and the time of the last write stay set. The error alone must be enough to hide
  // them.
  mirror->lastError.set("Halvo can't write to /home/someone/Notes: the folder is read-only.");
  h->settle();
  EXPECT_TRUE(h->exists(byText("Halvo can't write to /home/someone/Notes: the folder is read-only.")));
  EXPECT_FALSE(h->exists(byTextContaining("notes saved")));
  settingsSectionsArtifact(*h, "notes-mirror-error");
}

}  // namespace
