#pragma once
// The settings window's root view: the sidebar, and the open section's page below a
// 52-pt top bar with back and forward, on the window's dark ground.
#include <functional>

#include "platform/Signal.hpp"
#include "settings/SettingsNavigation.hpp"
#include "settings/SettingsWindowChrome.hpp"
#include "ui/View.hpp"

namespace halvo {

// The page of a section (its rows); the window scrolls it.
using SettingsPaneBuilder = std::function<ui::View(SettingsSection section, SettingsNavigation& navigation)>;
// A section's page and the bar pinned under it, made together over what they draw from.
struct SettingsPages {
  SettingsPaneBuilder pane;    // none: each section shows its title
  SettingsPaneBuilder pinned;  // none: no bar
};
// The page of a section whose rows are not given: its title.
ui::View leastSettingsPane(SettingsSection section);

struct SettingsWindowView {
  static constexpr double topBarHeight = 52;  // points
  static constexpr double minimumWidth = 780, minimumHeight = 486;

  SettingsNavigation* navigation = nullptr;
  SettingsWindowSight* sight = nullptr;
  // Read when drawn: whether a team is set up, whether codes sync, reduced motion asked.
  std::function<bool()> onTeam;
  std::function<bool()> codesSyncAvailable;
  std::function<bool()> reducedMotion;
  SettingsPaneBuilder pane;
  // A bar pinned under the scrolling page of a section (none: the page alone).
  SettingsPaneBuilder pinned;
  // The settings' change notice: the window draws again, its reduced motion read afresh
  // (none: only when something else redraws it).
  platform::Signal<>* settingsChanged = nullptr;
  bool operator==(const SettingsWindowView&) const { return false; }
  ui::View body(ui::Ctx& ctx) const;
};

struct SettingsTopBar {
  SettingsNavigation* navigation = nullptr;
  bool operator==(const SettingsTopBar&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct NavButton {
  Glyph glyph;
  std::string label;
  bool enabled = false;
  std::function<void()> action;
  bool operator==(const NavButton& o) const { return glyph == o.glyph && label == o.label && enabled == o.enabled; }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
