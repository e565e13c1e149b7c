// The tasks segment over task lists in memory: filing with a list and a due choice, the
// failure flash, the panel's lists and custom due, the grouped list and its refusals.
#include "features/jot/TasksSegment.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "features/jot/JotModules.hpp"
#include "features/jot/tests/JotFixture.hpp"
#include "features/todos/TodoKit.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/ScopedLocale.hpp"

namespace halvo {
namespace {

using namespace jottest;
using ui::test::byId;
using ui::test::byLabel;
using ui::test::byText;
using DueChoice = TodoDraft::DueChoice;

// Runs the tasks segment in the Segment harness with a RemindersStore over task lists held in
// memory. open() makes the store and then the model, so a test that wants its own lists, tasks or
// access state sets them on lists before calling open(). From then on it acts through the harness
// or on the model, and checks the store, the lists behind it or the drawn pixels. The clock,
// timers, log and pasteboard reach the store and model as services, so the test controls them.
struct TasksSegmentTest : Segment {
  // makeStore passes the store bare pointers to this and to defaults, so both have to stay alive
  // for as long as a store uses them.
  platform::MemoryCalendarStore lists;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<RemindersStore> store;
  // Made with the fixture and not in open(), so that a test can ask for focus before there is a
  // model to take it.
  std::shared_ptr<TodoJotFocus> focus = std::make_shared<TodoJotFocus>();
  std::shared_ptr<TasksSegmentModel> model;
  // Gathers the store's log lines over the whole test. Tests that count refusals clear it just
  // before the act, or lines from an earlier step would be counted too.
  std::vector<std::string> logged;
  // Looked up at the moment of each copy, so a test can set it after open() and the next copy is
  // refused.
  bool refuseCopy = false;

  // The usual start is one list, Inbox, which is also the default. The second argument is the
  // default list's id, not its title.
  TasksSegmentTest() { lists.setTaskLists({{"inbox", "Inbox", platform::CalendarColor{0.2, 0.5, 1}, true}}, "inbox"); }

  // The clock is passed as a function over wall(), so the store sees time move as the test
  // advances it.
  std::shared_ptr<RemindersStore> makeStore() {
    RemindersStore::Services s;
    s.store = &lists;
    s.defaults = defaults.get();
    s.now = [this] { return wall(); };
    s.log = [this](const std::string& line) { logged.push_back(line); };
    return std::make_shared<RemindersStore>(std::move(s));
  }
  // Takes a ready store, such as a stated one that refuses writes, or makes one over lists. The
  // model is built on the same store the test holds, so a draft set on the store shows in the
  // segment and the other way round.
  void open(std::shared_ptr<RemindersStore> given = nullptr) {
    store = given ? std::move(given) : makeStore();
    TasksSegmentModel::Services s;
    s.store = store;
    s.todoFocus = focus;
    s.now = [this] { return wall(); };
    // Delayed work goes on the test's own loop, so flashes, copy checks and focus delays end when
    // the test advances time, with no real waiting.
    s.after = jot::scheduleOn(loop);
    // A fixed zone and first weekday keep the due times the same on whatever machine runs the
    // test.
    s.calendar = DueParser::Calendar{"UTC", 1};
    // The flag is tested first, so a refused copy does not touch the pasteboard and reports false
    // to the model. copier() is called once, here, and its result is kept in the lambda.
    s.copy = [this, board = copier()](const std::string& text) { return !refuseCopy && board(text); };
    model = TasksSegmentModel::make(std::move(s));
    show(ui::View(TasksSegment{model}));
  }

  // Finds the add field by its label and leaves the text in the draft. Nothing is filed until the
  // caller presses return or taps Add.
  void type(const std::string& text) {
    h->tap(byLabel("Add a task\u2026"));
    h->type(text);
    settle();
  }
  std::vector<platform::CalendarTask> filed() const { return lists.tasks(); }
  // Gives an empty string when no list has exactly this title, which the tests use to check that a
  // list is missing. With two lists of one title the first wins.
  std::string listIDNamed(const std::string& title) const {
    for (const auto& l : lists.taskLists())
      if (l.title == title) return l.id;
    return {};
  }
  // Returns a copy, so a value taken before a step does not follow later changes. Call it again
  // after each step.
  TodoDraft draft() const { return store->composer->draft.peek(); }
  // How much of the row across a title's middle is lit: a struck title is lit all along.
  double litAcross(const std::string& id) {
    const auto f = h->get(byId(ui::ViewId(id))).frame();
    // The pixel one to the left of the title is taken as the background, so the measure works on
    // whatever colour the row has.
    const double ground = h->pixel(f.minX() - 1, f.midY()).r;
    // The line sits near the middle, a pixel or two off it with the font: a column counts
    // when any of the middle rows is lit (the gaps between words light only with a line).
    int lit = 0, all = 0;
    for (double x = f.minX() + 0.5; x < f.maxX(); x += 1, ++all) {
      bool any = false;
      // Seven rows are looked at, from 3 above the middle to 3 below, and the scan stops at the
      // first lit one. Lit means that red is more than 0.08 above the background.
      for (double y = f.midY() - 3; y <= f.midY() + 3 && !any; y += 1) any = h->pixel(x, y).r > ground + 0.08;
      lit += any;
    }
    // A share from 0 to 1: 95 lit columns of 100 give 0.95, which passes the 0.9 the tests ask of
    // a struck title. A title with no width gives 0 instead of dividing by zero.
    return all ? double(lit) / all : 0;
  }
};

// Goes the whole way by tap and key: make a list in the panel, pick a due, type, file. Then it
// checks both ends, the task in the lists and the draft left for the next to-do.
TEST_F(TasksSegmentTest, FilesATypedTaskIntoAListMadeInThePanelDueTomorrowMorning) {
  open();
  EXPECT_EQ(model->chipText(), "Inbox");
  h->tap(byId(ui::ViewId("list-due-chip")));
  advance(jot::animationSeconds);
  snap("tasks-panel");
  h->tap(byLabel("New"));
  settle();
  ASSERT_TRUE(h->exists(byId(ui::ViewId("new-list-row"))));
  // Focus comes listFocusSeconds after the row is shown, so the name can be typed only after that
  // wait.
  EXPECT_FALSE(model->listFieldFocused.peek()) << "the field exists before it takes the keyboard";
  advance(TasksSegmentModel::listFocusSeconds);
  EXPECT_TRUE(model->listFieldFocused.peek());
  h->type("Home");
  h->key(ui::Key::returnKey);
  settle();
  // The draft holds the list by title. The id is looked up in the task lists, as the check on the
  // filed task's listID shows.
  EXPECT_EQ(draft().list, std::optional<std::string>("Home"));
  ASSERT_FALSE(listIDNamed("Home").empty()) << "the list is made in the task lists";
  EXPECT_TRUE(h->exists(byId(ui::ViewId("list-due-panel")))) << "the panel comes back once the list is made";
  h->tap(byLabel("Tomorrow"));
  settle();
  EXPECT_EQ(model->chipText(), "Home \u00B7 Tomorrow");
  // The spaces at both ends are there to be trimmed: the filed title has to be "Pay rent".
  type("  Pay rent  ");
  advance(jot::animationSeconds);  // the chip has eased to its new title's width
  snap("tasks-add-row");
  h->key(ui::Key::returnKey);
  settle();

  const auto all = filed();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].title, "Pay rent");
  EXPECT_EQ(all[0].listID, listIDNamed("Home"));
  ASSERT_TRUE(all[0].due.has_value());
  // kMonday is Monday at 10:00, so taking off 10 hours gives midnight, and a day and 9 hours more
  // give Tuesday 09:00.
  EXPECT_DOUBLE_EQ(*all[0].due, kMonday - 10 * 3600 + kDay + 9 * 3600) << "tomorrow at 09:00";
  EXPECT_TRUE(all[0].dueHasTime);
  EXPECT_EQ(draft().text, "");
  // Filing clears the text and the due but keeps the list. A due left in place would be given to
  // the next to-do without being asked for.
  EXPECT_EQ(draft().due, DueChoice::none);
  EXPECT_EQ(draft().list, std::optional<std::string>("Home")) << "the next to-do goes to the same list";
  EXPECT_FALSE(model->pickingDetails.peek());
  EXPECT_EQ(model->chipText(), "Home");
  EXPECT_TRUE(h->exists(byText("Pay rent")));
  advance(jot::animationSeconds);
  snap("tasks-list");
}

// "Create" stays off while the name is empty once spaces of any width and tabs are
// trimmed, so it never offers a name the store would refuse.
TEST_F(TasksSegmentTest, CreateIsOffOnlyForANameOfSpacesAndTabs) {
  struct Case {
    std::string name;
    bool live;
  };
  // Covers nothing at all, plain space with tab, no-break space, and tab with the wide ideographic
  // space. The one live name comes last, because making a list brings the panel back and each turn
  // needs the new list row open.
  const std::vector<Case> cases = {
      {"", false}, {" \t ", false}, {"\u00A0", false}, {"\t\u3000 ", false}, {" Home ", true},
  };
  open();
  h->tap(byId(ui::ViewId("list-due-chip")));
  advance(jot::animationSeconds);
  h->tap(byLabel("New"));
  settle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(h->exists(byId(ui::ViewId("new-list-row"))));
    // Set on the model and not typed, so that each turn replaces the name whole and no focus is
    // needed.
    model->newListName.set(c.name);
    settle();
    if (c.name == "\u00A0") snap("tasks-new-list-blank");
    ASSERT_FALSE(model->addFailed.peek());
    const auto before = lists.taskLists().size();
    h->tap(byLabel("Create"));
    settle();
    // A press counts as acting if it made a list or if it set off the failure flash. Counting
    // lists alone would miss a button that was live and had its name refused.
    const bool acted = model->addFailed.peek() || lists.taskLists().size() > before;
    EXPECT_EQ(acted, c.live);
    // Without this wait a flash from one case would still be on at the next case's check that
    // addFailed is off.
    advance(TasksSegmentModel::failureSeconds + 0.5);  // the flash ends
  }
}

// Checks the due rule as a plain function at a chosen moment, then files a title with "tomorrow"
// in it to show that typed words set no due.
TEST_F(TasksSegmentTest, EachDueChoiceGivesItsMomentAndTypedWordsStayInTheTitle) {
  const DueParser::Calendar utc{"UTC", 1};
  // kMonday is 10:00, so two days and 11 hours later is 21:00. So late an hour puts today's 18:00
  // in the past, which is the case worth checking.
  const double wednesday9pm = kMonday + 2 * kDay + 11 * 3600;  // Wednesday 4 March, 21:00
  // The start of that same Wednesday, from which the wanted times are counted. Next week is 7 days
  // and 9 hours on: Wednesday 11 March at 09:00.
  const double midnight = kMonday + 2 * kDay - 10 * 3600;
  struct Case {
    DueChoice choice;
    // custom is the moment picked and want is the due expected. The custom choice passes its
    // moment through unchanged, and with none picked it gives no due.
    std::optional<double> custom, want;
  } cases[] = {
      {DueChoice::none, std::nullopt, std::nullopt},
      {DueChoice::today, std::nullopt, midnight + 18 * 3600},  // already past: still today 18:00
      {DueChoice::tomorrow, std::nullopt, midnight + kDay + 9 * 3600},
      {DueChoice::nextWeek, std::nullopt, midnight + 7 * kDay + 9 * 3600},
      {DueChoice::custom, 1773000000.0, 1773000000.0},
      {DueChoice::custom, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TasksSegmentModel::dueDate(c.choice, c.custom, wednesday9pm, utc), c.want) << int(c.choice);

  open();
  type("call mum tomorrow");
  h->key(ui::Key::returnKey);
  settle();
  ASSERT_EQ(filed().size(), 1u);
  EXPECT_EQ(filed()[0].title, "call mum tomorrow");
  EXPECT_FALSE(filed()[0].due.has_value());
}

// The stated store refuses the save, which sets addFailed and leaves the draft as typed, so the
// user can try again without retyping.
TEST_F(TasksSegmentTest, ARefusedSaveFlashesTheRowRedForItsTimeAndKeepsTheText) {
  open(RemindersStore::makeStated({}, {"Home"}, "Home", [this](const std::string& l) { logged.push_back(l); }));
  // Access is set by hand, so that what fails here is the save itself and not the permission to
  // use Reminders.
  store->access.set(RemindersStore::Access::granted);
  settle();
  type("Pay rent");
  h->key(ui::Key::returnKey);
  settle();
  EXPECT_TRUE(model->addFailed.peek());
  EXPECT_EQ(draft().text, "Pay rent");
  advance(jot::animationSeconds);
  snap("tasks-refused-flash");
  // The point is half a unit below the row's top edge, to land on the outline, and 30 in from the
  // left, to stay clear of the corner.
  const auto edge = h->pixel(h->get(byId(ui::ViewId("add-row"))).frame().minX() + 30,
                             h->get(byId(ui::ViewId("add-row"))).frame().minY() + 0.5);
  EXPECT_GT(edge.r, edge.g + 0.05) << "the outline is red";
  // Together with the wait above this makes 1.0 s since the first flash. The next 1.0 makes 2.0,
  // still inside the flash, and 0.25 more makes 2.25, past its 2.2 s end. Had the second flash
  // started the time again, it would still be on then.
  advance(1.0 - jot::animationSeconds);
  model->flashFailure();  // a second flash does not lengthen the first
  advance(1.0);
  EXPECT_TRUE(model->addFailed.peek());
  advance(0.25);
  EXPECT_FALSE(model->addFailed.peek()) << "ends 2.2 s after the first flash";
  // Spaces alone file nothing and flash nothing.
  store->composer->draft.set(TodoDraft{"   ", std::nullopt, DueChoice::none, std::nullopt});
  settle();
  h->tap(byLabel("Add"));
  settle();
  EXPECT_FALSE(model->addFailed.peek());
}

// The picker works on customDueDraft, a value of its own. It reaches the to-do's draft when Set is
// pressed, so closing the picker loses the change.
TEST_F(TasksSegmentTest, PickSetsAnExactDayAndTimeOnlyWhenSet) {
  open();
  h->tap(byId(ui::ViewId("list-due-chip")));
  advance(jot::animationSeconds);
  h->tap(byLabel("Pick\u2026"));
  advance(jot::animationSeconds);
  ASSERT_TRUE(model->pickingCustomDue.peek());
  EXPECT_DOUBLE_EQ(model->customDueDraft.peek(), kMonday - 10 * 3600 + kDay + 9 * 3600) << "opens at tomorrow 09:00";
  snap("tasks-custom-due");
  // From Tuesday 09:00, two days and one hour on is Thursday 10:00. The change is needed so that
  // closing has something to throw away.
  model->customDueDraft.set(model->customDueDraft.peek() + 2 * kDay + 3600);  // Thursday 10:00
  model->closeCustomDue();
  advance(jot::animationSeconds);
  EXPECT_EQ(draft().customDue, std::nullopt) << "closing leaves the draft alone";
  h->tap(byLabel("Pick\u2026"));
  advance(jot::animationSeconds);
  // Three days after Monday 10:00 is Thursday 5 March at 10:00, which the chip then shows as "Mar
  // 5, 10:00 AM".
  model->customDueDraft.set(kMonday + 3 * kDay);
  h->tap(byLabel("Set"));
  settle();
  EXPECT_EQ(draft().due, DueChoice::custom);
  EXPECT_EQ(draft().customDue, std::optional<double>(kMonday + 3 * kDay));
  EXPECT_EQ(model->chipText(), "Inbox \u00B7 Mar 5, 10:00 AM");
  type("Dentist");
  h->key(ui::Key::returnKey);
  settle();
  ASSERT_EQ(filed().size(), 1u);
  EXPECT_EQ(filed()[0].due, std::optional<double>(kMonday + 3 * kDay));
}

// Deleting a list takes its tasks too, so the menu item leads to a question first. Once the list
// is gone the draft names no list, which stands for the default one.
TEST_F(TasksSegmentTest, DeletingAListAsksFirstAndFallsBackToTheDefaultList) {
  lists.setTaskLists({{"inbox", "Inbox", platform::CalendarColor{0.2, 0.5, 1}, true},
                      {"home", "Home", platform::CalendarColor{1, 0.6, 0.1}, true}},
                     "inbox");
  lists.setTasks({{"t1", "home", "Water plants", std::nullopt, false, false, std::nullopt, 0}});
  open();
  // Chosen with a leading space and in lower case, so the check below also shows that deleting
  // "Home" clears a draft whose list was not given in the exact spelling.
  model->chooseList(" home");
  h->tap(byId(ui::ViewId("list-due-chip")));
  advance(jot::animationSeconds);
  h->secondaryTap(byId(ui::ViewId("chip:Home")));
  ASSERT_TRUE(menu.has_value());
  // Comparing the whole vector proves two things: the menu has one item, and that item is marked
  // destructive.
  EXPECT_EQ(menu->destructive, std::vector<bool>{true}) << "the delete item is drawn as destructive";
  chooseFromMenu("Delete \u201CHome\u201D\u2026");
  advance(jot::animationSeconds);
  ASSERT_TRUE(h->exists(byText("Delete \u201CHome\u201D and all its tasks?")));
  EXPECT_FALSE(h->exists(byLabel("Tomorrow"))) << "only the question shows";
  snap("tasks-delete-confirm");
  h->tap(byLabel("Delete"));
  settle();
  EXPECT_TRUE(listIDNamed("Home").empty());
  EXPECT_EQ(draft().list, std::nullopt);
  EXPECT_FALSE(model->deletingList.peek().has_value());
}

// In the notch the pointer is the panel's hover bus: a to-do under it brings up its copy
// button, which dims again when the pointer leaves.
TEST_F(TasksSegmentTest, ARowUnderTheBusPointerBringsUpItsCopyButton) {
  lists.setTasks({{"t1", "inbox", "Water plants", std::nullopt, false, false, std::nullopt, 0}});
  open();
  ASSERT_TRUE(h->exists(byLabel("Copy task text"))) << h->tree();
  // The resting brightness is measured first and the later values are compared with it, so the
  // test does not depend on the button's exact colour.
  const double dim = light(h->get(byLabel("Copy task text")).frame());
  pointAt(byText("Water plants"));
  // The absolute difference is used, so the button may turn lighter or darker. Once the pointer
  // leaves, it has to be back within 0.005 of the resting value.
  EXPECT_GT(std::abs(light(h->get(byLabel("Copy task text")).frame()) - dim), 0.01) << "the row did not follow the notch's pointer";
  snap("tasks-hover");
  pointAway();
  EXPECT_NEAR(light(h->get(byLabel("Copy task text")).frame()), dim, 0.005);
}

// Each row's check lasts its own copy's time: a second row's copy leaves the first row's
// check alone, and a copy the pasteboard refused shows none.
TEST_F(TasksSegmentTest, EachRowKeepsItsOwnCopyCheckForItsTime) {
  lists.setTasks({{"t1", "inbox", "Water plants", std::nullopt, false, false, std::nullopt, 0},
                  {"t2", "inbox", "Pay rent", std::nullopt, false, false, kMonday + 3600, 0}});
  open();
  const auto& held = store->reminders.peek();
  // Taken as copies and found by id, since the order in which the store holds its reminders is not
  // what this test is about.
  const auto first = *std::ranges::find(held, "t1", &RemindersStore::Reminder::id);
  const auto second = *std::ranges::find(held, "t2", &RemindersStore::Reminder::id);
  model->copy(second);
  settle();
  EXPECT_EQ(h->pasteboard().string(), std::optional<std::string>("Pay rent")) << "the title alone, without its due";
  // The copies are half a second apart, so the two checks must end half a second apart as well. A
  // single shared timer would end both together and fail the checks below.
  advance(0.5);
  model->copy(first);
  settle();
  EXPECT_EQ(model->copied.peek(), (std::set<std::string>{"t1", "t2"}));
  // Now copiedSeconds have passed since the second row's copy but 0.5 s less since the first
  // row's, so t1 alone is left.
  advance(TasksSegmentModel::copiedSeconds - 0.5);
  EXPECT_EQ(model->copied.peek(), (std::set<std::string>{"t1"}));
  advance(0.5);
  EXPECT_TRUE(model->copied.peek().empty());
  refuseCopy = true;
  model->copy(first);
  settle();
  EXPECT_TRUE(model->copied.peek().empty()) << "no check for a copy that did not happen";
}

// The steps build on each other: one open to-do is ticked, ticking the other is refused, the
// completed ones are cleared into the trash, and the open one left goes with its list's tasks,
// which leaves the "All clear" view.
TEST_F(TasksSegmentTest, RowsTickGroupAndCleanUpAndLogWhatRemindersRefused) {
  lists.setTaskLists({{"inbox", "Inbox", platform::CalendarColor{0.2, 0.5, 1}, true},
                      {"home", "Home", platform::CalendarColor{1, 0.6, 0.1}, true}},
                     "inbox");
  lists.setTasks({{"t1", "home", "Water plants", std::nullopt, false, false, std::nullopt, 0},
                  {"t2", "home", "Pay rent", kMonday + kDay, true, false, std::nullopt, 0},
                  {"t3", "inbox", "Call mum", std::nullopt, false, true, kMonday - 60, 0}});
  open();
  ASSERT_TRUE(h->exists(byId(ui::ViewId("group:Home"))));
  // A list's colour is found whatever the case of its name and the spaces around it. No list gives
  // no colour.
  EXPECT_EQ(model->listColour(" HOME "), std::optional<platform::CalendarColor>(platform::CalendarColor{1, 0.6, 0.1}));
  EXPECT_EQ(model->listColour(std::nullopt), std::nullopt);
  h->tap(byLabel("Mark done"));
  advance(jot::animationSeconds);
  snap("tasks-ticked");
  lists.failNextWrite("the list is read-only");
  // A copy, so the iterator found in it stays valid while tick works on the store. Inside this
  // test the name hides the fixture's open().
  const auto open = store->reminders.peek();
  const auto it = std::find_if(open.begin(), open.end(), [](const auto& r) { return !r.completed; });
  ASSERT_NE(it, open.end());
  logged.clear();
  model->tick(*it);
  // One line and not two: the store writes the refusal and the model adds nothing of its own.
  EXPECT_EQ(logged.size(), 1u) << "a refused tick is the store's to log, the row just stays";
  EXPECT_FALSE(std::ranges::find(store->reminders.peek(), it->id, &RemindersStore::Reminder::id)->completed);
  h->tap(byLabel("Clear completed"));
  settle();
  for (const auto& r : store->reminders.peek()) EXPECT_FALSE(r.completed);
  EXPECT_FALSE(store->trash.peek().empty());
  h->secondaryTap(byId(ui::ViewId("group:Home")));
  chooseFromMenu("Delete all in \u201CHome\u201D");
  // Empty because the completed "Call mum" of Inbox was cleared in the step before. "Delete all"
  // on Home would not have touched it.
  EXPECT_TRUE(store->reminders.peek().empty());
  EXPECT_TRUE(h->exists(byText("All clear")));
  {
    // The Zeruzi hint is the faint ink at 80 %, no fainter: its brightest pixel stands out.
    const auto hint = h->get(byTextContaining("Or say it to Zeruzi")).frame();
    double brightest = 0;
    // Red weighted by opacity, so faint ink counts for less. The hint's top left corner serves as
    // the background it is measured against.
    auto light = [&](double x, double y) { const auto c = h->pixel(x, y); return c.r * c.a; };
    for (double x = hint.minX(); x < hint.maxX(); x += 1)
      for (double y = hint.minY(); y < hint.maxY(); y += 1) brightest = std::max(brightest, light(x, y));
    EXPECT_GT(brightest - light(hint.minX(), hint.minY()), 0.22);
  }
  snap("tasks-all-clear");
}

// Each request is used up when it is acted on. Appearing again must not take the keyboard a second
// time, while a request made before the model exists is still waiting for it.
TEST_F(TasksSegmentTest, AFocusRequestActsOnceAndClosesTheNewListRow) {
  focus->request();  // made before the segment exists
  open();
  EXPECT_TRUE(model->addFieldFocused.peek());
  model->addFieldFocused.set(false);
  model->startNewList();
  settle();
  focus->request();
  settle();
  EXPECT_FALSE(model->creatingList.peek());
  EXPECT_TRUE(model->addFieldFocused.peek());
  model->addFieldFocused.set(false);
  // The focus flag was turned off just before, so if it came on again the cause could only be an
  // old request acted on twice.
  model->appear();  // on screen again, no new request
  settle();
  EXPECT_FALSE(model->addFieldFocused.peek());
}

// Two notches show the todo module at once: each keeps its own panel, while what is typed
// is the store's one draft on both.
TEST_F(TasksSegmentTest, EachShownModuleKeepsItsOwnStateAndTheDraftIsShared) {
  store = makeStore();
  JotGiven given;
  given.reminders = store;
  given.todoFocus = focus;
  const auto modules = makeJotModules(given, loop);
  // Two bodies from the same modules object, as two screens would show them. An open panel must
  // belong to one body, while the draft lives in the store that both share.
  auto first = modules.body(NotchTab::todo), second = modules.body(NotchTab::todo);
  ASSERT_TRUE(first && second);
  // One above the other, each at a segment's full size.
  auto place = [](ui::View v) { return v.padding(14).frame(460, 420, ui::Alignment::top()); };
  ui::test::Harness two(ui::VStack(ui::HAlign::center, 0, {place(*first), place(*second)})
                            .background(ui::Shape::rect().fill(ui::Color(0.06, 0.06, 0.07, 1))),
                        ui::Size{460, 840});
  auto settleTwo = [&] {
    // Two passes, so that work which drawing puts on the loop in the first is run and drawn in the
    // second.
    for (int i = 0; i < 2; ++i) {
      loop.runUntilIdle();
      two.settle();
    }
  };
  settleTwo();
  const auto chips = two.findAll(byId(ui::ViewId("list-due-chip")));
  ASSERT_EQ(chips.size(), 2u) << two.tree();
  // Tapped by position, since the id fits a chip in both modules and the press has to land on the
  // upper one.
  two.tapAt({chips[0].frame().midX(), chips[0].frame().midY()});
  two.advance(jot::animationSeconds);
  settleTwo();
  EXPECT_EQ(two.findAll(byId(ui::ViewId("list-due-panel"))).size(), 1u) << "only the chip pressed opens its panel";
  const auto panel = two.get(byId(ui::ViewId("list-due-panel"))).frame();
  EXPECT_LT(panel.maxY(), chips[1].frame().minY()) << "the panel opened under the first add row";

  // Changes the text on a copy and writes the whole draft back, which keeps its list and due as
  // they were.
  auto typed = store->composer->draft.peek();
  typed.text = "Pay rent";
  store->composer->draft.set(typed);
  settleTwo();
  EXPECT_EQ(two.findAll(byText("Add")).size(), 2u) << "both add rows have the draft's text";
  EXPECT_TRUE(two.writePNG(artifact("tasks-two-modules")));
}

// The segment the program makes writes a picked due and starts the picker's week the user's way.
TEST_F(TasksSegmentTest, TheMadeSegmentWritesTheCustomDueInTheUsersLocale) {
  // Noon UTC keeps the day the same in every zone a test machine runs in.
  const double due = 1'774'440'000;  // 2026-03-25 12:00 UTC
  struct Case {
    const char* locale;
    int firstWeekday;
    // Just the day part is compared, up to and including the comma and space. The hour depends on
    // the machine's time zone, so of the time only AM or PM at the end is checked.
    std::string day;
    bool twelveHour;
  };
  const Case cases[] = {
      {"de_DE", 2, "25. M\u00E4rz, ", false},
      {"en_GB", 2, "25 Mar, ", false},
      {"en_US", 1, "Mar 25, ", true},
  };
  store = makeStore();
  auto typed = store->composer->draft.peek();
  typed.due = DueChoice::custom;
  typed.customDue = due;
  store->composer->draft.set(typed);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // Has to be in force before the modules are made, because the model's services hold the locale
    // and first weekday they were made with. For the same reason each turn makes new modules.
    platform::testing::ScopedLocale locale(c.locale);
    JotGiven given;
    given.reminders = store;
    given.todoFocus = focus;
    const auto made = makeJotModules(given, loop).tasks();
    EXPECT_EQ(made->services().locale, c.locale);
    // Weekdays count from Sunday as 1, so 2 starts the picker's week on Monday for de_DE and
    // en_GB.
    EXPECT_EQ(made->services().calendar.firstWeekday, c.firstWeekday);
    const auto label = made->customDueLabel();
    EXPECT_TRUE(label.starts_with(c.day)) << label;
    EXPECT_EQ(label.ends_with("AM") || label.ends_with("PM"), c.twelveHour) << label;
  }
}

// The refusal is set before open(), so the store meets it from the start. The add row stays on
// screen at half opacity, with the notice shown as well.
TEST_F(TasksSegmentTest, DeniedAccessShowsTheNoticeAndDimsTheAddRow) {
  lists.setAuthorization(platform::CalendarAuthorization::denied);
  open();
  EXPECT_EQ(store->access.peek(), RemindersStore::Access::denied);
  EXPECT_TRUE(h->exists(byText("Reminders access needed")));
  EXPECT_NEAR(h->get(byId(ui::ViewId("add-row"))).opacity(), 0.5, 1e-6);
  // Checked before the press, so that finding the text afterwards proves the press brought it up.
  EXPECT_FALSE(h->exists(byText(TasksSegmentModel::privacyUnopenedText)));
  snap("tasks-access-notice");
  // No pane answers the button here: the notice says so where it was pressed.
  h->tap(byLabel("Open Settings \u2192"));
  settle();
  ASSERT_TRUE(h->exists(byText(TasksSegmentModel::privacyUnopenedText)));
  const auto said = h->get(byText(TasksSegmentModel::privacyUnopenedText)).frame();
  EXPECT_GT(said.minY(), h->get(byLabel("Open Settings \u2192")).frame().maxY()) << "drawn over the button";
  snap("tasks-access-unopened");
}

// Follows the trash through its states: absent while empty, folded, unfolded, a refused and a
// granted restore, deletion for good, and emptying in two clicks.
TEST_F(TasksSegmentTest, TheTrashFoldsPutsBackDeletesForGoodAndEmptiesOnTheSecondClick) {
  lists.setTaskLists({{"inbox", "Inbox", platform::CalendarColor{0.2, 0.5, 1}, true},
                      {"home", "Home", platform::CalendarColor{1, 0.6, 0.1}, true}},
                     "inbox");
  lists.setTasks({{"t1", "home", "Water plants", std::nullopt, false, false, std::nullopt, 0},
                  {"t2", "home", "Pay rent", kMonday + kDay, true, false, std::nullopt, 0},
                  {"t3", "inbox", "Call mum", std::nullopt, false, false, std::nullopt, 0}});
  open();
  EXPECT_FALSE(h->exists(byLabel("Trash"))) << "no section while the trash is empty";
  for (const auto* title : {"Water plants", "Pay rent"}) {
    // Read again on each turn, because trashing the first to-do changes the list that the second
    // is looked up in.
    const auto& all = store->reminders.peek();
    model->trash(*std::find_if(all.begin(), all.end(), [&](const auto& r) { return r.title == title; }));
  }
  settle();
  ASSERT_TRUE(h->exists(byLabel("Trash")));
  EXPECT_TRUE(h->exists(byText("2")));
  EXPECT_FALSE(h->exists(byText("Empty"))) << "folded: no pill, no rows";
  EXPECT_FALSE(h->exists(byLabel("Restore")));
  h->tap(byLabel("Trash"));
  advance(jot::animationSeconds);
  ASSERT_EQ(h->findAll(byLabel("Restore")).size(), 2u);
  EXPECT_GT(litAcross("trashed-title:" + store->trash.peek()[0].id), 0.9) << "a trashed title is struck through";
  EXPECT_EQ(h->findAll(byLabel("Restore"))[0].frame().minY() < h->findAll(byLabel("Restore"))[1].frame().minY(), true);
  snap("tasks-trash");

  // A put-back Reminders refuses is logged with its reason, and the entry stays.
  lists.failNextWrite("the list is read-only");
  logged.clear();
  // Two rows have a button with this label, and the tap goes to the first. The test takes that to
  // be the trash's entry 0, whose title is noted before the second try.
  h->tap(byLabel("Restore"));
  settle();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("the list is read-only"), std::string::npos) << logged[0];
  EXPECT_EQ(store->trash.peek().size(), 2u);
  const std::string first = store->trash.peek()[0].title;
  h->tap(byLabel("Restore"));
  settle();
  EXPECT_EQ(store->trash.peek().size(), 1u);
  EXPECT_TRUE(std::ranges::any_of(store->reminders.peek(), [&](const auto& r) { return r.title == first; }));

  h->tap(byLabel("Delete forever"));
  settle();
  EXPECT_TRUE(store->trash.peek().empty());
  EXPECT_FALSE(h->exists(byLabel("Trash")));
  model->trash(store->reminders.peek()[0]);
  settle();
  // The unfolded state outlives the section: it was opened earlier, vanished with the last entry,
  // and shows its rows' controls at once when an entry returns.
  EXPECT_TRUE(h->exists(byText("Empty"))) << "the section comes back unfolded";

  h->tap(byText("Empty"));
  settle();
  EXPECT_TRUE(h->exists(byText("Empty trash?")));
  // The first click changes the pill's text to a question and deletes nothing. It takes a second
  // click, on the changed text, to empty the trash.
  EXPECT_FALSE(store->trash.peek().empty()) << "the first click only arms";
  h->tap(byText("Empty trash?"));
  settle();
  EXPECT_TRUE(store->trash.peek().empty());
}

// A drag reorders the rows while it moves, on entering each row, and the drop just ends it. Open
// rows of the same list give up their place; a completed row (d) and a row of another list (e) do
// not.
TEST_F(TasksSegmentTest, AnOpenRowDraggedOverOthersTakesTheirPlacesAndMovesToTheTop) {
  lists.setTaskLists({{"inbox", "Inbox", platform::CalendarColor{0.2, 0.5, 1}, true},
                      {"home", "Home", platform::CalendarColor{1, 0.6, 0.1}, true}},
                     "inbox");
  lists.setTasks({{"a", "home", "Water plants", std::nullopt, false, false, std::nullopt, 0},
                  {"b", "home", "Pay rent", std::nullopt, false, false, std::nullopt, 0},
                  {"c", "home", "Buy milk", std::nullopt, false, false, std::nullopt, 0},
                  {"d", "home", "Call mum", std::nullopt, false, true, kMonday - 60, 0},
                  {"e", "inbox", "Book flights", std::nullopt, false, false, std::nullopt, 0}});
  open();
  // The rows top to bottom as drawn, once a move's ease has run.
  auto order = [&] {
    // Waits for the ease to finish first, since rows caught halfway would give an order that is
    // neither the old nor the new one.
    advance(jot::animationSeconds);
    std::string out = "abcde";
    std::ranges::stable_sort(out, [&](char x, char y) {
      return h->get(byId(ui::ViewId("todo:" + std::string(1, x)))).frame().minY() <
             h->get(byId(ui::ViewId("todo:" + std::string(1, y)))).frame().minY();
    });
    return out;
  };
  auto centre = [&](const std::string& id) {
    const auto f = h->get(byId(ui::ViewId("todo:" + id))).frame();
    // 60 in from the left edge rather than the true middle across, so that the press lands on the
    // title side of the row.
    return ui::Point{f.minX() + 60, f.midY()};
  };
  ASSERT_EQ(order(), "abcde");
  EXPECT_GT(litAcross("title:d"), 0.9) << "a completed title is struck through";
  EXPECT_LT(litAcross("title:c"), 0.9) << "an open one is not";
  h->tap(byText("Call mum"));
  advance(jot::animationSeconds);
  EXPECT_GT(litAcross("title:d"), 0.9) << "an opened title over its lines keeps its line";
  h->tap(byText("Call mum"));
  advance(jot::animationSeconds);
  h->pressAt(centre("a"));
  // A press alone starts no drag. The pointer has to move first, and 8 down is enough here.
  h->moveTo({centre("a").x, centre("a").y + 8});
  settle();
  ASSERT_TRUE(h->dragOut()) << "the row is dragged out as a drag of its own";
  EXPECT_EQ(h->dragOut()->text, std::optional<std::string>("a")) << "its id in plain text";
  // Kept as a copy, because it is used again for the moves and the drop, up to the end of the
  // drag.
  const ui::DropPayload payload = *h->dragOut();
  EXPECT_EQ(model->draggingTaskID.peek(), std::optional<std::string>("a"));
  EXPECT_NEAR(h->get(byId(ui::ViewId("todo:a"))).opacity(), 0.45, 1e-6);
  struct Step {
    const char* over;
    const char* order;
  } steps[] = {{"a", "abcde"}, {"b", "bacde"}, {"c", "bcade"}, {"d", "bcade"}, {"e", "bcade"}, {"b", "abcde"}, {"c", "bcade"}};
  for (const auto& step : steps) {
    h->dragFiles(byId(ui::ViewId("todo:" + std::string(step.over))), ui::DragEvent::Kind::move, payload);
    settle();
    EXPECT_EQ(order(), step.order) << "over " << step.over;
  }
  snap("tasks-drag");
  h->dragFiles(byId(ui::ViewId("todo:c")), ui::DragEvent::Kind::drop, payload);
  h->finishDragOut(true);
  settle();
  EXPECT_EQ(order(), "bcade") << "the order reached when the drag last entered a row";
  EXPECT_EQ(model->draggingTaskID.peek(), std::nullopt);
  EXPECT_NEAR(h->get(byId(ui::ViewId("todo:a"))).opacity(), 1, 1e-6);
  // Plain text from another program names no drag of ours: taken, nothing moves.
  ui::DropPayload words;
  // The text is a real row's id on purpose. Rows must stay put because no drag of the segment's
  // own is under way, not because the id is unknown.
  words.text = "c";
  h->dragFiles(byId(ui::ViewId("todo:a")), ui::DragEvent::Kind::move, words);
  h->dragFiles(byId(ui::ViewId("todo:a")), ui::DragEvent::Kind::drop, words);
  settle();
  EXPECT_EQ(order(), "bcade");
  // Back in the first order for what follows.
  h->secondaryTap(byId(ui::ViewId("todo:a")));
  chooseFromMenu("Move to top");
  ASSERT_EQ(order(), "abcde");

  // A completed row is no drag source, no drop target and has no "Move to top".
  h->drag(byId(ui::ViewId("todo:d")), 0, -60);
  settle();
  EXPECT_FALSE(h->dragOut());
  EXPECT_EQ(order(), "abcde");
  h->secondaryTap(byId(ui::ViewId("todo:d")));
  ASSERT_TRUE(menu.has_value());
  // Comparing all the titles shows that "Move to top" is missing, not merely that "Copy" is there.
  EXPECT_EQ(menu->titles, std::vector<std::string>{"Copy"});
  h->secondaryTap(byId(ui::ViewId("todo:c")));
  chooseFromMenu("Move to top");
  EXPECT_EQ(order(), "cabde");
  // The order is kept in the store by id and not just in the drawn rows.
  EXPECT_EQ(store->manualOrder.peek().front(), "c");
}

// Setting revealTaskID is the whole request: the segment scrolls to the to-do, opens it if it is
// still open, and clears the id itself after a time.
TEST_F(TasksSegmentTest, ARevealedToDoIsScrolledToAndOpenedAndLetGoAfterItsTime) {
  std::vector<platform::CalendarTask> tasks;
  // Appended: the optimised build warns falsely on "…" + std::string.
  auto numbered = [](std::string text, int i) { return text += std::to_string(i); };
  for (int i = 0; i < 24; ++i)
    tasks.push_back({numbered("t", i), "inbox", numbered("Task number ", i), std::nullopt, false, i == 22,
                     i == 22 ? std::optional<double>(kMonday - 60) : std::nullopt, 0});
  lists.setTasks(tasks);
  open();
  // The first row's place before scrolling. Its top edge marks where the list starts, and 420 is
  // the segment's height, so a row between the two is in view.
  const auto viewport = h->get(byId(ui::ViewId("todo:t0"))).frame();
  // Below the fold, or not built at all in a long list.
  const auto below = h->find(byId(ui::ViewId("todo:t20")));
  EXPECT_TRUE(!below || below.frame().minY() > 420) << "the list starts above the fold";
  store->revealTaskID.set("t20");
  advance(jot::animationSeconds);
  const auto shown = h->get(byId(ui::ViewId("todo:t20"))).frame();
  EXPECT_GT(shown.midY(), viewport.minY());
  EXPECT_LT(shown.midY(), 420) << "scrolled into view";
  EXPECT_TRUE(model->expanded.peek().contains("t20"));
  snap("tasks-revealed");

  // A second request before the first is let go keeps its own full time.
  advance(0.5);
  store->revealTaskID.set("t3");
  // By now the first request is the animation time and 0.9 s old, long enough to have run out, but
  // the second is 0.4 s old. If the first one's timer cleared whatever id was set, t3 would be
  // lost here. At 0.85 s the second ends by itself.
  advance(0.4);
  EXPECT_EQ(store->revealTaskID.peek(), std::optional<std::string>("t3"));
  advance(0.45);
  EXPECT_EQ(store->revealTaskID.peek(), std::nullopt);

  // A completed to-do is brought into view but not opened.
  store->revealTaskID.set("t22");
  // Waits the full time and a little more, so that both the missing opening and the cleared id are
  // settled when checked.
  advance(TasksSegmentModel::revealClearSeconds + 0.05);
  EXPECT_FALSE(model->expanded.peek().contains("t22"));
  EXPECT_EQ(store->revealTaskID.peek(), std::nullopt);
}

// Goes through the writes on a store that refuses them all. As nothing may change, the cases do
// not affect one another and can share one store.
TEST_F(TasksSegmentTest, EachRefusedWriteIsLoggedAndItsRowsStay) {
  // Two completed to-dos and two in Home, so clearing and "delete all" each cover more than one
  // row and must still log one line, not one for each row.
  const std::vector<RemindersStore::Reminder> held{{"a", "Water plants", false, std::nullopt, "Home"},
                                                   {"b", "Pay rent", true, std::nullopt, "Home"},
                                                   {"c", "Call mum", true, std::nullopt, "Inbox"}};
  open(RemindersStore::makeStated(held, {"Home", "Inbox"}, "Inbox", [this](const std::string& l) { logged.push_back(l); }));
  store->access.set(RemindersStore::Access::granted);
  // One entry is needed for the restore case. It also shows that a refused trashing adds nothing
  // and a refused restore takes nothing out.
  store->trash.set({{"x", "Old task", "Home", std::nullopt, std::nullopt}});
  settle();
  // Nothing is shown for any of them: the store logs each refusal and the rows stay.
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* what;  // the refused write, once
  } cases[] = {
      {"tick", [&] { model->tick(held[0]); }, "ticking a to-do"},
      {"trash", [&] { model->trash(held[0]); }, "trashing a to-do"},
      {"restore", [&] { model->restore(store->trash.peek()[0]); }, "filing a to-do"},
      {"clear completed", [&] { model->clearCompleted(); }, "clearing the completed to-dos"},
      {"delete all in a list", [&] { model->deleteAll("Home"); }, "deleting a list's to-dos"},
  };
  for (const auto& c : cases) {
    logged.clear();
    c.act();
    settle();
    ASSERT_EQ(logged.size(), 1u) << c.name;
    // The start of the line has to name the write that was refused, so a reader of the log can
    // tell the cases apart.
    EXPECT_TRUE(logged[0].starts_with("Halvo reminders: " + std::string(c.what) + " refused")) << c.name << ": " << logged[0];
    EXPECT_EQ(store->reminders.peek(), held) << c.name << " left the rows as they were";
    EXPECT_EQ(store->trash.peek().size(), 1u) << c.name;
  }
}

// A long list (the store shows up to 80 open tasks) builds only the tasks near its view. After
// jumps to its end a drag lands on the row under the pointer, not on a row let go of that was
// drawn there before. The ids fall down the list, so a frame kept for a top row is the one
// the drag would find.
TEST_F(TasksSegmentTest, ALongListBuildsOnlyTheTasksInViewAndADragAfterAJumpLandsOnTheRowUnderIt) {
  // Tied to the store's own cap, so the test keeps using the longest list of open tasks that the
  // segment shows.
  constexpr int kTasks = static_cast<int>(RemindersStore::openShownCap);
  std::vector<platform::CalendarTask> tasks;
  auto numbered = [](std::string text, int i) { return text += std::to_string(i); };
  // With 80 tasks the ids run from t179 at the top to t100 at the bottom. Starting at 100 keeps
  // them all three digits long, so they sort as text in the same order as by number.
  auto idAt = [&](int i) { return numbered("t", 100 + kTasks - 1 - i); };
  for (int i = 0; i < kTasks; ++i)
    tasks.push_back({idAt(i), "inbox", numbered("Task number ", i), std::nullopt, false, false, std::nullopt, 0});
  lists.setTasks(tasks);
  open();
  auto row = [&](int i) { return byId(ui::ViewId("todo:" + idAt(i))); };
  const int last = kTasks - 1;
  EXPECT_TRUE(h->exists(row(0)));
  EXPECT_FALSE(h->exists(row(last)));
  // The limit is loose, as the number built depends on the height of the view, but it is far under
  // the whole list.
  EXPECT_LT(h->findAll(ui::test::byTextContaining("Task number ")).size(), 30u);
  const auto top = h->get(row(0)).frame();
  // Far past the end each time: rows not built yet count at an assumed height.
  for (int i = 0; i < 20 && !h->exists(row(last)); ++i) {
    h->host().scroll({ui::Point{top.midX(), top.midY()}, 0, 1e6, 0});
    settle();
  }
  ASSERT_TRUE(h->exists(row(last)));
  // The first row has to be let go of, or the drag below would not test the case of a row that is
  // gone.
  EXPECT_FALSE(h->exists(row(0)));
  auto centre = [&](int i) {
    const auto f = h->get(row(i)).frame();
    return ui::Point{f.minX() + 60, f.midY()};
  };
  const auto from = centre(last);
  h->pressAt(from);
  // Moves up, as there is no row below the last one to drag over.
  h->moveTo({from.x, from.y - 8});
  settle();
  ASSERT_TRUE(h->dragOut());
  const ui::DropPayload payload = *h->dragOut();
  h->dragFiles(row(last - 3), ui::DragEvent::Kind::move, payload);
  h->dragFiles(row(last - 3), ui::DragEvent::Kind::drop, payload);
  h->finishDragOut(true);
  advance(jot::animationSeconds);
  // The last five rows as drawn, top to bottom.
  std::vector<std::string> tail{idAt(last - 4), idAt(last - 3), idAt(last - 2), idAt(last - 1), idAt(last)};
  std::ranges::stable_sort(tail, [&](const std::string& x, const std::string& y) {
    return h->get(byId(ui::ViewId("todo:" + x))).frame().minY() < h->get(byId(ui::ViewId("todo:" + y))).frame().minY();
  });
  // The last task takes the place of the row three above it, and the three rows from there on each
  // move down by one. The fifth from the end stays where it was.
  EXPECT_EQ(tail, (std::vector<std::string>{idAt(last - 4), idAt(last), idAt(last - 3), idAt(last - 2), idAt(last - 1)}));
  snap("tasks-long-dragged");
}

}  // namespace
}  // namespace halvo
