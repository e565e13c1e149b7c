#include "app/GlobalShortcuts.hpp"

#include "platform/HotKeys.hpp"

namespace halvo {

void HotkeyManager::apply(const std::vector<ShortcutBinding>& bindings, platform::HotKeys& keys,
                          const std::function<void(const std::string&)>& log) {
  unregisterAll();
  for (const auto& b : bindings) {
    if (!b.enabled) continue;
    // The classic mask is the hot keys' own modifier layout.
    platform::HotKey key{static_cast<std::uint16_t>(b.keyCode), b.modifiers & shortcut_masks::allFour};
    const Hotkey action = b.action;
    auto registered = keys.registerHotKey(key, [this, action] { fire(action); });
    if (!registered) {
      if (log) log("Halvo shortcuts: the " + std::string(rawValue(action)) + " shortcut is not registered (" +
                   std::string(platform::sentence(registered.error())) + ")");
      continue;
    }
    refs_[action] = std::move(*registered);
  }
}

void HotkeyManager::unregisterAll() { refs_.clear(); }

std::vector<Hotkey> HotkeyManager::registrations() const {
  std::vector<Hotkey> out;
  for (const auto& [key, ref] : refs_) out.push_back(key);
  return out;
}

void HotkeyManager::fire(Hotkey key) const {
  const std::function<void()>* callbacks[] = {&onToggle,    &onScreenshot, &onJot,      &onTodoJot,
                                              &onClipboard, &onCodes,      &onPasswords};
  if (const auto& f = *callbacks[static_cast<int>(key)]) f();
}

}  // namespace halvo
