#pragma once
// Key codes and modifier masks as the texts users read here: Ctrl+Alt+C, Super+Space,
// Ctrl+Alt+F5. A key's name
// comes from a fixed table of special keys, then the running keyboard layout (when the
// lookup carries one), then a table of US keys.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ShortcutBook.hpp"

namespace halvo {

struct KeyNames {
  using Lookup = std::function<std::optional<std::string>(std::uint32_t keyCode)>;
  // Key code to name; the value the shortcuts hold carries one of the two below.
  Lookup lookup;

  // The special keys, then the US keys.
  static KeyNames tables();
  // The special keys, then what `typed` says the layout's key types (asked only while
  // `onMainThread` holds; the layout is read afresh each time), then the US keys.
  static KeyNames withLayout(Lookup typed, std::function<bool()> onMainThread);

  // Space, arrows, Return, ... and F1 to F20.
  static std::optional<std::string> specialName(std::uint32_t keyCode);
  // Letters, digits, punctuation and the keypad of a US keyboard.
  static std::optional<std::string> fallbackName(std::uint32_t keyCode);
  // What a layout types on a key as a name: trimmed, upper case; none for an empty text
  // or one holding a control character.
  static std::optional<std::string> layoutName(std::string_view typed);
  // A key's name as screens draw it: by current(), so the running layout's where app/
  // follows it and the thread may ask it, else the tables'.
  static std::optional<std::string> name(std::uint32_t keyCode);
  // The names screens draw with. The keyboard layout is the desktop's, one for the whole
  // program: while the guard follow() gave lives, `names`; the tables otherwise.
  static KeyNames current();
  [[nodiscard]] static std::shared_ptr<void> follow(KeyNames names);
  // The key the tables give this name (special, then US): what a screen handles by name
  // ("1", "Z") turned back into the key whose chord it draws; none for an unknown name.
  static std::optional<std::uint32_t> keyCodeNamed(std::string_view name);

  // Shift, Ctrl, Alt and Super for the four bits set in a mask, in that order; other bits
  // are ignored.
  static std::vector<std::string> modifierSymbols(std::uint32_t mask);
  // The symbols, then the key's name or "Key <code>".
  std::vector<std::string> parts(ShortcutCombo combo) const;
  // The parts as one text, joined by "+": how every screen draws a chord ("Ctrl+1",
  // "Super+\u21a9"), never with another desktop's symbols.
  std::string text(ShortcutCombo combo) const;

  // A key a screen handles by its name, held with `modifiers` (shortcut_masks bits), as
  // parts() and text() draw it ("Shift+Super+2"); a name the tables lack stands alone
  // after the modifiers.
  static std::vector<std::string> partsNamed(std::string_view key, std::uint32_t modifiers);
  static std::string textNamed(std::string_view key, std::uint32_t modifiers);

  // The key caps screens show beside an action, named by `names` (the shortcuts' names,
  // which follow the running layout, where the screen has them); empty when it is off.
  static std::vector<std::string> caps(const ShortcutBinding& binding, const KeyNames& names = current());
};

}  // namespace halvo
