/*
 * Serves the vault sync paths of one account out of a SQL store: item rows, the entry log,
 * envelopes, device tokens, enrolments, recovery and resets. Requests enter at route, which
 * refuses bad callers, answers a repeated write from its stored reply, and runs a new write inside
 * a savepoint. It hands the request to dispatch, which picks a handler by method and path.
 * Handlers pass state to one another through the tables. A vault must exist before its log can
 * grow, a challenge must be issued before a claim or proof can use it, and recoveryJoin needs a
 * challenge that proveRecovery has marked proven.
 */
#include "services/SyncRoutes.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include "platform/BytesOrder.hpp"
#include "platform/Random.hpp"
#include "platform/crypto/Hash.hpp"
#include "services/AccountRoutes.hpp"
#include "platform/crypto/Curve25519.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncFormatError.hpp"
#include "vault/sync/SyncItemsPage.hpp"
#include "vault/sync/SyncLogEntry.hpp"

namespace halvo::services {

namespace {

using platform::Bytes;

ServiceReply syncJson(int status, const VaultJSON& body) {
  return ServiceReply{status, body.encodedString(), "application/json", {}};
}
// The detail member is left out altogether when no detail is given, so a client must not expect
// it.
ServiceReply syncError(int status, const char* code, const char* detail = nullptr) {
  VaultJSON::Object o{{"error", VaultJSON::text(code)}};
  if (detail) o.emplace_back("detail", VaultJSON::text(detail));
  return syncJson(status, VaultJSON::object(std::move(o)));
}

// Gives nullopt both for text that does not parse and for JSON that is not an object, so a handler
// that gets a value may call member on it. Pointers taken from member point into the returned
// value, which therefore has to stay alive as long as they are used.
std::optional<VaultJSON> syncBody(const ServiceRequest& r) {
  auto parsed = VaultJSON::parse(std::string_view(r.body));
  if (!parsed || !parsed->asObject()) return std::nullopt;
  return std::move(*parsed);
}
// A null object, an absent key, a value that is not a string and a string over maxBytes all give
// the same nullopt. Callers that must tell "absent" from "wrong" have to look at the member
// themselves.
std::optional<std::string> syncText(const VaultJSON* o, std::string_view key, std::size_t maxBytes = 4096) {
  const VaultJSON* v = o ? o->member(key) : nullptr;
  const std::string* s = v ? v->asString() : nullptr;
  if (!s || s->size() > maxBytes) return std::nullopt;
  return *s;
}
std::optional<std::int64_t> syncInt(const VaultJSON* o, std::string_view key) {
  const VaultJSON* v = o ? o->member(key) : nullptr;
  return v ? v->asInt() : std::nullopt;
}
// The text is capped at twice maxBytes before it is decoded, so an oversized string is dropped
// without the work of decoding it. Base64url needs about four characters for three bytes: 64 bytes
// take 86 characters unpadded, well under the 128 allowed. The exact limit is then applied to the
// decoded size.
std::optional<Bytes> syncBytes(const VaultJSON* o, std::string_view key, std::size_t maxBytes) {
  auto text = syncText(o, key, maxBytes * 2);
  if (!text) return std::nullopt;
  auto bytes = base64URLDecode(*text);
  if (!bytes || bytes->size() > maxBytes) return std::nullopt;
  return bytes;
}
// A query number: nullopt when present but not a plain number.
std::optional<std::uint64_t> syncQueryNumber(const ServiceRequest& r, std::string_view name, std::uint64_t absent) {
  auto v = r.queryValue(name);
  if (!v) return absent;
  // Sixteen digits reach at most 9,999,999,999,999,999, which fits a 64-bit number, so the loop
  // below cannot overflow and needs no check of its own. Signs, spaces and an empty value are
  // refused, not read as zero.
  if (v->empty() || v->size() > 16) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// A name that is neither "trashed" nor "tombstone" reads as live. push lets no other names than
// these two and "live" into the table, so the fallback stands for "live" itself.
VaultRowState syncStateNamed(const std::string& s) {
  return s == "trashed" ? VaultRowState::trashed : s == "tombstone" ? VaultRowState::tombstone : VaultRowState::live;
}

// Reads by position, so the row must come from a SELECT of kSyncRowColumns in exactly that order.
SyncItemRow syncRowOf(const StoreRow& r) {
  // Columns: item_id, seq, revision, epoch, state, blob, written_at, state_since
  SyncItemRow row;
  row.row.itemId = r.bytes(0);
  row.seq = static_cast<std::uint64_t>(r.integer(1));
  row.row.revision = static_cast<std::uint64_t>(r.integer(2));
  row.row.epoch = static_cast<std::uint32_t>(r.integer(3));
  row.row.state = syncStateNamed(r.text(4));
  row.row.blob = r.bytes(5);
  row.row.writtenAt = r.integer(6);
  row.stateSince = r.integer(7);
  return row;
}
// The order is relied on in more places than syncRowOf: pull takes seq from column 1, and push
// takes revision, state and state_since from columns 2, 4 and 7. Moving a name here means changing
// all of those indexes.
constexpr const char* kSyncRowColumns = "item_id, seq, revision, epoch, state, blob, written_at, state_since";

// The end of an account's log. Entries are numbered from 0, so count is also the number the next
// entry gets, and the head's own number is one less: entries 0, 1 and 2 give count 3 and head 2.
// json therefore needs a log with at least one entry, which createVault ensures by writing entry 0
// along with the vault.
struct SyncVaultHead {
  std::string vaultId;
  std::int64_t count = 0;  // entries
  Bytes hash;
  VaultJSON json() const { return SyncHead{static_cast<std::uint64_t>(count - 1), hash}.json(); }
};

// Has two layers of failure: an unexpected value means the store failed, while an empty optional
// means the account has no vault. Callers must test both before they read the head.
platform::Result<std::optional<SyncVaultHead>, StoreError> syncVaultOf(ServiceStore& store, std::int64_t account) {
  auto v = store.one("SELECT vault_id FROM sync_vaults WHERE account = ?", {account});
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<SyncVaultHead>();
  auto last = store.one("SELECT seq, hash FROM sync_log WHERE account = ? ORDER BY seq DESC LIMIT 1", {account});
  if (!last) return std::unexpected(last.error());
  // The count comes from the highest number, not from counting rows, which holds because entries
  // are appended without gaps from 0. An empty log gives count 0 and 32 zero bytes for the hash.
  SyncVaultHead head{(*v)->text(0), *last ? (*last)->integer(0) + 1 : 0, *last ? (*last)->bytes(1) : Bytes(32, 0)};
  return std::optional(std::move(head));
}

// Stores the entry's JSON beside the hash taken from its parsed form, so syncVaultOf can report
// the head without parsing the log. The caller chooses seq, which must be the current count: the
// table's key is account and seq, so a number already taken makes the insert fail and leaves the
// older entry as it was.
platform::Result<void, StoreError> syncAppendEntry(ServiceStore& store, std::int64_t account, std::int64_t seq,
                                                   const VaultJSON& entry) {
  auto parsed = SyncLogEntry::fromJSON(entry);
  Bytes hash = parsed ? parsed->body.hash : Bytes(32, 0);
  auto ran = store.run("INSERT INTO sync_log (account, seq, entry, hash) VALUES (?, ?, ?, ?)",
                       {account, seq, entry.encodedString(), hash});
  if (!ran) return std::unexpected(ran.error());
  return {};
}

// Recipient and epoch are copied out of each envelope into columns because other handlers search
// by them: envelopes and proveRecovery select by recipient, and push takes the highest epoch as
// the vault's. The whole envelope is kept as text in body and is what clients get back.
platform::Result<void, StoreError> syncKeepEnvelopes(ServiceStore& store, std::int64_t account, const VaultJSON::Array& list) {
  for (const auto& e : list) {
    auto ran = store.run("INSERT INTO sync_envelopes (account, recipient, epoch, body) VALUES (?, ?, ?, ?)",
                         {account, syncText(&e, "recipient").value_or(""), syncInt(&e, "epoch").value_or(0), e.encodedString()});
    if (!ran) return std::unexpected(ran.error());
  }
  return {};
}

// A device has one token per account: the key is account and device id, so a new claim replaces
// the earlier hash and the old token stops working. Call it after syncClaimValid has passed, which
// makes the fallback values here unreachable.
platform::Result<void, StoreError> syncKeepToken(ServiceStore& store, std::int64_t account, const VaultJSON& claim) {
  auto ran = store.run("INSERT OR REPLACE INTO sync_tokens (account, device_id, token_hash) VALUES (?, ?, ?)",
                       {account, syncText(&claim, "deviceId", 256).value_or(""),
                        syncBytes(&claim, "tokenHash", 64).value_or(Bytes{})});
  if (!ran) return std::unexpected(ran.error());
  return {};
}

// Checks the shape alone: a list, possibly empty, whose elements are all objects. A missing list
// fails, so a handler for which envelopes are optional has to test for that first, as append does.
bool syncEnvelopesValid(const VaultJSON* list) {
  if (!list || !list->asArray()) return false;
  return std::all_of(list->asArray()->begin(), list->asArray()->end(), [](const VaultJSON& e) { return e.asObject() != nullptr; });
}
// Handlers rely on this to dereference syncText(claim, ...) without another test. The limits here
// and in those later calls must stay equal: a smaller limit there could give nullopt for a claim
// that passed here.
bool syncClaimValid(const VaultJSON* claim) {
  return claim && claim->asObject() && syncText(claim, "challengeId", 256) && syncText(claim, "deviceId", 256) &&
         syncBytes(claim, "tokenHash", 64);
}

}  // namespace

// Can run at each start, since the tables, the index and the added columns are created just where
// they are missing. It stops at the first statement that fails and returns that error.
platform::Result<void, StoreError> SyncRoutes::createTables(ServiceStore& store) {
  // Several keys carry rules that the handlers lean on. The item key of account and item_id makes
  // INSERT OR REPLACE an update in push. The integer key n of sync_envelopes is filled in by
  // SQLite in rising order, so sorting by n gives envelopes back as they were stored. The
  // single-column account keys allow one vault, one counter and one pending reset per account.
  static const char* kTables[] = {
      "CREATE TABLE IF NOT EXISTS sync_items (account INTEGER NOT NULL, item_id BLOB NOT NULL, seq INTEGER NOT NULL, "
      "revision INTEGER NOT NULL, epoch INTEGER NOT NULL, state TEXT NOT NULL, blob BLOB NOT NULL, written_at INTEGER "
      "NOT NULL, state_since INTEGER NOT NULL, PRIMARY KEY (account, item_id))",
      "CREATE INDEX IF NOT EXISTS sync_items_by_seq ON sync_items (account, seq)",
      "CREATE TABLE IF NOT EXISTS sync_counters (account INTEGER PRIMARY KEY, seq INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS sync_vaults (account INTEGER PRIMARY KEY, vault_id TEXT NOT NULL UNIQUE)",
      "CREATE TABLE IF NOT EXISTS sync_log (account INTEGER NOT NULL, seq INTEGER NOT NULL, entry TEXT NOT NULL, hash "
      "BLOB NOT NULL, PRIMARY KEY (account, seq))",
      "CREATE TABLE IF NOT EXISTS sync_envelopes (n INTEGER PRIMARY KEY, account INTEGER NOT NULL, recipient TEXT NOT "
      "NULL, epoch INTEGER NOT NULL, body TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS sync_tokens (account INTEGER NOT NULL, device_id TEXT NOT NULL, token_hash BLOB NOT "
      "NULL, PRIMARY KEY (account, device_id))",
      "CREATE TABLE IF NOT EXISTS sync_challenges (id TEXT PRIMARY KEY, account INTEGER NOT NULL, purpose TEXT NOT "
      "NULL, until INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0, proven INTEGER NOT NULL DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS sync_enroll (account INTEGER NOT NULL, request_id TEXT NOT NULL, state TEXT NOT "
      "NULL, commit_text TEXT, model TEXT, platform INTEGER, created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL, "
      "nonce_a BLOB, head_seq INTEGER, head_hash BLOB, record BLOB, nonce_n BLOB, PRIMARY KEY (account, request_id))",
      "CREATE TABLE IF NOT EXISTS sync_replays (account INTEGER NOT NULL, op_id TEXT NOT NULL, status INTEGER NOT "
      "NULL, body TEXT NOT NULL, PRIMARY KEY (account, op_id))",
      "CREATE TABLE IF NOT EXISTS sync_resets (account INTEGER PRIMARY KEY, requested_at INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS sync_recovery_attempts (account INTEGER NOT NULL, at INTEGER NOT NULL)",
  };
  for (const char* sql : kTables)
    if (auto ran = store.run(sql); !ran) return std::unexpected(ran.error());
  // Columns a state folder from before op ids were bound, and challenges kept, lacks.
  for (auto [table, column, declaration] :
       {std::tuple{"sync_replays", "path", "TEXT NOT NULL DEFAULT ''"}, std::tuple{"sync_replays", "body_sha256", "BLOB"},
        std::tuple{"sync_replays", "at", "INTEGER NOT NULL DEFAULT 0"}, std::tuple{"sync_challenges", "value", "BLOB"}})
    if (auto added = store.addColumnIfMissing(table, column, declaration); !added) return std::unexpected(added.error());
  return {};
}

// An empty optional means the path is not a sync path and the caller may look elsewhere; otherwise
// the result holds a reply or a store error. Refusals made before the savepoint, such as a missing
// op id, are not recorded, so the same request can be sent again once it is put right.
std::optional<platform::Result<ServiceReply, StoreError>> SyncRoutes::route(const ServiceRequest& r, std::int64_t account) {
  if (!isSyncPath(r.path)) return std::nullopt;
  if (account == 0) return syncError(401, "unauthorized");
  const std::string opId = r.header("halvo-op");
  if (opId.size() > kMaxSyncOpIdBytes) return syncError(400, "invalid", "op");
  // Requests other than POST skip the op id, the savepoint and the replay table. A handler that
  // writes must therefore be reached by POST, or its writes get neither rollback on refusal nor
  // replay.
  if (r.method != "POST") return dispatch(r, account);
  // Every write the program sends carries its op id, bound to the path and the body it was
  // first sent with: the same id on another write is the program's fault, never a replay.
  if (opId.empty()) return syncError(400, "op_missing");
  // Taken over the raw body, so the same JSON with other spacing or member order counts as a
  // different write. A client has to resend the exact bytes it sent first.
  const Bytes bodyDigest = platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(r.body.data()), r.body.size()));
  // Looked up under the account, so two accounts may use the same op id without meeting each
  // other's replies.
  auto seen = store_.one("SELECT status, body, path, body_sha256 FROM sync_replays WHERE account = ? AND op_id = ?", {account, opId});
  if (!seen) return std::unexpected(seen.error());
  if (*seen) {
    if ((*seen)->text(2) != r.path || (*seen)->bytes(3) != bodyDigest) return syncError(422, "op_reused");
    // Gives back the first status and body without running the handler again, even when that first
    // answer was a refusal. The extra header lets the client tell a replay from a fresh run.
    ServiceReply again{static_cast<int>((*seen)->integer(0)), (*seen)->text(1), "application/json", {{"Halvo-Replayed", "1"}}};
    return again;
  }
  // A refused write leaves nothing but its answer, kept for its replay.
  if (auto ran = store_.run("SAVEPOINT sync_op"); !ran) return std::unexpected(ran.error());
  auto out = dispatch(r, account);
  if (!out) return out;
  // proveRecovery sets the keep flag when a wrong proof must leave its traces; any other refusal
  // is undone here. That includes a challenge spent on the way: when claimToken finds no such
  // device after taking its challenge, the challenge becomes usable again.
  if (out->status >= 400 && !store_.keepsWritesOnRefusal())
    if (auto ran = store_.run("ROLLBACK TO sync_op"); !ran) return std::unexpected(ran.error());
  // In SQLite, ROLLBACK TO undoes the writes but leaves the savepoint open, so the release is
  // needed after a rollback as well as after a success.
  if (auto ran = store_.run("RELEASE sync_op"); !ran) return std::unexpected(ran.error());
  // Answers below 500 are recorded, refusals included: a push refused with 401 gets the same 401
  // again under the same op id, and a new attempt needs a new id. A 501 is not recorded, so its id
  // stays free.
  if (out->status < 500 && out->status != 501) {
    auto kept = store_.run("INSERT INTO sync_replays (account, op_id, status, body, path, body_sha256, at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                           {account, opId, std::int64_t(out->status), out->body, r.path, bodyDigest, now()});
    if (!kept) return std::unexpected(kept.error());
    // Without this the recorded refusal could be dropped along with the refused write. It must
    // come after the savepoint is settled, because setting the flag earlier would switch off the
    // rollback above.
    store_.keepWritesOnRefusal();
  }
  return out;
}

// Paths are compared whole, except for those below "/v1/enroll/", which carry a request id.
// enrollList and resetCancel are handed no request, so their device check is made here; the other
// handlers that need a known device check it themselves. A new handler must do one or the other.
platform::Result<ServiceReply, StoreError> SyncRoutes::dispatch(const ServiceRequest& r, std::int64_t account) {
  const std::string& p = r.path;
  const bool get = r.method == "GET", post = r.method == "POST";
  if (get && p == "/v1/items") return pull(r, account);
  if (post && p == "/v1/items") return push(r, account);
  if (post && p == "/v1/challenges") return challenge(r, account);
  if (post && p == "/v1/vault") return createVault(r, account);
  if (get && p == "/v1/vault") return status(account);
  if (post && p == "/v1/device/token") return claimToken(r, account);
  if (post && p == "/v1/recovery/prove") return proveRecovery(r, account);
  if (post && p == "/v1/recovery/join") return recoveryJoin(r, account);
  if (get && p == "/v1/log") return logPage(r, account);
  if (post && p == "/v1/log") return append(r, account);
  if (get && p == "/v1/envelopes") return envelopes(r, account);
  if (get && p == "/v1/items/old") return oldItems(r, account);
  if (post && p == "/v1/reset/email") return resetEmail(account);
  if (get && p == "/v1/switches")
    return syncJson(200, VaultJSON::object({{"switches", VaultJSON::object({{"passwords_sync", VaultJSON::boolean(env_.passwordsSync)}})}}));
  if (get && p == "/v1/enroll") {
    auto known = deviceKnown(r, account);
    if (!known) return std::unexpected(known.error());
    if (!*known) return syncError(401, "device_unknown");
    return enrollList(account);
  }
  if (post && p == "/v1/enroll") return enrollRequest(r, account);
  // Passed on whatever the method is, so enrollRoute has to sort out methods itself.
  if (p.starts_with("/v1/enroll/")) return enrollRoute(r, account);
  if (post && p == "/v1/reset/cancel") {
    auto known = deviceKnown(r, account);
    if (!known) return std::unexpected(known.error());
    if (!*known) return syncError(401, "device_unknown");
    return resetCancel(account);
  }
  return ServiceReply{501, "{\"error\":\"not_served\",\"message\":\"These local services do not serve " + r.method +
                               " on this path.\"}",
                      "application/json", {}};
}

// The header holds the device id, a dot and the base64url token. The split is at the first dot,
// which is unambiguous because the base64url alphabet has none. The store holds a SHA-256 of the
// decoded token, so the token is hashed before comparing. A missing, malformed or unknown token
// gives false, and a store failure is the one error.
platform::Result<bool, StoreError> SyncRoutes::deviceKnown(const ServiceRequest& r, std::int64_t account) {
  const std::string device = r.header("halvo-device");
  auto dot = device.find('.');
  if (dot == std::string::npos || device.size() > 512) return false;
  auto token = base64URLDecode(device.substr(dot + 1));
  if (!token) return false;
  auto row = store_.one("SELECT token_hash FROM sync_tokens WHERE account = ? AND device_id = ?", {account, device.substr(0, dot)});
  if (!row) return std::unexpected(row.error());
  // The row test must come first, since there is no hash to read without a row. The comparison
  // takes constant time so that its duration does not tell how many leading bytes matched.
  return *row && platform::constantTimeEquals((*row)->bytes(0), platform::sha256(*token));
}

// Spends a challenge once, for the purpose it was issued for. Unknown, already used, expired and
// wrong-purpose challenges all give false with nothing written. One whose limit equals the current
// time still passes. The mark is an ordinary write inside route's savepoint, so a later refusal in
// the same request takes it back unless the handler asks for writes to be kept.
platform::Result<bool, StoreError> SyncRoutes::takeChallenge(std::int64_t account, const std::string& id,
                                                             const std::string& purpose) {
  auto row = store_.one("SELECT purpose, until, used FROM sync_challenges WHERE id = ? AND account = ?", {id, account});
  if (!row) return std::unexpected(row.error());
  if (!*row || (*row)->integer(2) != 0 || (*row)->text(0) != purpose || (*row)->integer(1) < now()) return false;
  if (auto ran = store_.run("UPDATE sync_challenges SET used = 1 WHERE id = ?", {id}); !ran) return std::unexpected(ran.error());
  return true;
}

// Pages through items by change number, with since exclusive. push gives a changed item a new,
// higher number, so a client that keeps pulling from its cursor sees changed items again in their
// newest form, not each step in between.
platform::Result<ServiceReply, StoreError> SyncRoutes::pull(const ServiceRequest& r, std::int64_t account) {
  auto since = syncQueryNumber(r, "since", 0);
  auto limit = syncQueryNumber(r, "limit", kMaxSyncPageRows);
  if (!since || !limit || *since > static_cast<std::uint64_t>(VaultJSON::maxInteger)) return syncError(400, "invalid", "query");
  // The limit is brought between 1 and the page maximum while still unsigned, then cast. A limit
  // of 0 becomes 1, so a page can always make progress when rows remain.
  const std::int64_t cap = static_cast<std::int64_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(*limit, 1), kMaxSyncPageRows));
  auto rows = store_.run(std::string("SELECT ") + kSyncRowColumns +
                             " FROM sync_items WHERE account = ? AND seq > ? ORDER BY seq LIMIT ?",
                         {account, static_cast<std::int64_t>(*since), cap + 1});
  if (!rows) return std::unexpected(rows.error());
  auto counter = store_.one("SELECT seq FROM sync_counters WHERE account = ?", {account});
  if (!counter) return std::unexpected(counter.error());
  const bool more = static_cast<std::int64_t>(rows->size()) > cap;
  // Has to run before the cursor is read from the last row, or the cursor would step past the
  // extra row and the client would never get it. With since 10, a cap of 2 and rows 11, 14 and 15,
  // row 15 is dropped, the cursor is 14 and more is true, so the next pull starts with 15.
  if (more) rows->resize(static_cast<std::size_t>(cap));
  VaultJSON::Array items;
  items.reserve(rows->size());
  // Used as it stands for an empty page alone: the client then gets the account's counter, but
  // never a cursor lower than the one it sent.
  std::uint64_t cursor = std::max<std::uint64_t>(*since, *counter ? static_cast<std::uint64_t>((*counter)->integer(0)) : 0);
  for (const auto& row : *rows) items.push_back(syncRowOf(row).json());
  if (!rows->empty()) cursor = static_cast<std::uint64_t>(rows->back().integer(1));
  return syncJson(200, VaultJSON::object({{"items", VaultJSON::array(std::move(items))},
                                          {"cursor", VaultJSON::integer(static_cast<std::int64_t>(cursor))},
                                          {"more", VaultJSON::boolean(more)}}));
}

// Applies a batch of item changes with optimistic locking: each op names the revision it was made
// from. Malformed input refuses the batch, but a conflict, an old epoch or a full table affects
// just its own op, so a 200 reply can hold mixed results and the client must read them one by one.
platform::Result<ServiceReply, StoreError> SyncRoutes::push(const ServiceRequest& r, std::int64_t account) {
  auto known = deviceKnown(r, account);
  if (!known) return std::unexpected(known.error());
  if (!*known) return syncError(401, "device_unknown");
  auto body = syncBody(r);
  const VaultJSON* ops = body ? body->member("ops") : nullptr;
  if (!ops || !ops->asArray()) return syncError(400, "invalid", "ops");
  // Every op is checked before any is applied: a bad one refuses the whole push.
  struct Op {
    Bytes id, blob;
    std::uint64_t base;
    std::string state;
  };
  std::vector<Op> checked;
  for (const auto& op : *ops->asArray()) {
    auto id = syncBytes(&op, "itemId", 64);
    auto base = syncInt(&op, "baseRevision");
    auto blob = syncBytes(&op, "blob", kMaxRequestBodyBytes);
    auto state = syncText(&op, "state", 16);
    // Base revision 0 is valid and means "this item should not exist yet". The item id must not be
    // empty, and the three state names are the ones syncStateNamed maps back when the row is read.
    if (!id || id->empty() || !base || *base < 0 || !blob || !state ||
        (*state != "live" && *state != "trashed" && *state != "tombstone"))
      return syncError(400, "invalid", "op");
    checked.push_back({std::move(*id), std::move(*blob), static_cast<std::uint64_t>(*base), *state});
  }
  // The vault's epoch, as its newest envelope names it; a change sealed under an older one is refused.
  auto epochRow = store_.one("SELECT max(epoch) FROM sync_envelopes WHERE account = ?", {account});
  if (!epochRow) return std::unexpected(epochRow.error());
  // An epoch of 0 refuses nothing, since the comparison below is between unsigned numbers.
  const std::uint32_t vaultEpoch = *epochRow ? static_cast<std::uint32_t>((*epochRow)->integer(0)) : 0;
  auto counter = store_.one("SELECT seq FROM sync_counters WHERE account = ?", {account});
  if (!counter) return std::unexpected(counter.error());
  // Numbering continues from the account's counter. It is raised for each applied op and written
  // back once after the loop.
  std::int64_t seq = *counter ? (*counter)->integer(0) : 0;
  auto count = store_.one("SELECT count(*) FROM sync_items WHERE account = ?", {account});
  if (!count) return std::unexpected(count.error());
  std::int64_t rows = *count ? (*count)->integer(0) : 0;
  VaultJSON::Array results;
  bool limited = false;
  for (const auto& op : checked) {
    auto idText = VaultJSON::text(base64URLEncode(op.id));
    // Reads the epoch out of the blob itself: four big-endian bytes after the first byte, which is
    // why at least five are needed. A blob starting 01 00 00 00 03 gives epoch 3; a shorter blob
    // counts as epoch 1. The same number goes into the row's epoch column, which status and
    // oldItems later use.
    const std::uint32_t sealedAt = op.blob.size() >= 5 ? bigEndianUInt32(op.blob, 1) : 1;
    if (sealedAt < vaultEpoch) {
      results.push_back(VaultJSON::object(
          {{"itemId", idText}, {"result", VaultJSON::text("refused")}, {"reason", VaultJSON::text("epoch_old")}}));
      continue;
    }
    // Read afresh for each op, so a batch may change one item twice. If the item is at revision 3,
    // the first op needs base 3 and the second base 4; a second op that also says 3 is answered as
    // a conflict.
    auto current = store_.one(std::string("SELECT ") + kSyncRowColumns + " FROM sync_items WHERE account = ? AND item_id = ?",
                              {account, op.id});
    if (!current) return std::unexpected(current.error());
    const std::uint64_t revision = *current ? static_cast<std::uint64_t>((*current)->integer(2)) : 0;
    if (op.base != revision) {
      VaultJSON::Object answer{{"itemId", idText}, {"result", VaultJSON::text("conflict")}};
      // The stored row goes back with the conflict so the client can merge without another pull.
      // There is none to send when the client names a revision for an item the account does not
      // have.
      if (*current) answer.emplace_back("current", syncRowOf(**current).json());
      results.push_back(VaultJSON::object(std::move(answer)));
      continue;
    }
    // Applies to new items alone: an account at its limit can still edit, trash or tombstone what
    // it has. Tombstones are rows too and count towards the limit.
    if (!*current && rows >= static_cast<std::int64_t>(kMaxSyncRows)) {
      limited = true;
      results.push_back(VaultJSON::object(
          {{"itemId", idText}, {"result", VaultJSON::text("refused")}, {"reason", VaultJSON::text("limit_rows")}}));
      continue;
    }
    // Records when the item entered its present state, not when it was last written. Editing a
    // live item keeps the old time; moving it to the trash sets the current time.
    const std::int64_t stateSince = *current && (*current)->text(4) == op.state ? (*current)->integer(7) : now();
    auto ran = store_.run(
        "INSERT OR REPLACE INTO sync_items (account, item_id, seq, revision, epoch, state, blob, written_at, state_since) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {account, op.id, ++seq, static_cast<std::int64_t>(revision + 1), std::int64_t(sealedAt), op.state, op.blob, now(), stateSince});
    if (!ran) return std::unexpected(ran.error());
    // Keeps the row count right within the batch, so the limit also holds when one push brings
    // many new items.
    if (!*current) ++rows;
    results.push_back(VaultJSON::object({{"itemId", idText},
                                         {"result", VaultJSON::text("ok")},
                                         {"revision", VaultJSON::integer(static_cast<std::int64_t>(revision + 1))}}));
  }
  // Must be written in the same savepoint as the rows: with a stale counter the next push would
  // hand out numbers again, and clients whose cursor had passed them would miss those changes.
  auto ran = store_.run("INSERT OR REPLACE INTO sync_counters (account, seq) VALUES (?, ?)", {account, seq});
  if (!ran) return std::unexpected(ran.error());
  VaultJSON::Object answer{{"results", VaultJSON::array(std::move(results))}};
  // Present just when an op hit the row limit. 86,400,000 milliseconds is one day from now.
  if (limited) answer.emplace_back("rowsFreeAt", VaultJSON::integer(now() + 86'400'000));
  return syncJson(200, VaultJSON::object(std::move(answer)));
}

// Issues a random id and a random value with a time limit. The purpose is stored as sent and
// compared in takeChallenge, so an unknown one is accepted here but serves no handler. Token
// claims use the id alone, while a recovery proof is a signature that also covers the value.
platform::Result<ServiceReply, StoreError> SyncRoutes::challenge(const ServiceRequest& r, std::int64_t account) {
  auto body = syncBody(r);
  auto purpose = body ? syncText(&*body, "purpose", 32) : std::nullopt;
  if (!purpose || purpose->empty()) return syncError(400, "invalid", "purpose");
  const std::string id = base64URLEncode(platform::randomBytes(16));
  const Bytes value = platform::randomBytes(32);
  auto ran = store_.run("INSERT INTO sync_challenges (id, account, purpose, until, value) VALUES (?, ?, ?, ?, ?)",
                        {id, account, *purpose, now() + kSyncChallengeMs, value});
  if (!ran) return std::unexpected(ran.error());
  return syncJson(200, VaultJSON::object({{"challengeId", VaultJSON::text(id)}, {"challenge", VaultJSON::text(base64URLEncode(value))}}));
}

// Sets up an account's vault with its first log entry, its envelopes and the token of its first
// device, all within one op. No known device is asked for, because no device can hold a token
// before this has run.
platform::Result<ServiceReply, StoreError> SyncRoutes::createVault(const ServiceRequest& r, std::int64_t account) {
  auto body = syncBody(r);
  if (!body) return syncError(400, "invalid");
  auto vaultId = syncText(&*body, "vaultId", 128);
  const VaultJSON* entry = body->member("entry");
  const VaultJSON* envelopes = body->member("envelopes");
  const VaultJSON* claim = body->member("claim");
  if (!vaultId || vaultId->empty() || !entry || !entry->asObject() || !syncEnvelopesValid(envelopes) || !syncClaimValid(claim))
    return syncError(400, "invalid");
  auto existing = syncVaultOf(store_, account);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return syncError(409, "vault_exists");
  // The vault id is unique across accounts in the table. Looking first turns a clash into a 409,
  // where the insert alone would end as a store error.
  auto taken = store_.one("SELECT account FROM sync_vaults WHERE vault_id = ?", {*vaultId});
  if (!taken) return std::unexpected(taken.error());
  if (*taken) return syncError(409, "vault_exists");
  // The claim is known to hold a challengeId because syncClaimValid passed, so the dereference has
  // a value. "token" is also the purpose that claimToken and recoveryJoin ask for.
  auto ok = takeChallenge(account, *syncText(claim, "challengeId", 256), "token");
  if (!ok) return std::unexpected(ok.error());
  if (!*ok) return syncError(409, "challenge_expired");
  if (auto ran = store_.run("INSERT INTO sync_vaults (account, vault_id) VALUES (?, ?)", {account, *vaultId}); !ran)
    return std::unexpected(ran.error());
  // The first entry must get number 0, since the head and the log page both take the count to be
  // the last number plus one.
  if (auto ran = syncAppendEntry(store_, account, 0, *entry); !ran) return std::unexpected(ran.error());
  if (auto ran = syncKeepEnvelopes(store_, account, *envelopes->asArray()); !ran) return std::unexpected(ran.error());
  if (auto ran = syncKeepToken(store_, account, *claim); !ran) return std::unexpected(ran.error());
  auto head = syncVaultOf(store_, account);
  if (!head) return std::unexpected(head.error());
  // The vault was inserted above in the same savepoint, so the optional is filled here and needs
  // no test.
  return syncJson(200, VaultJSON::object({{"head", (*head)->json()}}));
}

// Gives a token to a device that the log already names, as after an approval. The device has no
// token yet, so it is judged by its challenge and the log, not by deviceKnown.
platform::Result<ServiceReply, StoreError> SyncRoutes::claimToken(const ServiceRequest& r, std::int64_t account) {
  auto body = syncBody(r);
  const VaultJSON* claim = body ? body->member("claim") : nullptr;
  if (!syncClaimValid(claim)) return syncError(400, "invalid", "claim");
  auto ok = takeChallenge(account, *syncText(claim, "challengeId", 256), "token");
  if (!ok) return std::unexpected(ok.error());
  if (!*ok) return syncError(409, "challenge_expired");
  // The device must be one the account's log adds.
  auto device = base64URLDecode(*syncText(claim, "deviceId", 256));
  auto entries = store_.run("SELECT entry FROM sync_log WHERE account = ? ORDER BY seq", {account});
  if (!entries) return std::unexpected(entries.error());
  for (const auto& row : *entries) {
    auto json = VaultJSON::parse(std::string_view(row.text(0)));
    // Text that is not JSON is turned into a failed parse result, so the single test below covers
    // both kinds of unreadable entry and the scan goes on.
    auto entry = json ? SyncLogEntry::fromJSON(*json) : platform::Result<SyncLogEntry, SyncProtocolRefusal>(std::unexpected(SyncProtocolRefusal{}));
    if (device && entry && entry->body.payload.record && entry->body.payload.record->deviceId == *device) {
      if (auto kept = syncKeepToken(store_, account, *claim); !kept) return std::unexpected(kept.error());
      return syncJson(200, VaultJSON::object({}));
    }
  }
  return syncError(403, "device_unknown");
}

// Reports the vault by reading the log from the start. An account without a vault gets state
// "none" with a 200, so clients can ask before they have created one.
platform::Result<ServiceReply, StoreError> SyncRoutes::status(std::int64_t account) {
  auto head = syncVaultOf(store_, account);
  if (!head) return std::unexpected(head.error());
  if (!*head) return syncJson(200, VaultJSON::object({{"state", VaultJSON::text("none")}}));
  auto entries = store_.run("SELECT entry FROM sync_log WHERE account = ? ORDER BY seq", {account});
  if (!entries) return std::unexpected(entries.error());
  std::int64_t epoch = 1;
  for (const auto& row : *entries)
    if (auto json = VaultJSON::parse(std::string_view(row.text(0))))
      if (auto entry = SyncLogEntry::fromJSON(*json)) {
        const auto& p = entry->body.payload;
        // Entries come in log order, so the last genesis or rotate entry decides the epoch. A
        // genesis at 1 and rotations to 2 and 3 leave 3.
        if (p.kind == SyncPayload::Case::genesis || p.kind == SyncPayload::Case::rotate) epoch = p.epoch;
      }
  auto counts = store_.run("SELECT epoch, count(*) FROM sync_items WHERE account = ? GROUP BY epoch ORDER BY epoch", {account});
  if (!counts) return std::unexpected(counts.error());
  VaultJSON::Object epochCounts;
  // Live: the current epoch and every older one rows still sit under, since a Mac that
  // joins must open those rows until a rotation has sealed them again.
  std::set<std::int64_t> live{epoch};
  for (const auto& c : *counts) {
    epochCounts.emplace_back(std::to_string(c.integer(0)), VaultJSON::integer(c.integer(1)));
    if (c.integer(0) >= 1) live.insert(c.integer(0));  // an epoch 0 names no key
  }
  VaultJSON::Array liveEpochs;
  for (std::int64_t e : live) liveEpochs.push_back(VaultJSON::integer(e));
  VaultJSON::Object answer{{"state", VaultJSON::text("active")},
                           {"vaultId", VaultJSON::text((*head)->vaultId)},
                           {"head", (*head)->json()},
                           {"epoch", VaultJSON::integer(epoch)},
                           {"liveEpochs", VaultJSON::array(std::move(liveEpochs))},
                           {"epochCounts", VaultJSON::object(std::move(epochCounts))}};
  auto reset = store_.one("SELECT requested_at FROM sync_resets WHERE account = ?", {account});
  if (!reset) return std::unexpected(reset.error());
  // The stored time is the request's; the time of execution is worked out from the delay on
  // reading. No reset leaves the member out.
  if (*reset)
    answer.emplace_back("pendingReset",
                        VaultJSON::object({{"requestedAt", VaultJSON::integer((*reset)->integer(0))},
                                           {"executeAt", VaultJSON::integer((*reset)->integer(0) + kSyncResetDelayMs)}}));
  return syncJson(200, VaultJSON::object(std::move(answer)));
}

// Pages through the log by entry number. Here since is inclusive, unlike in pull: a client that
// holds entries 0 to 4 asks for 5. Sending no vault id, a wrong one, or having no vault gives the
// same 404.
platform::Result<ServiceReply, StoreError> SyncRoutes::logPage(const ServiceRequest& r, std::int64_t account) {
  auto head = syncVaultOf(store_, account);
  if (!head) return std::unexpected(head.error());
  auto vault = r.queryValue("vault");
  if (!*head || !vault || *vault != (*head)->vaultId) return syncError(404, "no_vault");
  auto since = syncQueryNumber(r, "since", 0);
  if (!since || *since > static_cast<std::uint64_t>(VaultJSON::maxInteger)) return syncError(400, "invalid", "since");
  auto rows = store_.run("SELECT entry FROM sync_log WHERE account = ? AND seq >= ? ORDER BY seq LIMIT ?",
                         {account, static_cast<std::int64_t>(*since), std::int64_t(kMaxSyncLogPageEntries)});
  if (!rows) return std::unexpected(rows.error());
  VaultJSON::Array page;
  for (const auto& row : *rows)
    if (auto json = VaultJSON::parse(std::string_view(row.text(0)))) page.push_back(std::move(*json));
  // Works because numbering has no gaps: since plus the entries sent is the next number wanted,
  // and it is compared with the number the log will hand out next. With 250 entries, since 200 and
  // 50 sent, 250 is not below 250 and more is false.
  const bool more = static_cast<std::int64_t>(*since + page.size()) < (*head)->count;
  return syncJson(200, VaultJSON::object({{"entries", VaultJSON::array(std::move(page))},
                                          {"head", (*head)->json()},
                                          {"more", VaultJSON::boolean(more)}}));
}

// Extends the log if the client's idea of its head is still right, and carries out what the
// entries mean for enrolments and tokens. All of it happens in one op, so a refusal or failure
// part way does not leave a half-extended log behind.
platform::Result<ServiceReply, StoreError> SyncRoutes::append(const ServiceRequest& r, std::int64_t account) {
  auto known = deviceKnown(r, account);
  if (!known) return std::unexpected(known.error());
  if (!*known) return syncError(401, "device_unknown");
  auto body = syncBody(r);
  const VaultJSON* expected = body ? body->member("expectedHead") : nullptr;
  const VaultJSON* entries = body ? body->member("entries") : nullptr;
  const VaultJSON* envelopes = body ? body->member("envelopes") : nullptr;
  auto expectedHead = expected ? SyncHead::fromJSON(*expected) : std::nullopt;
  // Envelopes may be absent or null here, as not every entry comes with new ones; createVault and
  // recoveryJoin insist on a list.
  if (!expectedHead || !entries || !entries->asArray() || (envelopes && !envelopes->isNull() && !syncEnvelopesValid(envelopes)))
    return syncError(400, "invalid");
  for (const auto& e : *entries->asArray())
    if (!e.asObject()) return syncError(400, "invalid");
  auto head = syncVaultOf(store_, account);
  if (!head) return std::unexpected(head.error());
  if (!*head) return syncError(404, "no_vault");
  // Both number and hash must match, which is what keeps two devices from appending on top of the
  // same head: the second gets a 409 with the current head, fetches what it lacks and tries again.
  // Seq alone would not show that the content differs.
  if (static_cast<std::int64_t>(expectedHead->seq) != (*head)->count - 1 || expectedHead->hash != (*head)->hash)
    return syncJson(409, VaultJSON::object({{"error", VaultJSON::text("head_mismatch")}, {"head", (*head)->json()}}));
  std::int64_t seq = (*head)->count;
  for (const auto& e : *entries->asArray()) {
    if (auto ran = syncAppendEntry(store_, account, seq++, e); !ran) return std::unexpected(ran.error());
    auto entry = SyncLogEntry::fromJSON(e);
    // An entry that gives no payload has no side effect to carry out; it has been stored by then.
    if (!entry) continue;
    // An approval moves its request on; a removal ends the device's token.
    if (entry->body.payload.kind == SyncPayload::Case::addDevice) {
      // The entry's refId is the enrolment's request id in bytes, and the table holds it as
      // base64url text. An id that matches no row updates nothing and is not an error.
      auto ran = store_.run("UPDATE sync_enroll SET state = 'approved' WHERE account = ? AND request_id = ?",
                            {account, base64URLEncode(entry->body.payload.refId)});
      if (!ran) return std::unexpected(ran.error());
    }
    if (entry->body.payload.kind == SyncPayload::Case::removeDevice) {
      // From here on deviceKnown gives false for the removed device, so its next push, append or
      // envelope request gets a 401.
      auto ran = store_.run("DELETE FROM sync_tokens WHERE account = ? AND device_id = ?",
                            {account, base64URLEncode(entry->body.payload.deviceId)});
      if (!ran) return std::unexpected(ran.error());
    }
  }
  if (envelopes && envelopes->asArray())
    if (auto ran = syncKeepEnvelopes(store_, account, *envelopes->asArray()); !ran) return std::unexpected(ran.error());
  auto after = syncVaultOf(store_, account);
  if (!after) return std::unexpected(after.error());
  return syncJson(200, VaultJSON::object({{"head", (*after)->json()}}));
}

// Returns the envelopes addressed to the calling device, oldest first, whatever their epoch. The
// device is taken from the header, so a device cannot ask for another's by a parameter.
platform::Result<ServiceReply, StoreError> SyncRoutes::envelopes(const ServiceRequest& r, std::int64_t account) {
  auto known = deviceKnown(r, account);
  if (!known) return std::unexpected(known.error());
  if (!*known) return syncError(401, "device_unknown");
  const std::string device = r.header("halvo-device");
  // deviceKnown has already made sure that the header has a dot, so the cut yields the id alone.
  auto id = base64URLDecode(device.substr(0, device.find('.')));
  // Envelopes are found by text equality, so this must be built exactly as senders build the
  // recipient member: the party's bytes in base64url, not the bare device id.
  const std::string recipient = base64URLEncode(SyncParty::device(id.value_or(Bytes{})).bytes());
  auto rows = store_.run("SELECT body FROM sync_envelopes WHERE account = ? AND recipient = ? ORDER BY n", {account, recipient});
  if (!rows) return std::unexpected(rows.error());
  VaultJSON::Array mine;
  for (const auto& row : *rows)
    if (auto json = VaultJSON::parse(std::string_view(row.text(0)))) mine.push_back(std::move(*json));
  return syncJson(200, VaultJSON::object({{"envelopes", VaultJSON::array(std::move(mine))}}));
}

// Lists the account's enrolments in all states, oldest first, for a device that may answer them.
// dispatch has checked that device.
platform::Result<ServiceReply, StoreError> SyncRoutes::enrollList(std::int64_t account) {
  auto rows = store_.run(
      "SELECT request_id, commit_text, platform, model, created_at, state, record, nonce_n FROM sync_enroll WHERE "
      "account = ? ORDER BY created_at",
      {account});
  if (!rows) return std::unexpected(rows.error());
  VaultJSON::Array list;
  for (const auto& e : *rows) {
    VaultJSON::Object o{{"requestId", VaultJSON::text(e.text(0))},
                        {"commit", VaultJSON::text(e.text(1))},
                        {"platform", VaultJSON::integer(e.integer(2))},
                        {"model", VaultJSON::text(e.text(3))},
                        {"createdAt", VaultJSON::integer(e.integer(4))},
                        {"state", VaultJSON::text(e.text(5))}};
    // The record and nonceN are null until the requester has revealed them, and are then sent as
    // base64url. Their absence tells the reader that the request has not come that far.
    if (!e.isNull(6)) o.emplace_back("record", VaultJSON::text(base64URLEncode(e.bytes(6))));
    if (!e.isNull(7)) o.emplace_back("nonceN", VaultJSON::text(base64URLEncode(e.bytes(7))));
    list.push_back(VaultJSON::object(std::move(o)));
  }
  return syncJson(200, VaultJSON::object({{"requests", VaultJSON::array(std::move(list))}}));
}

// Opens an enrolment for a device that wants to join. It has no token yet, so none is asked for.
// Sending the same id again replaces the whole row: the state is open again, and the nonces, head
// and record, which the insert does not name, become null.
platform::Result<ServiceReply, StoreError> SyncRoutes::enrollRequest(const ServiceRequest& r, std::int64_t account) {
  auto body = syncBody(r);
  auto id = body ? syncText(&*body, "requestId", 128) : std::nullopt;
  if (!id || id->empty()) return syncError(400, "invalid");
  auto commit = syncText(&*body, "commit", 1024);
  auto model = syncText(&*body, "model", 256);
  const std::int64_t expires = now() + kSyncEnrollMs;
  auto ran = store_.run(
      "INSERT OR REPLACE INTO sync_enroll (account, request_id, state, commit_text, model, platform, created_at, "
      "expires_at) VALUES (?, ?, 'open', ?, ?, ?, ?, ?)",
      {account, *id, commit.value_or(""), model.value_or(""), syncInt(&*body, "platform").value_or(0), now(), expires});
  if (!ran) return std::unexpected(ran.error());
  return syncJson(200, VaultJSON::object({{"expiresAt", VaultJSON::integer(expires)}}));
}

// Moves an enrolment through its states: open, accepted, revealed, and then approved by append,
// with denied as the other way out. Accepting and denying belong to a device the vault knows.
// Reading the state and revealing are for the joining side, which has no token to show.
platform::Result<ServiceReply, StoreError> SyncRoutes::enrollRoute(const ServiceRequest& r, std::int64_t account) {
  std::string rest = r.path.substr(std::string_view("/v1/enroll/").size());
  std::string id = rest.substr(0, rest.find('/'));
  // For "/v1/enroll/abc/accept" the id is "abc" and the action "accept"; for "/v1/enroll/abc" the
  // action is empty, which is the form for reading the state.
  std::string action = rest.find('/') == std::string::npos ? std::string() : rest.substr(rest.find('/') + 1);
  if ((action == "accept" || action == "deny")) {
    auto known = deviceKnown(r, account);
    if (!known) return std::unexpected(known.error());
    if (!*known) return syncError(401, "device_unknown");
  }
  auto row = store_.one("SELECT state, nonce_a, head_seq, head_hash FROM sync_enroll WHERE account = ? AND request_id = ?",
                        {account, id});
  if (!row) return std::unexpected(row.error());
  if (!*row) return syncError(404, "not_found");
  const std::string state = (*row)->text(0);
  if (r.method == "GET" && action.empty()) {
    VaultJSON::Object answer{{"state", VaultJSON::text(state)}};
    // These three are filled together by accept, so the joining device polls until they appear.
    if (!(*row)->isNull(1)) answer.emplace_back("nonceA", VaultJSON::text(base64URLEncode((*row)->bytes(1))));
    if (!(*row)->isNull(2)) answer.emplace_back("headSeq", VaultJSON::integer((*row)->integer(2)));
    if (!(*row)->isNull(3)) answer.emplace_back("headHash", VaultJSON::text(base64URLEncode((*row)->bytes(3))));
    return syncJson(200, VaultJSON::object(std::move(answer)));
  }
  if (r.method != "POST") return syncError(404, "not_found");
  auto body = syncBody(r);
  if (action == "accept") {
    // Accepting works once: a second device that accepts finds the state changed and cannot put
    // its own nonce and head in place of the first's.
    if (state != "open") return syncError(409, "request_state");
    auto nonceA = body ? syncBytes(&*body, "nonceA", 64) : std::nullopt;
    auto headHash = body ? syncBytes(&*body, "headHash", 64) : std::nullopt;
    // A missing number becomes -1 and is caught by the same test as a negative one.
    const std::int64_t headSeq = body ? syncInt(&*body, "headSeq").value_or(-1) : -1;
    if (!nonceA || !headHash || headSeq < 0) return syncError(400, "invalid");
    auto ran = store_.run(
        "UPDATE sync_enroll SET state = 'accepted', nonce_a = ?, head_seq = ?, head_hash = ? WHERE account = ? AND request_id = ?",
        {*nonceA, headSeq, *headHash, account, id});
    if (!ran) return std::unexpected(ran.error());
    return syncJson(200, VaultJSON::object({}));
  }
  if (action == "deny") {
    // An approved request is in the log by then, so it can no longer be denied. From the other
    // states denial is possible and closes accept and reveal, which each ask for one exact state.
    if (state == "approved") return syncError(409, "request_state");
    auto ran = store_.run("UPDATE sync_enroll SET state = 'denied' WHERE account = ? AND request_id = ?", {account, id});
    if (!ran) return std::unexpected(ran.error());
    return syncJson(200, VaultJSON::object({}));
  }
  if (action == "reveal") {
    // The joiner's record and nonce are taken only after nonceA has been stored, and the commit
    // was sent before either. Loosening this test would let a joiner reveal before the other side
    // has chosen its nonce.
    if (state != "accepted") return syncError(409, "invalid", "state");
    auto record = body ? syncBytes(&*body, "record", 64 * 1024) : std::nullopt;
    auto nonceN = body ? syncBytes(&*body, "nonceN", 64) : std::nullopt;
    if (!record || !nonceN) return syncError(400, "invalid");
    auto ran = store_.run(
        "UPDATE sync_enroll SET state = 'revealed', record = ?, nonce_n = ? WHERE account = ? AND request_id = ?",
        {*record, *nonceN, account, id});
    if (!ran) return std::unexpected(ran.error());
    return syncJson(200, VaultJSON::object({}));
  }
  return syncError(404, "not_found");
}

// Finds the recovery key now in force: the log is read in order, and a later genesis or
// recoveryChange entry with a non-empty key replaces an earlier one. An empty optional means that
// no entry names a key, and then no proof can hold.
platform::Result<std::optional<Bytes>, StoreError> SyncRoutes::recoverySigningKey(std::int64_t account) {
  auto entries = store_.run("SELECT entry FROM sync_log WHERE account = ? ORDER BY seq", {account});
  if (!entries) return std::unexpected(entries.error());
  std::optional<Bytes> key;
  for (const auto& row : *entries)
    if (auto json = VaultJSON::parse(std::string_view(row.text(0))))
      if (auto entry = SyncLogEntry::fromJSON(*json)) {
        const auto& p = entry->body.payload;
        if ((p.kind == SyncPayload::Case::genesis || p.kind == SyncPayload::Case::recoveryChange) && !p.RSK.empty()) key = p.RSK;
      }
  return key;
}

// A recovery proof is the recovery key's Ed25519 signature over the vault id, the challenge
// id and the challenge; kSyncRecoveryAttempts wrong ones an hour, then the account waits.
platform::Result<ServiceReply, StoreError> SyncRoutes::proveRecovery(const ServiceRequest& r, std::int64_t account) {
  auto body = syncBody(r);
  auto head = syncVaultOf(store_, account);
  if (!head) return std::unexpected(head.error());
  if (!body || !*head) return syncError(404, "no_vault");
  // A sliding window: attempts older than the window drop out of the count by themselves, with no
  // cleaning up needed. The aggregate query always yields one row, which is why it is read without
  // a test.
  auto tries = store_.one("SELECT count(*), min(at) FROM sync_recovery_attempts WHERE account = ? AND at > ?",
                          {account, now() - kSyncRecoveryAttemptsMs});
  if (!tries) return std::unexpected(tries.error());
  const std::int64_t wrong = (*tries)->integer(0);
  if (wrong >= kSyncRecoveryAttempts) {
    // The wait lasts until the oldest counted attempt leaves the window. It is rounded up to whole
    // seconds, so that a client does not come back too early: 1,500 ms gives 2 and 1,000 ms gives
    // 1. The lower bound of 1 keeps the answer from being 0.
    const std::int64_t waitMs = (*tries)->integer(1) + kSyncRecoveryAttemptsMs - now();
    return syncJson(429, VaultJSON::object({{"error", VaultJSON::text("rate_limited")},
                                            {"retryAfter", VaultJSON::integer(std::max<std::int64_t>(1, (waitMs + 999) / 1000))}}));
  }
  auto id = syncText(&*body, "challengeId", 256);
  auto proof = syncBytes(&*body, "proof", 64);
  if (!id || !proof) return syncError(400, "invalid");
  // takeChallenge answers yes or no, so the value to be verified is fetched separately. Both
  // lookups are tied to the account.
  auto challenge = store_.one("SELECT value FROM sync_challenges WHERE id = ? AND account = ?", {*id, account});
  if (!challenge) return std::unexpected(challenge.error());
  // Spent before the signature is looked at, so each challenge allows one guess. A challenge that
  // cannot be used ends in a 409 and is not counted as a wrong proof.
  auto ok = takeChallenge(account, *id, "recovery");
  if (!ok) return std::unexpected(ok.error());
  if (!*ok || !*challenge || (*challenge)->isNull(0)) return syncError(409, "challenge_expired");
  auto signer = recoverySigningKey(account);
  if (!signer) return std::unexpected(signer.error());
  auto vaultId = base64URLDecode((*head)->vaultId);
  auto challengeId = base64URLDecode(*id);
  std::optional<platform::Ed25519PublicKey> key;
  if (*signer)
    if (auto raw = platform::Ed25519PublicKey::fromRaw(**signer)) key.emplace(*raw);
  // The order of the tests matters: key, vault id and challenge id are optionals, dereferenced
  // just after each is known to be set. A missing key or an id that does not decode is treated
  // like a bad signature and counts as an attempt.
  const bool holds = key && vaultId && challengeId && proof->size() == platform::Ed25519PublicKey::signatureSize &&
                     key->isValidSignature(*proof, recoveryProofBytes(*vaultId, *challengeId, (*challenge)->bytes(0)));
  if (!holds) {
    // The wrong proof counts, and its challenge stays used, although the request is refused.
    if (auto ran = store_.run("INSERT INTO sync_recovery_attempts (account, at) VALUES (?, ?)", {account, now()}); !ran)
      return std::unexpected(ran.error());
    // Tells route to skip its rollback. Without it the attempt row would vanish with the refusal
    // and the limit would never be reached.
    store_.keepWritesOnRefusal();
    return syncJson(403, VaultJSON::object({{"error", VaultJSON::text("recovery_failed")},
                                            {"attemptsLeftThisHour", VaultJSON::integer(kSyncRecoveryAttempts - wrong - 1)}}));
  }
  // proven goes from 0 to 1 here and to 2 when recoveryJoin uses it. The used mark cannot serve
  // for this, as a failed proof sets it too.
  if (auto ran = store_.run("UPDATE sync_challenges SET proven = 1 WHERE id = ?", {*id}); !ran) return std::unexpected(ran.error());
  const std::string recipient = base64URLEncode(SyncParty::recovery().bytes());
  auto rows = store_.run("SELECT body FROM sync_envelopes WHERE account = ? AND recipient = ? ORDER BY n", {account, recipient});
  if (!rows) return std::unexpected(rows.error());
  VaultJSON::Array sealed;
  for (const auto& row : *rows)
    if (auto json = VaultJSON::parse(std::string_view(row.text(0)))) sealed.push_back(std::move(*json));
  return syncJson(200, VaultJSON::object({{"envelopes", VaultJSON::array(std::move(sealed))},
                                          {"recoveringUntil", VaultJSON::integer(now() + kSyncRecoveringMs)}}));
}

// Lets a device join on the strength of a recovery proof instead of another device's approval. It
// needs two challenges: the one proveRecovery marked as proven, and a fresh "token" one for the
// new device's claim. Entries, envelopes and token are stored in one op.
platform::Result<ServiceReply, StoreError> SyncRoutes::recoveryJoin(const ServiceRequest& r, std::int64_t account) {
  auto body = syncBody(r);
  auto head = syncVaultOf(store_, account);
  if (!head) return std::unexpected(head.error());
  if (!body || !*head) return syncError(404, "no_vault");
  const VaultJSON* expected = body->member("expectedHead");
  const VaultJSON* entries = body->member("entries");
  const VaultJSON* envelopes = body->member("envelopes");
  const VaultJSON* claim = body->member("claim");
  auto expectedHead = expected ? SyncHead::fromJSON(*expected) : std::nullopt;
  auto proofId = syncText(&*body, "recoveryChallengeId", 256);
  if (!expectedHead || !entries || !entries->asArray() || !syncEnvelopesValid(envelopes) || !syncClaimValid(claim) || !proofId)
    return syncError(400, "invalid");
  auto proven = store_.one("SELECT proven FROM sync_challenges WHERE id = ? AND account = ?", {*proofId, account});
  if (!proven) return std::unexpected(proven.error());
  // Just the value 1 passes: 0 means the proof was never given and 2 means it has been used to
  // join already.
  if (!*proven || (*proven)->integer(0) != 1) return syncError(409, "challenge_expired");
  // Tested before either challenge is spent, so after a mismatch the client can build new entries
  // on the head sent back and try again with the same proof.
  if (static_cast<std::int64_t>(expectedHead->seq) != (*head)->count - 1 || expectedHead->hash != (*head)->hash)
    return syncJson(409, VaultJSON::object({{"error", VaultJSON::text("head_mismatch")}, {"head", (*head)->json()}}));
  auto ok = takeChallenge(account, *syncText(claim, "challengeId", 256), "token");
  if (!ok) return std::unexpected(ok.error());
  if (!*ok) return syncError(409, "challenge_expired");
  if (auto ran = store_.run("UPDATE sync_challenges SET proven = 2 WHERE id = ?", {*proofId}); !ran)
    return std::unexpected(ran.error());
  std::int64_t seq = (*head)->count;
  for (const auto& e : *entries->asArray()) {
    if (auto ran = syncAppendEntry(store_, account, seq++, e); !ran) return std::unexpected(ran.error());
    auto entry = SyncLogEntry::fromJSON(e);
    // Devices that the recovery removes lose their tokens at once, as in append. Enrolment
    // requests are not touched here, because this join does not go through one.
    if (entry && entry->body.payload.kind == SyncPayload::Case::removeDevice)
      if (auto ran = store_.run("DELETE FROM sync_tokens WHERE account = ? AND device_id = ?",
                                {account, base64URLEncode(entry->body.payload.deviceId)});
          !ran)
        return std::unexpected(ran.error());
  }
  if (auto ran = syncKeepEnvelopes(store_, account, *envelopes->asArray()); !ran) return std::unexpected(ran.error());
  // Stored after the loop, so a removal among the entries cannot delete the token that is being
  // claimed here.
  if (auto ran = syncKeepToken(store_, account, *claim); !ran) return std::unexpected(ran.error());
  auto after = syncVaultOf(store_, account);
  if (!after) return std::unexpected(after.error());
  return syncJson(200, VaultJSON::object({{"head", (*after)->json()}}));
}

// Starts the waiting period for a vault reset and tells the account's owner by mail. Asking again
// while one is pending returns the first request's time: the wait does not start over and no
// second mail goes out.
platform::Result<ServiceReply, StoreError> SyncRoutes::resetEmail(std::int64_t account) {
  auto reset = store_.one("SELECT requested_at FROM sync_resets WHERE account = ?", {account});
  if (!reset) return std::unexpected(reset.error());
  if (*reset)
    return syncJson(200, VaultJSON::object({{"pendingReset", VaultJSON::object({{"requestedAt", VaultJSON::integer((*reset)->integer(0))}})}}));
  if (auto ran = store_.run("INSERT INTO sync_resets (account, requested_at) VALUES (?, ?)", {account, now()}); !ran)
    return std::unexpected(ran.error());
  auto email = store_.one("SELECT email FROM accounts WHERE id = ?", {account});
  if (!email) return std::unexpected(email.error());
  const std::string to = *email ? (*email)->text(0) : std::string();
  // The mail spells out 7 days, while status works out the date from kSyncResetDelayMs. Change the
  // two together, or the mail and the client will name different days.
  account_.mail(to, "Your vault resets in 7 days",
                "A reset of your Halvo vault was asked for. It happens in 7 days unless a Mac of yours cancels it.");
  auto at = to.find('@');
  // Keeps the first character and everything from the @ on, so a local part "anna" is shown as
  // "a***". Text without an @, or starting with one, is returned unchanged because there is no
  // local part to mask.
  std::string masked = at == std::string::npos || at == 0 ? to : to.substr(0, 1) + "***" + to.substr(at);
  return syncJson(200, VaultJSON::object({{"sentTo", VaultJSON::text(masked)}}));
}

// Looks before deleting so that the answer can say whether there was anything to cancel. With no
// reset pending the delete does nothing and the reply is still a 200, with cancelled false.
platform::Result<ServiceReply, StoreError> SyncRoutes::resetCancel(std::int64_t account) {
  auto reset = store_.one("SELECT requested_at FROM sync_resets WHERE account = ?", {account});
  if (!reset) return std::unexpected(reset.error());
  if (auto ran = store_.run("DELETE FROM sync_resets WHERE account = ?", {account}); !ran) return std::unexpected(ran.error());
  return syncJson(200, VaultJSON::object({{"cancelled", VaultJSON::boolean(reset->has_value())}}));
}

// Pages through items sealed under an epoch lower than the one given, for a client that seals them
// again. The cursor is an item id and not an offset, so rows that leave the set between two pages,
// because they were sealed anew, do not make the next page skip others. Without below the bound is
// 0 and nothing matches.
platform::Result<ServiceReply, StoreError> SyncRoutes::oldItems(const ServiceRequest& r, std::int64_t account) {
  auto below = syncQueryNumber(r, "below", 0);
  auto limit = syncQueryNumber(r, "limit", kMaxSyncPageRows);
  if (!below || !limit) return syncError(400, "invalid", "query");
  const std::string after = r.queryValue("after").value_or("");
  auto rows = store_.run(std::string("SELECT ") + kSyncRowColumns + " FROM sync_items WHERE account = ? AND epoch < ?",
                         {account, static_cast<std::int64_t>(std::min<std::uint64_t>(*below, 0xFFFFFFFF))});
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::pair<std::string, SyncItemRow>> old;
  for (const auto& row : *rows) {
    auto item = syncRowOf(row);
    // Braced initialisers are evaluated left to right, so the id is encoded before the item is
    // given up to the move.
    old.push_back({base64URLEncode(item.row.itemId), std::move(item)});
  }
  // Sorted by the encoded text, because after is compared as text. The order of the raw bytes
  // would differ, since base64url puts digits after letters and ASCII puts them before. Sorting
  // one way and comparing the other would lose items between pages.
  std::sort(old.begin(), old.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Unlike in pull, a limit of 0 stays 0: the page is empty, but total and more are still
  // reported.
  const std::size_t cap = std::min<std::size_t>(*limit, kMaxSyncPageRows);
  VaultJSON::Array items;
  std::size_t afterCount = 0;
  for (const auto& [text, item] : old) {
    if (!after.empty() && !(text > after)) continue;
    // Goes on counting after the page is full, which is what decides more. With 5 old items, 2 of
    // them up to the cursor and a cap of 2, the count is 3: two are sent and more is true, while
    // total stays 5 on each page.
    ++afterCount;
    if (items.size() < cap) items.push_back(item.json());
  }
  return syncJson(200, VaultJSON::object({{"items", VaultJSON::array(std::move(items))},
                                          {"total", VaultJSON::integer(static_cast<std::int64_t>(old.size()))},
                                          {"more", VaultJSON::boolean(afterCount > cap)}}));
}

}  // namespace halvo::services
