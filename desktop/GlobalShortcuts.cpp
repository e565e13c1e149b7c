/*
 * Registers the program's global shortcuts with the system and routes each press to its callback.
 * bindings_ holds what is wanted, `registrations` the system's answers and refs_ the live
 * registrations, so the last two must change together. A press is posted to the main executor and
 * reaches handle with the action's raw value. While suspended, new bindings are stored but nothing
 * is registered until resume.
 */
#include "desktop/GlobalShortcuts.hpp"

#include "platform/Log.hpp"

namespace halvo {

std::int32_t HotkeyManager::status(platform::HotKeyError error) {
  return error == platform::HotKeyError::takenByAnotherProgram ? keysTakenStatus : noSuchKeyStatus;
}

// `keys` is called at each registration, so the desktop's key service may appear later. Without
// one the answer is status 0 and no ref, which registerBinding counts as accepted.
HotkeyManager::Register HotkeyManager::onDesktop(std::function<platform::HotKeys*()> keys) {
  return [keys = std::move(keys)](std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t,
                                  std::function<void()> pressed) -> Answer {
    platform::HotKeys* desk = keys ? keys() : nullptr;
    if (!desk) return {0, std::nullopt};
    // The cast below would otherwise drop the high bits and register a different key: 0x10024
    // would become 0x24.
    if (keyCode > 0xFFFF) return {noSuchKeyStatus, std::nullopt};
    auto got = desk->registerHotKey({static_cast<std::uint16_t>(keyCode), modifiers & shortcut_masks::allFour},
                                    std::move(pressed));
    if (!got) return {status(got.error()), std::nullopt};
    return {0, std::move(*got)};
  };
}

HotkeyManager::HotkeyManager(platform::Executor& main, Register registerWithSystem,
                             std::function<void(const std::string&)> log, KeyNames names)
    : main_(main),
      register_(std::move(registerWithSystem)),
      log_(std::move(log)),
      names_(std::move(names)),
      self_(std::make_shared<HotkeyManager*>(this)) {}

HotkeyManager::~HotkeyManager() { refs_.clear(); }

void HotkeyManager::log(const std::string& line) const {
  if (log_) log_(line);
  else platform::Log::line(line);
}

std::map<Hotkey, std::int32_t> HotkeyManager::refusedStatuses() const {
  std::map<Hotkey, std::int32_t> out;
  for (const auto& [action, answer] : registrations.peek())
    if (!answer.registered) out[action] = answer.status;
  return out;
}

// An empty answer removes the entry; if there was none, `registrations` isn't set at all.
void HotkeyManager::setRegistration(Hotkey action, std::optional<Registration> answer) {
  auto all = registrations.peek();
  if (answer) all[action] = *answer;
  else if (!all.erase(action)) return;
  registrations.set(std::move(all));
}

void HotkeyManager::giveBack(Hotkey action) {
  refs_.erase(action);
  setRegistration(action, std::nullopt);
}

HotkeyManager::Registration HotkeyManager::registerBinding(const ShortcutBinding& binding) {
  const std::uint32_t id = hotkeyRawValue(binding.action);
  std::weak_ptr<HotkeyManager*> weak = self_;
  platform::Executor* main = &main_;
  // The press may arrive on another thread or after the manager is gone, so it is posted to `main`
  // and the weak pointer is checked there.
  auto pressed = [weak, main, id] {
    main->post([weak, id] {
      if (auto self = weak.lock()) (*self)->handle(id);
    });
  };
  Answer answer = register_ ? register_(binding.keyCode, binding.modifiers, id, pressed) : Answer{};
  if (answer.status == 0) {
    if (answer.ref) refs_.insert_or_assign(binding.action, std::move(*answer.ref));
    setRegistration(binding.action, Registration::accepted());
    return Registration::accepted();
  }
  const auto refused = Registration::refused(answer.status);
  setRegistration(binding.action, refused);
  const std::string combo = names_.text(binding.combo());
  log("Halvo Shortcuts: " + combo + " for " + std::string(title(binding.action)) +
      " does nothing (macOS refused the shortcut with status " + std::to_string(answer.status) +
      ": another app registered " + combo + " first)");
  return refused;
}

// Hotkeys already registered are skipped, so calling this again is harmless; refused ones are
// tried again.
void HotkeyManager::start() {
  if (suspended_) return;
  for (Hotkey h : allHotkeys) {
    const auto& b = bindings_.at(h);
    if (!b.enabled) continue;
    const auto& held = registrations.peek();
    if (auto it = held.find(h); it != held.end() && it->second.registered) continue;
    registerBinding(b);
  }
}

// A hotkey missing from `given` goes back to its default binding, whereas tryApply leaves it as it
// is.
void HotkeyManager::apply(const std::map<Hotkey, ShortcutBinding>& given) {
  for (Hotkey h : allHotkeys) {
    auto it = given.find(h);
    const ShortcutBinding b = it != given.end() ? it->second : ShortcutBinding::defaultBinding(h);
    // With no answer on record there is nothing to give back; the binding is stored for start or
    // resume to register.
    if (!registrations.peek().contains(h)) {
      bindings_[h] = b;
      continue;
    }
    if (bindings_.at(h) == b) continue;
    giveBack(h);
    bindings_[h] = b;
    if (b.enabled && !suspended_) registerBinding(b);
  }
}

std::map<Hotkey, HotkeyManager::Registration> HotkeyManager::tryApply(const std::map<Hotkey, ShortcutBinding>& given) {
  const auto old = bindings_;
  std::vector<Hotkey> changed;
  for (Hotkey h : allHotkeys) {
    auto it = given.find(h);
    if (it == given.end()) continue;
    if (auto was = old.find(h); was != old.end() && was->second == it->second) continue;
    changed.push_back(h);
  }
  // All changed hotkeys are released before any is registered, so two of them can swap
  // combinations without colliding.
  for (Hotkey h : changed) {
    giveBack(h);
    bindings_[h] = given.at(h);
  }
  std::map<Hotkey, Registration> result;
  if (suspended_) return result;
  for (Hotkey h : changed)
    if (bindings_.at(h).enabled) result[h] = registerBinding(bindings_.at(h));
  // A refused hotkey returns to its old binding, while `result` still carries the refusal for the
  // caller.
  for (const auto& [h, answer] : result) {
    if (answer.registered) continue;
    auto was = old.find(h);
    if (was == old.end()) continue;
    setRegistration(h, std::nullopt);
    bindings_[h] = was->second;
    if (was->second.enabled) registerBinding(was->second);
  }
  return result;
}

void HotkeyManager::suspend() {
  if (suspended_) return;
  refs_.clear();
  registrations.set({});
  suspended_ = true;
}

void HotkeyManager::resume() {
  // Must be cleared first, as start returns at once while suspended.
  suspended_ = false;
  start();
}

void HotkeyManager::stop() {
  refs_.clear();
  if (!registrations.peek().empty()) registrations.set({});
  suspended_ = false;
}

void HotkeyManager::handle(std::uint32_t id) {
  const auto action = hotkeyFromRawValue(id);
  if (!action) return;
  // A press already posted can arrive after its hotkey was turned off.
  if (!bindings_.at(*action).enabled) return;
  // Indexed by the Hotkey's numeric value, so this order must match the enum's; an unset callback
  // is skipped.
  const std::function<void()>* actions[] = {&onToggle,    &onScreenshot, &onJot,      &onTodoJot,
                                            &onClipboard, &onCodes,      &onPasswords};
  if (const auto& f = *actions[static_cast<int>(*action)]) f();
}

}  // namespace halvo
