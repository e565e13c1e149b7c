#pragma once
// The sync service for tests: the local services' own routes and database (in a scratch
// folder of the stand-in's), reached in process as a `SyncTransport`, or over loopback
// HTTP through `reply`. In front of them sits what a test scripts: per-request faults
// (stalls, broken connections, reordered or damaged answers, a lost outcome), refusals,
// a horizon, a smaller page or row limit, and a record of every request. Behind them the
// test reads and moves the service's state as another Mac or a damaged server would.
// The stand-in serves one account: whatever session a client holds names it.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Task.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/crypto/Hash.hpp"
#include "services/ServiceStore.hpp"
#include "services/Services.hpp"
#include "services/SyncRoutes.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncItemsPage.hpp"
#include "vault/sync/SyncLogEntry.hpp"
#include "vault/sync/SyncTransport.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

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

  // The service's clock (ms since 1970); 2026-01-01 when unset.
  std::function<std::int64_t()> now;

  SyncStandIn() {
    static std::atomic<int> made{0};
    const char* tmp = std::getenv("TMPDIR");
    folder_ = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
              ("sync-standin-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
    std::filesystem::remove_all(folder_);
    auto store = services::ServiceStore::open(folder_);
    if (!store) throw std::runtime_error(std::string(services::sentence(store.error())));
    store_ = std::move(*store);
    services::ServiceEnvironment env{[this] { return now ? now() : kDefaultNowMs; }, [](const std::string&) {}, {}};
    auto made_services = services::Services::make(*store_, std::move(env));
    if (!made_services) throw std::runtime_error("sync stand-in: the services did not start");
    services_ = std::move(*made_services);
    if (!services_->makeAccount(kEmail, "stand-in password")) throw std::runtime_error("sync stand-in: no account");
    account_ = one("SELECT id FROM accounts WHERE email = ?", {std::string(kEmail)})->integer(0);
  }
  ~SyncStandIn() override {
    services_.reset();
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  SyncStandIn(const SyncStandIn&) = delete;
  SyncStandIn& operator=(const SyncStandIn&) = delete;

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
  // Refuse the next request to this route (path without its query).
  void refuseNextOn(std::string method, std::string route, int status, std::string body) {
    std::lock_guard lock(mutex_);
    routeRefusals_.push_back({std::move(method), std::move(route), status, std::move(body)});
  }
  // Rows at or below this sequence are gone: a pull from below it is told to start over.
  void setHorizon(std::uint64_t horizon) {
    std::lock_guard lock(mutex_);
    horizon_ = horizon;
  }
  // Rows served per page at most, whatever the client asks.
  void setPageCap(std::size_t cap) {
    std::lock_guard lock(mutex_);
    pageCap_ = cap;
  }
  // New rows past this many are refused for room, free again at rowsFreeAt.
  void setRowLimit(std::size_t limit, std::int64_t rowsFreeAt) {
    std::lock_guard lock(mutex_);
    rowLimit_ = limit;
    rowsFreeAt_ = rowsFreeAt;
  }
  // Every envelope, whatever its recipient, goes to whoever asks (a server that misroutes).
  void setEnvelopesUnfiltered(bool on) {
    std::lock_guard lock(mutex_);
    unfiltered_ = on;
  }

  // ---- the service's state, as another Mac or a damaged server leaves it ----
  // Another Mac's vault, created before this one asks (or an entry added to it).
  void seedVault(const Bytes& vaultId, VaultJSON genesis) {
    std::lock_guard lock(mutex_);
    run("INSERT OR IGNORE INTO sync_vaults (account, vault_id) VALUES (?, ?)", {account_, base64URLEncode(vaultId)});
    auto count = one("SELECT count(*) FROM sync_log WHERE account = ?", {account_})->integer(0);
    auto parsed = SyncLogEntry::fromJSON(genesis);
    run("INSERT INTO sync_log (account, seq, entry, hash) VALUES (?, ?, ?, ?)",
        {account_, count, genesis.encodedString(), parsed ? parsed->body.hash : Bytes(32, 0)});
  }
  std::vector<VaultJSON> logEntries(const Bytes& vaultId) const {
    std::lock_guard lock(mutex_);
    if (!hasVault(vaultId)) return {};
    return jsonRows("SELECT entry FROM sync_log WHERE account = ? ORDER BY seq");
  }
  std::vector<VaultJSON> envelopes(const Bytes& vaultId) const {
    std::lock_guard lock(mutex_);
    if (!hasVault(vaultId)) return {};
    return jsonRows("SELECT body FROM sync_envelopes WHERE account = ? ORDER BY n");
  }
  std::size_t vaultCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(one("SELECT count(*) FROM sync_vaults")->integer(0));
  }
  // The SHA-256 of the device's claimed token, or empty.
  Bytes tokenHash(const Bytes& vaultId, const Bytes& deviceId) const {
    std::lock_guard lock(mutex_);
    if (!hasVault(vaultId)) return {};
    auto row = one("SELECT token_hash FROM sync_tokens WHERE account = ? AND device_id = ?", {account_, base64URLEncode(deviceId)});
    return row ? row->bytes(0) : Bytes{};
  }
  // A device token as if claimed (for Macs a test adds to the log by hand).
  void giveToken(const Bytes&, const Bytes& deviceId, const Bytes& token) {
    std::lock_guard lock(mutex_);
    run("INSERT OR REPLACE INTO sync_tokens (account, device_id, token_hash) VALUES (?, ?, ?)",
        {account_, base64URLEncode(deviceId), platform::sha256(token)});
  }
  // An envelope a trusted Mac left for another.
  void putEnvelope(const Bytes&, VaultJSON envelope) {
    std::lock_guard lock(mutex_);
    const VaultJSON* recipient = envelope.member("recipient");
    const VaultJSON* epoch = envelope.member("epoch");
    run("INSERT INTO sync_envelopes (account, recipient, epoch, body) VALUES (?, ?, ?, ?)",
        {account_, recipient && recipient->asString() ? *recipient->asString() : std::string(),
         epoch && epoch->asInt() ? *epoch->asInt() : std::int64_t{0}, envelope.encodedString()});
  }

  // The envelopes of one epoch for one Mac lost (a rotation that never sealed for it).
  void dropEnvelopes(const Bytes& deviceId, std::uint32_t epoch) {
    std::lock_guard lock(mutex_);
    run("DELETE FROM sync_envelopes WHERE account = ? AND recipient = ? AND epoch = ?",
        {account_, base64URLEncode(SyncParty::device(deviceId).bytes()), std::int64_t{epoch}});
  }

  // ---- enrollment, as a trusted Mac would move it ----
  struct Enrollment {
    std::string state = "open";
    std::string commit, model;
    std::int64_t platform = 0;
    std::optional<Bytes> nonceA, headHash;
    std::optional<std::uint64_t> headSeq;
    std::optional<Bytes> record, nonceN;  // revealed
    std::int64_t createdAt = 0;
  };
  void acceptEnrollment(const Bytes& requestId, Bytes nonceA, std::uint64_t headSeq, Bytes headHash) {
    std::lock_guard lock(mutex_);
    enrollmentRow(requestId);
    run("UPDATE sync_enroll SET state = 'accepted', nonce_a = ?, head_seq = ?, head_hash = ? WHERE account = ? AND "
        "request_id = ?",
        {std::move(nonceA), static_cast<std::int64_t>(headSeq), std::move(headHash), account_, base64URLEncode(requestId)});
  }
  // Serves other values than those accepted (a server that swaps them).
  void swapEnrollmentValues(const Bytes& requestId, std::optional<Bytes> nonceA, std::optional<std::uint64_t> headSeq) {
    std::lock_guard lock(mutex_);
    enrollmentRow(requestId);
    if (nonceA)
      run("UPDATE sync_enroll SET nonce_a = ? WHERE account = ? AND request_id = ?",
          {*nonceA, account_, base64URLEncode(requestId)});
    if (headSeq)
      run("UPDATE sync_enroll SET head_seq = ? WHERE account = ? AND request_id = ?",
          {static_cast<std::int64_t>(*headSeq), account_, base64URLEncode(requestId)});
  }
  void setEnrollmentState(const Bytes& requestId, std::string state) {
    std::lock_guard lock(mutex_);
    enrollmentRow(requestId);
    run("UPDATE sync_enroll SET state = ? WHERE account = ? AND request_id = ?",
        {std::move(state), account_, base64URLEncode(requestId)});
  }
  // The revealed nonce as the service hands it on, one byte flipped.
  void tamperRevealedNonce(const Bytes& requestId) {
    std::lock_guard lock(mutex_);
    auto e = enrollmentRow(requestId);
    if (!e.nonceN || e.nonceN->empty()) return;
    (*e.nonceN)[0] ^= 1;
    run("UPDATE sync_enroll SET nonce_n = ? WHERE account = ? AND request_id = ?",
        {*e.nonceN, account_, base64URLEncode(requestId)});
  }
  std::optional<Enrollment> enrollment(const Bytes& requestId) const {
    std::lock_guard lock(mutex_);
    return readEnrollment(requestId);
  }

  // ---- item rows ----
  // An item's stored blob damaged on the server.
  void corruptBlob(const Bytes& itemId) {
    std::lock_guard lock(mutex_);
    auto row = one("SELECT blob FROM sync_items WHERE account = ? AND item_id = ?", {account_, itemId});
    if (!row) throw std::out_of_range("no such row");
    Bytes blob = row->bytes(0);
    blob[blob.size() / 2] ^= 0x01;
    run("UPDATE sync_items SET blob = ? WHERE account = ? AND item_id = ?", {blob, account_, itemId});
  }
  // The server forgets an item (a purge the client never heard of).
  void forget(const Bytes& itemId) {
    std::lock_guard lock(mutex_);
    run("DELETE FROM sync_items WHERE account = ? AND item_id = ?", {account_, itemId});
  }
  // Serves an item again at an older revision than the one the clients hold.
  void rollBack(const Bytes& itemId, std::uint64_t revision) {
    std::lock_guard lock(mutex_);
    run("UPDATE sync_items SET revision = ?, seq = ? WHERE account = ? AND item_id = ?",
        {static_cast<std::int64_t>(revision), nextSeq(), account_, itemId});
  }
  // A row written by someone else, served as it stands.
  void put(SyncItemRow row) {
    std::lock_guard lock(mutex_);
    const auto& r = row.row;
    run("INSERT OR REPLACE INTO sync_items (account, item_id, seq, revision, epoch, state, blob, written_at, state_since) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {account_, r.itemId, nextSeq(), static_cast<std::int64_t>(r.revision), std::int64_t(r.epoch),
         std::string(syncRowStateName(r.state)), r.blob, r.writtenAt.value_or(0), row.stateSince});
  }
  std::vector<VaultRow> allRows() const {
    std::lock_guard lock(mutex_);
    std::vector<VaultRow> out;
    for (const auto& r : rows("SELECT " + std::string(kRowColumns) + " FROM sync_items WHERE account = ? ORDER BY item_id",
                              {account_}))
      out.push_back(rowOf(r));
    return out;
  }
  std::size_t rowCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(one("SELECT count(*) FROM sync_items WHERE account = ?", {account_})->integer(0));
  }
  std::uint64_t lastSeq() const {
    std::lock_guard lock(mutex_);
    auto row = one("SELECT seq FROM sync_counters WHERE account = ?", {account_});
    return row ? static_cast<std::uint64_t>(row->integer(0)) : 0;
  }
  std::optional<VaultRow> row(const Bytes& id) const {
    std::lock_guard lock(mutex_);
    auto r = one("SELECT " + std::string(kRowColumns) + " FROM sync_items WHERE account = ? AND item_id = ?", {account_, id});
    return r ? std::optional(rowOf(*r)) : std::nullopt;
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
  // Requests of each kind the service applied (answered 200, not as a replay).
  std::size_t appliedPushes() const { return applied("POST", "/v1/items"); }
  std::size_t appliedAppends() const { return applied("POST", "/v1/log"); }
  std::size_t appliedProofs() const { return applied("POST", "/v1/recovery/prove"); }
  std::size_t appliedRecoveryJoins() const { return applied("POST", "/v1/recovery/join"); }
  std::size_t appliedAccepts() const { return applied("POST", "/accept"); }
  std::size_t appliedDenies() const { return applied("POST", "/deny"); }
  std::size_t appliedReveals() const { return applied("POST", "/reveal"); }
  std::size_t resetEmailsSent() const {
    std::lock_guard lock(mutex_);
    return resetMails_;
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
    const std::string route = path.substr(0, path.find('?'));
    std::optional<Fault> f;
    for (auto it = routeFaults_.begin(); it != routeFaults_.end(); ++it)
      if (it->method == method && it->route == route) {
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
    for (auto it = routeRefusals_.begin(); it != routeRefusals_.end(); ++it)
      if (it->method == method && it->route == route) {
        Reply refused{it->status, it->body, {}, false, false};
        routeRefusals_.erase(it);
        return refused;
      }

    services::ServiceRequest request;
    request.method = method;
    request.target = path;
    request.path = route;
    request.query = path.size() > route.size() ? path.substr(route.size() + 1) : std::string();
    for (const auto& [name, value] : headers) request.headers[lower(name)] = value;
    request.body = body;
    // Whatever session the client holds names the stand-in's account.
    if (auto token = request.bearer(); !token.empty())
      run("INSERT OR REPLACE INTO sessions (token_hash, account, created_at) VALUES (?, ?, ?)",
          {platform::sha256(Bytes(token.begin(), token.end())), account_, now ? now() : kDefaultNowMs});

    const bool pull = method == "GET" && route == "/v1/items";
    if (pull && horizon_ > 0) {
      const auto since = request.queryValue("since");
      const std::uint64_t from = since ? std::stoull(*since) : 0;
      if (from > 0 && from < horizon_)
        return Reply{409, R"({"error":"resync_required","horizonSeq":)" + std::to_string(horizon_) + "}", {}, false, false};
    }
    if (pull && pageCap_ < services::kMaxSyncPageRows) {
      const auto asked = request.queryValue("limit");
      const std::size_t limit = std::min<std::size_t>(asked ? std::stoull(*asked) : pageCap_, pageCap_);
      request.query = "since=" + request.queryValue("since").value_or("0") + "&limit=" + std::to_string(limit);
    }
    std::vector<VaultJSON> roomless;  // ops refused for room before the service saw them
    if (method == "POST" && route == "/v1/items" && rowLimit_) request.body = keepWithinRowLimit(body, roomless);

    services::ServiceReply served = services_->handle(request);
    const bool replayed = std::ranges::any_of(served.headers, [](const auto& h) { return h.first == "Halvo-Replayed"; });
    if (served.status == 200 && !replayed) {
      appliedTo_.push_back({method, route});
      if (route == "/v1/reset/email" && served.body.find("sentTo") != std::string::npos) ++resetMails_;
    }
    if (f == Fault::duplicate) served = services_->handle(request);
    Reply out{served.status, std::move(served.body), {}, false, false};
    for (const auto& [name, value] : served.headers) out.headers[lower(name)] = value;
    if (out.headers.contains("halvo-replayed") && f == Fault::outcomeLost) out.body = R"({"replayed":"outcome_lost"})";
    if (!roomless.empty() && out.status == 200) out.body = withRoomRefusals(out.body, std::move(roomless));
    if (unfiltered_ && method == "GET" && route == "/v1/envelopes" && out.status == 200)
      out.body = VaultJSON::object({{"envelopes", VaultJSON::array(jsonRows("SELECT body FROM sync_envelopes WHERE "
                                                                             "account = ? ORDER BY n"))}})
                     .encodedString();
    if (f == Fault::dropAfter) return Reply{0, {}, {}, true, false};
    if (f == Fault::reorder || f == Fault::corruptField) out.body = damagedPage(out.body, *f);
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
      result.code = r.timedOut ? platform::kCallCodeTimedOut : platform::kCallCodeConnectionLost;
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
  static constexpr const char* kEmail = "jo@example.com";
  static constexpr std::int64_t kDefaultNowMs = 1'767'225'600'000;  // 2026-01-01
  static constexpr const char* kRowColumns = "item_id, revision, epoch, state, blob, written_at";

  struct RouteRefusal {
    std::string method, route;
    int status = 400;
    std::string body;
  };
  struct RouteFault {
    std::string method, route;
    Fault fault;
  };

  static std::string lower(std::string s) {
    s = platform::asciiLowered(s);
    return s;
  }
  std::vector<services::StoreRow> rows(const std::string& sql, const std::vector<services::StoreValue>& params = {}) const {
    auto out = store_->run(sql, params);
    if (!out) throw std::runtime_error("sync stand-in: " + std::string(services::sentence(out.error())) + " " + sql);
    return std::move(*out);
  }
  void run(const std::string& sql, const std::vector<services::StoreValue>& params = {}) const { rows(sql, params); }
  std::optional<services::StoreRow> one(const std::string& sql, const std::vector<services::StoreValue>& params = {}) const {
    auto out = rows(sql, params);
    return out.empty() ? std::nullopt : std::optional(std::move(out.front()));
  }
  std::vector<VaultJSON> jsonRows(const std::string& sql) const {
    std::vector<VaultJSON> out;
    for (const auto& r : rows(sql, {account_}))
      if (auto json = VaultJSON::parse(std::string_view(r.text(0)))) out.push_back(std::move(*json));
    return out;
  }
  bool hasVault(const Bytes& vaultId) const {
    return one("SELECT 1 FROM sync_vaults WHERE account = ? AND vault_id = ?", {account_, base64URLEncode(vaultId)}).has_value();
  }
  std::optional<Enrollment> readEnrollment(const Bytes& requestId) const {
    auto row = one("SELECT state, commit_text, model, platform, nonce_a, head_seq, head_hash, record, nonce_n, created_at "
                   "FROM sync_enroll WHERE account = ? AND request_id = ?",
                   {account_, base64URLEncode(requestId)});
    if (!row) return std::nullopt;
    Enrollment e;
    e.state = row->text(0);
    e.commit = row->text(1);
    e.model = row->text(2);
    e.platform = row->integer(3);
    if (!row->isNull(4)) e.nonceA = row->bytes(4);
    if (!row->isNull(5)) e.headSeq = static_cast<std::uint64_t>(row->integer(5));
    if (!row->isNull(6)) e.headHash = row->bytes(6);
    if (!row->isNull(7)) e.record = row->bytes(7);
    if (!row->isNull(8)) e.nonceN = row->bytes(8);
    e.createdAt = row->integer(9);
    return e;
  }
  Enrollment enrollmentRow(const Bytes& requestId) const {
    auto e = readEnrollment(requestId);
    if (!e) throw std::out_of_range("no such enrollment");
    return *e;
  }
  std::int64_t nextSeq() {
    auto row = one("SELECT seq FROM sync_counters WHERE account = ?", {account_});
    const std::int64_t seq = (row ? row->integer(0) : 0) + 1;
    run("INSERT OR REPLACE INTO sync_counters (account, seq) VALUES (?, ?)", {account_, seq});
    return seq;
  }
  static VaultRow rowOf(const services::StoreRow& r) {
    VaultRow row;
    row.itemId = r.bytes(0);
    row.revision = static_cast<std::uint64_t>(r.integer(1));
    row.epoch = static_cast<std::uint32_t>(r.integer(2));
    const std::string state = r.text(3);
    row.state = state == "trashed" ? VaultRowState::trashed : state == "tombstone" ? VaultRowState::tombstone : VaultRowState::live;
    row.blob = r.bytes(4);
    row.writtenAt = r.integer(5);
    return row;
  }
  std::size_t applied(const std::string& method, const std::string& routeEnd) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count_if(
        appliedTo_, [&](const auto& a) { return a.first == method && a.second.ends_with(routeEnd); }));
  }

  // The push's ops that fit under the row limit; the new rows past it go to `refused`.
  std::string keepWithinRowLimit(const std::string& body, std::vector<VaultJSON>& refused) {
    auto parsed = VaultJSON::parse(std::string_view(body));
    const VaultJSON* ops = parsed ? parsed->member("ops") : nullptr;
    if (!ops || !ops->asArray()) return body;
    auto room = static_cast<std::int64_t>(*rowLimit_) -
                one("SELECT count(*) FROM sync_items WHERE account = ?", {account_})->integer(0);
    VaultJSON::Array kept;
    for (const auto& op : *ops->asArray()) {
      const VaultJSON* id = op.member("itemId");
      auto itemId = id && id->asString() ? base64URLDecode(*id->asString()) : std::nullopt;
      const bool known = itemId && one("SELECT 1 FROM sync_items WHERE account = ? AND item_id = ?", {account_, *itemId});
      if (known || room-- > 0) {
        kept.push_back(op);
        continue;
      }
      refused.push_back(VaultJSON::object({{"itemId", id ? *id : VaultJSON::null()},
                                           {"result", VaultJSON::text("refused")},
                                           {"reason", VaultJSON::text("limit_rows")}}));
    }
    VaultJSON::Object rest;
    for (const auto& [key, value] : *parsed->asObject()) rest.emplace_back(key, key == "ops" ? VaultJSON::array(kept) : value);
    return VaultJSON::object(std::move(rest)).encodedString();
  }
  std::string withRoomRefusals(const std::string& body, std::vector<VaultJSON> refused) const {
    auto parsed = VaultJSON::parse(std::string_view(body));
    const VaultJSON* results = parsed ? parsed->member("results") : nullptr;
    VaultJSON::Array all = results && results->asArray() ? *results->asArray() : VaultJSON::Array{};
    for (auto& r : refused) all.push_back(std::move(r));
    return VaultJSON::object({{"results", VaultJSON::array(std::move(all))}, {"rowsFreeAt", VaultJSON::integer(rowsFreeAt_)}})
        .encodedString();
  }
  // A page with its first two rows swapped, or its cursor written as a text.
  static std::string damagedPage(const std::string& body, Fault f) {
    auto parsed = VaultJSON::parse(std::string_view(body));
    if (!parsed || !parsed->asObject()) return body;
    VaultJSON::Object page;
    for (const auto& [key, value] : *parsed->asObject()) {
      if (f == Fault::reorder && key == "items" && value.asArray() && value.asArray()->size() >= 2) {
        auto items = *value.asArray();
        std::swap(items[0], items[1]);
        page.emplace_back(key, VaultJSON::array(std::move(items)));
      } else if (f == Fault::corruptField && key == "cursor" && value.asInt()) {
        page.emplace_back(key, VaultJSON::text(std::to_string(*value.asInt())));
      } else {
        page.emplace_back(key, value);
      }
    }
    return VaultJSON::object(std::move(page)).encodedString();
  }

  std::filesystem::path folder_;
  std::unique_ptr<services::ServiceStore> store_;
  std::unique_ptr<services::Services> services_;
  std::int64_t account_ = 0;

  mutable std::mutex mutex_;
  std::deque<Fault> faults_;
  std::deque<std::pair<int, std::string>> refusals_;
  std::deque<RouteFault> routeFaults_;
  std::deque<RouteRefusal> routeRefusals_;
  std::uint64_t horizon_ = 0;
  std::size_t pageCap_ = services::kMaxSyncPageRows;
  std::optional<std::size_t> rowLimit_;
  std::int64_t rowsFreeAt_ = 0;
  bool unfiltered_ = false;
  std::vector<Sent> sent_;
  std::vector<std::pair<std::string, std::string>> appliedTo_;
  std::size_t resetMails_ = 0;
};

}  // namespace halvo::testing
