#pragma once
// A permission's privacy pane on this desktop: the desktop's own settings panel for what
// the permission covers, where there is one. The other permissions have nothing to turn
// on here, so a press says in one line that no panel opened.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "features/controls/SettingsPanels.hpp"
#include "onboarding/PermissionGuide.hpp"

namespace halvo {

// The panel that stands for the kind's privacy pane; none where the desktop has none.
std::optional<controls::SettingsPanel> permissionPanel(PermissionKind kind);
// The first kind (in declaration order) whose privacy anchor that is; none for another.
std::optional<PermissionKind> permissionOfAnchor(std::string_view anchor);
// Opens the kind's panel through `panels`; without a panel `log` gets a line beginning
// with `who` that says none opened. Whether a panel came up.
bool openPermissionPanel(PermissionKind kind, const controls::SettingsPanels& panels, std::string_view who,
                         const std::function<void(const std::string&)>& log);

}  // namespace halvo
