/*
 * Turns key codes and modifier masks into the words a chord is drawn with, and key names back into
 * codes. A KeyNames value wraps one lookup: parts() puts the modifier words before the lookup's
 * answer, and text() joins them with plus signs. One value is shared by the whole program behind a
 * mutex; follow() stores it, current() copies it out, and the US tables stand in while none is
 * stored.
 */
#include "kit/KeyNames.hpp"

#include <mutex>
#include <utility>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// The views point at string literals, which last for the whole run, so rows can be constexpr and
// own nothing.
struct Row {
  std::uint32_t keyCode;
  std::string_view name;
};
constexpr Row kSpecialKeys[] = {
    {49, "Space"},  {36, "\u21a9"},  {48, "\u21e5"},  {51, "\u232b"},  {117, "\u2326"}, {53, "\u238b"},
    {123, "\u2190"}, {124, "\u2192"}, {126, "\u2191"}, {125, "\u2193"}, {115, "\u2196"}, {119, "\u2198"},
    {116, "\u21de"}, {121, "\u21df"}, {114, "Help"},   {76, "\u2324"},  {71, "\u2327"},
};
constexpr Row kFallbackKeys[] = {
    {0, "A"},         {11, "B"},        {8, "C"},         {2, "D"},         {14, "E"},        {3, "F"},
    {5, "G"},         {4, "H"},         {34, "I"},        {38, "J"},        {40, "K"},        {37, "L"},
    {46, "M"},        {45, "N"},        {31, "O"},        {35, "P"},        {12, "Q"},        {15, "R"},
    {1, "S"},         {17, "T"},        {32, "U"},        {9, "V"},         {13, "W"},        {7, "X"},
    {16, "Y"},        {6, "Z"},         {29, "0"},        {18, "1"},        {19, "2"},        {20, "3"},
    {21, "4"},        {23, "5"},        {22, "6"},        {26, "7"},        {28, "8"},        {25, "9"},
    {27, "-"},        {24, "="},        {33, "["},        {30, "]"},        {42, "\\"},       {41, ";"},
    {39, "'"},        {43, ","},        {47, "."},        {44, "/"},        {50, "`"},        {82, "Keypad 0"},
    {83, "Keypad 1"}, {84, "Keypad 2"}, {85, "Keypad 3"}, {86, "Keypad 4"}, {87, "Keypad 5"}, {88, "Keypad 6"},
    {89, "Keypad 7"}, {91, "Keypad 8"}, {92, "Keypad 9"}, {65, "Keypad ."}, {67, "Keypad *"}, {69, "Keypad +"},
    {75, "Keypad /"}, {78, "Keypad -"}, {81, "Keypad ="},
};

}  // namespace

std::optional<std::string> KeyNames::specialName(std::uint32_t keyCode) {
  // The function keys have no rows of their own; they are asked for after the table misses.
  for (const auto& k : kSpecialKeys)
    if (k.keyCode == keyCode) return std::string(k.name);
  if (auto f = functionKeyName(keyCode)) return std::string(*f);
  return std::nullopt;
}

std::optional<std::string> KeyNames::fallbackName(std::uint32_t keyCode) {
  // Trying the US rows first is harmless because they share no code with kSpecialKeys: 49 misses
  // here and gets "Space" from specialName().
  for (const auto& k : kFallbackKeys)
    if (k.keyCode == keyCode) return std::string(k.name);
  return specialName(keyCode);
}

std::optional<std::string> KeyNames::layoutName(std::string_view typed) {
  // Bytes that are no UTF-8 turn into U+FFFD here, which the loop below refuses, so a damaged text
  // gives no name instead of part of one.
  const std::string text = platform::withReplacementCharacters(typed);
  const auto trimmed = platform::trimmed(text);
  // No name here sends withLayout() on to the US table.
  if (trimmed.empty()) return std::nullopt;
  // No controls, format characters or line and paragraph separators, nor bytes that were no UTF-8.
  for (char32_t c : platform::codePoints(trimmed))
    if (platform::isControl(c) || platform::isFormatCharacter(c) || c == U'\u2028' || c == U'\u2029' || c == U'\uFFFD')
      return std::nullopt;
  return platform::uppercasedInUserLanguage(trimmed);
}

namespace {
// The generation counts follow() calls, which lets a guard tell whether the stored names are still
// its own.
struct KeyNamesFollowed {
  std::mutex lock;
  std::optional<KeyNames> names;  // what follow() set, none before it or once its guard went
  std::uint64_t generation = 0;
};
KeyNamesFollowed& keyNamesFollowed() {
  static KeyNamesFollowed followed;
  return followed;
}
}  // namespace

// current() returns a copy and drops the lock before the lookup runs, so a lookup that itself
// calls name() does not deadlock.
std::optional<std::string> KeyNames::name(std::uint32_t keyCode) { return current().lookup(keyCode); }

KeyNames KeyNames::current() {
  auto& f = keyNamesFollowed();
  std::lock_guard lock(f.lock);
  // A copy, because the stored value may be replaced as soon as the lock goes.
  return f.names.value_or(tables());
}

// Two calls take generations 1 and 2. When the first guard ends it finds 2 and leaves the second
// names alone; when the second ends, the tables return, not the first names.
std::shared_ptr<void> KeyNames::follow(KeyNames names) {
  auto& f = keyNamesFollowed();
  std::uint64_t mine = 0;
  {
    // Names and number change under one lock, so a guard ending on another thread cannot see one
    // without the other.
    std::lock_guard lock(f.lock);
    f.names = std::move(names);
    mine = ++f.generation;
  }
  // The guard's end puts the tables back, unless a later follow() has taken over.
  return std::shared_ptr<void>(new int(0), [mine](void* p) {
    // The int carries no data; it gives the pointer something to own, and the deleter runs when
    // the last copy goes.
    delete static_cast<int*>(p);
    auto& followed = keyNamesFollowed();
    std::lock_guard lock(followed.lock);
    if (followed.generation == mine) followed.names.reset();
  });
}

// Names match byte for byte: "Z" gives 6, "z" gives none.
std::optional<std::uint32_t> KeyNames::keyCodeNamed(std::string_view name) {
  for (const auto& k : kSpecialKeys)
    if (k.name == name) return k.keyCode;
  for (const auto& k : kFallbackKeys)
    if (k.name == name) return k.keyCode;
  return std::nullopt;
}

KeyNames KeyNames::tables() { return {[](std::uint32_t code) { return fallbackName(code); }}; }

KeyNames KeyNames::withLayout(Lookup typed, std::function<bool()> onMainThread) {
  // The returned value owns both callbacks, and copies of it carry them along, so what they refer
  // to must outlive those copies too.
  return {[typed = std::move(typed), onMainThread = std::move(onMainThread)](std::uint32_t code) {
    if (auto special = specialName(code)) return special;
    // An absent onMainThread counts as permission. When the layout may not be asked, or its text
    // makes no usable name, the US name is the answer.
    if (typed && code <= 0xFFFF && (!onMainThread || onMainThread()))
      if (auto raw = typed(code))
        if (auto named = layoutName(*raw)) return named;
    return fallbackName(code);
  }};
}

std::vector<std::string> KeyNames::modifierSymbols(std::uint32_t mask) {
  // The keys as this desktop names them, in its order: the command bit is the Super key.
  static constexpr std::pair<std::uint32_t, const char*> kRows[] = {
      {shortcut_masks::shift, "Shift"},
      {shortcut_masks::control, "Ctrl"},
      {shortcut_masks::option, "Alt"},
      {shortcut_masks::command, "Super"}};
  std::vector<std::string> out;
  // The order of the rows, not of the bits, sets the order of the words.
  for (const auto& [bit, symbol] : kRows)
    if ((mask & bit) != 0) out.emplace_back(symbol);
  return out;
}

std::vector<std::string> KeyNames::parts(ShortcutCombo combo) const {
  auto out = modifierSymbols(combo.modifiers);
  // A value without a lookup still names keys from the tables. A lookup that answers none gets no
  // second try: code 999 then reads "Key 999".
  std::optional<std::string> named = lookup ? lookup(combo.keyCode) : fallbackName(combo.keyCode);
  if (named) out.push_back(std::move(*named));
  else out.push_back("Key " + std::to_string(combo.keyCode));
  return out;
}

std::string KeyNames::text(ShortcutCombo combo) const {
  std::string out;
  for (const auto& part : parts(combo)) {
    if (!out.empty()) out += '+';
    out += part;
  }
  return out;
}

std::vector<std::string> KeyNames::partsNamed(std::string_view key, std::uint32_t modifiers) {
  // The tables both find and name the key, so it keeps the name the screen gave, whatever layout
  // is running: "2" becomes 19 and then "2" again.
  if (const auto code = keyCodeNamed(key)) return tables().parts({*code, modifiers});
  auto out = modifierSymbols(modifiers);
  out.emplace_back(key);
  return out;
}

std::string KeyNames::textNamed(std::string_view key, std::uint32_t modifiers) {
  std::string out;
  for (const auto& part : partsNamed(key, modifiers)) {
    if (!out.empty()) out += '+';
    out += part;
  }
  return out;
}

std::vector<std::string> KeyNames::caps(const ShortcutBinding& binding, const KeyNames& names) {
  if (!binding.enabled) return {};
  return names.parts(binding.combo());
}

}  // namespace halvo
