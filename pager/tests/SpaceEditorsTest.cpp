// The settings' space editors over in-memory stores: making a space (its name, what it
// starts with, the active space left alone), a space's own editor (rename, apps, reset,
// delete), and both through the list of spaces offscreen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "pager/ModeChips.hpp"
#include "pager/SpaceEditors.hpp"
#include "pager/SpacesLayout.hpp"
#include "pager/SpacesPagesBlock.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

using namespace halvo;

namespace {
std::string editorsArtifact(const std::string& dir, const std::string& name) {
  return (halvo::platform::testing::artifactFolder(dir) / name).string();
}

// The stores are built in the order they are declared: modes needs defaults, and spaces needs
// both. The two logs are kept apart so a test can tell a line written by the spaces store from one
// written by an editor through sink.
struct EditorsFixture : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults, [](const std::string&) {}};
  SpacesStore spaces{*defaults, modes, [this](const std::string& l) { storeLog.push_back(l); }};
  std::vector<std::string> storeLog, log;
  ModeLog sink = [this](const std::string& l) { log.push_back(l); };
  // Editors get a function that reads this list, not the list itself, so a test can change it
  // while an editor is open.
  std::vector<ModeApps::Entry> running{{"Terminal", "org.gnome.Terminal"}};
  // Counts how often an editor asked to be closed.
  int gone = 0;

  // GIMP is in the map of known apps but not among the running ones, so tests can tell the two
  // sources apart. The editor is returned as already shown.
  std::shared_ptr<SpacePageEditorState> editor(const HalvoMode& page) {
    auto e = std::make_shared<SpacePageEditorState>(
        page, modes, spaces, std::map<std::string, ModeApps::Entry>{{"org.gimp.GIMP", {"GIMP", "org.gimp.GIMP"}}},
        [this] { return running; }, [this] { ++gone; }, sink);
    e->appeared();
    return e;
  }
};
}  // namespace

// While the editor shows, a program opened or quit is read again; once it went, nothing listens.
TEST_F(EditorsFixture, ThePageEditorReadsTheProgramsAgainAsTheyComeAndGo) {
  platform::Signal<> appsChanged;
  // Built by hand rather than through editor(), because the hook below has to be in place before
  // appeared() runs.
  auto e = std::make_shared<SpacePageEditorState>(modes.modes.peek().front(), modes, spaces,
                                                  std::map<std::string, ModeApps::Entry>{}, [this] { return running; },
                                                  [this] { ++gone; }, sink);
  e->appsChanged = [&](std::function<void()> changed) { return appsChanged.connect(std::move(changed)); };
  e->appeared();
  EXPECT_EQ(e->running.peek().size(), 1u);
  running.push_back({"GIMP", "org.gimp.GIMP"});
  appsChanged.emit();
  EXPECT_EQ(e->running.peek().size(), 2u) << "a program opened while the editor shows was not read";
  e->disappeared();
  // Closing must drop the connection the hook returned, or a later signal would still reach an
  // editor that is no longer on screen.
  EXPECT_EQ(appsChanged.slotCount(), 0u);
}

// The cases share one store and build on each other. Three spaces exist at the start, so the first
// unnamed one is Space 4 and the next Space 5. Names are trimmed before they are cut to 14
// characters: cutting first would let the two leading spaces use up room and leave 12 letters.
TEST_F(EditorsFixture, AnEmptyOrTypedNameMakesASpaceAndTheDefaultMovesOn) {
  const struct {
    std::string typed, want;
  } cases[] = {
      {"", "Space 4"},
      {"   ", "Space 5"},
      {"  abcdefghijklmnopqrst  ", "abcdefghijklmn"},
      {"Gym", "Gym"},
  };
  for (const auto& c : cases) {
    const auto made = NewSpaceEditorState::makeSpace(c.typed, std::nullopt, modes, spaces, sink);
    EXPECT_EQ(made.title, c.want);
    EXPECT_FALSE(made.isBuiltin);
    // A space made without a source has no widgets, but the store must still give a result for it.
    EXPECT_TRUE(spaces.shownWidgets(made));
  }
  const auto stored = defaults->object("modes.custom.v1");
  // Both checks have to stop the test, since the next line dereferences the value and its bytes.
  ASSERT_TRUE(stored && stored->asData());
  const auto saved = decodeModes(std::string(stored->asData()->begin(), stored->asData()->end()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->front().title, "Space 4");
}

// The third case sets an id that belongs to no space. The manual choice before it was work, so
// finding home shows a real fallback and not a leftover value.
TEST_F(EditorsFixture, MakingASpaceLeavesTheActiveSpaceAndAutoAsTheyWere) {
  const struct {
    std::string manual;
    bool autoOn;
    std::string wantManual;
  } cases[] = {
      {"work", true, "work"},
      {"work", false, "work"},
      {"custom-gone", false, "home"},
  };
  for (const auto& c : cases) {
    modes.setManual(c.manual);
    modes.setAuto(c.autoOn);
    (void)NewSpaceEditorState::makeSpace("", std::nullopt, modes, spaces, sink);
    // The live value and the stored one are checked separately, so a change that reached just one
    // of them would show.
    EXPECT_EQ(modes.manualID.peek(), c.wantManual);
    EXPECT_EQ(defaults->stringForKey("mode.manual"), c.wantManual);
    EXPECT_EQ(modes.autoOn.peek(), c.autoOn);
  }
}

TEST_F(EditorsFixture, ACopyStartsWithTheSourcesWidgetsAndAGoneSourceStartsEmptyWithALine) {
  const auto copy = NewSpaceEditorState::makeSpace("Copy", std::string("home"), modes, spaces, sink);
  EXPECT_EQ(spaces.widgets(copy), spaces.widgets(HalvoMode::home()));
  // Making a space and deleting it gives an id that was once valid, as when the source goes away
  // while the new space is being set up.
  const auto old = modes.createMode("Old", {});
  modes.deleteMode(old.id);
  // Cleared so the comparison below sees the lines of this one call and nothing earlier.
  log.clear();
  const auto empty = NewSpaceEditorState::makeSpace("Fresh", old.id, modes, spaces, sink);
  EXPECT_TRUE(spaces.widgets(empty).empty());
  EXPECT_EQ(log, std::vector<std::string>{"Halvo settings: \u2039Fresh\u203A starts empty: the space it was copying (" +
                                          old.id + ") is gone"});
  // The empty choice comes first and carries no id; the spaces follow in the order given.
  EXPECT_EQ((NewSpaceEditorState::sourceOptions({HalvoMode::home(), HalvoMode::work()})),
            (std::vector<NewSpaceEditorState::Option>{
                {std::nullopt, "An empty space"}, {"home", "A copy of Home"}, {"work", "A copy of Work"}}));
}

TEST_F(EditorsFixture, RenamingStoresATrimmedNewTitleAndPutsBackAnEmptyOrUnchangedOne) {
  const auto gym = modes.createMode("Gym", {});
  auto e = editor(gym);
  // The cases run on one editor, so each expected title follows from the one before. The editor
  // keeps the page it was made with, titled Gym, even after the store says Lift. Typing Gym again
  // therefore counts as unchanged, and the field goes back to the store's Lift.
  const struct {
    std::string typed, wantTitle, wantField;
  } cases[] = {
      {"  Lift  ", "Lift", "Lift"},
      {"   ", "Lift", "Lift"},
      {"Gym", "Lift", "Lift"},  // the editor's own title stores nothing
      {"abcdefghijklmnopqrst", "abcdefghijklmn", "abcdefghijklmn"},
  };
  for (const auto& c : cases) {
    e->typeName(c.typed);
    e->commitName();
    EXPECT_EQ(modes.mode(gym.id)->title, c.wantTitle) << c.typed;
    EXPECT_EQ(e->name.peek(), c.wantField) << c.typed;
  }
  // Line breaks are replaced while typing, before any commit. The carriage return and the line
  // feed become one space each, which gives two between a and b.
  e->typeName("a\r\nb");
  EXPECT_EQ(e->name.peek(), "a  b");
}

TEST_F(EditorsFixture, AppChipsToggleTheStoresListAndNameUnknownAppsNotOnThisMac) {
  auto e = editor(HalvoMode::work());
  e->toggleApp("org.gnome.Terminal");
  e->toggleApp("org.gimp.GIMP");
  e->toggleApp("com.example.Gone");
  // The list holds the apps in the order they were switched on, including an id that no known app
  // has.
  EXPECT_EQ(modes.editedBuiltinRules().at("work"),
            (std::vector<std::string>{"org.gnome.Terminal", "org.gimp.GIMP", "com.example.Gone"}));
  // A second toggle takes the app out and leaves the order of the others alone.
  e->toggleApp("org.gimp.GIMP");
  EXPECT_EQ(e->bundles(), (std::vector<std::string>{"org.gnome.Terminal", "com.example.Gone"}));
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& c : e->chips()) got.emplace_back(c.name, appIsOnThisMac(c.bundle, c.running, e->apps()));
  // Chips do not follow the stored order: Terminal was added first but comes last. GIMP has no
  // chip once it is off, because it is not running. The app found nowhere is named by its bundle
  // id.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"com.example.Gone", false}, {"Terminal", true}}));
  // Built directly because the note about a missing app is added by text(); the chip's name above
  // stays bare.
  const AppChipToggle missing{{"com.example.Gone", "com.example.Gone", std::nullopt, false}, true, false, {}};
  EXPECT_EQ(missing.text(), "com.example.Gone, not on this Mac");
}

TEST_F(EditorsFixture, ResetSaysWhatItDidAndDeleteClosesTheEditor) {
  auto home = editor(HalvoMode::home());
  // Guards front() on the next line. Taking a widget away gives the first reset something to put
  // back, while the second finds no difference and says so.
  ASSERT_FALSE(spaces.widgets(HalvoMode::home()).empty());
  (void)spaces.remove(spaces.widgets(HalvoMode::home()).front().kind, HalvoMode::home());
  home->resetWidgets();
  EXPECT_EQ(home->resetNote.peek(), "Home's widgets are back to how Halvo starts");
  EXPECT_EQ(spaces.widgets(HalvoMode::home()), SpacesLayout::defaults("home"));
  home->resetWidgets();
  EXPECT_EQ(home->resetNote.peek(), "Home already has the widgets Halvo starts with");

  // Gym starts with Home's widgets, but a space the user made has no defaults of its own, so its
  // reset leaves it empty.
  const auto gym = NewSpaceEditorState::makeSpace("Gym", std::string("home"), modes, spaces, sink);
  auto e = editor(*modes.mode(gym.id));
  e->resetWidgets();
  EXPECT_EQ(e->resetNote.peek(), "Gym's widgets are back to how Halvo starts");
  EXPECT_TRUE(spaces.widgets(gym).empty());
  e->deletePage();
  EXPECT_EQ(gone, 1);
  EXPECT_FALSE(modes.mode(gym.id));
  // The test still holds the editor after its space is gone. A reset then has to fail with a
  // message, and the reason goes to the store's log, not the editor's.
  e->resetWidgets();
  EXPECT_EQ(e->resetNote.peek(), "Halvo couldn't reset Gym's widgets");
  EXPECT_EQ(storeLog.back(), "Halvo spaces: could not reset \u2039Gym\u203A (it is not one of the pages)");

  auto builtin = editor(HalvoMode::code());
  builtin->deletePage();
  // A refused delete is reported through the same note as a reset. Built-in spaces cannot be
  // deleted.
  EXPECT_EQ(builtin->resetNote.peek(), "Halvo couldn't delete Code");
  EXPECT_EQ(log.back(), "Halvo settings: deleting the space \u2039Code\u203A failed (the store kept it)");
}

TEST_F(EditorsFixture, TheListMakesASpaceFromAnEmptyFieldAndOpensItsEditorAndTheNotch) {
  std::vector<std::string> opened;
  SpacesPagesServices s;
  s.modes = &modes;
  s.spaces = &spaces;
  // Records the ids the list asks to open, which is how the test learns the id of the space it
  // creates.
  s.editPage = [&](const std::string& id) {
    opened.push_back(id);
    return true;
  };
  s.runningApps = [this] { return running; };
  auto block = std::make_shared<SpacesPagesBlockState>(std::move(s));
  ui::test::Harness h(ui::ZStack(ui::Alignment::topLeading(),
                                 {ui::View(ui::Color{0.12, 0.12, 0.13, 1}),
                                  spacesPagesBlock(block).frame(520, std::nullopt, ui::Alignment::top())}),
                      ui::Size{520, 520});
  h.settle();
  h.tap(ui::test::byId(ui::ViewId("row-new")));
  ASSERT_TRUE(h.exists(ui::test::byText("Space 4")));  // the placeholder
  EXPECT_TRUE(h.exists(ui::test::byText("Focus")));
  EXPECT_TRUE(h.writePNG(editorsArtifact("pages", "new-space-editor.png")));
  EXPECT_TRUE(h.writePNG(editorsArtifact("spaces", "new-space-editor.png")));
  {
    double popUpEnd = 0;  // the text "Start with" and the pop-up both answer to the label
    // Taking the rightmost edge of the matches measures from the pop-up whichever order they are
    // found in.
    for (const auto& n : h.findAll(ui::test::byLabel("Start with"))) popUpEnd = std::max(popUpEnd, n.frame().maxX());
    const auto create = h.get(ui::test::byText("Create")).frame();
    EXPECT_GT(create.minX() - popUpEnd, 60) << "Create stands at the row's trailing edge, not beside the pop-up";
    EXPECT_GT(create.maxX(), 520 - 60);
  }
  h.tap(ui::test::byText("Create"));
  // Has to stop the test on failure, because opened[0] is read next.
  ASSERT_EQ(opened.size(), 1u);
  const auto made = modes.mode(opened[0]);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->title, "Space 4");
  // Create moves the list from its new-space form straight to the editor of the space just made,
  // as well as calling editPage.
  EXPECT_EQ(block->editing.peek(), SpacesEditing::page(made->id));
  EXPECT_TRUE(h.exists(ui::test::byText("Delete space")));
  EXPECT_TRUE(h.exists(ui::test::byText("Apps that bring Space 4 forward while Auto is on")));
  EXPECT_TRUE(h.writePNG(editorsArtifact("spaces", "page-editor.png")));
  // The reset and delete buttons stand 10 points after their sentences, not pushed to the
  // rows' trailing edge.
  {
    struct Row {
      const char* sentence;
      const char* button;
    };
    for (const auto& r : {Row{"Put Space 4's widgets back to how Halvo starts", "Reset widgets"},
                          Row{"Delete Space 4 and its widgets. Home stays.", "Delete space"}}) {
      const double said = h.get(ui::test::byText(r.sentence)).frame().maxX();
      const double button = h.get(ui::test::byLabel(r.button)).frame().minX();
      EXPECT_NEAR(button - said, 10, 1) << r.button;
    }
  }
  // Renames through the store while the editor is open, so the texts below show that it follows
  // changes it did not make itself.
  modes.updateMode(made->id, std::string("Gym"), std::nullopt);
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText("Apps that bring Gym forward while Auto is on")));
  EXPECT_TRUE(h.exists(ui::test::byText("Delete space")));
  // Deleting takes two taps: the first turns the button into a question with the current title,
  // the second carries it out.
  h.tap(ui::test::byText("Delete space"));
  h.tap(ui::test::byText("Delete Gym?"));
  EXPECT_FALSE(modes.mode(made->id));
  EXPECT_FALSE(block->editing.peek());
}

TEST_F(EditorsFixture, ASpacesAppChipsTakeTheEntrysNameAndIconAndAnAppFoundNowhereNone) {
  // Makes a 16 x 16 bitmap of one colour, so a single pixel is enough to tell which icon was
  // drawn.
  auto solid = [](std::uint32_t argb) {
    auto b = std::make_shared<ui::ImageBitmap>();
    b->width = b->height = 16;
    b->pixels.assign(16 * 16, argb);
    return std::shared_ptr<const ui::ImageBitmap>(b);
  };
  std::vector<std::string> asked;
  SpacesPagesServices s;
  s.modes = &modes;
  s.spaces = &spaces;
  s.runningApps = [this] { return running; };
  // GIMP is found here with an icon name, Gone is not found, and Terminal comes from the running
  // list, whose entry names no icon. These are the three outcomes checked below.
  s.installedApp = [](const std::string& id) -> std::optional<ModeApps::Entry> {
    if (id == "org.gimp.GIMP") return ModeApps::Entry{"GIMP", id, "gimp"};
    return std::nullopt;
  };
  s.appIcon = [&](const std::string& icon) {
    asked.push_back(icon);
    // Opaque red stands for GIMP's own icon, opaque blue for whatever else is asked for.
    return solid(icon == "gimp" ? 0xFFFF0000 : 0xFF0000FF);
  };
  const auto gym = modes.createMode("Gym", {"org.gimp.GIMP", "org.example.Gone"});
  auto block = std::make_shared<SpacesPagesBlockState>(std::move(s));
  ui::test::Harness h(ui::ZStack(ui::Alignment::topLeading(),
                                 {ui::View(ui::Color{0.12, 0.12, 0.13, 1}),
                                  spacesPagesBlock(block).frame(520, std::nullopt, ui::Alignment::top())}),
                      ui::Size{520, 560});
  h.settle();
  block->rowClicked(gym.id);
  h.settle();
  EXPECT_TRUE(h.writePNG(editorsArtifact("spaces", "page-editor-app-icons.png")));
  enum class Icon { own, generic, none };
  const struct {
    const char* text;
    Icon icon;
  } cases[] = {{"GIMP", Icon::own}, {"org.example.Gone, not on this Mac", Icon::none}, {"Terminal", Icon::generic}};
  for (const auto& c : cases) {
    // The chip's name: the row's summary above names the app too.
    ui::Rect text{};
    // Starting from an empty rectangle at 0 and keeping the larger top edge ends at the lowest
    // match, which is the chip.
    for (const auto& found : h.findAll(ui::test::byText(c.text)))
      if (found.frame().minY() > text.minY()) text = found.frame();
    // Steps back over the gap and half the icon to reach its centre: a name starting at x = 100 is
    // probed at 87.
    const auto px = h.pixel(text.minX() - 6 - 7, text.midY());  // the 14-point icon, 6 before the name
    switch (c.icon) {
      case Icon::own: EXPECT_GT(px.r, px.b + 0.1) << c.text; break;
      case Icon::generic: EXPECT_GT(px.b, px.r + 0.1) << c.text; break;
      // With no icon the probe hits the near-grey background, where red and blue are almost equal.
      case Icon::none: EXPECT_LT(std::abs(px.b - px.r), 0.1) << c.text << ": an app found nowhere shows no icon"; break;
    }
  }
  EXPECT_NE(std::find(asked.begin(), asked.end(), "gimp"), asked.end());
  // An app without an icon name is still looked up, with an empty string, and that is what gives
  // Terminal its generic icon.
  EXPECT_NE(std::find(asked.begin(), asked.end(), ""), asked.end());
}
