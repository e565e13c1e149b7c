#pragma once
// The account's switch for syncing logins: asked of the sync service, remembered in the
// user defaults; while it is off, logins wait on this Mac and codes sync as before.
#include <functional>
#include <optional>
#include <string>

#include "platform/Task.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "vault/SyncHTTP.hpp"

namespace halvo {

class PasswordsSyncSwitch {
 public:
  static constexpr std::string_view key = Settings::passwordsSyncSwitchKey;

  PasswordsSyncSwitch(platform::UserDefaults& defaults, std::function<void(const std::string&)> log)
      : defaults_(defaults), log_(std::move(log)) {}

  bool isOn() const;
  platform::Task<bool> refresh(const SyncHTTP& http);
  static std::optional<bool> answer(const SyncCallResult& result);
  static std::string failureText(const SyncCallResult& result);
  // The origin's URL with "/v1/switches"; none when it does not make an address.
  static std::optional<std::string> switchesURL(const SyncOrigin& origin);

 private:
  platform::UserDefaults& defaults_;
  std::function<void(const std::string&)> log_;
};

}  // namespace halvo
