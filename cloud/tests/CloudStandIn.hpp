#pragma once
// A stand-in Cloud service for tests, speaking the Cloud wire through the transport the
// client uses: it holds items, rows and parts, checks each part by its size and X-Sha256,
// answers commits with `checking` and `parts_missing`, and can be scripted per request
// (refusal words, 5xx, offline, a request that never ends). With a Cloud key it unseals
// what it holds.
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud/CloudKeyCrypto.hpp"
#include "drop/crypto/DropChunks.hpp"
#include "drop/crypto/DropKeys.hpp"
#include "platform/Task.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo::test {

class CloudStandIn final : public SyncTransport {
 public:
  struct File {
    nlohmann::json row;
    std::map<std::int64_t, std::string> parts;
  };
  struct Item {
    nlohmann::json reserve;
    std::vector<std::string> fileOrder;
    std::map<std::string, File> files;
    std::string state = "uploading";
    std::optional<std::string> manifestCt;
    bool aborted = false;
  };
  struct Seen {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;
  };
  // An answer a script gives instead of the service's own.
  using Script = std::function<std::optional<SyncTransportResult>(const Seen&)>;

  std::string uid = "uid-1";
  std::optional<nlohmann::json> key;  // the account's key record
  std::int64_t quotaBytes = 50'000'000'000;
  bool hold = false;
  std::optional<std::string> readOnly;
  std::map<std::string, Item> items;
  std::vector<Seen> seen;
  std::deque<Script> scripts;  // the front one sees each request; it stays until it answers
  int checkingAnswers = 0;      // commits answered `checking` before the item is kept
  std::set<std::string> dropPartOnCommit;  // file ids whose part 0 goes missing at the first commit
  bool keyExistsOnPut = false;
  std::function<bool(const Seen&)> hangWhen;  // requests that never end
  std::size_t filesPageSize = 1000;           // file records per listing page
  // Browser approvals as listed; a nonce posted to one in "waiting" is kept, and the
  // request moves to "revealed" with the nonce in `tabNonces` when there is one.
  std::vector<nlohmann::json> approvals;
  std::map<std::string, std::string> tabNonces;
  std::map<std::string, nlohmann::json> answers;  // request id → the body answered
  int tamperParts = 0;                        // parts answered with one bit flipped
  std::map<std::int64_t, int> tamperPart;     // part index → how many of its answers are flipped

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
    r.code = kSyncCodeNotConnected;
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
  nlohmann::json me() const;
};

}  // namespace halvo::test
