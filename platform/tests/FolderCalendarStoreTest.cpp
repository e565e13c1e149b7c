// The folder calendars for real: .ics files in a temporary folder, repeating events
// expanded, one occurrence changed or removed, read-only calendars, damaged files and
// changes other programs make.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/CalendarStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo::platform {
namespace {

namespace fs = std::filesystem;

// 2026-03-02 09:00 UTC, a Monday.
constexpr double kMonday = 1772442000;
// 604800 seconds, which steps a UTC start to the next weekly occurrence. A zoned event needs an
// hour more or less when its clock changes in between.
constexpr double kWeek = 7 * 86400;

// A file that is missing or cannot be opened gives an empty string, so a search for expected text
// in it finds nothing and the check fails.
std::string text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Missing parent folders are made first, so writing work/x.ics also makes the calendar folder
// work. The stream is a temporary that closes at the end of the statement, so the bytes are in the
// file before the store reads next.
void write(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << body;
}

// Each component passed in must end with its own CRLF, because END:VCALENDAR follows it directly.
std::string calendarOf(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// The rule has neither COUNT nor UNTIL, so occurrences run on without end from kMonday, each 30
// minutes long. Tests can therefore ask for any later week.
const std::string kWeekly = calendarOf(
    "BEGIN:VEVENT\r\nUID:weekly-1\r\nSUMMARY:Planning\r\nDTSTART:20260302T090000Z\r\nDTEND:20260302T093000Z\r\n"
    "RRULE:FREQ=WEEKLY\r\nLOCATION:https://zoom.us/j/5\r\nEND:VEVENT\r\n");

// The store is built by open() and not with the fixture, so a test can lay out its files first.
// Members are destroyed in reverse order: the store goes before the log its callback writes to and
// before the folder it reads.
struct FolderStore : ::testing::Test {
  testing::TempDir dir;
  std::vector<std::string> logged;
  std::unique_ptr<CalendarStore> store;
  fs::path root() const { return dir.path() / "calendars"; }
  // Tests that pass no loop read the store directly and listen for no change signal.
  void open(RunLoop* loop = nullptr) {
    store = makeFolderCalendarStore(root(), loop, [this](const std::string& l) { logged.push_back(l); });
  }
  // Sorted here so that tests compare against a list in time order without relying on the order in
  // which events() gives them.
  std::vector<double> starts(double from, double to) const {
    std::vector<double> out;
    for (const auto& e : store->events(from, to)) out.push_back(e.start);
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Nothing is written before open(), so even the root folder is the store's to make. The new
// event's id is also the stem of its file, in the folder named by the calendar's id.
TEST_F(FolderStore, AnEmptyFolderGetsAPersonalCalendarThatTakesANewEvent) {
  open();
  const auto def = store->defaultCalendar();
  ASSERT_TRUE(def);
  EXPECT_EQ(def->title, "Personal");
  EXPECT_EQ(store->authorization(), CalendarAuthorization::fullAccess);
  const auto id = store->add(def->id, {"Sync", kMonday, kMonday + 1800, false, "https://meet.google.com/x"});
  ASSERT_TRUE(id) << id.error().sentence;
  EXPECT_TRUE(fs::exists(root() / "personal" / (*id + ".ics")));
  // A window of a minute each side of a start picks out that one event. The event lasts 30 minutes
  // and ends well outside, so overlapping the window is enough to be returned.
  const auto events = store->events(kMonday - 60, kMonday + 60);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].title, "Sync");
  EXPECT_EQ(events[0].end, kMonday + 1800);
  EXPECT_EQ(events[0].url, "https://meet.google.com/x");
  EXPECT_FALSE(events[0].recurrenceID);
}

TEST_F(FolderStore, AWeeklyEventExpandsInsideTheWindowOnly) {
  write(root() / "work" / "weekly-1.ics", kWeekly);
  // The calendar's colour comes from this file beside the events. Its last pair, CC, is 204, so
  // blue reads back as 204 / 255 = 0.8.
  write(root() / "work" / "color", "#3366CC\n");
  open();
  // The window opens a minute before week 10 and closes a minute before week 12, so weeks 10 and
  // 11 are in and week 12 is just out.
  EXPECT_EQ(starts(kMonday + 10 * kWeek - 60, kMonday + 12 * kWeek - 60),
            (std::vector<double>{kMonday + 10 * kWeek, kMonday + 11 * kWeek}));
  const auto e = store->events(kMonday - 60, kMonday + 60);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].identifier, "weekly-1");
  // Even the first occurrence of a repeating event carries its start as recurrenceID, which is
  // what marks it as one of a series.
  EXPECT_EQ(e[0].recurrenceID, kMonday);
  EXPECT_EQ(e[0].location, "https://zoom.us/j/5");
  ASSERT_TRUE(e[0].calendarColor);
  EXPECT_NEAR(e[0].calendarColor->blue, 0xCC / 255.0, 1e-9);
  // Years ahead the read still answers at once: the rule is entered at the window.
  EXPECT_EQ(starts(kMonday + 520 * kWeek - 60, kMonday + 520 * kWeek + 60), std::vector<double>{kMonday + 520 * kWeek});
}

TEST_F(FolderStore, AZonedWeeklyEventKeepsItsLocalHourAcrossTheClockChange) {
  // 09:00 in Berlin each Monday: 08:00 UTC in March before the change (29 March), 07:00 after.
  write(root() / "work" / "zoned.ics",
        calendarOf("BEGIN:VEVENT\r\nUID:zoned\r\nSUMMARY:Standup\r\nDTSTART;TZID=Europe/Berlin:20260323T090000\r\n"
                   "DTEND;TZID=Europe/Berlin:20260323T091500\r\nRRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\n"));
  open();
  // The two starts are 601200 seconds apart, an hour short of kWeek. A rule stepped in UTC would
  // put the second at 08:00 UTC, 10:00 in Berlin, and fail the check below.
  const double mar23 = 1774224000 + 8 * 3600, mar30 = 1774828800 + 7 * 3600;  // 2026-03-23, 2026-03-30 UTC midnights
  EXPECT_EQ(starts(mar23 - 3600, mar30 + 3600), (std::vector<double>{mar23, mar30}));
  // The changed occurrence is named in the event's own zone, and only it moves.
  const auto second = store->events(mar30 - 60, mar30 + 60);
  ASSERT_EQ(second.size(), 1u);
  // The occurrence is handed back as it was read and moved from 09:00 to 09:30 local time. The
  // RECURRENCE-ID searched for next must still name the old 09:00, since that is the slot of the
  // rule being replaced.
  ASSERT_TRUE(store->change(second[0], {"Standup", mar30 + 1800, mar30 + 2700, false, {}}));
  EXPECT_NE(text(root() / "work" / "zoned.ics").find("RECURRENCE-ID;TZID=Europe/Berlin:20260330T090000"), std::string::npos)
      << text(root() / "work" / "zoned.ics");
  // Both 30 March and 6 April fall after the clock change, so here a plain kWeek leads to the next
  // occurrence.
  EXPECT_EQ(starts(mar23 - 3600, mar30 + kWeek + 3600), (std::vector<double>{mar23, mar30 + 1800, mar30 + kWeek}));
  const auto third = store->events(mar30 + kWeek - 60, mar30 + kWeek + 60);
  ASSERT_EQ(third.size(), 1u);
  // Removing the third adds an EXDATE at its local time. The override written for the second must
  // survive that rewrite, as the list below shows.
  ASSERT_TRUE(store->remove(third[0]));
  EXPECT_NE(text(root() / "work" / "zoned.ics").find("EXDATE;TZID=Europe/Berlin:20260406T090000"), std::string::npos);
  EXPECT_EQ(starts(mar23 - 3600, mar30 + kWeek + 3600), (std::vector<double>{mar23, mar30 + 1800}));
}

// The wall clock's minute of `at` as a floating DUE writes it.
std::string floatingMinute(double at) {
  const auto t = static_cast<std::time_t>(at);
  std::tm parts{};
  localtime_r(&t, &parts);
  char out[32];
  // Seconds are the literal 00, so kMonday + 37 prints the same text as kMonday. On a machine set
  // to UTC both give 20260302T090000; elsewhere the expected text follows the machine's zone, as
  // the store's does.
  std::strftime(out, sizeof out, "%Y%m%dT%H%M00", &parts);
  return out;
}

// The due is passed as a whole property line without its CRLF, so a test can give parameters such
// as TZID and later search the file for the very same line.
std::string todoOf(const std::string& uid, const std::string& due) {
  return calendarOf("BEGIN:VTODO\r\nUID:" + uid + "\r\nSUMMARY:Call\r\n" + due + "\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\n");
}

TEST_F(FolderStore, ATimedDueIsWrittenFloatingToTheMinuteAndATickKeepsEachFormAFileHolds) {
  // This file names VTODO as what the calendar holds. The to-do added below goes in by the
  // folder's name, tasks.
  write(root() / "tasks" / "components", "VTODO\n");
  struct Held {
    const char* form;
    std::string due;
  };
  // The utc and zoned forms are the same instant, since Berlin is an hour ahead of UTC on 2 March.
  // The floating one depends on the machine's zone, and the dated one has no hour at all.
  const std::vector<Held> held = {{"utc", "DUE:20260302T090000Z"},
                                  {"zoned", "DUE;TZID=Europe/Berlin:20260302T100000"},
                                  {"floating", "DUE:20260302T091500"},
                                  {"dated", "DUE;VALUE=DATE:20260302"}};
  // The form serves as both file stem and UID, so the loop below can build each task's id from it.
  for (const auto& h : held) write(root() / "tasks" / (std::string(h.form) + ".ics"), todoOf(h.form, h.due));
  open();

  // A new to-do's due: the wall clock's day, hour and minute; its seconds and zone dropped.
  auto added = store->addTasks("tasks", {{"Call", kMonday + 37, true, false, {}}});
  // The call can fail as a whole or for a single task, so both levels are checked before the id is
  // read.
  ASSERT_TRUE(added && added->size() == 1 && added->front()) << (added ? "" : added.error().sentence);
  // A task's id is its path below the root, such as tasks/utc.ics, so it can be joined to the root
  // to reach the file.
  const fs::path addedFile = root() / *added->front();
  EXPECT_NE(text(addedFile).find("DUE:" + floatingMinute(kMonday) + "\r\n"), std::string::npos) << text(addedFile);
  // Asks the store for its tasks on each call and returns a copy, so a look after a write shows
  // the new state. An unknown id gives an empty optional.
  auto taskAt = [&](const std::string& id) {
    for (const auto& t : store->tasks())
      if (t.identifier == id) return std::optional(t);
    return std::optional<CalendarTask>();
  };
  ASSERT_TRUE(taskAt(*added->front()));
  EXPECT_EQ(taskAt(*added->front())->due, kMonday) << "read back at the minute, as the wall clock shows it";

  // A tick rewrites the task but keeps its due as the file wrote it.
  for (const auto& h : held) {
    SCOPED_TRACE(h.form);
    const std::string id = std::string("tasks/") + h.form + ".ics";
    const auto before = taskAt(id);
    ASSERT_TRUE(before && before->due);
    // The due and dueHasTime go back exactly as read and only the completion differs. An unchanged
    // due is what lets the store keep the file's own line instead of writing a floating one.
    ASSERT_TRUE(store->changeTask(id, {before->title, before->due, before->dueHasTime, true, kMonday}));
    EXPECT_NE(text(root() / id).find(h.due + "\r\n"), std::string::npos) << text(root() / id);
    EXPECT_EQ(taskAt(id)->due, before->due);
    EXPECT_TRUE(taskAt(id)->completed);
  }
  // A due changed there is written floating.
  ASSERT_TRUE(store->changeTask("tasks/utc.ics", {"Call", kMonday + 3600 + 5, true, false, {}}));
  EXPECT_NE(text(root() / "tasks" / "utc.ics").find("DUE:" + floatingMinute(kMonday + 3600) + "\r\n"), std::string::npos)
      << text(root() / "tasks" / "utc.ics");
}

TEST_F(FolderStore, ChangingOneOccurrenceWritesAnOverrideAndMovesOnlyIt) {
  write(root() / "work" / "weekly-1.ics", kWeekly);
  open();
  const auto second = store->events(kMonday + kWeek - 60, kMonday + kWeek + 60);
  ASSERT_EQ(second.size(), 1u);
  // The second occurrence moves from 09:00 to 10:00 UTC and takes a new title, while the rule and
  // the other weeks stay as they were.
  ASSERT_TRUE(store->change(second[0], {"Planning (moved)", kMonday + kWeek + 3600, kMonday + kWeek + 5400, false, {}}));
  EXPECT_NE(text(root() / "work" / "weekly-1.ics").find("RECURRENCE-ID"), std::string::npos);
  const auto all = store->events(kMonday - 60, kMonday + 3 * kWeek - 60);
  ASSERT_EQ(all.size(), 3u);
  // Looking up a start that is not there yields an empty title, so an occurrence at the wrong time
  // fails the comparison below.
  std::map<double, std::string> byStart;
  for (const auto& e : all) byStart[e.start] = e.title;
  EXPECT_EQ(byStart[kMonday], "Planning");
  EXPECT_EQ(byStart[kMonday + kWeek + 3600], "Planning (moved)");
  EXPECT_EQ(byStart[kMonday + 2 * kWeek], "Planning");

  // The changed occurrence changes again in place, not a second copy.
  auto moved = store->events(kMonday + kWeek + 3000, kMonday + kWeek + 4000);
  ASSERT_EQ(moved.size(), 1u);
  // After the move the occurrence starts at kMonday + kWeek + 3600 but still goes by its original
  // slot, kMonday + kWeek. That fixed key lets the next change find the existing override.
  EXPECT_EQ(moved[0].recurrenceID, kMonday + kWeek);
  ASSERT_TRUE(store->change(moved[0], {"Again", kMonday + kWeek + 7200, kMonday + kWeek + 9000, false, {}}));
  // A second override added beside the first would make four events here.
  EXPECT_EQ(store->events(kMonday - 60, kMonday + 3 * kWeek - 60).size(), 3u);
}

TEST_F(FolderStore, DeletingOneOccurrenceAddsAnExdateAndASingleEventGoesWithItsFile) {
  write(root() / "work" / "weekly-1.ics", kWeekly);
  write(root() / "work" / "single.ics",
        calendarOf("BEGIN:VEVENT\r\nUID:single\r\nSUMMARY:Once\r\nDTSTART:20260303T100000Z\r\nDTEND:20260303T103000Z\r\nEND:VEVENT\r\n"));
  open();
  const auto second = store->events(kMonday + kWeek - 60, kMonday + kWeek + 60);
  ASSERT_EQ(second.size(), 1u);
  ASSERT_TRUE(store->remove(second[0]));
  EXPECT_NE(text(root() / "work" / "weekly-1.ics").find("EXDATE"), std::string::npos);
  // The middle value is the single event, Tuesday 10:00 UTC: a day and an hour after kMonday. The
  // second Monday is missing because of its EXDATE.
  EXPECT_EQ(starts(kMonday - 60, kMonday + 3 * kWeek - 60), (std::vector<double>{kMonday, kMonday + 86400 + 3600, kMonday + 2 * kWeek}));
  const auto once = store->events(kMonday + 86400, kMonday + 2 * 86400);
  ASSERT_EQ(once.size(), 1u);
  // This event does not repeat and is alone in its file, so the file itself goes, where the weekly
  // one only gained a line.
  ASSERT_TRUE(store->remove(once[0]));
  EXPECT_FALSE(fs::exists(root() / "work" / "single.ics"));
}

TEST_F(FolderStore, AReadOnlyCalendarRefusesWritesWithASentence) {
  write(root() / "shared" / "weekly-1.ics", kWeekly);
  open();
  // Write permission is taken away after open(), so the store has to notice the change on a later
  // read rather than rely on what it saw at the start.
  fs::permissions(root() / "shared", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const auto e = store->events(kMonday - 60, kMonday + 60);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_FALSE(e[0].calendarWritable);
  const auto changed = store->change(e[0], {"Mine now", kMonday, kMonday + 60, false, {}});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().sentence, "the calendar shared is read-only");
  EXPECT_FALSE(store->remove(e[0]));
  EXPECT_FALSE(store->add("shared", {"New", kMonday, kMonday + 60, false, {}}));
  // Deleting a file needs write permission on the folder that holds it, so it is given back before
  // the test ends.
  fs::permissions(root() / "shared", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(FolderStore, DamagedDataIsSkippedAloneAndBadUtf8Replaced) {
  // The event without a DTSTART shares its file with a good one and must not take it down too. The
  // lone byte E9 is not valid UTF-8 and becomes U+FFFD, while the four-byte emoji after it passes
  // unchanged.
  write(root() / "work" / "mixed.ics",
        calendarOf("BEGIN:VEVENT\r\nUID:broken\r\nSUMMARY:No start\r\nEND:VEVENT\r\n"
                   "BEGIN:VEVENT\r\nUID:fine\r\nSUMMARY:Caf\xE9 \xF0\x9F\x98\x80\r\nDTSTART:20260302T090000Z\r\nDURATION:PT45M\r\nEND:VEVENT\r\n"));
  write(root() / "work" / "garbage.ics", "this is not a calendar");
  // The padding alone is 1100000 bytes, past the limit of 1 MiB, which is 1048576.
  write(root() / "work" / "huge.ics", calendarOf(std::string(1100000, 'X') + "\r\n"));
  open();
  const auto e = store->events(kMonday - 60, kMonday + 60);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].title, "Caf\xEF\xBF\xBD \xF0\x9F\x98\x80");
  EXPECT_EQ(e[0].end, kMonday + 45 * 60);
  (void)store->events(kMonday - 60, kMonday + 60);
  // A count of one also shows that neither the garbage file nor the event without a start adds a
  // line.
  ASSERT_EQ(logged.size(), 1u) << "one line for the big file, however often it is read";
  EXPECT_EQ(logged[0], "Halvo calendar: huge.ics was not read (it is over 1 MiB)");
}

TEST_F(FolderStore, AnotherProgramsWriteIsSignalledAndRead) {
  RunLoop loop;
  // The store is opened before the write, so the new file is a change it must notice and not part
  // of its first read.
  open(&loop);
  int changes = 0;
  auto sub = store->changed().connect([&] { ++changes; });
  write(root() / "personal" / "other.ics",
        calendarOf("BEGIN:VEVENT\r\nUID:other\r\nSUMMARY:From elsewhere\r\nDTSTART:20260302T090000Z\r\nDTEND:20260302T100000Z\r\nEND:VEVENT\r\n"));
  // One write may be signalled more than once, so the test waits for at least one signal. Five
  // seconds is only the bound; the wait ends at the first.
  ASSERT_TRUE(loop.runUntil([&] { return changes > 0; }, std::chrono::seconds(5)));
  const auto e = store->events(kMonday - 60, kMonday + 60);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].title, "From elsewhere");
}

// A folder the user named is made only when access is asked for: not there yet under a
// folder, it has not been asked; with a file in its way, it is refused and nothing is made.
TEST_F(FolderStore, ANamedFolderIsMadeWhenAccessIsAskedForAndRefusedWhereAFileIsInItsWay) {
  // One plain file stands where a parent folder would have to be, the other at the very path the
  // store is given.
  write(dir.path() / "blocked", "not a folder");
  write(dir.path() / "calendars.ics", "not a folder either");
  fs::create_directories(dir.path() / "Shared" / "work");
  using A = CalendarAuthorization;
  struct Case {
    const char* what;
    fs::path root;
    A before;
    bool granted;
    std::optional<std::string> error;
  } cases[] = {
      {"two folders down, not there yet", dir.path() / "Synced" / "calendars", A::notDetermined, true, std::nullopt},
      {"there already, with a calendar", dir.path() / "Shared", A::fullAccess, true, std::nullopt},
      {"under a file", dir.path() / "blocked" / "calendars", A::denied, false,
       "the calendars folder " + (dir.path() / "blocked" / "calendars").string() + " cannot be read"},
      {"a file itself", dir.path() / "calendars.ics", A::denied, false,
       "the calendars folder " + (dir.path() / "calendars.ics").string() + " cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunLoop loop;
    auto named = makeFolderCalendarStore(c.root, &loop, {}, CalendarFolderMaking::whenAsked);
    EXPECT_EQ(named->authorization(), c.before);
    // Only the case that began with a folder may have one now; building the store and reading its
    // authorization must make nothing.
    EXPECT_EQ(fs::is_directory(c.root), c.before == A::fullAccess) << "made before it was asked for";
    // The outer optional tells whether the callback ran at all, the inner one whether it brought
    // an error.
    std::optional<std::pair<bool, std::optional<std::string>>> answer;
    named->requestAccess([&](bool granted, std::optional<std::string> error) { answer.emplace(granted, error); });
    loop.runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, c.granted);
    EXPECT_EQ(answer->second, c.error);
    EXPECT_EQ(named->authorization(), c.granted ? A::fullAccess : A::denied);
    if (!c.granted) continue;
    // Made with a calendar to write to, or left with the ones it has; watched from then on.
    const auto calendars = named->calendars();
    ASSERT_EQ(calendars.size(), 1u);
    // A calendar that is already there is kept and no personal one is added beside it.
    EXPECT_EQ(calendars.front().id, c.before == A::fullAccess ? "work" : "personal");
    int changes = 0;
    auto sub = named->changed().connect([&] { ++changes; });
    write(c.root / calendars.front().id / "other.ics",
          calendarOf("BEGIN:VEVENT\r\nUID:other\r\nSUMMARY:Elsewhere\r\nDTSTART:20260302T090000Z\r\nDTEND:20260302T100000Z\r\nEND:VEVENT\r\n"));
    EXPECT_TRUE(loop.runUntil([&] { return changes > 0; }, std::chrono::seconds(5)));
  }
}

// What a store over `folder` answers in a child process that holds none of the powers
// that let root pass permission bits: its authorization, and whether asking for access
// granted it (with the refusal's sentence checked there). -1: the child did not say.
struct ChildAnswer {
  int authorization = -1;
  bool granted = false;
  bool sentenceRight = false;
};
ChildAnswer askedWithoutOverride(const fs::path& folder) {
  // Capabilities are given up in a child so that the test process keeps its own. The child leaves
  // through _exit, which skips the test framework's exit handlers and the parent's buffered
  // output.
  const pid_t pid = ::fork();
  if (pid == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface splits the capability set over two 32-bit words, hence two
    // entries. Both powers cleared below have numbers under 32, so they sit in the first.
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) ::_exit(127);
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (::syscall(SYS_capset, &header, data) != 0) ::_exit(127);
    // There is no loop in the child, so the answer has to arrive inside requestAccess: the exit
    // code is built straight after it.
    auto store = makeFolderCalendarStore(folder, nullptr, {}, CalendarFolderMaking::whenAsked);
    const auto auth = store->authorization();
    bool granted = false, right = false;
    store->requestAccess([&](bool g, std::optional<std::string> error) {
      granted = g;
      // A grant must come with no error, and a refusal with exactly this sentence.
      right = g ? !error : error == "the calendars folder " + folder.string() + " cannot be read";
    });
    ::_exit(static_cast<int>(auth) * 4 + (granted ? 2 : 0) + (right ? 1 : 0));
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 127) return {};
  // The exit code packs authorization * 4, plus 2 if granted, plus 1 if the sentence was right: 7
  // means authorization 1, granted, right. A status has eight bits and 127 is kept for failure, so
  // authorization values must stay small.
  const int code = WEXITSTATUS(status);
  return {code / 4, (code & 2) != 0, (code & 1) != 0};
}

// A folder the store cannot list or enter is refused, and asking for access says it cannot
// be read. Asked by a process the permission bits bind (root too, once it gives up the
// powers that pass them).
TEST_F(FolderStore, AFolderTheStoreCannotListIsRefused) {
  using A = CalendarAuthorization;
  struct Case {
    const char* what;
    fs::perms perms;
    A expected;
  } cases[] = {
      {"no permissions at all", fs::perms::none, A::denied},
      {"readable but not to be entered", fs::perms::owner_read, A::denied},
      {"to be entered but not read", fs::perms::owner_exec, A::denied},
      {"readable and to be entered", fs::perms::owner_read | fs::perms::owner_exec, A::fullAccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir.path() / "locked";
    // The calendar inside is made while the folder is still open, so the case that can be read and
    // entered finds one without having to write.
    fs::create_directories(folder / "personal");
    fs::permissions(folder, c.perms);
    const auto answer = askedWithoutOverride(folder);
    // Permissions come back and the folder goes before the checks, so a failed ASSERT leaves
    // nothing locked behind and the next case starts afresh.
    fs::permissions(folder, fs::perms::owner_all);
    fs::remove_all(folder);
    ASSERT_NE(answer.authorization, -1) << "the child process gave no answer";
    EXPECT_EQ(answer.authorization, static_cast<int>(c.expected));
    EXPECT_EQ(answer.granted, c.expected == A::fullAccess);
    EXPECT_TRUE(answer.sentenceRight);
  }
}

}  // namespace
}  // namespace halvo::platform
