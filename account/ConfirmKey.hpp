#pragma once
// "Confirm it's you": this computer's P-256 key that signs a statement only after the
// person passed the owner check (the login password through PAM here), its keychain item
// "halvoConfirmKey.v1" with the device id, the registered marker, and the failures of a
// confirmation with their sentences. There is no Secure Enclave here: new keys are
// always software keys; a stored enclave key is read and replaced or dropped.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/AccountServices.hpp"
#include "platform/Bytes.hpp"
#include "platform/Task.hpp"
#include "platform/Result.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class OwnerAuthentication;
class UserDefaults;
}  // namespace platform

inline constexpr std::string_view kConfirmKeyItem = "halvoConfirmKey.v1";
inline constexpr std::string_view kConfirmRegisteredKey = Settings::confirmKeyRegisteredKey;

enum class TouchIDGone { lidClosed, notAvailable, notEnrolled, lockedOut, choseMacPassword };
std::string_view toString(TouchIDGone gone);

struct ConfirmItsYouError {
  enum class Kind {
    clockOff, refused, panelFailed, noTouchID, touchIDOnceFirst, signedOut, cancelled, offline, keyLost, needsCode,
    locked, twostepRequired, systemCancelled, noMacPassword
  };
  Kind kind = Kind::refused;
  std::int64_t seconds = 0;                 // clockOff
  std::string reason;                       // refused (log only)
  int code = 0;                             // panelFailed
  TouchIDGone gone = TouchIDGone::notAvailable;  // noTouchID, touchIDOnceFirst
  bool operator==(const ConfirmItsYouError&) const = default;

  static ConfirmItsYouError of(Kind k) { return {k, 0, {}, 0, TouchIDGone::notAvailable}; }
  static ConfirmItsYouError refusedFor(std::string why) { return {Kind::refused, 0, std::move(why), 0, {}}; }
  static ConfirmItsYouError clockOffBy(std::int64_t s) { return {Kind::clockOff, s, {}, 0, {}}; }
  static ConfirmItsYouError panel(int c) { return {Kind::panelFailed, 0, {}, c, {}}; }
  static ConfirmItsYouError noTouchIDFor(TouchIDGone g) { return {Kind::noTouchID, 0, {}, 0, g}; }
  static ConfirmItsYouError onceFirst(TouchIDGone g) { return {Kind::touchIDOnceFirst, 0, {}, 0, g}; }

  std::string message() const;
  // The case with its payload, for log lines.
  std::string describe() const;
  // A panel error code (−2 cancel … −9) and its description.
  static ConfirmItsYouError fromPanel(int code, std::string_view description);
};

// What a failed signing gives: a confirmation failure of its own, or the panel's error.
struct SignError {
  std::optional<ConfirmItsYouError> confirm;
  std::string domain;  // "LAError" for the panel
  int code = 0;
  std::string description;
};
// The failure and a short log text.
std::pair<ConfirmItsYouError, std::string> classify(const SignError& error);

struct LiveConfirmSigner;

class ConfirmSigning {
 public:
  enum class Kind { enclave, enclavePresence, software };
  virtual ~ConfirmSigning() = default;
  virtual Kind kind() const = 0;
  virtual const platform::Bytes& publicKeyX963() const = 0;
  // One owner check for all messages; one 64-byte r ‖ s signature per message.
  virtual platform::Task<platform::Result<std::vector<platform::Bytes>, SignError>> sign(
      std::vector<platform::Bytes> messages, std::string reason) = 0;
};
inline constexpr std::array kAllConfirmSigningKinds{ConfirmSigning::Kind::enclave, ConfirmSigning::Kind::enclavePresence,
                                                    ConfirmSigning::Kind::software};
std::string_view rawValue(ConfirmSigning::Kind kind);  // "se", "sp", "sw"
std::optional<ConfirmSigning::Kind> signerKindFromRaw(std::string_view raw);

struct LiveConfirmSigner final : ConfirmSigning {
  Kind kindValue = Kind::software;
  platform::Bytes keyData;  // software: the 32-byte scalar (a secret)
  platform::Bytes publicKey;
  platform::OwnerAuthentication* panel = nullptr;
  std::function<void(const std::string&)> log;

  Kind kind() const override { return kindValue; }
  const platform::Bytes& publicKeyX963() const override { return publicKey; }
  platform::Task<platform::Result<std::vector<platform::Bytes>, SignError>> sign(std::vector<platform::Bytes> messages,
                                                                             std::string reason) override;
  // A new software key (there is no Secure Enclave here).
  static std::shared_ptr<LiveConfirmSigner> make(platform::OwnerAuthentication& panel,
                                                 std::function<void(const std::string&)> log);
};

// Touch ID now: never usable here.
std::optional<TouchIDGone> touchIDState();

struct DeviceKey {
  std::string deviceId;
  std::shared_ptr<ConfirmSigning> signer;
};

// Why no new signer came: the key could not be generated.
struct ConfirmSignerError {
  enum class Kind { notGenerated } kind = Kind::notGenerated;
  std::string sentence() const { return "the key could not be generated"; }
  bool operator==(const ConfirmSignerError&) const = default;
};

class ConfirmKeyStore {
 public:
  virtual ~ConfirmKeyStore() = default;
  virtual std::optional<DeviceKey> load() = 0;
  virtual platform::Result<DeviceKey, ConfirmItsYouError> makeKey() = 0;
  virtual bool keep(const std::string& deviceId, const std::shared_ptr<ConfirmSigning>& signer) = 0;
  virtual void forget() = 0;
  virtual bool isRegistered(const std::string& deviceId, const platform::Bytes& publicKey) = 0;
  virtual void markRegistered(const std::string& deviceId, const platform::Bytes& publicKey) = 0;
  virtual void clearRegistered() = 0;
  // A new signer that is not kept yet.
  virtual platform::Result<std::shared_ptr<ConfirmSigning>, ConfirmSignerError> makeSigner() = 0;
};

class KeychainConfirmKeyStore final : public ConfirmKeyStore {
 public:
  KeychainConfirmKeyStore(AccountKeychain keychain, platform::UserDefaults& defaults,
                          platform::OwnerAuthentication& panel, std::function<void(const std::string&)> log);
  std::optional<DeviceKey> load() override;
  platform::Result<DeviceKey, ConfirmItsYouError> makeKey() override;
  bool keep(const std::string& deviceId, const std::shared_ptr<ConfirmSigning>& signer) override;
  void forget() override;
  bool isRegistered(const std::string& deviceId, const platform::Bytes& publicKey) override;
  void markRegistered(const std::string& deviceId, const platform::Bytes& publicKey) override;
  void clearRegistered() override;
  platform::Result<std::shared_ptr<ConfirmSigning>, ConfirmSignerError> makeSigner() override;

 private:
  AccountKeychain keychain_;
  platform::UserDefaults& defaults_;
  platform::OwnerAuthentication& panel_;
  std::function<void(const std::string&)> log_;
};

// The item's text: kind, device id, key data and public key, joined by "."; and back.
// A software scalar that is not 32 bytes, a public key that is not 65 bytes opening
// 0x04, or a software pair that does not belong together reads as nothing.
std::string composeConfirmKeyItem(ConfirmSigning::Kind kind, std::string_view deviceId, platform::ByteView keyData,
                                  platform::ByteView publicKey);
struct ParsedConfirmKey {
  ConfirmSigning::Kind kind;
  std::string deviceId;
  platform::Bytes keyData;
  platform::Bytes publicKey;
};
std::optional<ParsedConfirmKey> parseConfirmKeyItem(std::string_view text);

std::string registrationFingerprint(std::string_view deviceId, platform::ByteView publicKey);
std::string deviceTag(std::string_view deviceId);
std::string newDeviceId();
std::string_view keptText(ConfirmSigning::Kind kind);

}  // namespace halvo
