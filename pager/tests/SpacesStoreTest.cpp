/*
 * Checks how widget pages are read from saved data, edited and written back. Reading tries the
 * page's own save first, then the 5.x save, then the 4.x ones, and ends at the defaults; whatever
 * it drops or alters becomes a note. Reading leaves the saved keys alone, and the first edit
 * writes the whole page under the new key while the older key stays as it was. The store follows
 * the mode store, so pages appear, get renamed and vanish with the modes. Edits answer with a
 * result code, and the log lines are compared word for word.
 */
#include <gtest/gtest.h>

#include "pager/SpacesStore.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;
using K = WidgetKind;
using S = WidgetSize;
using W = std::vector<SpaceWidget>;
namespace M = SpacesMigration;

namespace {
platform::Bytes bytes(const std::string& s) { return platform::Bytes(s.begin(), s.end()); }

// Fills only the page's own save, so data that cannot be read has no older save to fall back on
// and ends at the defaults.
M::Read readOwn(const std::string& json, const std::string& id = "home") {
  M::Saved saved;
  saved.spaces = platform::PlistValue(bytes(json));
  return M::read(id, saved);
}

struct StoreFixture : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  // Declared after defaults and before spaces: the store holds on to both, so it must be built
  // last and destroyed first.
  std::unique_ptr<ModeStore> modes = std::make_unique<ModeStore>(*defaults, [](const std::string&) {});
  std::vector<std::string> lines;
  std::unique_ptr<SpacesStore> spaces;
  // Kept out of the constructor so that a test can first put saved data or modes in place for the
  // store to find.
  void make() { spaces = std::make_unique<SpacesStore>(*defaults, *modes, [this](const std::string& l) { lines.push_back(l); }); }
  // Gives an empty string for a missing key as well as for empty data, so it cannot tell the two
  // apart.
  std::string stored(const std::string& key) {
    auto d = defaults->dataForKey(key);
    return d ? std::string(d->begin(), d->end()) : "";
  }
  int count(const std::string& part) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](auto& l) { return l.find(part) != std::string::npos; }));
  }
};
}  // namespace

TEST(SpacesMigrationTest, OwnSavesReadEntryByEntryWithNotes) {
  // An empty list is a valid save of an empty page, not a missing one. Of two equal kinds the
  // first stays, so music keeps M. Kind names are case-sensitive, and entries are counted from 1
  // in the notes. Even when all three entries are dropped, the source is still the page's own
  // save.
  struct Case {
    const char* json;
    W widgets;
    std::vector<std::string> notes;
  } cases[] = {
      {"[]", {}, {}},
      {R"([{"kind":"music","size":"M"},{"kind":"music","size":"S"}])", {{K::music, S::medium}},
       {"left out a second music (one of each per page)"}},
      {R"([{"kind":"notes","size":"L"},{"kind":"weather"}])", {{K::notes, S::medium}, {K::weather, S::small}},
       {"read notes L as M (Notes has no L face)", "read weather at S (its saved size (none) is not one this build knows)"}},
      {R"([{"kind":5,"size":"S"},5,{"kind":"Music","size":"S"}])", {},
       {"left out a saved widget of kind 5 (this build does not know it)", "left out saved entry 2 (5, not a widget)",
        "left out a saved widget of kind Music (this build does not know it)"}},
  };
  for (const auto& c : cases) {
    const auto r = readOwn(c.json);
    EXPECT_EQ(r.source, SpacesSource::saved) << c.json;
    EXPECT_EQ(r.widgets, c.widgets) << c.json;
    EXPECT_EQ(r.notes, c.notes) << c.json;
    M::Saved s;
    s.spaces = platform::PlistValue(bytes(c.json));
    // Any note means the save was not read in full. The store relies on this to refuse an edit
    // that would overwrite what it could not read.
    EXPECT_EQ(M::readsInFull(s), c.notes.empty()) << c.json;
  }
}

TEST(SpacesMigrationTest, UnreadableOwnSavesFallToTheOlderSaves) {
  // A list of module ids under the new key is not a widget list.
  auto r = readOwn(R"(["music","weather"])", "custom-1");
  EXPECT_EQ(r.source, SpacesSource::defaults);
  EXPECT_EQ(r.notes, (std::vector<std::string>{"could not read spaces.v1.custom-1 (19 bytes that are not a widget list); "
                                               "it stays as it is until this page is next edited"}));
  // A cut-off list, an object in place of a list, no bytes and bytes that are not text each leave
  // one note and give Home its defaults.
  for (const std::string& cut : std::vector<std::string>{"[{\"kind\":\"music\"", "{\"kind\":\"music\"}", "", "\xff\xfe"}) {
    r = readOwn(cut);
    EXPECT_EQ(r.widgets, SpacesLayout::defaults("home")) << cut;
    EXPECT_EQ(r.notes.size(), 1u);
  }
  M::Saved text;
  text.spaces = platform::PlistValue("music");
  // The 5.x save names tabs with sizes in cells. Now playing at 2 x 1 becomes music M; bluetooth
  // becomes batteries S, so batteryHealth finds that widget already there and folds into it;
  // settings has no widget.
  text.rack = platform::PlistValue(bytes(R"([{"tab":"nowPlaying","w":2,"h":1},{"tab":"bluetooth","w":1,"h":1},)"
                                         R"({"tab":"batteryHealth","w":1,"h":1},{"tab":"settings","w":1,"h":1}])"));
  r = M::read("work", text);
  EXPECT_EQ(r.source, SpacesSource::halvo5);
  EXPECT_EQ(r.widgets, (W{{K::music, S::medium}, {K::batteries, S::small}}));
  EXPECT_EQ(r.notes, (std::vector<std::string>{
                         "could not read spaces.v1.work (text where a widget list belongs); it stays as it is until this page is next edited",
                         "folded batteryHealth into the Batteries widget already on the page (one of each per page)",
                         "left out settings (it is not a widget in Halvo 6)"}));
  const auto seats = M::widgets(std::vector<Seat>{{NotchTab::todo, {1, 2}}, {NotchTab::shelf, {1, 1}}});
  EXPECT_EQ(seats.widgets, (W{{K::reminders, S::large}, {K::shelf, S::small}, {K::clipboard, S::small}}));
  EXPECT_EQ(seats.notes, (std::vector<std::string>{"todo 1x2 is reminders L (the nearest size Reminders comes in)"}));

  M::Saved v4;
  v4.loadout = platform::PlistValue(platform::PlistArray{"todo", "calendar", "notes", "shelf", "timer"});
  // A number cannot be a list of modules, so this key only leaves a note and the page is read from
  // the other 4.x save.
  v4.rackV1 = platform::PlistValue(7);
  r = M::read("custom-1", v4);
  EXPECT_EQ(r.source, SpacesSource::halvo4);
  EXPECT_EQ(r.notes.front(), "could not read rack.v1.custom-1 (a number where a list of module ids belongs); the 4.x key is left untouched");
  const auto encoded = M::encode({{K::music, S::medium}});
  // The text is compared exactly, so the order of the fields and the lack of spaces are part of
  // what is checked.
  EXPECT_EQ(std::string(encoded.begin(), encoded.end()), R"([{"kind":"music","size":"M"}])");
}

TEST_F(StoreFixture, OnlyAFiveXStageReadsAsHalvo5UntilTheFirstEdit) {
  const std::string rack = R"([{"h":2,"tab":"calendar","w":2},{"h":1,"tab":"todo","w":2}])";
  // Has to be saved before make(), or the store would start from the defaults.
  defaults->set("rack.v2.work", bytes(rack));
  make();
  EXPECT_EQ(spaces->sources.peek().at("work"), SpacesSource::halvo5);
  EXPECT_EQ(count("Halvo spaces: \u2039Work\u203A is read from its 5.x save until its first edit: calendar L, reminders M"), 1);
  // Showing a page read from an old save writes nothing; only an edit creates the new key.
  EXPECT_FALSE(defaults->object("spaces.v1.work"));
  // With no size given, notes goes in at S. The save then holds all three widgets, not just the
  // added one.
  EXPECT_EQ(spaces->add(K::notes, std::nullopt, HalvoMode::work(), false), SpacesEditResult::done);
  EXPECT_EQ(stored("spaces.v1.work"), R"([{"kind":"calendar","size":"L"},{"kind":"reminders","size":"M"},{"kind":"notes","size":"S"}])");
  EXPECT_EQ(stored("rack.v2.work"), rack);
  EXPECT_EQ(spaces->sources.peek().at("work"), SpacesSource::saved);
}

TEST_F(StoreFixture, EditsAndTheirRefusals) {
  make();
  const auto home = HalvoMode::home();
  // Where the line is null, only the result and the number of log lines are checked. Moving an
  // absent widget is an error of its own, while removing one counts as no change.
  struct Case {
    const char* name;
    std::function<SpacesEditResult()> edit;
    SpacesEditResult expected;
    const char* line;
  } cases[] = {
      {"size", [&] { return spaces->add(K::notes, S::large, home, false); }, SpacesEditResult::sizeNotAllowed,
       "Halvo spaces: could not add notes L to \u2039Home\u203A (Notes comes in S/M)"},
      {"again", [&] { return spaces->add(K::music, S::small, home, false); }, SpacesEditResult::alreadyOnPage,
       "Halvo spaces: could not add music to \u2039Home\u203A (it is already there; one of each per page)"},
      {"gone", [&] { return spaces->add(K::music, S::small, HalvoMode{"custom-9", "Gone", {}, false}, false); },
       SpacesEditResult::unknownPage, "Halvo spaces: could not add music to \u2039Gone\u203A (it is not one of the pages)"},
      {"full", [&] { return spaces->add(K::cloud, S::wide, home, false); }, SpacesEditResult::full,
       "Halvo spaces: could not add cloud W to \u2039Home\u203A (a fourth row would be needed)"},
      {"move", [&] { return spaces->move(K::notes, 0, home); }, SpacesEditResult::notOnPage, nullptr},
      {"own place", [&] { return spaces->move(K::music, 0, home); }, SpacesEditResult::unchanged, nullptr},
      {"remove absent", [&] { return spaces->remove(K::notes, home); }, SpacesEditResult::unchanged, nullptr},
  };
  // Home's defaults fill two rows, so this wide widget takes the last four cells. The refusals
  // below, and the one for a small cloud, depend on a full page; adding does not shrink the others
  // to make room.
  EXPECT_EQ(spaces->add(K::system, S::wide, home, false), SpacesEditResult::done);  // the third row
  for (const auto& c : cases) {
    // Each edit runs twice against this count, so a repeat that logged again would go over the
    // limit of one new line.
    const auto before = lines.size();
    EXPECT_EQ(c.edit(), c.expected) << c.name;
    if (c.line) {
      EXPECT_EQ(lines.back(), c.line) << c.name;
    }
    EXPECT_EQ(c.edit(), c.expected) << c.name;  // the same refusal is logged once
    EXPECT_LE(lines.size(), before + 1) << c.name;
  }
  EXPECT_EQ(spaces->add(K::cloud, S::small, home, false), SpacesEditResult::full);
  EXPECT_EQ(message(SpacesEditResult::full, K::cloud), "This space is full. Remove or shrink one first.");
  // Index 99 stops at the last place. This move is also what saves the page and lets the refusal
  // below be logged a second time.
  EXPECT_EQ(spaces->move(K::music, 99, home), SpacesEditResult::done);
  EXPECT_EQ(spaces->widgets(home).back().kind, K::music);
  EXPECT_EQ(spaces->add(K::music, S::small, home, false), SpacesEditResult::alreadyOnPage);  // said again after a save
  EXPECT_EQ(count("could not add music to \u2039Home"), 2);
}

TEST_F(StoreFixture, RemovingReseatsAndAnUnreadableSaveIsKeptFromTheOfferCard) {
  defaults->set("spaces.v1.home", bytes(R"([{"kind":"music","size":"S"},{"kind":"calendar","size":"S"},)"
                                        R"({"kind":"weather","size":"L"},{"kind":"shelf","size":"M"}])"));
  defaults->set("spaces.v1.work", bytes(R"([{"kind":"notes","size":"S"},{"kind":"notes","size":"S"}])"));
  make();
  EXPECT_EQ(spaces->remove(K::music, HalvoMode::home()), SpacesEditResult::done);
  // The store removes by the layout's re-seating rule and tells the user why the order changed.
  EXPECT_EQ(count("removed music; the rest would have taken 3 rows (2 before), so it is re-seated as weather L, calendar S, shelf M (2 rows)"), 1);
  EXPECT_EQ(count("Halvo spaces: \u2039Work\u203A: left out a second notes"), 1);
  const auto damaged = stored("spaces.v1.work");
  // The second notes was dropped on reading, so this save counts as not read in full. With the
  // last argument true the edit is refused and the stored bytes stay; with false, as below, it
  // goes ahead and the rewritten save holds one notes.
  EXPECT_EQ(spaces->add(K::codes, S::small, HalvoMode::work(), true), SpacesEditResult::unreadableSave);
  EXPECT_EQ(stored("spaces.v1.work"), damaged);
  EXPECT_EQ(spaces->add(K::codes, S::small, HalvoMode::work(), false), SpacesEditResult::done);
  EXPECT_EQ(stored("spaces.v1.work"), R"([{"kind":"notes","size":"S"},{"kind":"codes","size":"S"}])");
}

TEST_F(StoreFixture, PagesFollowTheModesAndRestoreCopyAndFirstRun) {
  make();
  const auto gym = modes->createMode("Gym", {});
  ASSERT_EQ(spaces->pageModes().size(), 4u);
  EXPECT_TRUE(spaces->widgets(gym).empty());
  EXPECT_EQ(spaces->copyWidgets(HalvoMode::work(), gym), SpacesEditResult::done);
  // The pages are equal after the first copy, so a second one reports no change.
  EXPECT_EQ(spaces->copyWidgets(HalvoMode::work(), gym), SpacesEditResult::unchanged);
  modes->updateMode(gym.id, "Gym 2", std::nullopt);
  EXPECT_EQ(spaces->pageModes().back().title, "Gym 2");
  modes->deleteMode(gym.id);
  EXPECT_EQ(spaces->pageModes().size(), 3u);
  // The deleted page leaves the live layouts, yet asking for its widgets still reads the saved
  // key, which holds the copy of Work. Copying onto it fails because it is no longer a page.
  EXPECT_FALSE(spaces->layouts.peek().contains(gym.id));
  EXPECT_EQ(spaces->widgets(gym), SpacesLayout::defaults("work"));  // the key stays
  EXPECT_EQ(spaces->copyWidgets(HalvoMode::work(), gym), SpacesEditResult::unknownPage);

  EXPECT_FALSE(spaces->restore(HalvoMode::work(), std::nullopt));  // built-in page again
  EXPECT_EQ(spaces->buildFirstRunHome({}).size(), 4u);
  EXPECT_EQ(count("the first run built Home from 0 pick(s): weather S, controls S, batteries S, focus S"), 1);

  // Case is ignored, so "space 3" counts as taken, and the answer is 4 although 1 and 2 are free.
  EXPECT_EQ(nextSpaceName({"Home", "space 3"}), "Space 4");
  EXPECT_EQ(nextSpaceName({}), "Space 1");
  EXPECT_EQ(unusedSpaceIdeas({"focus", "Travel"}), (std::vector<std::string>{"Meeting", "Study", "Night", "Stream"}));
  EXPECT_EQ(cleanSpaceName("Two\nlines", ""), "Two lines");
  // Names are cut to 14 characters. The fourteenth here is the space, which is trimmed after the
  // cut and leaves 13.
  EXPECT_EQ(cleanSpaceName("Abcdefghijklm nopqrst", ""), "Abcdefghijklm");
  // The cut counts characters, not bytes: these 14 letters take 18 bytes in UTF-8, and a byte cut
  // could split one of them.
  EXPECT_EQ(cleanSpaceName("Übergrößenträger-Club", ""), "Übergrößenträg");
  EXPECT_FALSE(cleanSpaceName("   ", ""));
  // The second argument is the present name; a name that comes out equal to it gives nothing, as
  // there is nothing to rename.
  EXPECT_FALSE(cleanSpaceName("Gym", "Gym"));
  // White space of every width trims, before and after the cut.
  EXPECT_EQ(cleanSpaceName("\u00a0Gym\u3000\u2028", ""), "Gym");
  EXPECT_EQ(cleanSpaceName("Abcdefghijklm\u00a0xyz", ""), "Abcdefghijklm");
  EXPECT_FALSE(cleanSpaceName("\u00a0\u3000\u2028", ""));
  // Trimming comes before the comparison, so added white space does not make a new name.
  EXPECT_FALSE(cleanSpaceName("\u3000Gym", "Gym"));
}
