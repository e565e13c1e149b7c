// The to-dos over task lists in memory and in a folder of .ics files: what is shown, what
// is filed, ticked, trashed and restored, and what Halvo keeps of its own across a relaunch.
#include "features/notes/RemindersStore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/CalendarStore.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using Reminder = RemindersStore::Reminder;
// Every store made by the fixture sees this one frozen moment, so due dates and completion times
// can be written as offsets from it.
constexpr double now = 1'800'000'000;

// A task given a due date is also marked as having a time of day. The title is derived from the
// id, so tests can name a task by its id alone.
platform::CalendarTask task(std::string id, std::string list, std::optional<double> due = std::nullopt,
                            bool completed = false, std::optional<double> completedAt = std::nullopt) {
  std::string title = "task ";
  title += id;
  return platform::CalendarTask{id, std::move(list), title, due, due.has_value(), completed, completedAt, 0};
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
std::vector<std::string> ids(const std::vector<Reminder>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.id);
  return out;
}

// The task lists and the defaults outlive the stores made in a test. A second make() therefore
// finds what the first one kept, as after a relaunch.
struct Todos : ::testing::Test {
  platform::MemoryCalendarStore tasks;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> logged;

  Todos() { tasks.setTaskLists({{"inbox", "Inbox", platform::CalendarColor{1, 0, 0}, true}}, "inbox"); }

  // Without a background executor the first read is done by the time this returns, so tests can
  // check the to-dos at once. With one, the read waits until the test runs it.
  std::unique_ptr<RemindersStore> make(platform::CalendarStore& store, platform::Executor* background = nullptr,
                                       platform::RunLoop* loop = nullptr) {
    RemindersStore::Services s;
    s.store = &store;
    s.defaults = defaults.get();
    s.now = [] { return now; };
    s.log = [this](const std::string& line) { logged.push_back(line); };
    s.background = background;
    s.loop = loop;
    auto r = std::make_unique<RemindersStore>(std::move(s));
    // Settles access and starts the first read. A store that has not been through this has nothing
    // to show.
    r->refreshAccess();
    return r;
  }
  std::unique_ptr<RemindersStore> make() { return make(tasks); }
};

// The cap comes before the sort. The first eighty as returned are t0 to t79, due from now+1000
// down to now+921, so t79 leads and t0 closes them. Sorting first would have put t99 in front and
// dropped t3.
TEST_F(Todos, ShowsTheFirstEightyOpenSortedAndDropsTheHiddenOnesFromTheOrder) {
  std::vector<platform::CalendarTask> all;
  // Due dates run backwards so sorting visibly reorders what the service returned.
  for (int i = 0; i < 100; ++i) {
    std::string id = "t";
    id += std::to_string(i);
    all.push_back(task(id, "inbox", now + 1000 - i));
  }
  all.push_back(task("done6", "inbox", std::nullopt, true, now - 6 * 86400));
  // Eight days old, outside the seven-day window for completed to-dos. The six-day one is shown
  // after the open ones and does not count towards the eighty, hence 81.
  all.push_back(task("done8", "inbox", std::nullopt, true, now - 8 * 86400));
  tasks.setTasks(all);
  defaults->set("taskManualOrder", platform::PlistValue(platform::PlistArray{std::string("t95"), std::string("gone"),
                                                                            std::string("t3")}));
  auto store = make();
  const auto& shown = store->reminders();
  ASSERT_EQ(shown.size(), 81u);
  EXPECT_EQ(shown.front().id, "t79");
  EXPECT_EQ(shown[79].id, "t0");
  EXPECT_EQ(shown.back().id, "done6");
  // The order keeps only the to-dos shown: t95, hidden by the cap, goes with the id no to-do has.
  EXPECT_EQ(store->manualOrder(), (std::vector<std::string>{"t3"}));
  // The pruned order is written back to the defaults, not just held in memory.
  EXPECT_EQ(defaults->stringArrayForKey("taskManualOrder"), (std::vector<std::string>{"t3"}));
}

// The task files are read on the background: until that read has run nothing is published
// and the kept order is not pruned; it publishes what the files hold when it runs.
TEST_F(Todos, TheTasksAreReadOnTheBackgroundAndPublishedAfter) {
  ui::test::ManualExecutor background;
  tasks.setTasks({task("a", "inbox")});
  defaults->set("taskManualOrder", platform::PlistValue(platform::PlistArray{std::string("b"), std::string("gone")}));
  auto store = make(tasks, &background);
  // Access is known at once; just the reading of the tasks is put off.
  EXPECT_EQ(store->access(), RemindersStore::Access::granted);
  EXPECT_TRUE(store->reminders().empty()) << "nothing read on the loop";
  EXPECT_TRUE(store->lists().empty());
  EXPECT_EQ(store->manualOrder(), (std::vector<std::string>{"b", "gone"}));
  // Changed after the read was posted but before it runs. Both tasks are then shown, so the files
  // are looked at when the work runs.
  tasks.setTasks({task("a", "inbox"), task("b", "inbox")});
  ASSERT_TRUE(background.runAll());
  EXPECT_EQ(ids(store->reminders()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(store->lists(), (std::vector<std::string>{"Inbox"}));
  // Pruning takes out "gone" but does not add "a": a to-do enters the manual order when it is
  // moved.
  EXPECT_EQ(store->manualOrder(), (std::vector<std::string>{"b"}));

  // A store gone before its read runs is left alone.
  store->reload();
  store.reset();
  // True means the posted read was still there and did run, with its store already destroyed.
  EXPECT_TRUE(background.runAll());
}

// Runs the work posted to it when the test says, each on a thread of its own as the app's
// workers do, so an answer goes back through the loop.
struct RemindersWorkerByHand final : platform::Executor {
  std::deque<std::function<void()>> queued;
  void post(std::function<void()> work) override { queued.push_back(std::move(work)); }
  bool runAll() {
    // Noted before the loop empties the queue, so the result tells whether there was work at the
    // start. Work that posts more work has that run too, in the same call.
    const bool any = !queued.empty();
    while (!queued.empty()) {
      // Taken off the queue before it runs, so whatever it posts joins a queue that no longer
      // holds it.
      auto work = std::move(queued.front());
      queued.pop_front();
      // Joined at once: the work runs off the test's thread, as the store expects, but one piece
      // at a time and in a fixed order.
      std::thread(std::move(work)).join();
    }
    return any;
  }
};

// A read that answers after a write it did not see publishes nothing: the to-do just filed
// and put on top stays shown and keeps its place until the newer read answers.
TEST_F(Todos, AReadOvertakenByAWritePublishesNothing) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  RemindersWorkerByHand background;
  tasks.setTasks({task("a", "inbox")});
  auto store = make(tasks, &background, &loop);
  // This read saw just "a". Its answer has to cross the loop, which has not run yet, so the write
  // below comes in between.
  ASSERT_TRUE(background.runAll());  // read, its answer waiting on the loop
  const auto filed = store->add("call mum");
  ASSERT_TRUE(filed);
  // A copy, so the reminder handed to moveToTop stays put whatever the call does to the store's
  // own list.
  const auto all = store->reminders();
  store->moveToTop(*std::ranges::find(all, *filed, &Reminder::id));
  loop.runUntilIdle();
  // "a" is missing because no read has been published yet. Had the older answer gone through, the
  // new to-do would have vanished and been pruned from the order.
  EXPECT_EQ(ids(store->reminders()), (std::vector<std::string>{*filed})) << "the older read's answer is dropped";
  EXPECT_EQ(store->manualOrder(), (std::vector<std::string>{*filed}));
  // Runs the newer read, queued after the write, which sees both tasks.
  ASSERT_TRUE(background.runAll());
  loop.runUntilIdle();
  // The manual order is kept apart from the published list: the filed to-do is on top there, yet
  // comes second here.
  EXPECT_EQ(ids(store->reminders()), (std::vector<std::string>{"a", *filed}));
  EXPECT_EQ(store->manualOrder(), (std::vector<std::string>{*filed}));
}

// Seven days back is by the calendar: across the spring change the window starts at the
// same clock time a week ago, an hour short of 7 × 86,400 seconds.
TEST_F(Todos, TheCompletedWindowGoesBackSevenCalendarDaysAcrossADaylightSavingChange) {
  const char* old = std::getenv("TZ");
  // Copied, since the setenv below may overwrite or release the text that getenv points to.
  const std::string saved = old ? old : "";
  setenv("TZ", "America/New_York", 1);
  tzset();
  std::tm noon{};
  // The C library counts years from 1900 and months from 0, so 2 is March.
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 2;
  noon.tm_mday = 10;  // two days after the clocks went forward
  noon.tm_hour = 12;
  // Lets mktime decide whether daylight saving is in force, which it is on this date in New York.
  noon.tm_isdst = -1;
  const double at = double(std::mktime(&noon));
  const double weekBack = at - 7 * 86400 + 3600;  // 3 March, 12:00 EST
  tasks.setTasks({task("atStart", "inbox", std::nullopt, true, weekBack),
                  task("beforeStart", "inbox", std::nullopt, true, weekBack - 1800)});
  // Built by hand because the fixture's make() would fix the time at its own constant.
  RemindersStore::Services services;
  services.store = &tasks;
  services.defaults = defaults.get();
  services.now = [at] { return at; };
  services.log = [this](const std::string& line) { logged.push_back(line); };
  RemindersStore store(std::move(services));
  store.refreshAccess();
  const auto shown = ids(store.reminders());
  // The zone belongs to the whole process, so it is put back before the check, and removed again
  // if it was not set before.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  EXPECT_EQ(shown, std::vector<std::string>{"atStart"}) << "half an hour before 12:00 a week ago is out";
}

TEST_F(Todos, ListsByKeyColoursAndOrder) {
  tasks.setTaskLists({{"a", "Work", std::nullopt, true},
                      {"b", "work ", platform::CalendarColor{0, 0, 1}, true},
                      {"c", "Home", platform::CalendarColor{2, -1, 0.5}, true}},
                     "a");
  tasks.setTasks({task("late", "a", now + 50), task("undated", "b"), task("early", "c", now + 10),
                  task("same1", "a", now + 50)});
  auto store = make();
  // Lists whose names differ by case or outer spaces count as one, shown under the name that comes
  // first: "Work" and "work " give "Work".
  EXPECT_EQ(store->lists(), (std::vector<std::string>{"Work", "Home"}));
  // "Work" has no colour of its own, so the merged list takes the blue of "work ".
  EXPECT_EQ(store->listColour("WORK"), (platform::CalendarColor{0, 0, 1}));
  EXPECT_EQ(store->listColour("home"), (platform::CalendarColor{1, 0, 0.5}));  // clamped
  EXPECT_EQ(store->listColour("\u00a0HOME\u3000\u2028"), (platform::CalendarColor{1, 0, 0.5})) << "keys trim wide spaces";
  struct Key {
    const char* name;
    const char* key;
  };
  // A key is the name trimmed and put in lower case, beyond ASCII too. It is not folded further:
  // "ß" stays as it is and does not become "ss". A name of spaces gives an empty key.
  for (const auto& k : {Key{"\u00a0Work\u3000\u2028", "work"}, Key{"\u00c9COLE", "\u00e9cole"}, Key{"Stra\u00dfe", "stra\u00dfe"},
                        Key{"\u00a0\u3000", ""}})
    EXPECT_EQ(RemindersStore::listKey(k.name), k.key) << k.name;
  EXPECT_EQ(ids(store->reminders()), (std::vector<std::string>{"early", "late", "same1", "undated"}));
  EXPECT_EQ(store->reminders()[0].listName, "Home");
  // A to-do takes the colour of the very list it sits in. "late" is in the first Work, which has
  // none, so it gets the fallback although the merged list is blue.
  EXPECT_EQ(store->reminders()[1].listColor, RemindersStore::fallbackGreen);
}

// refreshAccess may ask the user when nothing has been decided; syncAccess just reads the status,
// so it stays unknown there. Write-only access counts as denied, and a decided status is not
// changed by the answer a request would get.
TEST_F(Todos, AccessFollowsTheStore) {
  struct Case {
    platform::CalendarAuthorization status;
    bool grant;
    RemindersStore::Access refreshed, synced;
  };
  using A = platform::CalendarAuthorization;
  using R = RemindersStore::Access;
  const Case cases[] = {{A::notDetermined, true, R::granted, R::unknown},
                        {A::notDetermined, false, R::denied, R::unknown},
                        {A::writeOnly, true, R::denied, R::denied},
                        {A::denied, true, R::denied, R::denied},
                        {A::fullAccess, true, R::granted, R::granted}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.status));
    tasks.setAuthorization(c.status);
    tasks.answerRequests(c.grant);
    // The defaults, the log, the background and the loop are left out here, so the store has to
    // manage without them.
    RemindersStore::Services s{&tasks, nullptr, [] { return now; }, {}, {}};
    RemindersStore synced(s);
    synced.syncAccess();
    EXPECT_EQ(synced.access(), c.synced);
    // Sets the status once more, so both stores start from the same one.
    tasks.setAuthorization(c.status);
    RemindersStore refreshed(s);
    refreshed.refreshAccess();
    EXPECT_EQ(refreshed.access(), c.refreshed);
  }
}

TEST_F(Todos, FilingTickingTrashingAndRestoring) {
  auto store = make();
  // The list is matched by its key, so odd case and spaces still file into Inbox rather than make
  // a new list.
  const auto id = store->add("call the bank", std::string(" INBOX "), now + 3600, true);
  ASSERT_TRUE(id);
  ASSERT_EQ(store->reminders().size(), 1u);
  EXPECT_EQ(store->reminders()[0].listName, "Inbox");
  EXPECT_TRUE(store->reminders()[0].dueHasTime);

  EXPECT_TRUE(store->toggleCompleted(store->reminders()[0]));
  EXPECT_TRUE(tasks.tasks()[0].completed);
  EXPECT_EQ(tasks.tasks()[0].completedAt, now);
  EXPECT_TRUE(store->reminders()[0].completed);

  EXPECT_TRUE(store->trashReminder(store->reminders()[0]));
  EXPECT_TRUE(tasks.tasks().empty());
  ASSERT_EQ(store->trash().size(), 1u);
  const auto entry = store->trash()[0];
  // The trash entry has an id of its own, not that of the to-do it came from.
  EXPECT_NE(entry.id, *id);

  // Back as a new, open to-do; its list, due and time kept.
  EXPECT_TRUE(store->restore(entry));
  EXPECT_TRUE(store->trash().empty());
  ASSERT_EQ(tasks.tasks().size(), 1u);
  EXPECT_NE(tasks.tasks()[0].identifier, *id);
  EXPECT_FALSE(tasks.tasks()[0].completed);
  EXPECT_EQ(tasks.tasks()[0].due, now + 3600);

  // A gone to-do cannot be ticked, and says so.
  Reminder ghost = store->reminders()[0];
  ghost.id = "nowhere";
  EXPECT_FALSE(store->toggleCompleted(ghost));
  EXPECT_EQ(logged.back(), "Halvo reminders: a to-do was not ticked (it is no longer in Reminders)");
}

// A list's to-dos, open and done, go to the trash together; one Reminders keeps stays, and
// the list and the other lists' to-dos are left as they are.
TEST_F(Todos, DeletingAListsToDosTrashesThemAndKeepsWhatRemindersRefused) {
  tasks.setTaskLists({{"inbox", "Inbox", std::nullopt, true}, {"work", "Work", std::nullopt, true}}, "inbox");
  tasks.setTasks({task("a", "work"), task("b", "work", std::nullopt, true, now - 60), task("c", "work"), task("d", "inbox")});
  auto store = make();
  // The result is the number of to-dos that could not be deleted, so 0 is full success. The
  // completed one goes as well.
  EXPECT_EQ(store->deleteTodos(" WORK "), 0);
  EXPECT_EQ(ids(store->reminders()), std::vector<std::string>{"d"});
  ASSERT_EQ(store->trash().size(), 3u);
  EXPECT_EQ(store->lists(), (std::vector<std::string>{"Inbox", "Work"})) << "the list stays";
  EXPECT_TRUE(logged.empty());

  tasks.setTasks({task("e", "inbox"), task("f", "inbox")});
  // The tasks were swapped behind the store's back, and it works from what it last read, so it
  // must read again.
  store->reload();
  // Fails one write and no more: of the two to-dos the first is refused and the second still goes.
  // The trash grows from 3 to 4, and the result is 1.
  tasks.failNextWrite("the disk said no");
  EXPECT_EQ(store->deleteTodos("Inbox"), 1);
  EXPECT_EQ(store->reminders().size(), 1u) << "the refused one stays";
  EXPECT_EQ(store->trash().size(), 4u) << "and stays out of the trash";
  EXPECT_EQ(logged, std::vector<std::string>{"Halvo reminders: a to-do was not deleted (the disk said no)"});
}

TEST_F(Todos, ATypedNewListIsMadeAndNoListToFileIntoRefusesFiling) {
  auto store = make();
  // The name matches no list, so one is made, with the outer spaces trimmed off.
  ASSERT_TRUE(store->add("buy paint", std::string("  Garden ")));
  EXPECT_EQ(store->lists(), (std::vector<std::string>{"Inbox", "Garden"}));
  EXPECT_EQ(store->makeList("garden"), "Garden");  // the existing one, nothing made
  EXPECT_EQ(tasks.taskLists().size(), 2u);
  // A blank name makes no list.
  EXPECT_FALSE(store->makeList("   "));

  // Lists, but none to file into: refused, nothing made.
  tasks.setTaskLists({{"shared", "Shared", platform::CalendarColor{0, 0, 1}, false}}, std::nullopt);
  EXPECT_FALSE(store->add("lost"));
  EXPECT_EQ(tasks.taskLists().size(), 1u);
  EXPECT_EQ(logged.back(),
            "Halvo reminders: a to-do was not saved (no list to file it into: no Reminders access, or no default list)");
  // The batch is refused as a whole and hands the titles back in their order, so the caller can
  // keep them.
  const auto batch = store->addAll({"a", "b"});
  EXPECT_TRUE(batch.saved.empty());
  EXPECT_EQ(batch.unsaved, (std::vector<std::string>{"a", "b"}));
}

// A home with no lists at all: the first to-do, or batch, makes the list it lands in, once.
TEST_F(Todos, WithNoListsAtAllTheFirstToDoMakesItsList) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "a batch" : "one to-do");
    // A new folder for each pass, so the second also starts with no lists.
    platform::testing::TempDir home;
    auto folder = platform::makeFolderCalendarStore(home / "calendars", nullptr, {});
    auto store = make(*folder);
    ASSERT_TRUE(store->lists().empty());
    if (batch) EXPECT_EQ(store->addAll({"milk", "eggs"}).saved.size(), 2u);
    else EXPECT_TRUE(store->add("milk"));
    EXPECT_EQ(store->lists(), std::vector<std::string>{std::string(RemindersStore::kFirstListName)});
    EXPECT_TRUE(store->add("bread"));
    EXPECT_EQ(folder->taskLists().size(), 1u) << "the list is made once";
    // The batch pass holds milk, eggs and bread; the single one milk and bread.
    EXPECT_EQ(store->reminders().size(), batch ? 3u : 2u);
  }
}

// A title the store refuses stays unsaved alone: the others are filed, in order.
TEST_F(Todos, ABatchFilesEveryTitleTheStoreTakesAndReportsTheOthers) {
  struct Case {
    const char* name;
    std::vector<std::string> refused;
    std::vector<std::string> saved, unsaved;
  };
  const Case cases[] = {
      {"one in the middle", {"two"}, {"one", "three"}, {"two"}},
      {"the first and the last", {"one", "three"}, {"two"}, {"one", "three"}},
      {"every one", {"one", "two", "three"}, {}, {"one", "two", "three"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own task lists, as the refusals set on them would otherwise carry over to
    // the next.
    platform::MemoryCalendarStore lists;
    lists.setTaskLists({{"inbox", "Inbox", platform::CalendarColor{1, 0, 0}, true}}, "inbox");
    for (const auto& title : c.refused) lists.refuseTaskTitled(title, "the disk said no");
    auto store = make(lists);
    const auto batch = store->addAll({"one", "two", "three"});
    std::vector<std::string> savedTitles;
    // Each saved entry pairs the new id with its title. Undo takes these same pairs.
    for (const auto& [id, title] : batch.saved) savedTitles.push_back(title);
    EXPECT_EQ(savedTitles, c.saved);
    EXPECT_EQ(batch.unsaved, c.unsaved);
    std::vector<std::string> kept;
    for (const auto& t : lists.tasks()) kept.push_back(t.title);
    EXPECT_EQ(kept, c.saved) << "what was reported saved is what the lists hold";
    EXPECT_EQ(store->reminders().size(), c.saved.size());
    if (!batch.saved.empty()) {
      EXPECT_EQ(store->undoQuickAdd(batch.saved), "Undone");
    }
  }
}

TEST_F(Todos, ABatchIsFiledWholeOrNotAtAllAndUndoneWhileUnchanged) {
  auto store = make();
  // The batch is committed by one write, so its failure loses all three titles. A single refused
  // title, as in the test above, costs just itself.
  tasks.failNextWrite("the commit failed");
  auto batch = store->addAll({"one", "two", "three"});
  EXPECT_TRUE(batch.saved.empty());
  EXPECT_EQ(batch.unsaved.size(), 3u);
  EXPECT_TRUE(tasks.tasks().empty());

  batch = store->addAll({"one", "two", "three"});
  ASSERT_EQ(batch.saved.size(), 3u);
  EXPECT_EQ(store->reminders().size(), 3u);
  EXPECT_EQ(store->undoQuickAdd(batch.saved), "Undone");
  EXPECT_TRUE(tasks.tasks().empty());

  batch = store->addAll({"one", "two"});
  // Ticks "one", the first of the batch. Undo then leaves it and removes "two", hence 1 of 2.
  EXPECT_TRUE(store->toggleCompleted(store->reminders()[0]));
  EXPECT_EQ(store->undoQuickAdd(batch.saved), "Undid 1 of 2, the rest changed");
  EXPECT_EQ(store->undoQuickAdd({batch.saved[0]}), "The to-do changed, kept it");
  // An empty list has nothing that could have changed, so it counts as undone.
  EXPECT_EQ(store->undoQuickAdd({}), "Undone");
}

TEST_F(Todos, TrashKeepsTheNewestFiftyAndBothKeptListsSurviveARelaunch) {
  auto store = make();
  std::vector<std::string> filed;
  auto title = [](int i) {
    std::string t = "todo ";
    t += std::to_string(i);
    return t;
  };
  for (int i = 0; i < 51; ++i) filed.push_back(*store->add(title(i)));
  for (int i = 0; i < 51; ++i) store->trashReminder(Reminder{filed[std::size_t(i)], title(i)});
  ASSERT_EQ(store->trash().size(), 50u);
  EXPECT_EQ(store->trash().front().title, "todo 50");
  EXPECT_EQ(store->trash().back().title, "todo 1");

  const auto a = *store->add("a"), b = *store->add("b"), c = *store->add("c"), d = *store->add("d");
  // Moving down the list lands after the target: a, b, c, d becomes b, c, a, d. The whole list is
  // written into the order, not just the two to-dos named.
  store->move(a, c);
  EXPECT_EQ(store->manualOrder(), (std::vector<std::string>{b, c, a, d}));
  store->moveToTop(Reminder{d});
  // Repeated to show that a to-do already on top stays there and is not entered twice.
  store->moveToTop(Reminder{d});
  EXPECT_EQ(store->manualOrder(), (std::vector<std::string>{d, b, c, a}));

  const auto trash = store->trash();
  store.reset();
  // Reads the same defaults, so the trash and the order must have been stored as they changed.
  auto again = make();
  EXPECT_EQ(again->trash(), trash);
  EXPECT_EQ(again->manualOrder(), (std::vector<std::string>{d, b, c, a}));
}

TEST_F(Todos, MovesThatDoNothing) {
  tasks.setTaskLists({{"x", "X", std::nullopt, true}, {"y", "Y", std::nullopt, true}}, "x");
  tasks.setTasks({task("a", "x"), task("b", "x"), task("done", "x", std::nullopt, true, now), task("other", "y")});
  auto store = make();
  // In turn: onto itself, onto a completed to-do, a completed one onto an open one, across lists,
  // and onto an id that does not exist. None may leave even a partial order behind.
  for (auto [from, onto] : {std::pair{"a", "a"}, {"a", "done"}, {"done", "a"}, {"a", "other"}, {"a", "missing"}}) {
    store->move(from, onto);
    EXPECT_TRUE(store->manualOrder().empty()) << from << " onto " << onto;
  }
  // Moving up lands before the target, where moving down lands after it.
  EXPECT_EQ(RemindersStore::movedOrder({"a", "b", "c", "d"}, "d", "b"), (std::vector<std::string>{"a", "d", "b", "c"}));
}

// A move orders the list as the page shows it: those in the manual order first, the rest
// by due, undated last, whatever order the store published them in.
TEST_F(Todos, AMoveOrdersTheToDosOutsideTheManualOrderByTheirDue) {
  const std::vector<Reminder> given = {{"late", "late", false, now + 2 * 86400, "Inbox"},
                                       {"undated", "undated", false, std::nullopt, "Inbox"},
                                       {"early", "early", false, now + 86400, "Inbox"}};
  auto store = RemindersStore::makeStated(given, {"Inbox"}, "Inbox", {});
  // The page shows early, late, undated, so this is a move up and lands before "early". Taken in
  // the published order, late, undated, early, it would be a move down and end as late, early,
  // undated.
  store->move("undated", "early");
  EXPECT_EQ(store->manualOrder.peek(), (std::vector<std::string>{"undated", "early", "late"}));
}

TEST_F(Todos, StoredTrashReadsLeniently) {
  struct Case {
    const char* text;
    // None means the whole text is refused, which is different from a valid, empty trash. A
    // missing listName is enough for that; unknown keys are ignored.
    std::optional<std::size_t> entries;
  };
  const Case cases[] = {{R"([{"id":"1","title":"t","listName":"L"}])", 1},
                        {R"([{"id":"1","title":"t","listName":"L","due":100,"dueHasTime":false,"more":1}])", 1},
                        {R"([{"id":"1","title":"t"}])", std::nullopt},
                        {R"({"id":"1"})", std::nullopt},
                        {"[]", 0}};
  for (const auto& c : cases) {
    const auto decoded = RemindersStore::decodeTrash(c.text);
    ASSERT_EQ(decoded.has_value(), c.entries.has_value()) << c.text;
    if (decoded) {
      EXPECT_EQ(decoded->size(), *c.entries) << c.text;
    }
  }
  const auto plain = RemindersStore::decodeTrash(R"([{"id":"1","title":"t","listName":"L"}])");
  EXPECT_FALSE((*plain)[0].due);
  EXPECT_FALSE((*plain)[0].dueHasTime);
  // A stored value of the wrong type leaves the trash empty and the store working.
  defaults->set("taskTrash", platform::PlistValue(std::string("not data")));
  defaults->set("taskManualOrder", platform::PlistValue(std::int64_t(3)));
  auto store = make();
  EXPECT_TRUE(store->trash().empty());
  EXPECT_TRUE(store->manualOrder().empty());
}

TEST(TodoTrash, StoredCompactWithEachEntrysKeysInItsOwnOrder) {
  // Seconds since 2001 in the text; due and dueHasTime only when present.
  const std::vector<RemindersStore::Trashed> trash{{"B", "pay", "Home", 978307200.0 + 60, true},
                                                   {"A", "call", "Work", std::nullopt, std::nullopt}};
  const std::string text = RemindersStore::encodeTrash(trash);
  EXPECT_EQ(text, R"([{"id":"B","title":"pay","listName":"Home","due":60.0,"dueHasTime":true},)"
                  R"({"id":"A","title":"call","listName":"Work"}])");
  EXPECT_EQ(RemindersStore::decodeTrash(text), trash);
}

// Each call reports refusal in its own way: no id, false, the number of to-dos left in place, or
// the titles handed back. A batch logs one line with its count, not one for each title.
TEST_F(Todos, AStatedStoreRefusesEveryWriteWithOneLine) {
  auto store = RemindersStore::makeStated({Reminder{"r1", "stated", true, std::nullopt, "Inbox"}}, {"Inbox"}, "Inbox",
                                          [this](const std::string& line) { logged.push_back(line); });
  EXPECT_FALSE(store->add("x"));
  EXPECT_FALSE(store->toggleCompleted(store->reminders()[0]));
  EXPECT_FALSE(store->trashReminder(store->reminders()[0]));
  EXPECT_EQ(store->clearCompleted(), 1);
  EXPECT_EQ(store->deleteTodos("inbox"), 1);
  EXPECT_EQ(store->addAll({"a", "b"}).unsaved.size(), 2u);
  EXPECT_FALSE(store->makeList("New"));
  EXPECT_FALSE(store->deleteList("Inbox"));
  const std::string tail = " refused (this store holds stated reminders, and never writes this Mac's own)";
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "Halvo reminders: filing a to-do" + tail, "Halvo reminders: ticking a to-do" + tail,
                        "Halvo reminders: trashing a to-do" + tail, "Halvo reminders: clearing the completed to-dos" + tail,
                        "Halvo reminders: deleting a list's to-dos" + tail, "Halvo reminders: filing 2 to-do(s)" + tail, "Halvo reminders: making a list" + tail,
                        "Halvo reminders: deleting a list" + tail}));
  EXPECT_EQ(store->defaultListName(), "Inbox");
}

TEST_F(Todos, ASandboxedStoreWorksOnItsListsAlone) {
  auto store = RemindersStore::makeStated({}, {"Inbox"}, "Inbox");
  // Turns the refusals of a stated store into changes made to its own lists in memory. Nothing
  // reaches a calendar store, as none was given.
  store->sandboxed = true;
  const auto id = store->add("sketch", std::string("inbox"));
  ASSERT_TRUE(id);
  // The prefix marks an id the store made up itself, since there is no calendar store to give one.
  EXPECT_TRUE(id->starts_with("sandbox-"));
  EXPECT_EQ(store->reminders()[0].listName, "Inbox");
  EXPECT_TRUE(store->toggleCompleted(store->reminders()[0]));
  // None were left behind. The cleared to-do goes to the trash, as a deleted one does.
  EXPECT_EQ(store->clearCompleted(), 0);
  EXPECT_TRUE(store->reminders().empty());
  EXPECT_EQ(store->trash().size(), 1u);
  ASSERT_TRUE(store->add("plan", std::string("Inbox")));
  EXPECT_EQ(store->deleteTodos("INBOX"), 0);
  EXPECT_TRUE(store->reminders().empty());
  EXPECT_EQ(store->trash().size(), 2u);
}

// Each new set of lists keeps the composer's list one of them, written as the list is.
TEST_F(Todos, TheComposersListFollowsTheListsAsTheyChange) {
  auto store = RemindersStore::makeStated({}, {"Inbox", "Work"}, "Inbox");
  store->sandboxed = true;
  // The draft is taken out, changed and set back whole, so the fields not named here keep their
  // values.
  auto draft = store->composer->draft.peek();
  draft.list = " work";
  draft.text = "call back";
  store->composer->draft.set(draft);
  ASSERT_TRUE(store->makeList("Errands"));
  // Any change to the lists triggers this, even one that makes an unrelated list. The text of the
  // draft is left alone.
  EXPECT_EQ(store->composer->draft.peek().list, "Work") << "the list as the lists write it";
  EXPECT_EQ(store->composer->draft.peek().text, "call back");
  ASSERT_TRUE(store->deleteList("Work"));
  EXPECT_EQ(store->composer->draft.peek().list, std::nullopt) << "a list gone leaves the draft without one";
  ASSERT_TRUE(store->makeList("Later"));
  // Once the draft has lost its list, a new one appearing does not pick a list for it.
  EXPECT_EQ(store->composer->draft.peek().list, std::nullopt);
}

// The same road over .ics files: a folder per list, a VTODO per file.
TEST_F(Todos, TheFolderStoreKeepsTasksAsFiles) {
  platform::testing::TempDir home;
  const fs::path root = home / "calendars";
  auto folder = platform::makeFolderCalendarStore(root, nullptr, {});
  auto store = make(*folder);
  EXPECT_TRUE(store->lists().empty());  // the default calendar holds events, not tasks

  // Another program makes a task list.
  fs::create_directories(root / "inbox");
  std::ofstream(root / "inbox" / "displayname") << "Inbox";
  std::ofstream(root / "inbox" / "components") << "VTODO\n";
  // Another program's change is picked up by reading again.
  store->reload();
  EXPECT_EQ(store->lists(), std::vector<std::string>{"Inbox"});

  const auto batch = store->addAll({"milk", "eggs", "bread"});
  ASSERT_EQ(batch.saved.size(), 3u);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(root / "inbox"))
    if (e.path().extension() == ".ics") ++files;
  EXPECT_EQ(files, 3u);
  EXPECT_EQ(store->reminders().size(), 3u);

  const auto dated = store->add("dentist", std::nullopt, now + 86400, false);
  ASSERT_TRUE(dated);
  // Held in a variable because the iterator below points into it.
  const auto read = folder->tasks();
  const auto it = std::ranges::find(read, *dated, &platform::CalendarTask::identifier);
  ASSERT_NE(it, read.end());
  // Filed with a date but no time of day, and that difference has to survive being written to the
  // file and read back.
  EXPECT_FALSE(it->dueHasTime);
  EXPECT_TRUE(it->due);

  const auto milk = *std::ranges::find(store->reminders(), batch.saved[0].first, &Reminder::id);
  EXPECT_TRUE(store->toggleCompleted(milk));
  // The identifier is the file's path below the root, so it can be joined on directly.
  std::ifstream in(root / batch.saved[0].first);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("STATUS:COMPLETED"), std::string::npos);
  // A second check, not a repeat: the status line has no colon after COMPLETED, so this finds the
  // line with the completion time.
  EXPECT_NE(text.str().find("COMPLETED:"), std::string::npos);

  EXPECT_EQ(store->undoQuickAdd(batch.saved), "Undid 2 of 3, the rest changed");
  // What is left is the ticked milk, which undo kept because it had changed, and the dentist,
  // which was never part of the batch.
  EXPECT_EQ(folder->tasks().size(), 2u);
  // Identifiers from outside never reach beyond the lists.
  EXPECT_FALSE(folder->removeTask("../personal/x.ics"));
  EXPECT_FALSE(folder->removeTaskList(".."));
}

TEST_F(Todos, TheComposerFilesWithItsDueWordsAndEmptiesItsText) {
  auto store = make();
  // The zone and the language are fixed, so reading the due words does not depend on the machine's
  // settings.
  const auto cal = DueParser::Calendar::of("UTC", "en_US");
  store->composer->draft.set(TodoDraft{"call the bank tomorrow at 9", std::nullopt, TodoDraft::DueChoice::today, 5.0});
  const auto id = store->fileDraft(now, cal, "en_US");
  ASSERT_TRUE(id);
  const auto all = tasks.tasks();
  const auto filed = std::ranges::find(all, *id, &platform::CalendarTask::identifier);
  ASSERT_NE(filed, all.end());
  // The words "tomorrow at 9" are taken out of the title and give the to-do its date and time.
  EXPECT_EQ(filed->title, "call the bank");
  EXPECT_TRUE(filed->dueHasTime);
  // Filing clears the due choice and its stored time along with the text, so the next to-do does
  // not inherit them.
  EXPECT_EQ(store->composer->draft(), (TodoDraft{"", std::nullopt, TodoDraft::DueChoice::none, std::nullopt}));
  // Blank: nothing filed, the draft as it was.
  store->composer->draft.set(TodoDraft{"  ", "Inbox", TodoDraft::DueChoice::tomorrow, std::nullopt});
  // A text of spaces counts as blank. The choice of tomorrow is kept, so the user can go on typing
  // without setting it again.
  EXPECT_EQ(store->fileDraft(now, cal, "en_US"), std::nullopt);
  EXPECT_EQ(store->composer->draft().due, TodoDraft::DueChoice::tomorrow);
}

}  // namespace
}  // namespace halvo
