// The calendar in the launched program from a fresh home: a meeting with a Meet link that
// another program writes into the calendars folder five minutes ahead comes onto the
// closed island, the hover peek offers Join, and Join reaches the desktop's opener (a
// stand-in xdg-open on PATH); Home then shows it in its banner and calendar widget.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <fstream>

#include "app/tests/HalvoLaunch.hpp"
#include "platform/Paths.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class CalendarLaunch : public test::LaunchSuite {
 protected:
  void typeText(const std::string& text) {
    for (char c : text) {
      desk->chord({static_cast<KeySym>(c)});
      DesktopDriver::waitFor([] { return false; }, 30ms);
    }
  }
  // The page's card, from the fields' leading edge to its trailing one.
  static constexpr int kFieldsX0 = 392, kFieldsX1 = 888;
  bool islandAtRest() const { return settled(desk->width() / 2 - 320, desk->width() / 2 + 320, 0, 130); }
  // The open page, told from the meeting's peek: the peek at rest casts its glow down to
  // where IslandProbe looks for the open panel, but the panel is wider (560 to its 460).
  bool pageOpen(const IslandProbe& island) const { return island.open() && panelWidthAt(4) > 510; }
  bool panelAtRest() const { return settled(desk->width() / 2 - 280, desk->width() / 2 + 280, 0, 360); }
  // Does something, then waits until the rectangle has changed and come to rest: a click
  // on a loaded machine shows late, and a sheet still sliding moves what the next click reaches.
  bool changesThenRests(int x0, int x1, int y0, int y1, const std::function<void()>& act) const {
    const auto before = printOf(x0, x1, y0, y1);
    act();
    return DesktopDriver::waitFor([&] { return printOf(x0, x1, y0, y1) != before; }, kChange) &&
           settled(x0, x1, y0, y1) && panelAtRest();
  }
};

std::string icsTime(std::time_t t) {
  std::tm parts{};
  gmtime_r(&t, &parts);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &parts);
  return buf;
}

std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// An event's start as a calendar file holds it (UTC, as icsTime writes it); empty when none.
std::string icsStart(const std::string& text) {
  const auto at = text.find("\nDTSTART");
  if (at == std::string::npos) return {};
  const auto value = text.find(':', at);
  if (value == std::string::npos) return {};
  const auto end = text.find_first_of("\r\n", value + 1);
  return text.substr(value + 1, end == std::string::npos ? std::string::npos : end - value - 1);
}

TEST_F(CalendarLaunch, AMeetingWrittenIntoTheFolderComesOntoTheIslandAndJoinsFromThePeek) {
  // The desktop's opener, standing in: it writes what it was asked to open.
  const auto bin = home.path / "bin";
  std::filesystem::create_directories(bin);
  const auto opened = home.path / "opened.txt";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path, {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch));
  const auto folder = platform::Paths(home.path).applicationSupport() / "calendars" / "personal";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::is_directory(folder); }, kChange))
      << "the fresh home got no calendar";

  // Within the two minutes in which the peek's Join is live; off the whole minute, so it
  // never starts with the meeting typed below (a quarter hour) and the list's order is known.
  std::time_t start = std::time(nullptr) + 90;
  if (start % 60 == 0) ++start;
  {
    std::ofstream ics(folder / "design-review.ics");
    ics << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another program//EN\r\nBEGIN:VEVENT\r\n"
        << "UID:design-review-1\r\nSUMMARY:Design review\r\nDTSTART:" << icsTime(start) << "\r\nDTEND:"
        << icsTime(start + 1800) << "\r\nDESCRIPTION:Join https://meet.google.com/abc-defg-hij\r\n"
        << "END:VEVENT\r\nEND:VCALENDAR\r\n";
  }
  // The meeting widens the closed island with its wings.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !island.closed() && !island.open(); }, kChange))
      << "the meeting never reached the island";
  ASSERT_TRUE(islandAtRest()) << "the island's wings never came to rest";
  desk->screenshot("island-meeting", 120, "calendar");

  // Resting on the island first shows the meeting's peek: its Join, lit, hands the meeting
  // link to the desktop's opener.
  const auto joins = [&] {
    const std::string text = fileText(opened);
    std::size_t n = 0;
    for (auto at = text.find("https://meet.google.com/"); at != std::string::npos; at = text.find("https://meet.google.com/", at + 1))
      ++n;
    return n;
  };
  const int joinX = island.midX() + 12, joinY = 104;
  // The peek's dark body under the band, and on it the Join pill drawn light (live).
  const auto peekJoinLit = [&] {
    if (!desk->darkAt(island.midX() - 200, 60) || !desk->darkAt(joinX - 60, joinY)) return false;
    return countIn(joinX - 20, joinX + 20, joinY - 6, joinY + 6, [](unsigned rgb) {
             return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200;
           }) > 100;
  };
  // The peek's rows come in one after another from a blur, the buttons last: the picture
  // and the click wait until they are drawn sharp and the peek is still.
  const auto peekButtonsSharp = [&] { return sharpestStep(joinX - 50, joinX + 50, joinY - 4, joinY + 4) > kSharpStep; };
  const auto peekAtRest = [&] { return settled(island.midX() - 225, island.midX() + 225, 0, 118); };
  // Should the page open between seeing the lit Join and the click reaching it, the road
  // begins again from the closed island.
  bool peekShown = false;
  for (int attempt = 0; attempt < 3 && joins() == 0; ++attempt) {
    if (attempt > 0) {
      desk->moveTo(640, 600);
      ASSERT_TRUE(DesktopDriver::waitFor([&] { return !island.open(); }, kChange)) << "the panel stayed open";
      ASSERT_TRUE(islandAtRest()) << "the closing panel never came to rest";
    }
    desk->moveTo(island.midX(), 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return (peekJoinLit() && peekButtonsSharp()) || pageOpen(island); }, kChange))
        << "the hover showed no peek with a live Join";
    if (pageOpen(island)) continue;
    ASSERT_TRUE(peekAtRest()) << "the peek never came to rest";
    if (pageOpen(island) || !peekJoinLit() || !peekButtonsSharp()) continue;
    peekShown = true;
    desk->screenshot("peek-join", 200, "calendar");
    desk->clickAt(joinX, joinY);
    DesktopDriver::waitFor([&] { return joins() == 1 || pageOpen(island); }, kChange);
    DesktopDriver::waitFor([&] { return joins() == 1; }, 2s);
  }
  ASSERT_TRUE(peekShown) << "the hover opened the page before the peek offered Join";
  ASSERT_EQ(joins(), 1u) << "the peek's Join reached no opener";
  EXPECT_NE(fileText(opened).find("https://meet.google.com/abc-defg-hij"), std::string::npos) << fileText(opened);
  desk->moveTo(640, 600);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !island.open(); }, kChange)) << "the panel stayed open";
  ASSERT_TRUE(islandAtRest()) << "the closing panel never came to rest";

  // The door to the calendar page: a click on the island with its meeting opens the page
  // the meeting's activity names (resting on it only peeks: a meeting does not open the
  // panel on hover), the upcoming list with the meeting and its Join.
  desk->clickAt(island.midX(), 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(island.midX(), 250); }, kChange))
      << "the click opened no page";
  ASSERT_TRUE(panelAtRest()) << "the calendar page never came to rest";
  desk->screenshot("page-launched", 200, "calendar");

  // A meeting typed on the page goes into the calendar folder as its own .ics file.
  ASSERT_TRUE(changesThenRests(kFieldsX0, kFieldsX1, 111, 200, [&] { desk->clickAt(873, 84); }))
      << "the add button showed no form";
  desk->screenshot("page-launched-form", 400, "calendar");
  ASSERT_TRUE(changesThenRests(kFieldsX0, kFieldsX1, 111, 150, [&] {
    desk->clickAt(640, 131);
    typeText("planning");
  })) << "the title field took no typing";
  ASSERT_TRUE(changesThenRests(kFieldsX0, kFieldsX1, 161, 200, [&] {
    desk->clickAt(640, 181);
    typeText("meet.google.com/xyz");
  })) << "the link field took no typing";
  desk->screenshot("page-launched-typed", 400, "calendar");
  desk->chord({XK_Return});
  auto typedFile = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".ics" && fileText(entry.path()).find("SUMMARY:planning") != std::string::npos)
        return entry.path();
    return std::filesystem::path();
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !typedFile().empty(); }, kChange)) << "the typed meeting got no .ics";
  EXPECT_NE(fileText(typedFile()).find("URL:http://meet.google.com/xyz"), std::string::npos) << fileText(typedFile());
  ASSERT_TRUE(panelAtRest()) << "the day never came to rest after the form";
  desk->screenshot("page-launched-day", 240, "calendar");
  // The page opens on the day; the two-week list is one segment away.
  ASSERT_TRUE(changesThenRests(kFieldsX0, kFieldsX1, 111, 300, [&] { desk->clickAt(746, 84); }))
      << "Upcoming showed no list";
  // The list runs by start: the typed meeting takes the next quarter hour, which may come
  // before the design review (written 90 s ahead).
  const std::string typedStart = icsStart(fileText(typedFile()));
  ASSERT_EQ(typedStart.size(), icsTime(start).size()) << fileText(typedFile());
  const int reviewRow = typedStart < icsTime(start) ? 1 : 0;
  // Each row's Join: a white pill at the row's trailing end, 51 apart from the first.
  const auto rowJoinY = [](int row) { return 133 + 51 * row; };
  const auto rowJoinDrawn = [&](int row) {
    const int y = rowJoinY(row);
    return countIn(814, 876, y - 9, y + 9, [](unsigned rgb) {
             return ((rgb >> 16) & 0xFF) > 235 && ((rgb >> 8) & 0xFF) > 235 && (rgb & 0xFF) > 235;
           }) > 700 &&
           sharpestStep(800, 890, y - 3, y + 3) > kSharpStep;
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowJoinDrawn(0) && rowJoinDrawn(1); }, kChange))
      << "the list drew no Join on each meeting's row";
  ASSERT_TRUE(settled(kFieldsX0, kFieldsX1, 111, 300)) << "the list never came to rest";
  desk->screenshot("page-launched-upcoming", 240, "calendar");

  // Join on the design review's row hands its meeting link to the desktop's opener and
  // closes the panel.
  desk->clickAt(845, rowJoinY(reviewRow));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return joins() == 2; }, kChange)) << "the row's Join reached no opener";
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !island.open(); }, kChange)) << "the panel stayed open";
  desk->moveTo(640, 600);
  ASSERT_TRUE(islandAtRest()) << "the closing panel never came to rest";
  desk->clickAt(island.midX(), 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(island.midX(), 250); }, kChange))
      << "the click opened no page";
  ASSERT_TRUE(panelAtRest()) << "the calendar page never came to rest";
  ASSERT_TRUE(changesThenRests(kFieldsX0, kFieldsX1, 40, 340, [&] { desk->clickAt(410, 18); }))
      << "Home never came back";
  desk->screenshot("home-lists-meeting", 400, "calendar");
  EXPECT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

}  // namespace
}  // namespace halvo
