#pragma once
// The global shortcuts as the settings window edits them. The settings store stays the
// one source: an edit checks the new keys, writes the store and applies what it holds,
// and when a check or the desktop refuses something the store is set back to the binding
// in effect, with a note under that shortcut. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/GlobalShortcuts.hpp"
#include "kit/KeyNames.hpp"
#include "kit/ShortcutBook.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class SettingsStore;

// A key press as the recorder takes it: none for Escape, whatever else is held.
std::optional<ShortcutCombo> recordedCombo(std::uint32_t keyCode, std::uint32_t flags);

struct ShortcutProblem {
  enum class Kind { everyApp, halvo, refused, refusedAtLaunch, needsModifier, system };
  Kind kind = Kind::needsModifier;
  std::string everyAppName;  // everyApp
  Hotkey other = Hotkey::toggle;  // halvo
  std::int32_t status = 0;   // refused, refusedAtLaunch
  bool operator==(const ShortcutProblem&) const = default;

  static ShortcutProblem everyApp(std::string name);
  static ShortcutProblem halvoOwn(Hotkey other);
  static ShortcutProblem refusedWith(std::int32_t status);
  static ShortcutProblem refusedAtLaunchWith(std::int32_t status);
  static ShortcutProblem withoutModifier();
  static ShortcutProblem desktop();

  // What the user reads under the shortcut, for the keys refused and those kept.
  std::string sentence(ShortcutCombo combo, std::optional<ShortcutCombo> kept, const KeyNames& names) const;
  // The short reason of log lines.
  std::string reason() const;
};

struct ShortcutNote {
  ShortcutProblem problem;
  std::string sentence;
  bool operator==(const ShortcutNote&) const = default;
};

class ShortcutCenter : public platform::Observable {
 public:
  using Bindings = std::map<Hotkey, ShortcutBinding>;
  struct Seams {
    SettingsStore* store = nullptr;
    HotkeyManager* hotkeys = nullptr;
    std::shared_ptr<ShortcutBook> book;
    // The desktop's shortcuts that are on, read afresh at each call.
    std::function<std::vector<ShortcutCombo>()> systemHotkeys;
    std::function<void(const std::string&)> log;
    KeyNames names = KeyNames::tables();
    // Where the store's change notices are followed up, on a later turn.
    platform::Executor* main = nullptr;
  };
  explicit ShortcutCenter(Seams seams);
  ~ShortcutCenter() override;

  // At most one note per action; in memory only.
  platform::Published<std::map<Hotkey, ShortcutNote>> notes;
  platform::Published<std::optional<Hotkey>> recording;

  ShortcutBook& book() const { return *seams_.book; }
  const KeyNames& names() const { return seams_.names; }
  // The book's binding (the built-in one while it has none).
  ShortcutBinding binding(Hotkey action) const;
  // Whether any of the book's bindings is not its built-in one.
  bool hasCustomShortcuts() const;

  // At launch, once the hot-key actions are wired: registers what is stored (unchecked)
  // and follows the store from then on.
  void start();
  // Brings the hot keys in line with the store; runs after every change of a setting.
  void applyStoredBindings();
  // The notes of keys another program took before us at registration.
  void refreshLaunchNotes();

  // The edits: the problem that stops the change, or none when it took effect.
  std::optional<ShortcutProblem> setCombo(ShortcutCombo combo, Hotkey action);
  std::optional<ShortcutProblem> setEnabled(Hotkey action, bool on);
  std::optional<ShortcutProblem> resetToDefault(Hotkey action);
  // "Reset all": the store forgets every shortcut, then everything registers again.
  void resetAll();

  void beginRecording(Hotkey action);
  void cancelRecording();
  // Ends the recording and hands the keys to the action that was recording.
  std::optional<ShortcutProblem> finishRecording(ShortcutCombo combo);

  // A binding's problem against the stored bindings: none for one that is off; the
  // Escape and modifier rules before the desktop's shortcuts are read.
  std::optional<ShortcutProblem> problem(const ShortcutBinding& binding, const Bindings& stored) const;
  // The check of a combination (masked to the four keys) meant for an action.
  static std::optional<ShortcutProblem> problem(ShortcutCombo combo, Hotkey action, const Bindings& bindings,
                                                const std::vector<ShortcutCombo>& system);
  // The shortcuts every app uses, which a global shortcut would take from them.
  static const std::map<ShortcutCombo, std::string>& everyAppShortcuts();

 private:
  void note(Hotkey action, const ShortcutProblem& problem, ShortcutCombo combo, std::optional<ShortcutCombo> kept);
  void clearNote(Hotkey action);
  std::optional<ShortcutProblem> noteProblem(Hotkey action) const;
  Bindings storedBindings() const;
  std::vector<ShortcutCombo> systemHotkeys() const;
  void log(const std::string& line) const;

  Seams seams_;
  platform::Subscription watch_;
  std::shared_ptr<ShortcutCenter*> self_;
};

}  // namespace halvo
