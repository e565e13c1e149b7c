/*
 * Turns the hotkey dictionary in the defaults into checked shortcut bindings and writes changes
 * back. Reading goes in layers: the raw dictionary, then its valid entries, then a full list with
 * defaults filling the gaps. Only what differs from the default is stored, so an absent entry
 * means the default keys. The screenshot hotkey keeps its on/off state under a key of its own,
 * which reading, writing and resetting must each take into account.
 */
#include "settings/store/SettingsStore.hpp"

#include <cmath>

#include "platform/UserDefaults.hpp"

namespace halvo {

using platform::PlistDict;
using platform::PlistValue;
namespace masks = shortcut_masks;

namespace {
// An integer value: an integer, or a double without a fraction.
std::optional<std::int64_t> wholeNumber(const PlistValue& v) {
  if (auto i = v.asInteger()) return i;
  // The limit lies just below 2^53, so a whole double under it is exact and the cast cannot
  // overflow. 49.0 gives 49; 49.5, NaN and infinity give nothing.
  if (auto d = v.asNumber(); d && std::isfinite(*d) && std::floor(*d) == *d && std::fabs(*d) < 9.0e15)
    return static_cast<std::int64_t>(*d);
  return std::nullopt;
}
}  // namespace

// A missing key is the normal state and gives an empty dictionary silently; a value of another
// type is reported first. The caller gets a copy it may edit.
PlistDict SettingsStore::storedShortcutDictionary() const {
  auto v = object(Settings::shortcutBindingsKey);
  if (!v) return {};
  if (const auto* d = v->asDictionary()) return *d;
  reportBadValue(Settings::shortcutBindingsKey, *v, "a dictionary of shortcuts");
  return {};
}

// An entry that fails a check is reported and left out, not repaired, so the caller falls back to
// the default for that hotkey alone. Names that match no hotkey are skipped without a report.
std::vector<ShortcutBinding> SettingsStore::storedShortcutBindings() const {
  const auto stored = storedShortcutDictionary();
  std::vector<ShortcutBinding> out;
  for (Hotkey key : allHotkeys) {
    auto it = stored.find(std::string(caseName(key)));
    if (it == stored.end()) continue;
    const std::string reportKey = std::string(Settings::shortcutBindingsKey) + "." + std::string(caseName(key));
    const auto* entry = it->second.asDictionary();
    std::optional<std::int64_t> keyCode, modifiers;
    std::optional<bool> enabled;
    if (entry) {
      auto field = [&](const char* name) -> const PlistValue* {
        auto f = entry->find(name);
        return f == entry->end() ? nullptr : &f->second;
      };
      if (auto* k = field("keyCode")) keyCode = wholeNumber(*k);
      if (auto* m = field("modifiers")) modifiers = wholeNumber(*m);
      if (auto* e = field("enabled")) enabled = e->asBool();
    }
    // The range checks must come before the casts below: a stored -1 would otherwise turn into a
    // huge unsigned code.
    if (!entry || !keyCode || *keyCode < 0 || *keyCode > masks::maxKeyCode || !modifiers || *modifiers < 0 ||
        *modifiers > 0xFFFFFFFFll || !enabled) {
      reportBadValue(reportKey, it->second, "a shortcut's keyCode, modifiers and enabled");
      continue;
    }
    const auto code = static_cast<std::uint32_t>(*keyCode);
    const auto mods = static_cast<std::uint32_t>(*modifiers);
    // Escape is refused even with modifiers. A function key may stand alone; other keys need at
    // least one modifier from the acceptable mask.
    const bool accepted =
        code != masks::escapeKeyCode && (functionKeyName(code).has_value() || (mods & masks::acceptable) != 0);
    if (!accepted) {
      reportBadValue(reportKey, it->second, "keys with Command, Control or Option");
      continue;
    }
    out.push_back({key, code, mods & masks::allFour, *enabled});
  }
  return out;
}

std::vector<ShortcutBinding> SettingsStore::shortcutBindings() const {
  const auto stored = storedShortcutBindings();
  std::vector<ShortcutBinding> out;
  for (Hotkey key : allHotkeys) {
    ShortcutBinding b = defaultBinding(key);
    for (const auto& s : stored)
      if (s.action == key) b = s;
    if (key == Hotkey::screenshot) {
      // Read as a switch (a stored 0 or 1 counts), unlike the setting's other readers.
      b.enabled = storedBool(Settings::screenshotHotkey.key).value_or(Settings::screenshotHotkey.fallback);
      b.modifiers &= masks::allFour;
    }
    out.push_back(b);
  }
  return out;
}

ShortcutBinding SettingsStore::shortcutBinding(Hotkey key) const {
  for (const auto& b : shortcutBindings())
    if (b.action == key) return b;
  return defaultBinding(key);
}

void SettingsStore::setShortcutBinding(const ShortcutBinding& binding) {
  auto dictionary = storedShortcutDictionary();
  // The entry for the screenshot hotkey is stored as enabled whatever the caller passes, so
  // switching it off does not by itself create an entry for default keys.
  const bool state = binding.action == Hotkey::screenshot ? true : binding.enabled;
  const std::string raw(caseName(binding.action));
  if (binding.keyCode == defaultKeyCode(binding.action) &&
      (binding.modifiers & masks::allFour) == masks::controlOption && state)
    dictionary.erase(raw);
  else
    dictionary[raw] = PlistDict{{"keyCode", PlistValue(std::int64_t(binding.keyCode))},
                                {"modifiers", PlistValue(std::int64_t(binding.modifiers))},
                                {"enabled", PlistValue(state)}};
  // Compared with what is stored now, so setting the same binding twice sends no second notice.
  auto now = object(Settings::shortcutBindingsKey);
  const PlistDict current = now && now->asDictionary() ? *now->asDictionary() : PlistDict{};
  if (current != dictionary) {
    // The notice goes out before the write, so listeners still read the old value while it runs.
    sendChange();
    if (dictionary.empty()) ownWrite(std::nullopt, Settings::shortcutBindingsKey);
    else ownWrite(PlistValue(dictionary), Settings::shortcutBindingsKey);
  }
  if (binding.action == Hotkey::screenshot) {
    if (storedBool(Settings::screenshotHotkey.key).value_or(Settings::screenshotHotkey.fallback) != binding.enabled) {
      asOwnWrite([&] { defaults().set(Settings::screenshotHotkey.key, binding.enabled); });
      sendChange();
    }
  }
}

void SettingsStore::resetShortcutBindings() {
  if (object(Settings::shortcutBindingsKey)) {
    sendChange();
    ownWrite(std::nullopt, Settings::shortcutBindingsKey);
  }
  // Only a stored off is turned on again; a missing or already true switch causes neither a write
  // nor a notice.
  if (storedBool(Settings::screenshotHotkey.key) == std::optional<bool>(false)) {
    asOwnWrite([&] { defaults().set(Settings::screenshotHotkey.key, true); });
    sendChange();
  }
}

}  // namespace halvo
