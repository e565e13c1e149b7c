// The agents screen through the built program: from a fresh home the arrows turn to the
// Code page, whose agents widget opens the agents screen. Empty, its "Turn on answering"
// opens the settings rows whose switch installs the agents' hooks; a Zeruzi Code session
// at work is listed with its agent's orb; when that agent asks through the hooks it finds
// installed, its prompt takes the screen as its card, whose Allow reaches the agent.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/keysym.h>

#include <fstream>
#include <future>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/StandInAgentHooks.hpp"
#include "features/agents/AgentHooks.hpp"
#include "settingkeys/SettingKeys.hpp"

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
  // The open panel's header held still: a page turned and slid to its end (below it an
  // agent at work keeps its orb moving).
  bool panelAtRest() const { return settled(left(), left() + 530, 0, kHeaderRows); }
  // A top-level window held still where it lies on the screen.
  bool windowAtRest(Window w) const {
    int x = 0, y = 0;
    Window child = 0;
    XWindowAttributes a{};
    if (!w || !XGetWindowAttributes(desk->display(), w, &a)) return false;
    XTranslateCoordinates(desk->display(), w, DefaultRootWindow(desk->display()), 0, 0, &x, &y, &child);
    return settled(std::max(0, x), std::min(desk->width() - 1, x + a.width - 1), std::max(0, y),
                   std::min(desk->height() - 1, y + a.height - 1));
  }
  static constexpr int kHeaderRows = 40;
  std::filesystem::path projects() const { return home.path / "user" / ".zeruzi" / "projects" / "-w-halvo"; }
  // The pointer away, then a quit the program answers cleanly.
  void quit(LaunchedHalvo& halvo) {
    desk->moveTo(640, 700);
    const auto result = halvo.endWith(SIGTERM);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
  }
  // Opens the panel, turns Home, Work, then Code with the arrows, and clicks Code's large
  // agents widget (top left): its screen replaces the page.
  void openAgentsScreen() {
    IslandProbe island{*desk};
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";
    desk->moveTo(island.midX(), 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(island.midX(), 12) != below; }, kChange));
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.peeking() || island.open(); }, kChange)) << "no peek";
    if (!island.open()) desk->clickAt(island.midX(), 12);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the click opened no panel";
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return titleInk() > 20; }, kChange)) << "the open panel names no page";
    ASSERT_TRUE(panelAtRest()) << "the open panel never held still";
    int ink = titleInk();
    for (int turn = 0; turn < 2; ++turn) {
      const int before = ink;
      desk->chord({XK_Right});
      ASSERT_TRUE(DesktopDriver::waitFor([&] { return titleInk() != before && titleInk() > 20; }, kChange))
          << "the right arrow turned no page";
      ASSERT_TRUE(panelAtRest()) << "the turned page never held still";
      ink = titleInk();
    }
    // The title turns before the grid has slid home, and a click on a sliding page stops it
    // rather than opening a widget: the agents widget's left edge is where it rests.
    const auto black = [](unsigned rgb) { return rgb == 0; };
    ASSERT_TRUE(DesktopDriver::waitFor([&] {
      return countIn(left() + 16, left() + 17, 150, 180, black) == 0 && countIn(left() + 9, left() + 10, 150, 180, black) == 62;
    }, kChange)) << "Code's grid never slid home";
    desk->screenshot("agents-code-page", 420);
    const int codeInk = titleInk();
    desk->clickAt(left() + 14 + 120, 44 + 120);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return titleInk() != codeInk; }, kChange)) << "the agents widget opened no screen";
    ASSERT_TRUE(panelAtRest()) << "the agents screen never held still";
  }
};

TEST_F(AgentsScreenLaunch, TheEmptyScreensTurnOnAnsweringLeadsToTheSwitchThatInstallsTheHooks) {
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_NO_FATAL_FAILURE(openAgentsScreen());
  desk->screenshot("agents-screen-empty-launched", 420);
  EXPECT_EQ(orbInk(), 0) << "an empty screen lists no session";

  // Its "Turn on answering" opens the settings window at the agents' rows.
  const int mid = desk->width() / 2;
  auto white = [](unsigned p) { return (p & 0xFF) > 0xD0 && ((p >> 8) & 0xFF) > 0xD0 && ((p >> 16) & 0xFF) > 0xD0; };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(mid - 60, mid + 60, 192, 206, white) > 20; }, kChange))
      << "the empty state drew no Turn on answering";
  desk->clickAt(mid, 199);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return windowNamed("Halvo Settings") != 0; }, kChange))
      << "Turn on answering opened no settings window";
  ASSERT_TRUE(windowAtRest(windowNamed("Halvo Settings"))) << "the settings window never held still";
  desk->screenshot("agents-settings-from-the-screen", 800);
  // "Allow or deny commands here": its switch installs the agents' hooks in the home.
  const Window settings = windowNamed("Halvo Settings");
  int wx = 0, wy = 0;
  Window child = 0;
  XTranslateCoordinates(desk->display(), settings, DefaultRootWindow(desk->display()), 0, 0, &wx, &wy, &child);
  const auto zeruziSettings = home.path / "user" / ".zeruzi" / "settings.json";
  EXPECT_FALSE(std::filesystem::exists(zeruziSettings));
  // The row's switch, off: its white knob at the track's left.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return white(desk->pixelAt(wx + 716, wy + 388)); }, kChange))
      << "the settings window drew no switch for commands";
  desk->clickAt(wx + 725, wy + 388);
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        std::ifstream in(zeruziSettings);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        return text.find("pretooluse.sh") != std::string::npos;
      },
      kChange))
      << "the switch installed no hooks";
  // The knob slid away from the track's left, and the window came to rest.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !white(desk->pixelAt(wx + 716, wy + 388)); }, kChange))
      << "the switch's knob stayed off";
  EXPECT_TRUE(windowAtRest(settings)) << "the settings window never held still";
  desk->screenshot("agents-settings-answering-on", 800);

  ASSERT_NO_FATAL_FAILURE(quit(halvo));
}

TEST_F(AgentsScreenLaunch, TheScreenListsAZeruziSession) {
  // A Zeruzi Code session at work: its transcript in the agent's projects folder.
  std::filesystem::create_directories(projects());
  std::ofstream(projects() / "s-agents.jsonl")
      << R"({"type":"user","cwd":"/w/halvo","sessionId":"s-agents","message":{"role":"user","content":"Fix the build"}})" "\n"
      << R"({"type":"assistant","cwd":"/w/halvo","sessionId":"s-agents","message":{"role":"assistant","stop_reason":"tool_use","usage":{"input_tokens":1200,"output_tokens":40},"content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"ninja -C build"}}]}})" "\n";
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_NO_FATAL_FAILURE(openAgentsScreen());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return orbInk() > 40; }, 20s)) << "the session was never listed";
  EXPECT_TRUE(panelAtRest()) << "the listed session never held still";
  desk->screenshot("agents-screen-session-launched", 420);

  ASSERT_NO_FATAL_FAILURE(quit(halvo));
}

// A listed Zeruzi Code session asks to run a command through the hooks it finds installed
// (its PreToolUse hook waits for the answer, its Notification hook says it waits). A prompt
// waiting on the agents screen takes the screen as its card; a click on its Allow reaches
// the waiting hook as the allow answer and the notch closes.
TEST_F(AgentsScreenLaunch, ARequestWhileTheScreenIsOpenTakesItAsItsCardAndAllowReachesTheAgent) {
  const auto paths = test::launchedAgentPaths(home.path);
  std::filesystem::create_directories(paths.homeDirectory);
  ASSERT_TRUE(installAllAgentHooks(paths));
  home.setDefaults({{Settings::answerPromptsOnNotch.key, true}});
  std::filesystem::create_directories(projects());
  const auto transcript = projects() / "s-wait.jsonl";
  std::ofstream(transcript)
      << R"({"type":"user","cwd":"/w/halvo","sessionId":"s-wait","message":{"role":"user","content":"Clean the build"}})" "\n"
      << R"({"type":"assistant","cwd":"/w/halvo","sessionId":"s-wait","message":{"role":"assistant","stop_reason":"tool_use","usage":{"input_tokens":900,"output_tokens":30},"content":[{"type":"tool_use","id":"toolu_wait","name":"Bash","input":{"command":"rm -rf build/tmp"}}]}})" "\n";
  LaunchedHalvo halvo({server->display, home.path});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(paths.approvalsFolder() / "heartbeat"); }, 20s))
      << "the program never beat for its hooks";
  ASSERT_NO_FATAL_FAILURE(openAgentsScreen());
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return orbInk() > 40; }, 20s)) << "the session was never listed";

  const auto common = test::zeruziHookCommon("s-wait", transcript);
  std::string ask = "{";
  ask += common;
  ask += R"(,"permission_mode":"default","hook_event_name":"PreToolUse","tool_name":"Bash",)"
         R"("tool_input":{"command":"rm -rf build/tmp"},"tool_use_id":"toolu_wait"})";
  auto agent = test::runZeruziHooks(paths.homeDirectory, "PreToolUse", ask);
  const auto pending = paths.approvalsFolder() / "pending-toolu_wait.json";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(pending); }, 10s)) << "no request was left";
  std::string waits = "{";
  waits += common;
  waits += R"(,"hook_event_name":"Notification","message":"Zeruzi Code needs your permission to use Bash"})";
  EXPECT_EQ(test::runZeruziHooks(paths.homeDirectory, "Notification", waits).get(), "");

  // The card's Allow: the white pill at its trailing end, under the command.
  const int mid = desk->width() / 2;
  std::optional<std::pair<int, int>> allow;
  const auto white = [](unsigned p) { return ((p >> 16) & 0xFF) > 0xE8 && ((p >> 8) & 0xFF) > 0xE8 && (p & 0xFF) > 0xE8; };
  const auto allowShown = [&] {
    return (allow = test::middleOf(desk->display(), mid + 140, mid + 262, 110, 165, white, 300)).has_value();
  };
  ASSERT_TRUE(DesktopDriver::waitFor(allowShown, 20s)) << "the prompt never took the screen";
  // A span the card must stay over: it goes only with an answer.
  constexpr std::chrono::milliseconds kCardStays{800};
  DesktopDriver::holdsFor(allowShown, kCardStays);
  (void)settled(mid - 265, mid + 265, 0, 200);
  desk->screenshot("agents-screen-prompt-card", 420);
  ASSERT_TRUE(allowShown()) << "the card went before its answer";
  EXPECT_EQ(agent.wait_for(0s), std::future_status::timeout) << "the hook answered before a choice";
  desk->clickAt(allow->first, allow->second);
  ASSERT_TRUE(test::allowReached(agent, pending));
  IslandProbe island{*desk};
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !island.open(); }, kChange)) << "the notch stayed open after the answer";
  ASSERT_NO_FATAL_FAILURE(quit(halvo));
}

}  // namespace
}  // namespace halvo
