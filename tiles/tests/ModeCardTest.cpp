// The mode card on the stage as the user meets it offscreen: creating a mode from an empty
// field, editing a built-in one, the two-press delete and its time-out, focus, keys and a
// new intent; and the stage tile's plate colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/controls/LineIcon.hpp"
#include "platform/Log.hpp"
#include "platform/tests/TempDir.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/ModeCard.hpp"
#include "tiles/Stage.hpp"
#include "ui/Harness.hpp"
#include "ui/detail/Node.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"

using namespace halvo;

namespace {
std::string modeCardArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("spaces");
  return (base / name).string();
}

// Declaration order matters here: the loop keeps the clock, the grid is seeded from the mode
// store's list, and the view model takes grid, modes and loop, so each must exist before the next.
// Destruction runs backwards, so the harness goes first and its views let go while the signal, the
// loop and the stores they use are still alive.
struct CardFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ModeStore> modes = std::make_shared<ModeStore>(*defaults);
  std::shared_ptr<HomeGridStore> grid = std::make_shared<HomeGridStore>(*defaults, modes->modes.peek());
  std::shared_ptr<NotchViewModel> vm =
      NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  // Filled by the `made` callback when the stage builds its state, so it is null until `show` has
  // mounted the harness.
  std::shared_ptr<StageState> stage;
  std::vector<ModeApps::Entry> running;
  platform::Signal<> appsChanged;  // the desktop's programs came or went
  // `show` copies this lookup and `appIcon` into the services, so a test must set both before
  // calling it. `running` differs: it is read through `this` at each request, so later changes are
  // seen.
  ModeCardModel::Lookup installed;
  AppIconSource appIcon;
  std::unique_ptr<ui::test::Harness> h;

  CardFixture() { platform::Log::setStderr(false); }

  // Opens the notch and sets the intent before the harness exists, so the stage's first frame
  // already carries the card. A `settleFor` of 0 leaves the card at the start of its entrance for
  // tests that look part-way in.
  void show(ModeCardIntent intent, double settleFor = 0.5) {
    StageServices s;
    s.vm = vm;
    s.grid = grid.get();
    s.modes = modes.get();
    s.loop = &loop;
    s.runningApps = [this] { return running; };
    s.appsChanged = [this](std::function<void()> changed) { return appsChanged.connect(std::move(changed)); };
    s.installedApp = installed;
    s.appIcon = appIcon;
    s.made = [this](const std::shared_ptr<StageState>& made) { stage = made; };
    vm->open(std::nullopt, false);
    vm->setModeCard(intent);
    // The 740 by 206 canvas is the 724 by 190 stage plus 8 points of padding on each side, which
    // is why positions in these tests begin with 8.
    h = std::make_unique<ui::test::Harness>(
        ui::ZStack(ui::Alignment::topLeading(),
                   {ui::View(ui::Color{0, 0, 0, 1}), ui::View(Stage{s}).frame(724, 190, ui::Alignment::topLeading()).padding(8)}),
        ui::Size{740, 206});
    h->settle();
    wait(settleFor);
  }
  // Moves two separate clocks together, the fixture's manual clock with its run loop and the
  // harness's own, in steps of a sixtieth of a second. The 1e-9 slack keeps summed rounding errors
  // from adding a step: `wait(4.0 / 60)` makes four steps and `wait(0)` only settles.
  void wait(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
      clock.advance(std::chrono::microseconds(16667));
      // Due loop work runs before the harness advances, so what a timer changes is drawn within
      // the same step.
      loop.runUntilIdle();
      h->advance(1.0 / 60);
    }
    h->settle();
  }
  // Null while no stage has been made, so tests that depend on the card assert it before reading
  // its fields.
  std::shared_ptr<ModeCardState> card() const { return stage ? stage->modeCard : nullptr; }
};
}  // namespace

// The stage summary's grid icon, drawn 20 times its size: each square's corner is rounded
// away, where a plain square's stroke would fill it, while its sides are drawn.
TEST(ModeCardGridIcon, FourSquaresWithRoundedCorners) {
  constexpr double kScale = 10;  // 240 points for the 24-unit grid
  ui::test::Harness h(ui::ZStack(ui::Alignment::topLeading(),
                                 {ui::View(ui::Color{0, 0, 0, 1}),
                                  ui::View(LucideIcon{gridIconPaths(), 24 * kScale, 2}).foregroundColor(ui::Color::white(1))}),
                      {24 * kScale, 24 * kScale});
  h.settle();
  ASSERT_TRUE(h.writePNG(modeCardArtifact("grid-icon.png")));
  // Takes icon units and scales them to the picture: the probe at 2.5, 2.5 reads position 25, 25.
  // White on black makes half red enough to tell a line from the ground.
  const auto lit = [&](double x, double y) { return h.pixel(x * kScale, y * kScale).r > 0.5; };
  // Each pair is the top-left corner of one square, 11 units from its neighbour. Going 3.5 units
  // along one axis lands on a side; going 3.5 along both, from 3, 3 to 6.5, 6.5, lands in the open
  // middle.
  const std::pair<double, double> corners[] = {{3, 3}, {14, 3}, {3, 14}, {14, 14}};
  for (const auto& [x, y] : corners) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_FALSE(lit(x - 0.5, y - 0.5)) << "the outer corner is rounded off";
    EXPECT_TRUE(lit(x + 3.5, y)) << "the top side";
    EXPECT_TRUE(lit(x, y + 3.5)) << "the leading side";
    EXPECT_FALSE(lit(x + 3.5, y + 3.5)) << "the square is open inside";
  }
}

// The rows where several flags are set prove the ranking: all three together still give the lifted
// 0.13, and resizing with hovering gives 0.11, not 0.10.
TEST(InstrumentTileGround, TheTileInHandOutranksResizingWhichOutranksHover) {
  const struct {
    bool lifted, resizing, hovering;
    double alpha;
  } cases[] = {
      {true, true, true, 0.13},   {true, false, false, 0.13}, {false, true, true, 0.11},
      {false, true, false, 0.11}, {false, false, true, 0.10}, {false, false, false, 0.055},
  };
  for (const auto& c : cases) {
    const auto& g = InstrumentTile::ground(c.lifted, c.resizing, c.hovering);
    EXPECT_EQ(g, ui::Color::white(c.alpha)) << c.lifted << c.resizing << c.hovering;
    // The addresses can match only if `ground` hands out a lasting object for the same flags,
    // which also keeps the reference `g` valid after the call.
    EXPECT_EQ(&g, &InstrumentTile::ground(c.lifted, c.resizing, c.hovering));  // made once
  }
}

TEST_F(CardFixture, ARestingTilesPlateIsWhiteAtFiveAndAHalfPercent) {
  // One 1 by 1 tile is seated before the stage is built, so the spot probed below belongs to a
  // known tile. No mode card is set, hence the separate set-up instead of `show`.
  grid->setSeats({{NotchTab::timer, {1, 1}}}, modes->current());
  vm->open(std::nullopt, false);
  StageServices s;
  s.vm = vm;
  s.grid = grid.get();
  s.modes = modes.get();
  s.loop = &loop;
  h = std::make_unique<ui::test::Harness>(
      ui::ZStack(ui::Alignment::topLeading(),
                 {ui::View(ui::Color{0, 0, 0, 1}), ui::View(Stage{s}).frame(724, 190, ui::Alignment::topLeading()).padding(8)}),
      ui::Size{740, 206});
  h->settle();
  wait(1.0);
  // A plain spot of the tile, under its label row, away from its border.
  const auto c = h->pixel(8 + 40, 8 + 74);
  // Over a black ground, white at alpha 0.055 reads as 0.055 in each channel. The tolerance of
  // 0.012 is about three steps of 255, too narrow to let the hover plate's 0.10 pass.
  EXPECT_NEAR(c.r, 0.055, 0.012);
  EXPECT_NEAR(c.g, 0.055, 0.012);
  EXPECT_TRUE(h->writePNG(modeCardArtifact("stage-tile-at-rest.png")));
}

// The card's rows have no entrance of their own: part-way in, its header, rows and buttons
// stand at one opacity; then all stand whole.
TEST_F(CardFixture, TheCardsRowsComeInTogether) {
  show(ModeCardIntent::create(), 0);
  const auto seen = [&](const char* text) { return h->get(ui::test::byText(text)).opacity(); };
  // Four frames in, the entrance is still under way. The rows are compared with the header's
  // opacity at that moment, not with a fixed number, so a different entrance curve does not break
  // the test.
  wait(4.0 / 60);
  for (const char* text : {"Name", "Switch to it when one of these is in front", "Create"})
    EXPECT_NEAR(seen(text), seen("New mode"), 1e-6) << text << " entered on its own";
  EXPECT_TRUE(h->writePNG(modeCardArtifact("card-entering.png")));
  wait(1.0);
  for (const char* text : {"New mode", "Name", "Start from", "Create"}) EXPECT_NEAR(seen(text), 1, 1e-6) << text;
}

TEST_F(CardFixture, CreatingFromAnEmptyFieldMakesModeFourCurrentAndArrangesIt) {
  // Eleven programs are enough to overflow the chip area, which `chipsOverflow` confirms below.
  // Each id is built from the name, so the Firefox chip must end up as org.example.Firefox in the
  // new mode.
  for (const char* name : {"Terminal", "Files", "Text Editor", "Calculator", "Firefox", "Thunderbird", "GIMP", "Inkscape",
                           "Blender", "Audacity", "Videos"})
    running.push_back({name, std::string("org.example.") + name});
  show(ModeCardIntent::create());
  ASSERT_TRUE(card());
  EXPECT_TRUE(h->exists(ui::test::byText("New mode")));
  EXPECT_TRUE(h->exists(ui::test::byText("one place for the whole mode")));
  // The stage's header row: a 28-pt row, its title at 13 pt, and 8 pt below it.
  const auto headerTitle = h->get(ui::test::byText("New mode")).frame();
  // The 8 is the canvas padding and 14 half of the 28-point row, so the title is centred at 22;
  // the first label then starts at 8 + 28 + 8 = 44.
  EXPECT_NEAR(headerTitle.midY(), 8 + 14, 1);
  EXPECT_NEAR(h->get(ui::test::byText("Name")).frame().minY(), 8 + 28 + 8, 1.5);
  EXPECT_TRUE(h->exists(ui::test::byText("Start from")));
  EXPECT_FALSE(h->exists(ui::test::byText("Delete mode")));
  EXPECT_TRUE(card()->chipsOverflow.peek());
  EXPECT_TRUE(card()->nameFocused.peek());
  h->tap(ui::test::byLabel("Firefox"));
  EXPECT_TRUE(h->writePNG(modeCardArtifact("card-creating.png")));
  // The name field has focus but nothing was typed, so the title has to come from the numbered
  // default.
  h->tap(ui::test::byText("Create"));
  wait(0.3);
  const auto made = modes->current();
  EXPECT_EQ(made.title, "Mode 4");
  EXPECT_EQ(made.autoBundleIDs, std::vector<std::string>{"org.example.Firefox"});
  // Choosing an app for the mode must not switch `autoOn` on by itself.
  EXPECT_FALSE(modes->autoOn.peek());
  EXPECT_FALSE(vm->modeCard());
  // Creating leads straight into arranging, whereas the delete test expects the card to close
  // without it.
  EXPECT_TRUE(vm->arranging());
}

TEST_F(CardFixture, ABuiltInModeKeepsItsNameAndCannotBeDeleted) {
  // Cutting Work down to its first seat makes the summary line use the singular "instrument"
  // checked below.
  grid->setSeats({grid->seats(HalvoMode::work()).front()}, HalvoMode::work());
  show(ModeCardIntent::editing(HalvoMode::work()));
  EXPECT_TRUE(h->exists(ui::test::byText("Edit Work")));
  EXPECT_TRUE(h->exists(ui::test::byText("Built-in modes keep their name.")));
  EXPECT_FALSE(h->exists(ui::test::byText("Focus")));
  EXPECT_FALSE(h->exists(ui::test::byText("Delete mode")));
  EXPECT_TRUE(h->exists(ui::test::byText("instrument on the stage \u00b7 arrange it on the stage itself")));
  EXPECT_TRUE(h->exists(ui::test::byText("No apps are open right now. Open one and its chip appears here.")));
  // The name of a built-in mode is fixed, so the card must not put the keyboard in a name field as
  // it does for a new mode.
  EXPECT_FALSE(card()->nameFocused.peek());
  EXPECT_TRUE(h->writePNG(modeCardArtifact("card-editing-built-in.png")));
  h->tap(ui::test::byText("Save"));
  EXPECT_EQ(modes->mode("work")->title, "Work");
  EXPECT_FALSE(vm->modeCard());
}

TEST_F(CardFixture, DeleteArmsDisarmsAfterThreeSecondsAndDeletesOnTheSecondPress) {
  const auto gym = modes->createMode("Gym", {});
  show(ModeCardIntent::editing(gym));
  EXPECT_TRUE(h->exists(ui::test::byText("Nothing")));
  h->tap(ui::test::byText("Delete mode"));
  wait(0.2);
  ASSERT_TRUE(h->exists(ui::test::byText("Delete Gym?")));
  const auto pill = h->find(ui::test::byText("Delete Gym?")).frame();
  // The frame is that of the words, so 6 points to their left is the pill's own ground, clear of
  // the letters.
  const auto fill = h->pixel(pill.minX() - 6, pill.midY());
  EXPECT_GT(fill.r, fill.g + 0.05);  // the red pill's ground
  EXPECT_TRUE(h->writePNG(modeCardArtifact("card-delete-armed.png")));
  // With the 0.2 s already waited this makes 2.9 s after the press, still armed; the next 0.2 s
  // reaches 3.1 s, past the limit.
  wait(2.7);
  EXPECT_TRUE(h->exists(ui::test::byText("Delete Gym?")));
  wait(0.2);
  EXPECT_TRUE(h->exists(ui::test::byText("Delete mode")));
  h->tap(ui::test::byText("Delete mode"));
  // No wait separates the two presses: the armed label has to be in place as soon as the first tap
  // returns.
  h->tap(ui::test::byText("Delete Gym?"));
  EXPECT_FALSE(modes->mode(gym.id));
  EXPECT_FALSE(vm->modeCard());
  EXPECT_FALSE(vm->arranging());
}

TEST_F(CardFixture, ReturnSavesEscapeClosesAndANewIntentDropsTheEdits) {
  const auto gym = modes->createMode("Gym", {});
  show(ModeCardIntent::editing(gym));
  // Typed without tapping the field: focus is already there with the caret after "Gym", so the
  // letters are appended and give "Gymnastics".
  h->type("nastics");
  h->key(ui::Key::returnKey);
  EXPECT_EQ(modes->mode(gym.id)->title, "Gymnastics");
  EXPECT_FALSE(vm->modeCard());
  wait(0.5);

  // Reads the mode from the store again, because the local `gym` still carries the title it had
  // before saving.
  vm->setModeCard(ModeCardIntent::editing(*modes->mode(gym.id)));
  h->settle();
  wait(0.5);
  h->type("!");
  h->key(ui::Key::escape);
  EXPECT_FALSE(vm->modeCard());
  EXPECT_EQ(modes->mode(gym.id)->title, "Gymnastics");
  wait(0.5);

  vm->setModeCard(ModeCardIntent::editing(gym));
  h->settle();
  card()->edit([](ModeCardModel& m) { m.setName("Lift"); });
  // An equal intent must not rebuild the model, or "Lift" would be lost; the intent for Home below
  // does replace it, unsaved edit included.
  vm->setModeCard(ModeCardIntent::editing(gym));  // the same intent keeps the edit
  h->settle();
  EXPECT_EQ(card()->model.peek().name, "Lift");
  vm->setModeCard(ModeCardIntent::editing(HalvoMode::home()));
  h->settle();
  EXPECT_EQ(card()->model.peek().name, "Home");
  EXPECT_TRUE(h->exists(ui::test::byText("Edit Home")));
}

// A program opened or quit while the card shows adds or takes away its chip; a chosen one
// stays, quiet; once the card is gone nothing listens.
TEST_F(CardFixture, AProgramOpenedOrQuitWhileTheCardShowsChangesTheChips) {
  const auto studio = modes->createMode("Studio", {"org.gnome.Terminal"});
  running = {{"Terminal", "org.gnome.Terminal"}};
  show(ModeCardIntent::editing(studio));
  ASSERT_NE(card(), nullptr);
  // Terminal is both chosen and running, yet gets a single chip.
  EXPECT_EQ(card()->chips.peek().size(), 1u);

  running.push_back({"GIMP", "org.gimp.GIMP"});
  // The signal carries no list, so the card has to ask `runningApps` again; the list is therefore
  // changed before the signal is emitted.
  appsChanged.emit();
  wait(0.2);
  EXPECT_TRUE(h->exists(ui::test::byText("GIMP"))) << "a program opened meanwhile has no chip";

  running = {{"GIMP", "org.gimp.GIMP"}};
  appsChanged.emit();
  wait(0.2);
  const auto& chips = card()->chips.peek();
  ASSERT_EQ(chips.size(), 2u);
  const auto terminal = std::find_if(chips.begin(), chips.end(), [](const auto& c) { return c.bundle == "org.gnome.Terminal"; });
  ASSERT_NE(terminal, chips.end()) << "a chosen program that quit lost its chip";
  EXPECT_FALSE(terminal->running);

  vm->setModeCard(std::nullopt);
  wait(1.0);
  h.reset();
  // The fixture still holds `stage`, so the count cannot reach zero merely because that state was
  // destroyed; the connection itself must have been dropped.
  EXPECT_EQ(appsChanged.slotCount(), 0u) << "the card still listens after it went";
}

TEST_F(CardFixture, AppChipsShowTheirEntrysNameAndIconAndAnIdFoundNowhereNoIcon) {
  // A theme of one-colour icons: each chip's icon shows which file it came from.
  platform::testing::TempDir dir;
  auto write = [](const std::filesystem::path& p, const char* fill) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' fill='"
                     << fill << "'/></svg>";
  };
  const auto base = dir / "icons";
  std::filesystem::create_directories(base / "Mine");
  std::ofstream(base / "Mine/index.theme") << "[Icon Theme]\nName=Mine\nDirectories=apps\n\n"
                                              "[apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n";
  write(base / "Mine/apps/gimp.svg", "#ff2020");
  // The theme's generic icon is blue, a colour no chip here should show, so a fallback to it would
  // be visible in the pixels.
  write(base / "Mine/apps/application-x-executable.svg", "#2040ff");
  // This file lies outside the theme and is reached only by its full path, so Terminal tests a
  // path while GIMP tests a theme name.
  write(dir / "own/terminal.svg", "#20ff20");
  appIcon = AppIconImages::source(std::make_shared<AppIconImages>(platform::IconTheme("Mine", {base.string()})));
  const std::string terminalIcon = (dir / "own/terminal.svg").string();
  installed = [terminalIcon](const std::string& id) -> std::optional<ModeApps::Entry> {
    if (id == "org.gimp.GIMP") return ModeApps::Entry{"GIMP", id, "gimp"};
    if (id == "org.gnome.Terminal") return ModeApps::Entry{"Terminal", id, terminalIcon};
    return std::nullopt;
  };
  // The running entry names no icon, so Terminal's green has to come from the `installed` lookup.
  // GIMP is chosen and installed but not running, and the third id is found in neither place.
  running = {{"Terminal", "org.gnome.Terminal"}};
  const auto studio = modes->createMode("Studio", {"org.gimp.GIMP", "org.example.Gone"});
  show(ModeCardIntent::editing(studio));
  EXPECT_TRUE(h->writePNG(modeCardArtifact("card-app-icons.png")));

  struct Case {
    const char* text;  // the chip's name: the entry's, else the id
    int strongest;     // the icon's dominant channel: 0 red, 1 green, 2 blue
  };
  const Case cases[] = {{"GIMP", 0}, {"Terminal", 1}};
  for (const auto& c : cases) {
    const auto text = h->get(ui::test::byText(c.text)).frame();
    // The 12-point icon sits 5 points before the name.
    const auto px = h->pixel(text.minX() - 5 - 6, text.midY());
    const double channel[] = {px.r, px.g, px.b};
    for (int k = 0; k < 3; ++k) {
      if (k == c.strongest) continue;
      EXPECT_GT(channel[c.strongest], channel[k] + 0.2) << c.text << " channel " << k;
    }
  }
  // An app neither running nor installed gets no icon, not the theme's generic one.
  const auto gone = h->get(ui::test::byText("org.example.Gone")).frame();
  const auto px = h->pixel(gone.minX() - 5 - 6, gone.midY());
  EXPECT_LT(px.b, px.r + 0.2) << "a generic icon drawn before a chip found nowhere";
}
