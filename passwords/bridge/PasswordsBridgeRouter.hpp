#pragma once
// Answers every bridge request: decodes the envelope, applies who may send what
// (Chromium origin pinning, the host's browser, pairing keys), dispatches by type and
// calls the services the password feature wired in. Runs on the main loop; each
// request is its own task, and the services are copied under the lock per request.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "passwords/bridge/PasswordsBridgeMessages.hpp"
#include "passwords/bridge/PasswordsBridgePeer.hpp"
#include "passwords/bridge/PasswordsChromiumPairing.hpp"
#include "passwords/vault/PasswordsVault.hpp"
#include "platform/Task.hpp"

namespace halvo {

enum class PasswordsPageKind { signin, signup, change, code };

struct PasswordsFillAnswer {
  enum class Case { credential, locked, cancelled, notFound, refused };
  Case kind = Case::refused;
  PasswordsCredential credential;  // credential
  // The credential counts only in a credential answer.
  bool operator==(const PasswordsFillAnswer& o) const {
    return kind == o.kind && (kind != Case::credential || credential == o.credential);
  }
};

// The notch's login offer as the bridge sees it.
class PasswordsBridgeOfferSink {
 public:
  virtual ~PasswordsBridgeOfferSink() = default;
  virtual platform::Task<void> bridgePageSeen(std::string url, PasswordsPageKind kind,
                                              std::optional<std::string> bundleID) = 0;
  virtual platform::Task<PasswordsFillAnswer> fillForBridge(std::string url, std::string loginID) = 0;
  virtual platform::Task<void> bridgeFilled(std::string url, std::string loginID) = 0;
  virtual platform::Task<void> bridgePicked(std::string url, std::string loginID) = 0;
};

class PasswordsBridgeCodeSource {
 public:
  virtual ~PasswordsBridgeCodeSource() = default;
  virtual platform::Task<PasswordsResult<PasswordsBridgeCode>> code(std::string loginID, std::string site,
                                                                    bool forCopy) = 0;
};

class PasswordsBridgePasswordMaker {
 public:
  virtual ~PasswordsBridgePasswordMaker() = default;
  // None when no password could be made (no randomness).
  virtual std::optional<std::string> make(std::optional<int> length, bool words) = 0;
};

class PasswordsBridgeRouter {
 public:
  using Json = nlohmann::json;
  struct Services {
    std::shared_ptr<PasswordsVaultReading> reader;
    std::shared_ptr<PasswordsVaultWriting> writer;
    std::shared_ptr<PasswordsBridgeOfferSink> offer;
    std::shared_ptr<PasswordsBridgeCodeSource> codes;
    std::shared_ptr<PasswordsBridgePasswordMaker> maker;
    std::function<platform::Task<bool>(std::string url)> isLookalike;  // unset: false
    std::shared_ptr<PasswordsBridgeLock> gate;
    std::function<platform::Task<bool>(std::string secret)> copySecret;
    std::function<platform::Task<std::optional<PasswordsDate>>()> unlockedSince;  // unset: none
  };
  struct Config {
    std::shared_ptr<PasswordsChromiumPairing> pairing;
    std::function<PasswordsDate()> now;
    std::string halvoVersion;
    // The Chromium extension ids the host manifests allow.
    std::vector<std::string> pinnedExtensions;
    std::function<void(const std::string&)> log;
  };
  // Logins a search answers at most; used logins a popup lists; seconds a carried login counts.
  static constexpr std::size_t searchLimit = 50;
  static constexpr std::size_t recentLimit = 5;
  static constexpr double carryLifetimeSeconds = 300;

  explicit PasswordsBridgeRouter(Config config);

  // Never fails: every refusal is an answer.
  platform::Task<Json> route(Json request, PasswordsBridgePeer peer);

  void setServices(Services services);
  Services services() const;
  std::function<void(std::optional<std::string>)> onSafariMessage;
  std::function<void(const PasswordsBridgePeer&)> onChromiumConnected;

  bool isPinnedOrigin(const std::optional<std::string>& origin) const;
  std::optional<std::string> carriedLogin(const std::string& site);
  PasswordsChromiumPairing& pairing() { return *config_.pairing; }
  static void recentFirst(std::vector<PasswordsLoginSummary>& summaries);
  // Case- and accent-blind: does `text` hold `query`.
  static bool looselyContains(const std::string& text, const std::string& query);
  // The page only resembles a site saved in the vault (mixed scripts, confusable letters,
  // the saved name inside another): the check `Services::isLookalike` is given.
  static std::function<platform::Task<bool>(std::string url)> vaultLookalike(std::shared_ptr<PasswordsVaultReading> reader);

 private:
  struct Carried {
    std::string loginID;
    PasswordsDate at;
  };

  // None when the request stops early, with its answer in `stop`.
  std::optional<PasswordsBridgePage> page(const PasswordsBridgeMessages::Envelope& e, const PasswordsBridgePeer& peer,
                                          Json& stop);
  Json notReady(const std::string& type, const PasswordsBridgePeer& peer);
  Json refusal(const PasswordsVaultError& error, const std::string& verb, const std::optional<std::string>& site);
  Json writeRefusal(const PasswordsVaultError& error, const std::string& verb, const PasswordsBridgePage& page);
  void carry(const std::string& site, const std::string& loginID);
  void log(const std::string& line) const;

  platform::Task<Json> dispatch(PasswordsBridgeMessages::Envelope e, PasswordsBridgePeer peer);
  Json ping(const PasswordsBridgeMessages::Envelope& e, const PasswordsBridgePeer& peer);
  Json pair(const PasswordsBridgeMessages::Envelope& e, const PasswordsBridgePeer& peer);
  Json pairStatus(const PasswordsBridgeMessages::Envelope& e);
  Json subscribe(const PasswordsBridgePeer& peer);
  platform::Task<Json> pageHasLogin(PasswordsBridgeMessages::Envelope e, PasswordsBridgePeer peer);
  platform::Task<Json> popupState(PasswordsBridgeMessages::Envelope e, PasswordsBridgePeer peer, std::string type);
  platform::Task<Json> search(PasswordsBridgeMessages::Envelope e, PasswordsBridgePeer peer);
  platform::Task<Json> lockOrUnlock(PasswordsBridgeMessages::Envelope e, PasswordsBridgePeer peer);
  platform::Task<Json> fill(PasswordsBridgeMessages::Envelope e, PasswordsBridgePeer peer);
  platform::Task<Json> code(PasswordsBridgeMessages::Envelope e, PasswordsBridgePeer peer);
  platform::Task<Json> copy(PasswordsBridgeMessages::Envelope e, PasswordsBridgePeer peer);
  platform::Task<Json> copyGenerated(PasswordsBridgeMessages::Envelope e);
  Json generate(const PasswordsBridgeMessages::Envelope& e);
  platform::Task<Json> save(PasswordsBridgeMessages::Envelope e, PasswordsBridgePeer peer);
  platform::Task<Json> update(PasswordsBridgeMessages::Envelope e, PasswordsBridgePeer peer);
  platform::Task<Json> offerEvent(PasswordsBridgeMessages::Envelope e, PasswordsBridgePeer peer);

  Config config_;
  mutable std::mutex lock_;
  Services services_;
  std::map<std::string, Carried> carried_;
};

// The bundle identifier (program) the login offer knows a browser by; none outside its table.
std::optional<std::string> passwordsOfferBundleID(PasswordsBrowser browser);

}  // namespace halvo
