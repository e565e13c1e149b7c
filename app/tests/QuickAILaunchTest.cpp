// The assistant's page as a user meets it in the launched program on a fresh home: the
// dock's Zeruzi item opens the assistant tab, whose page finds the zeruzi tool (a stand-in
// script on PATH), and a question typed into its field streams the tool's answer in.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"
#include "pager/HomeGridStore.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class QuickAILaunch : public test::LaunchSuite {
 protected:
  static constexpr int kStageY = 44;
  int stageX() const { return desk->width() / 2 - 362; }
  std::filesystem::path tools() const { return home.path / "tools"; }
  std::filesystem::path argsFile() const { return home.path / "zeruzi-args"; }
  // The stand-in tool: notes its arguments, answers half, waits for the go file, answers the rest.
  void installTool() {
    std::filesystem::create_directories(tools());
    const auto tool = tools() / "zeruzi";
    std::ofstream script(tool);
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << argsFile().string() << "'\n"
           << "printf 'Nine in the evening, '\n"
           << "while [ ! -e '" << (home.path / "go").string() << "' ]; do sleep 0.1; done\n"
           << "printf 'in Tokyo. Look at the Weather widget for tonight.'\n";
    script.close();
    ::chmod(tool.c_str(), 0755);
  }
  LaunchedHalvo::Options options() const {
    LaunchedHalvo::Options o{server->display, home.path, {}};
    const char* path = std::getenv("PATH");
    std::string p = tools().string();
    p += ":";
    p += path ? path : "/usr/bin:/bin";
    o.environment["PATH"] = p;
    o.environment["SHELL"] = "/bin/sh";
    return o;
  }
  // Light pixels in a box of the screen: tells text appearing.
  int lightIn(int x0, int x1, int y0, int y1, unsigned above) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if ((desk->pixelAt(x, y) & 0xFF) > above) ++n;
    return n;
  }
  void typeText(const std::string& text) {
    for (char c : text) {
      KeySym k = c == ' ' ? XK_space : c == '?' ? XK_question : static_cast<KeySym>(c);
      if (c == '?') desk->chord({XK_Shift_L, k});
      else desk->chord({k});
    }
  }
};

TEST_F(QuickAILaunch, TheDocksZeruziItemOpensThePageAndAQuestionStreamsIn) {
  installTool();
  home.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {HomeGridStore::key("home"), platform::PlistValue(HomeGridStore::encodeRack(
                                                     {{NotchTab::quickAI, {1, 1}}, {NotchTab::timer, {1, 1}}}))}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo(onTheWelcome(options()));
  ASSERT_TRUE(openOnHomeStage(island)) << (halvo.endWith(SIGTERM), halvo.standardError());
  const int x = stageX();
  // The dock's Zeruzi item, 25 pt above the panel's bottom edge.
  int bottom = 60;
  while (bottom < desk->height() && desk->darkAt(x - 3, bottom)) ++bottom;
  desk->clickAt(x + 58, bottom - 25);
  desk->moveTo(x + 700, kStageY + 20);
  // The page, once it found the tool: the idle body's example prompts under the field.
  const auto examples = [&] { return lightIn(x, x + 400, kStageY + 150, kStageY + 200, 0x60); };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return examples() > 300; }, kChange))
      << "the assistant tab showed no page\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  desk->screenshot("quickai-page", 400);
  // The answer's band: the question, then the answer in the primary ink.
  const auto answered = [&] { return lightIn(x, x + 640, kStageY + 150, kStageY + 250, 0xB0); };
  const int before = answered();
  desk->clickAt(x + 300, kStageY + 112);
  DesktopDriver::waitFor([] { return false; }, 300ms);
  typeText("what time is it in tokyo?");
  // Return once the words are in the field.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return lightIn(x, x + 640, kStageY + 95, kStageY + 125, 0xB0) > 100; }, kChange))
      << "the typed question never showed in the field";
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(argsFile()); }, kChange))
      << "the tool was never run\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  // The first half streams in while the tool still runs.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return answered() > before + 150; }, kChange))
      << "no answer streamed onto the page\n" << (halvo.endWith(SIGTERM), halvo.standardError());
  const int half = answered();
  desk->screenshot("quickai-streaming", 400);
  std::ofstream(home.path / "go") << "1";
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return answered() > half + 150; }, kChange)) << "the rest never came";
  desk->screenshot("quickai-answered", 400);
  std::ifstream in(argsFile());
  std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(args.starts_with("[-p]\n[what time is it in tokyo?]\n")) << args.substr(0, 200);
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
}

}  // namespace
}  // namespace halvo
