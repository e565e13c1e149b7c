/*
 * Keeps the wanted bindings apart from the registrations the desktop granted, so that a pause can
 * drop the latter and resume() can rebuild them from the former. Dropping a registration's
 * subscription is what releases its key.
 */
#include "app/GlobalShortcuts.hpp"

namespace halvo {

void HotkeyManager::apply(const std::vector<ShortcutBinding>& bindings, platform::HotKeys& keys,
                          const std::function<void(const std::string&)>& log) {
  // The old registrations must go first: registerAll() skips an action that already has one, so a
  // changed key would otherwise not take effect.
  unregisterAll();
  refused_.clear();
  bindings_ = bindings;
  keys_ = &keys;
  log_ = log;
  registerAll();
}

void HotkeyManager::registerAll() {
  if (paused_ || !keys_) return;
  for (const auto& b : bindings_) {
    const Hotkey action = b.action;
    if (!b.enabled) {
      // A disabled shortcut is no longer a refused one.
      refused_.erase(action);
      continue;
    }
    if (refs_.contains(action)) continue;
    // The classic mask is the hot keys' own modifier layout.
    platform::HotKey key{static_cast<std::uint16_t>(b.keyCode), b.modifiers & shortcut_masks::allFour};
    // Only the action is captured; fire() looks up its callback at the press, so a callback set
    // later still works.
    auto registered = keys_->registerHotKey(key, [this, action] { fire(action); });
    if (!registered) {
      refused_[action] = registered.error();
      if (log_) log_("Halvo shortcuts: the " + std::string(rawValue(action)) + " shortcut is not registered (" +
                     std::string(platform::sentence(registered.error())) + ")");
      continue;
    }
    refused_.erase(action);
    refs_[action] = std::move(*registered);
  }
}

void HotkeyManager::suspend() {
  if (paused_) return;
  unregisterAll();
  paused_ = true;
}

void HotkeyManager::resume() {
  paused_ = false;
  registerAll();
}

void HotkeyManager::unregisterAll() { refs_.clear(); }

std::vector<Hotkey> HotkeyManager::registrations() const {
  std::vector<Hotkey> out;
  for (const auto& [key, ref] : refs_) out.push_back(key);
  return out;
}

void HotkeyManager::fire(Hotkey key) const {
  // The order must follow the values of Hotkey, which index this table: value 0 runs onToggle. An
  // action without a callback does nothing.
  const std::function<void()>* callbacks[] = {&onToggle,    &onScreenshot, &onJot,      &onTodoJot,
                                              &onClipboard, &onCodes,      &onPasswords};
  if (const auto& f = *callbacks[static_cast<int>(key)]) f();
}

}  // namespace halvo
