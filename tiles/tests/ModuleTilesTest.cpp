// The module tiles: each face's rules (what it picks, counts and colours), their controls
// (the hosts' connect feedback), and a picture of every tile at each of its face sizes with
// data and empty.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"
#include "tiles/DevicesTile.hpp"
#include "tiles/GlancesTile.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "kit/controls/MonthGrid.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "tiles/HostsTile.hpp"
#include "tiles/NotesTile.hpp"
#include "tiles/TileKit.hpp"
#include "tiles/tests/TilePictures.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

using namespace halvo;
using Device = DeviceBatteryManager::Device;
using Tone = PeekReading::Tone;

namespace {

using tilepictures::picture;

// A note's lines lose the horizontal white space at their ends, of any width (a no-break
// or an ideographic space as much as a space or a tab), and never a line break; the title
// is the first line left.
TEST(NotesTileLines, TrimHorizontalWhiteSpaceOfAnyWidth) {
  // `limit` caps the lines `noteLines` returns; `noteTitle` takes no limit, so the title does not
  // depend on it.
  struct Case {
    std::string text;
    std::size_t limit;
    std::vector<std::string> lines;
    std::string title;
  };
  // Blank lines are dropped before the limit counts: with a limit of 2 the first text gives
  // "first" and "second", although an empty line stands between them. The wide spaces take several
  // bytes in UTF-8 (two for U+00A0, three for U+3000), so trimming has to work on whole
  // characters. A carriage return is not horizontal space and stays. When no line is left, the
  // title falls back to "Note".
  const std::vector<Case> cases = {
      {" \tfirst\t \n\n  second\nthird", 2, {"first", "second"}, "first"},
      {"\u00A0wide\u3000\n \t \nnext", 3, {"wide", "next"}, "wide"},
      {"\u2003\u202F\nx", 3, {"x"}, "x"},
      {"\r line\r", 3, {"\r line\r"}, "\r line\r"},
      {"\u3000\n\u00A0 \t", 3, {}, "Note"},
      {"", 3, {}, "Note"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noteLines(c.text, c.limit), c.lines) << c.text;
    EXPECT_EQ(noteTitle(c.text), c.title) << c.text;
  }
}

TEST(GlancesTile, RingLinesAndMeterCells) {
  struct Case {
    double cpu;
    Tone tone;
    const char* label;
  } cases[] = {{0.9, Tone::red, "90"}, {0.849, Tone::ink, "85"}, {0.85, Tone::red, "85"}};
  // The colour follows the raw load and the label the rounded one: 0.849 rounds to "85" but stays
  // ink, while 0.85 shows the same "85" in red. Both units step by 1024, so 8 << 30 bytes read 8.0
  // GB and 2048 KB/s read 2.0 MB/s.
  for (const auto& c : cases) {
    const auto f = GlancesTile::unitFace(c.cpu, 8ull << 30, true, 2048);
    SCOPED_TRACE(c.label);
    EXPECT_EQ(f.tone, c.tone);
    EXPECT_EQ(f.ringLabel, c.label);
    EXPECT_EQ(f.memoryLine, "Mem 8.0 GB");
    EXPECT_EQ(f.networkLine, "Net 2.0 MB/s");
  }
  // Before a first reading the load and its label are absent, not zero, so an idle machine and an
  // unread one look different.
  const auto sampling = GlancesTile::unitFace(std::nullopt, 0, false, 0);
  EXPECT_EQ(sampling.load, std::nullopt);
  EXPECT_EQ(sampling.ringLabel, std::nullopt);
  EXPECT_EQ(sampling.memoryLine, "Mem sampling");
  EXPECT_EQ(sampling.networkLine, "Net sampling");
  EXPECT_EQ(GlancesTile::unitFace(0.1, 1, true, 512.4).networkLine, "Net 512 KB/s");
  // Loads outside 0 to 1 are clamped before they become text.
  EXPECT_EQ(GlancesTile::percentText(-0.2), "0%");
  EXPECT_EQ(GlancesTile::percentText(1.4), "100%");

  SystemMonitor m;
  m.cpu = 0.9;
  m.memoryTotal = 16;
  // Zero memory used out of a known total counts as not yet read, so the cell has neither text nor
  // fraction. A disk total of zero is treated the same way, which also avoids dividing by it.
  m.memoryUsed = 0;
  m.diskTotal = 0;
  // The network meter has no fixed full scale: 20 KB/s against the largest sample of 40 fills
  // half.
  m.netDownHistory = std::vector<double>{10, 40};
  m.netDownKBs = 20;
  const auto cells = GlancesTile::cells(m);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0], (GlancesTile::MeterCell{"CPU", "90%", 0.9}));
  EXPECT_EQ(cells[1], (GlancesTile::MeterCell{"Memory", std::nullopt, std::nullopt})) << "memory not yet read";
  EXPECT_EQ(cells[2], (GlancesTile::MeterCell{"Disk", std::nullopt, std::nullopt})) << "no disk total";
  EXPECT_EQ(cells[3], (GlancesTile::MeterCell{"Network", "20 KB/s", 0.5})) << "against the largest sample";
  // The current rate is still 20 here, and 20 / 0.05 would be 400; so small a peak is not used as
  // a scale, and the meter stays empty.
  m.netDownHistory = std::vector<double>{0.05};
  EXPECT_EQ(GlancesTile::cells(m)[3].fraction, 0) << "a quiet history gives an empty meter";
}

TEST(GlancesTile, SamplesOnlyWhileShown) {
  auto m = std::make_shared<SystemMonitor>();
  auto shown = std::make_shared<platform::Published<bool>>(true);
  // `body` reads `shown` through `get`, so setting it redraws the root and takes the tile in or
  // out of the tree.
  struct Root {
    std::shared_ptr<SystemMonitor> m;
    std::shared_ptr<platform::Published<bool>> shown;
    ui::View body(ui::Ctx&) const {
      return shown->get() ? ui::View(GlancesTile{{2, 1}, m}) : ui::View(ui::Color::clear());
    }
  };
  // 334 by 64 is the room inside a 2 by 1 tile: 2 × 175 + 8 − 24 wide and 84 − 20 high.
  ui::test::Harness h(ui::View(Root{m, shown}), {334, 64});
  h.settle();
  EXPECT_EQ(m->watchers(), 1);
  EXPECT_EQ(h.findAll(ui::test::byText("sampling")).size(), 4u) << "every cell samples before the first reading";
  shown->set(false);
  h.settle();
  // The tile must give back its watch when it leaves the tree, or the monitor would go on being
  // watched with nothing on screen.
  EXPECT_EQ(m->watchers(), 0);
}

TEST(DevicesTile, LowestFirstLevelsAndEmptyLines) {
  // As `levels` shows below, the three numbers in a row are left, right and case, while the last
  // place, used by the mouse, is a single level without a label.
  const Device buds{"b", "Buds", Device::Kind::airpods, "", 80, 15, 60, {}};
  const Device mouse{"m", "Mouse", Device::Kind::mouse, "", {}, {}, {}, 50};
  // The mouse is passed first, so finding the buds in front proves a reordering: their lowest
  // part, 15, is under 20.
  const auto listed = DevicesTile::listed({mouse, buds});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "Buds") << "one under 20 %: lowest first";
  EXPECT_EQ(DevicesTile::unitFace({mouse, buds}), DevicesTile::UnitFace(DevicesTile::Shown{"Buds", 15}));
  EXPECT_EQ(DevicesTile::levels(buds),
            (std::vector<DevicesTile::Level>{{"L", 80}, {"R", 15}, {"Case", 60}}));
  EXPECT_EQ(DevicesTile::levelText("L", 80), "L 80");
  EXPECT_EQ(DevicesTile::levelText(std::nullopt, 80), "80%");
  // A reported level above 100 is cut to 100.
  const Device high{"h", "Pen", Device::Kind::generic, "", {}, {}, {}, 140};
  EXPECT_EQ(DevicesTile::levels(high), (std::vector<DevicesTile::Level>{{std::nullopt, 100}}));
  const Device fine{"f", "Keys", Device::Kind::keyboard, "", {}, {}, {}, 30};
  // Keys at 30 is lower than Mouse at 50, but neither is under 20, so the given order stands.
  EXPECT_EQ(DevicesTile::listed({mouse, fine})[0].name, "Mouse") << "none low: the manager's order";

  // Devices without any level still count as connected, which gives a different empty face from
  // having no device at all.
  const Device silent{"s", "Dongle", Device::Kind::generic, "", {}, {}, {}, {}};
  EXPECT_EQ(DevicesTile::unitFace({silent, silent}),
            DevicesTile::UnitFace(DevicesTile::Empty{"2 connected", "No battery readings yet"}));
  EXPECT_EQ(DevicesTile::unitFace({}),
            DevicesTile::UnitFace(DevicesTile::Empty{"Nothing connected", "Bluetooth batteries land here as devices connect."}));
  // Five devices go in and three come out, the most the list holds here.
  EXPECT_EQ(DevicesTile::listed({mouse, fine, buds, high, mouse}).size(), 3u);

  // A screen's first look starts the Bluetooth watch of a started manager, unless refused.
  DeviceBatteryManager::BluetoothAnswer answer = DeviceBatteryManager::BluetoothAnswer::refused;
  int watches = 0;
  DeviceBatteryManager manager({.bluetoothAnswer = [&answer] { return answer; },
                                .startBluetoothReaders = [&watches] { ++watches; },
                                .startReceiverReader = [] {}});
  // The first look comes before `start`: the request is remembered in `surfaceAsked`, but no
  // reader starts.
  DevicesTile::appeared(manager);
  EXPECT_TRUE(manager.surfaceAsked());
  EXPECT_FALSE(manager.bluetoothRunning()) << "a manager not started starts nothing";
  manager.start();
  DevicesTile::appeared(manager);
  EXPECT_FALSE(manager.bluetoothRunning()) << "refused access starts nothing";
  // A refusal is not final. The answer is asked for again at the next look, and only then does the
  // watch start, once.
  answer = DeviceBatteryManager::BluetoothAnswer::allowed;
  DevicesTile::appeared(manager);
  EXPECT_TRUE(manager.bluetoothRunning());
  EXPECT_EQ(watches, 1);
  DevicesTile::appeared(manager);
  EXPECT_EQ(watches, 1) << "a running watch is not started again";
}

// Both host rows carry the same button label, so a tap has to aim at a point of one particular
// node.
ui::Point mid(const ui::NodeRef& n) { return {n.frame().midX(), n.frame().midY()}; }

SSHConfigHost host(const std::string& name) { return {name, name + ".example.net", "me", std::nullopt}; }

TEST(HostsTile, CountsFirstThreeAndEmptyStates) {
  platform::testing::TempDir dir;
  // The empty temporary folder serves as the SSH directory, so the first faces do not depend on
  // the hosts configured on the machine running the test.
  auto store = std::make_shared<HostsStore>(HostsStore::Services{.sshDirectory = dir.path()});
  {
    ui::test::Harness h(ui::View(HostsTile{{1, 1}, store}).frame(151, 64), {151, 64});
    h.settle();
    EXPECT_TRUE(h.exists(ui::test::byText("Open to add a server.")));
    // Exactly one read also shows that building the store reads nothing by itself.
    EXPECT_EQ(store->configReads(), 1) << "the configuration is read again on appearing";
  }
  {
    ui::test::Harness h(ui::View(HostsTile{{2, 1}, store}).frame(334, 64), {334, 64});
    h.settle();
    EXPECT_TRUE(h.exists(ui::test::byText("Open to add a server; connect from here after.")));
  }
  store->configHosts = std::vector<SSHConfigHost>{host("alpha")};
  {
    ui::test::Harness h(ui::View(HostsTile{{1, 1}, store}).frame(151, 64), {151, 64});
    h.settle();
    h.advance(1);
    EXPECT_TRUE(h.exists(ui::test::byText("host")));
    EXPECT_TRUE(h.exists(ui::test::byText("alpha")));
  }
  // Five hosts against room for three: "c" is the last row drawn and "d" the first left out.
  store->configHosts = std::vector<SSHConfigHost>{host("a"), host("b"), host("c"), host("d"), host("e")};
  ui::test::Harness h(ui::View(HostsTile{{2, 1}, store}).frame(334, 64), {334, 64});
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText("c")));
  EXPECT_FALSE(h.exists(ui::test::byText("d"))) << "only the first three rows";
  EXPECT_TRUE(h.exists(ui::test::byLabel("Connect in Terminal")));
}

// The team's hosts stand after the others.
TEST(HostsTile, TeamHostsAreListedAfterTheOthers) {
  auto store = std::make_shared<HostsStore>();
  store->configHosts = std::vector<SSHConfigHost>{host("alpha")};
  store->setTeamHosts({TeamHost{"b1", "Build box", "build.example.net", "ci", 2222}});
  ui::test::Harness h(ui::View(HostsTile{{2, 1}, store}).frame(334, 64), {334, 64});
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText("Build box")));
  EXPECT_TRUE(h.exists(ui::test::byText("ci@build.example.net:2222")));
}

// A copied connect shows its note for four seconds from its own return; a later copied
// connect takes the note over, and a failed one clears it at once.
TEST(HostsTile, CopiedFeedbackLastsFourSecondsPerConnect) {
  // The store holds pointers to `terminals` and `defaults`, so both are declared before it and
  // outlive it.
  MemoryTerminalApps terminals;
  terminals.installed[HostTerminal::warp] = true;
  auto defaults = platform::UserDefaults::inMemory();
  auto store = std::make_shared<HostsStore>(HostsStore::Services{.defaults = defaults.get(), .terminals = &terminals});
  // The chosen terminal also names the buttons, hence "Connect in Warp" in the search below.
  store->setDefaultTerminalID(std::string(rawValue(HostTerminal::warp)));
  store->configHosts = std::vector<SSHConfigHost>{host("a"), host("b")};
  ui::test::Harness h(ui::View(HostsTile{{2, 1}, store}).frame(334, 64), {334, 64});
  h.settle();
  const auto copied = ui::test::byText("copied, paste at the prompt");
  auto buttons = h.findAll(ui::test::byLabel("Connect in Warp"));
  ASSERT_EQ(buttons.size(), 2u);
  h.tapAt(mid(buttons[0]));
  h.settle();
  EXPECT_EQ(h.findAll(copied).size(), 1u);
  // 3.9 s and then 0.2 s more put the two checks on either side of the four-second limit.
  h.advance(3.9);
  EXPECT_TRUE(h.exists(copied));
  h.advance(0.2);
  EXPECT_FALSE(h.exists(copied)) << "gone four seconds after the connect returned";
  EXPECT_TRUE(h.exists(ui::test::byText("me@a.example.net")));

  // A, then B two seconds later: A's timer leaves B's note, which ends four seconds after B.
  h.tapAt(mid(buttons[0]));
  h.advance(2);
  h.tapAt(mid(buttons[1]));
  // This is 4.1 s after A and 2.1 s after B. A's timer has run out, yet the note stays because it
  // now belongs to B, and A's row shows its address again.
  h.advance(2.1);
  EXPECT_TRUE(h.exists(copied));
  EXPECT_TRUE(h.exists(ui::test::byText("me@a.example.net")));
  // Now 4.1 s after B, so B's own timer has ended the note.
  h.advance(2);
  EXPECT_FALSE(h.exists(copied));

  // The same host twice: the first connect's four seconds end it.
  h.tapAt(mid(buttons[0]));
  h.advance(2);
  h.tapAt(mid(buttons[0]));
  // Only 2.1 s after the second press, but 4.1 s after the first. A timer leaves another host's
  // note alone, but it does end a note of its own host, even one renewed since.
  h.advance(2.1);
  EXPECT_FALSE(h.exists(copied));

  h.tapAt(mid(buttons[1]));
  h.settle();
  EXPECT_TRUE(h.exists(copied));
  // Removing the terminal makes the next connect fail. It is pressed on A while the note stands at
  // B, so the failure clears the note wherever it is.
  terminals.installed[HostTerminal::warp] = false;
  h.tapAt(mid(buttons[0]));
  h.settle();
  EXPECT_FALSE(h.exists(copied)) << "a failed connect clears the note at once";
}

// A note id spelled by a short name, so cases read as before.
platform::Uuid idOf(const std::string& name) {
  platform::Uuid id;
  for (std::size_t i = 0; i < name.size() && i < id.bytes.size(); ++i) id.bytes[i] = std::uint8_t(name[i]);
  return id;
}

// One time fills both date places, so no case depends on the two being different.
QuickNotesStore::Note note(const std::string& id, const std::string& text, double updated) {
  return {idOf(id), text, "", updated, updated};
}

// The large face's body starts after the line its title took: both read a line of wide
// spaces (no-break, ideographic) as empty, so the title is never shown twice.
TEST(NotesTile, TheBodyFollowsTheTitlesLine) {
  struct Case {
    std::string text, title, body;
  };
  // In the second text the first line holds only a no-break space, a space and a tab, so it is
  // skipped, "Groceries" becomes the title, and the body is the remaining lines, trimmed and
  // joined: "milk" and "eggs". If title and body disagreed on what is blank, the body would start
  // one line too early and repeat the title.
  const Case cases[] = {
      {"\u3000\nGroceries\nmilk", "Groceries", "milk"},
      {"\u00a0 \t\nGroceries\n\u00a0milk\u00a0\n\u3000eggs", "Groceries", "milk\neggs"},
      {" \t\nGroceries\n\tmilk ", "Groceries", "milk"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noteTitle(c.text), c.title) << c.text;
    EXPECT_EQ(NotesTile::noteBody(c.text), c.body) << c.text;
  }
}

TEST(NotesTile, PicksCountsBodiesAndDays) {
  // The blank note has the newest date, 300, yet must not win; the other two tie at 100, so list
  // order decides between them.
  const std::vector<QuickNotesStore::Note> notes{note("1", "first", 100), note("2", " \n ", 300), note("3", "second", 100)};
  EXPECT_EQ(NotesTile::latestNote(notes)->id, idOf("1")) << "equal dates: the earlier in the list";
  EXPECT_EQ(NotesTile::recentNotes(notes, 5).size(), 2u) << "blank notes are not shown";
  EXPECT_EQ(NotesTile::recentNotes(notes, 0).size(), 0u);
  EXPECT_EQ(NotesTile::countLabel(3), "3 notes");
  EXPECT_EQ(NotesTile::countLabel(1), "1 note");
  // A negative count is shown as zero, and zero takes the plural.
  EXPECT_EQ(NotesTile::countLabel(-2), "0 notes");
  // Blank lines before the title are skipped, and each body line loses its spaces and tabs,
  // leaving "one" and "two".
  EXPECT_EQ(NotesTile::noteBody("\n  \n Title\n  one \n\ttwo\n\n"), "one\ntwo");
  EXPECT_EQ(NotesTile::noteBody("only"), "");
  EXPECT_EQ(NotesTile::noteBody(" \n "), "");
  EXPECT_EQ(NotesTile::noteBody("Title\n\u00a0one\u3000\n\u2028"), "one") << "wide spaces and line separators too";
  // A note made only of wide spaces and a line separator is blank, so there is no latest note at
  // all.
  EXPECT_FALSE(NotesTile::latestNote({note("4", "\u00a0\u3000\u2028", 400)}));

  // Noon keeps the sums away from day borders: an hour back is the same day, and 86400 s back is
  // still yesterday when the clocks change by an hour.
  const double noon = MeetingReading::startOfDay(1'767'225'600) + 12 * 3600;
  EXPECT_EQ(NotesTile::noteWhen(noon - 3600, noon), "today");
  EXPECT_EQ(NotesTile::noteWhen(noon - 86400, noon), "yesterday");
  const auto fiveAgo = NotesTile::noteWhen(noon - 5 * 86400, noon);
  EXPECT_EQ(fiveAgo.size(), 3u) << "an abbreviated weekday: " << fiveAgo;
  EXPECT_NE(NotesTile::noteWhen(noon - 8 * 86400, noon).find(' '), std::string::npos) << "day and month";
  EXPECT_NE(NotesTile::noteWhen(noon + 3 * 86400, noon).find(' '), std::string::npos) << "a future date: day and month";

  // Noon of Thursday 1 January 2026 (noon UTC's local day): the weekday five days back (Saturday), the day and month
  // eight back (24 December) and three ahead (4 January), each in the locale's words and order.
  struct Said {
    const char* locale;
    const char* weekday;
    const char* dayBack;
    const char* dayAhead;
  } said[] = {{"en_US", "Sat", "Dec 24", "Jan 4"},
              {"en_GB", "Sat", "24 Dec", "4 Jan"},
              {"de_DE", "Sa", "24. Dez.", "4. Jan."},
              {"fr_FR", "sam.", "24 d\u00e9c.", "4 janv."}};
  // Starts from noon UTC, not midnight as above. In a zone west of Greenwich midnight UTC still
  // belongs to 31 December, and the exact dates in the table would be a day off.
  const double thursday = MeetingReading::startOfDay(1'767'268'800) + 12 * 3600;
  for (const auto& s : said) {
    EXPECT_EQ(NotesTile::noteWhen(thursday - 5 * 86400, thursday, s.locale), s.weekday) << s.locale;
    EXPECT_EQ(NotesTile::noteWhen(thursday - 8 * 86400, thursday, s.locale), s.dayBack) << s.locale;
    EXPECT_EQ(NotesTile::noteWhen(thursday + 3 * 86400, thursday, s.locale), s.dayAhead) << s.locale;
    // Only weekdays and dates follow the locale; "yesterday" stays English in each of them.
    EXPECT_EQ(NotesTile::noteWhen(thursday - 86400, thursday, s.locale), "yesterday") << s.locale;
  }
}

// The meeting service's current meeting gives the reading, armed from two minutes before
// its start until its end and joinable; a plain upcoming event is neither.
TEST(MeetingReading, TheCurrentMeetingIsArmedAroundItsStartAndAPlainEventNever) {
  // 13:05 local time, with the end half an hour later at 13:35.
  const double start = MeetingReading::startOfDay(1'767'225'600) + 13 * 3600 + 300, end = start + 1800;
  auto wall = [](double s) {
    return platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
        std::chrono::duration<double>(s)));
  };
  MeetingManager meetings;
  auto event = [](const char* title, double from, double to) {
    MeetingManager::EventInfo e;
    e.id = title;
    e.title = title;
    e.start = from;
    e.end = to;
    // Each event carries a join address, including the one later read as a plain event, so an
    // address alone does not make a reading joinable.
    e.joinURL = "https://meet.example/" + std::string(title);
    return e;
  };
  // Standup ended half an hour before Planning starts, so it has to be passed over when the
  // upcoming events are searched.
  meetings.upcomingEvents = std::vector<MeetingManager::EventInfo>{event("Standup", start - 3600, start - 1800),
                                                                   event("Planning", start, end)};
  meetings.current = Meeting{"Planning", wall(start), wall(end), "https://meet.example/Planning", ""};
  struct Case {
    double at;
    bool armed, urgent;
    const char* countdown;
  };
  // The rows sit on the edges of the armed span: 180 s before is too early, exactly 120 s before
  // is in, and the end itself is already out. The countdown does not follow `armed`: at the end it
  // still reads "In progress".
  const Case cases[] = {
      {start - 180, false, true, "in 3m"},
      {start - 120, true, true, "in 2m"},
      {start + 60, true, true, "In progress"},
      {end, false, false, "In progress"},
  };
  for (const auto& c : cases) {
    const auto r = MeetingReading::current(meetings, c.at);
    ASSERT_TRUE(r) << c.at - start;
    EXPECT_EQ(r->title, "Planning");
    EXPECT_EQ(r->armed, c.armed) << c.at - start;
    EXPECT_EQ(r->urgent, c.urgent) << c.at - start;
    EXPECT_TRUE(r->canJoin);
    EXPECT_EQ(r->countdown, c.countdown) << c.at - start;
  }
  // Without a current meeting, the first upcoming timed event that has not ended.
  meetings.current = std::nullopt;
  const auto plain = MeetingReading::current(meetings, start - 120);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->title, "Planning");
  EXPECT_FALSE(plain->armed);
  EXPECT_FALSE(plain->canJoin);
  EXPECT_TRUE(plain->urgent);
  // An hour or more away, the start reads in the locale's short time, not a fixed 24-hour form.
  EXPECT_EQ(MeetingReading::when(start, start - 5400), MeetingReading::shortTime(start));
  EXPECT_EQ(MeetingReading::shortTime(start), shortTimeWords(wall(start), GridCalendar::current()));
}

TEST(NotesTile, FacesBySize) {
  auto store = std::make_shared<QuickNotesStore>();
  {
    ui::test::Harness h(ui::View(NotesTile{{1, 2}, store}).frame(151, 156), {151, 156});
    h.settle();
    EXPECT_TRUE(h.exists(ui::test::byText("A quick thought lands here.")));
  }
  std::vector<QuickNotesStore::Note> seven;
  // The date grows with the number, so note 6 is the newest and the five latest run from 6 down to
  // 2.
  for (int i = 0; i < 7; ++i) seven.push_back(note(std::to_string(i), "note " + std::to_string(i), 1000.0 + i));
  store->notes = seven;
  {
    ui::test::Harness h(ui::View(NotesTile{{1, 2}, store}).frame(151, 156), {151, 156});
    h.settle();
    EXPECT_TRUE(h.exists(ui::test::byText("note 6")));
    EXPECT_TRUE(h.exists(ui::test::byText("note 2")));
    EXPECT_FALSE(h.exists(ui::test::byText("note 1"))) << "the five latest";
  }
  // Two of the three notes are blank. The wide face counts them in "3 notes" but takes its text
  // from Groceries, showing the line "eggs" and stopping before "bread".
  store->notes = std::vector<QuickNotesStore::Note>{note("a", "\n\nGroceries\nmilk\neggs\nbread", 5), note("b", "", 1),
                                                    note("c", "  ", 2)};
  // 517 is the inner width of three columns: 3 × 175 + 2 × 8 − 24.
  ui::test::Harness wide(ui::View(NotesTile{{3, 1}, store}).frame(517, 64), {517, 64});
  wide.settle();
  EXPECT_TRUE(wide.exists(ui::test::byText("3 notes"))) << "3×1 draws the wide face; blanks count";
  EXPECT_TRUE(wide.exists(ui::test::byText("eggs")));
  EXPECT_FALSE(wide.exists(ui::test::byText("bread")));
  ui::test::Harness unit(ui::View(NotesTile{{1, 1}, store}).frame(151, 64), {151, 64});
  unit.settle();
  EXPECT_TRUE(unit.exists(ui::test::byText("Groceries")));
  EXPECT_FALSE(unit.exists(ui::test::byText("3 notes")));
}

// The tall face's days move on at the tile's own minute, counted from its showing, and
// are read at the firing's instant: shown at 23:59:30, a note edited at 23:59 still reads
// "today" a quarter of a minute past midnight, and "yesterday" at the tile's next minute.
TEST(NotesTile, TheTallFacesDaysMoveOnAtItsOwnMinute) {
  using Wall = platform::Clock::WallTime;
  const auto wall = [](double s) {
    return Wall(std::chrono::duration_cast<Wall::duration>(std::chrono::duration<double>(s)));
  };
  // Starts with an empty view because the tile counts its minute from its showing: the wall clock
  // has to be moved before the tile is mounted.
  ui::test::Harness h(ui::EmptyView(), {151, 156});
  const double start = std::chrono::duration<double>(h.clock().wallNow().time_since_epoch()).count();
  // A day ahead and then back to the start of that day gives the coming local midnight.
  const double midnight = MeetingReading::startOfDay(start + 86400);
  h.clock().setWall(wall(midnight - 30));
  auto store = std::make_shared<QuickNotesStore>();
  store->notes = std::vector<QuickNotesStore::Note>{note("a", "Groceries", midnight - 60)};
  // Mounted at 23:59:30, so the first firing is due at 00:00:30.
  h.host().setRoot(ui::View(NotesTile{{1, 2}, store}).frame(151, 156));
  h.settle();
  struct Step {
    double at;  // seconds past midnight
    const char* when;
  };
  // 15 s past midnight is 45 s after showing, before the first firing, so the old word stands; 30
  // s past is the full minute.
  const Step steps[] = {{-30, "today"}, {15, "today"}, {30, "yesterday"}};
  double at = -30;
  for (const auto& step : steps) {
    // The steps are absolute times, so only the difference is advanced: 0, then 45, then 15
    // seconds.
    h.advance(step.at - at);
    at = step.at;
    EXPECT_TRUE(h.exists(ui::test::byText(step.when))) << step.at << " s past midnight";
  }
}

TEST(ModuleTiles, PicturesAtEveryFaceSize) {
  // The four feeds are shared by all the pictures and changed in place further down, so the empty
  // faces have to be drawn before any data is set.
  auto system = std::make_shared<SystemMonitor>();
  auto devices = std::make_shared<DeviceBatteryManager>();
  auto hosts = std::make_shared<HostsStore>();
  auto notes = std::make_shared<QuickNotesStore>();
  const TileSize unit{1, 1}, wide{2, 1};
  for (const auto s : {unit, wide}) {
    picture(ui::View(GlancesTile{s, system}), s, "glances-empty");
    picture(ui::View(DevicesTile{s, devices}), s, "devices-empty");
    picture(ui::View(HostsTile{s, hosts}), s, "hosts-empty");
  }
  for (const auto s : {unit, wide, TileSize{1, 2}, TileSize{2, 2}}) picture(ui::View(NotesTile{s, notes}), s, "notes-empty");

  system->cpu = 0.91;
  system->memoryUsed = 9ull << 30;
  system->memoryTotal = 16ull << 30;
  system->diskTotal = 500'000'000'000;
  system->diskFree = 120'000'000'000;
  system->netDownKBs = 2300;
  system->netDownHistory = std::vector<double>{800, 3100, 2300};
  // The lowest level is the right bud's 15. The unit face therefore shows "15%", while the wide
  // one labels the part as "R 15".
  devices->devices = std::vector<Device>{{"b", "Studio Buds", Device::Kind::airpods, "", 80, 15, 60, {}},
                                         {"m", "Mouse", Device::Kind::mouse, "", {}, {}, {}, 50}};
  hosts->configHosts = std::vector<SSHConfigHost>{host("build"), host("staging"), host("nas"), host("pi")};
  notes->notes = std::vector<QuickNotesStore::Note>{
      note("a", "Groceries\nmilk, eggs\nbread", 1'767'000'000), note("b", "Call the plumber", 1'766'900'000),
      note("c", "Ideas for the offsite\nA walk first, then the roadmap.\nLunch by the river.", 1'766'000'000)};
  for (const auto s : {unit, wide}) {
    auto g = picture(ui::View(GlancesTile{s, system}), s, "glances");
    // The unit face draws the load in its ring without a percent sign; the wide face's cell
    // includes one.
    EXPECT_TRUE(g->exists(ui::test::byText(isUnit(s) ? "91" : "91%"))) << s.text();
    auto d = picture(ui::View(DevicesTile{s, devices}), s, "devices");
    EXPECT_TRUE(d->exists(ui::test::byText(isUnit(s) ? "15%" : "R 15"))) << s.text();
    auto hs = picture(ui::View(HostsTile{s, hosts}), s, "hosts");
    EXPECT_TRUE(hs->exists(ui::test::byText(isUnit(s) ? "hosts" : "nas"))) << s.text() << ": configured hosts stand in file-manager order";
  }
  for (const auto s : {unit, wide, TileSize{1, 2}, TileSize{2, 2}}) {
    auto n = picture(ui::View(NotesTile{s, notes}), s, "notes");
    // Groceries is the newest note and heads the faces. For the tall 1 by 2 face the test looks
    // for the second newest instead, which shows that the face lists more than the latest note.
    EXPECT_TRUE(n->exists(ui::test::byText(s == TileSize{2, 2} ? "Groceries" : s == TileSize{1, 2} ? "Call the plumber" : "Groceries")))
        << s.text();
  }
}

}  // namespace
