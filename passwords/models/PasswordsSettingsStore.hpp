#pragma once
// The five password options of the settings' passwords section, read from the user
// defaults once when made and written back, with one log line, as each switch changes.
// Main thread only; it does not watch the defaults for other writers.
#include <functional>
#include <string>
#include <vector>

#include "passwords/vault/PasswordsValues.hpp"
#include "platform/Observation.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

class PasswordsSettingsStore : public platform::Observable {
 public:
  static constexpr std::string_view offerCodeNextKey = Settings::passwordsOfferCodeNextKey;
  static constexpr std::string_view offerToSaveKey = Settings::passwordsOfferToSaveKey;
  static constexpr std::string_view breachCheckKey = Settings::passwordsBreachCheckKey;
  static constexpr std::string_view unlockPolicyKey = Settings::passwordsUnlockPolicyKey;
  static constexpr std::string_view neverSitesKey = Settings::passwordsNeverSitesKey;

  // The unlock policy every reader takes from the defaults: "everyFill" asks on every fill,
  // anything else or nothing once. Unreadable: a text, number or switch other than the two.
  struct StoredUnlockPolicy {
    PasswordsUnlockPolicy policy;
    bool unreadable;
  };
  static StoredUnlockPolicy storedUnlockPolicy(const platform::UserDefaults& defaults);

  // `sink` gets the log lines; none: the process log.
  explicit PasswordsSettingsStore(platform::UserDefaults& store, std::function<void(const std::string&)> sink = {});

  bool offerCodeNext() const { return offerCodeNext_.get(); }
  bool offerToSave() const { return offerToSave_.get(); }
  bool breachCheck() const { return breachCheck_.get(); }
  PasswordsUnlockPolicy unlockPolicy() const { return unlockPolicy_.get(); }
  const std::vector<std::string>& neverSites() const { return neverSites_.get(); }

  void setOfferCodeNext(bool on);
  void setOfferToSave(bool on);
  void setBreachCheck(bool on);
  void setUnlockPolicy(PasswordsUnlockPolicy policy);
  // For this store's life only; nothing is written.
  void setNeverSites(std::vector<std::string> sites) { neverSites_ = std::move(sites); }

  platform::UserDefaults& defaults;
  std::function<void(const std::string&)> log;

 private:
  void writeSwitch(std::string_view key, bool on, std::string_view label, std::string_view offNote);

  platform::Published<bool> offerCodeNext_{true};
  platform::Published<bool> offerToSave_{true};
  platform::Published<bool> breachCheck_{true};
  platform::Published<PasswordsUnlockPolicy> unlockPolicy_{PasswordsUnlockPolicy::once};
  platform::Published<std::vector<std::string>> neverSites_;
};

}  // namespace halvo
