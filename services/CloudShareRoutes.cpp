// Cloud's routes that reach past the account's own homes: public links to one kept file, and
// the web approvals through which a browser tab and a home swap nonces before the home seals
// the Cloud key to the tab. The services only carry what both sides post; they never see
// the key, the words or the file's key (it stays after the link's "#").
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include "platform/Random.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "platform/crypto/P256.hpp"
#include "services/AccountRoutes.hpp"
#include "services/CloudReplies.hpp"
#include "services/CloudRoutes.hpp"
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
using namespace cloudreplies;

// The lengths down to kShareDigestBytes count decoded bytes, which shareBytes compares after
// decoding; the posted text is about a third longer, so a 32-byte nonce arrives as 43 characters
// without padding. kShareDeviceBytes is the exception and measures the header's text as it came.
constexpr std::size_t kShareMacNonceBytes = 32;     // the home's nonce, bytes
constexpr std::size_t kShareTabNonceMinBytes = 16;  // the tab's nonce, bytes
constexpr std::size_t kShareTabNonceMaxBytes = 64;
constexpr std::size_t kShareSealedBytes = 129;      // the Cloud key sealed to the tab, bytes
constexpr std::size_t kShareDigestBytes = 32;       // the tab's commitment, bytes
constexpr std::size_t kShareDeviceBytes = 128;      // a home's device id, bytes of text

// A member that is base64url text of a length in [least, most] bytes, decoded.
std::optional<Bytes> shareBytes(const json& o, const char* key, std::size_t least, std::size_t most) {
  // A member that is missing, not a string, too long or undecodable comes back as nullopt, so a
  // caller answers these with one refusal. The text is measured before decoding, against twice
  // `most`: 65 bytes take 87 base64url characters, well under the 130 allowed, while a huge string
  // is turned away without being decoded.
  auto it = o.find(key);
  if (it == o.end() || !it->is_string() || it->get_ref<const std::string&>().size() > most * 2) return std::nullopt;
  auto bytes = platform::base64URLDecode(it->get_ref<const std::string&>());
  // The bound on the text is loose, so the decoded length is what decides. Passing the same number
  // as `least` and `most` asks for an exact length.
  if (!bytes || bytes->size() < least || bytes->size() > most) return std::nullopt;
  return bytes;
}
// Twelve random bytes give 24 hex digits, so "dl" makes an id of 26 characters. The prefixes keep
// a link's id, its job's id and a web request's id apart.
std::string shareNewId(const char* prefix) { return prefix + platform::toHex(platform::randomBytes(12)); }

// One choice of how long a link lasts: `raw` is compared whole with the posted text, and `seconds`
// turns into milliseconds only when makeLink works out the end.
struct ShareLength {
  const char* raw;
  std::int64_t seconds;
};
constexpr ShareLength kShareLengths[] = {{"1h", 3'600}, {"1d", 86'400}, {"1w", 604'800},
                                         {"30d", 2'592'000}, {"90d", 7'776'000}, {"1y", 31'536'000}};

// A page of a few lines, its words escaped.
std::string sharePage(const std::string& title, const std::string& text, const std::string& more = {}) {
  // Only `text` is escaped. `title` and `more` go into the page as they stand, since `more`
  // carries markup, so whoever calls this must not pass text straight from a request in either of
  // them.
  std::string escaped;
  for (char c : text) escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  return "<!doctype html><meta charset=\"utf-8\"><title>" + title +
         "</title><style>body{font:16px system-ui,sans-serif;max-width:34em;margin:4em auto;color:#222}code{font-size:90%}"
         "a.open{display:inline-block;padding:.6em 1.2em;background:#222;color:#fff;border-radius:.5em;text-decoration:none}"
         "a.open[hidden]{display:none}</style><h1>" +
         title + "</h1><p>" + escaped + "</p>" + more;
}

}  // namespace

// ---- public links ----

platform::Result<ServiceReply, StoreError> CloudRoutes::makeLink(const ServiceRequest& r, std::int64_t account,
                                                                 const std::string& fileId) {
  // The order keeps files and rows in step: check the request and the kept file, make the link's
  // own files, have the store remove them on a rollback, and only then write the rows that name
  // them.
  auto body = cloudBody(r);
  // A missing body, a missing length or one that is not a string becomes the empty string, which
  // matches no entry of kShareLengths and so gets the same 400 as an unknown length.
  auto length = body && body->contains("length") && (*body)["length"].is_string() ? (*body)["length"].get<std::string>() : std::string();
  const auto* chosen = std::find_if(std::begin(kShareLengths), std::end(kShareLengths), [&](const ShareLength& l) { return length == l.raw; });
  if (chosen == std::end(kShareLengths)) return cloudRefuse(400, "invalid", {{"detail", "length"}});
  // The limit is in days and the choice in seconds: under a limit of 30 days, 30 * 86,400 =
  // 2,592,000, so "30d" would still pass and "90d" would be refused.
  if (chosen->seconds > kCloudLinkDaysMax * 86'400) return cloudRefuse(400, "link_days_over", {{"linkDaysMax", kCloudLinkDaysMax}});
  auto file = store_.one(
      "SELECT f.parts, f.real_bytes, f.row FROM cloud_files f JOIN cloud_items i ON i.account = f.account AND i.item_id = "
      "f.item_id WHERE f.account = ? AND f.file_id = ? AND i.state = 'kept'",
      {account, fileId});
  if (!file) return std::unexpected(file.error());
  if (!*file) return cloudRefuse(404, "not_found");
  const std::int64_t parts = (*file)->integer(0);
  auto held = store_.run("SELECT idx, file FROM cloud_parts WHERE account = ? AND file_id = ? ORDER BY idx", {account, fileId});
  if (!held) return std::unexpected(held.error());
  // With fewer parts held than the file's row counts, the link would break off midway, so none is
  // made.
  if (static_cast<std::int64_t>(held->size()) != parts) return cloudRefuse(409, "heldmissing");
  // The link holds copies of its own (links of the same bytes where the disk allows), so
  // the file going to the trash or deleted for good leaves a sent link whole until it ends.
  const std::string job = shareNewId("lj"), linkId = shareNewId("dl");
  const auto folder = store_.folder() / "files";
  std::vector<std::string> copies;
  for (const auto& part : *held) {
    // The name joins `copies` before its file exists, so the clean-up below also covers the part
    // that failed halfway.
    copies.push_back("link-" + platform::toHex(platform::randomBytes(12)));
    std::error_code ec;
    // A hard link gives the same bytes a second name without writing them again, and removing one
    // name leaves the other working. Where linking fails the bytes are copied instead, and the
    // error is cleared first so that only the copy's outcome counts.
    std::filesystem::create_hard_link(folder / part.text(1), folder / copies.back(), ec);
    if (ec) {
      ec.clear();
      std::filesystem::copy_file(folder / part.text(1), folder / copies.back(), ec);
      // A copy's bytes are on the disk before the row naming it commits.
      if (!ec && !flushKeptFile(folder / copies.back())) ec = std::make_error_code(std::errc::io_error);
    }
    // The folder's entries with them: flushed once, with the last.
    if (!ec && copies.size() == held->size() && !flushKeptFile(folder / copies.back()))
      ec = std::make_error_code(std::errc::io_error);
    if (ec) {
      // Nothing of a link that could not be made stays behind.
      for (const auto& copy : copies) std::filesystem::remove(folder / copy, ec);
      return cloudRefuse(500, "storage_unavailable");
    }
  }
  // The files exist now, but no row names them yet. They are registered before the first insert,
  // so a rollback after a failed insert takes them along.
  for (const auto& copy : copies) store_.unlinkOnRollback(folder / copy);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    auto ran = store_.run("INSERT INTO cloud_link_parts (link_id, idx, file) VALUES (?, ?, ?)", {linkId, (*held)[i].integer(0), copies[i]});
    if (!ran) return std::unexpected(ran.error());
  }
  // Parsing without exceptions turns broken text into a discarded value, for which is_object is
  // false, and a row without headerBlob yields null. Both end as an empty header rather than an
  // error.
  json row = json::parse((*file)->text(2), nullptr, false);
  const std::string headerBlob = row.is_object() && row["headerBlob"].is_string() ? row["headerBlob"].get<std::string>() : std::string();
  // Times are kept in milliseconds: "1h" adds 3,600 * 1,000 = 3,600,000 to now().
  const std::int64_t expiresAt = now() + chosen->seconds * 1000;
  auto ran = store_.run(
      "INSERT INTO cloud_links (account, link_job, link_id, file_id, parts, header, expires_at, created_at) VALUES (?, ?, ?, ?, "
      "?, ?, ?, ?)",
      {account, job, linkId, fileId, parts, headerBlob, expiresAt, now()});
  if (!ran) return std::unexpected(ran.error());
  return linkJob(account, job);
}

// Finds the link by account and job together, so another account's job id reads as not found.
// makeLink ends by calling this, which gives a new link and a later question about its job the
// same answer.
platform::Result<ServiceReply, StoreError> CloudRoutes::linkJob(std::int64_t account, const std::string& job) {
  auto link = store_.one("SELECT link_id, parts, expires_at FROM cloud_links WHERE account = ? AND link_job = ?", {account, job});
  if (!link) return std::unexpected(link.error());
  if (!*link) return cloudRefuse(404, "not_found");
  // The copy is made within the request that asks for it, so a job is ready once it is.
  const std::int64_t parts = (*link)->integer(1);
  return cloudOk({{"linkJob", job},
                  {"state", "ready"},
                  {"copied", parts},
                  {"parts", parts},
                  {"linkId", (*link)->text(0)},
                  {"url", env_.origin + "/c/" + (*link)->text(0)},
                  {"expiresAt", (*link)->integer(2)}});
}

platform::Result<ServiceReply, StoreError> CloudRoutes::linkPage(const ServiceRequest& r) {
  const auto html = [](int status, const std::string& page) { return ServiceReply{status, page, "text/html; charset=utf-8", {}}; };
  if (r.method != "GET") return html(405, sharePage("Halvo Cloud", "A shared file is only read here."));
  // "/c/<link>", "/c/<link>/header" or "/c/<link>/parts/<index>"
  std::vector<std::string> p;
  // Reading starts behind "/c/", at character 3: "/c/dl1/parts/4" gives dl1, parts and 4. `at` may
  // equal the path's length, where substr yields an empty piece, so a trailing slash adds an empty
  // segment and fits none of the forms below.
  for (std::size_t at = 3; at <= r.path.size();) {
    auto slash = r.path.find('/', at);
    p.push_back(r.path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  const std::string gone = "There is no file at this link.";
  if (p.empty() || !cloudIdValid(p[0]) || p.size() > 3) return html(404, sharePage("Halvo Cloud", gone));
  auto link = store_.one("SELECT parts, header, expires_at FROM cloud_links WHERE link_id = ?", {p[0]});
  if (!link) return std::unexpected(link.error());
  if (!*link) return html(404, sharePage("Halvo Cloud", gone));
  // The last millisecond still counts: a link ending at 5,000 is served at 5,000 and answers 410
  // from 5,001. The test stands before the page, the header and the parts, so the three stop
  // together.
  if ((*link)->integer(2) < now()) return html(410, sharePage("Halvo Cloud", "This link has ended, so its file is no longer shared."));
  const std::int64_t parts = (*link)->integer(0);
  if (p.size() == 1) {
    // Opened in the browser with the key from the fragment, as a Drop link's page does: the
    // bytes and the name never reach the services in the clear.
    const std::string base = "/c/" + p[0];
    // The constants come ahead of kLinkOpenerScript, which Drop's page uses too with values of its
    // own. halvoHeaderText is false here because "/header" answers decoded bytes, not text. Parts
    // count from 0, so a file of 3 ends at /parts/2.
    std::string more = "<p>Its sealed header is at <a href=\"" + base + "/header\"><code>" + base +
                       "/header</code></a> and its parts at <code>" + base + "/parts/0</code> to <code>" + base + "/parts/" +
                       std::to_string(parts - 1) + "</code>.</p><p id=state>Opening the file…</p>"
                       "<p><a id=save class=open hidden>Save</a></p><script>const halvoParts = " +
                       std::to_string(parts) + ", halvoHeader = \"/header\", halvoPart = \"/parts/\", halvoHeaderText = false;\n" +
                       kLinkOpenerScript + "</script>";
    ServiceReply page = html(200, sharePage("A file shared from Halvo Cloud",
                                            "The file is sealed. Its key is in the link you were sent, after the #k=, and never "
                                            "reached this service.",
                                            more));
    // The key is in the address's fragment: no other page is told the address.
    page.headers = {{"Cache-Control", "no-store"}, {"Referrer-Policy", "no-referrer"}};
    return page;
  }
  if (p.size() == 2 && p[1] == "header") {
    auto bytes = platform::base64URLDecode((*link)->text(1));
    if (!bytes) return html(404, sharePage("Halvo Cloud", gone));
    return ServiceReply{200, platform::stringOf(*bytes), "application/octet-stream", {}};
  }
  // Nine digits at most keep the number below 1,000,000,000, so std::stoll further down can
  // neither throw nor overflow. An index past the last part passes here and is answered 404 when
  // no row has it.
  const bool digits = p.size() == 3 && p[1] == "parts" && !p[2].empty() && p[2].size() <= 9 &&
                      std::all_of(p[2].begin(), p[2].end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return html(404, sharePage("Halvo Cloud", gone));
  auto part = store_.one("SELECT file FROM cloud_link_parts WHERE link_id = ? AND idx = ?", {p[0], std::stoll(p[2])});
  if (!part) return std::unexpected(part.error());
  if (!*part) return html(404, sharePage("Halvo Cloud", gone));
  const auto kept = store_.folder() / "files" / (*part)->text(0);
  // When the listener offers sendsFile it receives the opened file and the body stays empty;
  // otherwise the whole part is read into memory. Opening is tested before the 200 is given, so a
  // file that cannot be opened still answers 500.
  if (r.sendsFile) {
    *r.sendsFile = openKeptFile(kept);
    if (!*r.sendsFile) return html(500, sharePage("Halvo Cloud", "The file could not be read just now."));
    return ServiceReply{200, {}, "application/octet-stream", {}};
  }
  auto bytes = readKeptFile(kept);
  if (!bytes) return html(500, sharePage("Halvo Cloud", "The file could not be read just now."));
  return ServiceReply{200, std::move(*bytes), "application/octet-stream", {}};
}

// ---- web approvals ----

namespace {

// What a home sees of an ask. Null columns become JSON null, so an entry has the same members at
// any stage; the sealed key and the claiming home's id are selected but not passed on.
json shareWebRow(const StoreRow& row) {
  // request_id, tab_pub, tab_commit, where_line, state, expires_at, mac_nonce, tab_nonce, sealed
  json out = {{"requestId", row.text(0)}, {"tabPub", row.text(1)}, {"tabCommit", row.text(2)}, {"state", row.text(4)},
              {"expiresAt", row.integer(5)}};
  out["whereLine"] = row.isNull(3) ? json() : json(row.text(3));
  out["macNonce"] = row.isNull(6) ? json() : json(row.text(6));
  out["tabNonce"] = row.isNull(7) ? json() : json(row.text(7));
  return out;
}
// Rows are read by position, so this order is fixed: 4 is the state, 5 the end, 6 and 7 the
// nonces, 8 the sealed key and 9 the home that claimed. A new column belongs at the end.
constexpr const char* kShareWebColumns =
    "request_id, tab_pub, tab_commit, where_line, state, expires_at, mac_nonce, tab_nonce, sealed, claimed_by";
// The states an ask can still move on from: waiting, claimed once a home posts its nonce, revealed
// once the tab posts its own. Approved, refused and cancelled are final. "expired" is not stored
// by these routes but worked out from expires_at on reading. The queries below spell out the same
// three names, so they have to change with this list.
bool shareWebOpen(const std::string& state) { return state == "waiting" || state == "claimed" || state == "revealed"; }

}  // namespace

platform::Result<ServiceReply, StoreError> CloudRoutes::webRequest(const ServiceRequest& r, std::int64_t account,
                                                                   const std::vector<std::string>& p) {
  // The tab's side of an ask: POST makes one, GET polls it, DELETE withdraws it and POST to
  // "reveal" hands in the tab's nonce. webApprovals is the home's side and moves the same rows.
  const std::size_t n = p.size();  // "v1", "cloud", "web", "requests", ...
  if (n == 4 && r.method == "POST") {
    auto body = cloudBody(r);
    if (!body) return cloudRefuse(400, "invalid", {{"detail", "body"}});
    // 65 bytes is an uncompressed P-256 point in X9.63 form, one marker byte and two coordinates
    // of 32. The right length is not enough, so it must also parse as a key.
    auto tabPub = shareBytes(*body, "tabPub", 65, 65);
    if (!tabPub || !platform::P256PublicKey::fromX963(*tabPub)) return cloudRefuse(400, "invalid", {{"detail", "tabPub"}});
    if (!shareBytes(*body, "tabCommit", kShareDigestBytes, kShareDigestBytes)) return cloudRefuse(400, "invalid", {{"detail", "tabCommit"}});
    std::optional<std::string> where;
    if (body->contains("whereLine") && !(*body)["whereLine"].is_null()) {
      // The limit counts bytes, not letters. The bytes are compared as unsigned: those of "é",
      // 0xC3 and 0xA9, pass, whereas a signed char would make them negative and put them below
      // 0x20.
      const json& w = (*body)["whereLine"];
      // Shown on the notch as it is: a line of text, no control characters.
      if (!w.is_string() || w.get_ref<const std::string&>().size() > kCloudWebWhereBytes ||
          std::any_of(w.get_ref<const std::string&>().begin(), w.get_ref<const std::string&>().end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return cloudRefuse(400, "invalid", {{"detail", "whereLine"}});
      where = w.get<std::string>();
    }
    // An ask past its end keeps an open state in its row, so the time is tested too; a tab that
    // went away gives its place back once expires_at has passed.
    auto open = store_.one(
        "SELECT count(*) FROM cloud_web_requests WHERE account = ? AND state IN ('waiting', 'claimed', 'revealed') AND "
        "expires_at >= ?",
        {account, now()});
    if (!open) return std::unexpected(open.error());
    if ((*open)->integer(0) >= static_cast<std::int64_t>(kCloudWebRequestsOpen)) return cloudRefuse(429, "rate_limited");
    const std::string id = shareNewId("wr");
    const std::int64_t expiresAt = now() + kCloudWebRequestMs;
    auto ran = store_.run(
        "INSERT INTO cloud_web_requests (request_id, account, tab_pub, tab_commit, where_line, state, expires_at, created_at) "
        "VALUES (?, ?, ?, ?, ?, 'waiting', ?, ?)",
        {id, account, (*body)["tabPub"].get<std::string>(), (*body)["tabCommit"].get<std::string>(),
         where ? StoreValue(*where) : StoreValue(StoreNull{}), expiresAt, now()});
    if (!ran) return std::unexpected(ran.error());
    return cloudOk({{"requestId", id}, {"state", "waiting"}, {"expiresAt", expiresAt}});
  }
  if (n < 5 || !cloudIdValid(p[4])) return cloudRefuse(404, "not_found");
  // Account and id are matched together here, which is why the updates further down can name the
  // request by its id alone.
  auto row = store_.one(std::string("SELECT ") + kShareWebColumns + " FROM cloud_web_requests WHERE account = ? AND request_id = ?",
                        {account, p[4]});
  if (!row) return std::unexpected(row.error());
  if (!*row) return cloudRefuse(404, "not_found");
  const std::string state = (*row)->text(4);
  const bool expired = (*row)->integer(5) < now();
  if (n == 5 && r.method == "GET") {
    // Only an ask that was still open turns into "expired". One approved before its end goes on
    // reading as approved, and its sealed key stays readable for a tab that polls late.
    json out = {{"requestId", p[4]}, {"state", expired && shareWebOpen(state) ? std::string("expired") : state},
                {"expiresAt", (*row)->integer(5)}};
    if (!(*row)->isNull(6)) out["macNonce"] = (*row)->text(6);
    if (!(*row)->isNull(8)) out["sealed"] = (*row)->text(8);
    return cloudOk(out);
  }
  if (n == 5 && r.method == "DELETE") {
    if (!shareWebOpen(state)) return cloudRefuse(409, "approval_state", {{"state", state}});
    auto ran = store_.run("UPDATE cloud_web_requests SET state = 'cancelled' WHERE request_id = ?", {p[4]});
    if (!ran) return std::unexpected(ran.error());
    return cloudOk({{"requestId", p[4]}, {"state", "cancelled"}});
  }
  if (n == 6 && r.method == "POST" && p[5] == "reveal") {
    auto body = cloudBody(r);
    if (!body || !shareBytes(*body, "tabNonce", kShareTabNonceMinBytes, kShareTabNonceMaxBytes))
      return cloudRefuse(400, "invalid", {{"detail", "tabNonce"}});
    // Time is judged before state, so a late reveal answers "gone" whatever state the ask was left
    // in.
    if (expired) return cloudRefuse(409, "gone", {{"state", "expired"}});
    // The tab shows its nonce only once a home has committed to its own.
    if (state != "claimed") return cloudRefuse(409, "approval_state", {{"state", state}});
    auto ran = store_.run("UPDATE cloud_web_requests SET state = 'revealed', tab_nonce = ? WHERE request_id = ?",
                          {(*body)["tabNonce"].get<std::string>(), p[4]});
    if (!ran) return std::unexpected(ran.error());
    return cloudOk({{"requestId", p[4]}, {"state", "revealed"}});
  }
  return cloudRefuse(404, "not_found");
}

platform::Result<ServiceReply, StoreError> CloudRoutes::webApprovals(const ServiceRequest& r, std::int64_t account,
                                                                     const std::vector<std::string>& p) {
  const std::size_t n = p.size();  // "v1", "cloud", "web", "approvals", ...
  if (n == 4 && r.method == "GET") {
    auto rows = store_.run(std::string("SELECT ") + kShareWebColumns +
                               " FROM cloud_web_requests WHERE account = ? AND state IN ('waiting', 'claimed', 'revealed') AND "
                               "expires_at >= ? ORDER BY created_at, rowid",
                           {account, now()});
    if (!rows) return std::unexpected(rows.error());
    json list = json::array();
    for (const auto& row : *rows) list.push_back(shareWebRow(row));
    return cloudOk({{"approvals", list}});
  }
  if (n != 6 || r.method != "POST" || !cloudIdValid(p[4]) || (p[5] != "nonce" && p[5] != "answer")) return cloudRefuse(404, "not_found");
  // The home that claims an ask is the one that answers it.
  const std::string device = r.header("halvo-device");
  if (device.empty() || device.size() > kShareDeviceBytes) return cloudRefuse(400, "invalid", {{"detail", "device"}});
  auto body = cloudBody(r);
  if (!body) return cloudRefuse(400, "invalid", {{"detail", "body"}});
  auto row = store_.one(std::string("SELECT ") + kShareWebColumns + " FROM cloud_web_requests WHERE account = ? AND request_id = ?",
                        {account, p[4]});
  if (!row) return std::unexpected(row.error());
  if (!*row) return cloudRefuse(404, "not_found");
  const std::string state = (*row)->text(4);
  // Only an open ask can run out here; a finished one goes on to the state checks below and is
  // refused with the state it ended in.
  if ((*row)->integer(5) < now() && shareWebOpen(state)) return cloudRefuse(409, "gone", {{"state", "expired"}});
  if (p[5] == "nonce") {
    if (!shareBytes(*body, "macNonce", kShareMacNonceBytes, kShareMacNonceBytes)) return cloudRefuse(400, "invalid", {{"detail", "macNonce"}});
    // The first home to post a nonce claims the ask; another home's nonce then meets "claimed" and
    // a 409. claimed_by is written in the same update, since the answer is compared with it.
    if (state != "waiting") return cloudRefuse(409, "approval_state", {{"state", state}});
    auto ran = store_.run("UPDATE cloud_web_requests SET state = 'claimed', mac_nonce = ?, claimed_by = ? WHERE request_id = ?",
                          {(*body)["macNonce"].get<std::string>(), device, p[4]});
    if (!ran) return std::unexpected(ran.error());
    return cloudOk({{"requestId", p[4]}, {"state", "claimed"}});
  }
  const bool refusing = body->contains("refuse");
  // The mere presence of "refuse" makes the answer a refusal, even with a "sealed" beside it, and
  // "words" is its one accepted value.
  if (refusing && (*body)["refuse"] != "words") return cloudRefuse(400, "invalid", {{"detail", "refuse"}});
  if (!refusing && !shareBytes(*body, "sealed", kShareSealedBytes, kShareSealedBytes)) return cloudRefuse(400, "invalid", {{"detail", "sealed"}});
  // A home may refuse as soon as it has claimed, but may approve only after the tab's nonce is in:
  // "sealed" posted while the state is "claimed" gets a 409.
  if ((state != "claimed" && state != "revealed") || (!refusing && state != "revealed"))
    return cloudRefuse(409, "approval_state", {{"state", state}});
  if ((*row)->text(9) != device) return cloudRefuse(409, "approval_state", {{"state", state}, {"detail", "device"}});
  if (refusing) {
    auto ran = store_.run("UPDATE cloud_web_requests SET state = 'refused' WHERE request_id = ?", {p[4]});
    if (!ran) return std::unexpected(ran.error());
    return cloudOk({{"requestId", p[4]}, {"state", "refused"}});
  }
  // Last, so a refused answer does not use up the owner's confirmation.
  auto taken = account_.takeConfirmToken(account, r.header("x-halvo-confirm"), "browser_approve");
  if (!taken) return std::unexpected(taken.error());
  // Nothing has been written at this point, so the ask stays "revealed" and the home can post its
  // answer again with a confirmation until the time runs out.
  if (!*taken) return cloudRefuse(401, "confirm_needed", {{"message", "Confirm it's you on this Mac first."}});
  auto ran = store_.run("UPDATE cloud_web_requests SET state = 'approved', sealed = ? WHERE request_id = ?",
                        {(*body)["sealed"].get<std::string>(), p[4]});
  if (!ran) return std::unexpected(ran.error());
  return cloudOk({{"requestId", p[4]}, {"state", "approved"}});
}

}  // namespace halvo::services

#pragma GCC diagnostic pop
