#pragma once
// The global shortcuts as the settings window edits them: the checks that refuse a
// combination (with the note the rows show), the recording state, and registering what
// is stored through the hot-key manager. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/GlobalShortcuts.hpp"
#include "app/ShortcutBindings.hpp"
#include "platform/HotKeys.hpp"
#include "platform/Observation.hpp"

namespace halvo {

class SettingsStore;
class ShortcutBook;

// "Open the notch", "Screenshot to the Shelf", ...
std::string_view title(Hotkey action);

struct ShortcutCombo {
  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;  // Command 0x100, Shift 0x200, Option 0x800, Control 0x1000
  bool operator==(const ShortcutCombo&) const = default;
  // From a key press: the key code kept to 16 bits, the event modifier flags to the mask.
  static ShortcutCombo fromFlags(std::uint32_t keyCode, std::uint32_t flags);
};

// A key press as the recorder takes it: none for Escape, whatever else is held.
std::optional<ShortcutCombo> recordedCombo(std::uint32_t keyCode, std::uint32_t flags);

// The caps of a binding: its modifier signs, then the key's name or "Key <code>"; shown
// the same whether the binding is on or off.
std::vector<std::string> shortcutKeyCaps(const ShortcutBinding& binding);
// One text: the signs without blanks, then the name, a blank between when the name is
// longer than one character.
std::string shortcutKeysText(std::uint32_t keyCode, std::uint32_t modifiers);

struct ShortcutProblem {
  enum class Kind { everyApp, halvo, refused, refusedAtLaunch, needsModifier, system };
  Kind kind = Kind::needsModifier;
  std::string everyAppName;              // everyApp
  Hotkey other = Hotkey::toggle;         // halvo
  platform::HotKeyError error = platform::HotKeyError::takenByAnotherProgram;  // refused, refusedAtLaunch
  bool operator==(const ShortcutProblem&) const = default;
  // The sentence the rows show, for the keys tried and those kept (none: off).
  std::string sentence(const std::string& tried, const std::optional<std::string>& kept) const;
  std::string reason() const;
};

struct ShortcutNote {
  ShortcutProblem problem;
  std::string sentence;
  bool operator==(const ShortcutNote&) const = default;
};

class ShortcutCenter : public platform::Observable {
 public:
  struct Seams {
    SettingsStore* store = nullptr;
    HotkeyManager* hotkeys = nullptr;
    std::shared_ptr<ShortcutBook> book;
    // Where keys register; none: nothing registers (the bindings are still kept).
    std::function<platform::HotKeys*()> keys;
    // The desktop's own shortcuts that are on; this desktop lists none.
    std::function<std::vector<ShortcutCombo>()> systemHotkeys;
    std::function<void(const std::string&)> log;
  };
  explicit ShortcutCenter(Seams seams);

  platform::Published<std::map<Hotkey, ShortcutNote>> notes;
  platform::Published<std::optional<Hotkey>> recording;

  ShortcutBook& book() const { return *seams_.book; }
  const std::shared_ptr<ShortcutBook>& bookPtr() const { return seams_.book; }
  // The published binding (the default while none is).
  ShortcutBinding binding(Hotkey action) const;
  // Whether any published binding differs from its default.
  bool canResetAll() const;

  void startRecording(Hotkey action);
  void cancelRecording();
  // Ends the recording and hands the keys to the action that was recording.
  std::optional<ShortcutProblem> record(ShortcutCombo combo);
  std::optional<ShortcutProblem> setEnabled(Hotkey action, bool on);
  std::optional<ShortcutProblem> resetBinding(Hotkey action);
  // "Reset all": every stored binding goes, then everything registers again.
  void resetAll();

  // Registers what is stored, puts back the previous keys of an action whose new keys
  // the desktop refused (with a note), logs each change and publishes the bindings.
  void apply();
  // Notes for actions whose keys another program took before us; gone once they register.
  void refreshRefusedNotes();

  // The checks of a binding that is on, in order; none passes.
  std::optional<ShortcutProblem> check(const ShortcutBinding& binding, bool withModifierRule = true) const;
  // The shortcuts every app uses, which a global shortcut would take from them.
  static std::optional<std::string_view> everyAppName(std::uint32_t keyCode, std::uint32_t modifiers);

 private:
  void note(Hotkey action, const ShortcutProblem& problem, const ShortcutBinding& tried,
            std::optional<ShortcutBinding> kept);
  void clearNote(Hotkey action);
  std::optional<ShortcutProblem> problemOf(Hotkey action) const;
  void publish(const std::vector<ShortcutBinding>& bindings);
  void log(const std::string& line) const;

  Seams seams_;
  bool applied_ = false;
};

}  // namespace halvo
