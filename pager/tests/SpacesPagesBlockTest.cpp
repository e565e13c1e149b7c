/*
 * Drives the settings block that lists the spaces and opens an editor under a row, and checks what
 * it says and shows. Most tests tap the real view in a harness over in-memory stores and then look
 * at the drawn texts and at the block's state. One editing value in that state names the open
 * editor, so opening one closes another. Making a space runs from the editor's button through the
 * mode store to the created callback, which asks the notch to open on the new page and leaves a
 * notice if it could not. The last test works on the state alone, without a view.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "kit/controls/Settings.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/views/WrappingText.hpp"
#include "pager/SpacesPagesBlock.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "TestLog.hpp"
#include "platform/tests/ArtifactFolder.hpp"

using namespace halvo;

TEST(SpaceSummary, NamesTheAppsInRuleOrderAndSkipsTheUnnamed) {
  const std::map<std::string, std::string> names{{"a", "Mail"}, {"b", "Xcode"}, {"c", "Slack"}, {"d", "Zoom"}};
  // Id "x" has no name, so it is skipped before the apps are counted: a rule list holding only "x"
  // reads like an empty one. Up to three names are spelled out; with four, two are named and the
  // rest become "2 more". Names follow the order of the rules, not the alphabet, which is why
  // Xcode comes before Mail.
  const struct {
    std::string id;
    std::vector<std::string> rules;
    std::string want;
  } cases[] = {
      {"home", {}, "Always there"},
      {"work", {}, "No app switches to it yet"},
      {"custom-1", {"x"}, "No app switches to it yet"},
      {"work", {"b"}, "When Xcode is in front"},
      {"work", {"b", "x", "a"}, "When Xcode or Mail is in front"},
      {"code", {"a", "b", "c"}, "When Mail, Xcode or Slack is in front"},
      {"code", {"a", "b", "c", "d"}, "When Mail, Xcode or 2 more are in front"},
  };
  for (const auto& c : cases) EXPECT_EQ(spaceSummary(c.id, c.rules, names), c.want);
}

namespace {
std::string spacesPagesBlockArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("pages");
  return (base / name).string();
}

// The block over in-memory stores, with stand-in editors that only say whose they are
// (the real editors plug in the same way).
struct BlockFixture : ::testing::Test {
  pagertest::LogLines log;
  // Declaration order matters from here on: modes refers to defaults, and spaces to both, so each
  // must be built after what it uses. The state and the harness come last and are thus destroyed
  // first, while the stores they point to still exist.
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults, [](const std::string&) {}};
  SpacesStore spaces{*defaults, modes, [](const std::string&) {}};
  bool notchUp = true;
  std::vector<std::string> opened;
  std::shared_ptr<SpacesPagesBlockState> state;
  std::unique_ptr<ui::test::Harness> h;

  void SetUp() override {
    SpacesPagesServices s;
    s.modes = &modes;
    s.spaces = &spaces;
    // Each request is recorded, even one that fails; the return value tells the block whether the
    // notch opened.
    s.editPage = [this](const std::string& id) {
      opened.push_back(id);
      return notchUp;
    };
    s.appNames = [] { return std::map<std::string, std::string>{{"org.gnome.Terminal", "Terminal"}}; };
    s.pageEditor = [](const HalvoMode& m, std::function<void()> gone) {
      return ui::View(ui::Button(ui::Text("Delete " + m.title), std::move(gone))).frame(480, 60);
    };
    s.newSpaceEditor = [this](std::function<void(const HalvoMode&)> created) {
      // The callback is captured by value because the button outlives this call.
      return ui::View(ui::Button(ui::Text("Make Gym"), [this, created] { created(modes.createMode("Gym", {})); }))
          .frame(480, 60);
    };
    state = std::make_shared<SpacesPagesBlockState>(std::move(s));
    h = std::make_unique<ui::test::Harness>(
        ui::ZStack(ui::Alignment::topLeading(),
                   {ui::View(ui::Color{0.12, 0.12, 0.13, 1}), spacesPagesBlock(state).frame(520, std::nullopt, ui::Alignment::top())}),
        ui::Size{520, 420});
    h->settle();
  }
  // Counts the divider views, which is how the tests see that lines stand only between rows of
  // spaces.
  int rules() const { return static_cast<int>(h->findAll(ui::test::byType<SettingsRule>()).size()); }
};
}  // namespace

TEST_F(BlockFixture, OneRowPerModeInOrderThenNewSpaceWithDividersBetween) {
  // No title is passed, so the space keeps its name and only its app rules change.
  modes.updateMode("code", std::nullopt, std::vector<std::string>{"org.gnome.Terminal"});
  h->settle();
  const auto rows = state->rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].title, "Home");
  EXPECT_EQ(rows[1].title, "Work");
  EXPECT_EQ(rows[2].title, "Code");
  EXPECT_EQ(rows[0].summary, "Always there");
  EXPECT_EQ(rows[1].summary, "No app switches to it yet");
  EXPECT_EQ(rows[2].summary, "When Terminal is in front");
  EXPECT_EQ(rows[1].hint, "Edits the apps that switch to Work");
  EXPECT_EQ(rules(), 2) << "none above the first row, none above New space";
  const auto home = h->get(ui::test::byText("Home")).frame();
  const auto code = h->get(ui::test::byText("Code")).frame();
  const auto add = h->get(ui::test::byId(ui::ViewId("row-new"))).frame();
  EXPECT_LT(home.minY(), code.minY());
  EXPECT_LT(code.minY(), add.minY());
  EXPECT_TRUE(h->exists(ui::test::byText("Terminal")));
  // A space of the user's says it can be renamed and deleted; it joins the rows.
  modes.createMode("Gym", {});
  h->settle();
  EXPECT_EQ(state->rows().back().hint, "Renames Gym, edits the apps that switch to it, or deletes it");
  // Four spaces now, so three dividers: one fewer than the rows, as with the two for three rows
  // above.
  EXPECT_EQ(rules(), 3);
  // The expected width is measured with the type given here, 12.5 regular at line height 1.3, plus
  // 19. A change to the block's summary type has to be made here as well.
  EXPECT_EQ(SpacesPagesBlock::accessoryWidth("Always there"),
            WrappingText::widestLineWidth("Always there", [] {
              HalvoType t;
              t.size = 12.5;
              t.weight = HalvoType::Weight::regular;
              t.lineHeight = 1.3;
              return t;
            }()) + 19);
}

TEST_F(BlockFixture, OneEditorAtATime) {
  h->tap(ui::test::byText("Work"));
  EXPECT_TRUE(h->exists(ui::test::byText("Delete Work")));
  EXPECT_EQ(state->rows()[1].hint, "Closes the editor");
  h->tap(ui::test::byText("Code"));
  EXPECT_FALSE(h->exists(ui::test::byText("Delete Work")));
  EXPECT_TRUE(h->exists(ui::test::byText("Delete Code")));
  h->tap(ui::test::byId(ui::ViewId("row-new")));
  EXPECT_FALSE(h->exists(ui::test::byText("Delete Code")));
  EXPECT_TRUE(h->exists(ui::test::byText("Make Gym")));
  h->tap(ui::test::byText("Home"));
  EXPECT_FALSE(h->exists(ui::test::byText("Make Gym")));
  h->tap(ui::test::byText("Home"));
  EXPECT_FALSE(state->editing.peek()) << "a second click closes it";
  // The editor's delete closes it; a stale id opens nothing.
  h->tap(ui::test::byText("Code"));
  h->tap(ui::test::byText("Delete Code"));
  EXPECT_FALSE(state->editing.peek());
  // Set directly, since no row could be tapped for an id that no mode carries.
  state->editing.set(SpacesEditing::page("custom-gone"));
  h->settle();
  EXPECT_FALSE(h->exists(ui::test::byTextContaining("Delete")));
}

TEST_F(BlockFixture, ANewSpaceOpensOnTheNotchOrSaysItCouldNot) {
  // Must be set before the tap on Make Gym, because the answer is read when the new space asks for
  // the notch.
  notchUp = false;
  h->tap(ui::test::byId(ui::ViewId("row-new")));
  h->tap(ui::test::byText("Make Gym"));
  ASSERT_EQ(opened.size(), 1u);
  const auto gym = modes.mode(opened[0]);
  ASSERT_TRUE(gym);
  EXPECT_EQ(gym->title, "Gym");
  // The new space's own editor replaces the one that made it, even though the notch did not open.
  EXPECT_EQ(state->editing.peek(), SpacesEditing::page(gym->id));
  const std::string notice = "Gym is ready, but the notch could not open on it. Open the notch to add its widgets.";
  EXPECT_TRUE(h->exists(ui::test::byText("Delete Gym")));
  EXPECT_TRUE(h->exists(ui::test::byText(notice)));
  // Drawn at this point so that the picture shows the editor and the notice together.
  ASSERT_TRUE(h->writePNG(spacesPagesBlockArtifact("settings-block.png")));
  // Closed and opened again, the notice still stands; the next space made clears it.
  h->tap(ui::test::byText("Gym"));
  h->tap(ui::test::byText("Gym"));
  EXPECT_TRUE(h->exists(ui::test::byText(notice)));
  notchUp = true;
  h->tap(ui::test::byId(ui::ViewId("row-new")));
  h->tap(ui::test::byText("Make Gym"));
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_FALSE(state->notchMissed.peek());
  EXPECT_FALSE(h->exists(ui::test::byTextContaining("could not open")));
}

// An editor left open while another space gains a rule names that app too: it gets the rules'
// apps as they are at each redraw, not as they were when it opened.
TEST(SpacesPagesBlockEditor, AnOpenEditorGetsTheAppsAsTheyAreNow) {
  auto defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults, [](const std::string&) {}};
  SpacesStore spaces{*defaults, modes, [](const std::string&) {}};
  SpacesPagesServices s;
  s.modes = &modes;
  s.spaces = &spaces;
  const ModeApps::Entry terminal{"Example Terminal", "org.example.Terminal", "utilities-terminal"};
  // Looks an app up by its bundle id and gives nothing for an unknown one.
  s.installedApp = [terminal](const std::string& id) -> std::optional<ModeApps::Entry> {
    if (id == terminal.bundle) return terminal;
    return std::nullopt;
  };
  SpacesPagesBlockState state(std::move(s), SpacesEditing::page("work"));
  const auto editor = state.pageEditor(*modes.mode("work"));
  EXPECT_TRUE(editor->apps().empty());
  // The rule goes to Code while Work's editor is open, so the editor has to know the apps of other
  // spaces too.
  modes.updateMode("code", std::nullopt, std::vector<std::string>{terminal.bundle});
  // This second call plays the part of a redraw: it hands back the same editor and brings its apps
  // up to date, so it has to come before the check below.
  ASSERT_EQ(state.pageEditor(*modes.mode("work")), editor) << "the same editor stays open";
  EXPECT_EQ(editor->apps(), (std::map<std::string, ModeApps::Entry>{{terminal.bundle, terminal}}));
}
