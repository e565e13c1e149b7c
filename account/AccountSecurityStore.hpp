#pragma once
// The account's security settings: reads the status, runs two-step on and off, new backup
// codes, sign-in alerts, lock and unlock, the guarded ones behind "Confirm it's you", and
// holds the two one-time screens (the setup key, the backup codes shown once). Secrets
// live only in `sheet`, in memory. Main loop only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "account/AccountServices.hpp"
#include "account/ConfirmClient.hpp"
#include "account/ConfirmKey.hpp"
#include "platform/Task.hpp"
#include "platform/Observation.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace platform {
class Http;
}

inline constexpr std::chrono::seconds kSecurityRequestTimeLimit{15};

struct AccountSecurityStatus {
  struct TwoStep {
    bool on = false;
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> pausedUntil;
    bool operator==(const TwoStep&) const = default;
  };
  struct Backup {
    std::int64_t left = 0;
    std::int64_t total = 0;
    bool operator==(const Backup&) const = default;
  };
  struct Passkey {
    std::string id;
    std::optional<std::string> label;
    bool operator==(const Passkey&) const = default;
  };
  struct Mac {
    std::string deviceId;
    std::optional<std::string> label;
    bool operator==(const Mac&) const = default;
  };
  struct Slow {
    std::int64_t offAt = 0;
    bool operator==(const Slow&) const = default;
  };
  std::optional<std::vector<std::string>> providers;
  TwoStep twostep;
  Backup backup;
  std::vector<Passkey> passkeys;
  std::optional<std::vector<Mac>> macs;
  bool alerts = false;
  std::optional<std::int64_t> lockedAt;
  std::optional<Slow> slowPath;
  bool operator==(const AccountSecurityStatus&) const = default;

  // None for a missing required key or a value of the wrong type.
  static std::optional<AccountSecurityStatus> decode(std::string_view json);
};

class AccountSecurityStore : public platform::Observable {
 public:
  struct Phase {
    enum class Kind { idle, loading, loaded, failed };
    Kind kind = Kind::idle;
    std::optional<AccountSecurityStatus> status;  // loaded
    std::string sentence;                         // failed
    bool operator==(const Phase&) const = default;
  };
  struct Sheet {
    enum class Kind { setup, codes };
    Kind kind = Kind::setup;
    std::string setupKey;
    std::optional<std::string> otpauth;
    std::vector<std::string> codes;
    bool withTurningOn = false;
    bool operator==(const Sheet&) const = default;
  };
  struct Seams {
    platform::Http* http = nullptr;
    AccountOrigins origins;
    std::function<std::optional<std::string>()> session;
    std::function<platform::Task<platform::Result<ConfirmToken, ConfirmItsYouError>>(ConfirmAction)> confirm;
    std::function<void(const std::string&)> log;
    std::function<WallTime()> now;
    // Puts the joined codes on the pasteboard as one plain string; false when it refused them.
    std::function<bool(const std::string&)> copyText;
    std::string timeZone;  // ICU id; empty for the current one
  };
  explicit AccountSecurityStore(Seams seams) : seams_(std::move(seams)) {}

  platform::Published<Phase> phase;
  platform::Published<std::optional<Sheet>> sheet;
  platform::Published<bool> busy{false};
  platform::Published<std::optional<std::string>> failure;
  platform::Published<std::string> setupCode;

  platform::Task<void> load();
  platform::Task<void> startTwoStep();
  platform::Task<void> enableTwoStep();
  platform::Task<void> turnOffTwoStep();
  platform::Task<void> makeNewBackupCodes();
  platform::Task<void> setAlerts(bool on);
  platform::Task<void> lock();
  platform::Task<void> unlock();
  void closeSheet();
  void copyCodes(const std::vector<std::string>& codes);

  static std::string backupCodesLine(std::int64_t left, std::int64_t total);
  // The sentence for a refused action, from its answer body.
  std::string refusalSentence(std::string_view body) const;

 private:
  // The answer object's text, or none when the action did not go through.
  platform::Task<std::optional<std::string>> send(std::string word, std::string path, std::string body,
                                                  std::optional<ConfirmAction> guard);
  void log(const std::string& line) const {
    if (seams_.log) seams_.log(line);
  }
  Seams seams_;
};

}  // namespace halvo
