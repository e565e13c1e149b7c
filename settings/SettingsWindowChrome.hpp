#pragma once
// What the settings window's controller and views share around its content: whether the
// window can be seen, its own moves (dragged from its bars), the sidebar's material and the
// quiet button style.
#include <functional>
#include <optional>
#include <string>

#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

// Whether the settings window is on screen, not minimised and not wholly covered;
// written only by the window's controller, when the value changes.
class SettingsWindowSight : public platform::Observable {
 public:
  platform::Published<bool> canBeSeen{true};
};

// What a bar of the window asks of the window it sits in (given to the views through the
// environment by the controller; absent in a plain offscreen render).
struct SettingsWindowMoves {
  std::function<void(ui::Point hostLocation)> startMove;
  std::function<void()> zoom;
  std::function<void()> minimize;
  // The user's double-click preference for title bars, none when unset.
  std::function<std::optional<std::string>()> doubleClickPreference;
};

enum class TitleBarDoubleClick { zoom, minimize, none };
// "Minimize" minimises, "None" does nothing, anything else (or nothing) zooms; exact.
TitleBarDoubleClick titleBarDoubleClick(const std::optional<std::string>& preference);
// The desktop's own title-bar double-click action ("minimize", "none", "toggle-maximize",
// ...) in the preference's words above: "Minimize", "None", else as given (a zoom).
std::optional<std::string> titleBarPreferenceFromDesktop(const std::optional<std::string>& action);

// A transparent area behind a bar: a drag moves the window, a double click does what the
// user's preference says. Never a text or button target.
struct WindowDragArea {
  bool operator==(const WindowDragArea&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// The sidebar's ground. This desktop blends nothing from behind a window, so the material
// is a flat tone that follows the window's active state: a shade above the window's ground
// while the window has the keyboard, the ground itself while it does not.
struct SidebarMaterial {
  bool operator==(const SidebarMaterial&) const = default;
  ui::View body(ui::Ctx& ctx) const;
  static PaletteColor tone(bool windowIsKey);
};

// A button that draws its label as it is (the label draws its own hover).
using QuietButtonStyle = NoPressStyle;

// The window's colours.
namespace settingsInk {
inline constexpr PaletteColor ground = Palette::settingsGrey30;
inline constexpr PaletteColor primary = Palette::windowInk;
inline constexpr PaletteColor quiet = Palette::windowInkTertiary;
}  // namespace settingsInk

}  // namespace halvo
