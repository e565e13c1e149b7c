#pragma once
// This Mac's Drop identity: a 16-byte device id with an X25519 key that opens what is
// sealed for this Mac and an Ed25519 key that signs the account's device list, kept in
// the keychain item "halvoDrop.device" (standard Base64 of id, X25519 raw, Ed25519 raw:
// 80 bytes). The item holds private keys: never logged or shown.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "drop/api/DropHTTP.hpp"
#include "drop/api/DropWire.hpp"
#include "drop/crypto/DropCryptoError.hpp"
#include "drop/crypto/DropDeviceList.hpp"
#include "platform/Bytes.hpp"
#include "platform/KeychainStore.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"

namespace halvo {

namespace platform {
class Executor;
}

inline constexpr std::string_view kDropDeviceAccount = "halvoDrop.device";
inline constexpr std::size_t kDropDeviceItemBytes = 80;

struct DropDevice {
  platform::Bytes id;
  SyncDeviceKeys keys;
  std::string idText() const;  // unpadded URL-safe Base64, 22 characters
};

// The keychain item's text of a device, and the device of an item's text (strict
// Base64, exactly 80 bytes, both keys rebuilt and accepted), or none.
std::string dropDeviceItemText(const DropDevice& device);
std::optional<DropDevice> dropDeviceFromItem(std::string_view text);

using DropRandom = std::function<platform::Bytes(std::size_t count)>;

// How the engine asks for this Mac's device.
class DropSecrets {
 public:
  virtual ~DropSecrets() = default;
  virtual std::optional<DropDevice> device() = 0;
  virtual std::optional<DropDevice> device(const DropRandom& random) = 0;
};

class KeychainDropSecrets final : public DropSecrets {
 public:
  using Log = std::function<void(const std::string&)>;
  KeychainDropSecrets(platform::KeychainStore& store, std::string service, Log log = {})
      : store_(store), service_(std::move(service)), log_(std::move(log)) {}
  std::optional<DropDevice> device() override;
  std::optional<DropDevice> device(const DropRandom& random) override;

 private:
  platform::KeychainStore& store_;
  std::string service_;
  Log log_;
};

namespace DropDeviceKeys {
// The stored device, else a new one written to the item. A read that fails for another
// reason than a missing item gives none and writes nothing (an unreadable item may still
// hold keys things were sealed to). A new identity is written only where the item is
// still as it was read, so two first loads at once keep one identity: the loser reads
// the winner's back.
std::optional<DropDevice> loadOrCreate(platform::KeychainStore& store, std::string_view service, const DropRandom& random,
                                       const std::function<void(const std::string&)>& log = {});
// The device id's text for the "Halvo-Device" header, loaded (or made) by loadOrCreate on
// `worker` at every ask, so the loop never waits on a keychain that is slow or prompts;
// none without a device. `store` and `worker` outlive every ask.
DropDeviceSource idTextOffLoop(platform::Executor& worker, platform::KeychainStore& store, std::string service,
                               DropRandom random, std::function<void(const std::string&)> log = {});
}  // namespace DropDeviceKeys

// The family of a Mac's model or marketing name ("MacBook Pro (14-inch, 2023)" gives
// "MacBook Pro"), else "Mac".
std::string macFamilyName(std::string_view name);
// This computer's model name: the firmware's product name (so "Mac" on other machines).
std::string thisMacModelName();

// The outcome of checking a person's signed device list.
struct DropListCheck {
  struct Verified {
    DropDeviceList list;
    DropDeviceList::Change change;
    std::vector<DropWire::Device> devices;
    bool operator==(const Verified&) const = default;
  };
  struct Refused {
    DropCryptoError error;
    std::int64_t version = 0;
    bool operator==(const Refused&) const = default;
  };
  std::variant<Verified, Refused, DropCallFailure> outcome;
  bool operator==(const DropListCheck&) const = default;
};

}  // namespace halvo
