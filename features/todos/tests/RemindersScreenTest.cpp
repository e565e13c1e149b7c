// The to-do page over task lists in memory, on the harness's clock: filing a typed to-do
// with its due chip, the tick's pause and leave, refusals under the composer, the details
// sheet's faces, clearing, the trash, dragging in "All", revealing a due to-do, and the
// states without access or to-dos. Pictures go to $HALVO_ARTIFACT_DIR/reminders/.
#include <gtest/gtest.h>

#include <algorithm>

#include "features/todos/tests/TodoPageFixture.hpp"
#include "kit/KeyRouter.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/PlateFlights.hpp"
#include "platform/Screens.hpp"

namespace halvo {
namespace {

using namespace ui;
using test::byLabel;
using test::byText;
using test::byTextContaining;
using todotest::artifact;
using todotest::kDay;
using todotest::kMonday;
using todotest::task;
using SmartList = RemindersStore::SmartList;

struct Page : todotest::TodoPage {};

TEST_F(Page, ATypedToDoShowsItsDueChipAndFilesOnTopOfTheDefaultList) {
  tasks.setTasks({task("inbox/1.ics", "inbox", "water the plants", kMonday + 3600)});
  open();
  typeInComposer("call mum friday 6pm");
  EXPECT_TRUE(h->exists(byText("Fri, 6:00 PM"))) << h->tree();
  EXPECT_TRUE(h->exists(byText("Inbox"))) << "the list chip names the default list while typing";
  advance(0.5);
  h->writePNG(artifact("composer-chips"));
  h->key(Key::returnKey);
  h->settle();
  const auto stored = tasks.tasks();
  const auto filed = std::ranges::find(stored, std::string("call mum"), &platform::CalendarTask::title);
  ASSERT_NE(filed, stored.end());
  EXPECT_EQ(filed->listID, "inbox");
  ASSERT_TRUE(filed->due);
  EXPECT_DOUBLE_EQ(*filed->due, kMonday + 4 * kDay + 8 * 3600) << "Friday 18:00";
  EXPECT_EQ(store->composer->draft.peek().text, "") << "the draft empties once filed";
  // "Today" was chosen (something is due today); the new to-do stands on top all the same.
  EXPECT_EQ(page->list.peek(), SmartList::today);
  ASSERT_FALSE(page->rows().empty());
  EXPECT_EQ(page->rows().front().reminder.title, "call mum");
  EXPECT_FALSE(h->exists(test::byId(ViewId("due-chip")))) << "the chip goes with the words";
  EXPECT_TRUE(h->exists(byText("Fri, 6:00 PM"))) << "the row's due line";
  advance(0.6);
  h->writePNG(artifact("filed-on-top"));
  // Spaces alone file nothing.
  typeInComposer("   ");
  h->key(Key::returnKey);
  h->settle();
  EXPECT_EQ(tasks.tasks().size(), stored.size());
  EXPECT_FALSE(page->refusal.peek());
}

TEST_F(Page, ATickStandsThenLeavesAndTheHeightIsHeldUntilItHasGone) {
  tasks.setTasks({task("inbox/1.ics", "inbox", "pay rent", kMonday + 3600), task("inbox/2.ics", "inbox", "buy milk", kMonday + 7200),
                  task("inbox/3.ics", "inbox", "book dentist", kMonday + 9000)});
  open();
  h->writePNG(artifact("list-today"));
  const double leave = springSettleTime(0.3, 0.84);
  h->tap(byLabel("Mark pay rent done"));
  h->settle();
  ASSERT_TRUE(tasks.tasks()[0].completed) << "the tick is written at once";
  EXPECT_EQ(page->ticked.peek().at("inbox/1.ics"), TickPhase::done);
  EXPECT_EQ(page->segmentCount(), 3) << "a row standing ticked still counts";
  EXPECT_EQ(page->completedCount(), 0);
  advance(0.2);
  h->writePNG(artifact("row-ticked"));
  // A second click on a waiting row changes nothing.
  h->tap(byLabel("Mark pay rent not done"));
  h->settle();
  EXPECT_TRUE(tasks.tasks()[0].completed);
  advance(RemindersScreenBody::tickPause - 0.2 - 0.05);
  EXPECT_EQ(page->ticked.peek().at("inbox/1.ics"), TickPhase::done);
  EXPECT_FALSE(page->held.peek());
  advance(0.1);
  EXPECT_EQ(page->ticked.peek().at("inbox/1.ics"), TickPhase::leaving);
  EXPECT_TRUE(page->held.peek()) << "the page keeps its height while the row collapses";
  EXPECT_EQ(page->segmentCount(), 2);
  EXPECT_EQ(page->completedCount(), 1);
  EXPECT_TRUE(page->leavingIDs().contains("row:inbox/1.ics"));
  advance(0.15);
  h->writePNG(artifact("row-leaving-midway"));
  advance(leave - 0.3);
  EXPECT_TRUE(page->ticked.peek().contains("inbox/1.ics")) << "still collapsing just before the leave time";
  advance(0.1);
  EXPECT_FALSE(page->ticked.peek().contains("inbox/1.ics"));
  EXPECT_FALSE(page->held.peek());
  EXPECT_EQ(rowIDs(), (std::vector<std::string>{"row:inbox/2.ics", "row:inbox/3.ics"}));
}

TEST_F(Page, UnderReducedMotionATickedRowLeavesInAQuickerCollapse) {
  reduceMotion = true;
  tasks.setTasks({task("inbox/1.ics", "inbox", "pay rent", kMonday + 3600), task("inbox/2.ics", "inbox", "buy milk", kMonday + 7200)});
  open();
  h->tap(byLabel("Mark pay rent done"));
  h->settle();
  advance(RemindersScreenBody::tickPause + 0.02);
  ASSERT_EQ(page->ticked.peek().at("inbox/1.ics"), TickPhase::leaving);
  advance(0.2);
  EXPECT_FALSE(page->ticked.peek().contains("inbox/1.ics")) << "gone 0.16 s into the collapse";
  EXPECT_FALSE(page->held.peek());
}

TEST_F(Page, UntickingACompletedRowBringsItBackAtOnceWithoutALeave) {
  tasks.setTasks({task("inbox/1.ics", "inbox", "old chore", kMonday - 3600, true), task("inbox/2.ics", "inbox", "new chore")});
  showCompleted = true;
  open();
  page->choose(SmartList::all);
  h->settle();
  h->tap(byLabel("Mark old chore not done"));
  h->settle();
  EXPECT_FALSE(tasks.tasks()[0].completed);
  EXPECT_TRUE(page->ticked.peek().empty());
  EXPECT_FALSE(page->held.peek());
}

TEST_F(Page, AFailedSaveStandsUnderTheComposerAndChooseAListLeadsToANewList) {
  tasks.setTaskLists({{"shared", "Shared", std::nullopt, false}}, std::nullopt);  // none to file into
  open();
  EXPECT_TRUE(h->exists(byText("All clear. Nothing on your list.")));
  h->writePNG(artifact("empty-no-list"));
  typeInComposer("call mum friday 6pm");
  EXPECT_TRUE(h->exists(byText("Default list"))) << "no list yet: the chip says so";
  h->key(Key::returnKey);
  h->settle();
  EXPECT_TRUE(tasks.tasks().empty());
  EXPECT_EQ(page->refusal.peek(), TodoRefusal::save());
  EXPECT_EQ(store->composer->draft.peek().text, "call mum friday 6pm") << "the words stay";
  ASSERT_TRUE(h->exists(byText("Reminders didn't save that to-do. Try another list.")));
  advance(0.5);
  h->writePNG(artifact("refusal-line"));
  advance(1.6);
  EXPECT_TRUE(page->refusal.peek());
  advance(0.2);
  EXPECT_FALSE(page->refusal.peek()) << "the refusal stands 2.2 s";

  h->key(Key::returnKey);
  h->settle();
  h->tap(byText("Choose a list"));
  h->settle();
  ASSERT_EQ(page->details.peek(), TodoDetails::choose());
  advance(0.5);
  h->writePNG(artifact("details-choose"));
  h->tap(byText("New list"));
  advance(0.05);
  ASSERT_EQ(page->details.peek(), TodoDetails::newList());
  EXPECT_TRUE(page->namingList.peek()) << "the name field takes the keyboard";
  h->type("Family");
  h->settle();
  advance(0.5);
  h->writePNG(artifact("details-new-list"));
  h->key(Key::returnKey);
  h->settle();
  EXPECT_EQ(page->details.peek(), TodoDetails::choose());
  EXPECT_EQ(store->composer->draft.peek().list, "Family");
  h->tap(byLabel("New to-do, like: call the bank tomorrow 9am"));
  h->key(Key::returnKey);
  h->settle();
  ASSERT_EQ(tasks.tasks().size(), 1u);
  EXPECT_EQ(tasks.tasks()[0].title, "call mum");
  EXPECT_FALSE(page->details.peek()) << "filing closes the sheet";
  EXPECT_FALSE(page->refusal.peek());
}

// The naming face's "Create" is off (dimmed) while the name is empty once spaces and tabs
// are trimmed, and only then.
TEST_F(Page, CreateIsOffOnlyForANameOfSpacesAndTabs) {
  open();
  page->showDetails(TodoDetails::newList());
  advance(0.5);
  struct Case {
    std::string name;
    bool live;
  };
  const std::vector<Case> cases = {
      {"", false}, {" \t ", false}, {"\u00A0", true}, {"\t\u3000 ", true}, {"Family", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page->newListName.set(c.name);
    h->settle();
    advance(0.5);
    EXPECT_NEAR(h->get(byText("Create")).opacity(), c.live ? 1.0 : 0.32, 0.01);
  }
}

// The plus before the composer's field takes clicks over its whole 22-point column, not
// only on its 20-point circle, and is that column to assistive tools.
TEST_F(Page, ThePlusTakesClicksOverItsWholeColumn) {
  open();
  const auto plus = h->get(byLabel("New to-do")).frame();
  EXPECT_NEAR(plus.width(), 22, 0.01);
  EXPECT_NEAR(plus.height(), 20, 0.01);
  ASSERT_FALSE(page->composing.peek());
  // A corner of the frame, outside the circle.
  h->tapAt({plus.minX() + 0.75, plus.minY() + 0.75});
  h->settle();
  EXPECT_TRUE(page->composing.peek());
}

// The list chip opened the sheet on a home with no list to file into; Return is refused under it, and
// the refusal's "Choose a list" keeps the list row up rather than closing it.
TEST_F(Page, ChooseAListUnderAnOpenSheetKeepsTheListRow) {
  tasks.setTaskLists({{"shared", "Shared", std::nullopt, false}}, std::nullopt);  // none to file into
  open();
  typeInComposer("call mum");
  h->tap(byText("Default list"));
  h->settle();
  ASSERT_EQ(page->details.peek(), TodoDetails::choose());
  h->tap(byLabel("New to-do, like: call the bank tomorrow 9am"));
  h->key(Key::returnKey);
  h->settle();
  ASSERT_EQ(page->refusal.peek(), TodoRefusal::save());
  ASSERT_EQ(page->details.peek(), TodoDetails::choose()) << "the refusal closed the sheet";
  advance(0.5);  // the line has come in: read, then pressed
  h->tap(byText("Choose a list"));
  h->settle();
  advance(0.5);
  EXPECT_EQ(page->details.peek(), TodoDetails::choose()) << "Choose a list closed the sheet";
  EXPECT_TRUE(h->exists(byText("New list")));
  h->writePNG(artifact("choose-under-open-sheet"));
}

TEST_F(Page, TheSheetPicksADueAndDeletesAList) {
  tasks.setTasks({task("home/1.ics", "home", "fix the tap")});
  open();
  typeInComposer("ring the plumber");
  h->tap(byText("Inbox"));
  h->settle();
  h->tap(byText("Tomorrow"));
  h->settle();
  EXPECT_EQ(store->composer->draft.peek().due, TodoDraft::DueChoice::tomorrow);
  EXPECT_TRUE(h->exists(byText("Tomorrow, 9:00 AM"))) << "the chip follows the due choice";
  h->tap(byText("Pick a day"));
  h->settle();
  ASSERT_EQ(page->details.peek(), TodoDetails::pickDue());
  EXPECT_TRUE(h->exists(byText("Tomorrow, 9:00 AM"))) << "the day picker starts tomorrow at 9";
  // The month grid opens on the draft's month; a day before today is not taken, a picked
  // day keeps the draft's time, and the time field steps by a quarter hour.
  EXPECT_TRUE(h->exists(byText("March 2026"))) << h->tree();
  h->tap(byLabel("Sunday, March 1, 2026"));
  h->settle();
  EXPECT_TRUE(h->exists(byText("Tomorrow, 9:00 AM"))) << "no day before today";
  h->tap(byLabel("Monday, March 2, 2026"));
  h->settle();
  EXPECT_TRUE(h->exists(byText("Today, 9:00 AM"))) << "the picked day at the draft's time";
  h->tap(byLabel("15 minutes later"));
  h->settle();
  EXPECT_TRUE(h->exists(byText("Today, 9:15 AM")));
  h->tap(byLabel("15 minutes earlier"));
  h->settle();
  EXPECT_TRUE(h->exists(byText("Today, 9:00 AM")));
  advance(0.5);
  h->writePNG(artifact("details-pick-due"));
  // The kit's time field reads the clock's other forms too.
  h->tap(byLabel("Time"));
  h->key(Key::end);
  for (int i = 0; i < 12; ++i) h->key(Key::backspace);
  h->type("9h30");
  h->key(Key::returnKey);
  h->settle();
  EXPECT_TRUE(h->exists(byText("Today, 9:30 AM"))) << h->tree();
  h->tap(byLabel("15 minutes earlier"));
  h->tap(byLabel("15 minutes earlier"));
  h->settle();
  EXPECT_TRUE(h->exists(byText("Today, 9:00 AM")));
  h->tap(byText("Set"));
  h->settle();
  EXPECT_FALSE(page->details.peek());
  EXPECT_EQ(store->composer->draft.peek().due, TodoDraft::DueChoice::custom);

  page->showDetails(TodoDetails::deleteList("Home"));
  h->settle();
  advance(0.5);
  h->writePNG(artifact("details-delete-list"));
  // The question takes the room before the buttons: one line while it fits.
  const auto question = h->drawn("Delete \u201CHome\u201D and all its to-dos?");
  ASSERT_TRUE(question);
  EXPECT_TRUE(question->whole());
  EXPECT_EQ(question->lines.size(), 1u);
  h->tap(byText("Delete"));
  h->settle();
  EXPECT_EQ(page->details.peek(), TodoDetails::choose());
  EXPECT_TRUE(std::ranges::none_of(tasks.taskLists(), [](const platform::CalendarInfo& l) { return l.title == "Home"; }));
}

// Clear takes every completed to-do the foot counts, in all lists, to the trash; only
// the rows the chosen list shows collapse out.
TEST_F(Page, ClearUnderTodayClearsEveryCompletedToDoAndOnlyTheShownOnesLeave) {
  tasks.setTasks({task("inbox/1.ics", "inbox", "done today", kMonday - 1800, true),
                  task("inbox/2.ics", "inbox", "done next week", kMonday + 7 * kDay, true),
                  task("home/3.ics", "home", "done undated", std::nullopt, true), task("inbox/4.ics", "inbox", "open", kMonday + 60)});
  showCompleted = true;
  open();
  ASSERT_EQ(page->list.peek(), SmartList::today);
  h->tap(byText("Clear"));
  h->settle();
  std::vector<std::string> left;
  for (const auto& t : tasks.tasks()) left.push_back(t.title);
  EXPECT_EQ(left, (std::vector<std::string>{"open"})) << "the foot counted all three";
  EXPECT_EQ(store->trash.peek().size(), 3u);
  std::vector<std::string> collapsing;
  for (const auto& l : page->leaving.peek()) collapsing.push_back(l.item.id());
  EXPECT_EQ(collapsing, (std::vector<std::string>{"row:inbox/1.ics"})) << "the hidden ones simply stop being counted";
  advance(1);
  EXPECT_TRUE(page->leaving.peek().empty());
  EXPECT_TRUE(toasts.empty());
}

TEST_F(Page, ADeletedRowGoesToTheTrashWhoseEmptyAsksFirst) {
  tasks.setTasks({task("inbox/1.ics", "inbox", "old idea"), task("inbox/2.ics", "inbox", "keep this")});
  open();
  page->choose(SmartList::all);
  h->settle();
  page->remove(page->rows()[1].reminder);
  h->settle();
  EXPECT_TRUE(page->leavingIDs().contains("row:inbox/1.ics"));
  advance(0.5);
  EXPECT_TRUE(page->leaving.peek().empty());
  ASSERT_TRUE(h->exists(byText("Trash 1")));
  h->tap(byText("Trash 1"));
  advance(0.5);
  ASSERT_TRUE(h->exists(byText("Empty")));
  h->tap(byText("Empty"));
  h->settle();
  EXPECT_EQ(store->trash.peek().size(), 1u) << "the first click only arms it";
  EXPECT_TRUE(page->confirmsEmpty.peek());
  ASSERT_TRUE(h->exists(byText("Empty trash?")));
  h->tap(byText("Cancel"));
  h->settle();
  EXPECT_TRUE(h->exists(byText("Empty"))) << "Cancel disarms it";
  EXPECT_EQ(store->trash.peek().size(), 1u);
  h->tap(byText("Empty"));
  advance(0.5);
  h->writePNG(artifact("trash-empty-armed"));
  EXPECT_TRUE(page->handleKey(KeyRouter::Escape{}));
  EXPECT_FALSE(page->showsTrash.peek());
  EXPECT_FALSE(page->handleKey(KeyRouter::Escape{})) << "nothing left for Escape to close";
  h->tap(byText("Trash 1"));
  h->settle();
  ASSERT_TRUE(h->exists(byText("Restore"))) << h->tree();
  h->tap(byText("Restore"));
  h->settle();
  for (const auto& l : logged) ADD_FAILURE() << l;
  for (const auto& l : toasts) ADD_FAILURE() << l;
  EXPECT_EQ(tasks.tasks().size(), 2u);
  EXPECT_TRUE(store->trash.peek().empty());
}

TEST_F(Page, ADragInAllReordersItsListAndSurvivesARelaunch) {
  tasks.setTasks({task("inbox/1.ics", "inbox", "first"), task("inbox/2.ics", "inbox", "second"),
                  task("inbox/3.ics", "inbox", "third"), task("home/4.ics", "home", "elsewhere")});
  open();
  page->choose(SmartList::all);
  h->settle();
  const auto third = h->get(byText("third")).frame();
  h->press(byText("third"));
  h->moveTo({third.midX(), third.midY() - 8});
  h->settle();
  ASSERT_TRUE(h->dragOut()) << "the row goes out as a drag of its own";
  EXPECT_EQ(h->dragOut()->text, std::optional<std::string>("inbox/3.ics")) << "its id in plain text";
  const ui::DropPayload payload = *h->dragOut();
  EXPECT_EQ(page->dragging.peek(), std::optional<std::string>("inbox/3.ics"));
  // The order changes while the drag goes on: entering "second" already makes room.
  const std::vector<std::string> made{"inbox/1.ics", "inbox/3.ics", "inbox/2.ics"};
  const std::vector<std::string> top{"inbox/3.ics", "inbox/1.ics", "inbox/2.ics"};
  struct Step {
    const char* over;
    std::vector<std::string> order;
  } steps[] = {{"third", store->manualOrder.peek()}, {"second", made}, {"first", top}, {"elsewhere", top}};
  for (const auto& step : steps) {
    h->dragFiles(byText(step.over), ui::DragEvent::Kind::move, payload);
    EXPECT_EQ(store->manualOrder.peek(), step.order) << "over " << step.over;
  }
  h->dragFiles(byText("elsewhere"), ui::DragEvent::Kind::drop, payload);
  h->finishDragOut(true);
  EXPECT_FALSE(page->dragging.peek()) << "the drop ends the drag";
  EXPECT_EQ(store->manualOrder.peek(), top) << "a drop on another list's row moves nothing more";
  // Plain text from another program names no drag of this page: taken, nothing moves.
  ui::DropPayload words;
  words.text = "inbox/1.ics";
  h->dragFiles(byText("second"), ui::DragEvent::Kind::move, words);
  h->dragFiles(byText("second"), ui::DragEvent::Kind::drop, words);
  EXPECT_EQ(store->manualOrder.peek(), top);
  // Across lists nothing moves, and a payload that is none of the page's rows is ignored.
  const auto before = store->manualOrder.peek();
  page->dragEntered("home/4.ics", tasks.tasks().empty() ? RemindersStore::Reminder{} : page->rows()[1].reminder);
  page->dragEntered("file:///etc/passwd", page->rows()[1].reminder);
  EXPECT_EQ(store->manualOrder.peek(), before);
  // A store made again over the same defaults keeps the order.
  RemindersStore::Services s;
  s.store = &tasks;
  s.defaults = defaults.get();
  RemindersStore again(std::move(s));
  again.refreshAccess();
  EXPECT_EQ(again.manualOrder.peek(), before);
}

// A drag let go where the page never hears of it (outside the window) ends at the next look
// at the desktop's buttons, within 0.2 s; held down, it goes on.
TEST_F(Page, AReleaseOutsideThePageEndsTheDragWithinTheWatchInterval) {
  tasks.setTasks({task("inbox/1.ics", "inbox", "first"), task("inbox/2.ics", "inbox", "second")});
  open();
  page->choose(SmartList::all);
  h->settle();
  buttonsHeld = platform::PressedButton::left;
  const auto order = store->manualOrder.peek();
  const auto second = h->get(byText("second")).frame();
  h->press(byText("second"));
  // Within its own row: the drag enters no other row, so nothing moves.
  h->moveTo({second.midX(), second.midY() - 7});
  h->moveTo({second.midX(), second.midY() - 10});
  ASSERT_EQ(page->dragging.peek(), std::optional<std::string>("inbox/2.ics"));
  advance(1);
  EXPECT_TRUE(page->dragging.peek()) << "a held drag was ended";
  buttonsHeld = 0;
  advance(0.21);
  EXPECT_FALSE(page->dragging.peek()) << "the drag outlived its release";
  EXPECT_EQ(store->manualOrder.peek(), order) << "a release nowhere moved a row";
}

// A to-do to reveal that the list cannot show yet is revealed once the list comes: when
// access is given, and when the to-do reaches the store after the page opened.
TEST_F(Page, ARevealWaitsForTheListToAppear) {
  struct Case {
    const char* how;
    bool accessLater;
  };
  for (const Case c : {Case{"access given", true}, Case{"the to-do arriving", false}}) {
    SCOPED_TRACE(c.how);
    store.reset();
    tasks.setTasks({});
    tasks.setAuthorization(c.accessLater ? platform::CalendarAuthorization::notDetermined
                                         : platform::CalendarAuthorization::fullAccess);
    open();
    if (c.accessLater) tasks.setTasks({task("inbox/2.ics", "inbox", "due on friday", kMonday + 4 * kDay)});
    store->revealTaskID.set("inbox/2.ics");
    h->settle();
    ASSERT_TRUE(page->expanded.peek().empty()) << "revealed with no list to show it";
    if (c.accessLater) {
      tasks.setAuthorization(platform::CalendarAuthorization::fullAccess);
      store->refreshAccess();
    } else {
      tasks.setTasks({task("inbox/2.ics", "inbox", "due on friday", kMonday + 4 * kDay)});
      store->reload();
    }
    advance(0.1);
    EXPECT_EQ(page->list.peek(), SmartList::all) << "today's list does not hold it";
    EXPECT_TRUE(page->expanded.peek().contains("inbox/2.ics"));
  }
}

TEST_F(Page, ADueToDoIsRevealedInAllAndTheRequestForgotten) {
  tasks.setTasks({task("inbox/1.ics", "inbox", "due now", kMonday + 60),
                  task("inbox/2.ics", "inbox", "due on friday with a long title that needs more than one line to show whole",
                       kMonday + 4 * kDay)});
  open();
  ASSERT_EQ(page->list.peek(), SmartList::today);
  store->revealTaskID.set("inbox/2.ics");
  h->settle();
  EXPECT_EQ(page->list.peek(), SmartList::all) << "today's list does not hold it";
  EXPECT_EQ(*remembered, std::nullopt) << "a reveal is not the user's pick";
  EXPECT_TRUE(page->expanded.peek().contains("inbox/2.ics"));
  advance(0.9);
  EXPECT_EQ(store->revealTaskID.peek(), std::nullopt);
  // A due to-do's activity on the closed notch is revealed when the page opens.
  page->disappear();
  page->choose(SmartList::today);
  dueOnNotch = "inbox/2.ics";
  page->appear();
  h->settle();
  EXPECT_EQ(page->list.peek(), SmartList::all);
  EXPECT_EQ(store->revealTaskID.peek(), "inbox/2.ics");
  advance(0.9);
  store->revealTaskID.set("not-a-to-do");
  h->settle();
  advance(0.9);
  EXPECT_EQ(store->revealTaskID.peek(), "not-a-to-do") << "an unknown id is left alone";
  // The page's own ask leaves a pending reveal, and an id the store does not hold, as they were.
  struct Ask {
    const char* name;
    std::optional<std::string> pending, onNotch, after;
  } asks[] = {{"another reveal pending", "inbox/1.ics", "inbox/2.ics", "inbox/1.ics"},
              {"no such to-do", std::nullopt, "gone/9.ics", std::nullopt},
              {"nothing pending", std::nullopt, "inbox/1.ics", "inbox/1.ics"}};
  for (const auto& a : asks) {
    page->disappear();
    store->revealTaskID.set(a.pending);
    dueOnNotch = a.onNotch;
    page->appear();
    EXPECT_EQ(store->revealTaskID.peek(), a.after) << a.name;
  }
}

TEST_F(Page, EachStateSaysWhatItOffers) {
  struct Case {
    const char* name;
    platform::CalendarAuthorization access;
    std::vector<platform::CalendarTask> todos;
    SmartList list;
    const char* sentence;
    std::optional<std::string> action;
  };
  const std::vector<Case> cases{
      {"permission-unasked", platform::CalendarAuthorization::notDetermined, {}, SmartList::today,
       "Halvo can't see your to-dos yet.", "Turn on Reminders access"},
      {"permission-denied", platform::CalendarAuthorization::denied, {}, SmartList::today, "Halvo can't see your to-dos.",
       "Open Privacy Settings"},
      {"empty-today", platform::CalendarAuthorization::fullAccess, {task("inbox/1.ics", "inbox", "later", kMonday + 3 * kDay)},
       SmartList::today, "Nothing due today.", "Show all"},
      {"empty-schedule", platform::CalendarAuthorization::fullAccess, {task("inbox/1.ics", "inbox", "someday")},
       SmartList::scheduled, "Nothing has a due yet.", "Show all"},
      {"empty-all", platform::CalendarAuthorization::fullAccess, {}, SmartList::all, "All clear. Nothing on your list.",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tasks.setAuthorization(c.access);
    tasks.setTasks(c.todos);
    store.reset();
    open();
    page->list.set(c.list);
    h->settle();
    EXPECT_TRUE(h->exists(byText(c.sentence))) << h->tree();
    if (c.action) {
      EXPECT_TRUE(h->exists(byText(*c.action)));
    }
    const bool granted = c.access == platform::CalendarAuthorization::fullAccess;
    EXPECT_EQ(h->exists(byTextContaining("completed")), granted) << "the foot shows only with access";
    advance(0.5);
    h->writePNG(artifact(std::string("state-") + c.name));
    if (c.action == "Show all") {
      h->tap(byText("Show all"));
      h->settle();
      EXPECT_EQ(page->list.peek(), SmartList::all);
      EXPECT_EQ(*remembered, SmartList::all) << "remembered for the next opening";
    }
  }
}

// Refused: "Open Privacy Settings" hands the link to the desktop; when nothing takes it (no
// opener, or one that refuses it) the state says so in place of its sentence until the page
// is shown again.
TEST_F(Page, APrivacyButtonThatOpensNothingSaysSoOnThePage) {
  tasks.setAuthorization(platform::CalendarAuthorization::denied);
  struct Case {
    const char* name;
    std::optional<bool> opens;
  } cases[] = {{"no opener", std::nullopt}, {"the opener refuses it", false}, {"a pane opens", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    linksOpen = c.opens;
    linksHanded.clear();
    open();
    ASSERT_TRUE(h->exists(byText("Halvo can't see your to-dos.")));
    h->tap(byText("Open Privacy Settings"));
    h->settle();
    const std::vector<std::string> handed =
        c.opens ? std::vector<std::string>{RemindersScreenBody::privacySettingsURL} : std::vector<std::string>{};
    EXPECT_EQ(linksHanded, handed);
    const bool unopened = c.opens != true;
    EXPECT_EQ(h->exists(byText(RemindersScreenBody::privacyUnopenedSentence)), unopened) << h->tree();
    EXPECT_EQ(h->exists(byText("Halvo can't see your to-dos.")), !unopened);
    EXPECT_TRUE(h->exists(byText("Open Privacy Settings"))) << "the way out stays";
    EXPECT_TRUE(toasts.empty()) << "said on the page, not in a toast";
    if (c.opens == false) {
      advance(0.5);
      h->writePNG(artifact("state-permission-denied-unopened"));
    }
    page->disappear();
    page->appear();
    h->settle();
    EXPECT_TRUE(h->exists(byText("Halvo can't see your to-dos."))) << "shown again, the page starts afresh";
  }
}

TEST_F(Page, TheListToStartOnFollowsWhereThePageOpenedFrom) {
  tasks.setTasks({task("inbox/1.ics", "inbox", "due now", kMonday + 60)});
  open();
  EXPECT_EQ(page->list.peek(), SmartList::today) << "no pick yet: the page's own default";
  page->choose(SmartList::scheduled);
  page->disappear();
  page->appear();
  EXPECT_EQ(page->list.peek(), SmartList::scheduled) << "a later opening comes back to the pick";
  open();
  EXPECT_EQ(page->list.peek(), SmartList::scheduled) << "a page built anew starts on the pick too";
  fromRemindersPage = true;
  page->appear();
  EXPECT_EQ(page->list.peek(), SmartList::today) << "from a reminders page: the list that suits the day";
}

TEST_F(Page, CopyShowsItsCheckOnlyWhenThePasteboardTookTheTitle) {
  tasks.setTasks({task("inbox/1.ics", "inbox", "call the bank")});
  open();
  const auto r = page->rows().at(1).reminder;  // under its list's heading
  page->copy(r);
  EXPECT_EQ(page->copied.peek(), "inbox/1.ics");
  advance(1.25);
  EXPECT_EQ(page->copied.peek(), std::nullopt);
  h->pasteboard().setRefusesWrites(true);
  page->copy(r);
  EXPECT_EQ(page->copied.peek(), std::nullopt);
}

TEST_F(Page, ARefusingStoreSaysEachFailureAsAToast) {
  store = RemindersStore::makeStated({{"s1", "stated", false, std::nullopt, "Inbox"}, {"s2", "two", false, std::nullopt, "Inbox"}},
                                     {"Inbox"}, "Inbox", [this](const std::string& l) { logged.push_back(l); });
  open();
  page->choose(SmartList::all);
  h->settle();
  h->tap(byLabel("Mark stated done"));
  h->settle();
  page->remove(page->rows()[1].reminder);
  page->deleteAll("Inbox");
  EXPECT_EQ(toasts, (std::vector<std::string>{TodoWords::tickFailed, TodoWords::deleteFailed,
                                              "Reminders didn't delete 2 of them."}));
  EXPECT_EQ(rowIDs().size(), 3u) << "nothing left";
}

// A long list (the store shows up to 80 open to-dos) builds only the to-dos near its view.
// After jumps to its end a drag lands on the row under the pointer, not on a row let go of
// that was drawn there before.
TEST_F(Page, ALongListBuildsOnlyTheToDosInViewAndADragAfterAJumpLandsOnTheRowUnderIt) {
  constexpr int kToDos = static_cast<int>(RemindersStore::openShownCap);
  auto idAt = [](int i) {
    std::string id = "inbox/";
    id += std::to_string(100 + i);
    id += ".ics";
    return id;
  };
  auto title = [](int i) {
    std::string t = "to-do number ";
    t += std::to_string(i);
    return t;
  };
  std::vector<platform::CalendarTask> many;
  for (int i = 0; i < kToDos; ++i) many.push_back(task(idAt(i), "inbox", title(i)));
  tasks.setTasks(many);
  open();
  page->choose(SmartList::all);
  h->settle();
  const int last = kToDos - 1;
  EXPECT_TRUE(h->exists(byText(title(0))));
  EXPECT_FALSE(h->exists(byText(title(last))));
  EXPECT_LT(h->findAll(byTextContaining("to-do number ")).size(), 30u);
  const Rect top = h->get(byText(title(0))).frame();
  // Far past the end each time: rows not built yet count at an assumed height.
  for (int i = 0; i < 20 && !h->exists(byText(title(last))); ++i) {
    h->host().scroll({Point{top.midX(), top.midY()}, 0, 1e6, 0});
    h->settle();
  }
  ASSERT_TRUE(h->exists(byText(title(last))));
  EXPECT_FALSE(h->exists(byText(title(0))));
  // Rows clear of the list's lower fade and the composer under it.
  const int dragged = last - 6, under = last - 9;
  const Rect from = h->get(byText(title(dragged))).frame();
  h->press(byText(title(dragged)));
  h->moveTo({from.midX(), from.midY() - 8});
  h->settle();
  ASSERT_TRUE(h->dragOut());
  const ui::DropPayload payload = *h->dragOut();
  h->dragFiles(byText(title(under)), ui::DragEvent::Kind::move, payload);
  h->dragFiles(byText(title(under)), ui::DragEvent::Kind::drop, payload);
  h->finishDragOut(true);
  const auto order = store->manualOrder.peek();
  const auto at = [&](const std::string& id) { return std::ranges::find(order, id) - order.begin(); };
  ASSERT_LT(at(idAt(under)), static_cast<std::ptrdiff_t>(order.size()));
  EXPECT_EQ(at(idAt(dragged)) + 1, at(idAt(under))) << "the dragged row took the place of the one under it";
  advance(1);
  h->writePNG(artifact("long-list-dragged"));
}

// Standing in a notch, the page says its failures on that notch's toasts, not on the
// fallback the page was made with.
TEST_F(Page, AFailureIsSaidOnTheToastsOfTheNotchThePageStandsIn) {
  store = RemindersStore::makeStated({{"s1", "stated", false, std::nullopt, "Inbox"}}, {"Inbox"}, "Inbox",
                                     [this](const std::string& l) { logged.push_back(l); });
  open();
  platform::ManualClock clock;
  platform::RunLoop notchLoop{clock};
  auto notchDefaults = platform::UserDefaults::inMemory();
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()),
                                 std::make_shared<HomeGridStore>(), std::make_shared<ModeStore>(*notchDefaults), notchLoop);
  std::vector<std::string> onNotch;
  vm->sayToast = [&](const std::string& t) { onNotch.push_back(t); };
  page->holdOn(vm);
  page->remove(page->rows()[1].reminder);
  EXPECT_EQ(onNotch, (std::vector<std::string>{TodoWords::deleteFailed}));
  EXPECT_TRUE(toasts.empty());
}

// The composer holds the notch open while it has the keyboard; Escape there leaves it and
// lets the notch go, the draft kept.
TEST_F(Page, EscapeInTheComposerLetsTheNotchGo) {
  open();
  platform::ManualClock clock;
  platform::RunLoop notchLoop{clock};
  auto notchDefaults = platform::UserDefaults::inMemory();
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()),
                                 std::make_shared<HomeGridStore>(), std::make_shared<ModeStore>(*notchDefaults), notchLoop);
  page->holdOn(vm);
  struct Case {
    const char* typed;
    bool held;  // after Escape: typed words keep the hold
  };
  for (const Case c : {Case{"", false}, Case{"call mum", true}}) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    typeInComposer(c.typed);
    ASSERT_TRUE(vm->pinnedOpen.peek()) << "the composer with the keyboard held nothing";
    h->key(Key::escape);
    h->settle();
    EXPECT_FALSE(page->composing.peek());
    EXPECT_EQ(vm->pinnedOpen.peek(), c.held);
    EXPECT_EQ(store->composer->draft.peek().text, c.typed);
  }
}

// A revealed to-do below the list's visible part has the list scrolled towards it.
TEST_F(Page, ARevealedToDoBelowTheVisibleListScrollsTheList) {
  std::vector<platform::CalendarTask> many;
  for (int i = 0; i < 11; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    many.push_back(task("inbox/" + n + ".ics", "inbox", "to-do number " + n, kMonday + (i + 1) * kDay));
  }
  tasks.setTasks(many);
  open(720);
  page->choose(SmartList::scheduled);
  h->settle();
  ASSERT_EQ(page->listProxy->offset(), 0);
  store->revealTaskID.set("inbox/09.ics");
  h->settle();
  EXPECT_EQ(page->listProxy->offset(), 0) << "the scroll waits for the expanded row's layout";
  advance(0.1);
  EXPECT_GT(page->listProxy->offset(), 0) << "the list stayed at its top";
}

// "Empty trash?" clears every record and disarms; an empty trash keeps its header with
// "Empty", and "Delete for good" drops one record of two with the same title.
TEST_F(Page, TheTrashPanelEmptiesAfterItsQuestionAndDropsOneRecordForGood) {
  tasks.setTasks({task("inbox/1.ics", "inbox", "same"), task("inbox/2.ics", "inbox", "same"), task("inbox/3.ics", "inbox", "stays")});
  open();
  page->choose(SmartList::all);
  h->settle();
  page->remove(page->rows()[1].reminder);
  advance(0.5);
  page->remove(page->rows()[1].reminder);
  advance(0.5);
  h->tap(byText("Trash 2"));
  advance(0.5);
  ASSERT_EQ(h->findAll(byText("same")).size(), 2u);
  h->tap(byLabel("Delete for good"));
  advance(0.5);
  EXPECT_EQ(store->trash.peek().size(), 1u);
  h->tap(byText("Empty"));
  h->settle();
  h->tap(byText("Empty trash?"));
  advance(0.5);
  EXPECT_TRUE(store->trash.peek().empty());
  EXPECT_FALSE(page->confirmsEmpty.peek());
  EXPECT_TRUE(page->showsTrash.peek()) << "emptying keeps the panel";
  EXPECT_TRUE(h->exists(byText("Trash")));
  EXPECT_TRUE(h->exists(byText("Empty"))) << "an empty trash still offers Empty";
  EXPECT_FALSE(h->exists(byTextContaining("Trash "))) << "the foot's link goes with the last record";
  h->writePNG(artifact("trash-emptied"));
}

// While the reminders plate flies between the stage and the page, the page draws no leave
// plate of its own; another widget's flight, or a landed one, does not count.
TEST_F(Page, OnlyAFlyingRemindersPlateHidesThePagesLeavePlate) {
  open();
  platform::ManualClock clock;
  platform::RunLoop notchLoop{clock};
  auto notchDefaults = platform::UserDefaults::inMemory();
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()),
                                 std::make_shared<HomeGridStore>(), std::make_shared<ModeStore>(*notchDefaults), notchLoop);
  vm->plateFlights = PlateFlights::make(notchLoop);
  page->holdOn(vm);
  struct Case {
    const char* what;
    std::optional<WidgetKind> kind;
    bool landed;
    bool flying;
  };
  for (const auto& c : {Case{"no flight", std::nullopt, false, false}, Case{"the reminders plate", WidgetKind::reminders, false, true},
                        Case{"another widget's plate", WidgetKind::music, false, false},
                        Case{"a landed reminders plate", WidgetKind::reminders, true, false}}) {
    std::optional<PlateFlight> flight;
    if (c.kind) flight = PlateFlight{1, *c.kind, PlateFlight::Leg::toScreen, {}, std::nullopt};
    vm->plateFlights->flight.set(flight);
    vm->plateFlights->landed.set(c.landed);
    EXPECT_EQ(page->plateFlying(), c.flying) << c.what;
  }
}

}  // namespace
}  // namespace halvo
