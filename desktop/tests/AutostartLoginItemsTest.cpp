#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "desktop/AutostartLoginItems.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/StandInSockets.hpp"

using namespace halvo;

namespace {

std::string autostartTestText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}


}  // namespace

TEST(AutostartLoginItems, WritesAndRemovesTheEntry) {
  const auto folder = std::filesystem::temp_directory_path() / ("halvo-autostart-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  AutostartLoginItems items(folder / "autostart", "/opt/Hal vo/bin/halvo$1 100%", std::nullopt);
  EXPECT_EQ(items.status(), LaunchAtLogin::off);
  ASSERT_TRUE(items.setEnabled(true));
  EXPECT_EQ(items.status(), LaunchAtLogin::on);
  EXPECT_NE(autostartTestText(items.entry()).find("Exec=\"/opt/Hal vo/bin/halvo\\$1 100%%\"\n"), std::string::npos);
  ASSERT_TRUE(items.setEnabled(false));
  EXPECT_EQ(items.status(), LaunchAtLogin::off);
  EXPECT_TRUE(items.setEnabled(false));  // already off

  // Through the settings store: a folder that cannot be made fails and says why.
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  auto defaults = platform::UserDefaults::inMemory();
  std::ofstream(folder / "file") << "x";
  AutostartLoginItems blocked(folder / "file" / "autostart", "/usr/bin/halvo", std::nullopt);
  std::vector<std::string> lines;
  auto store = SettingsStore::make(*defaults, loop, [&](const std::string& l) { lines.push_back(l); }, &blocked);
  EXPECT_FALSE(store->setLaunchAtLogin(true));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Halvo: launch-at-login change failed: "));
  std::filesystem::remove_all(folder);
}

// Under HALVO_HOME the entry still goes where the desktop reads it, and it starts this home:
// the one entry is every home's, so the home that turned it on last is the one that starts,
// and only that home reads it as on.
TEST(AutostartLoginItems, AnEntryFromAHomeIsWhereTheDesktopReadsItAndStartsThatHome) {
  const auto root = std::filesystem::temp_directory_path() / ("halvo-autostart-home-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  platform::testing::ScopedVariable halvoHome("HALVO_HOME", (root / "second home").string());
  platform::testing::ScopedVariable config("XDG_CONFIG_HOME", (root / "config").string());
  const auto folder = AutostartLoginItems::defaultFolder();
  EXPECT_EQ(folder, root / "config" / "autostart");

  AutostartLoginItems second(folder, "/usr/bin/halvo", root / "second home");
  ASSERT_TRUE(second.setEnabled(true));
  EXPECT_EQ(second.status(), LaunchAtLogin::on);
  const std::string text = autostartTestText(folder / "halvo.desktop");
  EXPECT_NE(text.find("\nExec=env \"HALVO_HOME=" + (root / "second home").string() + "\" \"/usr/bin/halvo\"\n"),
            std::string::npos)
      << text;

  // The default home does not take the second home's entry for its own, and turning it off
  // there leaves the second home's entry alone.
  AutostartLoginItems first(folder, "/usr/bin/halvo", std::nullopt);
  EXPECT_EQ(first.status(), LaunchAtLogin::off);
  ASSERT_TRUE(first.setEnabled(false));
  EXPECT_EQ(second.status(), LaunchAtLogin::on);
  // Turned on there, the entry starts the default home, without HALVO_HOME.
  ASSERT_TRUE(first.setEnabled(true));
  EXPECT_EQ(first.status(), LaunchAtLogin::on);
  EXPECT_EQ(second.status(), LaunchAtLogin::off);
  EXPECT_NE(autostartTestText(folder / "halvo.desktop").find("\nExec=\"/usr/bin/halvo\"\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root / "second home" / "autostart"));
  std::filesystem::remove_all(root);
}
