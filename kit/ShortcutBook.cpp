#include "kit/ShortcutBook.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <utility>

#include "platform/KeyCodes.hpp"

namespace halvo {

namespace {

// C, S, N, T, V, K and P on a US layout.
constexpr std::uint32_t kDefaultKeys[] = {0x08, 0x01, 0x2D, 0x11, 0x09, 0x28, 0x23};

struct SpecialKey {
  std::uint32_t keyCode;
  const char* name;
};
constexpr SpecialKey kSpecialKeys[] = {
    {36, "\u21a9"},  {48, "\u21e5"},  {49, "Space"}, {51, "\u232b"},  {53, "\u238b"},  {117, "\u2326"},
    {115, "\u2196"}, {119, "\u2198"}, {116, "\u21de"}, {121, "\u21df"}, {123, "\u2190"}, {124, "\u2192"},
    {125, "\u2193"}, {126, "\u2191"}, {76, "\u2324"},  {122, "F1"},   {120, "F2"},    {99, "F3"},
    {118, "F4"},     {96, "F5"},      {97, "F6"},    {98, "F7"},     {100, "F8"},    {101, "F9"},
    {109, "F10"},    {103, "F11"},    {111, "F12"},  {105, "F13"},   {107, "F14"},   {113, "F15"},
    {106, "F16"},    {64, "F17"},     {79, "F18"},   {80, "F19"},    {90, "F20"},
};
// Keys the layout has no character for.
constexpr SpecialKey kFallbackKeys[] = {
    {65, "Keypad ."}, {67, "Keypad *"}, {69, "Keypad +"}, {71, "Clear"}, {75, "Keypad /"}, {78, "Keypad -"},
    {81, "Keypad ="}, {82, "Keypad 0"}, {83, "Keypad 1"}, {84, "Keypad 2"}, {85, "Keypad 3"}, {86, "Keypad 4"},
    {87, "Keypad 5"}, {88, "Keypad 6"}, {89, "Keypad 7"}, {91, "Keypad 8"}, {92, "Keypad 9"}, {114, "Help"},
};

}  // namespace

std::uint32_t ShortcutBook::defaultKeyCode(Hotkey action) { return kDefaultKeys[static_cast<int>(action)]; }

ShortcutBook::Binding ShortcutBook::binding(Hotkey action) const {
  const auto& stored = bindings.get();
  if (auto it = stored.find(action); it != stored.end()) return it->second;
  return {action, defaultKeyCode(action), controlOption, true};
}

std::shared_ptr<ShortcutBook> ShortcutBook::shared() {
  static const auto book = std::make_shared<ShortcutBook>();
  return book;
}

std::vector<std::string> KeyNames::modifierSymbols(std::uint32_t mask) {
  static constexpr std::pair<std::uint32_t, const char*> kRows[] = {
      {0x1000, "\u2303"}, {0x0800, "\u2325"}, {0x0200, "\u21e7"}, {0x0100, "\u2318"}};
  std::vector<std::string> out;
  for (const auto& [bit, symbol] : kRows)
    if ((mask & bit) != 0) out.emplace_back(symbol);
  return out;
}

std::optional<std::string> KeyNames::name(std::uint32_t keyCode) {
  for (const auto& k : kSpecialKeys)
    if (k.keyCode == keyCode) return std::string(k.name);
  if (keyCode <= 0xFFFF) {
    if (auto sym = platform::keysymForKeyCode(static_cast<std::uint16_t>(keyCode))) {
      // Latin-1 keysyms are their own code points.
      const UChar32 c = static_cast<UChar32>(*sym);
      if ((c > 0x20 && c < 0x7F) || (c >= 0xA1 && c <= 0xFF)) {
        std::string out;
        icu::UnicodeString(static_cast<UChar32>(u_toupper(c))).toUTF8String(out);
        return out;
      }
    }
  }
  for (const auto& k : kFallbackKeys)
    if (k.keyCode == keyCode) return std::string(k.name);
  return std::nullopt;
}

std::vector<std::string> KeyNames::caps(const ShortcutBook::Binding& binding) {
  if (!binding.enabled) return {};
  auto keys = modifierSymbols(binding.modifiers & ShortcutBook::modifierMask);
  keys.push_back(name(binding.keyCode).value_or("Key " + std::to_string(binding.keyCode)));
  return keys;
}

}  // namespace halvo
