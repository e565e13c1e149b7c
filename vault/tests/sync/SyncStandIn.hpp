#pragma once
// A stand-in for the sync service, with the bytes the real one speaks: item rows by
// revision with conflicts, a sequence cursor, a horizon that asks for a full resync, a
// row limit; single-use challenges, vault creation (`vault_exists`), device tokens
// checked on "Halvo-Device", the signed log with its head (`head_mismatch`), recovery by
// proof and join; operation-id replays on every stored POST ("halvo-replayed: 1", or the
// outcome lost), and per-request faults. It checks no signatures: the devices do. Reached in process as a
// `SyncTransport`, or over loopback HTTP through `reply`.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/BytesOrder.hpp"
#include "platform/Task.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"
#include "platform/crypto/Hash.hpp"
#include "vault/sync/SyncItemsPage.hpp"
#include "vault/sync/SyncLogEntry.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo::testing {

class SyncStandIn final : public SyncTransport {
 public:
  enum class Fault {
    stall,          // no answer in time: a timeout, nothing applied
    dropBefore,     // the connection breaks before the server applies the request
    dropAfter,      // the server applies it, then the connection breaks
    reorder,        // a page's first two rows swapped
    duplicate,      // the request arrives twice; the client hears the second answer
    corruptByte,    // the answer's first byte flipped
    corruptField,   // the page's cursor written as a text
    outcomeLost,    // a replayed operation whose outcome the server no longer knows
  };

  struct Sent {
    std::string method;
    std::string path;  // with the query
    std::map<std::string, std::string> headers;
    std::string body;
  };

  // The service's clock for the time it stamps on a written row (ms); 1 when unset.
  std::function<std::int64_t()> now;

  // ---- the script ----
  void fault(Fault f) {
    std::lock_guard lock(mutex_);
    faults_.push_back(f);
  }
  // Refuse the next request with this status and JSON body.
  void refuseNext(int status, std::string body) {
    std::lock_guard lock(mutex_);
    refusals_.push_back({status, std::move(body)});
  }
  // A fault for the next request to this route only.
  void faultNextOn(std::string method, std::string route, Fault f) {
    std::lock_guard lock(mutex_);
    routeFaults_.push_back({std::move(method), std::move(route), f});
  }
  // The revealed nonce as the service hands it on, one byte flipped.
  void tamperRevealedNonce(const Bytes& requestId) {
    std::lock_guard lock(mutex_);
    auto& e = enrollments_.at(base64URLEncode(requestId));
    if (e.nonceN && !e.nonceN->empty()) (*e.nonceN)[0] ^= 1;
  }
  // Refuse the next request to this route (path without its query).
  void refuseNextOn(std::string method, std::string route, int status, std::string body) {
    std::lock_guard lock(mutex_);
    routeRefusals_.push_back({std::move(method), std::move(route), status, std::move(body)});
  }
  // Another Mac's vault, created before this one asks.
  void seedVault(const Bytes& vaultId, VaultJSON genesis) {
    std::lock_guard lock(mutex_);
    auto& v = vaults_[base64URLEncode(vaultId)];
    appendEntry(v, std::move(genesis));
  }
  std::vector<VaultJSON> logEntries(const Bytes& vaultId) const {
    std::lock_guard lock(mutex_);
    auto it = vaults_.find(base64URLEncode(vaultId));
    return it == vaults_.end() ? std::vector<VaultJSON>{} : it->second.entries;
  }
  std::vector<VaultJSON> envelopes(const Bytes& vaultId) const {
    std::lock_guard lock(mutex_);
    auto it = vaults_.find(base64URLEncode(vaultId));
    return it == vaults_.end() ? std::vector<VaultJSON>{} : it->second.envelopes;
  }
  std::size_t vaultCount() const {
    std::lock_guard lock(mutex_);
    return vaults_.size();
  }
  // The SHA-256 of the device's claimed token, or empty.
  Bytes tokenHash(const Bytes& vaultId, const Bytes& deviceId) const {
    std::lock_guard lock(mutex_);
    auto it = vaults_.find(base64URLEncode(vaultId));
    if (it == vaults_.end()) return {};
    auto t = it->second.tokens.find(base64URLEncode(deviceId));
    return t == it->second.tokens.end() ? Bytes{} : t->second;
  }
  // ---- enrollment, as a trusted Mac would move it ----
  struct Enrollment {
    std::string state = "open";
    std::string commit, model;
    std::int64_t platform = 0;
    std::optional<Bytes> nonceA, headHash;
    std::optional<std::uint64_t> headSeq;
    std::optional<Bytes> record, nonceN;  // revealed
    std::int64_t createdAt = 1'767'225'600'000;  // by the stand-in's clock when it has one
  };
  void acceptEnrollment(const Bytes& requestId, Bytes nonceA, std::uint64_t headSeq, Bytes headHash) {
    std::lock_guard lock(mutex_);
    auto& e = enrollments_.at(base64URLEncode(requestId));
    e.state = "accepted";
    e.nonceA = std::move(nonceA);
    e.headSeq = headSeq;
    e.headHash = std::move(headHash);
  }
  // Serves other values than those accepted (a server that swaps them).
  void swapEnrollmentValues(const Bytes& requestId, std::optional<Bytes> nonceA, std::optional<std::uint64_t> headSeq) {
    std::lock_guard lock(mutex_);
    auto& e = enrollments_.at(base64URLEncode(requestId));
    if (nonceA) e.nonceA = *nonceA;
    if (headSeq) e.headSeq = *headSeq;
  }
  void setEnrollmentState(const Bytes& requestId, std::string state) {
    std::lock_guard lock(mutex_);
    enrollments_.at(base64URLEncode(requestId)).state = std::move(state);
  }
  std::optional<Enrollment> enrollment(const Bytes& requestId) const {
    std::lock_guard lock(mutex_);
    auto it = enrollments_.find(base64URLEncode(requestId));
    return it == enrollments_.end() ? std::nullopt : std::optional(it->second);
  }

  // A device token as if claimed (for Macs a test adds to the log by hand).
  void giveToken(const Bytes& vaultId, const Bytes& deviceId, const Bytes& token) {
    std::lock_guard lock(mutex_);
    vaults_[base64URLEncode(vaultId)].tokens[base64URLEncode(deviceId)] = platform::sha256(token);
  }
  // An item's stored blob damaged on the server.
  void corruptBlob(const Bytes& itemId) {
    std::lock_guard lock(mutex_);
    auto& blob = rows_.at(itemId).row.blob;
    blob[blob.size() / 2] ^= 0x01;
  }
  std::vector<VaultRow> allRows() const {
    std::lock_guard lock(mutex_);
    std::vector<VaultRow> out;
    for (const auto& [id, r] : rows_) out.push_back(r.row);
    return out;
  }
  // An envelope a trusted Mac left for another.
  void putEnvelope(const Bytes& vaultId, VaultJSON envelope) {
    std::lock_guard lock(mutex_);
    vaults_[base64URLEncode(vaultId)].envelopes.push_back(std::move(envelope));
  }
  // Every envelope, whatever its recipient, goes to whoever asks (a server that
  // misroutes).
  void setEnvelopesUnfiltered(bool on) {
    std::lock_guard lock(mutex_);
    unfiltered_ = on;
  }

  // Log pages hold at most this many entries.
  void setLogPageCap(std::size_t cap) {
    std::lock_guard lock(mutex_);
    logPageCap_ = cap;
  }

  void setHorizon(std::uint64_t horizon) {
    std::lock_guard lock(mutex_);
    horizon_ = horizon;
  }
  // Rows served per page at most, whatever the client asks.
  void setPageCap(std::size_t cap) {
    std::lock_guard lock(mutex_);
    pageCap_ = cap;
  }
  void setRowLimit(std::size_t limit, std::int64_t rowsFreeAt) {
    std::lock_guard lock(mutex_);
    rowLimit_ = limit;
    rowsFreeAt_ = rowsFreeAt;
  }
  // The server forgets an item (a purge the client never heard of).
  void forget(const Bytes& itemId) {
    std::lock_guard lock(mutex_);
    rows_.erase(itemId);
  }
  // Serves an item again at an older revision than the one the clients hold.
  void rollBack(const Bytes& itemId, std::uint64_t revision) {
    std::lock_guard lock(mutex_);
    auto& r = rows_.at(itemId);
    r.row.revision = revision;
    r.seq = ++seq_;
  }
  // A row written by someone else, served as it stands.
  void put(SyncItemRow row) {
    std::lock_guard lock(mutex_);
    row.seq = ++seq_;
    rows_[row.row.itemId] = std::move(row);
  }

  // ---- what happened ----
  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<Sent> sentTo(const std::string& method, const std::string& path) const {
    std::vector<Sent> out;
    for (auto& s : sent())
      if (s.method == method && s.path.substr(0, s.path.find('?')) == path) out.push_back(s);
    return out;
  }
  std::size_t rowCount() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
  }
  std::uint64_t lastSeq() const {
    std::lock_guard lock(mutex_);
    return seq_;
  }
  std::optional<VaultRow> row(const Bytes& id) const {
    std::lock_guard lock(mutex_);
    auto it = rows_.find(id);
    return it == rows_.end() ? std::nullopt : std::optional(it->second.row);
  }
  std::size_t appliedPushes() const {
    std::lock_guard lock(mutex_);
    return applied_;
  }

  // ---- the exchange ----
  struct Reply {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
    bool dropped = false;
    bool timedOut = false;
  };

  Reply reply(const std::string& method, const std::string& path, const std::map<std::string, std::string>& headers,
              const std::string& body) {
    std::lock_guard lock(mutex_);
    sent_.push_back({method, path, headers, body});
    std::optional<Fault> f;
    const std::string routeOfPath = path.substr(0, path.find('?'));
    for (auto it = routeFaults_.begin(); it != routeFaults_.end(); ++it)
      if (it->method == method && it->route == routeOfPath) {
        f = it->fault;
        routeFaults_.erase(it);
        break;
      }
    if (!f && !faults_.empty()) {
      f = faults_.front();
      faults_.pop_front();
    }
    if (f == Fault::stall) return Reply{0, {}, {}, false, true};
    if (f == Fault::dropBefore) return Reply{0, {}, {}, true, false};
    if (!refusals_.empty()) {
      auto [status, text] = refusals_.front();
      refusals_.pop_front();
      return Reply{status, text, {}, false, false};
    }
    std::string route = path.substr(0, path.find('?'));
    for (auto it = routeRefusals_.begin(); it != routeRefusals_.end(); ++it)
      if (it->method == method && it->route == route) {
        Reply refused = json(it->status, it->body);
        routeRefusals_.erase(it);
        return refused;
      }
    if (!header(headers, "authorization").starts_with("Bearer ")) return json(401, R"({"error":"unauthorized"})");
    Reply out;
    const std::string opId = header(headers, "halvo-op");
    if (method == "POST" && route != "/v1/items" && !opId.empty()) {
      if (auto seen = replays_.find(opId); seen != replays_.end()) {
        Reply again = f == Fault::outcomeLost ? json(200, R"({"replayed":"outcome_lost"})") : seen->second;
        again.headers["halvo-replayed"] = "1";
        return again;
      }
    }
    if (method == "GET" && route == "/v1/items") {
      out = pull(path, f);
    } else if (method == "POST" && route == "/v1/items") {
      if (header(headers, "halvo-device").empty()) return json(401, R"({"error":"device_unknown"})");
      out = push(opId, body, f, epochOf(headers));
      if (f == Fault::duplicate) out = push(opId, body, std::nullopt, epochOf(headers));
    } else if (method == "POST" && route == "/v1/challenges") {
      out = challenge(body);
    } else if (method == "POST" && route == "/v1/vault") {
      out = createVault(body);
    } else if (method == "POST" && route == "/v1/device/token") {
      out = claimToken(body);
    } else if (method == "POST" && route == "/v1/recovery/prove") {
      out = proveRecovery(body);
    } else if (method == "POST" && route == "/v1/recovery/join") {
      out = recoveryJoin(body);
    } else if (method == "GET" && route == "/v1/enroll") {
      if (!deviceVault(headers)) return json(401, R"({"error":"device_unknown"})");
      out = enrollList();
    } else if (method == "POST" && route == "/v1/enroll") {
      out = enrollRequest(body);
    } else if (route.starts_with("/v1/enroll/")) {
      if ((route.ends_with("/accept") || route.ends_with("/deny")) && !deviceVault(headers))
        return json(401, R"({"error":"device_unknown"})");
      out = enrollRoute(method, route, body);
    } else if (method == "GET" && route == "/v1/vault") {
      out = status();
    } else if (method == "POST" && route == "/v1/reset/email") {
      out = resetEmail();
    } else if (method == "POST" && route == "/v1/reset/cancel") {
      if (!deviceVault(headers)) return json(401, R"({"error":"device_unknown"})");
      const bool was = pendingResetAt_.has_value();
      pendingResetAt_.reset();
      out = json(200, was ? R"({"cancelled":true})" : R"({"cancelled":false})");
    } else if (method == "GET" && route == "/v1/items/old") {
      out = oldItems(path);
    } else if (method == "GET" && route == "/v1/envelopes") {
      out = envelopesFor(headers);
    } else if (method == "GET" && route == "/v1/log") {
      out = logPage(path);
    } else if (method == "POST" && route == "/v1/log") {
      out = append(headers, body);
    } else {
      return json(404, R"({"error":"not_found"})");
    }
    if (method == "POST" && route != "/v1/items" && !opId.empty() && out.status < 500) replays_[opId] = out;
    if (f == Fault::dropAfter) return Reply{0, {}, {}, true, false};
    if (f == Fault::corruptByte && !out.body.empty()) out.body[0] ^= 0x01;  // "{" becomes "z"
    return out;
  }

  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limitBytes) override {
    std::string path = request.url.substr(request.url.find('/', request.url.find("://") + 3));
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : request.headers) headers[lower(name)] = value;
    Reply r = reply(request.method, path, headers, request.body.value_or(""));
    SyncTransportResult result;
    if (r.dropped || r.timedOut) {
      result.kind = SyncTransportResult::Case::failed;
      result.code = r.timedOut ? kSyncCodeTimedOut : kSyncCodeConnectionLost;
      result.offline = isSyncOfflineCode(result.code);
      co_return result;
    }
    if (static_cast<std::int64_t>(r.body.size()) > limitBytes) {
      result.kind = SyncTransportResult::Case::rejected;
      result.rejection.kind = SyncTransportRejection::Case::responseTooLarge;
      result.rejection.limit = limitBytes;
      result.rejection.declared = static_cast<std::int64_t>(r.body.size());
      co_return result;
    }
    result.status = r.status;
    result.headers = r.headers;
    result.body = std::move(r.body);
    co_return result;
  }

 private:
  static std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  static std::string header(const std::map<std::string, std::string>& headers, const std::string& name) {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  static Reply json(int status, std::string body) { return Reply{status, std::move(body), {}, false, false}; }
  static std::uint64_t query(const std::string& path, const std::string& name) {
    auto at = path.find(name + "=");
    if (at == std::string::npos) return 0;
    return std::stoull(path.substr(at + name.size() + 1));
  }

  Reply pull(const std::string& path, std::optional<Fault> f) {
    std::uint64_t since = query(path, "since");
    std::size_t limit = std::min<std::size_t>(query(path, "limit"), pageCap_);
    if (since > 0 && since < horizon_)
      return json(409, R"({"error":"resync_required","horizonSeq":)" + std::to_string(horizon_) + "}");
    std::vector<const SyncItemRow*> found;
    for (const auto& [id, r] : rows_)
      if (r.seq > since) found.push_back(&r);
    std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->seq < b->seq; });
    bool more = found.size() > limit;
    if (more) found.resize(limit);
    std::uint64_t cursor = found.empty() ? std::max(since, seq_) : found.back()->seq;
    VaultJSON::Array items;
    for (auto* r : found) items.push_back(r->json());
    if (f == Fault::reorder && items.size() >= 2) std::swap(items[0], items[1]);
    VaultJSON page = VaultJSON::object({{"items", VaultJSON::array(std::move(items))},
                                        {"cursor", f == Fault::corruptField
                                                       ? VaultJSON::text(std::to_string(cursor))
                                                       : VaultJSON::integer(static_cast<std::int64_t>(cursor))},
                                        {"more", VaultJSON::boolean(more)}});
    return json(200, page.encodedString());
  }

  // The epoch the device's vault is at, as its newest envelope names it; 0 when unknown.
  std::uint32_t epochOf(const std::map<std::string, std::string>& headers) {
    Vault* v = deviceVault(headers);
    std::int64_t epoch = 0;
    if (v)
      for (const auto& e : v->envelopes)
        if (const VaultJSON* n = e.member("epoch"); n && n->asInt()) epoch = std::max(epoch, *n->asInt());
    return static_cast<std::uint32_t>(epoch);
  }

  // A change sealed under an epoch older than the vault's is refused with epoch_old.
  Reply push(const std::string& opId, const std::string& body, std::optional<Fault> f, std::uint32_t vaultEpoch = 0) {
    if (auto seen = replays_.find(opId); seen != replays_.end()) {
      Reply again = f == Fault::outcomeLost ? json(200, R"({"replayed":"outcome_lost"})") : seen->second;
      again.headers["halvo-replayed"] = "1";
      return again;
    }
    auto parsed = VaultJSON::parse(std::string_view(body));
    const VaultJSON* ops = parsed ? parsed->member("ops") : nullptr;
    if (!ops || !ops->asArray()) return json(400, R"({"error":"invalid"})");
    VaultJSON::Array results;
    bool limited = false;
    for (const auto& op : *ops->asArray()) {
      auto id = *base64URLDecode(*op.member("itemId")->asString());
      auto base = static_cast<std::uint64_t>(*op.member("baseRevision")->asInt());
      auto blob = *base64URLDecode(*op.member("blob")->asString());
      std::string state = *op.member("state")->asString();
      auto it = rows_.find(id);
      if (const std::uint32_t sealedAt = blob.size() >= 5 ? bigEndianUInt32(blob, 1) : 1; sealedAt < vaultEpoch) {
        results.push_back(VaultJSON::object({{"itemId", VaultJSON::text(base64URLEncode(id))},
                                             {"result", VaultJSON::text("refused")},
                                             {"reason", VaultJSON::text("epoch_old")}}));
        continue;
      }
      std::uint64_t current = it == rows_.end() ? 0 : it->second.row.revision;
      auto idText = VaultJSON::text(base64URLEncode(id));
      if (base != current) {
        VaultJSON::Object answer{{"itemId", idText}, {"result", VaultJSON::text("conflict")}};
        if (it != rows_.end()) answer.emplace_back("current", it->second.json());
        results.push_back(VaultJSON::object(std::move(answer)));
        continue;
      }
      if (it == rows_.end() && rows_.size() >= rowLimit_) {
        limited = true;
        results.push_back(VaultJSON::object(
            {{"itemId", idText}, {"result", VaultJSON::text("refused")}, {"reason", VaultJSON::text("limit_rows")}}));
        continue;
      }
      SyncItemRow row;
      row.row.itemId = id;
      row.row.revision = current + 1;
      row.row.epoch = blob.size() >= 5 ? bigEndianUInt32(blob, 1) : 1;
      row.row.blob = blob;
      row.row.state = state == "trashed" ? VaultRowState::trashed
                      : state == "tombstone" ? VaultRowState::tombstone
                                             : VaultRowState::live;
      row.row.writtenAt = now ? now() : 1;
      row.seq = ++seq_;
      rows_[id] = row;
      results.push_back(VaultJSON::object({{"itemId", idText},
                                           {"result", VaultJSON::text("ok")},
                                           {"revision", VaultJSON::integer(static_cast<std::int64_t>(row.row.revision))}}));
    }
    VaultJSON::Object answer{{"results", VaultJSON::array(std::move(results))}};
    if (limited) answer.emplace_back("rowsFreeAt", VaultJSON::integer(rowsFreeAt_));
    Reply out = json(200, VaultJSON::object(std::move(answer)).encodedString());
    if (!opId.empty()) replays_[opId] = out;
    ++applied_;
    return out;
  }

  struct RouteRefusal {
    std::string method, route;
    int status = 400;
    std::string body;
  };
  struct Vault {
    std::vector<VaultJSON> entries;
    std::vector<Bytes> hashes;
    std::vector<VaultJSON> envelopes;
    std::map<std::string, Bytes> tokens;  // device id (base64url) → token hash
  };
  struct Challenge {
    std::string purpose;
    bool used = false;
  };

  static std::string text(const VaultJSON* v) {
    const std::string* s = v ? v->asString() : nullptr;
    return s ? *s : std::string();
  }
  static std::string queryText(const std::string& path, const std::string& name) {
    auto at = path.find(name + "=");
    if (at == std::string::npos) return {};
    auto end = path.find('&', at);
    return path.substr(at + name.size() + 1, end == std::string::npos ? std::string::npos : end - at - name.size() - 1);
  }
  static VaultJSON headJSON(const Vault& v) {
    return SyncHead{v.entries.size() - 1, v.hashes.back()}.json();
  }
  static void appendEntry(Vault& v, VaultJSON entry) {
    auto parsed = SyncLogEntry::fromJSON(entry);
    v.hashes.push_back(parsed ? parsed->body.hash : Bytes(32, 0));
    v.entries.push_back(std::move(entry));
  }
  // A claim names a challenge this service handed out for tokens and nobody used.
  bool takeChallenge(const VaultJSON* claim, const std::string& purpose) {
    auto it = challenges_.find(text(claim ? claim->member("challengeId") : nullptr));
    if (it == challenges_.end() || it->second.used || it->second.purpose != purpose) return false;
    it->second.used = true;
    return true;
  }
  void keepToken(Vault& v, const VaultJSON& claim) {
    auto hash = base64URLDecode(text(claim.member("tokenHash")));
    v.tokens[text(claim.member("deviceId"))] = hash.value_or(Bytes{});
  }

  Reply challenge(const std::string& body) {
    auto parsed = VaultJSON::parse(std::string_view(body));
    std::string purpose = parsed ? text(parsed->member("purpose")) : std::string();
    if (purpose.empty()) return json(400, R"({"error":"invalid","detail":"purpose"})");
    ++challengeCount_;
    Bytes id(16, 0), value(32, 0);
    for (int i = 0; i < 8; ++i) id[i] = static_cast<std::uint8_t>(challengeCount_ >> (8 * i));
    value = platform::sha256(id);
    challenges_[base64URLEncode(id)] = {purpose, false};
    return json(200, VaultJSON::object({{"challengeId", VaultJSON::text(base64URLEncode(id))},
                                        {"challenge", VaultJSON::text(base64URLEncode(value))}})
                         .encodedString());
  }

  Reply createVault(const std::string& body) {
    auto parsed = VaultJSON::parse(std::string_view(body));
    if (!parsed) return json(400, R"({"error":"invalid"})");
    const std::string vaultId = text(parsed->member("vaultId"));
    const VaultJSON* entry = parsed->member("entry");
    const VaultJSON* envelopes = parsed->member("envelopes");
    const VaultJSON* claim = parsed->member("claim");
    if (vaultId.empty() || !entry || !envelopes || !envelopes->asArray() || !claim)
      return json(400, R"({"error":"invalid"})");
    if (vaults_.contains(vaultId)) return json(409, R"({"error":"vault_exists"})");
    if (!takeChallenge(claim, "token")) return json(409, R"({"error":"challenge_expired"})");
    Vault& v = vaults_[vaultId];
    appendEntry(v, *entry);
    v.envelopes = *envelopes->asArray();
    keepToken(v, *claim);
    return json(200, VaultJSON::object({{"head", headJSON(v)}}).encodedString());
  }

  Reply claimToken(const std::string& body) {
    auto parsed = VaultJSON::parse(std::string_view(body));
    const VaultJSON* claim = parsed ? parsed->member("claim") : nullptr;
    if (!claim) return json(400, R"({"error":"invalid","detail":"claim"})");
    if (!takeChallenge(claim, "token")) return json(409, R"({"error":"challenge_expired"})");
    // The device's vault: the one whose log adds it.
    auto device = base64URLDecode(text(claim->member("deviceId")));
    for (auto& [id, v] : vaults_)
      for (const auto& e : v.entries) {
        auto entry = SyncLogEntry::fromJSON(e);
        if (device && entry && entry->body.payload.record && entry->body.payload.record->deviceId == *device) {
          keepToken(v, *claim);
          return json(200, "{}");
        }
      }
    return json(403, R"({"error":"device_unknown"})");
  }

  // The account's vault (the stand-in serves one account). The proof's signature is not
  // checked here; its challenge is single use and names the join that may follow.
  Reply proveRecovery(const std::string& body) {
    auto parsed = VaultJSON::parse(std::string_view(body));
    if (!parsed || vaults_.empty()) return json(404, R"({"error":"no_vault"})");
    const std::string id = text(parsed->member("challengeId"));
    if (!takeChallenge(&*parsed, "recovery")) return json(409, R"({"error":"challenge_expired"})");
    provenRecovery_.insert(id);
    const std::string recipient = base64URLEncode(SyncParty::recovery().bytes());
    VaultJSON::Array sealed;
    for (const auto& e : vaults_.begin()->second.envelopes)
      if (text(e.member("recipient")) == recipient) sealed.push_back(e);
    ++proofs_;
    return json(200, VaultJSON::object({{"envelopes", VaultJSON::array(std::move(sealed))},
                                        {"recoveringUntil", VaultJSON::integer(recoveringUntil_)}})
                         .encodedString());
  }
  Reply recoveryJoin(const std::string& body) {
    auto parsed = VaultJSON::parse(std::string_view(body));
    if (!parsed || vaults_.empty()) return json(404, R"({"error":"no_vault"})");
    Vault& v = vaults_.begin()->second;
    const VaultJSON* expected = parsed->member("expectedHead");
    const VaultJSON* entries = parsed->member("entries");
    const VaultJSON* envelopes = parsed->member("envelopes");
    const VaultJSON* claim = parsed->member("claim");
    auto head = expected ? SyncHead::fromJSON(*expected) : std::nullopt;
    if (!head || !entries || !entries->asArray() || !envelopes || !envelopes->asArray() || !claim)
      return json(400, R"({"error":"invalid"})");
    auto proven = provenRecovery_.find(text(parsed->member("recoveryChallengeId")));
    if (proven == provenRecovery_.end()) return json(409, R"({"error":"challenge_expired"})");
    if (head->seq != v.entries.size() - 1 || head->hash != v.hashes.back())
      return json(409, VaultJSON::object({{"error", VaultJSON::text("head_mismatch")}, {"head", headJSON(v)}})
                           .encodedString());
    if (!takeChallenge(claim, "token")) return json(409, R"({"error":"challenge_expired"})");
    provenRecovery_.erase(proven);
    for (const auto& e : *entries->asArray()) {
      appendEntry(v, e);
      auto entry = SyncLogEntry::fromJSON(e);
      if (entry && entry->body.payload.kind == SyncPayload::Case::removeDevice)
        v.tokens.erase(base64URLEncode(entry->body.payload.deviceId));
    }
    for (const auto& e : *envelopes->asArray()) v.envelopes.push_back(e);
    keepToken(v, *claim);
    ++recoveryJoins_;
    return json(200, VaultJSON::object({{"head", headJSON(v)}}).encodedString());
  }

 public:
  std::size_t appliedRecoveryJoins() const {
    std::lock_guard lock(mutex_);
    return recoveryJoins_;
  }
  std::size_t appliedProofs() const {
    std::lock_guard lock(mutex_);
    return proofs_;
  }

 private:
  std::set<std::string> provenRecovery_;
  std::size_t recoveryJoins_ = 0, proofs_ = 0;
  std::int64_t recoveringUntil_ = 1'767'225'600'000 + 86'400'000;

  Reply enrollList() {
    VaultJSON::Array list;
    for (const auto& [id, e] : enrollments_) {
      VaultJSON::Object r{{"requestId", VaultJSON::text(id)},
                          {"commit", VaultJSON::text(e.commit)},
                          {"platform", VaultJSON::integer(e.platform)},
                          {"model", VaultJSON::text(e.model)},
                          {"createdAt", VaultJSON::integer(e.createdAt)},
                          {"state", VaultJSON::text(e.state)}};
      if (e.record) r.emplace_back("record", VaultJSON::text(base64URLEncode(*e.record)));
      if (e.nonceN) r.emplace_back("nonceN", VaultJSON::text(base64URLEncode(*e.nonceN)));
      list.push_back(VaultJSON::object(std::move(r)));
    }
    return json(200, VaultJSON::object({{"requests", VaultJSON::array(std::move(list))}}).encodedString());
  }

 public:
  std::size_t appliedAccepts() const {
    std::lock_guard lock(mutex_);
    return accepts_;
  }
  std::size_t appliedDenies() const {
    std::lock_guard lock(mutex_);
    return denies_;
  }

 private:
  std::size_t accepts_ = 0, denies_ = 0;

  Reply enrollRequest(const std::string& body) {
    auto parsed = VaultJSON::parse(std::string_view(body));
    const std::string id = parsed ? text(parsed->member("requestId")) : std::string();
    if (id.empty()) return json(400, R"({"error":"invalid"})");
    Enrollment& e = enrollments_[id];
    e.commit = text(parsed->member("commit"));
    e.model = text(parsed->member("model"));
    const VaultJSON* platform = parsed->member("platform");
    e.platform = platform && platform->asInt() ? *platform->asInt() : 0;
    if (now) e.createdAt = now();
    return json(200, R"({"expiresAt":)" + std::to_string(enrollExpiresAt_) + "}");
  }

  Reply enrollRoute(const std::string& method, const std::string& route, const std::string& body) {
    std::string rest = route.substr(std::string("/v1/enroll/").size());
    std::string id = rest.substr(0, rest.find('/'));
    std::string action = rest.find('/') == std::string::npos ? std::string() : rest.substr(rest.find('/') + 1);
    auto it = enrollments_.find(id);
    if (it == enrollments_.end()) return json(404, R"({"error":"not_found"})");
    Enrollment& e = it->second;
    if (method == "GET" && action.empty()) {
      VaultJSON::Object answer{{"state", VaultJSON::text(e.state)}};
      if (e.nonceA) answer.emplace_back("nonceA", VaultJSON::text(base64URLEncode(*e.nonceA)));
      if (e.headSeq) answer.emplace_back("headSeq", VaultJSON::integer(static_cast<std::int64_t>(*e.headSeq)));
      if (e.headHash) answer.emplace_back("headHash", VaultJSON::text(base64URLEncode(*e.headHash)));
      return json(200, VaultJSON::object(std::move(answer)).encodedString());
    }
    if (method == "POST" && action == "accept") {
      if (e.state != "open") return json(409, R"({"error":"request_state"})");
      auto parsed = VaultJSON::parse(std::string_view(body));
      const VaultJSON* seq = parsed ? parsed->member("headSeq") : nullptr;
      e.nonceA = base64URLDecode(parsed ? text(parsed->member("nonceA")) : std::string());
      e.headHash = base64URLDecode(parsed ? text(parsed->member("headHash")) : std::string());
      e.headSeq = seq && seq->asInt() ? std::optional(static_cast<std::uint64_t>(*seq->asInt())) : std::nullopt;
      e.state = "accepted";
      ++accepts_;
      return json(200, "{}");
    }
    if (method == "POST" && action == "deny") {
      if (e.state == "approved") return json(409, R"({"error":"request_state"})");
      e.state = "denied";
      ++denies_;
      return json(200, "{}");
    }
    if (method == "POST" && action == "reveal") {
      if (e.state != "accepted") return json(409, R"({"error":"invalid","detail":"state"})");
      auto parsed = VaultJSON::parse(std::string_view(body));
      e.record = base64URLDecode(parsed ? text(parsed->member("record")) : std::string());
      e.nonceN = base64URLDecode(parsed ? text(parsed->member("nonceN")) : std::string());
      e.state = "revealed";
      ++reveals_;
      return json(200, "{}");
    }
    return json(404, R"({"error":"not_found"})");
  }

 public:
  std::size_t appliedReveals() const {
    std::lock_guard lock(mutex_);
    return reveals_;
  }
  void setEnrollExpiresAt(std::int64_t at) {
    std::lock_guard lock(mutex_);
    enrollExpiresAt_ = at;
  }

 private:
  std::map<std::string, Enrollment> enrollments_;
  std::size_t reveals_ = 0;
  std::int64_t enrollExpiresAt_ = 1'767'225'600'000 + 900'000;

  Reply logPage(const std::string& path) {
    auto it = vaults_.find(queryText(path, "vault"));
    if (it == vaults_.end()) return json(404, R"({"error":"no_vault"})");
    const Vault& v = it->second;
    std::uint64_t since = query(path, "since");
    VaultJSON::Array page;
    for (std::uint64_t seq = since; seq < v.entries.size() && page.size() < logPageCap_; ++seq)
      page.push_back(v.entries[seq]);
    bool more = since + page.size() < v.entries.size();
    return json(200, VaultJSON::object({{"entries", VaultJSON::array(std::move(page))},
                                        {"head", headJSON(v)},
                                        {"more", VaultJSON::boolean(more)}})
                         .encodedString());
  }

  // The device must be one with a claimed token in some vault.
  Vault* deviceVault(const std::map<std::string, std::string>& headers) {
    const std::string device = header(headers, "halvo-device");
    auto dot = device.find('.');
    if (dot == std::string::npos) return nullptr;
    auto token = base64URLDecode(device.substr(dot + 1));
    if (!token) return nullptr;
    for (auto& [id, v] : vaults_) {
      auto t = v.tokens.find(device.substr(0, dot));
      if (t != v.tokens.end() && t->second == platform::sha256(*token)) return &v;
    }
    return nullptr;
  }

  static constexpr std::int64_t kResetDelayMs = 7 * 86'400'000;
  Reply status() {
    if (vaults_.empty()) return json(200, R"({"state":"none"})");
    const auto& [id, v] = *vaults_.begin();
    std::uint32_t epoch = 1;
    for (const auto& e : v.entries)
      if (auto entry = SyncLogEntry::fromJSON(e)) {
        const auto& p = entry->body.payload;
        if (p.kind == SyncPayload::Case::genesis || p.kind == SyncPayload::Case::rotate) epoch = p.epoch;
      }
    std::map<std::uint32_t, std::int64_t> counts;
    for (const auto& [rowId, r] : rows_) ++counts[r.row.epoch];
    VaultJSON::Object epochCounts;
    for (const auto& [e, n] : counts) epochCounts.emplace_back(std::to_string(e), VaultJSON::integer(n));
    VaultJSON::Object answer{{"state", VaultJSON::text("active")},
                             {"vaultId", VaultJSON::text(id)},
                             {"head", headJSON(v)},
                             {"epoch", VaultJSON::integer(epoch)},
                             {"liveEpochs", VaultJSON::array({VaultJSON::integer(epoch)})},
                             {"epochCounts", VaultJSON::object(std::move(epochCounts))}};
    if (pendingResetAt_)
      answer.emplace_back("pendingReset", VaultJSON::object({{"requestedAt", VaultJSON::integer(*pendingResetAt_)},
                                                             {"executeAt", VaultJSON::integer(*pendingResetAt_ + kResetDelayMs)}}));
    return json(200, VaultJSON::object(std::move(answer)).encodedString());
  }
  Reply resetEmail() {
    if (pendingResetAt_)
      return json(200, VaultJSON::object({{"pendingReset", VaultJSON::object({{"requestedAt", VaultJSON::integer(*pendingResetAt_)}})}})
                           .encodedString());
    pendingResetAt_ = resetRequestedAt_;
    ++resetEmails_;
    return json(200, R"({"sentTo":"j***@example.com"})");
  }

 public:
  std::size_t resetEmailsSent() const {
    std::lock_guard lock(mutex_);
    return resetEmails_;
  }

 private:
  std::optional<std::int64_t> pendingResetAt_;
  std::int64_t resetRequestedAt_ = 1'767'225'600'000;
  std::size_t resetEmails_ = 0;

  Reply oldItems(const std::string& path) {
    const std::uint64_t below = query(path, "below");
    const std::size_t limit = query(path, "limit");
    const std::string after = queryText(path, "after");
    std::vector<std::pair<std::string, const SyncItemRow*>> old;
    for (const auto& [id, r] : rows_)
      if (r.row.epoch < below) old.push_back({base64URLEncode(id), &r});
    std::sort(old.begin(), old.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    VaultJSON::Array items;
    std::size_t afterCount = 0;
    for (const auto& [text, r] : old) {
      if (!after.empty() && !(text > after)) continue;
      ++afterCount;
      if (items.size() < limit) items.push_back(r->json());
    }
    return json(200, VaultJSON::object({{"items", VaultJSON::array(std::move(items))},
                                        {"total", VaultJSON::integer(static_cast<std::int64_t>(old.size()))},
                                        {"more", VaultJSON::boolean(afterCount > limit)}})
                         .encodedString());
  }

  Reply envelopesFor(const std::map<std::string, std::string>& headers) {
    Vault* v = deviceVault(headers);
    if (!v) return json(401, R"({"error":"device_unknown"})");
    const std::string device = header(headers, "halvo-device");
    auto id = base64URLDecode(device.substr(0, device.find('.')));
    const std::string recipient = base64URLEncode(SyncParty::device(id.value_or(Bytes{})).bytes());
    VaultJSON::Array mine;
    for (const auto& e : v->envelopes)
      if (unfiltered_ || text(e.member("recipient")) == recipient) mine.push_back(e);
    return json(200, VaultJSON::object({{"envelopes", VaultJSON::array(std::move(mine))}}).encodedString());
  }

  Reply append(const std::map<std::string, std::string>& headers, const std::string& body) {
    Vault* v = deviceVault(headers);
    if (!v) return json(401, R"({"error":"device_unknown"})");
    auto parsed = VaultJSON::parse(std::string_view(body));
    const VaultJSON* expected = parsed ? parsed->member("expectedHead") : nullptr;
    const VaultJSON* entries = parsed ? parsed->member("entries") : nullptr;
    const VaultJSON* envelopes = parsed ? parsed->member("envelopes") : nullptr;
    auto head = expected ? SyncHead::fromJSON(*expected) : std::nullopt;
    if (!head || !entries || !entries->asArray()) return json(400, R"({"error":"invalid"})");
    if (head->seq != v->entries.size() - 1 || head->hash != v->hashes.back())
      return json(409, VaultJSON::object({{"error", VaultJSON::text("head_mismatch")}, {"head", headJSON(*v)}})
                           .encodedString());
    for (const auto& e : *entries->asArray()) {
      appendEntry(*v, e);
      // An approval moves its request on.
      auto entry = SyncLogEntry::fromJSON(e);
      if (entry && entry->body.payload.kind == SyncPayload::Case::addDevice)
        if (auto it = enrollments_.find(base64URLEncode(entry->body.payload.refId)); it != enrollments_.end())
          it->second.state = "approved";
    }
    if (envelopes && envelopes->asArray())
      for (const auto& e : *envelopes->asArray()) v->envelopes.push_back(e);
    ++appends_;
    return json(200, VaultJSON::object({{"head", headJSON(*v)}}).encodedString());
  }

 public:
  std::size_t appliedAppends() const {
    std::lock_guard lock(mutex_);
    return appends_;
  }

 private:
  std::deque<RouteRefusal> routeRefusals_;
  struct RouteFault {
    std::string method, route;
    Fault fault;
  };
  std::deque<RouteFault> routeFaults_;
  std::map<std::string, Vault> vaults_;
  std::map<std::string, Challenge> challenges_;
  std::uint64_t challengeCount_ = 0;
  std::size_t logPageCap_ = 100;
  std::size_t appends_ = 0;
  bool unfiltered_ = false;

  mutable std::mutex mutex_;
  platform::BytesMap<SyncItemRow> rows_;
  std::uint64_t seq_ = 0;
  std::uint64_t horizon_ = 0;
  std::size_t pageCap_ = 500;
  std::size_t rowLimit_ = 10'000;
  std::int64_t rowsFreeAt_ = 0;
  std::deque<Fault> faults_;
  std::deque<std::pair<int, std::string>> refusals_;
  std::map<std::string, Reply> replays_;
  std::vector<Sent> sent_;
  std::size_t applied_ = 0;
};

}  // namespace halvo::testing
