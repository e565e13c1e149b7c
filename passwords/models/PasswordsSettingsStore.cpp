#include "passwords/models/PasswordsSettingsStore.hpp"

#include <charconv>

#include "platform/Log.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {
// A stored value read as text: a number (a Bool included) reads as its decimal text,
// anything else that is not text as nothing.
std::optional<std::string> storedText(const std::optional<platform::PlistValue>& value) {
  if (!value) return std::nullopt;
  if (const auto* text = value->asString()) return *text;
  if (const auto flag = value->asBool()) return std::string(*flag ? "1" : "0");
  if (const auto whole = value->asInteger()) return std::to_string(*whole);
  if (const auto real = value->asNumber()) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, *real).ptr;
    return std::string(buffer, end);
  }
  return std::nullopt;
}
}  // namespace

PasswordsSettingsStore::StoredUnlockPolicy PasswordsSettingsStore::storedUnlockPolicy(const platform::UserDefaults& defaults) {
  const std::optional<std::string> policy = storedText(defaults.object(unlockPolicyKey));
  const auto known = policy ? passwordsUnlockPolicyFromString(*policy) : std::nullopt;
  return {known.value_or(PasswordsUnlockPolicy::once), policy && !known};
}

PasswordsSettingsStore::PasswordsSettingsStore(platform::UserDefaults& store,
                                               std::function<void(const std::string&)> sink)
    : defaults(store), log(std::move(sink)) {
  if (!log) log = [](const std::string& line) { platform::Log::line(line); };
  // Anything but a stored switch reads as on.
  offerCodeNext_ = Settings::storedSwitch(defaults, offerCodeNextKey).value_or(true);
  offerToSave_ = Settings::storedSwitch(defaults, offerToSaveKey).value_or(true);
  breachCheck_ = Settings::storedSwitch(defaults, breachCheckKey).value_or(true);
  const auto policy = storedUnlockPolicy(defaults);
  unlockPolicy_ = policy.policy;
  neverSites_ = defaults.stringArrayForKey(neverSitesKey).value_or(std::vector<std::string>{});
  if (policy.unreadable)
    log("Halvo Passwords: Touch ID choice unreadable, so it asks once (stored value is not once or everyFill)");
}

void PasswordsSettingsStore::writeSwitch(std::string_view key, bool on, std::string_view label,
                                         std::string_view offNote) {
  // Compared with what is stored, not with what was shown.
  if (Settings::storedSwitch(defaults, key) == on) return;
  defaults.set(key, platform::PlistValue(on));
  std::string line = "Halvo Passwords: " + std::string(label) + (on ? " on" : " off") + " (Settings";
  if (!on && !offNote.empty()) line += "; " + std::string(offNote);
  log(line + ")");
}

void PasswordsSettingsStore::setOfferCodeNext(bool on) {
  offerCodeNext_ = on;
  writeSwitch(offerCodeNextKey, on, "the code offered after the password", {});
}

void PasswordsSettingsStore::setOfferToSave(bool on) {
  offerToSave_ = on;
  writeSwitch(offerToSaveKey, on, "offers to save new logins", {});
}

void PasswordsSettingsStore::setBreachCheck(bool on) {
  breachCheck_ = on;
  writeSwitch(breachCheckKey, on, "breach check", "weak and reused checks still run on this Mac");
}

void PasswordsSettingsStore::setUnlockPolicy(PasswordsUnlockPolicy policy) {
  if (policy == unlockPolicy_.peek()) return;
  unlockPolicy_ = policy;
  defaults.set(unlockPolicyKey, platform::PlistValue(std::string(toString(policy))));
  log(std::string("Halvo Passwords: Touch ID asked ") +
      (policy == PasswordsUnlockPolicy::everyFill ? "on every fill" : "once, then after a lock, sleep or 30 minutes away") +
      " (Settings)");
}

}  // namespace halvo
