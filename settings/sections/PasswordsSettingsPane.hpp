#pragma once
// The passwords and codes section of the settings window, shown in its Codes section once
// the passwords started: a header card, then how logins are offered, the browsers,
// security and the user's data. Every control binds to a stored option, runs one action
// of the settings model, or asks the model's `open` for a part of the passwords page.
// It keeps no state of its own; it refreshes the model when shown and each time the
// window takes the keyboard.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/store/SettingEnums.hpp"
#include "passwords/models/PasswordsSettingsModel.hpp"
#include "passwords/models/PasswordsSettingsStore.hpp"
#include "ui/Views.hpp"

namespace halvo {

class CodesModel;
class CodesSyncModel;
class SettingsStore;
class ShortcutCenter;
namespace platform {
class RunLoop;
}

// "1,234 logins and codes"; "Passwords and codes" before the first load.
struct PasswordsSettingsHeader {
  std::shared_ptr<PasswordsSettingsModel> model;
  std::shared_ptr<CodesSyncModel> sync;  // none: no codes sync
  static std::string title(const std::optional<PasswordsCounts>& counts);
  ui::View body(ui::Ctx& ctx) const;
};

// The breach check's switch with "How it works" under it.
struct PasswordsBreachRow {
  std::shared_ptr<PasswordsSettingsStore> prefs;
  std::function<void()> howItWorks;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsSettingsPane {
  enum class Group { signIn, browsers, security, data };
  static constexpr Group allGroups[] = {Group::signIn, Group::browsers, Group::security, Group::data};
  // The keys of the two fixed shortcuts with Control and Option (P and K on a US layout).
  static constexpr std::uint32_t kPasswordsKeyCode = 35, kCodesKeyCode = 40;

  std::shared_ptr<PasswordsSettingsModel> model;
  std::shared_ptr<SettingsStore> store;
  std::shared_ptr<PasswordsSettingsStore> prefs;
  std::shared_ptr<ShortcutCenter> shortcuts;  // none: the shortcut rows show fixed keys
  std::shared_ptr<CodesSyncModel> sync;       // none: no sync rows, no footer
  std::shared_ptr<CodesModel> codes;          // none: no deleted codes, no removal
  platform::RunLoop* loop = nullptr;          // where the refreshes run; none: never refreshed

  static std::string neverOfferedTitle(std::size_t sites);
  // From the codes in the trash and the deleted logins.
  static std::string recentlyDeletedTitle(std::int64_t codes, std::int64_t logins);
  static bool exportEnabled(const std::optional<PasswordsCounts>& counts);
  static std::optional<std::string> securityFooter(const CodesSyncModel* sync);
  static std::string touchIDDetail(const SettingsStore& store);
  // The fixed key caps of a hotkey without a shortcut center: Control, Option and the key.
  static std::vector<std::string> fixedKeys(std::uint32_t keyCode);
  // A switch of the application settings, written and logged only when it changes.
  static void setOfferSwitch(SettingsStore& store, const BoolSetting& setting, bool on, std::string_view label,
                             const std::function<void(const std::string&)>& log);
  // The clipboard clearing, written and logged only when it changes.
  static void pickClearAfter(SettingsStore& store, ClearAfter after, const std::function<void(const std::string&)>& log);

  ui::View body(ui::Ctx& ctx) const;
};

std::string_view toString(PasswordsSettingsPane::Group group);
// The group whose raw text (its `toString`) is `raw` exactly, case included; none otherwise.
std::optional<PasswordsSettingsPane::Group> passwordsGroupFromRawValue(std::string_view raw);

}  // namespace halvo
