#pragma once
// The seven global shortcuts, their defaults and the binding handed in and out of the
// settings store ("shortcuts.bindings.v1" keeps only those that differ from the default).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace halvo {

enum class Hotkey { toggle, screenshot, jot, todoJot, clipboard, codes, passwords };
inline constexpr std::array<Hotkey, 7> allHotkeys = {Hotkey::toggle, Hotkey::screenshot, Hotkey::jot,
                                                     Hotkey::todoJot, Hotkey::clipboard, Hotkey::codes,
                                                     Hotkey::passwords};
std::string_view rawValue(Hotkey key);

struct ShortcutBinding {
  Hotkey action = Hotkey::toggle;
  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;  // classic mask: Command 0x100, Shift 0x200, Option 0x800, Control 0x1000
  bool enabled = true;
  bool operator==(const ShortcutBinding&) const = default;
};

namespace shortcut_masks {
inline constexpr std::uint32_t controlOption = 0x1800;
inline constexpr std::uint32_t allFour = 0x1B00;
inline constexpr std::uint32_t acceptable = 0x1900;  // Command, Option, Control
inline constexpr std::uint32_t escapeKeyCode = 53;
inline constexpr std::int64_t maxKeyCode = 65534;
}  // namespace shortcut_masks

std::uint32_t defaultKeyCode(Hotkey key);
ShortcutBinding defaultBinding(Hotkey key);
// The function keys F1 to F20 by virtual key code, with their names.
std::optional<std::string_view> functionKeyName(std::uint32_t keyCode);

}  // namespace halvo
