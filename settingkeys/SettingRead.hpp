#pragma once
// The one typed read of a setting: its key, type and fallback come from the setting, so no
// reader names them again. A stored switch has one rule wherever it is read: false or 0 is
// off, true or 1 is on, anything else is none (the fallback); the settings store's own read
// also reports that (SettingsStore::storedBool), and code below the store reads its switches
// through that read, passed down as a SwitchReader. Other values count only when they have
// the setting's type; a choice counts when its text is one of the choice's cases.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingChoice.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo::Settings {

// A user who wrote 0 with `defaults write` (or an older build that stored a number) meant
// off, so a number that is exactly 0 or 1 counts as a switch, as a Boolean does.
inline std::optional<bool> storedSwitch(const platform::PlistValue& value) {
  if (auto b = value.asBool()) return b;
  if (auto n = value.asNumber(); n && (*n == 0 || *n == 1)) return *n == 1;
  return std::nullopt;
}
inline std::optional<bool> storedSwitch(const platform::UserDefaults& defaults, std::string_view key) {
  auto value = defaults.object(key);
  return value ? storedSwitch(*value) : std::nullopt;
}

inline bool read(const platform::UserDefaults& defaults, const BoolSetting& s) {
  return storedSwitch(defaults, s.key).value_or(s.fallback);
}
inline bool read(const platform::UserDefaults& defaults, const WrappedSetting<bool>& s) {
  return storedSwitch(defaults, s.key).value_or(s.fallback);
}
inline std::int64_t read(const platform::UserDefaults& defaults, const WrappedSetting<std::int64_t>& s) {
  return defaults.integerForKey(s.key).value_or(s.fallback);
}
inline std::string read(const platform::UserDefaults& defaults, const WrappedSetting<std::string_view>& s) {
  return defaults.stringForKey(s.key).value_or(std::string(s.fallback));
}

// The number stored for a number setting, any integer or double; its reader holds it to the
// setting's range and step.
inline std::optional<double> stored(const platform::UserDefaults& defaults, const NumberSetting& s) {
  return defaults.doubleForKey(s.key);
}
inline std::optional<double> stored(const platform::UserDefaults* defaults, const NumberSetting& s) {
  return defaults ? stored(*defaults, s) : std::nullopt;
}

// The case stored for a choice: none when unset, not a text, or no case's text.
template <class E>
std::optional<E> stored(const platform::UserDefaults& defaults, const ChoiceSetting<E>& s) {
  auto value = defaults.object(s.key);
  const auto* text = value ? value->asString() : nullptr;
  return text ? fromRawValue<E>(*text) : std::nullopt;
}
template <class E>
std::optional<E> stored(const platform::UserDefaults* defaults, const ChoiceSetting<E>& s) {
  return defaults ? stored(*defaults, s) : std::nullopt;
}
template <class E>
E read(const platform::UserDefaults& defaults, const ChoiceSetting<E>& s) {
  return stored(defaults, s).value_or(s.fallback);
}

// A switch whose first value is worked out once: as stored, else the seed's answer, which is
// stored then so every later read agrees with this one.
inline bool readOrSeed(platform::UserDefaults& defaults, const WrappedSetting<bool>& s,
                       const std::function<bool()>& seed) {
  if (auto stored = storedSwitch(defaults, s.key)) return *stored;
  const bool seeded = seed ? seed() : s.fallback;
  defaults.set(s.key, platform::PlistValue(seeded));
  return seeded;
}

// Without defaults (a test that gives none) every setting reads as its fallback.
inline bool read(const platform::UserDefaults* defaults, const BoolSetting& s) {
  return defaults ? read(*defaults, s) : s.fallback;
}
inline bool read(const platform::UserDefaults* defaults, const WrappedSetting<bool>& s) {
  return defaults ? read(*defaults, s) : s.fallback;
}
inline std::int64_t read(const platform::UserDefaults* defaults, const WrappedSetting<std::int64_t>& s) {
  return defaults ? read(*defaults, s) : s.fallback;
}
inline std::string read(const platform::UserDefaults* defaults, const WrappedSetting<std::string_view>& s) {
  return defaults ? read(*defaults, s) : std::string(s.fallback);
}
template <class E>
E read(const platform::UserDefaults* defaults, const ChoiceSetting<E>& s) {
  return defaults ? read(*defaults, s) : s.fallback;
}

// A stored switch as the settings store reads it: none when unset or unreadable.
using SwitchReader = std::function<std::optional<bool>(const std::string& key)>;
// No reader, or none read, gives the fallback.
inline bool read(const SwitchReader& stored, const BoolSetting& s) {
  return (stored ? stored(std::string(s.key)) : std::nullopt).value_or(s.fallback);
}
inline bool read(const SwitchReader& stored, const WrappedSetting<bool>& s) {
  return (stored ? stored(std::string(s.key)) : std::nullopt).value_or(s.fallback);
}

// One switch's reader, bound to its key.
using StoredSwitch = std::function<std::optional<bool>()>;
inline bool read(const StoredSwitch& stored, const BoolSetting& s) {
  return (stored ? stored() : std::nullopt).value_or(s.fallback);
}

}  // namespace halvo::Settings
