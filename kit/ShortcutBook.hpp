#pragma once
// The user's global shortcuts as the screens show them: the book of bindings the
// app fills from its settings (and keeps filled as they change), and the names of keys
// and modifiers drawn as key caps. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Observation.hpp"

namespace halvo {

class ShortcutBook : public platform::Observable {
 public:
  enum class Hotkey { toggle, screenshot, jot, todoJot, clipboard, codes, passwords };
  struct Binding {
    Hotkey action = Hotkey::toggle;
    std::uint32_t keyCode = 0;    // virtual key code
    std::uint32_t modifiers = 0;  // Command 0x100, Shift 0x200, Option 0x800, Control 0x1000
    bool enabled = true;
    bool operator==(const Binding&) const = default;
  };
  static constexpr std::uint32_t controlOption = 0x1800;
  static constexpr std::uint32_t modifierMask = 0x1B00;  // Command, Shift, Option, Control

  // The stored bindings; a hotkey without one uses its default.
  platform::Published<std::map<Hotkey, Binding>> bindings;

  // The stored binding, or control + option with the hotkey's default key, enabled.
  Binding binding(Hotkey action) const;
  static std::uint32_t defaultKeyCode(Hotkey action);

  // The one book of the process, made on first use.
  static std::shared_ptr<ShortcutBook> shared();
};

struct KeyNames {
  // ⌃ ⌥ ⇧ ⌘ for the modifiers set in a mask, in that order.
  static std::vector<std::string> modifierSymbols(std::uint32_t mask);
  // The name of a virtual key code: special keys first, then the character the keyboard
  // layout puts on the key (upper case); none when neither knows it.
  static std::optional<std::string> name(std::uint32_t keyCode);
  // The key caps of a binding: its modifiers, then the key's name or "Key <code>"; empty
  // when the binding is off.
  static std::vector<std::string> caps(const ShortcutBook::Binding& binding);
};

}  // namespace halvo
