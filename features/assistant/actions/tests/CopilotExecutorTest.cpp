// Confirmed actions carried out through the real notes, reminders and meetings models,
// and the rule that places a note the user named.
#include "features/assistant/actions/CopilotExecutor.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "activity/LiveActivityCoordinator.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "features/notes/RemindersStore.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

constexpr double kNow = 1'767'225'600;  // 2026-01-01T00:00:00Z

using Note = QuickNotesStore::Note;

Note note(std::string text, std::string category, double updated) {
  return Note{platform::Uuid::random(), std::move(text), std::move(category), updated, updated};
}

struct Home : ::testing::Test {
  platform::testing::TempDir dir;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryCalendarStore calendars;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::unique_ptr<RemindersStore> reminders;
  std::shared_ptr<QuickNotesStore> notes = std::make_shared<QuickNotesStore>(loop, dir.path() / "notes.json");
  std::vector<std::string> opened;

  Home() {
    calendars.setTaskLists({{"inbox", "Inbox", platform::CalendarColor{1, 0, 0}, true}}, "inbox");
    RemindersStore::Services s;
    s.store = &calendars;
    s.defaults = defaults.get();
    s.now = [] { return kNow; };
    s.log = [](const std::string&) {};
    reminders = std::make_unique<RemindersStore>(std::move(s));
    reminders->refreshAccess();
  }
  CopilotExecutor executor(MeetingManager* meetings = nullptr) {
    CopilotExecutor e;
    e.reminders = reminders.get();
    e.notes = notes.get();
    e.meetings = meetings;
    e.openWidget = [this](const std::string& id) { opened.push_back(id); };
    return e;
  }
  std::vector<std::string> messages(const std::vector<CopilotActionResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back((r.ok ? "ok: " : "no: ") + r.message);
    return out;
  }
};

TEST_F(Home, ARemindAndAddToMyListPlanFilesAReminderAndAppendsToTheList) {
  notes->add("Groceries\n- eggs\n- bread", "General");
  const auto plan = copilotplanner::plan(
      R"({"actions":[{"type":"reminder","title":"Call the bank","due":"2026-01-02T18:00:00"},
                     {"type":"note","title":"milk","body":"- milk","target":"groceries","mode":"append"}]})",
      "UTC");
  ASSERT_EQ(plan.size(), 2u);
  const auto results = executor().run(plan);
  EXPECT_EQ(messages(results), (std::vector<std::string>{"ok: Added to Reminders", "ok: Added to \u201cGroceries\u201d as line 4"}));
  EXPECT_EQ(notes->notes.peek().front().text, "Groceries\n- eggs\n- bread\n- milk");
  const auto tasks = calendars.tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].title, "Call the bank");
  EXPECT_TRUE(tasks[0].dueHasTime);
}

TEST_F(Home, EveryDueFilesWithATimeOfDayABareDateAtItsMidnight) {
  const auto plan = copilotplanner::plan(
      R"({"actions":[{"type":"todo","title":"Pay rent","due":"2026-01-02"},{"type":"todo","title":"Undated"}]})", "UTC");
  EXPECT_EQ(messages(executor().run(plan)), (std::vector<std::string>{"ok: Added to your to-dos", "ok: Added to your to-dos"}));
  auto tasks = calendars.tasks();
  ASSERT_EQ(tasks.size(), 2u);
  std::ranges::sort(tasks, {}, &platform::CalendarTask::title);
  EXPECT_EQ(tasks[0].title, "Pay rent");
  EXPECT_TRUE(tasks[0].dueHasTime);
  EXPECT_EQ(tasks[0].due, 1767312000.0) << "2026-01-02 00:00 UTC";
  EXPECT_EQ(tasks[1].due, std::nullopt);
}

TEST_F(Home, EachKindSaysWhatBecameOfIt) {
  calendars.setTaskLists({{"shared", "Shared", std::nullopt, false}}, std::nullopt);  // none to file into
  reminders->refreshAccess();
  CopilotAction todo{.kind = CopilotActionKind::todo, .title = "x"};
  CopilotAction noStart{.kind = CopilotActionKind::event, .title = "Sync"};
  CopilotAction event{.kind = CopilotActionKind::event, .title = "Sync", .start = kNow + 3600};
  CopilotAction open{.kind = CopilotActionKind::open, .title = "Open Weather", .module = "weather"};
  CopilotAction unknown{.kind = CopilotActionKind::open, .title = "Open x", .module = "toaster"};
  CopilotAction fresh{.kind = CopilotActionKind::note, .title = "Wifi", .body = "pass: hunter2", .noteTarget = "Home"};
  CopilotAction general{.kind = CopilotActionKind::note, .title = "Idea"};
  const auto results = executor().run({todo, noStart, event, open, unknown, fresh, general});
  EXPECT_EQ(messages(results), (std::vector<std::string>{
                                   "no: Couldn't add it: Halvo needs Reminders access",
                                   "no: No start time",
                                   "no: Calendar isn't ready yet",
                                   "ok: Opened Weather",
                                   "no: Halvo has no widget by that name",
                                   "ok: Saved to Notes \u00B7 Home",
                                   "ok: Saved to Notes",
                               }));
  EXPECT_EQ(opened, (std::vector<std::string>{"weather"}));
  ASSERT_EQ(notes->notes.peek().size(), 2u);
  EXPECT_EQ(notes->notes.peek()[1].text, "Wifi\npass: hunter2");
  EXPECT_EQ(notes->notes.peek()[1].category, "Home");
  auto noOpener = executor();
  noOpener.openWidget = {};
  EXPECT_EQ(noOpener.perform(open).message, "Couldn't open Weather: the notch isn't ready yet");
}

// An event says "Added to Calendar" only when a calendar took it; a fixed list of events
// takes nothing and says so instead of claiming it did.
TEST_F(Home, AnEventIsAddedToTheCalendarKeptByHalvoOrRefused) {
  CopilotAction event{.kind = CopilotActionKind::event, .title = "Sync", .start = kNow + 3600, .end = kNow + 5400};
  MeetingManager::Services s;
  s.coordinator = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
  s.store = &calendars;
  s.loop = &loop;
  s.now = [] { return kNow; };
  s.log = [](const std::string&) {};
  auto live = MeetingManager::make(std::move(s), dir.path() / "meetings.json");
  live->refreshAccess();
  loop.runUntilIdle();
  EXPECT_EQ(executor(live.get()).perform(event).message, "Added to Calendar");
  ASSERT_EQ(calendars.stored().size(), 1u);
  EXPECT_EQ(calendars.stored()[0].end - calendars.stored()[0].start, 1800);

  MeetingManager bare;
  EXPECT_EQ(executor(&bare).perform(event).message, "Saved as a Halvo meeting");
  EXPECT_EQ(bare.manualMeetings.peek().size(), 1u);

  MeetingManager stated;
  stated.statedEvents = std::vector<MeetingManager::EventInfo>{};
  const auto refused = executor(&stated).perform(event);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(stated.manualMeetings.peek().empty());
}

TEST(NoteTarget, TheNamedPlaceIsACategoryANoteOrANewCategory) {
  using namespace notetarget;
  const auto older = note("Shopping\n- tea", "General", 10);
  const auto newer = note("Weekend shopping trip", "General", 20);
  const auto ideas = note("App ideas", "Ideas", 5);
  const auto cafe = note("Caf\u00c9 menu", "General", 1);
  const std::vector<Note> notes{older, newer, ideas, cafe};
  const std::vector<std::string> categories{"General", "Ideas", "Stra\u00dfe", "Work", "\u00c9t\u00e9"};
  using M = CopilotAction::NoteMode;
  struct Case {
    std::optional<std::string> target;
    M mode;
    Resolution where;
  };
  const std::vector<Case> cases = {
      {std::nullopt, M::fresh, NewInGeneral{}},
      {" \n", M::append, NewInGeneral{}},
      {"My  Lists", M::append, NewInCategory{"My  Lists"}},
      {"lists", M::append, NewInGeneral{}},
      {"idea", M::fresh, NewInCategory{"Ideas"}},
      {"ideas list", M::append, AppendToNote{ideas.id}},
      {"work", M::append, NewInCategory{"Work"}},
      {"shopping list", M::append, AppendToNote{older.id}},  // its title starts so; the newer only contains it
      {"trip", M::append, AppendToNote{newer.id}},
      {"Garden", M::fresh, NewInCategory{"Garden"}},
      // Any script's capitals and white space fold as ASCII's do.
      {"\u00c9T\u00c9 NOTES", M::fresh, NewInCategory{"\u00c9t\u00e9"}},
      {"STRA\u00dfE\u00a0", M::fresh, NewInCategory{"Stra\u00dfe"}},
      {"\u00a0caf\u00e9\u3000menu", M::append, AppendToNote{cafe.id}},
      {"\u00a0\u2028\u3000", M::append, NewInGeneral{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve(c.target, c.mode, notes, categories), c.where) << c.target.value_or("(none)");
  EXPECT_EQ(normalized("  Ada\u2019s   GROCERY 'List' "), "adas grocery list");
  EXPECT_EQ(normalized("\u00a0\u00c9T\u00c9\u2003O\u2019BRIEN\u3000"), "\u00e9t\u00e9 obrien");
}

// A title is found by a key of two characters at its start or of four anywhere in it; the
// lengths are characters, so a short key in a script of wider bytes does not pass for longer.
TEST(NoteTarget, TitleKeysAreMeasuredInCharacters) {
  using namespace notetarget;
  const auto wifi = note("WiFi password", "General", 30);
  const auto wifiPw = note("WiFi pw", "General", 20);
  const auto pwList = note("PW list", "General", 10);
  const auto newYear = note("Feliz año nuevo", "General", 5);
  const auto eclair = note("éclair recipes", "General", 4);
  const std::vector<Note> notes{wifi, wifiPw, pwList, newYear, eclair};
  const std::vector<std::string> categories{"General"};
  struct Case {
    std::string target;
    Resolution where;
  };
  const std::vector<Case> cases = {
      {"wifi", AppendToNote{wifi.id}},
      {"password", AppendToNote{wifi.id}},
      {"pw", AppendToNote{pwList.id}},
      {"año nuevo", AppendToNote{newYear.id}},
      {"año", NewInCategory{"año"}},  // three characters, four bytes: too short to be sought inside a title
      {"é", NewInCategory{"é"}},      // one character, two bytes: too short even for a title's start
      {"éc", AppendToNote{eclair.id}},
  };
  for (const auto& c : cases)
    for (auto mode : {CopilotAction::NoteMode::fresh, CopilotAction::NoteMode::append})
      EXPECT_EQ(resolve(c.target, mode, notes, categories), c.where) << c.target;
}

}  // namespace
}  // namespace halvo
