#pragma once
// The one hot-key manager: the seven global shortcuts' callbacks (set by the application
// delegate) and their registrations with the desktop's hot keys.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ShortcutBindings.hpp"
#include "platform/Signal.hpp"

namespace halvo::platform {
class HotKeys;
}

namespace halvo {

class HotkeyManager {
 public:
  std::function<void()> onToggle, onScreenshot, onJot, onTodoJot, onClipboard, onCodes, onPasswords;

  // Registers every enabled binding, after letting go of the current ones. A key the
  // desktop refuses (another program holds it) is logged and left out.
  void apply(const std::vector<ShortcutBinding>& bindings, platform::HotKeys& keys,
             const std::function<void(const std::string&)>& log);
  // Lets go of every registration; never fails.
  void unregisterAll();
  std::vector<Hotkey> registrations() const;

 private:
  void fire(Hotkey key) const;
  std::map<Hotkey, platform::Subscription> refs_;
};

}  // namespace halvo
