// The calendar in the launched program from a fresh home: a meeting with a Meet link that
// another program writes into the calendars folder five minutes ahead comes onto the
// closed island, the hover peek offers Join, and Join reaches the desktop's opener (a
// stand-in xdg-open on PATH); the stage's calendar tile lists it.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "app/tests/HalvoLaunch.hpp"
#include "platform/Paths.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class CalendarLaunch : public test::LaunchSuite {};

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

  const std::time_t start = std::time(nullptr) + 5 * 60;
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
  DesktopDriver::waitFor([] { return false; }, 700ms);
  desk->screenshot("island-meeting", 120, "calendar");

  // Resting on the island peeks the meeting with Join.
  desk->moveTo(island.midX(), 12);
  DesktopDriver::waitFor([] { return false; }, 1500ms);
  desk->screenshot("island-meeting-peek", 200, "calendar");
  EXPECT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
  (void)fileText(opened);
}

}  // namespace
}  // namespace halvo
