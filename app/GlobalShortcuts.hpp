#pragma once
// The one hot-key manager: the seven global shortcuts' callbacks (set by the application
// delegate) and their registrations with the desktop's hot keys. While paused (a new
// shortcut is being recorded) nothing is registered, so a press of one of our own keys
// reaches the recorder rather than its action.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ShortcutBindings.hpp"
#include "platform/HotKeys.hpp"
#include "platform/Signal.hpp"

namespace halvo {

class HotkeyManager {
 public:
  std::function<void()> onToggle, onScreenshot, onJot, onTodoJot, onClipboard, onCodes, onPasswords;

  // Keeps the bindings and where they go, lets go of the current registrations and, unless
  // paused, registers every enabled binding. A key the desktop refuses (another program
  // holds it) is logged, left out and kept among the refusals.
  void apply(const std::vector<ShortcutBinding>& bindings, platform::HotKeys& keys,
             const std::function<void(const std::string&)>& log);
  // Unless paused: registers every enabled binding that is not registered yet.
  void registerAll();
  // Lets go of every registration and pauses; does nothing while paused.
  void suspend();
  // Ends a pause and registers again.
  void resume();
  bool isPaused() const { return paused_; }
  // Lets go of every registration; never fails.
  void unregisterAll();
  std::vector<Hotkey> registrations() const;
  // The enabled bindings the desktop refused at their last registration.
  const std::map<Hotkey, platform::HotKeyError>& refusals() const { return refused_; }

 private:
  void fire(Hotkey key) const;
  std::map<Hotkey, platform::Subscription> refs_;
  std::map<Hotkey, platform::HotKeyError> refused_;
  std::vector<ShortcutBinding> bindings_;
  platform::HotKeys* keys_ = nullptr;
  std::function<void(const std::string&)> log_;
  bool paused_ = false;
};

}  // namespace halvo
