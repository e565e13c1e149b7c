/*
 * Serves an account's Cloud requests from the store's tables and from part files in the store's
 * folder. Control passes from route, which requires an account and replays repeated POSTs, to
 * dispatch, which picks a handler by path and method. An upload is reserved, given its file rows,
 * sent part by part and committed; the item's state decides which of these steps is still open,
 * and a kept item can then go to the trash and back or be deleted. Handlers return refusals as
 * replies and store failures as errors. File removals are queued with the store so that they
 * follow the outcome of the transaction.
 */
#include "services/CloudRoutes.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/Random.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "services/AccountRoutes.hpp"
#include "services/CloudReplies.hpp"

// g++ 12 at -O3 takes the bound values' variants in an initializer list for uninitialized,
// and their strings' copies for overlapping, once it inlines the store's calls.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wrestrict"

namespace halvo::services {

namespace {

using nlohmann::json;
using platform::Bytes;
using namespace cloudreplies;

// Splits after the leading slash, so "/v1/cloud/items" gives "v1", "cloud", "items" and n is 3 in
// dispatch. A trailing slash adds an empty last segment: "/v1/cloud/items/" gives four, and the
// empty id then fails cloudIdValid and answers 404.
std::vector<std::string> cloudSegments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t at = 1;
  // The bound includes path.size() so that an ending slash still yields its empty segment; substr
  // at exactly the size is allowed and gives an empty string.
  while (at <= path.size()) {
    auto slash = path.find('/', at);
    out.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return out;
}
// Reads an unsigned decimal from a path, a cursor or a list of part indexes. Signs, spaces and the
// empty string are refused, while leading zeros pass ("007" is 7).
std::optional<std::int64_t> cloudDigits(std::string_view text) {
  // At most nine digits, so the largest value is 999,999,999 and stoll below can neither overflow
  // nor throw.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(std::string(text));
}
// Gives nullopt alike for a missing key, a value that is not a string and one over maxBytes
// (bytes, not characters). Callers with an optional field must therefore ask contains first, to
// tell absent from malformed.
std::optional<std::string> cloudText(const json& o, const char* key, std::size_t maxBytes) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string() || it->get_ref<const std::string&>().size() > maxBytes) return std::nullopt;
  return it->get<std::string>();
}
// Takes whole numbers from 0 to most, both ends included. A JSON number written with a fraction,
// such as 1.0, is not an integer here and is refused.
std::optional<std::int64_t> cloudInt(const json& o, const char* key, std::int64_t most) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  // A JSON number above the int64 range is held unsigned and turns negative in the conversion, so
  // the test for v < 0 refuses it too.
  if (v < 0 || v > most) return std::nullopt;
  return v;
}

}  // namespace

// Can run at each start: tables and index are made only if missing, and the later column is added
// only if it is not there. An item's files are found by (account, item_id) in cloud_files and a
// file's parts by (account, file_id) in cloud_parts; no foreign key ties them, so the handlers
// must remove dependent rows themselves.
platform::Result<void, StoreError> CloudRoutes::createTables(ServiceStore& store) {
  static const char* kTables[] = {
      "CREATE TABLE IF NOT EXISTS cloud_keys (account INTEGER PRIMARY KEY, record TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS cloud_items (account INTEGER NOT NULL, item_id TEXT NOT NULL, kind TEXT NOT NULL, "
      "name_ct TEXT NOT NULL, state TEXT NOT NULL, manifest TEXT, kept_at INTEGER, trashed_at INTEGER, created_at "
      "INTEGER NOT NULL, PRIMARY KEY (account, item_id))",
      "CREATE TABLE IF NOT EXISTS cloud_files (account INTEGER NOT NULL, file_id TEXT NOT NULL, item_id TEXT NOT NULL, "
      "ord INTEGER NOT NULL, parts INTEGER NOT NULL, real_bytes INTEGER NOT NULL, row TEXT NOT NULL, PRIMARY KEY "
      "(account, file_id))",
      // An item's files in their order, with their sizes: counting, summing and paging them
      // reads this alone, not every file row of the account (a folder of thousands of files
      // scanned the whole table at each batch of rows and each page).
      "CREATE INDEX IF NOT EXISTS cloud_files_of_item ON cloud_files (account, item_id, ord, real_bytes)",
      "CREATE TABLE IF NOT EXISTS cloud_parts (account INTEGER NOT NULL, file_id TEXT NOT NULL, idx INTEGER NOT NULL, "
      "file TEXT NOT NULL, bytes INTEGER NOT NULL, sha256 BLOB NOT NULL, PRIMARY KEY (account, file_id, idx))",
      "CREATE TABLE IF NOT EXISTS cloud_replays (account INTEGER NOT NULL, op_id TEXT NOT NULL, path TEXT NOT NULL, "
      "body BLOB NOT NULL, status INTEGER NOT NULL, answer TEXT NOT NULL, PRIMARY KEY (account, op_id))",
      "CREATE TABLE IF NOT EXISTS cloud_freeing (account INTEGER NOT NULL, item_id TEXT NOT NULL, bytes INTEGER NOT NULL, "
      "frees_at INTEGER NOT NULL, PRIMARY KEY (account, item_id))",
      "CREATE TABLE IF NOT EXISTS cloud_links (account INTEGER NOT NULL, link_job TEXT NOT NULL, link_id TEXT NOT NULL UNIQUE, "
      "file_id TEXT NOT NULL, parts INTEGER NOT NULL, header TEXT NOT NULL, expires_at INTEGER NOT NULL, created_at INTEGER "
      "NOT NULL, PRIMARY KEY (account, link_job))",
      "CREATE TABLE IF NOT EXISTS cloud_link_parts (link_id TEXT NOT NULL, idx INTEGER NOT NULL, file TEXT NOT NULL, PRIMARY "
      "KEY (link_id, idx))",
      "CREATE TABLE IF NOT EXISTS cloud_web_requests (request_id TEXT PRIMARY KEY, account INTEGER NOT NULL, tab_pub TEXT NOT "
      "NULL, tab_commit TEXT NOT NULL, where_line TEXT, state TEXT NOT NULL, expires_at INTEGER NOT NULL, mac_nonce TEXT, "
      "tab_nonce TEXT, sealed TEXT, claimed_by TEXT, created_at INTEGER NOT NULL)",
  };
  // Stops at the first statement that fails and hands its error up, so the column below is not
  // added to a table that could not be made.
  for (const char* sql : kTables)
    if (auto ran = store.run(sql); !ran) return std::unexpected(ran.error());
  // Replays end on the services' clock; rows from before that column end at the first sweep.
  return store.addColumnIfMissing("cloud_replays", "at", "INTEGER NOT NULL DEFAULT 0");
}

// Gives nullopt for a path outside the Cloud, so the caller can try other routes. Only POSTs use
// the replay table; a repeated PUT is handled by its own handler, as putKey keeps the first record
// and putPart recognises equal bytes.
std::optional<platform::Result<ServiceReply, StoreError>> CloudRoutes::route(const ServiceRequest& r, std::int64_t account) {
  if (!isCloudPath(r.path)) return std::nullopt;
  if (account == 0) return cloudRefuse(401, "unauthorized");
  if (r.method != "POST") return dispatch(r, account);
  // A POST carries an operation id: the same id with the same body answers what it answered.
  const std::string op = r.header("halvo-op");
  // The id is part of the replay table's key, so its length is bounded before it is looked up or
  // stored.
  if (op.size() > 128) return cloudRefuse(400, "invalid", {{"detail", "op"}});
  // Without an id the POST simply runs, and nothing is remembered for a repeat.
  if (op.empty()) return dispatch(r, account);
  auto seen = store_.one("SELECT path, body, status, answer FROM cloud_replays WHERE account = ? AND op_id = ?", {account, op});
  if (!seen) return std::unexpected(seen.error());
  if (*seen) {
    // The path is compared as well as the body, because two different operations can carry the
    // same body: an empty one fits both a trash and a restore. Answering one with the other's
    // stored reply would tell the client that something happened which did not.
    if ((*seen)->text(0) != r.path || (*seen)->bytes(1) != Bytes(r.body.begin(), r.body.end()))
      return cloudRefuse(409, "op_reused");
    // The first status and body are sent again without running the handler, and the extra header
    // lets a client tell a replay from a fresh answer.
    return ServiceReply{static_cast<int>((*seen)->integer(2)), (*seen)->text(3), "application/json", {{"Halvo-Replayed", "1"}}};
  }
  auto answer = dispatch(r, account);
  // Only answers from 200 to 299 are remembered. A commit refused with 409 for missing parts can
  // thus be sent again under the same id once the parts are up, and it runs anew instead of
  // repeating the refusal.
  if (answer && answer->status / 100 == 2) {
    auto kept = store_.run("INSERT INTO cloud_replays (account, op_id, path, body, status, answer, at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                           {account, op, r.path, Bytes(r.body.begin(), r.body.end()), std::int64_t(answer->status), answer->body,
                            now()});
    // If the replay row cannot be written, the whole request fails: answering success without it
    // would let a retry run the operation a second time.
    if (!kept) return std::unexpected(kept.error());
  }
  return answer;
}

// Matches on the number of segments, their names and the method. A known path with the wrong
// method falls through to the same 404 as an unknown one. Ids in item, file and link paths are
// checked here, so the handlers called with them can rely on their form.
platform::Result<ServiceReply, StoreError> CloudRoutes::dispatch(const ServiceRequest& r, std::int64_t account) {
  const auto p = cloudSegments(r.path);  // "v1", "cloud", ...
  const std::string& m = r.method;
  const std::size_t n = p.size();
  if (n == 3 && p[2] == "me" && m == "GET") return me(account);
  if (n == 3 && p[2] == "key" && m == "PUT") return putKey(r, account);
  if (n == 3 && p[2] == "items" && m == "GET") return listItems(account);
  if (n == 3 && p[2] == "items" && m == "POST") return reserve(r, account);
  // An export is answered as free every time. Nothing is stored for it, and only the form of the
  // id is checked.
  if (n == 3 && p[2] == "exports" && m == "POST") {
    auto body = cloudBody(r);
    auto id = body ? cloudText(*body, "exportId", kCloudIdBytes) : std::nullopt;
    if (!id || !cloudIdValid(*id)) return cloudRefuse(400, "invalid", {{"detail", "exportId"}});
    return cloudOk({{"exportId", *id}, {"free", true}, {"nextFreeAt", 0}});
  }
  if (n >= 4 && p[2] == "web" && p[3] == "approvals") return webApprovals(r, account, p);
  if (n >= 4 && p[2] == "web" && p[3] == "requests") return webRequest(r, account, p);
  // Tested ahead of the general files block below, which knows only header and parts.
  if (n == 5 && p[2] == "files" && p[4] == "link" && m == "POST")
    return cloudIdValid(p[3]) ? makeLink(r, account, p[3]) : cloudRefuse(404, "not_found");
  if (n == 4 && p[2] == "links" && m == "GET") return cloudIdValid(p[3]) ? linkJob(account, p[3]) : cloudRefuse(404, "not_found");
  if (n >= 4 && p[2] == "items") {
    if (!cloudIdValid(p[3])) return cloudRefuse(404, "not_found");
    if (n == 4 && m == "GET") return itemFiles(r, account, p[3]);
    if (n == 4 && m == "DELETE") return deleteNow(r, account, p[3]);
    if (n == 5 && m == "POST" && p[4] == "files") return addFiles(r, account, p[3]);
    if (n == 5 && m == "POST" && p[4] == "commit") return commit(r, account, p[3]);
    if (n == 5 && m == "POST" && (p[4] == "abort" || p[4] == "trash" || p[4] == "restore")) return move(r, account, p[3], p[4]);
  }
  if (n >= 5 && p[2] == "files") {
    if (!cloudIdValid(p[3])) return cloudRefuse(404, "not_found");
    if (n == 5 && m == "GET" && p[4] == "header") return header(account, p[3]);
    if (n == 6 && p[4] == "parts" && m == "PUT") return putPart(r, account, p[3], p[5]);
    if (n == 6 && p[4] == "parts" && m == "GET") return getPart(r, account, p[3], p[5]);
  }
  return cloudRefuse(404, "not_found");
}

// Reports the account's usage, its limits and its key record. The join sorts file sizes by their
// item's state; rows of an aborted upload stay in cloud_files but fall in none of the sums, so
// they take up no usage.
platform::Result<ServiceReply, StoreError> CloudRoutes::me(std::int64_t account) {
  auto kept = store_.one(
      "SELECT coalesce(sum(CASE WHEN i.state = 'kept' THEN f.real_bytes END), 0), coalesce(sum(CASE WHEN i.state = "
      "'trashed' THEN f.real_bytes END), 0), coalesce(sum(CASE WHEN i.state = 'uploading' THEN f.real_bytes END), 0), "
      "count(CASE WHEN i.state = 'kept' THEN 1 END) FROM cloud_files f JOIN cloud_items i ON i.account = f.account AND "
      "i.item_id = f.item_id WHERE f.account = ?",
      {account});
  if (!kept) return std::unexpected(kept.error());
  // An aggregate without GROUP BY returns exactly one row even when nothing matches, which is why
  // the row is read without testing for it. The coalesce in each sum turns SQL's NULL for an empty
  // sum into 0.
  const StoreRow& k = **kept;
  // Rows whose time has passed are ignored by the condition, so the figure is right whether or not
  // they have been removed yet.
  auto freeing = store_.one("SELECT coalesce(sum(bytes), 0) FROM cloud_freeing WHERE account = ? AND frees_at > ?", {account, now()});
  if (!freeing) return std::unexpected(freeing.error());
  // "files" counts the files of kept items, not the items: one kept folder of 30 files adds 30.
  json usage = {{"keptBytes", k.integer(0)}, {"trashBytes", k.integer(1)}, {"uploadingBytes", k.integer(2)},
                {"pendingFreeBytes", (*freeing)->integer(0)}, {"reservedBytes", 0}, {"files", k.integer(3)},
                {"readUsed", 0},             {"readAllowance", 0},        {"readResetsAt", 0}};
  json ent = {{"v", 1},          {"quotaBytes", kCloudQuotaBytes}, {"fileMaxBytes", kCloudFileMaxBytes}, {"linkDaysMax", kCloudLinkDaysMax},
              {"readBytesMonth", 1}, {"state", "active"},           {"reason", "ok"},                     {"linksEndNow", false}};
  json out = {{"uid", "u" + std::to_string(account)}, {"ent", ent}, {"usage", usage}, {"hold", false}};
  auto key = store_.one("SELECT record FROM cloud_keys WHERE account = ?", {account});
  if (!key) return std::unexpected(key.error());
  // The field is left out when no key record exists, which is how a client learns that it may put
  // the first one.
  if (*key) out["key"] = json::parse((*key)->text(0), nullptr, false);
  return cloudOk(out);
}

// Stores the account's key record once. The epoch is required, from 0 to 1,000,000; the two text
// fields may be absent, but when present must be strings within the size limit.
platform::Result<ServiceReply, StoreError> CloudRoutes::putKey(const ServiceRequest& r, std::int64_t account) {
  auto body = cloudBody(r);
  if (!body || !cloudInt(*body, "epoch", 1'000'000)) return cloudRefuse(400, "invalid", {{"detail", "epoch"}});
  for (const char* field : {"keyCheck", "recoveryEnv"})
    if (body->contains(field) && !cloudText(*body, field, kCloudTextBytes)) return cloudRefuse(400, "invalid", {{"detail", field}});
  // The record is built from the checked fields alone, so anything else in the body is dropped and
  // not stored.
  json record = {{"epoch", (*body)["epoch"]}};
  for (const char* field : {"keyCheck", "recoveryEnv"})
    if (body->contains(field)) record[field] = (*body)[field];
  // The first key record stays: a second device's put learns the one already there.
  auto held = store_.one("SELECT record FROM cloud_keys WHERE account = ?", {account});
  if (!held) return std::unexpected(held.error());
  // Answers 200 with the record already held, even when the sent one differs. "stored" false tells
  // the client to go on with the returned key and not its own.
  if (*held) return cloudOk({{"key", json::parse((*held)->text(0), nullptr, false)}, {"stored", false}});
  if (auto ran = store_.run("INSERT INTO cloud_keys (account, record) VALUES (?, ?)", {account, record.dump()}); !ran)
    return std::unexpected(ran.error());
  return cloudOk({{"key", record}, {"stored", true}});
}

// Lists the items still of use to the client; aborted and deleted ones are left out. Counts and
// sizes come from subqueries and not a join, so an item reserved a moment ago, with no files yet,
// is still listed with 0 and 0. The item id breaks ties between equal creation times, which keeps
// the order stable.
platform::Result<ServiceReply, StoreError> CloudRoutes::listItems(std::int64_t account) {
  auto rows = store_.run(
      "SELECT i.item_id, i.kind, i.name_ct, i.state, i.kept_at, i.trashed_at, (SELECT count(*) FROM cloud_files f WHERE "
      "f.account = i.account AND f.item_id = i.item_id), (SELECT coalesce(sum(real_bytes), 0) FROM cloud_files f WHERE "
      "f.account = i.account AND f.item_id = i.item_id) FROM cloud_items i WHERE i.account = ? AND i.state IN "
      "('uploading', 'kept', 'trashed') ORDER BY i.created_at, i.item_id",
      {account});
  if (!rows) return std::unexpected(rows.error());
  json list = json::array();
  for (const auto& row : *rows) {
    json item = {{"itemId", row.text(0)}, {"kind", row.text(1)},   {"nameCt", row.text(2)}, {"files", row.integer(6)},
                 {"realBytes", row.integer(7)}, {"state", row.text(3)}};
    if (!row.isNull(4)) item["keptAt"] = row.integer(4);
    if (!row.isNull(5)) {
      item["trashedAt"] = row.integer(5);
      // The end of the restore period is worked out from trashed_at at each reading and not
      // stored, so a change of kCloudTrashMs also moves it for items already in the trash.
      item["backUntil"] = row.integer(5) + kCloudTrashMs;
    }
    list.push_back(item);
  }
  return cloudOk({{"items", list}});
}

// Opens an upload by making the item's row in state 'uploading'. No space is checked here, since
// sizes are known only once addFiles brings the file rows.
platform::Result<ServiceReply, StoreError> CloudRoutes::reserve(const ServiceRequest& r, std::int64_t account) {
  auto body = cloudBody(r);
  if (!body) return cloudRefuse(400, "invalid", {{"detail", "body"}});
  auto id = cloudText(*body, "itemId", kCloudIdBytes);
  if (!id || !cloudIdValid(*id)) return cloudRefuse(400, "invalid", {{"detail", "itemId"}});
  // An absent kind means "file" and an absent name the empty string, while a field that is present
  // but malformed gives nullopt and is refused rather than replaced by the default.
  auto kind = body->contains("kind") ? cloudText(*body, "kind", 16) : std::optional<std::string>("file");
  if (!kind || (*kind != "file" && *kind != "folder")) return cloudRefuse(400, "invalid", {{"detail", "kind"}});
  auto name = body->contains("nameCt") ? cloudText(*body, "nameCt", kCloudTextBytes) : std::optional<std::string>("");
  if (!name) return cloudRefuse(400, "invalid", {{"detail", "nameCt"}});
  auto held = store_.one("SELECT 1 FROM cloud_items WHERE account = ? AND item_id = ?", {account, *id});
  if (!held) return std::unexpected(held.error());
  // The row is looked up in any state. Aborted and deleted items keep theirs, so an item id is
  // used once per account. A client repeating a reserve whose answer was lost needs the same
  // operation id, which route answers from the replay table.
  if (*held) return cloudRefuse(409, "item_reused");
  auto ran = store_.run(
      "INSERT INTO cloud_items (account, item_id, kind, name_ct, state, created_at) VALUES (?, ?, ?, ?, 'uploading', ?)",
      {account, *id, *kind, *name, now()});
  if (!ran) return std::unexpected(ran.error());
  return cloudOk({{"itemId", *id}, {"state", "uploading"}, {"again", false}});
}

// Answers either one page of the item's files or, with manifest=1, its manifest as raw bytes.
// Trashed and aborted items can still be read here; a deleted one answers as if it had never been.
platform::Result<ServiceReply, StoreError> CloudRoutes::itemFiles(const ServiceRequest& r, std::int64_t account,
                                                                  const std::string& itemId) {
  auto item = store_.one("SELECT kind, state, manifest FROM cloud_items WHERE account = ? AND item_id = ?", {account, itemId});
  if (!item) return std::unexpected(item.error());
  if (!*item || (*item)->text(1) == "deleted") return cloudRefuse(404, "not_found");
  if (r.queryValue("manifest") == "1") {
    // The manifest is kept as base64url text and decoded on the way out. An item committed without
    // one answers 404.
    auto bytes = (*item)->isNull(2) ? std::nullopt : platform::base64URLDecode((*item)->text(2));
    if (!bytes) return cloudRefuse(404, "not_found");
    return ServiceReply{200, platform::stringOf(*bytes), "application/octet-stream", {}};
  }
  // The cursor is the number of rows to skip. It stays right between pages because addFiles
  // appends at the end of the order and a file sent again keeps its place.
  std::int64_t from = 0;
  if (auto cursor = r.queryValue("cursor")) {
    auto at = cloudDigits(*cursor);
    if (!at) return cloudRefuse(400, "invalid", {{"detail", "cursor"}});
    from = *at;
  }
  auto rows = store_.run("SELECT row FROM cloud_files WHERE account = ? AND item_id = ? ORDER BY ord LIMIT ? OFFSET ?",
                         {account, itemId, std::int64_t(kCloudFilesPage + 1), from});
  if (!rows) return std::unexpected(rows.error());
  json files = json::array();
  // The query asks for one row more than a page, and this loop leaves it out. Its presence alone
  // says that another page follows, without a count.
  for (std::size_t i = 0; i < rows->size() && i < kCloudFilesPage; ++i) {
    json row = json::parse((*rows)[i].text(0), nullptr, false);
    // The header blob is not part of the listing; a client fetches it per file through header.
    files.push_back({{"fileId", row["fileId"]}, {"wrap", row["wrap"]}, {"realBytes", row["realBytes"]},
                     {"storedBytes", row["storedBytes"]}, {"parts", row["parts"]}, {"packing", row["packing"]}});
  }
  json out{{"itemId", itemId}, {"kind", (*item)->text(0)}, {"state", (*item)->text(1)}, {"keyEpoch", 1}, {"files", files}};
  // The next page starts at this one's start plus a full page. Were a page 100 rows, a read from
  // 200 that found 101 would answer 100 files and the cursor "300"; with 100 or fewer found there
  // is no cursor and the listing ends.
  if (rows->size() > kCloudFilesPage) out["cursor"] = std::to_string(from + static_cast<std::int64_t>(kCloudFilesPage));
  return cloudOk(out);
}

// Adds a batch of file rows to an item that is still uploading; a large folder can come in several
// calls. Rows are written while the batch is being checked, so a refusal halfway depends on the
// transaction being taken back.
platform::Result<ServiceReply, StoreError> CloudRoutes::addFiles(const ServiceRequest& r, std::int64_t account,
                                                                 const std::string& itemId) {
  auto item = store_.one("SELECT state FROM cloud_items WHERE account = ? AND item_id = ?", {account, itemId});
  if (!item) return std::unexpected(item.error());
  if (!*item) return cloudRefuse(404, "not_found");
  if ((*item)->text(0) != "uploading") return cloudRefuse(409, "gone", {{"state", (*item)->text(0)}});
  auto body = cloudBody(r);
  if (!body || !body->contains("files") || !(*body)["files"].is_array()) return cloudRefuse(400, "invalid", {{"detail", "files"}});
  auto count = store_.one("SELECT count(*), coalesce(max(ord), -1) FROM cloud_files WHERE account = ? AND item_id = ?", {account, itemId});
  if (!count) return std::unexpected(count.error());
  // Numbering goes on after the highest ord held: an item with ords 0 to 4 gets 5 next, and an
  // empty one starts at -1 + 1 = 0. The listing's order and cursor rest on this.
  std::int64_t held = (*count)->integer(0), ord = (*count)->integer(1) + 1;
  if (held + static_cast<std::int64_t>((*body)["files"].size()) > static_cast<std::int64_t>(kCloudFilesPerItem))
    return cloudRefuse(413, "files_max", {{"max", kCloudFilesPerItem}});
  std::size_t added = 0;
  for (const json& row : (*body)["files"]) {
    if (!row.is_object()) return cloudRefuse(400, "invalid", {{"detail", "files"}});
    auto fileId = cloudText(row, "fileId", kCloudIdBytes);
    if (!fileId || !cloudIdValid(*fileId)) return cloudRefuse(400, "invalid", {{"detail", "fileId"}});
    // Bounded only by the integer type here, so that a file over the size limit gets its own 413
    // with the limit below instead of the general 400.
    auto real = cloudInt(row, "realBytes", std::numeric_limits<std::int64_t>::max());
    auto parts = cloudInt(row, "parts", kCloudFileMaxBytes / kCloudPartPlainBytes + 1);
    if (!real) return cloudRefuse(400, "invalid", {{"detail", "realBytes"}, {"fileId", *fileId}});
    // This has to come before the part count is worked out: it keeps a size near the int64 limit
    // out of the rounding sum, which could overflow.
    if (*real > kCloudFileMaxBytes) return cloudRefuse(413, "file_too_big", {{"max", kCloudFileMaxBytes}, {"fileId", *fileId}});
    // Every part but the last is full and the last holds at least one byte (an empty file has one empty part).
    const std::int64_t needed = std::max<std::int64_t>(1, (*real + kCloudPartPlainBytes - 1) / kCloudPartPlainBytes);
    // The count must match exactly, since putPart derives each part's expected size from it. With
    // parts of 4 bytes, a file of 9 needs (9 + 3) / 4 = 3, one of 8 needs 2, and an empty one is
    // raised from 0 to 1.
    if (!parts || *parts != needed) return cloudRefuse(400, "invalid", {{"detail", "parts"}, {"fileId", *fileId}});
    if (!cloudInt(row, "storedBytes", kCloudFileMaxBytes * 2)) return cloudRefuse(400, "invalid", {{"detail", "storedBytes"}});
    // Both fields are required and must decode as base64url. header decodes the stored blob later,
    // so bad text is turned away while the client can still correct it.
    for (const char* field : {"wrap", "headerBlob"})
      if (auto t = cloudText(row, field, kCloudTextBytes); !t || !platform::base64URLDecode(*t))
        return cloudRefuse(400, "invalid", {{"detail", field}, {"fileId", *fileId}});
    // Packing may be left out, a string of up to 64 bytes or an object. When absent it is stored
    // as null, so the listing has the field for every file.
    if (row.contains("packing") && !cloudText(row, "packing", 64) && !row["packing"].is_object())
      return cloudRefuse(400, "invalid", {{"detail", "packing"}});
    auto owner = store_.one("SELECT item_id FROM cloud_files WHERE account = ? AND file_id = ?", {account, *fileId});
    if (!owner) return std::unexpected(owner.error());
    // A file id belongs to one item within the account. Without this test the update below would
    // change the sizes of another item's file.
    if (*owner && (*owner)->text(0) != itemId) return cloudRefuse(409, "invalid", {{"fileId", *fileId}});
    json kept = {{"fileId", *fileId},         {"wrap", row["wrap"]},   {"headerBlob", row["headerBlob"]},
                 {"realBytes", *real},        {"parts", *parts},       {"storedBytes", row["storedBytes"]},
                 {"packing", row.value("packing", json())}};
    // A file sent again for the same item replaces its details in place. It keeps its ord and is
    // not counted in "added", so a batch can be repeated without doubling rows.
    if (*owner) {
      auto ran = store_.run("UPDATE cloud_files SET parts = ?, real_bytes = ?, row = ? WHERE account = ? AND file_id = ?",
                            {*parts, *real, kept.dump(), account, *fileId});
      if (!ran) return std::unexpected(ran.error());
    } else {
      auto ran = store_.run(
          "INSERT INTO cloud_files (account, file_id, item_id, ord, parts, real_bytes, row) VALUES (?, ?, ?, ?, ?, ?, ?)",
          {account, *fileId, itemId, ord++, *parts, *real, kept.dump()});
      if (!ran) return std::unexpected(ran.error());
      ++added;
    }
  }
  // The quota is the account's: every item it uploads, keeps or has in the trash, and the
  // space of deleted items until it frees. A refusal takes back the rows just added.
  auto used = store_.one(
      "SELECT coalesce(sum(f.real_bytes), 0) + (SELECT coalesce(sum(bytes), 0) FROM cloud_freeing WHERE account = ?1 AND "
      "frees_at > ?2) FROM cloud_files f JOIN cloud_items i ON i.account = f.account AND i.item_id = f.item_id WHERE "
      "f.account = ?1 AND i.state IN ('uploading', 'kept', 'trashed')",
      {account, now()});
  if (!used) return std::unexpected(used.error());
  // Measured after the writes, so new rows and changed sizes are both in the sum. Sizes are the
  // files' real bytes, not the stored ones, and an account exactly at the quota is still accepted.
  if ((*used)->integer(0) > kCloudQuotaBytes) return cloudRefuse(413, "quota_full", {{"max", kCloudQuotaBytes}});
  // These totals cover the whole item, while "added" covers this call alone, so a client can see
  // how far a batched upload has come.
  auto totals = store_.one("SELECT count(*), coalesce(sum(real_bytes), 0) FROM cloud_files WHERE account = ? AND item_id = ?",
                           {account, itemId});
  if (!totals) return std::unexpected(totals.error());
  return cloudOk({{"added", added}, {"files", (*totals)->integer(0)}, {"realBytes", (*totals)->integer(1)}});
}

// Turns an upload into a kept item once each of its files has all its parts. Until then it answers
// which parts are missing and leaves the state alone, so the client sends those and commits again.
platform::Result<ServiceReply, StoreError> CloudRoutes::commit(const ServiceRequest& r, std::int64_t account,
                                                               const std::string& itemId) {
  auto item = store_.one("SELECT state, kept_at FROM cloud_items WHERE account = ? AND item_id = ?", {account, itemId});
  if (!item) return std::unexpected(item.error());
  if (!*item) return cloudRefuse(404, "not_found");
  const std::string state = (*item)->text(0);
  // A kept item may be committed again, for a retry or to bring a new manifest. Aborted, trashed
  // and deleted items are refused with their state.
  if (state != "uploading" && state != "kept") return cloudRefuse(409, "gone", {{"state", state}});
  auto body = cloudBody(r);
  if (!body) return cloudRefuse(400, "invalid", {{"detail", "body"}});
  std::optional<std::string> manifest;
  if (body->contains("manifestCt")) {
    manifest = cloudText(*body, "manifestCt", kMaxCloudCommitBodyBytes);
    if (!manifest || !platform::base64URLDecode(*manifest)) return cloudRefuse(400, "invalid", {{"detail", "manifestCt"}});
  }
  // Compares stored parts with the declared number for each file and returns only the files that
  // fall short, each with its stored indexes joined by commas in no promised order.
  auto missing = store_.run(
      "SELECT f.file_id, f.parts, (SELECT group_concat(idx) FROM cloud_parts p WHERE p.account = f.account AND p.file_id = "
      "f.file_id) FROM cloud_files f WHERE f.account = ? AND f.item_id = ? AND (SELECT count(*) FROM cloud_parts p WHERE "
      "p.account = f.account AND p.file_id = f.file_id) < f.parts ORDER BY f.ord",
      {account, itemId});
  if (!missing) return std::unexpected(missing.error());
  if (!missing->empty()) {
    json files = json::array();
    for (const auto& row : *missing) {
      // Marks the stored indexes and then reads off the gaps. For 5 parts and the list "3,0,2",
      // the marks are 0, 2 and 3, and the answer's indexes are 1 and 4.
      std::vector<bool> have(static_cast<std::size_t>(row.integer(1)), false);
      const std::string list = row.text(2);
      for (std::size_t at = 0; at < list.size();) {
        auto comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        // The bound keeps the write inside the vector, whose length is the file's declared number
        // of parts.
        if (auto i = cloudDigits(std::string_view(list).substr(at, comma - at)); i && *i < row.integer(1)) have[*i] = true;
        at = comma + 1;
      }
      json indexes = json::array();
      // At most 1000 indexes are named per file, to bound the answer. A client with more gaps
      // learns the rest from its next commit.
      for (std::size_t i = 0; i < have.size() && indexes.size() < 1000; ++i)
        if (!have[i]) indexes.push_back(i);
      files.push_back({{"fileId", row.text(0)}, {"indexes", indexes}});
    }
    return cloudRefuse(409, "parts_missing", {{"files", files}, {"filesMissing", files.size()}});
  }
  // A repeated commit keeps the first time. deleteNow counts the paid period from kept_at, so a
  // fresh time here would push back the moment the space frees.
  const std::int64_t keptAt = state == "kept" ? (*item)->integer(1) : now();
  // Without a manifest in the body the column is left out of the update, so a repeated commit does
  // not erase the manifest stored before.
  auto ran = manifest ? store_.run("UPDATE cloud_items SET state = 'kept', kept_at = ?, manifest = ? WHERE account = ? AND item_id = ?",
                                   {keptAt, *manifest, account, itemId})
                      : store_.run("UPDATE cloud_items SET state = 'kept', kept_at = ? WHERE account = ? AND item_id = ?",
                                   {keptAt, account, itemId});
  if (!ran) return std::unexpected(ran.error());
  auto files = store_.one("SELECT count(*) FROM cloud_files WHERE account = ? AND item_id = ?", {account, itemId});
  if (!files) return std::unexpected(files.error());
  return cloudOk({{"itemId", itemId}, {"keptAt", keptAt}, {"checked", {{"files", (*files)->integer(0)}}}});
}

// Handles abort, trash and restore. Abort takes the path's item alone; the other two take that
// item and any listed in itemIds. All items are checked first, then the Confirm token, and only
// then are rows written, so the move covers the whole list or nothing.
platform::Result<ServiceReply, StoreError> CloudRoutes::move(const ServiceRequest& r, std::int64_t account,
                                                             const std::string& itemId, const std::string& verb) {
  // An empty body stands for an empty object, since the path already names the item.
  auto body = r.body.empty() ? std::optional<json>(json::object()) : cloudBody(r);
  if (!body) return cloudRefuse(400, "invalid", {{"detail", "body"}});
  if (verb == "abort") {
    auto item = store_.one("SELECT state FROM cloud_items WHERE account = ? AND item_id = ?", {account, itemId});
    if (!item) return std::unexpected(item.error());
    if (!*item) return cloudRefuse(404, "not_found");
    // Aborting twice is accepted, so a client unsure of its first try can repeat it. A kept item
    // cannot be aborted, as that would drop the parts of a finished upload.
    if ((*item)->text(0) != "uploading" && (*item)->text(0) != "aborted") return cloudRefuse(409, "gone", {{"state", (*item)->text(0)}});
    if (auto ran = store_.run("UPDATE cloud_items SET state = 'aborted' WHERE account = ? AND item_id = ?", {account, itemId}); !ran)
      return std::unexpected(ran.error());
    // An aborted upload is never committed: its parts are named no more.
    if (auto dropped = dropParts(account, itemId); !dropped) return std::unexpected(dropped.error());
    return cloudOk({{"itemId", itemId}, {"aborted", true}});
  }
  std::vector<std::string> ids{itemId};
  if (body->contains("itemIds")) {
    const json& more = (*body)["itemIds"];
    if (!more.is_array() || more.size() > 1000) return cloudRefuse(400, "invalid", {{"detail", "itemIds"}});
    for (const json& id : more) {
      if (!id.is_string() || !cloudIdValid(id.get_ref<const std::string&>())) return cloudRefuse(400, "invalid", {{"detail", "itemIds"}});
      // Repeats are dropped, including the path's own id. The test for a Confirm token below thus
      // counts distinct items, and no item appears twice in the answer.
      if (std::find(ids.begin(), ids.end(), id.get<std::string>()) == ids.end()) ids.push_back(id.get<std::string>());
    }
  }
  // The state an item must come from. The check below also lets through an item already where the
  // move would put it, so a repeated trash or restore succeeds.
  const std::string from = verb == "trash" ? "kept" : "trashed";
  std::vector<std::pair<std::string, std::int64_t>> found;  // each item with its trashedAt
  for (const auto& id : ids) {
    auto item = store_.one("SELECT state, trashed_at FROM cloud_items WHERE account = ? AND item_id = ?", {account, id});
    if (!item) return std::unexpected(item.error());
    if (!*item) return cloudRefuse(404, "not_found", {{"itemId", id}});
    const std::string state = (*item)->text(0);
    if (state != from && state != (verb == "trash" ? "trashed" : "kept")) return cloudRefuse(409, "gone", {{"itemId", id}, {"state", state}});
    // -1 marks an item that is not in the trash yet; the write loop below reads it to choose
    // between the old time and now.
    found.emplace_back(id, state == "trashed" ? (*item)->integer(1) : -1);
  }
  // Several items at once come with a Confirm token; one the client sends is always checked,
  // once the move is sure to go, so a refused move does not use up the owner's confirmation.
  const std::string token = r.header("x-halvo-confirm");
  // Required for a trash of two or more distinct items. One item, or a restore of any number, goes
  // without a token, but if one is sent it has to hold.
  if (!token.empty() || (verb == "trash" && ids.size() > 1)) {
    auto taken = account_.takeConfirmToken(account, token, "delete_items");
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) return cloudRefuse(401, "confirm_needed", {{"message", "Confirm it's you on this Mac first."}});
  }
  json rows = json::array();
  for (const auto& [id, trashedAt] : found) {
    json row = {{"itemId", id}};
    if (verb == "trash") {
      // An item already in the trash keeps its first time. Trashing it again would otherwise start
      // its restore period over.
      const std::int64_t at = trashedAt >= 0 ? trashedAt : now();
      auto ran = store_.run("UPDATE cloud_items SET state = 'trashed', trashed_at = ? WHERE account = ? AND item_id = ?", {at, account, id});
      if (!ran) return std::unexpected(ran.error());
      row["state"] = "trashed";
      row["trashedAt"] = at;
      row["backUntil"] = at + kCloudTrashMs;
    } else {
      // Only the state and the trash time change. kept_at stays, so the paid period still runs
      // from the first keep.
      auto ran = store_.run("UPDATE cloud_items SET state = 'kept', trashed_at = NULL WHERE account = ? AND item_id = ?", {account, id});
      if (!ran) return std::unexpected(ran.error());
      row["state"] = "kept";
    }
    rows.push_back(row);
  }
  return cloudOk({{"items", rows}});
}

// Removes an item's part rows and queues their files for removal. It finds the parts through the
// item's cloud_files rows and leaves those in place, so a caller that deletes them too must call
// this first.
platform::Result<void, StoreError> CloudRoutes::dropParts(std::int64_t account, const std::string& itemId) {
  auto files = store_.run("SELECT file FROM cloud_parts WHERE account = ?1 AND file_id IN (SELECT file_id FROM cloud_files WHERE "
                          "account = ?1 AND item_id = ?2)",
                          {account, itemId});
  if (!files) return std::unexpected(files.error());
  // The names are read before the rows that hold them go. The files themselves are removed only
  // after the commit: if the transaction is rolled back, the rows return and their files must
  // still be there.
  for (const auto& f : *files) store_.unlinkAfterCommit(store_.folder() / "files" / f.text(0));
  auto ran = store_.run("DELETE FROM cloud_parts WHERE account = ?1 AND file_id IN (SELECT file_id FROM cloud_files WHERE "
                        "account = ?1 AND item_id = ?2)",
                        {account, itemId});
  if (!ran) return std::unexpected(ran.error());
  return {};
}

// Deletes an item for good from any state but 'deleted', so it need not pass through the trash.
// now=1 must be in the query, which keeps a plain DELETE from doing this unasked.
platform::Result<ServiceReply, StoreError> CloudRoutes::deleteNow(const ServiceRequest& r, std::int64_t account,
                                                                  const std::string& itemId) {
  if (r.queryValue("now") != "1") return cloudRefuse(400, "invalid", {{"detail", "now"}});
  auto item = store_.one("SELECT state, kept_at FROM cloud_items WHERE account = ? AND item_id = ?", {account, itemId});
  if (!item) return std::unexpected(item.error());
  if (!*item || (*item)->text(0) == "deleted") return cloudRefuse(404, "not_found");
  // Kept bytes are paid for kCloudSpaceFreesMs from their keep, deleted or not.
  const std::int64_t freesAt = (*item)->isNull(1) ? now() : std::max(now(), (*item)->integer(1) + kCloudSpaceFreesMs);
  // Taken after the checks that can refuse the request, so an unknown or already deleted item does
  // not use up the owner's confirmation.
  auto taken = account_.takeConfirmToken(account, r.header("x-halvo-confirm"), "delete_now");
  if (!taken) return std::unexpected(taken.error());
  if (!*taken) return cloudRefuse(401, "confirm_needed", {{"message", "Confirm it's you on this Mac first."}});
  // Its bytes count until its space frees, as the account was told.
  auto bytes = store_.one("SELECT coalesce(sum(real_bytes), 0) FROM cloud_files WHERE account = ? AND item_id = ?", {account, itemId});
  if (!bytes) return std::unexpected(bytes.error());
  // Only space still paid for leaves a row. Were the period 500 and the item kept at 1000, a
  // delete at 1200 would free at 1500 and be recorded; one at 1600 frees at once. An item that was
  // never committed has no kept_at and frees at once too.
  if (freesAt > now()) {
    auto ran = store_.run("INSERT OR REPLACE INTO cloud_freeing (account, item_id, bytes, frees_at) VALUES (?, ?, ?, ?)",
                          {account, itemId, (*bytes)->integer(0), freesAt});
    if (!ran) return std::unexpected(ran.error());
  }
  // The rows go in this transaction and the part files once it commits (a link's copies are
  // its own and stay until it ends).
  if (auto dropped = dropParts(account, itemId); !dropped) return std::unexpected(dropped.error());
  // The order matters, as the part rows are found through the file rows. The item's own row stays,
  // in state 'deleted', which is what makes reserve refuse its id from then on. The manifest is
  // cleared because the row outlives the content.
  for (const char* sql : {"DELETE FROM cloud_parts WHERE account = ?1 AND file_id IN (SELECT file_id FROM cloud_files WHERE "
                          "account = ?1 AND item_id = ?2)",
                          "DELETE FROM cloud_files WHERE account = ? AND item_id = ?",
                          "UPDATE cloud_items SET state = 'deleted', manifest = NULL WHERE account = ? AND item_id = ?"})
    if (auto ran = store_.run(sql, {account, itemId}); !ran) return std::unexpected(ran.error());
  return cloudOk({{"itemId", itemId}, {"state", "deleted"}, {"freesAt", freesAt}});
}

// Stores one sealed part of a file while its item is uploading. Parts can come in any order and be
// sent again; commit is what checks that they are all there.
platform::Result<ServiceReply, StoreError> CloudRoutes::putPart(const ServiceRequest& r, std::int64_t account,
                                                                const std::string& fileId, const std::string& indexText) {
  auto file = store_.one(
      "SELECT f.parts, f.real_bytes, i.state FROM cloud_files f JOIN cloud_items i ON i.account = f.account AND i.item_id = "
      "f.item_id WHERE f.account = ? AND f.file_id = ?",
      {account, fileId});
  if (!file) return std::unexpected(file.error());
  if (!*file) return cloudRefuse(404, "not_found");
  if ((*file)->text(2) != "uploading") return cloudRefuse(409, "gone", {{"state", (*file)->text(2)}});
  const std::int64_t parts = (*file)->integer(0), size = (*file)->integer(1);
  auto index = cloudDigits(indexText);
  // Indexes start at 0, so a file of 3 parts takes 0, 1 and 2.
  if (!index || *index >= parts) return cloudRefuse(400, "chunk_index");
  // Every part but the last is full, and the last holds the rest. With parts of 4 bytes, a file of
  // 9 in 3 parts expects 4, 4 and 9 - 8 = 1. An empty file's one part expects 0, so its body is
  // the seal's bytes alone.
  const std::int64_t plain = *index < parts - 1 ? kCloudPartPlainBytes : size - kCloudPartPlainBytes * (parts - 1);
  if (static_cast<std::int64_t>(r.bodySize()) != plain + kCloudPartSealBytes) return cloudRefuse(400, "chunk_size");
  // The listener took the digest of a large body as it arrived, and spooled it to a file.
  const Bytes digest = !r.bodySha256.empty()
                           ? Bytes(r.bodySha256.begin(), r.bodySha256.end())
                           : platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(r.body.data()), r.body.size()));
  // Compared as text with the digest of the bytes received, so a part damaged or cut on its way is
  // refused before anything is stored.
  if (r.header("x-sha256") != platform::toHex(digest)) return cloudRefuse(400, "part_mismatch");
  auto held = store_.one("SELECT sha256, file FROM cloud_parts WHERE account = ? AND file_id = ? AND idx = ?", {account, fileId, *index});
  if (!held) return std::unexpected(held.error());
  // A part sent again with the same bytes writes nothing and goes straight to the totals, so a
  // retry after a lost answer costs no second file.
  if (!*held || (*held)->bytes(0) != digest) {
    // The bytes are written and flushed before the row naming them commits; a part sent
    // again with other bytes (a new seal after a restart) takes the place of the old one,
    // whose file goes once that commits.
    // The listener's spooled copy, when there is one, is moved into place instead.
    const auto folder = store_.folder() / "files";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A random name for each write means that a replacement does not overwrite the file the
    // current row names, which is still needed if the transaction fails.
    const std::string name = "part-" + platform::toHex(platform::randomBytes(12));
    // A spooled body is kept by its file alone: its bytes are not in memory.
    const bool kept = !r.bodyFile.empty() ? moveKeptFile(r.bodyFile, folder / name) : writeKeptFile(folder / name, r.body);
    if (!kept) return cloudRefuse(500, "storage_unavailable");
    // From here the new file exists on disk but its row is not committed. A rollback removes it,
    // so that no file is left behind without a row.
    store_.unlinkOnRollback(folder / name);
    if (*held) store_.unlinkAfterCommit(folder / (*held)->text(1));
    auto ran = store_.run("INSERT OR REPLACE INTO cloud_parts (account, file_id, idx, file, bytes, sha256) VALUES (?, ?, ?, ?, ?, ?)",
                          {account, fileId, *index, name, static_cast<std::int64_t>(r.bodySize()), digest});
    if (!ran) return std::unexpected(ran.error());
  }
  // The totals let the client follow its upload. bytesStored counts sealed sizes, so it runs ahead
  // of the file's real bytes by one seal for each part.
  auto totals = store_.one("SELECT count(*), coalesce(sum(bytes), 0) FROM cloud_parts WHERE account = ? AND file_id = ?", {account, fileId});
  if (!totals) return std::unexpected(totals.error());
  return cloudOk({{"index", *index}, {"partsStored", (*totals)->integer(0)}, {"bytesStored", (*totals)->integer(1)}});
}

// Sends one sealed part as it was stored. The item's state is not asked: a part can be read as
// long as its row exists, so items in the trash stay readable, while an abort or a delete takes
// the rows away.
platform::Result<ServiceReply, StoreError> CloudRoutes::getPart(const ServiceRequest& r, std::int64_t account,
                                                                const std::string& fileId, const std::string& indexText) {
  auto index = cloudDigits(indexText);
  if (!index) return cloudRefuse(404, "not_found");
  auto part = store_.one("SELECT file FROM cloud_parts WHERE account = ? AND file_id = ? AND idx = ?", {account, fileId, *index});
  if (!part) return std::unexpected(part.error());
  if (!*part) return cloudRefuse(404, "not_found");
  // Sent from the open file once the lock is let go, when the listener takes one.
  const auto kept = store_.folder() / "files" / (*part)->text(0);
  // The body stays empty on this path because the bytes come from the opened file. Opening it
  // here, before the reply is returned, lets a missing file still be answered with a 500.
  if (r.sendsFile) {
    *r.sendsFile = openKeptFile(kept);
    if (!*r.sendsFile) return cloudRefuse(500, "storage_unavailable");
    return ServiceReply{200, {}, "application/octet-stream", {}};
  }
  // Without a listener that takes a file, the whole part is read into memory and becomes the body.
  auto bytes = readKeptFile(kept);
  if (!bytes) return cloudRefuse(500, "storage_unavailable");
  return ServiceReply{200, std::move(*bytes), "application/octet-stream", {}};
}

// Sends a file's header blob as raw bytes, taken from the JSON that addFiles stored with the row.
// If the row or the blob cannot be read, the answer is the same 404 as for an unknown file.
platform::Result<ServiceReply, StoreError> CloudRoutes::header(std::int64_t account, const std::string& fileId) {
  auto row = store_.one("SELECT row FROM cloud_files WHERE account = ? AND file_id = ?", {account, fileId});
  if (!row) return std::unexpected(row.error());
  if (!*row) return cloudRefuse(404, "not_found");
  json kept = json::parse((*row)->text(0), nullptr, false);
  auto blob = kept.is_object() ? cloudText(kept, "headerBlob", kCloudTextBytes) : std::nullopt;
  auto bytes = blob ? platform::base64URLDecode(*blob) : std::nullopt;
  if (!bytes) return cloudRefuse(404, "not_found");
  return ServiceReply{200, platform::stringOf(*bytes), "application/octet-stream", {}};
}

}  // namespace halvo::services

#pragma GCC diagnostic pop
