/*
 * Checks how the widgets of a page are packed, saved and read back, against an in-memory defaults
 * store. A page shows its built-in widgets until an edit writes a save, and an edit either changes
 * the save or leaves it untouched and returns the reason. The log sink collects lines, so the
 * cases can tell a refusal that is reported from one that is kept quiet.
 */
#include <gtest/gtest.h>

#include "notch/SpacesStore.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;
using K = WidgetKind;
using S = WidgetSize;

namespace {

struct SpacesFixture : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ModeStore modes{*defaults, {HalvoMode::home(), HalvoMode::work()}};
  std::vector<std::string> lines;
  // Declared last because it is built from defaults and modes and its log callback writes to
  // lines. Members are built in order and destroyed in reverse, so those three outlive it.
  SpacesStore spaces{*defaults, modes, [this](const std::string& l) { lines.push_back(l); }};

  // Writes the bytes under the store's key without going through the store, which lets a case
  // plant a save that add() would not produce.
  void save(const std::string& id, const std::string& json) {
    defaults->set(SpacesStore::key(id), platform::Bytes(json.begin(), json.end()));
  }
};

// A wide widget fills a row, so four of them need four rows. rows() reports that count even though
// add() refuses a fourth row, so the limit belongs to the edit and not to the packing. An empty
// page still counts as one row.
TEST(SpacesLayoutRows, FirstFitOnFourColumns) {
  EXPECT_EQ(SpacesStore::rows({}), 1);
  // The built-in Home page packs into two rows, with weather, calendar beside music.
  EXPECT_EQ(SpacesStore::rows(SpacesStore::builtIn("home")), 2);
  EXPECT_EQ(SpacesStore::rows(SpacesStore::builtIn("work")), 2);
  // A later small widget fills a hole beside a large one.
  EXPECT_EQ(SpacesStore::rows({{K::music, S::large}, {K::weather, S::wide}, {K::notes, S::small}}), 3);
  EXPECT_EQ(SpacesStore::rows({{K::system, S::wide}, {K::codes, S::wide}, {K::drop, S::wide}, {K::cloud, S::wide}}), 4);
}

TEST_F(SpacesFixture, APageWithoutASaveShowsItsBuiltInPageAndAnAddSavesIt) {
  EXPECT_EQ(spaces.widgets("work"), SpacesStore::builtIn("work"));
  EXPECT_TRUE(spaces.widgets("code2").empty());
  ASSERT_EQ(spaces.add(K::codes, S::small, HalvoMode::work(), true), SpacesEditResult::done);
  auto expected = SpacesStore::builtIn("work");
  expected.push_back({K::codes, S::small});
  EXPECT_EQ(spaces.widgets("work"), expected);
  // The key is spelled out instead of taken from key(), so a change to the stored name, which
  // would lose existing pages, fails here.
  const auto stored = defaults->dataForKey("spaces.v1.work");
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::string(stored->begin(), stored->end()),
            R"([{"kind":"calendar","size":"L"},{"kind":"reminders","size":"M"},{"kind":"focus","size":"S"},)"
            R"({"kind":"notes","size":"S"},{"kind":"codes","size":"S"}])");
  EXPECT_TRUE(lines.empty());
}

TEST_F(SpacesFixture, RefusalsLeaveThePageAndLogOnceUntilAChange) {
  ASSERT_EQ(spaces.add(K::codes, S::small, HalvoMode::home(), true), SpacesEditResult::done);
  const auto before = defaults->dataForKey("spaces.v1.home");
  EXPECT_EQ(spaces.add(K::codes, S::small, HalvoMode::home(), true), SpacesEditResult::alreadyOnPage);
  EXPECT_EQ(spaces.add(K::codes, S::small, HalvoMode::home(), true), SpacesEditResult::alreadyOnPage);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo spaces: could not add codes to \u2039Home\u203A (it is already there; one of each per page)"});
  // The mode is not in the store's list, so this refusal has a reason of its own and adds the
  // second line; the repeated one before it added none.
  EXPECT_EQ(spaces.add(K::codes, S::small, {"travel", "Travel"}, true), SpacesEditResult::notAPage);
  EXPECT_EQ(defaults->dataForKey("spaces.v1.home"), before);
  ASSERT_EQ(spaces.add(K::notes, S::small, HalvoMode::home(), true), SpacesEditResult::done);
  EXPECT_EQ(spaces.add(K::codes, S::small, HalvoMode::home(), true), SpacesEditResult::alreadyOnPage);
  EXPECT_EQ(lines.size(), 3u) << "a successful change lets the same refusal be said again";
}

TEST_F(SpacesFixture, AFullPageAndAPartlyReadableSave) {
  save("home", R"([{"kind":"music","size":"W"},{"kind":"weather","size":"W"},{"kind":"calendar","size":"W"}])");
  EXPECT_EQ(spaces.add(K::codes, S::small, HalvoMode::home(), true), SpacesEditResult::full);
  EXPECT_EQ(lines.back(), "Halvo spaces: could not add codes S to \u2039Home\u203A (a fourth row would be needed)");

  save("work", R"([{"kind":"notes","size":"S"},{"kind":"notes","size":"M"},{"kind":"tea","size":"S"}])");
  // The second notes entry is a duplicate and "tea" is not a known kind. Reading keeps the first
  // notes widget and drops the rest, and the page is marked as read only in part.
  EXPECT_FALSE(spaces.saveReadsInFull("work"));
  EXPECT_EQ(spaces.widgets("work"), (std::vector<SpaceWidget>{{K::notes, S::small}}));
  const auto damaged = defaults->dataForKey("spaces.v1.work");
  // With the flag set, an add refuses to build on a partial reading, since saving it would lose
  // the entries that were dropped.
  EXPECT_EQ(spaces.add(K::codes, S::small, HalvoMode::work(), true), SpacesEditResult::unreadableSave);
  EXPECT_EQ(defaults->dataForKey("spaces.v1.work"), damaged) << "never written over";
  // Without the flag the add goes through and writes a clean save.
  EXPECT_EQ(spaces.add(K::codes, S::small, HalvoMode::work(), false), SpacesEditResult::done);
  EXPECT_TRUE(spaces.saveReadsInFull("work"));
  // A save that is not a widget list at all shows the built-in page and reads only in part.
  defaults->set("spaces.v1.home", std::string("music"));
  EXPECT_EQ(spaces.widgets("home"), SpacesStore::builtIn("home"));
  EXPECT_FALSE(spaces.saveReadsInFull("home"));
}

}  // namespace
