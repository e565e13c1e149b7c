// The agents screen through the built program: from a fresh home the arrows turn to the
// Code page, whose agents widget opens the agents screen, empty at first; a Zeruzi Code
// session that starts writing its transcript is then listed with its agent's orb.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/keysym.h>

#include <fstream>

#include "app/tests/HalvoLaunch.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class AgentsScreenLaunch : public test::LaunchSuite {
 protected:
  int left() const { return desk->width() / 2 - 265; }
  // Light pixels of the header's title: tells the pages apart.
  int titleInk() const {
    int n = 0;
    for (int y = 8; y < 30; ++y)
      for (int x = left() + 14; x < left() + 120; ++x)
        if (!DesktopDriver::dark(desk->pixelAt(x, y)) && (desk->pixelAt(x, y) & 0xFF) > 0xC0) ++n;
    return n;
  }
  // Pixels of the panel in Zeruzi's warm orange (the orb of a Zeruzi session).
  int orbInk() const {
    return countIn(desk->width() / 2 - 300, desk->width() / 2 + 300, 40, 300, [](unsigned p) {
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      return r > 0xB0 && g > 0x50 && g < 0xB0 && b < 0x90 && r - b > 0x50;
    });
  }
  std::filesystem::path projects() const { return home.path / "user" / ".zeruzi" / "projects" / "-w-halvo"; }
};

TEST_F(AgentsScreenLaunch, TheCodePagesAgentsWidgetOpensTheScreenWhichListsASession) {
  std::filesystem::create_directories(projects());
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
  desk->moveTo(island.midX(), 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(island.midX(), 12) != below; }, kChange));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.peeking() || island.open(); }, kChange)) << "no peek";
  if (!island.open()) desk->clickAt(island.midX(), 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the click opened no panel";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return titleInk() > 20; }, kChange)) << "the open panel names no page";
  rest(800ms);
  // Home, Work, then Code.
  int ink = titleInk();
  for (int turn = 0; turn < 2; ++turn) {
    const int before = ink;
    desk->chord({XK_Right});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return titleInk() != before && titleInk() > 20; }, kChange))
        << "the right arrow turned no page";
    rest(800ms);
    ink = titleInk();
  }
  desk->screenshot("agents-code-page", 420);

  // The agents widget is Code's large one, top left: its screen replaces the page.
  const int codeInk = titleInk();
  desk->clickAt(left() + 14 + 120, 44 + 120);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return titleInk() != codeInk; }, kChange)) << "the agents widget opened no screen";
  rest(1200ms);
  desk->screenshot("agents-screen-empty-launched", 420);
  EXPECT_EQ(orbInk(), 0) << "an empty screen lists no session";

  // A Zeruzi Code session starts: its transcript appears and the screen lists it.
  {
    std::ofstream(projects() / "s-agents.jsonl")
        << R"({"type":"user","cwd":"/w/halvo","sessionId":"s-agents","message":{"role":"user","content":"Fix the build"}})" "\n"
        << R"({"type":"assistant","cwd":"/w/halvo","sessionId":"s-agents","message":{"role":"assistant","stop_reason":"tool_use","usage":{"input_tokens":1200,"output_tokens":40},"content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"ninja -C build"}}]}})" "\n";
  }
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return orbInk() > 40; }, 20s)) << "the session was never listed";
  rest(800ms);
  desk->screenshot("agents-screen-session-launched", 420);

  desk->moveTo(640, 700);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
}

}  // namespace
}  // namespace halvo
