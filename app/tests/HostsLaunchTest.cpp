// SSH hosts in the launched program: a host named in the user's ~/.ssh/config shows on the
// expanded panel's hosts page, and its Connect starts the desktop's terminal with ssh and
// the alias as separate arguments (a stand-in terminal on PATH records them); a host added
// in the page's editor with a password connects with its port, the password on the
// clipboard for a second client, and is in hosts.json when the program has quit.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/ClipboardReader.hpp"
#include "pager/HomeGridStore.hpp"
#include "platform/Paths.hpp"

#include <X11/keysym.h>
#include <sys/stat.h>

#include <fstream>

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class HostsLaunch : public test::LaunchSuite {
 protected:
  fs::path bin() const { return home.path / "bin"; }
  fs::path recorded() const { return home.path / "terminal-argv"; }
  // x-terminal-emulator on PATH: writes each argument it was given on a line of its own.
  void recordingTerminal() const {
    fs::create_directories(bin());
    const auto script = bin() / "x-terminal-emulator";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << recorded().string() << ".part'\nmv '"
                          << recorded().string() << ".part' '" << recorded().string() << "'\n";
    ::chmod(script.c_str(), 0755);
  }
  std::unique_ptr<LaunchedHalvo> launch() {
    const char* path = std::getenv("PATH");
    return std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{
        server->display, home.path, {{"PATH", bin().string() + ":" + (path ? path : "/usr/bin:/bin")}}});
  }
  std::string recordedArgs() const {
    std::ifstream in(recorded());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void typeText(const std::string& text) {
    rest(150ms);
    for (char c : text) {
      desk->chord({c >= '0' && c <= '9' ? KeySym(XK_0 + (c - '0')) : KeySym(XK_a + (c - 'a'))});
      rest(40ms);
    }
  }
  int stageX() const { return desk->width() / 2 - 362; }
  static constexpr int kStageY = 44;
};

TEST_F(HostsLaunch, AConfiguredAliasConnectsFromTheHostsPage) {
  recordingTerminal();
  fs::create_directories(home.path / "user" / ".ssh");
  std::ofstream(home.path / "user" / ".ssh" / "config") << "Host build-box\n  HostName 10.1.2.3\n  User ci\n";
  home.setDefaults({{"mode.auto", true},
                    {"openOnHover.v5", false},
                    {HomeGridStore::key("home"),
                     platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::hosts, {2, 1}}, {NotchTab::notes, {1, 1}}}))}});
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(openOnHomeStage(island));
  rest(1200ms);
  desk->screenshot("hosts-stage", 420);

  // The tile's title zooms the hosts module open: the page lists the alias.
  desk->clickAt(stageX() + 40, kStageY + 18);
  rest(1500ms);
  desk->screenshot("hosts-page", 420);

  // The first row's Connect pill, at the page's trailing edge.
  int pillY = -1, pillX = -1;
  for (int y = kStageY + 40; y < kStageY + 160 && pillY < 0; ++y)
    for (int x = stageX() + 724 - 20; x > stageX() + 560; --x) {
      const unsigned rgb = desk->pixelAt(x, y);
      if ((rgb & 0xFF) > 0xD0) {
        pillX = x;
        pillY = y;
        break;
      }
    }
  ASSERT_GT(pillY, 0) << "no Connect pill on the hosts page";
  desk->clickAt(pillX - 10, pillY + 2);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fs::exists(recorded()); }, kChange))
      << "the terminal was not started";
  EXPECT_EQ(recordedArgs(), "-e\nssh\nbuild-box\n");
  rest(600ms);
  desk->screenshot("hosts-page-connected", 420);

  // The header's + opens the editor: host u.example, user u, port 2222, a password.
  desk->clickAt(stageX() + 692, 97);
  rest(1200ms);
  desk->screenshot("hosts-editor", 420);
  desk->clickAt(360, 142);
  typeText("h");
  desk->clickAt(862, 142);
  typeText("u");
  desk->clickAt(955, 142);
  typeText("2222");
  desk->clickAt(466, 170);
  rest(800ms);
  desk->screenshot("hosts-editor-password", 420);
  desk->clickAt(400, 198);
  typeText("pw");
  rest(400ms);
  desk->screenshot("hosts-editor-filled", 420);
  desk->clickAt(951, 280);
  rest(1200ms);
  desk->screenshot("hosts-page-saved", 420);

  // Its Connect (the first row now): the password goes to the clipboard, ssh to the terminal.
  fs::remove(recorded());
  desk->clickAt(940, 132);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return fs::exists(recorded()); }, kChange))
      << "the saved host started no terminal";
  EXPECT_EQ(recordedArgs(), "-e\nssh\n-p\n2222\nu@h\n");
  const auto board = test::readClipboard(desk->display());
  EXPECT_EQ(board.text, "pw") << "the password is on the clipboard";
  rest(600ms);
  desk->screenshot("hosts-page-password-copied", 420);

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
  std::ifstream saved(platform::Paths(home.path).applicationSupport() / "hosts.json");
  const std::string json(std::istreambuf_iterator<char>(saved), {});
  EXPECT_NE(json.find(R"("name":"h","host":"h","user":"u","port":2222,"auth":"password")"), std::string::npos) << json;
  EXPECT_EQ(json.find("pw"), std::string::npos) << "the password is not in the file";
}

}  // namespace
}  // namespace halvo
