#pragma once
// The one hot-key manager: it registers each binding that is on with the desktop's global
// hot keys, runs the action the application delegate wired when one is pressed, records
// what the desktop answered for each, and can be suspended while new keys are recorded
// so that pressing one of our own shortcuts reaches the recorder. It knows nothing of
// conflicts: the shortcut center decides what to hand it. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/KeyNames.hpp"
#include "kit/ShortcutBook.hpp"
#include "platform/HotKeys.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class HotkeyManager : public platform::Observable {
 public:
  using Hotkey = halvo::Hotkey;

  // The desktop's statuses for a refused registration.
  static constexpr std::int32_t keysTakenStatus = -9878;  // another program holds the keys
  static constexpr std::int32_t noSuchKeyStatus = -9879;  // this keyboard has no such key
  static std::int32_t status(platform::HotKeyError error);

  struct Registration {
    bool registered = false;
    std::int32_t status = 0;  // of a refusal
    static Registration accepted() { return {true, 0}; }
    static Registration refused(std::int32_t status) { return {false, status}; }
    bool operator==(const Registration&) const = default;
  };
  // The desktop's answer to one registration: status 0 and, mostly, a reference whose end
  // gives the hot key back.
  struct Answer {
    std::int32_t status = 0;
    std::optional<platform::Subscription> ref;
  };
  // Registers a key code with its modifier mask and the hot key's id; `pressed` runs on
  // each press (from the desktop's event dispatch).
  using Register = std::function<Answer(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t id,
                                        std::function<void()> pressed)>;
  // The desktop's global hot keys as the registration function; none: nothing registers.
  static Register onDesktop(std::function<platform::HotKeys*()> keys);

  // Presses are handled on `main`, always after the desktop's dispatch has returned.
  HotkeyManager(platform::Executor& main, Register registerWithSystem,
                std::function<void(const std::string&)> log = {}, KeyNames names = KeyNames::tables());
  ~HotkeyManager() override;
  HotkeyManager(const HotkeyManager&) = delete;
  HotkeyManager& operator=(const HotkeyManager&) = delete;

  std::function<void()> onToggle, onScreenshot, onJot, onTodoJot, onClipboard, onCodes, onPasswords;

  // What the desktop answered for each hot key tried since its binding last changed.
  platform::Published<std::map<Hotkey, Registration>> registrations;
  // The bindings in effect: all seven at all times.
  const std::map<Hotkey, ShortcutBinding>& bindings() const { return bindings_; }
  bool isSuspended() const { return suspended_; }
  // The refusals among the registrations.
  std::map<Hotkey, std::int32_t> refusedStatuses() const;

  // Registers every binding that is on and not registered yet (refused ones are tried
  // again); nothing while suspended.
  void start();
  // A full set of bindings at start-up; an action missing from it takes its built-in one.
  void apply(const std::map<Hotkey, ShortcutBinding>& given);
  // Bindings after start-up: the changed ones are registered, and one the desktop refuses
  // is rolled back to the binding it had. The answer of each one registered.
  std::map<Hotkey, Registration> tryApply(const std::map<Hotkey, ShortcutBinding>& given);
  // Gives every hot key back and forgets every answer; a second call does nothing.
  void suspend();
  // Ends a suspension and registers again.
  void resume();
  // At quit: gives everything back; start() may be called again.
  void stop();

  void setNames(KeyNames names) { names_ = std::move(names); }

 private:
  Registration registerBinding(const ShortcutBinding& binding);
  void giveBack(Hotkey action);
  void setRegistration(Hotkey action, std::optional<Registration> answer);
  void handle(std::uint32_t id);
  void log(const std::string& line) const;

  platform::Executor& main_;
  Register register_;
  std::function<void(const std::string&)> log_;
  KeyNames names_;
  std::map<Hotkey, ShortcutBinding> bindings_ = ShortcutBinding::defaultBindings();
  std::map<Hotkey, platform::Subscription> refs_;
  bool suspended_ = false;
  // Queued presses find the manager through this, and nothing once it is gone.
  std::shared_ptr<HotkeyManager*> self_;
};

}  // namespace halvo
