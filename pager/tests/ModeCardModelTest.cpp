/*
 * Drives the mode card's model through naming, creating, editing and deleting modes, then checks
 * how app chips are built and wrapped into rows. The model holds a draft, and save() and
 * deleteMode() carry it into the stores, panel and log sink passed to them. A test can therefore
 * change the stores between filling in the card and saving it, as happens when a mode is deleted
 * elsewhere. The chip tests need no stores, and where names must be measured they pass in a width
 * function, so the limits are plain numbers and not font metrics.
 */
#include <gtest/gtest.h>

#include "pager/ModeCardModel.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/UserDefaults.hpp"
#include "TestLog.hpp"

using namespace halvo;

namespace {
// Stores over one in-memory domain, and a panel that records what the card asks of it.
struct CardFixture : ::testing::Test {
  // Members are built in the order they are declared: both stores need the defaults, and the grid
  // also needs the list held by the mode store. Keep this order.
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults, [](const std::string&) {}};
  HomeGridStore grid{*defaults, modes.modes.peek()};
  std::vector<std::string> log;
  ModeLog sink = [this](const std::string& l) { log.push_back(l); };
  int closes = 0;
  // Stays empty until the panel is asked to start or stop arranging, so "not asked" differs from
  // "asked to stop".
  std::optional<bool> arranging;
  ModeCardPanel panel{[this] { ++closes; }, [this](bool on) { arranging = on; }};

  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& m : modes.modes.peek()) out.push_back(m.title);
    return out;
  }
  // Takes the same path as a user filling in a new card: name, then source, then save. The default
  // source is an empty stage.
  ModeCardModel::SaveResult create(const std::string& typed, ModeCardModel::Source source = {}) {
    ModeCardModel m;
    m.setName(typed);
    m.setSource(std::move(source));
    return m.save(modes, grid, panel, sink);
  }
};
}  // namespace

// Counting starts at the number of titles plus one and goes up while the name is taken. With
// "Home" and "mode 3" it starts at 3, finds that taken despite the lower case, and gives "Mode 4".
TEST(ModeCardNames, DefaultNameCountsFromTheTitlesAndSkipsTakenOnesInAnyCase) {
  const struct {
    std::vector<std::string> titles;
    std::string want;
  } cases[] = {
      {{"Home", "Work"}, "Mode 3"},
      {{"Home", "mode 3"}, "Mode 4"},
      {{"Home", "MODE 3", "Mode 4"}, "Mode 5"},
      {{"Mode 1"}, "Mode 2"},
      {{}, "Mode 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ModeCardModel::defaultName(c.titles), c.want);
}

// Leading spaces count towards the fourteen, so two spaces leave room for twelve letters. A
// carriage return and line feed become two spaces, not one. In the last case seven accented
// letters and a flag make eight characters, which leaves six for plain letters.
TEST(ModeCardNames, TypingKeepsFourteenCharactersTurnsLineBreaksToSpacesAndTrimsNothing) {
  const struct {
    std::string typed, want;
  } cases[] = {
      {"abcdefghijklmnopqrst", "abcdefghijklmn"},
      {"  ab", "  ab"},
      {"a\r\nb", "a  b"},
      {"  abcdefghijklmnop", "  abcdefghijkl"},
      // Fourteen user-perceived characters, not bytes: an accented e and a flag are one each.
      {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301\U0001F1EB\U0001F1F7abcdefgh",
       "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301\U0001F1EB\U0001F1F7abcdef"},
  };
  for (const auto& c : cases) {
    ModeCardModel m;
    // Armed by hand to show that typing a name cancels a pending delete.
    m.deleteArmed = true;
    m.setName(c.typed);
    EXPECT_EQ(m.name, c.want) << c.typed;
    EXPECT_FALSE(m.deleteArmed);
  }
}

// The name is cut while typing and trimmed on saving, in that order. "  abcdefghijklmnop" is first
// cut to two spaces and twelve letters, then loses the spaces; trimming first would have kept
// fourteen letters. Spaces between words stay.
TEST_F(CardFixture, CreatingNamesTheModeFromItsCleanedNameOrTheFirstFreeDefault) {
  const struct {
    std::string typed, want;
  } cases[] = {
      {"", "Mode 4"},
      {" \n \r ", "Mode 5"},
      {"  Deep   Work  ", "Deep   Work"},
      {"  abcdefghijklmnop", "abcdefghijkl"},
  };
  // The cases share one store, so their order matters: the mode made by the first is why the
  // second gets "Mode 5".
  for (const auto& c : cases) {
    const auto made = create(c.typed);
    ASSERT_EQ(made.kind, ModeCardModel::SaveResult::Kind::created);
    EXPECT_EQ(modes.mode(made.id)->title, c.want) << c.typed;
  }
}

TEST_F(CardFixture, CreatingMakesTheModeCurrentTurnsAutoOffClosesTheCardAndArranges) {
  // Auto is turned on first so that the checks below can see it go off, both in memory and in the
  // saved setting.
  modes.setAuto(true);
  const auto made = create("Gym");
  EXPECT_EQ(made.id.rfind("custom-", 0), 0u);
  EXPECT_EQ(modes.current().id, made.id);
  EXPECT_FALSE(modes.autoOn.peek());
  EXPECT_EQ(defaults->boolForKey("mode.auto"), false);
  EXPECT_EQ(closes, 1);
  // An optional that was never set does not equal true, so this also proves that the callback ran.
  EXPECT_EQ(arranging, true);
  EXPECT_TRUE(grid.seats(*modes.mode(made.id)).empty());
}

TEST_F(CardFixture, ACopyHasTheSourcesSeatsAndTheTwoStagesStayApart) {
  const auto home = HalvoMode::home();
  const auto before = grid.seats(home);
  // Stops the test here if there are no seats, since front() on an empty vector is undefined.
  ASSERT_FALSE(before.empty());
  const auto made = create("Copy", ModeCardModel::Source::copy("home"));
  const auto copy = *modes.mode(made.id);
  EXPECT_EQ(grid.seats(copy), before);
  // Changing the copy must leave Home's seats alone, which would fail if both modes shared one
  // stage.
  grid.unseat(before.front().tab, copy);
  EXPECT_EQ(grid.seats(home), before);
  EXPECT_NE(grid.seats(copy), before);
}

TEST_F(CardFixture, ACopyOfAModeDeletedMeanwhileStartsEmptyWithOneLine) {
  const auto gone = modes.createMode("Old \u2039x\u203A", {});
  // The source gets seats of its own, so an empty result can only come from its deletion.
  grid.setSeats(grid.seats(HalvoMode::home()), gone);
  ModeCardModel m;
  m.setName("N\u2039e\u203Aw");
  m.setSource(ModeCardModel::Source::copy(gone.id));
  modes.deleteMode(gone.id);
  log.clear();
  const auto made = m.save(modes, grid, panel, sink);
  ASSERT_EQ(made.kind, ModeCardModel::SaveResult::Kind::created);
  EXPECT_TRUE(grid.seats(*modes.mode(made.id)).empty());
  ASSERT_EQ(log.size(), 1u);
  // Angle quotes inside the name are logged as < and >, so the outer pair still marks where the
  // name starts and ends. The lost source is named by its id.
  EXPECT_EQ(log[0], "Halvo: \u2039N<e>w\u203A starts empty: the mode it was copying (" + gone.id + ") is gone");
}

TEST_F(CardFixture, EditingSavesAppsAndACustomTitleButNeverABuiltInsTitle) {
  const auto gym = modes.createMode("Gym", {});
  const struct {
    HalvoMode mode;
    std::string typed;
    std::string wantTitle;
  } cases[] = {
      {HalvoMode::work(), "Renamed", "Work"},
      {gym, "  Lift  ", "Lift"},
      {gym, "   ", "Lift"},  // an empty name keeps the old title
  };
  for (const auto& c : cases) {
    // The mode is read again from the store because c.mode is a snapshot from before the loop. The
    // third case depends on it: the title it keeps is "Lift", saved by the second.
    ModeCardModel m(modes.mode(c.mode.id));
    m.setName(c.typed);
    m.toggleApp("org.gnome.Terminal");
    const auto r = m.save(modes, grid, panel, sink);
    EXPECT_EQ(r, ModeCardModel::SaveResult::edited(c.mode.id));
    EXPECT_EQ(modes.mode(c.mode.id)->title, c.wantTitle) << c.typed;
    EXPECT_EQ(modes.mode(c.mode.id)->autoBundleIDs, std::vector<std::string>{"org.gnome.Terminal"});
    // Takes the app off again and saves, so the next case starts with an empty list. Otherwise its
    // toggle would remove the app and not add it.
    m.toggleApp("org.gnome.Terminal");
    (void)m.save(modes, grid, panel, sink);
  }
  // Work still counts as edited although its app list is back to what it was.
  EXPECT_EQ(modes.editedBuiltinRules().count("work"), 1u);
  // Only creating a mode leads on to arranging; saving an edit does not.
  EXPECT_FALSE(arranging.has_value());
}

TEST_F(CardFixture, SavingAModeDeletedElsewhereClosesTheCardAndCreatesNothing) {
  const auto gym = modes.createMode("Gym", {});
  ModeCardModel m(gym);
  // The card still holds its own copy of the mode, so save() has to notice the deletion by asking
  // the store.
  modes.deleteMode(gym.id);
  const auto count = modes.modes.peek().size();
  EXPECT_EQ(m.save(modes, grid, panel, sink), ModeCardModel::SaveResult::gone());
  EXPECT_EQ(modes.modes.peek().size(), count);
  EXPECT_EQ(closes, 1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "Halvo: the mode card cannot save " + gym.id + ": that mode is gone");
}

// The first toggle removes "a", leaving b and c. The second appends it at the end, since its old
// place is not remembered.
TEST_F(CardFixture, TogglingAnAppTwiceRestoresTheListButMovesItLast) {
  ModeCardModel m;
  m.apps = {"a", "b", "c"};
  m.toggleApp("a");
  m.toggleApp("a");
  EXPECT_EQ(m.apps, (std::vector<std::string>{"b", "c", "a"}));
}

// Deleting takes two presses with no edit between them. pressDelete() only reports the step
// reached, and the mode stays until deleteMode() is called.
TEST_F(CardFixture, DeleteArmsConfirmsAndIsRefusedForNewAndBuiltInModes) {
  const auto gym = modes.createMode("Gym", {});
  ModeCardModel m(gym);
  EXPECT_EQ(m.pressDelete(sink), ModeCardModel::DeleteStep::armed);
  m.setSource(ModeCardModel::Source::empty());  // any edit disarms
  EXPECT_FALSE(m.deleteArmed);
  EXPECT_EQ(m.pressDelete(sink), ModeCardModel::DeleteStep::armed);
  EXPECT_EQ(m.pressDelete(sink), ModeCardModel::DeleteStep::confirmed);
  // The mode is made current so that its deletion has to fall back to another one, here Home.
  modes.setManual(gym.id);
  EXPECT_TRUE(m.deleteMode(modes, panel, sink));
  EXPECT_FALSE(modes.mode(gym.id));
  EXPECT_EQ(modes.current().id, "home");
  EXPECT_EQ(arranging, false);
  EXPECT_FALSE(m.deleteMode(modes, panel, sink));  // gone now

  for (auto refused : {ModeCardModel(), ModeCardModel(HalvoMode::home())}) {
    // The copy shows that a refused press leaves the model unchanged.
    const auto copy = refused;
    EXPECT_EQ(refused.pressDelete(sink), ModeCardModel::DeleteStep::refused);
    EXPECT_EQ(refused, copy);
  }
  // Comparing the whole log also shows that arming, confirming and the successful delete write
  // nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"Halvo: the mode card cannot delete " + gym.id + ": built-in modes stay",
                                           "Halvo: the mode card refused a delete: a new mode is not a custom mode",
                                           "Halvo: the mode card refused a delete: home is not a custom mode"}));
}

TEST(ModeCardChips, ChosenAppsComeFirstThenRunningOnesEachByNameWithIdsBreakingTies) {
  const std::vector<ModeApps::Entry> running{{"Zed", "dev.zed"}, {"files", "org.b.Files"}, {"Files", "org.a.Files"},
                                             {"Zed again", "dev.zed"}};
  // Names and icons come from the entries; an entry with no Icon gets the generic icon, "",
  // and a chosen id with no entry gets none.
  const std::map<std::string, ModeApps::Entry> known{{"org.gimp.GIMP", {"GIMP", "org.gimp.GIMP", "gimp"}},
                                                     {"dev.zed", {"Zed Editor", "dev.zed", "/opt/zed/zed.png"}},
                                                     {"org.a.Files", {"Files", "org.a.Files"}}};
  // Chosen ids are trimmed, blanks are dropped and repeats are merged, leaving three. They sort by
  // name without regard to case, so Zed comes last of the chosen but still ahead of the running
  // Files. For dev.zed the first running entry gives the name, while the icon comes from the known
  // entry. The two Files differ only in case, so their ids decide the order.
  const auto chips = ModeCardModel::chips(running, {" org.gimp.GIMP ", "", "dev.zed", "org.gimp.GIMP", "gone.app"}, known);
  std::vector<std::tuple<std::string, std::string, bool, std::optional<std::string>>> got;
  for (const auto& c : chips) got.emplace_back(c.bundle, c.name, c.running, c.icon);
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, bool, std::optional<std::string>>>{
                     {"org.gimp.GIMP", "GIMP", false, "gimp"},
                     {"gone.app", "gone.app", false, std::nullopt},
                     {"dev.zed", "Zed", true, "/opt/zed/zed.png"},
                     {"org.a.Files", "Files", true, ""},
                     {"org.b.Files", "files", true, ""},
                 }));
  EXPECT_TRUE(ModeCardModel::chips({}, {}, known).empty());
  // The chip found nowhere measures 16 points past its name, the others 33.
  const auto name = [](const std::string&) { return 100.0; };
  // Chips are 5 points apart: 133 + 5 + 116 is 254, an exact fit. One point less moves the second
  // chip to a new row.
  EXPECT_EQ(ModeCardModel::chipRowCount({chips[0], chips[1]}, name, 133 + 5 + 116), 1);
  EXPECT_EQ(ModeCardModel::chipRowCount({chips[0], chips[1]}, name, 133 + 5 + 115), 2);
}

TEST(ModeCardChips, RowCountWrapsAtTheCardWidthWithAnExactFitOnOneRow) {
  auto chip = [](std::string name, bool icon = false) {
    return ModeCardModel::AppChip{name, name, icon ? std::optional<std::string>("x") : std::nullopt, true};
  };
  // A name of n letters is n points wide here.
  const auto width = [](const std::string& s) { return static_cast<double>(s.size()) - 0.5; };
  const double area = ModeCardModel::kChipAreaWidth;  // 339.047…: chips of 167 + 5 + 167 fill 339 < area
  const std::string w151(151, 'a');
  // No chips means no rows, while a chip wider than the card still takes one. With an icon, 184 +
  // 5 + 167 is 356, well past the width.
  const struct {
    std::vector<ModeCardModel::AppChip> chips;
    int want;
  } cases[] = {
      {{}, 0},
      {{chip(w151), chip(w151)}, 1},
      {{chip(w151), chip(w151), chip("a")}, 2},
      {{chip(w151, true), chip(w151)}, 2},  // the icon's 17 points push the second down
      {{chip(std::string(400, 'a'))}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ModeCardModel::chipRowCount(c.chips, width, area), c.want);
}

TEST(ChipRows, GreedyRowsKeepAnExactFitAndLetAWideChipStandAlone) {
  using Rows = std::vector<std::vector<std::size_t>>;
  // Rows hold indexes into the widths. Two chips of 100 with a gap of 5 need 205, so 204 puts each
  // on its own row. The first chip of a row is placed without a width check, which is why even a
  // limit of 0 gives one chip per row and not an empty row or an endless loop.
  const struct {
    std::vector<double> widths;
    double max;
    Rows want;
  } cases[] = {
      {{100, 100, 100}, 205, {{0, 1}, {2}}},
      {{100, 100, 100}, 204, {{0}, {1}, {2}}},
      {{300, 10}, 100, {{0}, {1}}},
      {{10, 10}, 0, {{0}, {1}}},
      {{}, 100, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ChipFlow::rows(c.widths, c.max, 5), c.want);
}

TEST(ChipRows, SettingsFramesWrapWithOneGapAndTopAlignRows) {
  using R = platform::Rect;
  // Three chips and two gaps of 6 need 312, so at 311 the third wraps to y = 26 + 6 = 32. In the
  // mixed case the tallest chip sets the row height, so the next row starts at 30 + 6 = 36 while
  // the shorter chip stays at y = 0. A chip wider than the limit keeps its full width.
  const struct {
    std::vector<platform::Size> sizes;
    double max;
    std::vector<R> want;
  } cases[] = {
      {{{100, 26}, {100, 26}, {100, 26}}, 312, {R{0, 0, 100, 26}, R{106, 0, 100, 26}, R{212, 0, 100, 26}}},
      {{{100, 26}, {100, 26}, {100, 26}}, 311, {R{0, 0, 100, 26}, R{106, 0, 100, 26}, R{0, 32, 100, 26}}},
      {{{26, 26}, {40, 30}, {50, 26}}, 80, {R{0, 0, 26, 26}, R{32, 0, 40, 30}, R{0, 36, 50, 26}}},
      {{{500, 26}}, 100, {R{0, 0, 500, 26}}},
  };
  for (const auto& c : cases) {
    const auto got = SettingsChipFlow::frames(c.sizes, c.max, 6);
    // Must stop the test on a mismatch, because the loop indexes both vectors by the size of the
    // first.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.want[i]) << i;
  }
}
