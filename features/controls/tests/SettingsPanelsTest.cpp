// The desktop settings a pane opens: GNOME's first, KDE's next, a clear line with neither
// or when the program does not start; and a real program started detached from $PATH.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "features/controls/SettingsPanels.hpp"

namespace halvo::controls {
namespace {

using P = SettingsPanel;

// Each row runs against its own SettingsPanels with three fake callbacks: a lookup in the row's
// set, a starter that records what it is given, and a sink for lines. No desktop program is
// needed, and the choice made by command() can be compared with what open() really starts.
TEST(SettingsPanels, TheFirstInstalledDesktopOpensThePanelElseALineSaysWhy) {
  struct Case {
    std::set<std::string> installed;
    P panel;
    // An empty value means that no command exists for the row; the loop then expects false from
    // open(), no start and one line.
    std::optional<PanelCommand> want;
  };
  const Case cases[] = {
      {{"gnome-control-center"}, P::wifi, PanelCommand{"gnome-control-center", {"wifi"}}},
      {{"gnome-control-center"}, P::displays, PanelCommand{"gnome-control-center", {"display"}}},
      {{"gnome-control-center", "systemsettings"}, P::notifications, PanelCommand{"gnome-control-center", {"notifications"}}},
      {{"systemsettings"}, P::sound, PanelCommand{"systemsettings", {"kcm_pulseaudio"}}},
      {{"systemsettings"}, P::bluetooth, PanelCommand{"systemsettings", {"kcm_bluetooth"}}},
      {{"gnome-control-center"}, P::accessibility, PanelCommand{"gnome-control-center", {"universal-access"}}},
      {{"systemsettings"}, P::accessibility, PanelCommand{"systemsettings", {"kcm_access"}}},
      {{"gnome-control-center"}, P::microphone, PanelCommand{"gnome-control-center", {"microphone"}}},
      {{"systemsettings"}, P::microphone, PanelCommand{"systemsettings", {"kcm_pulseaudio"}}},
      {{"gnome-control-center"}, P::dateTime, PanelCommand{"gnome-control-center", {"datetime"}}},
      {{"systemsettings"}, P::dateTime, PanelCommand{"systemsettings", {"kcm_clock"}}},
      {{"systemsettings"}, P::autostart, PanelCommand{"systemsettings", {"kcm_autostart"}}},
      // GNOME's settings have no autostart panel: KDE's opens where both are installed.
      {{"gnome-control-center", "systemsettings"}, P::autostart, PanelCommand{"systemsettings", {"kcm_autostart"}}},
      {{}, P::wifi, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both lists are new for each row and stand before the object whose callbacks refer to them,
    // so they outlive it.
    std::vector<PanelCommand> started;
    std::vector<std::string> lines;
    SettingsPanels panels([&](std::string_view p) { return c.installed.contains(std::string(p)); },
                          [&](const PanelCommand& cmd) {
                            started.push_back(cmd);
                            return true;
                          },
                          [&](const std::string& l) { lines.push_back(l); });
    // Asked before open(), and the start list must hold exactly one command afterwards, so a
    // command() that started something itself would fail the row.
    EXPECT_EQ(panels.command(c.panel), c.want);
    // The label is the same for each row because it shows up just in the failure line, and the one
    // row without a command is a Wi-Fi one.
    EXPECT_EQ(panels.open(c.panel, "Wi-Fi"), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(started, std::vector<PanelCommand>{*c.want});
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_TRUE(started.empty());
      EXPECT_EQ(lines, std::vector<std::string>{
                           "Halvo Controls: the Wi-Fi settings did not open (no settings program of this desktop is installed)"});
    }
  }
  {
    // Installed, but without the panel: said so, nothing started.
    std::vector<std::string> lines;
    int starts = 0;
    // The starter counts the call and returns true, so a false from open() can come from the
    // lacking panel but not from a refused start.
    SettingsPanels gnome([](std::string_view p) { return p == "gnome-control-center"; },
                         [&](const PanelCommand&) { return ++starts > 0; }, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_FALSE(gnome.open(P::autostart, "Autostart", "Halvo tour"));
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Halvo tour: the Autostart settings did not open (this desktop's settings have no such panel)"});
  }
  // Installed but refusing to start: said, not taken for opened.
  std::vector<std::string> lines;
  // With every name reported as installed the first choice is gnome-control-center, which is why
  // the lines below name it.
  SettingsPanels refusing([](std::string_view) { return true; }, [](const PanelCommand&) { return false; },
                          [&](const std::string& l) { lines.push_back(l); });
  EXPECT_FALSE(refusing.open(P::sound, "Sound"));
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Controls: the Sound settings did not open (gnome-control-center did not start)"});
  // Another caller's line begins with its own name.
  lines.clear();
  EXPECT_FALSE(refusing.open(P::accessibility, "Accessibility", "Halvo settings"));
  EXPECT_EQ(lines,
            std::vector<std::string>{"Halvo settings: the Accessibility settings did not open (gnome-control-center did not start)"});
}

TEST(SettingsPanels, ARealSettingsProgramOnThePathStartsWithThePanelAsItsOnlyArgument) {
  // The process id in the name keeps two runs of this test at the same time out of each other's
  // folder.
  const auto dir = std::filesystem::temp_directory_path() / ("halvo-panels-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto out = dir / "args";
  {
    // The inner block closes the stream before the script is run: its text is flushed by then, and
    // Linux refuses to execute a file still open for writing.
    std::ofstream script(dir / "gnome-control-center");
    // printf repeats its format for each argument, so "display" gives "display|" and a second
    // argument would add another bar. The text goes to a .part file that is then renamed, so the
    // wait below, which checks just that the file exists, cannot read it half written.
    script << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << out.string() << ".part\" && mv \"" << out.string() << ".part\" \""
           << out.string() << "\"\n";
  }
  std::filesystem::permissions(dir / "gnome-control-center", std::filesystem::perms::owner_all);
  const char* old = std::getenv("PATH");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  // The test's folder comes first, so the script is found ahead of an installed program of the
  // same name; the old entries stay because the script itself needs mv.
  std::string path = dir.string();
  path += ":";
  path += saved;
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(SettingsPanels::onPath("gnome-control-center"));
  EXPECT_FALSE(SettingsPanels::onPath("no-such-settings-program"));
  EXPECT_FALSE(SettingsPanels::onPath("../gnome-control-center")) << "a name, never a path";
  SettingsPanels panels(SettingsPanels::onPath, SettingsPanels::startDetached, nullptr);
  // A true here tells of the start, not of the script's end, so its argument has to be read from
  // the file later.
  EXPECT_TRUE(panels.open(P::displays, "Displays"));
  ::setenv("PATH", saved.c_str(), 1);
  // The child is real: wait for what it wrote, within a generous bound.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // If the bound passes first, the file cannot be read, args stays empty and the comparison fails
  // instead of the test hanging.
  while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream got(out);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string args((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "display|");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace halvo::controls
