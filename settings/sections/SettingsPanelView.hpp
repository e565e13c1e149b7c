#pragma once
// The page the open notch shows for its settings tab. Two levels: the home list (the
// software-update card, one row per category, a footer with the version and Quit) and one
// page per category under a back button. The open page is kept under "settings.category"
// ("" for the home list), so reopening the tab, even after a relaunch, returns to it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/Keychain.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settings/sections/SettingsServices.hpp"
#include "kit/KeyNames.hpp"
#include "kit/ShortcutBook.hpp"
#include "settings/SettingsSection.hpp"
#include "ui/Views.hpp"

namespace halvo {

class NotchViewModel;

struct SettingsPanelView {
  std::weak_ptr<NotchViewModel> vm;  // the notch that hosts the panel, if any
  std::shared_ptr<SettingsServices> services;
  bool operator==(const SettingsPanelView& o) const {
    return services == o.services && !vm.owner_before(o.vm) && !o.vm.owner_before(vm);
  }
  ui::View body(ui::Ctx& ctx) const;

  static constexpr std::string_view kCategoryKey = Settings::settingsCategoryKey;
  // Team only while a team configuration is present; nothing stays nothing.
  static std::optional<SettingsCategory> availableCategory(std::optional<SettingsCategory> category, bool onTeam);
  static std::vector<SettingsCategory> categoryList(bool onTeam);
  // The stored page, if it is one that can show now. A stored value that is not a text is
  // reported once and reads as the home list.
  static std::optional<SettingsCategory> currentCategory(const SettingsStore& store, bool onTeam);
  static void select(SettingsStore& store, SettingsCategory category);
  static void back(SettingsStore& store);

  // "Halvo <version>", and " · <keys> opens" while the toggle shortcut is on.
  static std::string footerLine(const std::string& version, const ShortcutBinding& toggle,
                                const KeyNames& names = KeyNames::current());
  // A binding as one line, its key named by `names` (the shortcuts' names follow the
  // running layout): the modifiers, then the key's name.
  static std::string displayText(const ShortcutBinding& binding, const KeyNames& names = KeyNames::current());

  // Opening and feel: the hover delay's slider position and back; the full-screen choice
  // as its label.
  static double hoverDelayPosition(double seconds);
  static std::string fullScreenGuardLabel(const std::string& stored);
  // Tools: the clipboard limit's option text to a number (50 for anything that is not a
  // decimal integer in 64 bits).
  static std::int64_t clipboardLimitFrom(const std::string& text);

  // Now Playing: the stored music sides for a picked style (shown) or the switch.
  static MusicSidesPrefs sidesFor(ClosedMusicStyle style);
  static void pickMusicStyle(SettingsStore& store, ClosedMusicStyle style);
  static void setMusicInNotch(SettingsStore& store, bool on);
  // What the Now Playing page shows: the legacy form of the current music sides.
  static bool musicInNotch(SettingsStore& store);
  static ClosedMusicStyle shownMusicStyle(SettingsStore& store);

  // The code-hosting token: cached, written to the key store, announced; the write's result.
  static Keychain::WriteResult storeGitHubToken(IntegrationsStore& integrations, const Keychain& keychain,
                                                const std::string& token);
  // The row's problem line for a write: none once stored.
  static std::optional<std::string> tokenProblem(const Keychain::WriteResult& result);
};

}  // namespace halvo
