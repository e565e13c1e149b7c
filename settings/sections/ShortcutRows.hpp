#pragma once
// Settings › Keyboard: one row per global shortcut (its recorder, a switch and a button
// that puts its original keys back), two rows of fixed keys and "Reset all"; outside the
// keyboard section, read-only key rows; under each, the note of keys that were refused.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ShortcutCenter.hpp"
#include "ui/Views.hpp"

namespace halvo {

enum class SettingsShortcut { openNotch, quickNote, quickTodo, screenshot, clipboard, codes, passwords, answer, settings };
inline constexpr SettingsShortcut allSettingsShortcuts[] = {
    SettingsShortcut::openNotch, SettingsShortcut::quickNote, SettingsShortcut::quickTodo,
    SettingsShortcut::screenshot, SettingsShortcut::clipboard, SettingsShortcut::codes,
    SettingsShortcut::passwords, SettingsShortcut::answer,    SettingsShortcut::settings};
std::string_view title(SettingsShortcut entry);
std::optional<Hotkey> hotkey(SettingsShortcut entry);
// The caps of an entry that is no global shortcut; empty for the others.
std::vector<std::string> fixedKeys(SettingsShortcut entry);

// Records new keys for one action: shows its keys, and while recording "Type keys" or the
// modifiers held so far in a blue ring. The keys are caught by the window's key monitor.
struct ShortcutRecorder {
  Hotkey hotkey = Hotkey::toggle;
  std::shared_ptr<ShortcutCenter> center;
  bool operator==(const ShortcutRecorder&) const = default;
  ui::View body(ui::Ctx& ctx) const;
  static constexpr std::string_view recordingHelp = "Press the keys you want, or Escape to cancel";
  static constexpr std::string_view idleHelp = "Click, then press the keys you want";
  // The accessibility label: while recording, the help; else the title and the caps.
  static std::string label(Hotkey hotkey, const ShortcutBinding& binding, bool recording);
};

struct ShortcutNoteLine {
  Hotkey hotkey = Hotkey::toggle;
  std::shared_ptr<ShortcutCenter> center;
  bool operator==(const ShortcutNoteLine&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct ShortcutBindingRow {
  Hotkey hotkey = Hotkey::toggle;
  std::shared_ptr<ShortcutCenter> center;
  bool operator==(const ShortcutBindingRow&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct ShortcutKeysRow {
  std::string title;
  Hotkey hotkey = Hotkey::toggle;
  std::shared_ptr<ShortcutCenter> center;
  bool operator==(const ShortcutKeysRow&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct ShortcutRows {
  std::shared_ptr<ShortcutCenter> center;
  bool operator==(const ShortcutRows&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
