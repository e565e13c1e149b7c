#pragma once
// The desktop's own keyboard shortcuts that are on, read from GNOME's keybinding schemas
// ("<Super>Left", "<Primary><Alt>t") as combinations of our key codes and masks. A new
// global shortcut is checked against them before it is registered.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ShortcutBook.hpp"

namespace halvo {

namespace platform {
class DesktopSettings;
}

// One accelerator: Super is Command, Alt Option, Control (or Primary) Control. None for an
// empty text, an unknown modifier, or a key our key codes have no place for.
std::optional<ShortcutCombo> comboFromAccelerator(std::string_view accelerator);

// Every binding of the keybinding schemas installed here, in their order. With none of
// them installed, one log line says so and the list is empty.
std::vector<ShortcutCombo> readDesktopShortcuts(const platform::DesktopSettings* settings,
                                                const std::function<void(const std::string&)>& log);

}  // namespace halvo
