#pragma once
// Gets a confirmation token for one guarded account action: makes sure this computer's
// confirm key is registered, has it sign "halvo-confirm/v1", device, action and time
// behind the owner check, and sends the signature. Registers new keys, re-registers
// forgotten ones, moves to a new device id once when the service says the old one is
// taken, replaces or upgrades a Touch-ID-only key. Confirmations run one at a time, so
// two first confirmations never each make a key and a device id. Called on the main loop;
// the session and the key's keychain item are read and written where the keychain may be
// waited for (`keychainWork`), each answer back on the loop.
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "account/AccountServices.hpp"
#include "account/ConfirmKey.hpp"
#include "account/TwoStep.hpp"
#include "platform/Task.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace platform {
class Executor;
class Http;
}

enum class ConfirmAction {
  deleteItems, deleteNow, changeEmail, twostepOff, passkeyRemove, backupNew, accountDelete, browserApprove, deviceAdd,
  twostepOn, accountUnlock
};
inline constexpr std::array kAllConfirmActions{
    ConfirmAction::deleteItems,   ConfirmAction::deleteNow,      ConfirmAction::changeEmail,
    ConfirmAction::twostepOff,    ConfirmAction::passkeyRemove,  ConfirmAction::backupNew,
    ConfirmAction::accountDelete, ConfirmAction::browserApprove, ConfirmAction::deviceAdd,
    ConfirmAction::twostepOn,     ConfirmAction::accountUnlock};
std::string_view rawValue(ConfirmAction action);
std::string_view phrase(ConfirmAction action);
std::optional<ConfirmAction> confirmActionFromRaw(std::string_view raw);

struct ConfirmToken {
  std::string token;
  WallTime until;
  bool operator==(const ConfirmToken&) const = default;
};

inline constexpr std::chrono::seconds kConfirmRequestTimeLimit{20};

// The four-line statement that is signed.
platform::Bytes confirmMessage(std::string_view deviceId, ConfirmAction action, std::int64_t ts);

class ConfirmClient {
 public:
  struct Seams {
    AccountOrigins origins;
    // The session, awaited (the keychain is read off the loop); empty counts as none.
    std::function<platform::Task<std::optional<std::string>>()> session;
    ConfirmKeyStore* keys = nullptr;
    platform::Http* http = nullptr;
    std::function<WallTime()> now;
    std::string label;                                    // this computer's name
    std::function<std::optional<TouchIDGone>()> touchID;  // none: Touch ID usable
    std::function<void(const std::string&)> log;
    // Where the key store's keychain calls run, one at a time; none: on the caller's thread.
    platform::Executor* keychainWork = nullptr;
  };
  explicit ConfirmClient(Seams seams) : seams_(std::move(seams)) {}

  platform::Task<platform::Result<ConfirmToken, ConfirmItsYouError>> confirm(ConfirmAction action, std::string reason);

  // The pretty host name, else the host name, else "Mac".
  static std::string liveLabel();

 private:
  enum class Retry { none, rotate, reregister };
  struct Stop {
    Retry retry = Retry::none;
    ConfirmItsYouError error;
  };
  template <class T>
  using Step = platform::Result<T, Stop>;
  struct Posted {
    int status = 0;
    std::string body;  // an object's text; "{}" for anything else
  };

  platform::Task<Step<Posted>> post(std::string path, std::string body, std::string session,
                                    std::optional<std::string> confirmToken);
  platform::Task<Step<bool>> registerKey(DeviceKey key, std::string session);
  platform::Task<Step<DeviceKey>> replaceTouchIDOnlyKey(DeviceKey key, TouchIDGone reason, std::string session);
  platform::Task<Step<ConfirmToken>> requestToken(DeviceKey key, ConfirmAction action, std::string reason,
                                                  std::string session);
  platform::Task<bool> upgradeKey(DeviceKey key, platform::Bytes signature, std::int64_t ts, std::string session);
  platform::Task<platform::Result<ConfirmToken, ConfirmItsYouError>> confirmOnce(ConfirmAction action, std::string reason);
  // A key store call that reaches the keychain: on `keychainWork`, its answer back here.
  template <class F>
  platform::Task<std::invoke_result_t<F&>> keychainCall(F call);
  void log(const std::string& line) const {
    if (seams_.log) seams_.log(line);
  }

  Seams seams_;
  bool running_ = false;
  std::deque<platform::Completion<void>> waiting_;
};

}  // namespace halvo
