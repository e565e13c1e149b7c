#pragma once
// The one typed read of a setting: its key, type and fallback come from the setting, so no
// reader names them again. Straight from the defaults a value counts only when it has the
// setting's type; the settings store's switch reads also take a stored 0 or 1 and report
// anything else (SettingsStore::value), and code below the store reads them through its
// storedBool, passed down as a SwitchReader.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo::Settings {

inline bool read(const platform::UserDefaults& defaults, const BoolSetting& s) {
  return defaults.boolForKey(s.key).value_or(s.fallback);
}
inline bool read(const platform::UserDefaults& defaults, const WrappedSetting<bool>& s) {
  return defaults.boolForKey(s.key).value_or(s.fallback);
}
inline std::int64_t read(const platform::UserDefaults& defaults, const WrappedSetting<std::int64_t>& s) {
  return defaults.integerForKey(s.key).value_or(s.fallback);
}
inline std::string read(const platform::UserDefaults& defaults, const WrappedSetting<std::string_view>& s) {
  return defaults.stringForKey(s.key).value_or(std::string(s.fallback));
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
