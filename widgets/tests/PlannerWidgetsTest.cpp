// The planner widgets: the reminders tick road (freeze, pop, one swap 0.9 s after the
// last tick, a refusal's toast, nothing while arranging), the calendar's agenda and Join,
// the notes' latest note, the focus widget's start and lengths; each size in its states.
#include <gtest/gtest.h>

#include "kit/controls/TimeField.hpp"

#include <ctime>

#include "features/notes/JotModeStore.hpp"
#include "features/notes/NoteParts.hpp"
#include "platform/CalendarStore.hpp"
#include "widgets/planner/CalendarWidget.hpp"
#include "widgets/planner/FocusWidget.hpp"
#include "widgets/planner/NotesWidget.hpp"
#include "widgets/planner/RemindersWidget.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

// The short time the day's words use, in the user's locale.
std::string shortTimeOf(double at) {
  // The seconds pass through a floating duration before the cast cuts them to Date's own ticks, so
  // a fraction of a second is never rounded up. Expected sentences are built with this and so
  // follow the locale the tests run in.
  return formatShortTime(Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(at))),
                         GridCalendar::current(), {});
}

using namespace ui;
using Reminder = RemindersStore::Reminder;

// Local wall seconds of today (or `days` on) at h:m.
double localAt(double now, int days, int hour, int minute) {
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The day may run outside the month, or below 1 with a negative `days`: mktime carries it over,
  // so the 31st plus 1 becomes the 1st of the next month.
  tm.tm_mday += days;
  tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = 0;
  // localtime_r filled this for `now`. Left as it was, a day across a clock change would come out
  // an hour off; -1 makes mktime work out summer time for the target day.
  tm.tm_isdst = -1;
  return static_cast<double>(std::mktime(&tm));
}

// Without `join` the event has no link, which is how the tests make one that can't be joined.
// All-day, colour and location are left at their defaults, and a test that needs them sets them on
// the result.
MeetingManager::EventInfo event(std::string id, std::string title, double start, double end,
                                std::optional<std::string> join = std::nullopt) {
  MeetingManager::EventInfo e;
  e.id = std::move(id);
  e.title = std::move(title);
  e.start = start;
  e.end = end;
  e.joinURL = std::move(join);
  return e;
}

// Helpers that write straight into the reminders store the face watches, so a test sets up its
// state without any permission request.
struct RemindersFace : testing::WidgetsFixture {
  // Makes ids t0, t1 and so on with titles "To-do 0", "To-do 1". The whole list is replaced, so
  // earlier ticks and removals are gone after a call, and n = 0 gives access granted with an empty
  // list.
  void todos(int n) {
    std::vector<Reminder> list;
    for (int i = 0; i < n; ++i) list.push_back({testing::numbered("t", i), testing::numbered("To-do ", i)});
    feeds->reminders->reminders = list;
    feeds->reminders->access = RemindersStore::Access::granted;
  }
  // An id that is not in the list reads as false, the same as an unticked one, so only a true
  // result proves that the to-do is there.
  bool completed(const std::string& id) {
    for (const auto& r : feeds->reminders->reminders.peek())
      if (r.id == id) return r.completed;
    return false;
  }
};

// "New to-do" asks the to-do page to focus its jot field and opens that page; the face takes
// no request itself (the page answers it as it shows, the hot key's too), and a tap while the
// page is being arranged does nothing.
TEST_F(RemindersFace, NewToDoAsksTheToDoPageForItsJotFieldAndOpensIt) {
  auto focus = std::make_shared<TodoJotFocus>();
  services->todoFocus = focus;
  todos(3);
  // The notch opens with no screen chosen, so the reminders screen seen after the tap can only
  // come from the tap.
  vm->open(std::nullopt, false);
  mount(WidgetKind::reminders, WidgetSize::large);
  EXPECT_EQ(focus->focusRequest.peek(), 0) << "showing the face asks nothing";

  h->tap(ui::test::byText("New to-do"));
  settle();
  EXPECT_EQ(focus->focusRequest.peek(), 1);
  EXPECT_TRUE(focus->pending) << "left for the to-do page to take";
  EXPECT_EQ(vm->screen(), std::optional<WidgetKind>(WidgetKind::reminders)) << "the to-do page opens";

  focus->request();  // the hot key, the notch already open here
  settle();
  EXPECT_TRUE(focus->pending) << "the face does not take the hot key's request either";

  // Clears by hand what the to-do page would take, and closes the screen, so that whatever is set
  // after the next tap must come from that tap. The counter stays at 2: one from the first tap,
  // one from the hot key.
  focus->pending = false;
  vm->closeScreen();
  editing->set(true);
  settle();
  h->tap(ui::test::byText("New to-do"));
  settle();
  EXPECT_EQ(focus->focusRequest.peek(), 2);
  EXPECT_FALSE(focus->pending);
  EXPECT_FALSE(vm->screen());
}

// The clock is moved by hand: ticks at 0 s and 0.5 s, a look at 1.0 s where the rows must still be
// held, then one past the swap.
TEST_F(RemindersFace, TwoTicksSettleInOneSwap) {
  todos(4);
  mount(WidgetKind::reminders, WidgetSize::medium);
  EXPECT_TRUE(shows("All"));
  EXPECT_TRUE(shows("4"));
  EXPECT_FALSE(shows("To-do 3")) << "medium shows three rows";
  h->tap(ui::test::byLabel("Tick To-do 0 done"));
  settle();
  // The store is ticked at once; only the drawn rows wait, which is why both ticked labels are
  // still looked for below.
  EXPECT_TRUE(completed("t0"));
  h->advance(0.5);
  h->tap(ui::test::byLabel("Tick To-do 1 done"));
  settle();
  // Frozen: both ticked rows stay in place.
  EXPECT_TRUE(h->exists(ui::test::byLabel("To-do 0, done")));
  EXPECT_TRUE(h->exists(ui::test::byLabel("To-do 1, done")));
  shot("reminders-M-ticked");  // 0.6 s on
  // 1.0 s after the first tick, 0.5 s after the second: the swap waits for 0.9 s after the last.
  h->advance(0.5);
  settle();
  EXPECT_TRUE(h->exists(ui::test::byLabel("To-do 0, done"))) << "0.9 s after the second tick, not the first";
  EXPECT_TRUE(h->exists(ui::test::byLabel("To-do 1, done")));
  // Now 1.3 s after the second tick, past the 0.9 s. Two of four to-dos are left, so the count
  // reads 2 and "To-do 3", which had no room among the three rows, moves up.
  h->advance(0.8);
  settle();
  EXPECT_FALSE(shows("To-do 0"));
  EXPECT_FALSE(shows("To-do 1"));
  EXPECT_TRUE(shows("To-do 3"));
  EXPECT_TRUE(shows("2"));
  EXPECT_TRUE(toasts.empty());
}

TEST_F(RemindersFace, RefusedAndArrangingTicks) {
  todos(3);
  mount(WidgetKind::reminders, WidgetSize::medium);
  // A tick freezes the rows; then a to-do goes from the store while it still shows.
  h->tap(ui::test::byLabel("Tick To-do 2 done"));
  settle();
  // Takes out To-do 0, the first in the list. The rows are frozen by the tick just made, so its
  // row can still be tapped while the store no longer holds it.
  feeds->reminders->reminders.modify([](auto& l) { l.erase(l.begin()); });
  settle();
  h->tap(ui::test::byLabel("Tick To-do 0 done"));
  settle();
  // Comparing the whole list also proves that the accepted tick on To-do 2 raised no toast.
  EXPECT_EQ(toasts, (std::vector<std::string>{"Reminders didn't tick that to-do."}));
  EXPECT_TRUE(h->exists(ui::test::byLabel("Tick To-do 0 done"))) << "the refused row stays unticked";
  // Brings To-do 0 back unticked, so that the next tap would succeed if arranging did not stop it.
  todos(2);
  editing->set(true);
  settle();
  h->tap(ui::test::byLabel("Tick To-do 0 done"));
  settle();
  EXPECT_FALSE(completed("t0")) << "taps are ignored while the page is arranged";
}

TEST_F(RemindersFace, TheLastTickLeavesTheEmptyState) {
  todos(1);
  mount(WidgetKind::reminders, WidgetSize::small);
  h->tap(ui::test::byLabel("Tick To-do 0 done"));
  settle();
  EXPECT_TRUE(h->exists(ui::test::byLabel("To-do 0, done")));
  // One second is past the 0.9 s hold, so the ticked row has gone and the empty sentence takes its
  // place.
  h->advance(1.0);
  settle();
  EXPECT_TRUE(shows("All clear. Nothing on your list."));
}

// The rows are the store's list in the store's order: "All" follows the user's manual
// order (the to-do page's drag), "Today" the due date with title ties in the reader's order.
TEST_F(RemindersFace, RowsFollowTheStoresOrder) {
  struct Case {
    const char* name;
    std::vector<Reminder> reminders;
    std::vector<std::string> manualOrder;
    const char* list;
    std::vector<std::string> rows;  // top to bottom
  };
  const double now = wallStart;
  // Marks the due date as having a time of day, so that a difference of a minute between two
  // to-dos counts in the order.
  auto dueAt = [](std::string id, std::string title, double at) {
    Reminder r{std::move(id), std::move(title), false, at};
    r.dueHasTime = true;
    return r;
  };
  // In the last case "c" was due 120 s ago and comes first; "a" and "b" tie at 60 s ago, where a
  // byte compare would put "Step 10" before "Step 9". "Later", three days on, is not among the
  // expected rows. The manual order there would give Step 10, Step 9, Step 11, so following it by
  // mistake fails.
  const std::vector<Case> cases{
      {"all keeps the manual order",
       {{"a", "Apples"}, {"b", "Bread"}, {"c", "Cheese"}},
       {"c", "a", "b"},
       "All",
       {"Cheese", "Apples", "Bread"}},
      {"all puts to-dos the order lacks after it",
       {{"a", "Apples"}, {"b", "Bread"}, {"c", "Cheese"}},
       {"b"},
       "All",
       {"Bread", "Apples", "Cheese"}},
      {"today ties on the due date by title, numbers by value, not by raw bytes",
       {dueAt("a", "Step 10", now - 60), dueAt("b", "Step 9", now - 60), dueAt("c", "Step 11", now - 120),
        dueAt("d", "Later", now + 86400 * 3)},
       {"d", "a", "b", "c"},
       "Today",
       {"Step 11", "Step 9", "Step 10"}},
  };
  for (const auto& c : cases) {
    feeds->reminders->reminders = c.reminders;
    feeds->reminders->manualOrder = c.manualOrder;
    feeds->reminders->access = RemindersStore::Access::granted;
    mount(WidgetKind::reminders, WidgetSize::medium);
    EXPECT_TRUE(shows(c.list)) << c.name;
    // The order is read from where the titles were drawn, not from the order of the view tree:
    // each is paired with its top edge, and sorting the pairs gives top to bottom.
    std::vector<std::pair<double, std::string>> drawnRows;
    for (const auto& title : c.rows) {
      const auto d = h->drawn(title);
      // Stops the test here, since the next line reads through `d`.
      ASSERT_TRUE(d) << c.name << ": " << title;
      drawnRows.emplace_back(d->box.minY(), title);
    }
    std::ranges::sort(drawnRows);
    std::vector<std::string> order;
    for (const auto& [y, title] : drawnRows) order.push_back(title);
    EXPECT_EQ(order, c.rows) << c.name;
  }
}

TEST_F(RemindersFace, ListsAndStatesPerSize) {
  // Each size is mounted once and then led through its states by changing the store, so this also
  // checks that a face already showing follows the store. Every change needs a settle before it is
  // looked for.
  for (WidgetSize size : allowedSizes(WidgetKind::reminders)) {
    const std::string s(letter(size));
    feeds->reminders->access = RemindersStore::Access::unknown;
    mount(WidgetKind::reminders, size);
    EXPECT_TRUE(shows("Halvo can't see your to-dos yet.")) << s;
    // The small tile has no room for the button; its hold arranges the page.
    EXPECT_EQ(shows("Turn on Reminders access"), size != WidgetSize::small) << s;
    shot("reminders-" + s + "-no-access");
    feeds->reminders->access = RemindersStore::Access::denied;
    settle();
    EXPECT_EQ(shows("Open Privacy Settings"), size != WidgetSize::small) << s;
    todos(0);
    settle();
    EXPECT_TRUE(shows("All clear. Nothing on your list.")) << s;
    shot("reminders-" + s + "-empty");
    todos(7);
    settle();
    // The count is of the whole list, not of the rows the size has room for.
    EXPECT_TRUE(shows("7")) << s;
    EXPECT_EQ(shows("New to-do"), size == WidgetSize::large) << s;
    shot("reminders-" + s);
  }
}

// A title that fits its row is drawn whole beside the free room after it, by the glyph runs
// the painter drew: the row's spacer takes what the title leaves, never half of the row.
TEST_F(RemindersFace, TitlesThatFitTheirRowAreDrawnWhole) {
  struct Case {
    WidgetSize size;
    std::vector<std::string> titles;
  };
  const Case cases[] = {{WidgetSize::small, {"To-do 0", "Buy milk"}},
                        {WidgetSize::medium, {"Call the plumber", "Book the dentist", "Pay the rent"}},
                        {WidgetSize::large, {"Call the plumber about the tap", "Renew the passport", "New to-do"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(letter(c.size));
    std::vector<Reminder> list;
    // "New to-do" is the large face's button, not a to-do. It stays out of the store but is still
    // checked below for being drawn whole.
    for (std::size_t i = 0; i < c.titles.size(); ++i)
      if (c.titles[i] != "New to-do") list.push_back({testing::numbered("t", static_cast<long long>(i)), c.titles[i]});
    feeds->reminders->reminders = list;
    feeds->reminders->access = RemindersStore::Access::granted;
    mount(WidgetKind::reminders, c.size);
    // The card is mounted 10 points in from the left and pads its content by 12, so this is the
    // right edge that the text may reach.
    const double cardEnd = 10 + width(c.size) - 12;
    for (const auto& title : c.titles) {
      const auto t = h->drawn(title);
      ASSERT_TRUE(t) << title;
      // Two separate checks: the text was not cut short, and its ink does not run past the
      // padding. A title could be drawn whole and still spill over the edge.
      EXPECT_TRUE(t->whole()) << title;
      EXPECT_LE(t->ink().maxX(), cardEnd) << title;
    }
    shot(std::string("reminders-") + std::string(letter(c.size)) + "-titles");
  }
}

TEST_F(RemindersFace, TheFaceReadsTheAccessAsItComesAndAsksOnlyFromItsButton) {
  platform::MemoryCalendarStore tasks;
  tasks.setAuthorization(platform::CalendarAuthorization::notDetermined);
  // Replaces the fixture's store with one backed by the calendar store in memory, so the access
  // comes from an authorization the test controls. This has to happen before the mount, as the
  // face takes its store from the feeds.
  feeds->reminders = std::make_shared<RemindersStore>(RemindersStore::Services{&tasks, defaults.get(), [this] { return wallNow(); }, {}, {}});
  feeds->reminders->access = RemindersStore::Access::granted;  // stale: the desktop changed since
  mount(WidgetKind::reminders, WidgetSize::medium);
  // The stale "granted" is gone: appearing made the face read notDetermined from the desktop.
  EXPECT_TRUE(shows("Halvo can't see your to-dos yet."));
  EXPECT_EQ(tasks.requests(), 0) << "showing the face asks nothing";
  // Sets the answer ahead of the tap, so the request made by the button is granted when it is
  // made.
  tasks.answerRequests(true);
  h->tap(ui::test::byText("Turn on Reminders access"));
  settle();
  EXPECT_EQ(tasks.requests(), 1);
  EXPECT_EQ(feeds->reminders->access.peek(), RemindersStore::Access::granted);
  EXPECT_TRUE(shows("All clear. Nothing on your list."));
  // Refused on the desktop since the last look: the next time it comes, the face says so.
  tasks.setAuthorization(platform::CalendarAuthorization::denied);
  // The access is read as the face appears, so the face is taken down and shown again for the new
  // refusal to be seen.
  mounted->set(false);
  settle();
  mounted->set(true);
  settle();
  EXPECT_TRUE(shows("Halvo can't see your to-dos."));
}

// Refused: the privacy button opens the desktop's panel through the seam, or says on the
// card that nothing opened (the seam logs it, the card adds no line of its own).
TEST_F(RemindersFace, APrivacyButtonThatOpensNothingSaysSoOnTheCard) {
  platform::MemoryCalendarStore tasks;
  tasks.setAuthorization(platform::CalendarAuthorization::denied);
  feeds->reminders = std::make_shared<RemindersStore>(RemindersStore::Services{&tasks, defaults.get(), [this] { return wallNow(); }, {}, {}});
  feeds->reminders->access = RemindersStore::Access::denied;
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "a panel opens" : "none opens");
    // Starts empty on each pass, so the comparison below proves exactly one request, for
    // Reminders, per tap.
    std::vector<PermissionKind> asked;
    seams->openPrivacy = [&asked, opens](PermissionKind k) {
      asked.push_back(k);
      return opens;
    };
    mount(WidgetKind::reminders, WidgetSize::medium);
    ASSERT_TRUE(shows("Halvo can't see your to-dos."));
    h->tap(ui::test::byText("Open Privacy Settings"));
    settle();
    EXPECT_EQ(asked, std::vector<PermissionKind>{PermissionKind::reminders});
    // Exactly one of the two sentences shows: when nothing opened, the message takes the place of
    // the refusal, and when a panel opened the refusal stays.
    EXPECT_EQ(shows("Nothing opened: this computer has no privacy settings for Reminders."), !opens);
    EXPECT_EQ(shows("Halvo can't see your to-dos."), opens);
  }
}

struct CalendarFace : testing::WidgetsFixture {
  void granted(std::vector<MeetingManager::EventInfo> events) {
    feeds->meetings->calendarAccess = MeetingManager::CalendarAccess::granted;
    feeds->meetings->upcomingEvents = std::move(events);
  }
};

// The agenda is computed from a given time, so the turn is tested on both sides without a face or
// a clock.
TEST_F(CalendarFace, AgendaTurnsToTomorrowAt1730) {
  const double base = wallStart;
  const auto tomorrow = event("m", "Standup", localAt(base, 1, 9, 0), localAt(base, 1, 9, 30));
  const double at1729 = localAt(base, 0, 17, 29), at1730 = localAt(base, 0, 17, 30);
  // At 17:29 the agenda is still today's, and empty. Tomorrow's first event is carried apart in
  // tomorrowFirst, which the empty sentence is made from: short with true, with the event's title
  // with false.
  const auto before = CalendarDay::agenda({tomorrow}, at1729);
  EXPECT_FALSE(before.isTomorrow);
  EXPECT_TRUE(before.events.empty());
  ASSERT_TRUE(before.tomorrowFirst);
  EXPECT_EQ(CalendarDay::emptyDaySentence(before, true), "Next: tomorrow at " + shortTimeOf(tomorrow.start) + ".");
  EXPECT_EQ(CalendarDay::emptyDaySentence(before, false), "Nothing else today. Tomorrow at " + shortTimeOf(tomorrow.start) + ": Standup.");
  // A no-break space, an ideographic space and a line separator, which a trim of ASCII blanks
  // would leave in place. Around a title they are taken off; a title of nothing else counts as
  // none, so the sentence ends after the time without a colon.
  for (const auto& [title, said] : {std::pair{"\u00a0Standup\u3000\u2028", ": Standup."}, std::pair{"\u00a0\u3000\u2028", "."}}) {
    const auto wide = CalendarDay::agenda({event("w", title, tomorrow.start, tomorrow.end)}, at1729);
    EXPECT_EQ(CalendarDay::emptyDaySentence(wide, false), "Nothing else today. Tomorrow at " + shortTimeOf(tomorrow.start) + said) << title;
  }
  // 17:30 itself already belongs to tomorrow, so the limit is inclusive.
  const auto after = CalendarDay::agenda({tomorrow}, at1730);
  EXPECT_TRUE(after.isTomorrow);
  ASSERT_EQ(after.events.size(), 1u);
  EXPECT_EQ(CalendarDay::emptyDaySentence(CalendarDay::agenda({}, at1730), true), "Nothing today or tomorrow.");
  // All-day events never count; an ended one leaves.
  auto allDay = event("d", "Holiday", localAt(base, 0, 0, 0), localAt(base, 1, 0, 0));
  // The event spans the whole of today, 17:29 included, so the flag alone keeps it out.
  allDay.isAllDay = true;
  EXPECT_TRUE(CalendarDay::agenda({allDay}, at1729).events.empty());
  EXPECT_TRUE(CalendarDay::agenda({event("e", "Ended", at1729 - 7200, at1729 - 3600)}, at1729).events.empty());
}

// The window opens at exactly 120 s before the start and closes at the end: start + 1799 can be
// joined, start + 1800, the end of this half-hour call, can't.
TEST_F(CalendarFace, JoinFrom120SecondsBefore) {
  const double start = localAt(wallStart, 0, 10, 0);
  const auto call = event("c", "Design review", start, start + 1800, "https://meet.example/x");
  const auto noLink = event("n", "Lunch", start, start + 1800);
  EXPECT_FALSE(CalendarDay::joinableNow({call}, start - 121));
  EXPECT_TRUE(CalendarDay::joinableNow({call}, start - 120));
  EXPECT_TRUE(CalendarDay::joinableNow({call}, start + 1799));
  EXPECT_FALSE(CalendarDay::joinableNow({call}, start + 1800));
  EXPECT_FALSE(CalendarDay::joinableNow({noLink}, start));
  // Durations are in whole minutes: 30 s is less than one and gives no text, 5400 s gives "1h
  // 30m", and a full hour leaves out its zero minutes.
  EXPECT_EQ(CalendarDay::durationText(0, 30), std::nullopt);
  EXPECT_EQ(CalendarDay::durationText(0, 2700), "45m");
  EXPECT_EQ(CalendarDay::durationText(0, 3600), "1h");
  EXPECT_EQ(CalendarDay::durationText(0, 5400), "1h 30m");

  // On the face: the medium size gets Join and a tap opens the link.
  wallStart = start - 60;
  std::vector<std::string> opened;
  // The link is recorded instead of opened, so the test sees which one the tap asked for.
  feeds->meetings->openURL = [&](const std::string& u) { opened.push_back(u); };
  // The clock stands 60 s before the start, inside the 120 s window, so the call has its Join.
  // Lunch starts at the same time but has no link.
  granted({call, noLink});
  mount(WidgetKind::calendar, WidgetSize::medium);
  ASSERT_TRUE(shows("Join"));
  shot("calendar-M-join");
  // The same button is tapped twice, with only the arranging state changed between, so the first
  // tap's silence can't come from a tap that missed.
  editing->set(true);
  settle();
  h->tap(ui::test::byText("Join"));
  EXPECT_TRUE(opened.empty()) << "Join does nothing while arranging";
  editing->set(false);
  settle();
  h->tap(ui::test::byText("Join"));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://meet.example/x"}));
}

TEST_F(CalendarFace, EverySizeInItsStates) {
  for (WidgetSize size : allowedSizes(WidgetKind::calendar)) {
    const std::string s(letter(size));
    feeds->meetings->calendarAccess = MeetingManager::CalendarAccess::unknown;
    mount(WidgetKind::calendar, size);
    EXPECT_TRUE(shows("Halvo can't see your calendar yet.")) << s;
    shot("calendar-" + s + "-no-access");
    feeds->meetings->calendarAccess = MeetingManager::CalendarAccess::denied;
    settle();
    EXPECT_TRUE(shows("Halvo can't see your calendars.")) << s;
    // A refusal with a recorded failure shows the system's own words in place of the plain
    // sentence.
    feeds->meetings->accessRequestFailed = true;
    feeds->meetings->accessRequestError = std::string("The folder is not readable.");
    settle();
    EXPECT_TRUE(h->exists(ui::test::byTextContaining("macOS didn't give Halvo your calendars. macOS said: The folder"))) << s;
    if (size != WidgetSize::small) {
      // However long the system's words, the label and the way out stay inside the card.
      feeds->meetings->accessRequestError = std::string(2000, 'w');
      settle();
      const Rect card{10, 10, width(size), height(size)};
      // The heading sits at the top and the button at the bottom, so both inside the card means
      // the 2000 characters between them were held back.
      for (const auto& q : {ui::test::byText("Calendar"), ui::test::byText("Open Privacy Settings")}) {
        const Rect f = h->get(q).frame();
        EXPECT_GE(f.minY(), card.minY()) << s;
        EXPECT_LE(f.maxY(), card.maxY()) << s;
      }
    }
    shot("calendar-" + s + "-refused");
    // Both the flag and the text are cleared before access is granted, so no trace of the refusal
    // is left for the empty state or the next size.
    feeds->meetings->accessRequestFailed = false;
    feeds->meetings->accessRequestError = std::nullopt;
    granted({});
    settle();
    EXPECT_TRUE(shows("Nothing today or tomorrow.")) << s;
    shot("calendar-" + s + "-empty");
    const double now = wallNow();
    auto first = event("a", "1:1 with Sam", now + 600, now + 2400);
    first.colour = PaletteColor::hex(0x0A84FF);
    // The second title has control characters and is too long for a line, and the third event has
    // no title. They are there to be drawn; only the first title is checked.
    granted({first, event("b", "Planning \x01\n\x7f with a title far too long to fit on one line of the card", now + 3600, now + 7200),
             event("c", "", now + 7300, now + 7400)});
    settle();
    EXPECT_TRUE(shows("1:1 with Sam")) << s;
    shot("calendar-" + s);
  }
}

// The small face's detail line is one unwrapped line that may be wider than the card: it
// runs out at the trailing edge, and the heading and title keep their places.
TEST_F(CalendarFace, ALongDetailOnTheSmallFaceRunsOutAtTheTrailingEdge) {
  const double now = wallNow();
  auto e = event("a", "Review", now + 600, now + 2400);
  e.location = std::string("The conference room on the fourth floor");
  granted({e});
  mount(WidgetKind::calendar, WidgetSize::small);
  ASSERT_TRUE(shows("Review"));
  // The card's corner is at 10, so the title must start at x = 32. A detail line that widened or
  // centred the column would move the title away from there.
  const Rect card{10, 10, width(WidgetSize::small), height(WidgetSize::small)};
  // 12 of the face's padding and 10 of the line's.
  EXPECT_DOUBLE_EQ(h->get(ui::test::byText("Review")).frame().minX(), card.minX() + 22);
  shot("calendar-S-long-detail");
}

// The medium face: the weekday at the top of its column, the day number lowered to the
// middle of the height the list leaves spare, the list 80 points in.
TEST_F(CalendarFace, TheMediumFaceLowersTheDayNumberBesideATallerList) {
  const double now = wallNow();
  granted({event("a", "Standup", now + 600, now + 1500), event("b", "Review", now + 3600, now + 5400),
           event("c", "Retro", now + 7200, now + 9000)});
  mount(WidgetKind::calendar, WidgetSize::medium);
  const double day = CalendarDay::dayStart(now);
  // Found by its spoken label, the complete date.
  const Rect weekday = h->get(ui::test::byLabel(CalendarDay::completeDate(day))).frame();
  const std::time_t at = static_cast<std::time_t>(day);
  std::tm tm{};
  localtime_r(&at, &tm);
  const Rect number = h->get(ui::test::byText(std::to_string(tm.tm_mday))).frame();
  const Rect list = h->get(ui::test::byText("Standup")).frame();
  const Rect card{10, 10, width(WidgetSize::medium), height(WidgetSize::medium)};
  EXPECT_NEAR(weekday.minX(), card.minX() + 12, 1);
  EXPECT_NEAR(weekday.minY(), list.minY(), 1.5) << "the weekday is not at the top beside the list";
  // From the card's edge: 12 of padding, the 80 of the day column, then 10 for the colour bar and
  // its gap.
  EXPECT_NEAR(list.minX(), card.minX() + 12 + 80 + 10, 1) << "the list does not start 80 points in (past its colour bar)";
  // The column's own content is the weekday, a gap of 2 and the number. What is left of the card,
  // less 12 of padding at top and bottom, is the spare height. In a card 150 high with a heading
  // of 46, the spare height would be 80, and the number would start 42 below the weekday.
  const double heading = weekday.height() + 2 + number.height();
  const double spare = card.height() - 24 - heading;
  // Three events run a little taller than the card: the spare height is at least the card's.
  EXPECT_GE(number.minY(), weekday.maxY() + 2 + spare / 2 - 1) << "the day number is not in the middle of the spare height";
  EXPECT_LE(number.minY(), weekday.maxY() + 2 + spare / 2 + 4) << "the day number is not in the middle of the spare height";
  shot("calendar-M-three");
}

// The grid has ten rows, and the cases fix its first hour. It is 9 by default; an event ending at
// 21:00 moves it to 11, as 11 + 10 = 21; an event at 8:30 pulls it back to 8 even though 20:30
// then falls outside. At the latest it is 14, since 14 + 10 = 24.
TEST_F(CalendarFace, TimelineHoursAndClipping) {
  const double base = wallStart;
  auto at = [&](int days, int hour, int m) { return localAt(base, days, hour, m); };
  const double day = at(0, 0, 0);
  struct Case {
    std::vector<MeetingManager::EventInfo> events;
    int first;
    const char* what;
  };
  const Case cases[] = {
      {{}, 9, "no events"},
      {{event("a", "A", at(0, 15, 0), at(0, 21, 0))}, 11, "15:00 to 21:00"},
      {{event("a", "A", at(0, 8, 30), at(0, 9, 0)), event("b", "B", at(0, 17, 0), at(0, 20, 30))}, 8, "8:30 and 17:00 to 20:30"},
      {{event("a", "A", at(-1, 22, 0), at(0, 0, 30))}, 0, "last evening's, ending 00:30"},
      {{event("a", "A", at(0, 23, 0), at(1, 1, 0))}, 14, "late: clamped so ten rows end by midnight"},
      {{event("a", "A", at(1, 10, 0), at(1, 11, 0))}, 9, "tomorrow's does not touch today"},
  };
  for (const auto& c : cases) EXPECT_EQ(CalendarDay::timelineStartHour(c.events, day), c.first) << c.what;
  // The event runs to 01:00 the next day, which would be hour 25 of this day; the span stops at 24
  // so the block ends with the grid.
  const auto late = CalendarDay::hourSpan(event("a", "A", at(0, 23, 0), at(1, 1, 0)), day);
  ASSERT_TRUE(late);
  EXPECT_DOUBLE_EQ(late->second, 24) << "clipped at midnight";
  EXPECT_EQ(CalendarDay::hourLabel(9, false), "9a");
  EXPECT_EQ(CalendarDay::hourLabel(12, false), "12p");
  EXPECT_EQ(CalendarDay::hourLabel(15, false), "3p");
  // Midnight and noon both read as 12, told apart by the letter, and an hour past 24 wraps round:
  // 25 reads as 1.
  EXPECT_EQ(CalendarDay::hourLabel(0, false), "12a");
  EXPECT_EQ(CalendarDay::hourLabel(15, true), "15");
  EXPECT_EQ(CalendarDay::hourLabel(25, true), "1");

  // The large face draws the grid with the day's events as blocks.
  wallStart = at(0, 8, 0);
  auto review = event("r", "Design review", at(0, 10, 0), at(0, 11, 30), "https://meet.example/r");
  review.colour = PaletteColor::hex(0x0A84FF);
  granted({review, event("l", "Lunch", at(0, 12, 30), at(0, 13, 0))});
  mount(WidgetKind::calendar, WidgetSize::large);
  EXPECT_TRUE(shows("Design review"));
  // With events from 10:00 to 13:00 the grid keeps its default start, so the 9 o'clock label is
  // there, written for whichever clock the computer uses.
  EXPECT_TRUE(shows(CalendarDay::hourLabel(9, CalendarDay::uses24HourClock())));
  shot("calendar-L-timeline");
}

struct NotesFace : testing::WidgetsFixture {};

TEST_F(NotesFace, LatestNoteAndItsLines) {
  using Note = QuickNotesStore::Note;
  // Each note gets a fresh random id, so notes with the same text are still different notes.
  const auto note = [](const char* text, double updated) { return Note{platform::Uuid::random(), text, "", updated, 0}; };
  // The newest note, at 9, is blank and passed over. "B" and "C" tie at 5, and the earlier one in
  // the list wins.
  EXPECT_EQ(latestWrittenNote({note("  \n ", 9), note("B", 5), note("C", 5)})->text, "B");
  EXPECT_FALSE(latestWrittenNote({note(" \n\t", 1)}));
  EXPECT_FALSE(latestWrittenNote({note("\u00a0\u3000\u2028", 1)}));
  EXPECT_TRUE(NoteParts::previewLines("One line", NotesReading::kLines).empty());
  // The first written line is the title, so "First body" is left out although a blank line comes
  // before it. Of the rest, blank lines go, the list mark is taken off and the ends are trimmed.
  EXPECT_EQ(NoteParts::previewLines("\nFirst body\n- second\n\n third ", NotesReading::kLines),
            (std::vector<std::string>{"second", "third"}));
  std::string thirty = "Title";
  for (int i = 0; i < 30; ++i) thirty += testing::numbered("\nline ", i);
  // Thirty lines follow the title, and the preview stops at 24.
  EXPECT_EQ(NoteParts::previewLines(thirty, NotesReading::kLines).size(), 24u);
  EXPECT_EQ(NotesReading::countLabel(1), "1 note");
  EXPECT_EQ(NotesReading::countLabel(12), "12 notes");

  for (WidgetSize size : allowedSizes(WidgetKind::notes)) {
    const std::string s(letter(size));
    feeds->notes->notes = std::vector<Note>{};
    mount(WidgetKind::notes, size);
    EXPECT_TRUE(shows("A quick thought lands here.")) << s;
    shot("notes-" + s + "-empty");
    feeds->notes->notes = std::vector<Note>{note(" \n", 1), note("", 2), note("\t", 3)};
    settle();
    // The count takes in every note, blank ones too, so it reads 3 while no note is fit to show.
    // The small size has no room for it.
    EXPECT_EQ(shows("3"), size != WidgetSize::small) << s;
    // The store's failure shows only with no note to show, and never for unsaved changes.
    using K = QuickNotesStore::Failure::Kind;
    const SurfaceFailure why{"Notes", "reading notes.json failed", "not JSON", "Halvo couldn't read your notes file."};
    // The notes in the store are still the three blank ones, so nothing but the kind of failure
    // decides between the empty sentence and the failure's.
    feeds->notes->failure = QuickNotesStore::Failure{K::unsaved, why};
    settle();
    EXPECT_TRUE(shows("A quick thought lands here.")) << s;
    feeds->notes->failure = QuickNotesStore::Failure{K::unreadable, why};
    settle();
    EXPECT_TRUE(shows("Halvo couldn't read your notes file.")) << s;
    EXPECT_FALSE(shows("A quick thought lands here.")) << s;
    shot("notes-" + s + "-failed");
    // The failure is still set here on purpose: a written note must win over it. The title and the
    // lines come from the note updated at 10, not the older one at 1.
    feeds->notes->notes = std::vector<Note>{note("Groceries\n- eggs\n- milk\n- bread", 10), note("Older", 1)};
    settle();
    EXPECT_TRUE(shows("Groceries")) << s;
    EXPECT_TRUE(shows("eggs \u00B7 milk \u00B7 bread")) << s;
    EXPECT_FALSE(shows("Halvo couldn't read your notes file.")) << s << ": a note to show wins over the failure";
    shot("notes-" + s);
    feeds->notes->failure = std::nullopt;
    // The lines' inline Markdown is drawn, its marks taken off.
    feeds->notes->notes = std::vector<Note>{note("Plan\n- **ship** it\n- `make` ~~no~~", 11)};
    settle();
    EXPECT_TRUE(shows("ship it \u00B7 make no")) << s;
    // The title is drawn as plain words: its inline Markdown and a task's box taken off.
    const struct {
      const char* text;
      const char* title;
      const char* lines;
    } titled[] = {
        {"**Plan** for _Monday_\n- call", "Plan for Monday", "call"},
        {"- [ ] milk\n- [ ] eggs", "milk", "eggs"},
    };
    for (const auto& t : titled) {
      feeds->notes->notes = std::vector<Note>{note(t.text, 12)};
      settle();
      EXPECT_TRUE(shows(t.title)) << s << ": " << t.text;
      EXPECT_TRUE(shows(t.lines)) << s << ": " << t.text;
    }
  }
}

struct FocusFace : testing::WidgetsFixture {
  int haptics = 0;
  // The fixture's base is built before this member, so the defaults it reads are there. The
  // constructor's body then hands the same object to the face, and a test that chooses a length
  // here changes what the face shows.
  std::shared_ptr<FocusLength> length = std::make_shared<FocusLength>(*defaults);
  FocusFace() {
    seams->haptic = [this] { ++haptics; };
    seams->focusLength = length;
  }
  // Reads the stored setting rather than the shared object, so it proves that a chip's choice was
  // saved. Zero means nothing was stored yet.
  int stored() const { return static_cast<int>(defaults->integerForKey(FocusLength::kKey).value_or(0)); }
};

TEST_F(FocusFace, PlayStartsARoundAndTheChipsStoreTheLength) {
  mount(WidgetKind::focus, WidgetSize::medium);
  EXPECT_TRUE(shows("Focus"));
  EXPECT_TRUE(shows("25:00"));
  shot("focus-M");
  h->tap(ui::test::byText("50"));
  settle();
  EXPECT_EQ(stored(), 50);
  EXPECT_TRUE(shows("50:00"));
  // A length chosen elsewhere (the focus screen, another card) shows here at once.
  length->choose(90);
  settle();
  EXPECT_TRUE(shows("1:30:00"));
  // Back to 25 before the start, so the round's length is known for the times below.
  h->tap(ui::test::byText("25"));
  settle();
  EXPECT_EQ(stored(), 25);
  h->tap(ui::test::byText("Start"));
  settle();
  EXPECT_TRUE(feeds->timer->isRunning.peek());
  EXPECT_TRUE(shows("Round 1 of 4"));
  EXPECT_EQ(haptics, 3) << "two chips that changed the length and the start";
  // The chip can be tapped during a round, but the stored length must stay at 25.
  h->tap(ui::test::byText("90"));
  EXPECT_EQ(stored(), 25) << "no length change while running";
  // Half a second past the third: the time left rounds up to 24:57.
  h->advance(3.5);
  settle();
  EXPECT_TRUE(shows("24:57")) << h->get(ui::test::byTextContaining("24:5")).text();
  EXPECT_TRUE(h->exists(ui::test::byLabel("Focus \u00b7 round 1 of 4, 24:57 left")));
  shot("focus-M-running");
  h->tap(ui::test::byText("Pause"));
  settle();
  EXPECT_TRUE(shows("Paused"));
  EXPECT_TRUE(shows("Resume"));
  // Kept as text instead of a fixed time: what matters is that the 3 s that follow would change a
  // running round's reading and leave this one alone.
  const std::string held = h->get(ui::test::byTextContaining("24:5")).text();
  h->advance(3);
  settle();
  EXPECT_TRUE(shows(held)) << "a paused round holds its time";
  EXPECT_TRUE(h->exists(ui::test::byLabel("Paused, " + held + " left")));
}

// Each length chip reads as it shows, its numeral; its tooltip says the minutes, and only the
// chosen one is marked selected.
TEST_F(FocusFace, EachLengthChipReadsItsNumeral) {
  // Chosen before the mount, so the chip for 50 must come up already selected.
  length->choose(50);
  mount(WidgetKind::focus, WidgetSize::medium);
  struct Case {
    const char* label;
    const char* help;
    bool chosen;
  };
  for (const Case c : {Case{"25", "25 minutes, the Pomodoro cycle", false}, Case{"50", "50 minutes", true},
                       Case{"90", "90 minutes", false}}) {
    SCOPED_TRACE(c.label);
    const auto chip = h->find(ui::test::byLabel(c.label));
    ASSERT_TRUE(chip) << h->tree();
    EXPECT_EQ(chip.helpText(), c.help);
    EXPECT_EQ((chip.traits() & ui::AccessibilityTrait::selected) != 0, c.chosen);
    // The minutes belong to the tooltip alone. If they became the label too, a screen reader would
    // no longer say what the chip shows.
    EXPECT_FALSE(h->exists(ui::test::byLabel(std::string(c.label) + " minutes")));
  }
}

TEST(FocusReadingOf, LinesAndTheRingPerTimerState) {
  double now = 1000;
  // The timer reads this test's `now` through the reference, so moving the number moves the
  // timer's clock; the same value is passed on to each reading.
  TimerManager timer([&] { return now; });
  auto r = FocusReading::of(timer, 90, now);
  EXPECT_EQ(r.value, "1:30:00");
  EXPECT_EQ(r.ring, 1);
  EXPECT_EQ(r.shortLine, "Ready");
  EXPECT_EQ(r.actionTitle, "Start");
  EXPECT_EQ(r.spoken(), "Focus timer, 1:30:00");
  timer.pomodoroPhase = TimerManager::Phase::work;
  // Five finished sessions still read as round 4 of 4: the round shown does not go past the
  // fourth.
  timer.completedSessions = 5;
  timer.start(100);
  // 60 of 100 s are left, so the ring stands at 0.6 and the closing state is on with exactly a
  // minute to go. The 25 minutes passed in play no part while a round runs.
  now += 40;
  r = FocusReading::of(timer, 25, now);
  EXPECT_EQ(r.stateLine, "Focus \u00b7 round 4 of 4");
  EXPECT_EQ(r.shortLine, "Round 4 of 4");
  EXPECT_NEAR(r.ring, 0.6, 1e-9);
  EXPECT_TRUE(r.closing);
  EXPECT_EQ(r.actionTitle, "Pause");
  EXPECT_EQ(FocusReading::of(timer, 25, now + 0.4).value, "1:00") << "59.6 s left reads 1:00, rounded up";
  timer.pause();
  r = FocusReading::of(timer, 25, now);
  EXPECT_FALSE(r.closing) << "a paused last minute is not closing";
  EXPECT_EQ(r.shortLine, "Paused");
  EXPECT_EQ(r.actionTitle, "Resume");
  timer.resume();
  // Without a phase the timer is a plain countdown, so both lines lose the round.
  timer.pomodoroPhase = std::nullopt;
  r = FocusReading::of(timer, 50, now);
  EXPECT_EQ(r.shortLine, "Countdown");
  EXPECT_EQ(r.stateLine, "Countdown");
}

TEST_F(FocusFace, ArrangingIgnoresPlayAndEverySizeDraws) {
  editing->set(true);
  mount(WidgetKind::focus, WidgetSize::small);
  // On the small size the button is found by its label, where the medium size shows the word
  // itself.
  h->tap(ui::test::byLabel("Start"));
  settle();
  EXPECT_FALSE(feeds->timer->isRunning.peek());
  EXPECT_EQ(haptics, 0);
  editing->set(false);
  settle();
  h->tap(ui::test::byLabel("Start"));
  settle();
  EXPECT_TRUE(feeds->timer->isRunning.peek());
  shot("focus-S-running");
  for (WidgetSize size : allowedSizes(WidgetKind::focus)) {
    // The round started above would otherwise run on into the pictures, which are meant to show
    // the ready state.
    feeds->timer->stop();
    mount(WidgetKind::focus, size);
    shot("focus-" + std::string(letter(size)));
  }
  // With no feeds the face has no timer to read, and every size must say so instead of drawing a
  // time. It is set before the mounts, so each face starts without them.
  services->feeds = nullptr;
  for (WidgetSize size : allowedSizes(WidgetKind::focus)) {
    mount(WidgetKind::focus, size);
    EXPECT_TRUE(shows("The focus timer isn't running in this window.")) << letter(size);
    shot("focus-" + std::string(letter(size)) + "-failed");
  }
}

}  // namespace
}  // namespace halvo
