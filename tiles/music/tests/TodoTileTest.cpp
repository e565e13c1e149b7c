// The to-do tile: the fitting of a seat to its sizes, the rows and columns each size shows,
// the faces by permission and content, a tick through the store (once, re-ordered, struck
// through) and a title tap that asks the to-do page to reveal it.
#include <gtest/gtest.h>

#include "platform/CalendarStore.hpp"
#include "tiles/music/TodoTile.hpp"
#include "tiles/tests/TileArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using Reminder = RemindersStore::Reminder;
using Face = TodoTile::Face;

// g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::vector<Reminder> todos(int open, int done = 0, int lists = 1) {
  std::vector<Reminder> out;
  for (int i = 0; i < open + done; ++i)
    out.push_back({"r" + std::to_string(i), (i < open ? "Open " : "Done ") + std::to_string(i), i >= open, double(1000 + i),
                   "List " + std::to_string(i % lists)});
  return out;
}
#pragma GCC diagnostic pop

TEST(TodoTileRules, FittingPlansColumnsAndFaces) {
  struct Fit {
    TileSize seat, fitted;
    TodoTile::Plan plan;
  };
  // A seat without a layout of its own falls back to a smaller one, 5 × 1 to 4 × 1 and 4 × 2 to 2
  // × 2, and the plan is asked for the fitted size. In each plan the first number is how many
  // to-dos are listed and the second how many columns they are spread over.
  const Fit fits[] = {
      {{1, 1}, {1, 1}, {0, 1, 16, 1, false}}, {{2, 1}, {2, 1}, {3, 1, 16, 1, false}}, {{3, 1}, {3, 1}, {5, 2, 16, 1, false}},
      {{4, 1}, {4, 1}, {5, 3, 16, 1, false}}, {{5, 1}, {4, 1}, {5, 3, 16, 1, false}}, {{1, 2}, {1, 2}, {5, 1, 22, 2, false}},
      {{2, 2}, {2, 2}, {5, 1, 19, 2, true}},  {{4, 2}, {2, 2}, {5, 1, 19, 2, true}},
  };
  for (const auto& f : fits) {
    SCOPED_TRACE(f.seat.text());
    EXPECT_EQ(TodoTile::fitted(f.seat), f.fitted);
    EXPECT_EQ(TodoTile::plan(f.fitted), f.plan);
  }
  // Reduces the columns to their lengths, so these checks cover how the to-dos are split and not
  // which one lands where.
  auto sizes = [](const std::vector<std::vector<Reminder>>& cols) {
    std::vector<std::size_t> out;
    for (const auto& c : cols) out.push_back(c.size());
    return out;
  };
  // An uneven split leaves the last column short, and columns that would be empty are left out: 2
  // to-dos over 3 columns give two columns of 1, not a third with nothing in it.
  EXPECT_EQ(sizes(TodoTile::columns(todos(5), 3)), (std::vector<std::size_t>{2, 2, 1}));
  EXPECT_EQ(sizes(TodoTile::columns(todos(2), 3)), (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(sizes(TodoTile::columns(todos(1), 2)), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(TodoTile::columns({}, 3).empty());

  using A = RemindersStore::Access;
  EXPECT_EQ(TodoTile::face(A::unknown, false, {2, 1}), Face::connect);
  // Refused access wins over an empty list, which would otherwise read as all clear.
  EXPECT_EQ(TodoTile::face(A::denied, true, {1, 1}), Face::denied);
  EXPECT_EQ(TodoTile::face(A::granted, true, {2, 2}), Face::allClear);
  EXPECT_EQ(TodoTile::face(A::granted, false, {1, 1}), Face::compact);
  EXPECT_EQ(TodoTile::face(A::granted, false, {3, 1}), Face::list);
  EXPECT_EQ(TodoTile::openCount(todos(2, 3)), 2);
}

// The tile over to-dos kept in memory; a tick reaches the task list behind the store.
struct TodoFaces : ::testing::Test {
  // The store is given this object's address, so it must be declared first and outlive the store.
  platform::MemoryCalendarStore tasks;
  std::shared_ptr<RemindersStore> store =
      std::make_shared<RemindersStore>(RemindersStore::Services{&tasks, nullptr, [] { return 0.0; }, [](const std::string&) {}, {}});
  void SetUp() override {
    tasks.setTaskLists({{"l0", "List 0", std::nullopt, true}}, "l0");
    store->refreshAccess();
  }
  // The store reads `list` back from its task list.
  void hold(const std::vector<Reminder>& list) {
    // Each task is filed under l0 whatever list name the reminder carries. Tests that tick use
    // this path because a tick needs a task behind the store to write to.
    std::vector<platform::CalendarTask> held;
    for (const auto& r : list) held.push_back({r.id, "l0", r.title, r.due, false, r.completed, 0.0, 0});
    tasks.setTasks(held);
  }
  bool completedInList(const std::string& id) const {
    // An unknown id also gives false, so a false result means "not completed" only where the test
    // has already seen the id as completed.
    for (const auto& t : tasks.tasks())
      if (t.identifier == id) return t.completed;
    return false;
  }
  std::unique_ptr<test::Harness> show(TileSize size, const std::string& name) {
    const auto s = testing::tileFaceSize(size);
    auto h = std::make_unique<test::Harness>(
        ZStack({View(Color{0.06, 0.06, 0.06, 1}), View(TodoTile{size, store}).frame(s.width, s.height, Alignment::topLeading())}), s);
    h->settle();
    h->advance(0.6);
    h->writePNG(testing::tileArtifact("todo-" + name + ".png"));
    return h;
  }
};

TEST_F(TodoFaces, EachSizeShowsItsRowsAndTheCountOnce) {
  struct Case {
    std::string name;
    TileSize size;
    int open, done, lists;
    std::vector<std::string> shown, absent;
  };
  // In the 2 × 2 case r0 to r3 are open in List 0 to List 3, and r6 is done in List 0. "List 0 1"
  // shows that a list's count leaves out done to-dos, and List 4, which holds only a done one,
  // gets no line at all.
  const Case cases[] = {
      {"2x1", {2, 1}, 7, 0, 1, {"Open 0", "Open 2", "7 left"}, {"Open 3"}},
      {"4x1", {4, 1}, 5, 0, 1, {"Open 0", "Open 4", "5 left"}, {}},
      {"3x1", {3, 1}, 1, 0, 1, {"Open 0", "1 left"}, {}},
      {"1x2", {1, 2}, 6, 0, 1, {"Open 4", "6 left"}, {"Open 5"}},
      {"2x2", {2, 2}, 4, 3, 6, {"Open 3", "Done 4", "List 0 1", "List 3 1"}, {"Done 5", "List 4 1", "List 4 0"}},
      {"1x1", {1, 1}, 2, 1, 1, {"2", "left", "Open 0"}, {"Open 1"}},
      {"1x1-only-done", {1, 1}, 0, 2, 1, {"0", "left", "All clear"}, {}},
      {"2x1-only-done", {2, 1}, 0, 2, 1, {"Done 0", "0 left"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the published list directly and leaves the task list empty, which is enough here
    // because nothing is ticked.
    store->reminders.set(todos(c.open, c.done, c.lists));
    auto h = show(c.size, c.name);
    for (const auto& t : c.shown) EXPECT_TRUE(h->exists(test::byText(t))) << t;
    for (const auto& t : c.absent) EXPECT_FALSE(h->exists(test::byText(t))) << t;
    // The search text starts with a space, so it finds "7 left" but not the 1 × 1 face, where the
    // number and the word are separate texts. That is why the check is at most one and not exactly
    // one.
    EXPECT_LE(h->findAll(test::byTextContaining(" left")).size(), 1u) << "one count label";
  }
  // On 4 × 1 the count ends the first row of the third column.
  store->reminders.set(todos(5));
  auto h = show({4, 1}, "4x1");
  const auto label = h->get(test::byText("5 left")).frame();
  // Five to-dos over three columns split 2, 2, 1, so Open 4 stands alone at the top of the third
  // column and the label must share its row.
  EXPECT_GT(label.minX(), h->get(test::byText("Open 4")).frame().minX()) << "in the last column";
  EXPECT_NEAR(label.midY(), h->get(test::byText("Open 4")).frame().midY(), 1);
}

TEST_F(TodoFaces, PermissionAndAllClearFaces) {
  struct Case {
    std::string name;
    RemindersStore::Access access;
    std::string line;
  };
  const Case cases[] = {{"connect", RemindersStore::Access::unknown, "Open Todo to connect Reminders"},
                        {"denied", RemindersStore::Access::denied, "No Reminders access"},
                        {"all-clear", RemindersStore::Access::granted, "All clear"}};
  for (const auto& c : cases) {
    store->access.set(c.access);
    // The list is empty in each case, so the access alone decides the line: without it, an empty
    // list must not claim that all is clear.
    store->reminders.set({});
    auto h = show({2, 1}, c.name);
    EXPECT_TRUE(h->exists(test::byText(c.line))) << c.name;
  }
}

TEST_F(TodoFaces, ATickWritesOnceAndMovesTheToDoBehindTheOpenOnes) {
  hold(todos(3, 1));
  auto h = show({1, 2}, "1x2-before-tick");
  // Several rows carry this label, and the tap lands on the first, r0.
  h->tap(test::byLabel("Mark done"));
  h->settle();
  EXPECT_TRUE(completedInList("r0"));
  const auto& now = store->reminders.peek();
  // Due dates are 1000 to 1003 for r0 to r3. After the tick the open r1 and r2 lead, then the done
  // ones follow by date, r0 before r3.
  EXPECT_EQ(now[0].id, "r1");
  EXPECT_EQ(now[2].id, "r0") << "ticked to-dos follow the open ones, by due date";
  EXPECT_EQ(now[3].id, "r3");
  h->advance(0.4);
  EXPECT_TRUE(h->exists(test::byText("2 left")));
  h->writePNG(testing::tileArtifact("todo-1x2-after-tick.png"));
  // Unticking brings it back.
  h->tap(test::byLabel("Mark not done"));
  h->settle();
  // Both r0 and r3 were done at this point. The tap reached r0 because its earlier due date puts
  // it first among them.
  EXPECT_FALSE(completedInList("r0"));
  h->tap(test::byText("Open 2"));
  EXPECT_EQ(store->revealTaskID.peek(), std::optional<std::string>("r2"));
  EXPECT_FALSE(store->toggleCompleted({"gone", "Gone", false})) << "a to-do no longer listed is not written";
}

// A click on a title marks its to-do and still reaches the stage's tap around the tile, the
// one that opens Todo; a check circle's click stays its own, and a drag marks nothing.
TEST_F(TodoFaces, ATitleClickMarksItsToDoAndReachesTheStage) {
  hold(todos(3, 0));
  int stageTaps = 0;
  const auto s = testing::tileFaceSize({1, 2});
  // The outer tap gesture plays the part of the stage. The rectangular content shape makes the
  // whole frame take clicks, not only the drawn text.
  test::Harness h(View(TodoTile{{1, 2}, store}).frame(s.width, s.height, Alignment::topLeading()).contentShape(Shape::rect()).onTapGesture([&] {
    ++stageTaps;
  }), s);
  h.settle();
  h.tap(test::byText("Open 1"));
  EXPECT_EQ(store->revealTaskID.peek(), std::optional<std::string>("r1"));
  EXPECT_EQ(stageTaps, 1) << "the stage opens Todo";
  h.tap(test::byLabel("Mark done"));
  EXPECT_EQ(stageTaps, 1) << "the check circle's click is its own";
  // The mark left by the earlier click has to be cleared, or the check after the drag would find
  // r1 still set.
  store->revealTaskID.set(std::nullopt);
  h.drag(test::byText("Open 2"), 30, 0);
  EXPECT_FALSE(store->revealTaskID.peek()) << "a drag over a title is no click";
}

}  // namespace
}  // namespace halvo
