// SSH hosts in the launched program: a host named in the user's ~/.ssh/config shows on the
// expanded panel's hosts page, and its Connect starts the desktop's terminal with ssh and
// the alias as separate arguments (a stand-in terminal on PATH records them).
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"
#include "pager/HomeGridStore.hpp"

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

  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

}  // namespace
}  // namespace halvo
