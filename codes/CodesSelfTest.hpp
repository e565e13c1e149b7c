#pragma once
// The codes self-test: proves across two launches that the codes vault keeps its keys
// and an item (phase 1 writes, phase 2 reads back and removes everything). Each launch
// writes one report line and exits 0 (passed) or 1 (failed).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace platform {
class Paths;
}

// Why a step of the codes vault failed: the store refused, in its own words.
struct CodesSelfTestVaultError {
  enum class Kind { refused } kind;
  std::string storeSays;
  std::string sentence() const { return storeSays; }
};

// What the self-test needs of the codes vault, under the self-test's own keychain service
// and folder. The vault's own subsystem fills it with its store.
class CodesSelfTestVault {
 public:
  template <class T>
  using Result = platform::Result<T, CodesSelfTestVaultError>;
  struct Status {
    enum class Kind { notSetUp, ready, notSignedForKeychain, other };
    Kind kind = Kind::notSetUp;
    std::string description;
  };
  virtual ~CodesSelfTestVault() = default;
  // The store's lifecycle step "load" for an account.
  virtual void load(const std::string& accountID, const std::string& email) = 0;
  virtual Status status() const = 0;
  // "remove from this Mac": its keys and its cache file.
  virtual Result<void> removeFromThisMac() = 0;
  // Deletes every item under the self-test's keychain service; errors are ignored.
  virtual void wipeKeychain() = 0;
  virtual Result<void> setUp() = 0;
  virtual Result<void> finishSetup() = 0;
  // Adds the fixed test item through the guarded change "add"; its id.
  virtual Result<platform::Bytes> addTestItem() = 0;
  // Waits for a running save of the cache file.
  virtual void waitForSave() = 0;
  // The code the item makes at an instant; none when there is no such row, it is no
  // code item, or it makes no valid code.
  virtual std::optional<std::string> codeAt(const platform::Bytes& itemID, platform::Clock::WallTime at) = 0;
  virtual int liveItemCount() const = 0;
  // Keychain items left under the self-test service, as the report words them.
  virtual std::optional<std::string> keychainLeftovers() = 0;
};

namespace CodesSelfTest {

inline constexpr std::string_view keychainService = "com.pelk27w.halvo.codes-selftest";
inline constexpr std::string_view accountID = "selftest-0000";
inline constexpr std::string_view email = "selftest@halvo.invalid";
// RFC 4226 / RFC 6238 SHA-1 test key in base32.
inline constexpr std::string_view testSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

bool isRequested(const std::function<std::optional<std::string>(std::string_view)>& environment,
                 const std::vector<std::string>& arguments);
std::filesystem::path folder(const platform::Paths& paths);
platform::Clock::WallTime fixedInstant();

struct Marker {
  std::string itemId;
  std::string code;
  std::string toJson() const;
  static std::optional<Marker> fromJson(std::string_view text);
};

enum class Outcome { phase1Passed, phase2Passed, failed };
struct Result {
  std::string detail;
  Outcome outcome = Outcome::failed;
};
std::string report(const std::string& detail, Outcome outcome);
// The first 4 bytes of the SHA-256 of the id, in hex.
std::string fingerprint(const platform::Bytes& id);

// Runs the phase the folder calls for. Never throws: every failure is the failed outcome.
Result run(CodesSelfTestVault& vault, const std::filesystem::path& folder,
           const std::function<std::optional<std::string>()>& leftovers = {});

// The real vault store over the platform key store, in the self-test's own services.
std::unique_ptr<CodesSelfTestVault> makeVault(const platform::Paths& paths);

}  // namespace CodesSelfTest

}  // namespace halvo
