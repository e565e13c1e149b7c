// The stored shortcuts, "shortcuts.bindings.v1", of any shape the bytes make: whatever is
// stored, the seven shortcuts read as keys a grab can take (no key code above 65534, no
// Escape, only the four modifier bits, a modifier or a function key), and a binding read
// and written back reads the same. Then the shortcut center starts on them and a second
// hand edit arrives: once its pass has run, the store says exactly what is in effect.
#include <cstddef>
#include <cstdint>

#include "desktop/GlobalShortcuts.hpp"
#include "settings/store/SettingsStore.hpp"
#include "desktop/ShortcutCenter.hpp"
#include "platform/HotKeys.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

namespace {

struct Bytes {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  std::int64_t number() {
    std::int64_t n = 0;
    for (int i = 0; i < 5; ++i) n = (n << 8) | next();
    return (next() & 1) ? -n : n;
  }
};

halvo::platform::PlistValue field(Bytes& b) {
  using halvo::platform::PlistValue;
  switch (b.next() % 5) {
    case 0: return PlistValue(b.number());
    case 1: return PlistValue(static_cast<double>(b.number()) / ((b.next() % 4) + 1));
    case 2: return PlistValue((b.next() & 1) != 0);
    case 3: return PlistValue(std::string("x"));
    default: return PlistValue(std::int64_t(b.next()));
  }
}

halvo::platform::PlistDict dictionary(Bytes& b) {
  using halvo::platform::PlistDict;
  using halvo::platform::PlistValue;
  PlistDict stored;
  for (halvo::Hotkey key : halvo::allHotkeys) {
    const std::uint8_t shape = b.next() % 4;
    if (shape == 0) continue;
    if (shape == 1) {
      stored[std::string(halvo::caseName(key))] = field(b);
      continue;
    }
    PlistDict entry;
    for (const char* name : {"keyCode", "modifiers", "enabled"})
      if (b.next() % 5 != 0) entry[name] = field(b);
    stored[std::string(halvo::caseName(key))] = PlistValue(entry);
  }
  return stored;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  using platform::PlistDict;
  using platform::PlistValue;
  Bytes b{data, size};
  const PlistDict stored = dictionary(b);
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  defaults->set(Settings::shortcutBindingsKey, (b.next() % 8 == 0) ? PlistValue(std::int64_t(7)) : PlistValue(stored));
  auto store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
  const auto bindings = store->shortcutBindings();
  if (bindings.size() != allHotkeys.size()) __builtin_trap();
  for (const auto& s : store->storedShortcutBindings()) {
    if (s.keyCode > shortcut_masks::maxKeyCode || s.keyCode == shortcut_masks::escapeKeyCode) __builtin_trap();
    if ((s.modifiers & ~shortcut_masks::allFour) != 0) __builtin_trap();
    if (!functionKeyName(s.keyCode) && (s.modifiers & shortcut_masks::acceptable) == 0) __builtin_trap();
  }
  for (const auto& binding : bindings) {
    store->setShortcutBinding(binding);
    if (store->shortcutBinding(binding.action) != binding) __builtin_trap();
  }

  platform::MemoryHotKeys keys;
  if (b.next() & 1) keys.markTaken({static_cast<std::uint16_t>(b.next() % 128), std::uint32_t(b.next() & 0x1B) << 8});
  HotkeyManager hotkeys{loop, HotkeyManager::onDesktop([&] { return &keys; }), [](const std::string&) {}};
  const std::vector<ShortcutCombo> desktop{{static_cast<std::uint32_t>(b.next() % 128), std::uint32_t(b.next() & 0x1B) << 8}};
  ShortcutCenter center({store.get(), &hotkeys, std::make_shared<ShortcutBook>(), [&] { return desktop; },
                         [](const std::string&) {}, KeyNames::tables(), &loop});
  center.start();
  defaults->set(Settings::shortcutBindingsKey, PlistValue(dictionary(b)));
  store->sendChange();
  loop.runUntilIdle();
  for (const auto& binding : store->shortcutBindings())
    if (hotkeys.bindings().at(binding.action) != binding) __builtin_trap();
  return 0;
}
