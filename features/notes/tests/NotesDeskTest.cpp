// The notes screen's model over a real notes store: opening, the new note typed into
// being, deleting with the selection moving on, filters and categories, and the rows.
#include "features/notes/NotesDesk.hpp"

#include <gtest/gtest.h>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

constexpr double kTenAM = 1'772'618'400;  // 2026-03-04 10:00 UTC

struct Desk : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::testing::TempDir home;
  QuickNotesStore store{loop, home / "notes.json"};
  NotesDesk desk;

  // Notes stored in the given order, each updated at the given time.
  std::vector<platform::Uuid> seed(std::vector<std::pair<std::string, double>> notes, std::string category = "General") {
    std::vector<QuickNotesStore::Note> list;
    std::vector<platform::Uuid> ids;
    for (const auto& [text, at] : notes) {
      list.push_back({platform::Uuid::random(), text, category, at, at});
      ids.push_back(list.back().id);
    }
    auto all = store.notes.peek();
    all.insert(all.end(), list.begin(), list.end());
    store.notes.set(all);
    return ids;
  }
};

TEST_F(Desk, OpensOnTheLatestNoteOrANewOne) {
  EXPECT_TRUE(desk.rows(store, kTenAM).empty());
  EXPECT_EQ(desk.effectiveSelection(store), std::nullopt);
  const auto ids = seed({{"A", kTenAM}, {"B", kTenAM + 3600}, {"C", kTenAM + 3600}});
  EXPECT_TRUE(desk.open(true, store));
  EXPECT_EQ(desk.selectedID(), ids[1]);  // the latest; of equals, the first stored
  EXPECT_FALSE(desk.open(false, store));
  const auto rows = desk.rows(store, kTenAM);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.front(), (NotesDesk::Row{desk.pending()->id, "New note", "Today", "No more text", true}));
  EXPECT_EQ(desk.pending()->category, "General");
  EXPECT_TRUE(desk.isPendingSelected());
}

TEST_F(Desk, TheNewNoteIsStoredByItsFirstCharacter) {
  seed({{"W note", kTenAM}}, "Work");
  desk.setFilter("Work", store);
  const auto id = desk.startNewNote();
  EXPECT_EQ(desk.pending()->category, "Work");
  desk.setText("", store);
  EXPECT_TRUE(desk.pending().has_value());
  desk.setText(" ", store);
  EXPECT_EQ(desk.pending(), std::nullopt);
  EXPECT_EQ(desk.selectedID(), id);
  ASSERT_EQ(store.notes().front().id, id);
  EXPECT_EQ(store.notes().front().text, " ");
  EXPECT_EQ(store.notes().front().category, "Work");
  EXPECT_EQ(store.notes().front().createdAt, store.notes().front().updatedAt);

  // Another category drops a pending note; "All" keeps it.
  desk.startNewNote();
  desk.setFilter(NotesDesk::all, store);
  EXPECT_TRUE(desk.pending().has_value());
  desk.setFilter("General", store);
  EXPECT_EQ(desk.pending(), std::nullopt);
}

TEST_F(Desk, DeletingMovesTheSelectionToTheRowInItsPlace) {
  const auto ids = seed({{"A", kTenAM}, {"B", kTenAM}, {"C", kTenAM}});
  desk.now = [] { return kTenAM; };
  desk.select(ids[1]);
  desk.remove(ids[1], store);
  EXPECT_EQ(desk.selectedID(), ids[2]);
  desk.remove(ids[2], store);
  EXPECT_EQ(desk.selectedID(), ids[0]);
  // Not the selected one: the selection stays.
  const auto more = seed({{"D", kTenAM}});
  desk.remove(more[0], store);
  EXPECT_EQ(desk.selectedID(), ids[0]);
  desk.remove(ids[0], store);
  EXPECT_EQ(desk.selectedID(), std::nullopt);
  // The pending note's id: dropped, the store not asked.
  const auto pending = desk.startNewNote();
  desk.remove(pending, store);
  EXPECT_EQ(desk.pending(), std::nullopt);
}

TEST_F(Desk, FiltersAndCategoriesKeepTheSelectionInView) {
  const auto work = seed({{"W", kTenAM}}, "Work");
  const auto general = seed({{"G", kTenAM}});
  desk.select(work[0]);
  desk.setFilter("General", store);
  EXPECT_EQ(desk.selectedID(), general[0]);  // the hidden selection falls back, written by reconcile
  desk.setFilter("Work", store);
  store.remove(work[0]);
  desk.reconcile(store);
  EXPECT_EQ(desk.filter(), NotesDesk::all);

  for (const char* refused : {"All", "General"}) {
    desk.removeCategory(refused, store);
    EXPECT_EQ(store.notes().size(), 1u) << refused;
  }
  desk.select(general[0]);
  desk.setCategory("   ", store);
  EXPECT_EQ(store.notes().front().category, "General");
  desk.setCategory("\u00a0\u3000\u2028", store);
  EXPECT_EQ(store.notes().front().category, "General");
  desk.filter.set("Home");
  desk.setCategory("\u3000Errands\u00a0\u2028", store);
  EXPECT_EQ(store.notes().front().category, "Errands");
  EXPECT_EQ(desk.filter(), NotesDesk::all);
}

TEST_F(Desk, RowsAreReusedTheSameDayAndRebuiltAfterMidnight) {
  seed({{"**Plan**\n- call Ana\n- book", kTenAM}});
  const auto morning = desk.rows(store, kTenAM);
  ASSERT_EQ(morning.size(), 1u);
  EXPECT_EQ(morning[0].name, "Plan");
  EXPECT_EQ(morning[0].preview, "call Ana");
  EXPECT_EQ(morning[0].day, "Today");
  EXPECT_EQ(desk.rows(store, kTenAM + 3600), morning);
  EXPECT_EQ(desk.rows(store, kTenAM + 86400)[0].day, "Yesterday");
  EXPECT_EQ(desk.rows(store, kTenAM + 5 * 86400)[0].day, "Mar 4");
  store.notes.set({});
  (void)desk.rows(store, kTenAM);
  EXPECT_EQ(desk.cachedRows(), 0u);
}

TEST_F(Desk, DaysTurnAtTheGivenCalendarsMidnight) {
  // 10:00 UTC is 19:00 in Tokyo, whose day turns at 15:00 UTC; UTC's turns nine hours later.
  seed({{"Plan", kTenAM}});
  const double beforeTokyoMidnight = kTenAM + 4.5 * 3600, afterTokyoMidnight = kTenAM + 5.5 * 3600;
  struct Case {
    const char* zone;
    const char* before;
    const char* after;
  };
  for (const auto& c : {Case{"UTC", "Today", "Today"}, Case{"Asia/Tokyo", "Today", "Yesterday"}}) {
    SCOPED_TRACE(c.zone);
    NotesDesk zoned;
    zoned.calendar = DueParser::Calendar::of(c.zone, zoned.locale);
    EXPECT_EQ(zoned.rows(store, beforeTokyoMidnight)[0].day, c.before);
    EXPECT_EQ(zoned.rows(store, afterTokyoMidnight)[0].day, c.after);  // the cached row rebuilt only for the new day
  }
}

}  // namespace
}  // namespace halvo
