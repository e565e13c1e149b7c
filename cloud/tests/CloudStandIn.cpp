/*
 * Answers the Cloud client's requests in-process from real services running over a store in a
 * temporary folder. A request is recorded, then may be parked, answered by a script, or passed to
 * the services, whose reply can be bent on the way back: smaller pages, changed account fields, a
 * commit still checking, a flipped byte. Tests can also go past the client, reading or editing the
 * store's rows directly or calling the services as a browser would. One account owns everything,
 * and the services and the sign-ins written here must read the same clock, or sessions would have
 * the wrong age.
 */
#include "cloud/tests/CloudStandIn.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "account/ConfirmClient.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "platform/crypto/P256.hpp"
#include "services/CloudRoutes.hpp"
#include "services/ServiceHttp.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo::test {

using Json = nlohmann::json;

namespace {
// Runs reads and writes alike. A failed statement throws with its SQL in the message, so a test
// stops there instead of carrying on with missing rows.
std::vector<services::StoreRow> rowsOf(services::ServiceStore& store, const std::string& sql,
                                       const std::vector<services::StoreValue>& params = {}) {
  auto out = store.run(sql, params);
  if (!out) throw std::runtime_error("cloud stand-in: " + std::string(services::sentence(out.error())) + " " + sql);
  return std::move(*out);
}
// Splits a path without its query: "/v1/cloud/items?cursor=5" gives v1, cloud, items. A trailing
// slash adds an empty last piece, which matters because handle() tells routes apart by the number
// of pieces.
std::vector<std::string> pieces(const std::string& path) {
  std::vector<std::string> out;
  std::string p = path.substr(0, path.find('?'));
  std::size_t start = 1;
  while (start <= p.size()) {
    auto end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    out.push_back(p.substr(start, end - start));
    start = end + 1;
  }
  return out;
}
}  // namespace

CloudStandIn::CloudStandIn() {
  static std::atomic<int> made{0};
  const char* tmp = std::getenv("TMPDIR");
  folder_.path = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
            ("cloud-standin-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
  // Process ids are reused, so a folder of the same name may be left from an earlier run; its rows
  // must not show up here.
  std::filesystem::remove_all(folder_.path);
  auto store = services::ServiceStore::open(folder_.path);
  if (!store) throw std::runtime_error(std::string(services::sentence(store.error())));
  store_ = std::move(*store);
  // The callback holds a copy of the pointer and not this object, and looks through it on each
  // call. A clock set after construction is therefore seen by services that are already running.
  auto clock = clock_;
  auto made_services = services::Services::make(
      *store_, {[clock] { return *clock ? (*clock)() : std::int64_t{1'767'225'600'000}; }, [](const std::string&) {}, {}});
  if (!made_services) throw std::runtime_error("cloud stand-in: the services did not start");
  services_ = std::move(*made_services);
  if (!services_->makeAccount("cloud@example.com", "stand-in password")) throw std::runtime_error("cloud stand-in: no account");
  // The id is needed before grant(), which writes it into the session row.
  account_ = rowsOf(*store_, "SELECT id FROM accounts WHERE email = 'cloud@example.com'").at(0).integer(0);
  session_ = "cloud-stand-in";
  grant(session_);
}

CloudStandIn::~CloudStandIn() {
  // Parked requests are answered first, while the services and store still exist for whatever
  // resumes. The services go before the store they were built on.
  endHung();
  services_.reset();
  store_.reset();
}

// Signs a token in for the account. The table holds the token's SHA-256 hash, and replacing the
// row renews the sign-in time for a token that is already there.
void CloudStandIn::grant(const std::string& session) {
  // Signed in now on the stand-in's clock: sessions end a span after their sign-in.
  const std::int64_t at = *clock_ ? (*clock_)() : std::int64_t{1'767'225'600'000};
  rowsOf(*store_, "INSERT OR REPLACE INTO sessions (token_hash, account, created_at) VALUES (?, ?, ?)",
         {platform::sha256(platform::Bytes(session.begin(), session.end())), account_, at});
}

// The order decides what a test sees: each request goes into seen first, so parked and scripted
// ones are recorded too, then hanging is tried, then the front script, then the services.
platform::Task<SyncTransportResult> CloudStandIn::send(SyncTransportRequest request, std::int64_t) {
  Seen s;
  s.method = request.method;
  // The path and query after the origin.
  const auto scheme = request.url.find("://");
  const auto at = scheme == std::string::npos ? std::string::npos : request.url.find('/', scheme + 3);
  s.path = at == std::string::npos ? request.url : request.url.substr(at);
  s.headers = request.headers;
  s.body = request.body.value_or("");
  seen.push_back(s);
  if (hangWhen && hangWhen(s)) {
    // Not answered until endHung(): what waits on it stays suspended meanwhile, as over a
    // connection to a killed process, and is then told there was no answer.
    auto hung = hung_;
    // Shares the list of parked requests by value, so it outlives a move of this object. The stop
    // token is ignored: a parked request ends through endHung().
    auto park = [hung](platform::Completion<SyncTransportResult> done, std::stop_token) { hung->push_back(std::move(done)); };
    SyncTransportResult late = co_await platform::awaitCompletion<SyncTransportResult>(std::move(park));
    co_return late;
  }
  if (!scripts.empty()) {
    // A script may decline by returning nothing. It then stays at the front for a later request,
    // and this one goes on to the services.
    if (auto scripted = scripts.front()(s)) {
      scripts.pop_front();
      co_return *scripted;
    }
  }
  co_return handle(s);
}

void CloudStandIn::endHung() {
  if (!hung_) return;  // moved from
  // The list is emptied before anything is completed, because a resumed caller may send again and
  // park again. Such a newcomer lands in the fresh list and stays parked, instead of growing the
  // list being walked.
  auto ending = std::exchange(*hung_, {});
  for (auto& done : ending) done(offline());
}

// Goes straight to served(), so these calls aren't recorded, parked, scripted or bent. A reply
// that isn't JSON gives a discarded value, not an exception.
std::pair<std::int64_t, Json> CloudStandIn::asBrowser(const std::string& method, const std::string& path, const Json& body) {
  Seen s;
  s.method = method;
  s.path = path;
  s.body = method == "GET" || method == "DELETE" ? std::string() : body.dump();
  s.headers["Authorization"] = "Bearer " + session_;
  SyncTransportResult out = served(s);
  return {out.status, Json::parse(out.body, nullptr, false)};
}

std::string CloudStandIn::confirmToken(std::string_view action) {
  static const platform::P256PrivateKey deviceKey = platform::P256PrivateKey::generate();
  const auto raw = confirmActionFromRaw(action);
  if (!raw) throw std::runtime_error("cloud stand-in: no Confirm action " + std::string(action));
  // The same instant is both signed and sent; if the two differed, the signature would cover
  // another message than the one the service rebuilds.
  const std::int64_t ts = *clock_ ? (*clock_)() : std::int64_t{1'767'225'600'000};
  auto key = asBrowser("POST", "/account/confirm/device/key",
                       {{"deviceId", "STANDIN"}, {"label", "stand-in"}, {"pub", platform::base64Encode(deviceKey.publicKey().x963())}});
  auto token = asBrowser("POST", "/account/confirm/device",
                         {{"deviceId", "STANDIN"},
                          {"action", std::string(action)},
                          {"ts", ts},
                          {"sig", platform::base64Encode(deviceKey.sign(confirmMessage("STANDIN", *raw, ts)))}});
  // The object check has to come before the lookup by name, which throws on an array or a string.
  if (key.first != 200 || token.first != 200 || !token.second.is_object() || !token.second["token"].is_string())
    throw std::runtime_error("cloud stand-in: no Confirm token: " + token.second.dump());
  return token.second["token"].get<std::string>();
}

// Translates between the client's request and the services' own types, without recording or
// bending anything. Header names are lowered both ways, since the authorization entry is set under
// its lower-case name.
SyncTransportResult CloudStandIn::served(const Seen& s) {
  services::ServiceRequest r;
  r.method = s.method;
  r.target = s.path;
  r.path = s.path.substr(0, s.path.find('?'));
  // For "/a?x=1" the path is "/a" and the query "x=1"; the extra one skips the question mark.
  r.query = s.path.size() > r.path.size() ? s.path.substr(r.path.size() + 1) : std::string();
  for (const auto& [name, value] : s.headers) {
    std::string lower = name;
    lower = platform::asciiLowered(lower);
    r.headers[lower] = value;
  }
  r.body = s.body;
  // Whatever session the client holds names the stand-in's account.
  if (auto token = r.bearer(); !token.empty())
    grant(token);
  else
    r.headers["authorization"] = "Bearer " + session_;
  services::ServiceReply reply = services_->handle(r);
  SyncTransportResult out = answer(reply.status, std::move(reply.body));
  for (const auto& [name, value] : reply.headers) {
    std::string lower = name;
    lower = platform::asciiLowered(lower);
    out.headers[lower] = value;
  }
  return out;
}

// Bends replies by route; what matches no rule passes through unchanged. A refused key upload is
// answered before the services see it, so nothing is stored.
SyncTransportResult CloudStandIn::handle(const Seen& s) {
  const std::vector<std::string> p = pieces(s.path);
  const bool cloud = p.size() >= 3 && p[0] == "v1" && p[1] == "cloud";
  if (cloud && s.method == "PUT" && p.size() == 3 && p[2] == "key" && keyExistsOnPut) return refusal(409, "key_exists");
  // A listing in smaller pages than the service's: the page cut short, its cursor moved in.
  if (cloud && s.method == "GET" && p.size() == 4 && p[2] == "items" && s.path.find("manifest=1") == std::string::npos &&
      filesPageSize < services::kCloudFilesPage) {
    SyncTransportResult out = served(s);
    Json page = Json::parse(out.body, nullptr, false);
    if (out.status != 200 || !page.is_object() || !page["files"].is_array()) return out;
    std::size_t from = 0;
    if (auto c = s.path.find("cursor="); c != std::string::npos) from = std::stoul(s.path.substr(c + 7));
    // Has to be worked out before the files are cut. With a page size of 2 and 5 files, the first
    // page gets cursor 2 and the second cursor 4; the third holds one file and no cursor, which
    // ends the listing.
    const bool more = page["files"].size() > filesPageSize || page.contains("cursor");
    if (page["files"].size() > filesPageSize) page["files"].erase(page["files"].begin() + static_cast<std::ptrdiff_t>(filesPageSize), page["files"].end());
    page.erase("cursor");
    if (more) page["cursor"] = std::to_string(from + filesPageSize);
    out.body = page.dump();
    return out;
  }
  SyncTransportResult out = served(s);
  // The bends below apply to successful cloud replies, so a real refusal reaches the client as it
  // is.
  if (!cloud || out.status != 200) return out;
  if (s.method == "GET" && p.size() == 3 && p[2] == "me") {
    Json me = Json::parse(out.body, nullptr, false);
    if (uid) me["uid"] = *uid;
    me["hold"] = hold;
    out.body = me.dump();
  }
  // Kept by the service, answered as still checking: the commit is undone so the next one
  // keeps it again.
  if (s.method == "POST" && p.size() == 5 && p[2] == "items" && p[4] == "commit" && checkingAnswers > 0 &&
      !out.headers.contains("halvo-replayed")) {
    // A replayed commit doesn't use up a checking answer, since it was excluded above by its
    // header.
    --checkingAnswers;
    rowsOf(*store_, "UPDATE cloud_items SET state = 'uploading', kept_at = NULL WHERE account = ? AND item_id = ?",
           {account_, p[3]});
    // Recorded headers keep the client's spelling, so both are tried. Unless the replay row goes
    // too, a retry with the same operation id would get the stored reply and not commit again.
    auto op = s.headers.find("Halvo-Op");
    if (op == s.headers.end()) op = s.headers.find("halvo-op");
    if (op != s.headers.end())
      rowsOf(*store_, "DELETE FROM cloud_replays WHERE account = ? AND op_id = ?", {account_, op->second});
    return answer(200, Json{{"itemId", p[3]}, {"checked", {{"files", 0}, {"parts", 1}}}, {"checking", true}}.dump());
  }
  if (s.method == "GET" && p.size() == 6 && p[2] == "files" && p[4] == "parts" && !out.body.empty()) {
    auto flipped = tamperPart.find(std::stoll(p[5]));
    // A count set for this part index is used up first; the general count is touched only when
    // that one doesn't apply, so one reply never costs both.
    const bool flipThis = flipped != tamperPart.end() && flipped->second > 0;
    if (flipThis) --flipped->second;
    if (flipThis || tamperParts > 0) {
      if (!flipThis) --tamperParts;
      // Flips the lowest bit of the middle byte, at index 50 of 101. The length stays the same, so
      // just a check of the content can notice.
      out.body[out.body.size() / 2] = static_cast<char>(out.body[out.body.size() / 2] ^ 1);
    }
  }
  return out;
}

// Takes a snapshot from the store, leaving out deleted items. The reserve body isn't read from
// there but from the recorded requests, where the last one for an item wins.
std::map<std::string, CloudStandIn::Item> CloudStandIn::items() const {
  std::map<std::string, Item> out;
  for (const auto& row : rowsOf(*store_, "SELECT item_id, state, manifest FROM cloud_items WHERE account = ? AND state != "
                                         "'deleted'",
                                {account_})) {
    Item& item = out[row.text(0)];
    item.state = row.text(1);
    if (!row.isNull(2)) item.manifestCt = row.text(2);
    for (const auto& s : seen)
      if (s.method == "POST" && s.path == "/v1/cloud/items")
        if (Json body = Json::parse(s.body, nullptr, false); body.is_object() && body.value("itemId", "") == row.text(0))
          item.reserve = body;
    for (const auto& f : rowsOf(*store_, "SELECT file_id, row FROM cloud_files WHERE account = ? AND item_id = ? ORDER BY ord",
                                {account_, row.text(0)})) {
      // Keeps the order of the ord column, which looking files up by id would lose.
      item.fileOrder.push_back(f.text(0));
      File& file = item.files[f.text(0)];
      file.row = Json::parse(f.text(1), nullptr, false);
      // A part whose row is gone is absent from the result, while one whose bytes can't be read
      // appears as an empty string.
      for (const auto& part : rowsOf(*store_, "SELECT idx, file FROM cloud_parts WHERE account = ? AND file_id = ? ORDER BY idx",
                                     {account_, f.text(0)}))
        file.parts[part.integer(0)] = services::readKeptFile(store_->folder() / "files" / part.text(1)).value_or("");
    }
  }
  return out;
}

std::optional<Json> CloudStandIn::key() const {
  auto rows = rowsOf(*store_, "SELECT record FROM cloud_keys WHERE account = ?", {account_});
  if (rows.empty()) return std::nullopt;
  return Json::parse(rows[0].text(0), nullptr, false);
}

// Writes the record past the service, so neither its checks nor keyExistsOnPut apply.
void CloudStandIn::setKey(const Json& record) {
  rowsOf(*store_, "INSERT OR REPLACE INTO cloud_keys (account, record) VALUES (?, ?)", {account_, record.dump()});
}

// Asks the services directly, so this is the account's real uid even when a test has set another
// one for the client to see.
std::string CloudStandIn::accountUid() const {
  services::ServiceRequest r;
  r.method = "GET";
  r.target = r.path = "/v1/cloud/me";
  r.headers["authorization"] = "Bearer " + session_;
  return Json::parse(services_->handle(r).body, nullptr, false).value("uid", "");
}

// Removes the row alone; the file entry stays, so the item still claims a part that can't be
// fetched.
void CloudStandIn::losePart(const std::string& fileId, std::int64_t index) {
  rowsOf(*store_, "DELETE FROM cloud_parts WHERE account = ? AND file_id = ? AND idx = ?", {account_, fileId, index});
}

void CloudStandIn::setManifest(const std::string& itemId, const std::string& manifestCt) {
  rowsOf(*store_, "UPDATE cloud_items SET manifest = ? WHERE account = ? AND item_id = ?", {manifestCt, account_, itemId});
}

// The replay rows go as well, or a repeated operation could be answered for an item that no longer
// exists. The account and its key record stay.
void CloudStandIn::forgetItems() {
  for (const char* sql : {"DELETE FROM cloud_parts WHERE account = ?", "DELETE FROM cloud_files WHERE account = ?",
                          "DELETE FROM cloud_items WHERE account = ?", "DELETE FROM cloud_replays WHERE account = ?"})
    rowsOf(*store_, sql, {account_});
}

// Decrypts what the store holds with the given key and returns plain contents by path. It reads
// through items(), so bytes flipped in replies don't affect it, and whatever fails to open throws.
std::map<std::string, std::string> CloudStandIn::unseal(const std::string& itemId, const CloudKey& cloudKey) const {
  std::map<std::string, std::string> out;
  // Must stay a named local: item below is a reference into it. An unknown id throws from at().
  const auto held = items();
  const Item& item = held.at(itemId);
  auto itemBytes = *base64URLDecode(itemId);
  std::map<std::string, std::string> pathOf;
  if (item.manifestCt) {
    auto list = cloudOpen(cloudKey, *base64URLDecode(*item.manifestCt), itemBytes, kCloudManifestLabel);
    if (!list) throw std::runtime_error("manifest does not open");
    Json parsed = Json::parse(platform::stringOf(*list));
    for (const Json& f : parsed["files"]) {
      pathOf[f["fileId"].get<std::string>()] = f["path"].get<std::string>();
    }
  }
  for (const auto& id : item.fileOrder) {
    const File& f = item.files.at(id);
    auto fileId = *base64URLDecode(id);
    // The cloud key opens the file's wrap, the file key inside gives the keys for header and
    // parts, and the header gives the size that opening each part needs.
    auto fileKey = cloudOpen(cloudKey, *base64URLDecode(f.row["wrap"].get<std::string>()), fileId, kCloudWrapLabel);
    if (!fileKey) throw std::runtime_error("wrap does not open");
    auto keys = DropKeys::derive(*fileKey, fileId);
    auto meta = openHeader(*base64URLDecode(f.row["headerBlob"].get<std::string>()), *keys);
    if (!meta) throw std::runtime_error("header does not open");
    std::string plain;
    for (const auto& [index, sealed] : f.parts) {
      auto opened = openChunkData(viewOf(sealed), index, meta->size, *keys);
      if (!opened) throw std::runtime_error("part does not open");
      plain += platform::stringOf(*opened);
    }
    // Without a manifest no paths are known and the content goes under an empty one, so that case
    // suits an item with a single file.
    out[item.manifestCt ? pathOf[id] : std::string()] = plain;
  }
  return out;
}

}  // namespace halvo::test
