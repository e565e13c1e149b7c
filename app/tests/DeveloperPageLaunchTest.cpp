// The developer tab as a user meets it in the launched program on a fresh home: the
// stage's developer tile opens the page with answering off and no agents; its switch
// installs the agents' hooks in the home; a Zeruzi Code session at work is then listed.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/tests/HalvoLaunch.hpp"
#include "pager/HomeGridStore.hpp"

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

TEST_F(DeveloperPageLaunch, TheSwitchInstallsTheHooksAndARunningSessionIsListed) {
  home.setDefaults({{"mode.auto", true},
                    {"openOnHover.v5", false},
                    {"hasLaunchedBefore", platform::PlistValue(true)},
                    {HomeGridStore::key("home"), platform::PlistValue(HomeGridStore::encodeRack(
                                                     {{NotchTab::developer, {1, 1}}, {NotchTab::timer, {1, 1}}}))}});
  // The agent's projects folder is there from the start; the session comes later.
  std::filesystem::create_directories(projects());
  IslandProbe island{*desk};
  LaunchedHalvo halvo({server->display, home.path});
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
  desk->moveTo(640, 700);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
}

}  // namespace
}  // namespace halvo
