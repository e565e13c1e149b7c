/*
 * Answers lookups about the shortcut actions and checks key combinations. The name, title and key
 * tables are indexed by an action's position in Hotkey, so their entries must follow its
 * declaration order. The book reads its observable map and falls back on the same built-in keys.
 */
#include "kit/ShortcutBook.hpp"

#include "platform/Input.hpp"

namespace halvo {

namespace masks = shortcut_masks;

namespace {

constexpr std::string_view kCaseNames[] = {"toggle", "screenshot", "jot", "todoJot", "clipboard", "codes", "passwords"};
constexpr std::string_view kTitles[] = {"Open the notch",    "Screenshot to the Shelf",  "Quick note",
                                        "Quick to-do",       "Clipboard history",        "Open codes from anywhere",
                                        "Open passwords from anywhere"};
// C, S, N, T, V, K and P on a US layout.
constexpr std::uint32_t kDefaultKeys[] = {8, 1, 45, 17, 9, 40, 35};

struct FunctionKey {
  std::uint32_t keyCode;
  std::string_view name;
};
constexpr FunctionKey kFunctionKeys[] = {
    {122, "F1"},  {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},   {98, "F7"},
    {100, "F8"},  {101, "F9"},  {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"},
    {113, "F15"}, {106, "F16"}, {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"},
};

int position(Hotkey action) { return static_cast<int>(action); }

}  // namespace

std::string_view caseName(Hotkey action) { return kCaseNames[position(action)]; }
std::uint32_t hotkeyRawValue(Hotkey action) { return static_cast<std::uint32_t>(position(action) + 1); }
std::optional<Hotkey> hotkeyFromRawValue(std::uint32_t raw) {
  // Zero must be refused before the subtraction below, which would wrap round on an unsigned
  // value.
  if (raw < 1 || raw > allHotkeys.size()) return std::nullopt;
  return allHotkeys[raw - 1];
}
std::string_view title(Hotkey action) { return kTitles[position(action)]; }

ShortcutCombo ShortcutCombo::fromFlags(std::uint32_t keyCode, std::uint32_t flags) {
  return {keyCode & 0xFFFF, platform::hotKeyModifiersFromFlags(flags) & masks::allFour};
}

std::uint32_t defaultKeyCode(Hotkey action) { return kDefaultKeys[position(action)]; }

ShortcutBinding ShortcutBinding::defaultBinding(Hotkey action) {
  return {action, defaultKeyCode(action), masks::controlOption, true};
}

std::map<Hotkey, ShortcutBinding> ShortcutBinding::defaultBindings() {
  std::map<Hotkey, ShortcutBinding> out;
  for (Hotkey h : allHotkeys) out[h] = defaultBinding(h);
  return out;
}

bool ShortcutBinding::isDefault() const {
  // Compares the whole modifier mask, not only the four keys, so a stray extra bit makes the
  // binding count as changed. So does switching it off.
  return keyCode == defaultKeyCode(action) && modifiers == masks::controlOption && enabled;
}

std::optional<std::string_view> functionKeyName(std::uint32_t keyCode) {
  for (const auto& f : kFunctionKeys)
    if (f.keyCode == keyCode) return f.name;
  return std::nullopt;
}

bool needsModifier(ShortcutCombo combo) {
  // Escape is refused whatever modifiers are held. F5 (96) alone passes, while Shift with key 8
  // does not, since 0x200 is outside the acceptable mask.
  return combo.keyCode == masks::escapeKeyCode ||
         ((combo.modifiers & masks::acceptable) == 0 && !functionKeyName(combo.keyCode));
}

ShortcutBinding ShortcutBook::binding(Hotkey action) const {
  const auto& held = bindings.get();
  // A binding that is switched off is still returned as held; only a missing entry falls back.
  if (auto it = held.find(action); it != held.end()) return it->second;
  return ShortcutBinding::defaultBinding(action);
}

void ShortcutBook::copyIn(const std::map<Hotkey, Binding>& inEffect) {
  if (bindings.peek() != inEffect) bindings.set(inEffect);
}

}  // namespace halvo
