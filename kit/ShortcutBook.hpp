#pragma once
// The seven global shortcuts: their actions, a binding of one action to keys, a key
// combination, the keys Halvo comes with, and the book of the bindings in effect that
// screens show beside an action. Values plus one observable on the main thread.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/Observation.hpp"

namespace halvo {

// Declaration order is the order of every loop over the actions.
enum class Hotkey { toggle, screenshot, jot, todoJot, clipboard, codes, passwords };
inline constexpr std::array<Hotkey, 7> allHotkeys = {Hotkey::toggle, Hotkey::screenshot, Hotkey::jot,
                                                     Hotkey::todoJot, Hotkey::clipboard, Hotkey::codes,
                                                     Hotkey::passwords};
// The entry's name in the stored dictionary: "toggle", "screenshot", ...
std::string_view caseName(Hotkey action);
// Position + 1; also the hot key's id with the desktop.
std::uint32_t hotkeyRawValue(Hotkey action);
// 1 to 7 make an action; any other number none.
std::optional<Hotkey> hotkeyFromRawValue(std::uint32_t raw);
// "Open the notch", "Screenshot to the Shelf", ...
std::string_view title(Hotkey action);

namespace shortcut_masks {
inline constexpr std::uint32_t command = 0x0100;
inline constexpr std::uint32_t shift = 0x0200;
inline constexpr std::uint32_t option = 0x0800;
inline constexpr std::uint32_t control = 0x1000;
inline constexpr std::uint32_t controlOption = 0x1800;
// Comparisons of combinations look at these four bits only.
inline constexpr std::uint32_t allFour = 0x1B00;
// The keys that make a combination a shortcut instead of typing; Shift alone does not.
inline constexpr std::uint32_t acceptable = 0x1900;
inline constexpr std::uint32_t escapeKeyCode = 53;
inline constexpr std::int64_t maxKeyCode = 65534;
}  // namespace shortcut_masks

struct ShortcutCombo {
  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;  // Command 0x100, Shift 0x200, Option 0x800, Control 0x1000
  bool operator==(const ShortcutCombo&) const = default;
  auto operator<=>(const ShortcutCombo&) const = default;
  // From a key press: the key code kept to 16 bits, the event's modifier flags turned into
  // the four mask bits; every other flag (Caps Lock, Function, keypad) is dropped.
  static ShortcutCombo fromFlags(std::uint32_t keyCode, std::uint32_t flags);
};

struct ShortcutBinding {
  Hotkey action = Hotkey::toggle;
  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;  // the full 32-bit mask as given; see shortcut_masks
  bool enabled = true;          // a binding that is off keeps its keys
  bool operator==(const ShortcutBinding&) const = default;
  // Its key code with the modifiers masked to the four keys.
  ShortcutCombo combo() const { return {keyCode, modifiers & shortcut_masks::allFour}; }
  // The action's built-in key, exactly Control+Option, on.
  bool isDefault() const;
  static ShortcutBinding defaultBinding(Hotkey action);
  static std::map<Hotkey, ShortcutBinding> defaultBindings();
};

std::uint32_t defaultKeyCode(Hotkey action);
inline ShortcutBinding defaultBinding(Hotkey action) { return ShortcutBinding::defaultBinding(action); }
// The function keys F1 to F20 by virtual key code: "F1" ... "F20". The only keys that may
// make a shortcut without Command, Option or Control.
std::optional<std::string_view> functionKeyName(std::uint32_t keyCode);
// Escape, or a key other than a function key without Command, Option or Control.
bool needsModifier(ShortcutCombo combo);

class ShortcutBook : public platform::Observable {
 public:
  using Hotkey = halvo::Hotkey;
  using Binding = ShortcutBinding;
  static constexpr std::uint32_t controlOption = shortcut_masks::controlOption;
  static constexpr std::uint32_t modifierMask = shortcut_masks::allFour;

  // The bindings in effect, as the shortcut center last copied them in.
  platform::Published<std::map<Hotkey, Binding>> bindings{ShortcutBinding::defaultBindings()};

  // The book's binding, or the built-in one when it has none.
  Binding binding(Hotkey action) const;
  // Assigns only when different, so observers hear of real changes alone.
  void copyIn(const std::map<Hotkey, Binding>& inEffect);
};

}  // namespace halvo
