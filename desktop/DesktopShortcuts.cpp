/*
 * Collects the key combinations the desktop has already taken, as key codes with modifier bits. It
 * walks a fixed list of GNOME settings schemas, reads each key that holds a list of strings, and
 * parses every string as an accelerator such as "<Super><Shift>s". Text that can't be parsed, or
 * whose key has no code, is left out without stopping the rest.
 */
#include "desktop/DesktopShortcuts.hpp"

#include <algorithm>
#include <cctype>

#include "platform/DesktopSettings.hpp"
#include "platform/KeyCodes.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace masks = shortcut_masks;

namespace {

// The schemas whose string-list keys are accelerators of the desktop.
constexpr std::string_view kSchemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys",
};

struct Named {
  std::string_view name;
  std::uint32_t keysym;
};
// Names are matched with their exact case, and several may share a keysym, as "Prior" and
// "Page_Up" do.
constexpr Named kKeysyms[] = {
    {"space", ' '},           {"minus", '-'},          {"equal", '='},          {"bracketleft", '['},
    {"bracketright", ']'},    {"backslash", '\\'},     {"semicolon", ';'},      {"apostrophe", '\''},
    {"comma", ','},           {"period", '.'},         {"slash", '/'},          {"grave", '`'},
    {"Above_Tab", '`'},       {"Return", 0xff0d},      {"Tab", 0xff09},         {"BackSpace", 0xff08},
    {"Escape", 0xff1b},       {"Delete", 0xffff},      {"Home", 0xff50},        {"End", 0xff57},
    {"Page_Up", 0xff55},      {"Prior", 0xff55},       {"Page_Down", 0xff56},   {"Next", 0xff56},
    {"Left", 0xff51},         {"Up", 0xff52},          {"Right", 0xff53},       {"Down", 0xff54},
    {"Help", 0xff6a},         {"KP_Enter", 0xff8d},    {"KP_Multiply", 0xffaa}, {"KP_Add", 0xffab},
    {"KP_Subtract", 0xffad},  {"KP_Decimal", 0xffae},  {"KP_Divide", 0xffaf},   {"KP_Equal", 0xffbd},
};

// Case is ignored here, and several names lead to one bit: Alt counts as option, Super as command.
std::optional<std::uint32_t> modifierBit(std::string_view name) {
  const std::string n = platform::asciiLowered(name);
  if (n == "shift") return masks::shift;
  if (n == "control" || n == "ctrl" || n == "ctl" || n == "primary") return masks::control;
  if (n == "alt" || n == "mod1") return masks::option;
  if (n == "super" || n == "meta" || n == "hyper" || n == "mod4") return masks::command;
  return std::nullopt;
}

// Single characters come first, so "f" is the letter and never a function key, and "S" equals "s".
// Function keys are counted up from F1: "F12" gives 0xffbe + 11 = 0xffc9. "F0" and "F21" give
// nothing.
std::optional<std::uint32_t> keysymOf(std::string_view name) {
  if (name.size() == 1 && std::isprint(static_cast<unsigned char>(name[0])))
    return static_cast<std::uint32_t>(std::tolower(static_cast<unsigned char>(name[0])));
  for (const auto& k : kKeysyms)
    if (k.name == name) return k.keysym;
  if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'F' || name[0] == 'f')) {
    int n = 0;
    for (char c : name.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 20) return 0xffbe + std::uint32_t(n - 1);
  }
  if (name.size() == 4 && name.substr(0, 3) == "KP_" && std::isdigit(static_cast<unsigned char>(name[3])))
    return 0xffb0 + std::uint32_t(name[3] - '0');
  return std::nullopt;
}

}  // namespace

// Strips the leading "<...>" groups one by one, gathering their bits, and reads the rest as the
// key. An unknown modifier rejects the whole text, since dropping it would report a different
// combination as taken. "<Super>" alone has no key and gives nothing.
std::optional<ShortcutCombo> comboFromAccelerator(std::string_view text) {
  std::uint32_t modifiers = 0;
  while (!text.empty() && text.front() == '<') {
    const auto close = text.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    auto bit = modifierBit(text.substr(1, close - 1));
    if (!bit) return std::nullopt;
    modifiers |= *bit;
    text.remove_prefix(close + 1);
  }
  if (text.empty()) return std::nullopt;
  auto sym = keysymOf(text);
  if (!sym) return std::nullopt;
  auto code = platform::keyCodeForKeysym(*sym);
  if (!code) return std::nullopt;
  return ShortcutCombo{*code, modifiers & masks::allFour};
}

// Sorting makes the order within a schema independent of how the settings list their keys.
// Duplicates stay in the result.
std::vector<ShortcutCombo> readDesktopShortcuts(const platform::DesktopSettings* settings,
                                                const std::function<void(const std::string&)>& log) {
  std::vector<ShortcutCombo> out;
  bool anySchema = false;
  if (settings)
    for (auto schema : kSchemas) {
      auto keys = settings->keys(schema);
      anySchema = anySchema || !keys.empty();
      std::sort(keys.begin(), keys.end());
      for (const auto& key : keys)
        if (auto list = settings->strings(schema, key))
          for (const auto& accelerator : *list)
            if (auto combo = comboFromAccelerator(accelerator)) out.push_back(*combo);
    }
  // Depends on whether any schema listed keys, not on the result: a desktop whose accelerators are
  // all unset isn't reported as a failure. Null settings are.
  if (!anySchema && log)
    log("Halvo Shortcuts: reading the system's shortcuts failed (CopySymbolicHotKeys returned -1); "
        "a new shortcut is checked against Halvo's own and macOS's refusal only");
  return out;
}

}  // namespace halvo
