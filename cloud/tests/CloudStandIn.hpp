#pragma once
// The Cloud service for tests: the local services' own Cloud routes and database (in a
// scratch folder of the stand-in's), reached through the transport the client uses. In
// front of them a test scripts answers per request (refusal words, 5xx, offline, a request
// that never ends, damaged parts, commits still checking); behind them it reads and moves
// what the service holds. With a Cloud key it unseals what it holds. The stand-in serves
// one account: whatever session a client holds names it, a browser tab's included.
#include <deque>
#include <filesystem>
#include <memory>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/CloudKeyCrypto.hpp"
#include "drop/crypto/DropChunks.hpp"
#include "drop/crypto/DropKeys.hpp"
#include "platform/Task.hpp"
#include "services/ServiceStore.hpp"
#include "services/Services.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo::test {

class CloudStandIn final : public SyncTransport {
 public:
  // What the service holds of one item, read from its database and part files.
  struct File {
    nlohmann::json row;
    std::map<std::int64_t, std::string> parts;
  };
  struct Item {
    nlohmann::json reserve;  // the body that reserved it
    std::vector<std::string> fileOrder;
    std::map<std::string, File> files;
    std::string state = "uploading";
    std::optional<std::string> manifestCt;
  };
  struct Seen {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;
  };
  // An answer a script gives instead of the service's own.
  using Script = std::function<std::optional<SyncTransportResult>(const Seen&)>;

  CloudStandIn();
  ~CloudStandIn() override;
  // A fresh stand-in put in the place of a used one takes over its folder's removal.
  CloudStandIn(CloudStandIn&&) = default;
  CloudStandIn& operator=(CloudStandIn&&) = default;

  // ---- what a test scripts in front of the service ----
  std::optional<std::string> uid;  // the account answer's uid instead of the service's own
  bool hold = false;                // the account answer says the account is on hold
  std::vector<Seen> seen;
  std::deque<Script> scripts;  // the front one sees each request; it stays until it answers
  int checkingAnswers = 0;      // commits answered `checking` before the item is kept
  bool keyExistsOnPut = false;
  std::function<bool(const Seen&)> hangWhen;  // requests that never end
  std::size_t filesPageSize = 1000;           // file records per listing page
  int tamperParts = 0;                        // parts answered with one bit flipped
  std::map<std::int64_t, int> tamperPart;     // part index → how many of its answers are flipped
  // Requests hung by `hangWhen` end once this is called (or the stand-in ends), as a
  // connection to a killed process does: with no answer.
  void endHung();

  // ---- the service's state ----
  std::map<std::string, Item> items() const;
  std::optional<nlohmann::json> key() const;  // the account's key record
  void setKey(const nlohmann::json& record);
  // The uid the service gives the account.
  std::string accountUid() const;
  // The service's wall clock, ms since 1970 (a fixed day until a test sets one).
  // The stand-in's session is signed in again at the clock's now: sessions end a span after it.
  void setClock(std::function<std::int64_t()> nowMs) {
    *clock_ = std::move(nowMs);
    grant(session_);
  }
  // Where the service says it answers, for the public links it makes.
  void setOrigin(std::string origin) { services_->setOrigin(std::move(origin)); }
  // A request of the account's other side (a browser tab's, a web page's), answered by the
  // service behind no script: its status and its body read as JSON.
  std::pair<std::int64_t, nlohmann::json> asBrowser(const std::string& method, const std::string& path,
                                                    const nlohmann::json& body = nlohmann::json::object());
  // A Confirm token of the account for the action, as the account side issues it to a Mac
  // whose device key signed for it.
  std::string confirmToken(std::string_view action);
  // A part the service lost (its row gone, as a failed disk leaves it).
  void losePart(const std::string& fileId, std::int64_t index);
  void setManifest(const std::string& itemId, const std::string& manifestCt);
  // Every item forgotten.
  void forgetItems();

  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limit) override;

  static SyncTransportResult answer(std::int64_t status, std::string body) {
    SyncTransportResult r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  static SyncTransportResult refusal(std::int64_t status, const std::string& word, nlohmann::json more = nlohmann::json::object()) {
    more["error"] = word;
    return answer(status, more.dump());
  }
  static SyncTransportResult offline() {
    SyncTransportResult r;
    r.kind = SyncTransportResult::Case::failed;
    r.code = platform::kCallCodeNotConnected;
    r.offline = true;
    return r;
  }

  std::size_t count(const std::string& method, const std::string& pathPart) const {
    std::size_t n = 0;
    for (const auto& s : seen)
      if (s.method == method && s.path.find(pathPart) != std::string::npos) ++n;
    return n;
  }
  std::vector<std::size_t> fileBatchSizes() const {
    std::vector<std::size_t> out;
    for (const auto& s : seen)
      if (s.method == "POST" && s.path.ends_with("/files")) out.push_back(nlohmann::json::parse(s.body)["files"].size());
    return out;
  }

  // SHA-256 of each text, so a mismatch prints short.
  static std::map<std::string, std::string> digests(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : files) out[path] = sha256Hex(viewOf(bytes)).substr(0, 16) + " " + std::to_string(bytes.size());
    return out;
  }
  // One request answered at once, as a loopback server in front of the stand-in asks it
  // (no scripts, no hanging).
  SyncTransportResult take(const Seen& s) {
    seen.push_back(s);
    return handle(s);
  }
  // The plaintext of every kept file of an item, by its path ("" for a single file).
  std::map<std::string, std::string> unseal(const std::string& itemId, const CloudKey& cloudKey) const;

 private:
  SyncTransportResult handle(const Seen& s);
  SyncTransportResult served(const Seen& s);
  void grant(const std::string& session);
  // Removed last, after the database in it is closed.
  struct Folder {
    std::filesystem::path path;
    Folder() = default;
    Folder(Folder&& other) noexcept { std::swap(path, other.path); }
    Folder& operator=(Folder&& other) noexcept {
      std::swap(path, other.path);
      return *this;
    }
    ~Folder() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  };
  Folder folder_;
  std::unique_ptr<services::ServiceStore> store_;
  std::unique_ptr<services::Services> services_;
  std::int64_t account_ = 0;
  std::string session_;
  std::shared_ptr<std::function<std::int64_t()>> clock_ = std::make_shared<std::function<std::int64_t()>>();
  std::shared_ptr<std::vector<platform::Completion<SyncTransportResult>>> hung_ =
      std::make_shared<std::vector<platform::Completion<SyncTransportResult>>>();
};

}  // namespace halvo::test
