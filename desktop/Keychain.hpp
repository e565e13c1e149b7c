#pragma once
// Short secrets (session tokens, an e-mail address, a personal access token, host
// passwords) as generic passwords under one service for the whole application and one
// account per secret. Reads give text; writes tell stored, removed and failed apart and
// never delete before they have stored. Secrets never reach a log line.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/KeychainStore.hpp"

#include "platform/Signal.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

class Keychain {
 public:
  using LineSink = std::function<void(const std::string&)>;
  // Status codes as the keychain reports them.
  static constexpr std::int32_t errItemNotFound = -25300;
  static constexpr std::int32_t errAuthFailed = -25293;
  static constexpr std::int32_t errInteractionNotAllowed = -25308;
  static constexpr std::int32_t errDecode = -26275;
  static constexpr std::int32_t errIO = -36;

  static std::int32_t statusCode(platform::KeychainStatus status);
  static std::string describe(std::int32_t status);

  // "com.pelk27w.halvo" for the shipped application, else the unbundled service, so a
  // development build never sees the shipped build's items.
  static std::string serviceFor(std::string_view bundleIdentifier);

  struct ReadResult {
    enum class Kind { value, failed, notFound };
    Kind kind = Kind::notFound;
    std::string text;
    std::int32_t status = 0;
    bool operator==(const ReadResult&) const = default;
  };
  struct WriteResult {
    enum class Kind { failed, stored, removed };
    Kind kind = Kind::stored;
    std::int32_t status = 0;  // failed
    bool operator==(const WriteResult&) const = default;
  };

  Keychain(platform::KeychainStore& store, std::string service, LineSink log = {});

  const std::string& service() const { return service_; }
  ReadResult read(std::string_view account, std::string_view service) const;
  std::optional<std::string> readString(std::string_view account) const;
  // readString's answer handed to `done` on the store's own thread, the caller waiting for
  // nothing; false, and `done` never called, where the store offers no such read now.
  bool readStringThen(std::string_view account, std::function<void(std::optional<std::string>)> done) const;
  // An empty value removes the item.
  WriteResult write(std::string_view value, std::string_view account, std::string_view service) const;
  WriteResult write(std::string_view value, std::string_view account) const;
  std::vector<std::string> removeRetiredLanguageModelSettings(platform::UserDefaults& defaults) const;

 private:
  platform::KeychainStore& store_;
  std::string service_;
  LineSink log_;
};

// Keeps the code host's personal access token in memory for the screens and the monitor.
class IntegrationsStore {
 public:
  explicit IntegrationsStore(const Keychain& keychain)
      : cachedGitHubToken(keychain.readString("githubToken").value_or("")) {}
  std::string cachedGitHubToken;  // empty: no token
  // Sent after the token changed.
  platform::Signal<> changed;
};

}  // namespace halvo
