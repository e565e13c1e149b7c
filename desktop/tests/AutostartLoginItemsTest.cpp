#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/AutostartLoginItems.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;

TEST(AutostartLoginItems, WritesAndRemovesTheEntry) {
  const auto folder = std::filesystem::temp_directory_path() / ("halvo-autostart-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  AutostartLoginItems items(folder / "autostart", "/opt/Hal vo/bin/halvo$1");
  EXPECT_EQ(items.status(), LaunchAtLogin::off);
  ASSERT_TRUE(items.setEnabled(true));
  EXPECT_EQ(items.status(), LaunchAtLogin::on);
  std::ifstream in(items.entry());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Exec=\"/opt/Hal vo/bin/halvo\\$1\"\n"), std::string::npos);
  ASSERT_TRUE(items.setEnabled(false));
  EXPECT_EQ(items.status(), LaunchAtLogin::off);
  EXPECT_TRUE(items.setEnabled(false));  // already off

  // Through the settings store: a folder that cannot be made fails and says why.
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  auto defaults = platform::UserDefaults::inMemory();
  std::ofstream(folder / "file") << "x";
  AutostartLoginItems blocked(folder / "file" / "autostart", "/usr/bin/halvo");
  std::vector<std::string> lines;
  auto store = SettingsStore::make(*defaults, loop, [&](const std::string& l) { lines.push_back(l); }, &blocked);
  EXPECT_FALSE(store->setLaunchAtLogin(true));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Halvo: launch-at-login change failed: "));
  std::filesystem::remove_all(folder);
}
