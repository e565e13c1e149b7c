// The developer tab as a user meets it in the launched program on a fresh home: the
// stage's developer tile opens the page with answering off and no agents; its switch
// installs the agents' hooks in the home; a Zeruzi Code session at work is then listed;
// when that agent asks to run a command through the hooks it finds installed, the request
// waits as a row on the page, and its Allow reaches the agent's waiting hook.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/StandInAgentHooks.hpp"
#include "pager/HomeGridStore.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class DeveloperPageLaunch : public test::LaunchSuite {
 protected:
  static constexpr int kStageY = 44;
  int stageX() const { return desk->width() / 2 - 362; }
  int inkIn(int x0, int x1, int y0, int y1, const std::function<bool(unsigned)>& wanted) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (wanted(desk->pixelAt(x, y))) ++n;
    return n;
  }
  static bool light(unsigned p, unsigned above) { return (p & 0xFF) > above && ((p >> 8) & 0xFF) > above; }
  static bool amber(unsigned p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > 0xD0 && g > 0x90 && g < 0xD0 && b < 0x70;
  }
  std::filesystem::path projects() const { return home.path / "user" / ".zeruzi" / "projects" / "-w-halvo"; }
};

TEST_F(DeveloperPageLaunch, TheSwitchInstallsTheHooksARunningSessionIsListedAndItsRequestIsAllowedOnItsRow) {
  home.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {HomeGridStore::key("home"), platform::PlistValue(HomeGridStore::encodeRack(
                                                     {{NotchTab::developer, {1, 1}}, {NotchTab::timer, {1, 1}}}))}});
  // The agent's projects folder is there from the start; the session comes later.
  std::filesystem::create_directories(projects());
  IslandProbe island{*desk};
  LaunchedHalvo halvo(onTheWelcome({server->display, home.path}));
  ASSERT_TRUE(openOnHomeStage(island)) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int x = stageX();
  desk->clickAt(x + 87, kStageY + 42);
  desk->moveTo(x + 700, kStageY + 20);
  // The empty state's "No active agents" under the switch's row.
  const auto emptyState = [&] { return inkIn(x + 280, x + 440, kStageY + 135, kStageY + 155, [](unsigned p) { return light(p, 0x80); }); };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return emptyState() > 80; }, kChange))
      << "the developer tile opened no developer page\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  desk->screenshot("developer-page-empty", 400);
  // The switch at the header's trailing end: on, it installs the hooks and fills with amber.
  const auto zeruziSettings = home.path / "user" / ".zeruzi" / "settings.json";
  EXPECT_FALSE(std::filesystem::exists(zeruziSettings));
  const int switchX = x + 707, switchY = kStageY + 51;
  const auto switchOn = [&] { return inkIn(switchX - 16, switchX + 16, switchY - 8, switchY + 8, amber) > 40; };
  EXPECT_FALSE(switchOn());
  desk->clickAt(switchX, switchY);
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        std::ifstream in(zeruziSettings);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        return text.find("pretooluse.sh") != std::string::npos;
      },
      kChange))
      << "the switch installed no hooks\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  EXPECT_TRUE(DesktopDriver::waitFor(switchOn, kChange)) << "the switch does not read on";
  desk->screenshot("developer-page-answering-on", 400);

  // A Zeruzi Code session at work: its row takes the empty state's place.
  std::ofstream(projects() / "s-dev.jsonl")
      << R"({"type":"user","cwd":"/w/halvo","sessionId":"s-dev","message":{"role":"user","content":"Fix the build"}})" "\n"
      << R"({"type":"assistant","cwd":"/w/halvo","sessionId":"s-dev","message":{"role":"assistant","stop_reason":"tool_use","usage":{"input_tokens":1200,"output_tokens":40},"content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"ninja -C build"}}]}})" "\n";
  // The row's title, "Zeruzi Code", at the list's leading edge.
  const auto rowTitle = [&] { return inkIn(x, x + 120, kStageY + 78, kStageY + 118, [](unsigned p) { return light(p, 0xC0); }); };
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return rowTitle() > 60 && emptyState() < 20; }, 20s))
      << "the session was never listed";
  desk->screenshot("developer-page-session", 400);

  // The agent asks to run a command: its PreToolUse hook waits for the answer.
  const auto approvals = home.path / "data" / "Halvo" / "approvals";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(approvals / "heartbeat"); }, 20s))
      << "the program never beat for its hooks";
  std::string ask = "{";
  ask += test::zeruziHookCommon("s-dev", projects() / "s-dev.jsonl");
  ask += R"(,"permission_mode":"default","hook_event_name":"PreToolUse","tool_name":"Bash",)"
         R"("tool_input":{"command":"ninja -C build install"},"tool_use_id":"toolu_dev"})";
  auto agent = test::runZeruziHooks(home.path / "user", "PreToolUse", ask);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(approvals / "pending-toolu_dev.json"); }, 10s))
      << "no request was left";
  std::optional<std::pair<int, int>> allow;
  // Its row's Allow: the amber at the row's end, below the header's switch.
  const auto allowAt = [&] { return test::middleOf(desk->display(), x + 600, x + 740, kStageY + 70, kStageY + 200, amber, 60); };
  const auto allowShown = [&] { return (allow = allowAt()).has_value(); };
  ASSERT_TRUE(DesktopDriver::waitFor(allowShown, 20s)) << "the request never waited on the page";
  DesktopDriver::holdsFor(allowShown, 600ms);
  desk->screenshot("developer-page-waiting-prompt", 400);
  ASSERT_TRUE(allowShown()) << "the waiting row went before its answer";
  EXPECT_EQ(agent.wait_for(0s), std::future_status::timeout) << "the hook answered before a choice";
  desk->clickAt(allow->first, allow->second);
  ASSERT_TRUE(test::allowReached(agent, approvals / "pending-toolu_dev.json"));
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !allowAt(); }, kChange))
      << "the answered row stayed";
  desk->screenshot("developer-page-allowed", 400);
  desk->moveTo(640, 700);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
}

}  // namespace
}  // namespace halvo
