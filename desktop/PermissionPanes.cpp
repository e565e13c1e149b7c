/*
 * Maps permission kinds to the desktop's settings panels and opens them, a kind without a panel
 * ending in a log line and false.
 */
#include "desktop/PermissionPanes.hpp"

namespace halvo {

std::optional<controls::SettingsPanel> permissionPanel(PermissionKind kind) {
  using P = controls::SettingsPanel;
  switch (kind) {
    case PermissionKind::accessibility: return P::accessibility;
    case PermissionKind::microphone: return P::microphone;
    case PermissionKind::bluetooth: return P::bluetooth;
    // A new kind lands here, without a panel, until it gets a case.
    default: return std::nullopt;
  }
}

std::optional<PermissionKind> permissionOfAnchor(std::string_view anchor) {
  // Searches through settingsAnchor itself, so there is no second table to keep in step.
  for (const auto kind : allPermissionKinds())
    if (settingsAnchor(kind) == anchor) return kind;
  return std::nullopt;
}

bool openPermissionPanel(PermissionKind kind, const controls::SettingsPanels& panels, std::string_view who,
                         const std::function<void(const std::string&)>& log) {
  const auto panel = permissionPanel(kind);
  if (panel) return panels.open(*panel, title(kind), who);
  if (log) {
    std::string line(who);
    line += ": the ";
    line += title(kind);
    line += " settings did not open (this desktop has no settings panel for it)";
    log(line);
  }
  return false;
}

}  // namespace halvo
