#pragma once
// Settings › General › Permissions: each permission the program uses, what it is for,
// where it stands (read again every 2 seconds while shown) and the one button for the next
// step: ask, open the settings, relaunch or reset.
#include <set>

#include "settings/sections/SettingsServices.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct SettingsPermissionRows {
  SettingsServices* services = nullptr;
  bool operator==(const SettingsPermissionRows&) const = default;
  ui::View body(ui::Ctx& ctx) const;

  // The state's own detail, else what its status says; after a press that opened nothing,
  // that (while the state stands as it was).
  static std::string statusText(const PermissionState& state, bool asked, bool unopened = false);
  // What the row's button does for the state; false when it was to open the desktop's
  // settings and none opened.
  static bool press(const PermissionState& state, bool asked, SettingsActions& actions);
  static bool promptable(PermissionKind kind);
};

}  // namespace halvo
