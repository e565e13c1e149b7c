/*
 * Answers signed-in calls on profiles, devices, friends, blocks, groups and sealed file drops, and
 * serves the public pages of drop links. route() hands GET to get(), PUT to put() and POST,
 * guarded against repeats, to post(), which splits by path; linkRoute() serves link holders
 * without an account. State lives in the store's drop_ tables, and part bytes in its "files"
 * folder under names the rows hold. A drop is created, filled part by part, completed, then
 * fetched, and endExpired() closes those whose time is up. createTables() has to run before the
 * rest.
 */
#include "services/DropRoutes.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <future>
#include <iterator>
#include <set>
#include <vector>

#include "platform/Random.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "services/LinkOpener.hpp"

// g++ 12 at -O3 takes the bound values' variants in an initializer list for uninitialized,
// and their strings' copies for overlapping, once it inlines the store's calls.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wrestrict"

namespace halvo::services {

namespace {

using nlohmann::json;
using platform::Bytes;

ServiceReply dropOk(const json& body) { return ServiceReply{200, body.dump(), "application/json", {}}; }
// The code joins the extra members under "error", so a wrong size reads
// {"error":"chunk_size","expected":500,"index":2}. It is set last and would replace an "error"
// that the caller passed in.
ServiceReply dropRefuse(int status, const char* code, json extra = json::object()) {
  extra["error"] = code;
  return ServiceReply{status, extra.dump(), "application/json", {}};
}
// Splitting starts behind the leading slash: "/v1/drops/ab/upload" gives v1, drops, ab and upload,
// so p[0] is the version and p[1] the area. A trailing slash adds an empty last segment, which
// changes the count the handlers compare.
std::vector<std::string> dropSegments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t at = 1;
  while (at <= path.size()) {
    auto slash = path.find('/', at);
    out.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return out;
}
// Text over the limit is refused, not cut, and comes back as nullopt just like a missing member or
// one of another type. An empty string does pass, so callers that need some text test for it
// themselves.
std::optional<std::string> dropText(const json& o, const char* key, std::size_t maxBytes) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string() || it->get_ref<const std::string&>().size() > maxBytes) return std::nullopt;
  return it->get<std::string>();
}
// Takes whole numbers only: 5 is read, while 5.0 and "5" give nullopt.
std::optional<std::int64_t> dropInt(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}
// A chunk index in a path: digits only, below the drop's count.
std::optional<std::int64_t> dropIndex(const std::string& text) {
  // Nine digits at most keep the value under 1,000,000,000, within std::stoll's reach. The drop's
  // count is not known here: put and linkRoute compare with it, and get finds no row for an index
  // beyond it.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(text);
}
// Letters, digits, '-' and '_' only. The '.' left out is what keeps a sender's id from ever
// equalling a key that starts with kDropKeyPrefix. The unsigned char matters, because isalnum is
// undefined for negative values.
bool dropIdValid(const std::string& id) {
  return !id.empty() && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

// A kept part as an answer: sent from its file when the listener takes one, else read whole.
ServiceReply dropPartReply(const ServiceRequest& r, const std::filesystem::path& kept) {
  // The opened file goes out through the request's own sendsFile pointer while the reply's body
  // stays empty. Opening is checked before the 200 is given, so an unreadable part can still be
  // answered with a 500.
  if (r.sendsFile) {
    *r.sendsFile = openKeptFile(kept);
    if (!*r.sendsFile) return dropRefuse(500, "chunk_unreadable");
    return ServiceReply{200, {}, "application/octet-stream", {}};
  }
  auto bytes = readKeptFile(kept);
  if (!bytes) return dropRefuse(500, "chunk_unreadable");
  return ServiceReply{200, std::move(*bytes), "application/octet-stream", {}};
}

// The account's profile row, made at its first Drop request: a pid the service picks.
platform::Result<StoreRow, StoreError> dropProfile(ServiceStore& store, std::int64_t account) {
  auto row = store.one("SELECT pid, name, tag FROM drop_profiles WHERE account = ?", {account});
  if (!row) return std::unexpected(row.error());
  if (*row) return **row;
  // Sixteen random bytes make 22 base64url characters, of which 21 are kept, so a pid is "p" and
  // 21 more. The empty name and tag 0 mean that no handle has been chosen; get leaves such a
  // profile out of "/v1/me".
  const std::string pid = "p" + platform::base64URLEncode(platform::randomBytes(16)).substr(0, 21);
  auto ran = store.run("INSERT INTO drop_profiles (account, pid, name, tag) VALUES (?, ?, '', 0)", {account, pid});
  if (!ran) return std::unexpected(ran.error());
  // Built by hand in the SELECT's order of pid, name and tag, so a caller reads columns 0 to 2
  // alike whether the row was found or just made.
  StoreRow made;
  made.columns = {pid, std::string(), std::int64_t{0}};
  return made;
}
// Keeps two failures apart: the outer error means the store failed, the empty optional that no
// profile has this pid.
platform::Result<std::optional<std::int64_t>, StoreError> dropAccountOfPid(ServiceStore& store, const std::string& pid) {
  auto row = store.one("SELECT account FROM drop_profiles WHERE pid = ?", {pid});
  if (!row) return std::unexpected(row.error());
  return *row ? std::optional((*row)->integer(0)) : std::nullopt;
}
// Goes through dropProfile, so describing someone who has no profile row yet creates one.
platform::Result<json, StoreError> dropPerson(ServiceStore& store, std::int64_t account) {
  auto p = dropProfile(store, account);
  if (!p) return std::unexpected(p.error());
  return json{{"pid", p->text(0)}, {"name", p->text(1)}, {"tag", p->integer(2)}};
}
// A friendship is one row with the lower account in `a`: 9 and 4 are stored as a = 4, b = 9. Every
// query on a pair has to order it the same way, or it finds nothing.
platform::Result<bool, StoreError> dropFriends(ServiceStore& store, std::int64_t a, std::int64_t b) {
  auto row = store.one("SELECT 1 FROM drop_friends WHERE a = ? AND b = ?", {std::min(a, b), std::max(a, b)});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}
platform::Result<bool, StoreError> dropDeviceKnown(ServiceStore& store, std::int64_t account, const std::string& device) {
  // A request without the device header ends here as an unknown device, without asking the store.
  if (device.empty() || device.size() > 256) return false;
  auto row = store.one("SELECT 1 FROM drop_devices WHERE account = ? AND device_id = ?", {account, device});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}
// A link's address: the page of these services that names it.
std::string dropLinkUrlOf(const std::string& origin, const std::string& linkId) { return origin + "/d/" + linkId; }
// Three outcomes: a store error, no link for this drop, or the link. The drop is named by the
// services' own key, as in the other tables that belong to it.
platform::Result<std::optional<json>, StoreError> dropLinkInfo(ServiceStore& store, const std::string& origin,
                                                               const std::string& dropId) {
  auto link = store.one("SELECT link_id, downloads FROM drop_links WHERE drop_id = ?", {dropId});
  if (!link) return std::unexpected(link.error());
  if (!*link) return std::optional<json>();
  return std::optional(json{{"linkId", (*link)->text(0)},
                            {"url", dropLinkUrlOf(origin, (*link)->text(0))},
                            {"downloads", (*link)->integer(1)}});
}
platform::Result<json, StoreError> dropOut(ServiceStore& store, const std::string& origin, const StoreRow& d) {
  // Columns: kDropColumns
  const std::string id = d.text(0);
  auto recipients = store.run("SELECT account FROM drop_recipients WHERE drop_id = ? ORDER BY account", {id});
  if (!recipients) return std::unexpected(recipients.error());
  auto uploaded = store.one("SELECT count(*), coalesce(sum(bytes), 0) FROM drop_chunks WHERE drop_id = ?", {id});
  if (!uploaded) return std::unexpected(uploaded.error());
  json list = json::array();
  for (const auto& r : *recipients) {
    auto person = dropPerson(store, r.integer(0));
    if (!person) return std::unexpected(person.error());
    // A recipient starts with the drop's own state, with "ready" shown as "waiting", until it has
    // sent a receipt; from then on the kind of its newest one stands. A drop that is ready with
    // one "saved" receipt among two recipients reads "saved" and "waiting".
    std::string state = d.text(6) == "ready" ? "waiting" : d.text(6);
    // Receipts are added and not replaced, so a recipient may have several; the highest rowid is
    // the newest, even when two carry the same time.
    auto receipt = store.one("SELECT kind, at FROM drop_receipts WHERE drop_id = ? AND account = ? ORDER BY rowid DESC LIMIT 1",
                             {id, r.integer(0)});
    if (!receipt) return std::unexpected(receipt.error());
    if (*receipt) state = (*receipt)->text(0);
    (*person)["state"] = state;
    if (*receipt && state == "saved") (*person)["at"] = (*receipt)->integer(1);
    list.push_back(*person);
  }
  json out{{"dropId", d.text(9)},
           {"state", d.text(6)},
           {"size", d.integer(2)},
           {"chunksReady", *uploaded ? (*uploaded)->integer(0) : 0},
           {"uploadedBytes", *uploaded ? (*uploaded)->integer(1) : 0},
           {"createdAt", d.integer(7)},
           {"recipients", list}};
  if (!d.isNull(8)) out["expiresAt"] = d.integer(8);
  auto link = dropLinkInfo(store, origin, id);
  if (!link) return std::unexpected(link.error());
  if (*link) {
    out["kind"] = "link";
    out["link"] = **link;
  }
  return out;
}
// `id` is the services' own key of a drop, which its chunks, wraps, recipients and link name;
// `public_id` the id its sender chose, which the sender's and recipients' calls name.
constexpr const char* kDropColumns =
    "id, from_account, size, chunk_bytes, chunk_count, meta, state, created_at, expires_at, public_id";
constexpr const char* kDropKeyPrefix = "d.";

// A drop id is the sender's own: two accounts may each hold a drop of one id, and neither
// learns of the other's. A recipient reaches, of the drops of one id it is given, only the
// first one made that involves it at all (as sender or recipient): a later one of that id,
// which only a sender who already knew the id can make, stays out of its inbox and calls.
constexpr const char* kDropFirstOfItsIdFor =
    "NOT EXISTS (SELECT 1 FROM drop_drops e WHERE e.public_id = d.public_id AND e.rowid < d.rowid AND (e.from_account = ?1 OR "
    "EXISTS (SELECT 1 FROM drop_recipients q WHERE q.drop_id = e.id AND q.account = ?1)))";

// At most one row can match, since the index drop_drops_mine makes the pair of sender and public
// id unique.
platform::Result<std::optional<StoreRow>, StoreError> dropOfSender(ServiceStore& store, std::int64_t account, const std::string& dropId) {
  return store.one(std::string("SELECT ") + kDropColumns + " FROM drop_drops WHERE public_id = ? AND from_account = ?", {dropId, account});
}
// The numbered ?1 lets the account be bound once and used again inside kDropFirstOfItsIdFor. Say
// two senders both use id "x" and both name account 7: account 7 reaches only the earlier drop. If
// the earlier one does not involve account 7, it reaches the later one. An earlier drop that has
// ended still counts as the first.
platform::Result<std::optional<StoreRow>, StoreError> dropSeenBy(ServiceStore& store, std::int64_t account, const std::string& dropId) {
  return store.one(std::string("SELECT ") + kDropColumns +
                       " FROM drop_drops d JOIN drop_recipients r ON r.drop_id = d.id AND r.account = ?1 WHERE d.public_id = ?2 AND " +
                       kDropFirstOfItsIdFor,
                   {account, dropId});
}

// A drop's end as a refusal: 410 "gone", with when it ended when it ran out.
ServiceReply dropGone(const StoreRow& d) {
  // Only a drop that ran out carries endedAt; a cancelled or unsent one answers "gone" without a
  // time, since its expires_at is not when it ended.
  json extra = json::object();
  if (d.text(6) == "expired" && !d.isNull(8)) extra["endedAt"] = d.integer(8);
  return dropRefuse(410, "gone", std::move(extra));
}
// The final states. "uploading", "paused" and "ready" are not among them. endExpired writes the
// same three names into its SQL, so a new final state has to be added there as well.
bool dropEnded(const std::string& state) { return state == "expired" || state == "cancelled" || state == "unsent"; }

}  // namespace

// Made to run again over an existing folder: tables and indexes are created only when absent, and
// columns only when missing. The order counts, because an index needs its column, and the column
// needs its values first.
platform::Result<void, StoreError> DropRoutes::createTables(ServiceStore& store) {
  static const char* kTables[] = {
      "CREATE TABLE IF NOT EXISTS drop_profiles (account INTEGER PRIMARY KEY, pid TEXT NOT NULL UNIQUE, name TEXT NOT "
      "NULL, tag INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS drop_lists (account INTEGER PRIMARY KEY, version INTEGER NOT NULL, blob TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS drop_devices (account INTEGER NOT NULL, device_id TEXT NOT NULL, agree_key TEXT, "
      "sign_key TEXT, family TEXT, PRIMARY KEY (account, device_id))",
      "CREATE TABLE IF NOT EXISTS drop_requests (id TEXT PRIMARY KEY, from_account INTEGER NOT NULL, to_account INTEGER "
      "NOT NULL, UNIQUE (from_account, to_account))",
      "CREATE TABLE IF NOT EXISTS drop_friends (a INTEGER NOT NULL, b INTEGER NOT NULL, since INTEGER NOT NULL, PRIMARY "
      "KEY (a, b))",
      "CREATE TABLE IF NOT EXISTS drop_drops (id TEXT PRIMARY KEY, from_account INTEGER NOT NULL, size INTEGER NOT NULL, "
      "chunk_bytes INTEGER NOT NULL, chunk_count INTEGER NOT NULL, meta TEXT NOT NULL, state TEXT NOT NULL, created_at "
      "INTEGER NOT NULL, expires_at INTEGER, public_id TEXT)",
      "CREATE TABLE IF NOT EXISTS drop_links (drop_id TEXT PRIMARY KEY, link_id TEXT NOT NULL UNIQUE, downloads INTEGER NOT "
      "NULL DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS drop_recipients (drop_id TEXT NOT NULL, account INTEGER NOT NULL, PRIMARY KEY (drop_id, account))",
      "CREATE TABLE IF NOT EXISTS drop_wraps (drop_id TEXT NOT NULL, device_id TEXT NOT NULL, wrap TEXT NOT NULL, PRIMARY "
      "KEY (drop_id, device_id))",
      "CREATE TABLE IF NOT EXISTS drop_chunks (drop_id TEXT NOT NULL, idx INTEGER NOT NULL, file TEXT NOT NULL, bytes "
      "INTEGER NOT NULL, sha256 BLOB NOT NULL, PRIMARY KEY (drop_id, idx))",
      "CREATE TABLE IF NOT EXISTS drop_receipts (drop_id TEXT NOT NULL, account INTEGER NOT NULL, kind TEXT NOT NULL, at "
      "INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS drop_groups (id TEXT PRIMARY KEY, name TEXT NOT NULL, owner INTEGER NOT NULL, created_at "
      "INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS drop_group_members (group_id TEXT NOT NULL, account INTEGER NOT NULL, state TEXT NOT NULL, "
      "since INTEGER NOT NULL, PRIMARY KEY (group_id, account))",
      "CREATE TABLE IF NOT EXISTS drop_drop_groups (drop_id TEXT PRIMARY KEY, group_id TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS drop_blocks (account INTEGER NOT NULL, blocked INTEGER NOT NULL, at INTEGER NOT NULL, "
      "PRIMARY KEY (account, blocked))",
      "CREATE TABLE IF NOT EXISTS drop_receiving (account INTEGER PRIMARY KEY, device_id TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS drop_replays (account INTEGER NOT NULL, op_id TEXT NOT NULL, path TEXT NOT NULL, body "
      "BLOB NOT NULL, status INTEGER NOT NULL, answer TEXT NOT NULL, PRIMARY KEY (account, op_id))",
  };
  // IF NOT EXISTS leaves an older table as it is, without columns added to its text since. That is
  // why the steps below add expires_at and public_id separately, though a fresh table already has
  // them.
  for (const char* sql : kTables)
    if (auto ran = store.run(sql); !ran) return std::unexpected(ran.error());
  // A state folder from before drops ended has no column for it yet.
  auto columns = store.run("PRAGMA table_info(drop_drops)");
  if (!columns) return std::unexpected(columns.error());
  if (std::none_of(columns->begin(), columns->end(), [](const StoreRow& c) { return c.text(1) == "expires_at"; }))
    if (auto ran = store.run("ALTER TABLE drop_drops ADD COLUMN expires_at INTEGER"); !ran) return std::unexpected(ran.error());
  if (auto ran = store.run("CREATE INDEX IF NOT EXISTS drop_drops_ends ON drop_drops (expires_at)"); !ran)
    return std::unexpected(ran.error());
  // A state folder from before drop ids were each sender's own: a drop's id was its key too,
  // and unique among every account's, so it stays unique within its sender's.
  if (auto added = store.addColumnIfMissing("drop_drops", "public_id", "TEXT"); !added) return std::unexpected(added.error());
  // The old rows get their public id before the unique index is built. SQLite lets any number of
  // nulls into a unique index, so rows left empty would escape the rule that a sender's ids are
  // unique.
  for (const char* sql : {"UPDATE drop_drops SET public_id = id WHERE public_id IS NULL",
                          "CREATE UNIQUE INDEX IF NOT EXISTS drop_drops_mine ON drop_drops (from_account, public_id)",
                          "CREATE INDEX IF NOT EXISTS drop_drops_public ON drop_drops (public_id)"})
    if (auto ran = store.run(sql); !ran) return std::unexpected(ran.error());
  // Replays end on the services' clock; rows from before that column end at the first sweep.
  return store.addColumnIfMissing("drop_replays", "at", "INTEGER NOT NULL DEFAULT 0");
}

platform::Result<void, StoreError> DropRoutes::endExpired() {
  // A drop without an end has a null expires_at, and a comparison with null is not true in SQL, so
  // it never runs out. Drops already ended keep their state: a cancelled one does not turn into an
  // expired one.
  if (auto ran = store_.run("UPDATE drop_drops SET state = 'expired' WHERE expires_at <= ? AND state NOT IN ('expired', "
                            "'cancelled', 'unsent')",
                            {now()});
      !ran)
    return std::unexpected(ran.error());
  // The parts of every drop that ended (ran out, cancelled or taken back) are let go.
  auto files = store_.run("SELECT c.drop_id, c.file FROM drop_chunks c JOIN drop_drops d ON d.id = c.drop_id WHERE d.state IN "
                          "('expired', 'cancelled', 'unsent')");
  if (!files) return std::unexpected(files.error());
  // The query gives one row per part, but the DELETE clears a whole drop, so the set lets it run
  // once for each drop: 40 parts of one drop mean one DELETE. The drop's own row stays, which is
  // how later calls can still answer "gone" rather than "not found".
  std::set<std::string> ended;
  for (const auto& f : *files)
    if (ended.insert(f.text(0)).second)
      if (auto ran = store_.run("DELETE FROM drop_chunks WHERE drop_id = ?", {f.text(0)}); !ran) return std::unexpected(ran.error());
  // Their files go once the rows' end commits: a part is never named without its bytes.
  for (const auto& f : *files) store_.unlinkAfterCommit(store_.folder() / "files" / f.text(1));
  return {};
}

static bool dropNameValid(const std::string& name) {
  // '#' is barred because it divides name from tag in a handle. An empty name passes here;
  // "/v1/me/name" tests for that itself. The unsigned comparison lets the bytes of accented
  // letters through.
  return name.size() <= kMaxDropNameBytes && name.find('#') == std::string::npos &&
         std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Splits at the last '#': "fox#42" gives the name "fox" and tag 42, and "fox#0042" gives the same
// tag. In "a#b#7" the name would be "a#b", which handleValid refuses because of the '#', so the
// result is nullopt.
std::optional<DropHandleChoice> dropHandleFromText(std::string_view text) {
  const auto hash = text.rfind('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const std::string_view digits = text.substr(hash + 1);
  if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  DropHandleChoice handle{std::string(text.substr(0, hash)), std::stoll(std::string(digits))};
  if (!DropRoutes::handleValid(handle)) return std::nullopt;
  return handle;
}

// Tag 0 is kept for profiles without a handle, hence the lower bound of 1. The upper bound is the
// largest number that six digits can write, the length dropHandleFromText and friendRequest
// accept.
bool DropRoutes::handleValid(const DropHandleChoice& handle) {
  return dropNameValid(handle.name) && handle.tag >= 1 && handle.tag <= 999'999;
}

// Returns false, with the handle unchanged, when another account already has this name and tag.
// The profile is made first because the UPDATE at the end would otherwise touch no row. An empty
// name skips the search, so several accounts may hold one with the same tag.
platform::Result<bool, StoreError> DropRoutes::holdHandle(std::int64_t account, const DropHandleChoice& handle) {
  auto profile = dropProfile(store_, account);
  if (!profile) return std::unexpected(profile.error());
  if (!handle.name.empty()) {
    auto held = store_.one("SELECT 1 FROM drop_profiles WHERE name = ? AND tag = ? AND account != ?", {handle.name, handle.tag, account});
    if (!held) return std::unexpected(held.error());
    if (*held) return false;
  }
  auto ran = store_.run("UPDATE drop_profiles SET name = ?, tag = ? WHERE account = ?", {handle.name, handle.tag, account});
  if (!ran) return std::unexpected(ran.error());
  return true;
}

bool DropRoutes::isDropPath(std::string_view p) {
  // The prefix must end the path or be followed by '/': "/v1/drops" and "/v1/drops/ab" match,
  // "/v1/dropsy" does not.
  for (std::string_view prefix : {"/v1/me", "/v1/devices", "/v1/friends", "/v1/blocks", "/v1/groups", "/v1/inbox", "/v1/drops"})
    if (p == prefix || (p.starts_with(prefix) && p.size() > prefix.size() && p[prefix.size()] == '/')) return true;
  return false;
}

// An empty optional means the path is not one of these and the caller may try other routes; any
// value is the final answer. Account 0 stands for nobody signed in.
std::optional<platform::Result<ServiceReply, StoreError>> DropRoutes::route(const ServiceRequest& r, std::int64_t account) {
  if (!isDropPath(r.path)) return std::nullopt;
  if (account == 0) return dropRefuse(401, "unauthorized");
  if (r.method == "GET") return get(r, account);
  if (r.method == "PUT") return put(r, account);
  if (r.method != "POST") return dropRefuse(405, "method_not_allowed");
  // A POST has to carry an operation id, so that a client that lost the answer can send the call
  // again without doing it twice. GET changes nothing that needs this, and put recognises a repeat
  // by the part's digest.
  const std::string op = r.header("halvo-op");
  if (op.empty() || op.size() > 128) return dropRefuse(400, "op_missing");
  auto seen = store_.one("SELECT path, body, status, answer FROM drop_replays WHERE account = ? AND op_id = ?", {account, op});
  if (!seen) return std::unexpected(seen.error());
  if (*seen) {
    // A repeat must match in path and body to get the stored answer back, marked by the
    // Halvo-Replayed header. The same id on a different call is a client's mistake and gets a 409
    // instead of a wrong answer.
    if ((*seen)->text(0) != r.path || (*seen)->text(1) != r.body) return dropRefuse(409, "op_reused");
    return ServiceReply{static_cast<int>((*seen)->integer(2)), (*seen)->text(3), "application/json", {{"Halvo-Replayed", "1"}}};
  }
  auto answer = post(r, account);
  // Only successes are remembered. A call refused with, say, 409 "chunks_missing" can be sent
  // again under the same operation id once the parts are in, and is then carried out afresh.
  if (answer && answer->status / 100 == 2) {
    auto kept = store_.run("INSERT INTO drop_replays (account, op_id, path, body, status, answer, at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                           {account, op, r.path, Bytes(r.body.begin(), r.body.end()), std::int64_t(answer->status), answer->body,
                            now()});
    if (!kept) return std::unexpected(kept.error());
  }
  return answer;
}

platform::Result<ServiceReply, StoreError> DropRoutes::get(const ServiceRequest& r, std::int64_t account) {
  const auto p = dropSegments(r.path);
  if (r.path == "/v1/me") {
    auto profile = dropProfile(store_, account);
    if (!profile) return std::unexpected(profile.error());
    // The program offers friends, groups and links only when told they are on.
    json me{{"serverTime", now() / 1000},
            {"capabilities", {{"friends", true}, {"groups", true}, {"links", true}}},
            {"limits", {{"fileBytesMax", kMaxDropBytes}, {"keepMs", kDropKeepMs}, {"linkTtlMs", kDropLinkMs}}}};
    // Addresses need no confirming here (the sign-in mail says so).
    me["account"] = {{"verified", true}};
    // An account with no name chosen still has a profile row and a pid, but gets no "profile"
    // here, which tells the program that a name is yet to be picked.
    if (!profile->text(1).empty()) {
      me["profile"] = {{"pid", profile->text(0)}, {"name", profile->text(1)}, {"tag", profile->integer(2)}};
      auto receiving = store_.one("SELECT device_id FROM drop_receiving WHERE account = ?", {account});
      if (!receiving) return std::unexpected(receiving.error());
      if (*receiving) me["profile"]["receivingDeviceId"] = (*receiving)->text(0);
    }
    return dropOk(me);
  }
  if (r.path == "/v1/friends") {
    json out{{"friends", json::array()}, {"incoming", json::array()}, {"outgoing", json::array()}, {"blocked", json::array()}};
    // The CASE picks the other side of the pair: for account 9 and a row of a = 4, b = 9 it yields
    // 4.
    auto friends = store_.run("SELECT CASE WHEN a = ? THEN b ELSE a END FROM drop_friends WHERE a = ? OR b = ?", {account, account, account});
    if (!friends) return std::unexpected(friends.error());
    for (const auto& f : *friends) {
      auto person = dropPerson(store_, f.integer(0));
      if (!person) return std::unexpected(person.error());
      out["friends"].push_back(*person);
    }
    auto requests = store_.run("SELECT id, from_account, to_account FROM drop_requests WHERE from_account = ? OR to_account = ?",
                               {account, account});
    if (!requests) return std::unexpected(requests.error());
    for (const auto& q : *requests) {
      // The other person is whichever end is not the caller. An incoming request shows the whole
      // person with the request's id; an outgoing one shows only the handle as name, '#' and tag.
      const bool incoming = q.integer(2) == account;
      auto other = dropPerson(store_, incoming ? q.integer(1) : q.integer(2));
      if (!other) return std::unexpected(other.error());
      if (incoming) out["incoming"].push_back({{"requestId", q.text(0)}, {"from", *other}});
      else
        out["outgoing"].push_back({{"requestId", q.text(0)},
                                   {"to", (*other)["name"].get<std::string>() + "#" + std::to_string((*other)["tag"].get<std::int64_t>())}});
    }
    auto blocked = store_.run("SELECT blocked, at FROM drop_blocks WHERE account = ? ORDER BY at", {account});
    if (!blocked) return std::unexpected(blocked.error());
    for (const auto& b : *blocked) {
      auto person = dropPerson(store_, b.integer(0));
      if (!person) return std::unexpected(person.error());
      (*person)["at"] = b.integer(1);
      out["blocked"].push_back(*person);
    }
    return dropOk(out);
  }
  if (r.path == "/v1/groups") return groups(account);
  if (p.size() == 3 && p[1] == "devices") {
    auto owner = dropAccountOfPid(store_, p[2]);
    if (!owner) return std::unexpected(owner.error());
    if (!*owner) return dropRefuse(404, "not_found");
    auto list = store_.one("SELECT version, blob FROM drop_lists WHERE account = ?", {**owner});
    auto devices = store_.run("SELECT device_id, agree_key, sign_key, family FROM drop_devices WHERE account = ? ORDER BY device_id", {**owner});
    if (!list) return std::unexpected(list.error());
    if (!devices) return std::unexpected(devices.error());
    // Version 0 means no list was ever registered, and it fits the rule in post that the first
    // accepted version is 1.
    json out{{"pid", p[2]}, {"version", *list ? (*list)->integer(0) : 0}, {"devices", json::array()}};
    for (const auto& d : *devices)
      out["devices"].push_back({{"deviceId", d.text(0)}, {"agreeKey", d.text(1)}, {"signKey", d.text(2)}, {"family", d.text(3)}});
    if (*list && !(*list)->text(1).empty()) out["list"] = (*list)->text(1);
    return dropOk(out);
  }
  if (r.path == "/v1/inbox") return inbox(r, account);
  // Lets a sender resume: it lists the indexes already held, so only the others need sending. Only
  // the drop's sender finds it here.
  if (p.size() == 4 && p[1] == "drops" && p[3] == "upload") {
    auto d = dropOfSender(store_, account, p[2]);
    if (!d) return std::unexpected(d.error());
    if (!*d) return dropRefuse(404, "not_found");
    auto chunks = store_.run("SELECT idx, bytes FROM drop_chunks WHERE drop_id = ? ORDER BY idx", {(*d)->text(0)});
    if (!chunks) return std::unexpected(chunks.error());
    json ready = json::array();
    std::int64_t bytes = 0;
    for (const auto& c : *chunks) {
      ready.push_back(c.integer(0));
      bytes += c.integer(1);
    }
    return dropOk({{"state", (*d)->text(6)}, {"chunksReady", ready}, {"uploadedBytes", bytes}, {"size", (*d)->integer(2)},
                   {"chunkCount", (*d)->integer(4)}});
  }
  if (p.size() == 5 && p[1] == "drops" && p[3] == "chunks") {
    auto known = dropDeviceKnown(store_, account, r.header("halvo-device"));
    if (!known) return std::unexpected(known.error());
    if (!*known) return dropRefuse(409, "device_unknown");
    auto mine = dropSeenBy(store_, account, p[2]);
    if (!mine) return std::unexpected(mine.error());
    // An index that does not parse is refused together with a drop that is not the caller's, both
    // as a plain 404.
    auto index = dropIndex(p[4]);
    if (!*mine || !index) return dropRefuse(404, "not_found");
    // The end is checked before the part is looked up. Once endExpired has removed the rows, the
    // order decides whether a recipient hears "gone" or "not uploaded".
    if (dropEnded((*mine)->text(6))) return dropGone(**mine);
    auto chunk = store_.one("SELECT file FROM drop_chunks WHERE drop_id = ? AND idx = ?", {(*mine)->text(0), *index});
    if (!chunk) return std::unexpected(chunk.error());
    // A part can be fetched before the upload is complete, so a missing one may still come; the
    // detail "not_uploaded" tells that case from a wrong address.
    if (!*chunk) return dropRefuse(404, "not_found", {{"detail", "not_uploaded"}});
    return dropPartReply(r, store_.folder() / "files" / (*chunk)->text(0));
  }
  return dropRefuse(404, "not_found");
}

platform::Result<ServiceReply, StoreError> DropRoutes::inbox(const ServiceRequest& r, std::int64_t account) {
  const std::string device = r.header("halvo-device");
  auto known = dropDeviceKnown(store_, account, device);
  if (!known) return std::unexpected(known.error());
  if (!*known) return dropRefuse(409, "device_unknown");
  json incoming = json::array(), outgoing = json::array();
  auto sent = store_.run(std::string("SELECT ") + kDropColumns + " FROM drop_drops WHERE from_account = ? ORDER BY created_at, rowid", {account});
  if (!sent) return std::unexpected(sent.error());
  // A sender sees its drops in any state, ended ones included.
  for (const auto& d : *sent) {
    auto out = dropOut(store_, env_.origin, d);
    if (!out) return std::unexpected(out.error());
    outgoing.push_back(*out);
  }
  // Cancelled and unsent drops vanish from a recipient's inbox, while expired ones stay and show
  // their state. The account is bound once as ?1 and serves both the recipient test and
  // kDropFirstOfItsIdFor.
  auto got = store_.run(std::string("SELECT ") + kDropColumns +
                            " FROM drop_drops d WHERE d.id IN (SELECT drop_id FROM drop_recipients WHERE account = ?1) AND d.state NOT IN "
                            "('cancelled', 'unsent') AND " + kDropFirstOfItsIdFor + " ORDER BY d.created_at, d.rowid",
                        {account});
  if (!got) return std::unexpected(got.error());
  for (const auto& d : *got) {
    auto from = dropPerson(store_, d.integer(1));
    auto chunks = store_.one("SELECT count(*) FROM drop_chunks WHERE drop_id = ?", {d.text(0)});
    auto wrap = store_.one("SELECT wrap FROM drop_wraps WHERE drop_id = ? AND device_id = ?", {d.text(0), device});
    // The receipt belongs to the account, not the device, so a drop saved on one home reads
    // "saved" in the inbox of the account's other homes too.
    auto saved = store_.one("SELECT 1 FROM drop_receipts WHERE drop_id = ? AND account = ? AND kind = 'saved'", {d.text(0), account});
    if (!from) return std::unexpected(from.error());
    if (!chunks) return std::unexpected(chunks.error());
    if (!wrap) return std::unexpected(wrap.error());
    if (!saved) return std::unexpected(saved.error());
    json in{{"dropId", d.text(9)},      {"from", *from},       {"size", d.integer(2)},
            {"chunkBytes", d.integer(3)}, {"chunkCount", d.integer(4)}, {"meta", d.text(5)},
            {"state", d.text(6)},        {"chunksReady", *chunks ? (*chunks)->integer(0) : 0},
            {"mine", *saved ? "saved" : "pending"}, {"createdAt", d.integer(7)}};
    // Only the wrap made for the asking device is given. A device that had none when the drop was
    // created sees the drop without a "wrap" member.
    if (*wrap) in["wrap"] = (*wrap)->text(0);
    if (!d.isNull(8)) in["expiresAt"] = d.integer(8);
    // Joining drop_groups means that a drop sent to a group that has since ended is still listed,
    // just without its "group".
    auto group = store_.one("SELECT g.id, g.name FROM drop_drop_groups d JOIN drop_groups g ON g.id = d.group_id WHERE d.drop_id = ?",
                            {d.text(0)});
    if (!group) return std::unexpected(group.error());
    if (*group) in["group"] = {{"groupId", (*group)->text(0)}, {"name", (*group)->text(1)}};
    incoming.push_back(in);
  }
  return dropOk({{"incoming", incoming}, {"outgoing", outgoing}, {"notices", json::array()}, {"serverTime", now() / 1000}});
}

platform::Result<ServiceReply, StoreError> DropRoutes::put(const ServiceRequest& r, std::int64_t account) {
  const auto p = dropSegments(r.path);
  if (p.size() != 5 || p[1] != "drops" || p[3] != "chunks") return dropRefuse(404, "not_found");
  auto d = dropOfSender(store_, account, p[2]);
  if (!d) return std::unexpected(d.error());
  if (!*d) return dropRefuse(404, "not_found");
  if ((*d)->text(6) == "expired") return dropGone(**d);
  const std::string key = (*d)->text(0);
  auto index = dropIndex(p[4]);
  const std::int64_t count = (*d)->integer(4), chunkBytes = (*d)->integer(3), size = (*d)->integer(2);
  // An index that does not parse is reported as -1, and one equal to the count is already too
  // high, as parts count from 0.
  if (!index || *index >= count) return dropRefuse(409, "chunk_index", {{"index", index.value_or(-1)}});
  // Every part but the last is exactly chunkBytes long and the last takes the rest. For size 2,500
  // in parts of 1,000 the count is 3, so parts 0 and 1 expect 1,000 and part 2 expects 2,500 -
  // 2,000 = 500. An empty file has one part of 0 bytes.
  const std::int64_t expected = *index < count - 1 ? chunkBytes : size - chunkBytes * (count - 1);
  if (static_cast<std::int64_t>(r.bodySize()) != expected)
    return dropRefuse(409, "chunk_size", {{"index", *index}, {"expected", expected}});
  // When the listener has already hashed the body its digest is taken over; otherwise the bytes in
  // memory are hashed. The body is held by reference, so this must not outlive the request.
  const auto digestOfBody = [&r] {
    if (!r.bodySha256.empty()) return r.bodySha256;
    return platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(r.body.data()), r.body.size()));
  };
  const std::string told = r.header("halvo-chunk-sha256");
  auto held = store_.one("SELECT sha256 FROM drop_chunks WHERE drop_id = ? AND idx = ?", {key, *index});
  if (!held) return std::unexpected(held.error());
  bool replayed = false;
  // Sending a part again is allowed if the bytes are the same: nothing is written and the answer
  // says "replayed". The sender's checksum is tested first, so damage on the way reads as
  // "checksum_mismatch", and only intact but different bytes as "chunk_conflict".
  if (*held) {
    const Bytes digest = digestOfBody();
    if (told != platform::toHex(digest)) return dropRefuse(409, "checksum_mismatch", {{"index", *index}});
    if ((*held)->bytes(0) != digest) return dropRefuse(409, "chunk_conflict", {{"index", *index}});
    replayed = true;
  } else {
    // The bytes are written (and flushed) before the row that names them is committed. The
    // digest is taken on a thread of its own meanwhile, each as long as the other; bytes
    // that do not match are let go again.
    // The listener's spooled copy, when there is one, is moved into place instead.
    auto digesting = std::async(r.bodySha256.empty() ? std::launch::async : std::launch::deferred, digestOfBody);
    const auto folder = store_.folder() / "files";
    std::error_code ec;
    // A failure to make the folder is not tested here, as it shows itself when the file cannot be
    // written or moved into it and `kept` turns false.
    std::filesystem::create_directories(folder, ec);
    const std::string name = "chunk-" + platform::toHex(platform::randomBytes(12));
    // A spooled body is kept by its file alone: its bytes are not in memory.
    const bool kept = !r.bodyFile.empty() ? moveKeptFile(r.bodyFile, folder / name) : writeKeptFile(folder / name, r.body);
    const Bytes digest = digesting.get();
    // The file exists but no row names it, so it has to be removed by hand on both refusals. The
    // remove that takes `ec` does not throw, even when the write failed and left nothing behind.
    if (!kept || told != platform::toHex(digest)) {
      std::filesystem::remove(folder / name, ec);
      if (!kept) return dropRefuse(500, "chunk_not_kept");
      return dropRefuse(409, "checksum_mismatch", {{"index", *index}});
    }
    // From here the store looks after the file: if the insert or anything later in the transaction
    // rolls back, the file goes too.
    store_.unlinkOnRollback(folder / name);
    auto ran = store_.run("INSERT INTO drop_chunks (drop_id, idx, file, bytes, sha256) VALUES (?, ?, ?, ?, ?)",
                          {key, *index, name, static_cast<std::int64_t>(r.bodySize()), digest});
    if (!ran) return std::unexpected(ran.error());
  }
  // Counted after the insert, so the numbers include this part. For a replayed part they are the
  // same as before.
  auto totals = store_.one("SELECT count(*), coalesce(sum(bytes), 0) FROM drop_chunks WHERE drop_id = ?", {key});
  if (!totals) return std::unexpected(totals.error());
  return dropOk({{"index", *index}, {"chunksReady", (*totals)->integer(0)}, {"uploadedBytes", (*totals)->integer(1)}, {"replayed", replayed}});
}

platform::Result<ServiceReply, StoreError> DropRoutes::friendRequest(const ServiceRequest& r, std::int64_t account) {
  auto body = json::parse(r.body, nullptr, false);
  // The 16 extra bytes leave room for '#' and the tag behind a name of full length.
  auto to = body.is_object() ? dropText(body, "to", kMaxDropNameBytes + 16) : std::nullopt;
  auto hash = to ? to->rfind('#') : std::string::npos;
  // A '#' at position 0 means an empty name. Profiles without a handle are stored with an empty
  // name, so such text must not reach the search.
  if (!to || hash == std::string::npos || hash == 0) return dropRefuse(400, "tag_invalid");
  const std::string tagText = to->substr(hash + 1);
  if (tagText.empty() || tagText.size() > 6 || !std::all_of(tagText.begin(), tagText.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return dropRefuse(400, "tag_invalid");
  auto other = store_.one("SELECT account FROM drop_profiles WHERE name = ? AND tag = ?", {to->substr(0, hash), std::stoll(tagText)});
  if (!other) return std::unexpected(other.error());
  if (!*other) return dropRefuse(404, "not_found");
  const std::int64_t them = (*other)->integer(0);
  if (them == account) return dropRefuse(409, "self");
  // Looks in both directions with one query, and column 0 tells who did the blocking. Having
  // blocked them oneself is said openly with a 409, while the other direction gets the same empty
  // success as a request that went through.
  auto blocked = store_.one("SELECT account FROM drop_blocks WHERE (account = ?1 AND blocked = ?2) OR (account = ?2 AND blocked = ?1)",
                            {account, them});
  if (!blocked) return std::unexpected(blocked.error());
  if (*blocked && (*blocked)->integer(0) == account) return dropRefuse(409, "blocked");
  if (*blocked) return dropOk(json::object());  // the asker is not told it is blocked
  auto already = dropFriends(store_, account, them);
  if (!already) return std::unexpected(already.error());
  if (*already) return dropOk(json::object());
  const std::string id = "req" + platform::base64URLEncode(platform::randomBytes(14)).substr(0, 19);
  // The table allows one request from one account to another, so asking twice keeps the first row
  // with its id and still answers with success. A request in the opposite direction is a row of
  // its own.
  auto ran = store_.run("INSERT OR IGNORE INTO drop_requests (id, from_account, to_account) VALUES (?, ?, ?)", {id, account, them});
  if (!ran) return std::unexpected(ran.error());
  return dropOk(json::object());
}

platform::Result<ServiceReply, StoreError> DropRoutes::createDrop(const ServiceRequest& r, std::int64_t account) {
  auto known = dropDeviceKnown(store_, account, r.header("halvo-device"));
  if (!known) return std::unexpected(known.error());
  if (!*known) return dropRefuse(409, "device_unknown");
  auto body = json::parse(r.body, nullptr, false);
  if (!body.is_object()) return dropRefuse(400, "invalid");
  auto id = dropText(body, "dropId", 64);
  // A missing or mistyped number reads as -1, which every check below refuses.
  const std::int64_t size = dropInt(body, "size").value_or(-1);
  const std::int64_t chunkBytes = dropInt(body, "chunkBytes").value_or(-1);
  const std::int64_t chunkCount = dropInt(body, "chunkCount").value_or(-1);
  auto meta = dropText(body, "meta", kMaxDropMetaBytes);
  // The ranges are tested first, so the products are taken of bounded numbers. Together the last
  // two tests allow just one count, the size divided by the part length and rounded up: for 2,500
  // bytes in parts of 1,000, count 2 holds too little, count 4 fails as 3,000 is not below 2,500,
  // and 3 fits. The max with 1 lets an empty file have its single part.
  if (!id || !dropIdValid(*id) || !meta || size < 0 || size > kMaxDropBytes || chunkBytes < 1 ||
      chunkBytes > static_cast<std::int64_t>(kMaxUploadBodyBytes) || chunkCount < 1 || chunkCount > kMaxDropChunks ||
      chunkBytes * (chunkCount - 1) >= std::max<std::int64_t>(size, 1) || chunkBytes * chunkCount < size)
    return dropRefuse(400, "invalid");
  // Only the account's own drops can hold the id: another account's drop of the same id is
  // none of this one's business, and the create goes on as for any fresh id.
  auto taken = store_.one("SELECT 1 FROM drop_drops WHERE public_id = ? AND from_account = ?", {*id, account});
  if (!taken) return std::unexpected(taken.error());
  if (*taken) return dropRefuse(409, "drop_id_reused");
  const json to = body.value("to", json::object());
  if (!to.is_object()) return dropRefuse(400, "invalid");
  // A link goes to no one in particular: it is "link": true alone, and no Mac gets a wrap.
  const bool toLink = to.contains("link");
  if (toLink && (!to["link"].is_boolean() || !to["link"].get<bool>() || to.size() != 1 || body.contains("wraps")))
    return dropRefuse(400, "invalid");
  std::vector<std::int64_t> recipients;
  std::optional<std::string> group;
  if (to.contains("group")) {
    if (to.contains("friends") || !to["group"].is_string()) return dropRefuse(400, "invalid");
    group = to["group"].get<std::string>();
    // Only a full member may send to the group. Someone merely invited gets the same 404 as for a
    // group that does not exist.
    auto in = store_.one("SELECT 1 FROM drop_group_members WHERE group_id = ? AND account = ? AND state = 'member'", {*group, account});
    if (!in) return std::unexpected(in.error());
    if (!*in) return dropRefuse(404, "not_found");
    auto members = store_.run("SELECT account FROM drop_group_members WHERE group_id = ? AND state = 'member' AND account != ?",
                              {*group, account});
    if (!members) return std::unexpected(members.error());
    // The recipients are fixed at this moment: people who join later do not get the drop, and
    // those still only invited are left out.
    for (const auto& m : *members) recipients.push_back(m.integer(0));
    if (recipients.empty()) return dropRefuse(409, "group_empty");
  }
  if (to.contains("friends")) {
    if (!to["friends"].is_array() || to["friends"].size() > kMaxDropRecipients) return dropRefuse(400, "invalid");
    for (const auto& f : to["friends"]) {
      if (!f.is_string()) return dropRefuse(400, "invalid");
      auto them = dropAccountOfPid(store_, f.get<std::string>());
      if (!them) return std::unexpected(them.error());
      // A pid that no one holds counts as not being friends, so the caller cannot tell an unknown
      // pid from a stranger's. It also keeps the push below from reading an empty optional.
      auto ok = *them ? dropFriends(store_, account, **them) : platform::Result<bool, StoreError>(false);
      if (!ok) return std::unexpected(ok.error());
      if (!*ok) return dropRefuse(409, "not_friends");
      recipients.push_back(**them);
    }
  }
  // An empty "friends" list and a "to" that names no one both end here; only a link may go without
  // recipients.
  if (recipients.empty() && !toLink) return dropRefuse(400, "invalid");
  // The services' own key, which no sender's id can be (it holds a '.'): drops kept before
  // ids were the sender's keep their id as their key.
  const std::string key = kDropKeyPrefix + platform::base64URLEncode(platform::randomBytes(16));
  // An upload that never completes ends as a finished one would; completing sets the end again.
  auto ran = store_.run("INSERT INTO drop_drops (id, public_id, from_account, size, chunk_bytes, chunk_count, meta, state, "
                        "created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'uploading', ?, ?)",
                        {key, *id, account, size, chunkBytes, chunkCount, *meta, now(), now() + (toLink ? kDropLinkMs : kDropKeepMs)});
  if (!ran) return std::unexpected(ran.error());
  if (toLink) {
    // Its id is the page's address, which anyone may ask for: long enough not to be guessed.
    const std::string linkId = "L" + platform::base64URLEncode(platform::randomBytes(18));
    if (auto kept = store_.run("INSERT INTO drop_links (drop_id, link_id) VALUES (?, ?)", {key, linkId}); !kept)
      return std::unexpected(kept.error());
  }
  // The same friend listed twice gives two entries in the vector, and OR IGNORE keeps one row of
  // them, which the counts in "unsend" rely on.
  for (auto them : recipients)
    if (auto kept = store_.run("INSERT OR IGNORE INTO drop_recipients (drop_id, account) VALUES (?, ?)", {key, them}); !kept)
      return std::unexpected(kept.error());
  if (group)
    if (auto kept = store_.run("INSERT INTO drop_drop_groups (drop_id, group_id) VALUES (?, ?)", {key, *group}); !kept)
      return std::unexpected(kept.error());
  if (body.contains("wraps")) {
    if (!body["wraps"].is_array()) return dropRefuse(400, "invalid");
    for (const auto& w : body["wraps"]) {
      auto device = w.is_object() ? dropText(w, "deviceId", 256) : std::nullopt;
      auto wrap = w.is_object() ? dropText(w, "wrap", kMaxDropKeyBytes) : std::nullopt;
      if (!device || !wrap) return dropRefuse(400, "invalid");
      // If a device is named twice the later wrap replaces the earlier, since a drop holds one
      // wrap for each device.
      if (auto kept = store_.run("INSERT OR REPLACE INTO drop_wraps (drop_id, device_id, wrap) VALUES (?, ?, ?)", {key, *device, *wrap}); !kept)
        return std::unexpected(kept.error());
    }
  }
  // The row is read back so that the answer goes through dropOut like the others. A row missing
  // right after its insert is reported as a store error.
  auto d = store_.one(std::string("SELECT ") + kDropColumns + " FROM drop_drops WHERE id = ?", {key});
  if (!d || !*d) return std::unexpected(d ? StoreError::statement : d.error());
  auto out = dropOut(store_, env_.origin, **d);
  if (!out) return std::unexpected(out.error());
  json answer{{"drop", *out}, {"upload", {{"chunksReady", json::array()}, {"uploadedBytes", 0}}}};
  // The link stands inside "drop" and again at the top of the answer.
  if (out->contains("link")) answer["link"] = (*out)["link"];
  return dropOk(answer);
}

platform::Result<ServiceReply, StoreError> DropRoutes::dropAction(const ServiceRequest& r, std::int64_t account,
                                                                  const std::string& publicId, const std::string& action) {
  // A receipt is a recipient's; every other action the sender's, on its own drop of that id.
  auto d = action == "receipts" ? dropSeenBy(store_, account, publicId) : dropOfSender(store_, account, publicId);
  if (!d) return std::unexpected(d.error());
  if (!*d) return dropRefuse(404, "not_found");
  // From here on the services' key is used: the public id found the row, but the other tables know
  // only the key.
  const std::string dropId = (*d)->text(0);
  if (action == "receipts") {
    auto body = json::parse(r.body, nullptr, false);
    auto kind = body.is_object() ? dropText(body, "kind", 32) : std::nullopt;
    if (!kind || kind->empty()) return dropRefuse(400, "invalid");
    // Each receipt is a new row. dropOut shows the newest one, while "unsend" and the inbox look
    // for a "saved" among them, so a later receipt of another kind does not undo a save.
    auto ran = store_.run("INSERT INTO drop_receipts (drop_id, account, kind, at) VALUES (?, ?, ?, ?)", {dropId, account, *kind, now()});
    if (!ran) return std::unexpected(ran.error());
    return dropOk(json::object());
  }
  const std::string state = (*d)->text(6);
  // Of the sender's actions, only these two answer "gone" for an expired drop; it no longer has an
  // upload to finish or anything to ask about.
  if (state == "expired" && (action == "complete" || action == "ask-again")) return dropGone(**d);
  auto setState = [&](const char* to) { return store_.run("UPDATE drop_drops SET state = ? WHERE id = ?", {std::string(to), dropId}); };
  if (action == "complete") {
    auto chunks = store_.run("SELECT idx FROM drop_chunks WHERE drop_id = ? ORDER BY idx", {dropId});
    if (!chunks) return std::unexpected(chunks.error());
    json missing = json::array();
    std::size_t at = 0;
    // Walks the wanted indexes beside the sorted ones held, moving `at` only on a match. With a
    // count of 5 and parts 0, 1 and 3 held, 2 and 4 come out as missing. put keeps indexes below
    // the count, so no stray one can stall `at`. The list stops at 1,000 entries, so a sender far
    // behind may have to ask more than once.
    for (std::int64_t i = 0; i < (*d)->integer(4) && missing.size() < 1000; ++i) {
      if (at < chunks->size() && (*chunks)[at].integer(0) == i) ++at;
      else missing.push_back(i);
    }
    if (!missing.empty()) return dropRefuse(409, "chunks_missing", {{"missing", missing}});
    if (auto ran = setState("ready"); !ran) return std::unexpected(ran.error());
    // Whether a link exists decides how long the drop lasts from here, kDropLinkMs or kDropKeepMs.
    auto link = store_.one("SELECT 1 FROM drop_links WHERE drop_id = ?", {dropId});
    if (!link) return std::unexpected(link.error());
    // The drop waits, or the link works, from the end of its upload; a repeated complete keeps that end.
    if (state != "ready")
      if (auto ran = store_.run("UPDATE drop_drops SET expires_at = ? WHERE id = ?", {now() + (*link ? kDropLinkMs : kDropKeepMs), dropId});
          !ran)
        return std::unexpected(ran.error());
    // The row in `d` was read before the updates and still has the old state and end, so it is
    // read again for the answer.
    auto again = store_.one(std::string("SELECT ") + kDropColumns + " FROM drop_drops WHERE id = ?", {dropId});
    if (!again || !*again) return std::unexpected(again ? StoreError::statement : again.error());
    auto out = dropOut(store_, env_.origin, **again);
    if (!out) return std::unexpected(out.error());
    return dropOk({{"drop", *out}});
  }
  // No action resumes a paused drop: put accepts its parts as before, and "complete" makes it
  // ready. A cancelled drop can be neither paused nor cancelled again.
  if (action == "pause" || action == "cancel") {
    if (state == "cancelled") return dropRefuse(409, "drop_state", {{"state", state}});
    if (auto ran = setState(action == "pause" ? "paused" : "cancelled"); !ran) return std::unexpected(ran.error());
    return dropOk(json::object());
  }
  if (action == "unsend") {
    // Counts accounts and not receipts, because someone may have reported "saved" twice. With 5
    // recipients of whom 2 have saved, the answer says it was removed for 3 and already saved by
    // 2. The parts themselves go when endExpired next runs.
    auto count = store_.one("SELECT count(*) FROM drop_recipients WHERE drop_id = ?", {dropId});
    auto saved = store_.one("SELECT count(DISTINCT account) FROM drop_receipts WHERE drop_id = ? AND kind = 'saved'", {dropId});
    if (!count) return std::unexpected(count.error());
    if (!saved) return std::unexpected(saved.error());
    if (auto ran = setState("unsent"); !ran) return std::unexpected(ran.error());
    return dropOk({{"removedFor", (*count)->integer(0) - (*saved)->integer(0)}, {"alreadySaved", (*saved)->integer(0)}});
  }
  if (action == "ask-again") return dropOk({{"asked", true}});
  return dropRefuse(404, "not_found");
}

platform::Result<ServiceReply, StoreError> DropRoutes::post(const ServiceRequest& r, std::int64_t account) {
  auto body = json::parse(r.body, nullptr, false);
  // Needed even by calls that read nothing from the body, such as accepting a request or leaving a
  // group: they have to send at least {}.
  if (!body.is_object()) return dropRefuse(400, "invalid");
  const auto p = dropSegments(r.path);
  if (r.path == "/v1/devices") {
    auto device = dropText(body, "deviceId", 256);
    auto agree = dropText(body, "agreeKey", kMaxDropKeyBytes);
    auto sign = dropText(body, "signKey", kMaxDropKeyBytes);
    auto family = dropText(body, "family", 64);
    const json list = body.value("list", json::object());
    // A list that is missing, not an object or without a whole number as version gives -1, which
    // is refused below as invalid.
    const std::int64_t version = list.is_object() ? dropInt(list, "version").value_or(-1) : -1;
    auto blob = list.is_object() ? dropText(list, "blob", kMaxDropMetaBytes) : std::nullopt;
    if (!device || device->empty() || !agree || !sign || version < 0) return dropRefuse(400, "invalid");
    auto held = store_.one("SELECT version FROM drop_lists WHERE account = ?", {account});
    if (!held) return std::unexpected(held.error());
    const std::int64_t current = *held ? (*held)->integer(0) : 0;
    // The version must be exactly one above the stored one, with 0 standing for none. If two homes
    // both start from version 4 and send 5, the first is kept and the second gets a 409 with the
    // current 5, so it cannot overwrite a list it has not seen.
    if (version != current + 1) return dropRefuse(409, "device_list_stale", {{"version", current}});
    // Registering makes the profile as well, so the account has a pid under which others can look
    // up its devices.
    if (auto profile = dropProfile(store_, account); !profile) return std::unexpected(profile.error());
    auto ran = store_.run("INSERT OR REPLACE INTO drop_lists (account, version, blob) VALUES (?, ?, ?)", {account, version, blob.value_or("")});
    if (!ran) return std::unexpected(ran.error());
    ran = store_.run("INSERT OR REPLACE INTO drop_devices (account, device_id, agree_key, sign_key, family) VALUES (?, ?, ?, ?, ?)",
                     {account, *device, *agree, *sign, family.value_or("")});
    if (!ran) return std::unexpected(ran.error());
    // An account's first home receives until the person picks another: without one,
    // always-save from a friend would save nothing anywhere.
    ran = store_.run("INSERT OR IGNORE INTO drop_receiving (account, device_id) VALUES (?, ?)", {account, *device});
    if (!ran) return std::unexpected(ran.error());
    return dropOk({{"result", "registered"}});
  }
  if (r.path == "/v1/me/receiving") {
    auto device = dropText(body, "deviceId", 256);
    // A missing deviceId becomes an empty text, which dropDeviceKnown answers with false. That is
    // why `device` can be read without a further test after the refusal.
    auto known = dropDeviceKnown(store_, account, device.value_or(""));
    if (!known) return std::unexpected(known.error());
    if (!*known) return dropRefuse(409, "device_unknown");
    // The one home of the account that saves arrivals by itself.
    auto ran = store_.run("INSERT OR REPLACE INTO drop_receiving (account, device_id) VALUES (?, ?)", {account, *device});
    if (!ran) return std::unexpected(ran.error());
    return dropOk(json::object());
  }
  if (r.path == "/v1/me/name") {
    auto name = dropText(body, "name", kMaxDropNameBytes);
    if (!name || name->empty() || !dropNameValid(*name)) return dropRefuse(400, "name_invalid");
    auto profile = dropProfile(store_, account);
    if (!profile) return std::unexpected(profile.error());
    // The tag the profile holds, when no one else with the name holds it; else a new one of
    // four digits that no one with the name holds.
    std::int64_t tag = 0;
    // Tag 0 means the profile never had a handle, so there is none to keep. Otherwise a change of
    // name tries to keep the old tag; the search leaves out the caller's own row, or setting the
    // same name again would seem to be taken.
    if (profile->integer(2) != 0) {
      auto taken = store_.one("SELECT 1 FROM drop_profiles WHERE name = ? AND tag = ? AND account != ?", {*name, profile->integer(2), account});
      if (!taken) return std::unexpected(taken.error());
      if (!*taken) tag = profile->integer(2);
    }
    for (int tries = 0; tag == 0 && tries < 100; ++tries) {
      // randomBelow(9000) gives 0 to 8,999, so the candidates run from 1,000 to 9,999 and have
      // four digits without leading zeros.
      const auto candidate = static_cast<std::int64_t>(1000 + platform::randomBelow(9000));
      auto held = store_.one("SELECT 1 FROM drop_profiles WHERE name = ? AND tag = ?", {*name, candidate});
      if (!held) return std::unexpected(held.error());
      if (!*held) tag = candidate;
    }
    // After 100 draws that were all taken the call gives up instead of searching on, and the
    // profile keeps its former name and tag.
    if (tag == 0) return dropRefuse(409, "name_full");
    auto ran = store_.run("UPDATE drop_profiles SET name = ?, tag = ? WHERE account = ?", {*name, tag, account});
    if (!ran) return std::unexpected(ran.error());
    return dropOk({{"profile", {{"pid", profile->text(0)}, {"name", *name}, {"tag", tag}}}});
  }
  if (r.path == "/v1/friends/requests") return friendRequest(r, account);
  if (p.size() == 5 && p[1] == "friends" && p[2] == "requests") {
    auto q = store_.one("SELECT from_account, to_account FROM drop_requests WHERE id = ?", {p[3]});
    if (!q) return std::unexpected(q.error());
    if (!*q) return dropRefuse(404, "not_found");
    const std::int64_t from = (*q)->integer(0), to = (*q)->integer(1);
    const bool incoming = to == account, outgoing = from == account;
    // The receiver may accept, ignore or block, and the sender may cancel. Anyone else, and any
    // other word, gets the same 404 as for an unknown id, so the answer does not reveal that the
    // request exists.
    const bool allowed = ((p[4] == "accept" || p[4] == "ignore" || p[4] == "block") && incoming) || (p[4] == "cancel" && outgoing);
    if (!allowed) return dropRefuse(404, "not_found");
    // Whatever the answer, it uses the request up, so the row goes before the ways part. `from`
    // and `to` were read earlier for that reason.
    if (auto ran = store_.run("DELETE FROM drop_requests WHERE id = ?", {p[3]}); !ran) return std::unexpected(ran.error());
    if (p[4] == "block") return block(account, from);
    if (p[4] != "accept") return dropOk(json::object());
    auto ran = store_.run("INSERT OR IGNORE INTO drop_friends (a, b, since) VALUES (?, ?, ?)", {std::min(from, to), std::max(from, to), now()});
    if (!ran) return std::unexpected(ran.error());
    auto person = dropPerson(store_, from);
    if (!person) return std::unexpected(person.error());
    return dropOk({{"friend", *person}});
  }
  if (p.size() == 4 && p[1] == "friends" && (p[3] == "remove" || p[3] == "block")) {
    auto them = dropAccountOfPid(store_, p[2]);
    if (!them) return std::unexpected(them.error());
    if (p[3] == "block") {
      // Blocking needs no friendship, only an existing account other than one's own. Removing does
      // need one and answers 409 for a stranger.
      if (!*them || **them == account) return dropRefuse(404, "not_found");
      return block(account, **them);
    }
    auto are = *them ? dropFriends(store_, account, **them) : platform::Result<bool, StoreError>(false);
    if (!are) return std::unexpected(are.error());
    if (!*are) return dropRefuse(409, "not_friends");
    auto ran = store_.run("DELETE FROM drop_friends WHERE a = ? AND b = ?", {std::min(account, **them), std::max(account, **them)});
    if (!ran) return std::unexpected(ran.error());
    return dropOk(json::object());
  }
  if (p.size() == 4 && p[1] == "blocks" && p[3] == "unblock") {
    auto them = dropAccountOfPid(store_, p[2]);
    if (!them) return std::unexpected(them.error());
    if (!*them) return dropRefuse(404, "not_found");
    // Lifts only the caller's own block; one set by the other side stays. It does not bring back
    // the friendship that block() ended, and lifting a block that is not there succeeds as well.
    auto ran = store_.run("DELETE FROM drop_blocks WHERE account = ? AND blocked = ?", {account, **them});
    if (!ran) return std::unexpected(ran.error());
    return dropOk(json::object());
  }
  if (p.size() >= 2 && p[1] == "groups") return groupAction(r, account, p);
  if (r.path == "/v1/drops") return createDrop(r, account);
  // The id given here is the public one, which dropAction turns into the services' key.
  if (p.size() == 4 && p[1] == "drops") return dropAction(r, account, p[2], p[3]);
  return dropRefuse(404, "not_found");
}

namespace {

// Turns milliseconds into whole minutes of UTC, so 0 reads "1970-01-01 00:00 UTC". With a
// four-digit year that is 20 characters, which fit the 32 along with the final zero.
std::string dropPageTime(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
  return text;
}


// The title is escaped but the body is taken as markup, so whoever calls this has to fill it with
// fixed text, numbers and ids that were checked.
ServiceReply dropLinkPage(int status, const std::string& title, const std::string& body) {
  return ServiceReply{status,
                      "<!doctype html><meta charset=utf-8><title>" + htmlEscaped(title) +
                          "</title><style>body{font:16px system-ui,sans-serif;max-width:34em;margin:4em auto;color:#222}"
                          "code{font-size:90%}a.open{display:inline-block;padding:.6em 1.2em;background:#222;color:#fff;"
                          "border-radius:.5em;text-decoration:none}a.open[hidden]{display:none}</style><h1>" + htmlEscaped(title) + "</h1>" + body,
                      "text/html; charset=utf-8",
                      // The key is in the address's fragment: no other page is told the address.
                      {{"Cache-Control", "no-store"}, {"Referrer-Policy", "no-referrer"}}};
}

}  // namespace

// A link's page "/d/<id>", its sealed header "/d/<id>/meta" and its sealed parts
// "/d/<id>/chunks/<i>", for whoever holds the link. A link that ended answers 410.
platform::Result<ServiceReply, StoreError> DropRoutes::linkRoute(const ServiceRequest& r) {
  const auto p = dropSegments(r.path);
  const bool page = p.size() == 2, meta = p.size() == 3 && p[2] == "meta",
             chunk = p.size() == 4 && p[2] == "chunks";
  if (r.method != "GET") return dropRefuse(405, "method_not_allowed");
  // The id is checked before the search because it is later written into the page's markup
  // unescaped, and dropIdValid leaves no character that means anything in HTML.
  const bool idOk = p.size() >= 2 && p[1].size() <= kMaxDropLinkIdBytes && dropIdValid(p[1]);
  if (!idOk || (!page && !meta && !chunk)) return dropRefuse(404, "not_found");
  // The downloads come behind kDropColumns, so positions 0 to 9 keep their meaning for dropGone
  // and the reads below.
  auto d = store_.one(std::string("SELECT ") + kDropColumns +
                          ", l.downloads FROM drop_links l JOIN drop_drops d ON d.id = l.drop_id WHERE l.link_id = ?",
                      {p[1]});
  if (!d) return std::unexpected(d.error());
  if (!*d) {
    // A person who opens the page gets words in HTML; requests for the header and the parts get
    // JSON with an error code.
    if (page) return dropLinkPage(404, "This link is not known here", "<p>Check that the whole link was copied.</p>");
    return dropRefuse(404, "not_found");
  }
  const StoreRow& drop = **d;
  const std::string state = drop.text(6);
  // Stands before the three kinds of answer, so an ended link gives out neither its page nor its
  // header nor a part, even while the files still wait for endExpired.
  if (dropEnded(state)) {
    if (!page) return dropGone(drop);
    if (state == "expired")
      return dropLinkPage(410, "This link has ended", "<p>It worked until " + dropPageTime(drop.integer(8)) + ".</p>");
    return dropLinkPage(410, "This link was removed", "<p>Whoever shared it took it back.</p>");
  }
  const std::int64_t count = drop.integer(4);
  if (page) {
    auto ready = store_.one("SELECT count(*) FROM drop_chunks WHERE drop_id = ?", {drop.text(0)});
    if (!ready) return std::unexpected(ready.error());
    const std::int64_t have = *ready ? (*ready)->integer(0) : 0;
    std::string body = "<p>A sealed file of " + std::to_string(drop.integer(2)) + " bytes in " + std::to_string(count) +
                       (count == 1 ? " part" : " parts") + ", shared with Halvo.</p>";
    const std::string base = "/d/" + p[1];
    body += "<p>Its sealed header is at <a href=\"" + base + "/meta\"><code>" + base + "/meta</code></a> and its parts at <code>" +
            base + "/chunks/0</code> to <code>" + base + "/chunks/" + std::to_string(count - 1) +
            "</code>. The key that opens them is the part of the link after <code>#k=</code>, which never reaches this "
            "server.</p>";
    // Until the upload is complete the page leaves out the opener script and tells how far it is,
    // for example 3 of 8 parts.
    if (state != "ready") {
      body += "<p>It is still being uploaded: " + std::to_string(have) + " of " + std::to_string(count) + " parts are here.</p>";
      return dropLinkPage(200, "A file shared with Halvo", body);
    }
    // Opened in the browser with the key from the fragment: the bytes and the name never
    // reach the services in the clear.
    body += "<p>The link works until " + dropPageTime(drop.integer(8)) + ".</p><p id=state>Opening the file…</p>"
            "<p><a id=save class=open hidden>Save</a></p><script>const halvoParts = " +
            std::to_string(count) + ", halvoHeader = \"/meta\", halvoPart = \"/chunks/\", halvoHeaderText = true;\n" +
            kLinkOpenerScript + "</script>";
    return dropLinkPage(200, "A file shared with Halvo", body);
  }
  if (meta) {
    // The header goes out as the text the sender posted in "meta", which is why the page sets
    // halvoHeaderText to true.
    ServiceReply out{200, drop.text(5), "text/plain; charset=utf-8", {{"Cache-Control", "no-store"}}};
    return out;
  }
  auto index = dropIndex(p[3]);
  if (!index || *index >= count) return dropRefuse(404, "not_found");
  auto part = store_.one("SELECT file FROM drop_chunks WHERE drop_id = ? AND idx = ?", {drop.text(0), *index});
  if (!part) return std::unexpected(part.error());
  if (!*part) return dropRefuse(404, "not_found", {{"detail", "not_uploaded"}});
  // The file was fetched whole once its last part went out of a finished upload.
  if (*index == count - 1 && state == "ready")
    if (auto ran = store_.run("UPDATE drop_links SET downloads = downloads + 1 WHERE link_id = ?", {p[1]}); !ran)
      return std::unexpected(ran.error());
  // The download has been counted by now, before the file is opened, and fetching the last part
  // again counts again.
  return dropPartReply(r, store_.folder() / "files" / (*part)->text(0));
}

// A block ends the friendship and any request between the two, and keeps the other's
// requests from reaching this account until it is lifted.
platform::Result<ServiceReply, StoreError> DropRoutes::block(std::int64_t account, std::int64_t them) {
  // The braces run the three statements in the order written before the loop looks at the first
  // result, so a failed DELETE does not keep the INSERT from being tried. OR IGNORE leaves an
  // older block with its first time.
  for (auto ran : {store_.run("DELETE FROM drop_friends WHERE a = ? AND b = ?", {std::min(account, them), std::max(account, them)}),
                   store_.run("DELETE FROM drop_requests WHERE (from_account = ?1 AND to_account = ?2) OR (from_account = ?2 AND "
                              "to_account = ?1)",
                              {account, them}),
                   store_.run("INSERT OR IGNORE INTO drop_blocks (account, blocked, at) VALUES (?, ?, ?)", {account, them, now()})})
    if (!ran) return std::unexpected(ran.error());
  return dropOk(json::object());
}

platform::Result<ServiceReply, StoreError> DropRoutes::groups(std::int64_t account) {
  // Lists groups the account belongs to and also those it is only invited to; "me" tells the two
  // apart.
  auto mine = store_.run("SELECT g.id, g.name, g.owner, g.created_at, m.state FROM drop_groups g JOIN drop_group_members m ON "
                         "m.group_id = g.id WHERE m.account = ? ORDER BY g.created_at, g.id",
                         {account});
  if (!mine) return std::unexpected(mine.error());
  json out = json::array();
  for (const auto& g : *mine) {
    auto owner = dropProfile(store_, g.integer(2));
    auto members = store_.run("SELECT account, state FROM drop_group_members WHERE group_id = ? ORDER BY since, account", {g.text(0)});
    if (!owner) return std::unexpected(owner.error());
    if (!members) return std::unexpected(members.error());
    json list = json::array();
    // Everyone with a row is listed with a state of their own, so members see open invitations as
    // well.
    for (const auto& m : *members) {
      auto person = dropPerson(store_, m.integer(0));
      if (!person) return std::unexpected(person.error());
      (*person)["state"] = m.text(1);
      list.push_back(*person);
    }
    out.push_back({{"groupId", g.text(0)}, {"name", g.text(1)},       {"owner", owner->text(0)},
                   {"me", g.text(4)},      {"createdAt", g.integer(3)}, {"members", list}});
  }
  return dropOk({{"groups", out}});
}

// Making a group, inviting a friend to it, removing a member (the owner), and a member's
// own accept, decline and leave. A group its caller is not in reads as not found.
platform::Result<ServiceReply, StoreError> DropRoutes::groupAction(const ServiceRequest& r, std::int64_t account,
                                                                   const std::vector<std::string>& p) {
  auto body = json::parse(r.body, nullptr, false);
  if (p.size() == 2) {
    auto name = dropText(body, "name", kMaxDropGroupNameBytes);
    if (!name || name->empty() || std::any_of(name->begin(), name->end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
      return dropRefuse(400, "name_invalid");
    auto me = dropPerson(store_, account);
    if (!me) return std::unexpected(me.error());
    const std::string id = "grp" + platform::base64URLEncode(platform::randomBytes(14)).substr(0, 19);
    // The maker is entered as a full member along with the group. Without that row the group would
    // be not found even to its owner, since the check below goes through drop_group_members.
    for (auto ran : {store_.run("INSERT INTO drop_groups (id, name, owner, created_at) VALUES (?, ?, ?, ?)", {id, *name, account, now()}),
                     store_.run("INSERT INTO drop_group_members (group_id, account, state, since) VALUES (?, ?, 'member', ?)",
                                {id, account, now()})})
      if (!ran) return std::unexpected(ran.error());
    (*me)["state"] = "member";
    return dropOk({{"group", {{"groupId", id}, {"name", *name}, {"owner", (*me)["pid"]}, {"me", "member"}, {"members", json::array({*me})}}}});
  }
  // The join asks for the group and the caller's place in it at once. An invited account has a row
  // and passes, so the actions that need a member test myState themselves.
  auto group = store_.one("SELECT g.owner, m.state FROM drop_groups g JOIN drop_group_members m ON m.group_id = g.id WHERE g.id = ? AND "
                          "m.account = ?",
                          {p[2], account});
  if (!group) return std::unexpected(group.error());
  if (!*group) return dropRefuse(404, "not_found");
  const std::int64_t owner = (*group)->integer(0);
  const std::string myState = (*group)->text(1);
  if (p.size() == 4 && p[3] == "members") {
    if (myState != "member") return dropRefuse(403, "not_member");
    auto pid = dropText(body, "pid", 64);
    auto them = pid ? dropAccountOfPid(store_, *pid) : platform::Result<std::optional<std::int64_t>, StoreError>(std::nullopt);
    if (!them) return std::unexpected(them.error());
    // One can invite only one's own friends. A missing or unknown pid gives false here and ends in
    // the same 409.
    auto friends = *them ? dropFriends(store_, account, **them) : platform::Result<bool, StoreError>(false);
    if (!friends) return std::unexpected(friends.error());
    if (!*friends) return dropRefuse(409, "not_friends");
    // Invitations not yet answered count as well, so a group cannot grow past its limit when they
    // are accepted later.
    auto count = store_.one("SELECT count(*) FROM drop_group_members WHERE group_id = ?", {p[2]});
    if (!count) return std::unexpected(count.error());
    if ((*count)->integer(0) >= kMaxDropGroupMembers) return dropRefuse(409, "group_full", {{"max", kMaxDropGroupMembers}});
    // OR IGNORE keeps a row that is already there, so inviting someone again does not turn a
    // member back into an invited one.
    auto ran = store_.run("INSERT OR IGNORE INTO drop_group_members (group_id, account, state, since) VALUES (?, ?, 'invited', ?)",
                          {p[2], **them, now()});
    if (!ran) return std::unexpected(ran.error());
    return dropOk(json::object());
  }
  // Shared by leave, decline and remove, with `who` as the account to take out. Only the owner's
  // departure needs more than the one DELETE.
  auto leaveGroup = [&](std::int64_t who) -> platform::Result<ServiceReply, StoreError> {
    if (auto ran = store_.run("DELETE FROM drop_group_members WHERE group_id = ? AND account = ?", {p[2], who}); !ran)
      return std::unexpected(ran.error());
    if (who != owner) return dropOk(json::object());
    // An owner who leaves hands the group to its longest member; a group left empty ends.
    auto next = store_.one("SELECT account FROM drop_group_members WHERE group_id = ? AND state = 'member' ORDER BY since, account LIMIT 1",
                           {p[2]});
    if (!next) return std::unexpected(next.error());
    // Only full members can inherit. If the owner leaves and the others are merely invited, there
    // is no `next`: the group is deleted and the leftover invitations with it, as nothing else
    // would clear those rows.
    auto ran = *next ? store_.run("UPDATE drop_groups SET owner = ? WHERE id = ?", {(*next)->integer(0), p[2]})
                     : store_.run("DELETE FROM drop_groups WHERE id = ?", {p[2]});
    if (ran && !*next) ran = store_.run("DELETE FROM drop_group_members WHERE group_id = ?", {p[2]});
    if (!ran) return std::unexpected(ran.error());
    return dropOk(json::object());
  };
  if (p.size() == 6 && p[3] == "members" && p[5] == "remove") {
    auto them = dropAccountOfPid(store_, p[4]);
    if (!them) return std::unexpected(them.error());
    // Naming oneself is the same as leaving and is allowed to anyone in the group, so it is tested
    // before the owner's right.
    if (*them && **them == account) return leaveGroup(account);
    // Comes before the unknown pid is reported, so someone who is not the owner gets 403 whether
    // or not the pid exists.
    if (account != owner) return dropRefuse(403, "not_owner");
    if (!*them) return dropRefuse(404, "not_found");
    return leaveGroup(**them);
  }
  if (p.size() == 4 && p[3] == "accept") {
    if (myState == "member") return dropOk(json::object());
    // `since` is set anew on accepting, so who is the longest member depends on when people
    // joined, not on when they were invited.
    auto ran = store_.run("UPDATE drop_group_members SET state = 'member', since = ? WHERE group_id = ? AND account = ?", {now(), p[2], account});
    if (!ran) return std::unexpected(ran.error());
    return dropOk(json::object());
  }
  if (p.size() == 4 && p[3] == "decline") {
    // Invited people decline and members leave. Both end in leaveGroup, but the wrong word for
    // one's state gets a 409 and changes nothing.
    if (myState != "invited") return dropRefuse(409, "not_invited");
    return leaveGroup(account);
  }
  if (p.size() == 4 && p[3] == "leave") {
    if (myState != "member") return dropRefuse(409, "not_member");
    return leaveGroup(account);
  }
  return dropRefuse(404, "not_found");
}

}  // namespace halvo::services

#pragma GCC diagnostic pop
