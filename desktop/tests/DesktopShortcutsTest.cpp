// GNOME's keybindings as combinations new global shortcuts are checked against.
#include <gtest/gtest.h>

#include "desktop/DesktopShortcuts.hpp"
#include "platform/DesktopSettings.hpp"

using namespace halvo;

namespace {

TEST(DesktopShortcuts, AcceleratorsBecomeCombinations) {
  // The mask adds one bit per modifier: Super 0x0100, Shift 0x0200, Alt 0x0800, Control or Primary
  // 0x1000, so <Primary><Alt>t gives 0x1000 + 0x0800 = 0x1800. Letter case makes no difference in
  // <ctrl> or T. The nullopt rows hold no usable combination: no key, an unclosed or unknown
  // modifier, Print on its own, or a function key past F20.
  const std::pair<const char*, std::optional<ShortcutCombo>> cases[] = {
      {"<Super>Left", ShortcutCombo{123, 0x0100}},
      {"<Primary><Alt>t", ShortcutCombo{17, 0x1800}},
      {"<Control><Alt>Delete", ShortcutCombo{117, 0x1800}},
      {"<Shift><Super>Page_Up", ShortcutCombo{116, 0x0300}},
      {"<Alt>F4", ShortcutCombo{118, 0x0800}},
      {"<Super>Above_Tab", ShortcutCombo{50, 0x0100}},
      {"<ctrl><alt>T", ShortcutCombo{17, 0x1800}},
      {"<Control>KP_1", ShortcutCombo{83, 0x1000}},
      {"<Super>F20", ShortcutCombo{90, 0x0100}},
      {"", std::nullopt},
      {"disabled", std::nullopt},
      {"<Super>", std::nullopt},
      {"<Super", std::nullopt},
      {"<Compose>a", std::nullopt},
      {"Print", std::nullopt},
      {"<Super>F21", std::nullopt},
  };
  for (const auto& [text, combo] : cases) EXPECT_EQ(comboFromAccelerator(text), combo) << text;
}

TEST(DesktopShortcuts, EveryInstalledSchemaIsReadAndNoneIsOneLogLine) {
  platform::MemoryDesktopSettings settings;
  settings.set("org.gnome.desktop.wm.keybindings", "switch-applications",
               std::vector<std::string>{"<Super>Tab", "<Alt>Tab"});
  settings.set("org.gnome.desktop.wm.keybindings", "close", std::vector<std::string>{"<Alt>F4"});
  settings.set("org.gnome.desktop.wm.keybindings", "minimize", std::vector<std::string>{});
  settings.set("org.gnome.settings-daemon.plugins.media-keys", "terminal", std::vector<std::string>{"<Primary><Alt>t"});
  settings.set("org.gnome.settings-daemon.plugins.media-keys", "volume-step", std::int64_t(6));
  settings.set("org.example.other", "keys", std::vector<std::string>{"<Super>q"});
  std::vector<std::string> lines;
  auto log = [&](const std::string& l) { lines.push_back(l); };
  const auto combos = readDesktopShortcuts(&settings, log);
  // The result follows the key names, not the order of the set calls: close comes before
  // switch-applications, whose two accelerators give two entries. The empty minimize list, the
  // integer volume-step and the schema org.example.other add nothing.
  EXPECT_EQ(combos, (std::vector<ShortcutCombo>{{118, 0x0800}, {48, 0x0100}, {48, 0x0800}, {17, 0x1800}}));
  EXPECT_TRUE(lines.empty());

  const platform::MemoryDesktopSettings bare;
  // A null pointer and a store with no keys must end alike, with an empty list and one log line.
  // Clearing lines on each pass keeps the first pass's message out of the second comparison.
  for (const platform::DesktopSettings* none : {static_cast<const platform::DesktopSettings*>(nullptr),
                                                static_cast<const platform::DesktopSettings*>(&bare)}) {
    lines.clear();
    EXPECT_TRUE(readDesktopShortcuts(none, log).empty());
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Halvo Shortcuts: reading the system's shortcuts failed (CopySymbolicHotKeys returned -1); a "
                         "new shortcut is checked against Halvo's own and macOS's refusal only"});
  }
}

}  // namespace
