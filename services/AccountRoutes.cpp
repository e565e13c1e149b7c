/*
 * Serves the account, sign-in, security, feedback and review requests of a local HTTP service from
 * an SQL store. route picks the handler; account paths first turn the bearer token into an account
 * id, and four security paths also use up a confirm token that confirmDevice gave out. Handlers
 * return a reply or a StoreError, and gather letters and ended sessions in after_ for
 * takeAfterCommit. Tokens, handles and one-time codes are stored as SHA-256 hashes and looked up
 * by them. A refusal that must keep its writes, such as a count of wrong tries, calls
 * keepWritesOnRefusal.
 */
#include "services/AccountRoutes.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "account/ConfirmClient.hpp"
#include "platform/Random.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/crypto/Base32.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Hash.hpp"
#include "platform/crypto/Kdf.hpp"
#include "platform/crypto/P256.hpp"

namespace halvo::services {

namespace {

using nlohmann::json;
using platform::Bytes;

Bytes accountBytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes accountHashOf(std::string_view s) { return platform::sha256(accountBytesOf(s)); }

ServiceReply accountJson(int status, const json& body) { return ServiceReply{status, body.dump(), "application/json", {}}; }

// A request body that must be one JSON object; fields are read by type, and a wrong type
// is the same refusal as a missing field.
std::optional<json> accountBody(const ServiceRequest& r) {
  // An empty body counts as an empty object, so a handler sees missing fields and not a broken
  // body. With exceptions off, bad JSON becomes a discarded value, which is no object and ends as
  // none.
  auto doc = json::parse(r.body.empty() ? std::string_view("{}") : std::string_view(r.body), nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  return doc;
}
std::optional<std::string> accountText(const json& o, const char* key, std::size_t maxBytes) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  auto s = it->get<std::string>();
  if (s.size() > maxBytes) return std::nullopt;
  return s;
}

// As the app's sign-in makes it, so one account answers to every spelling the app sends.
std::string normalisedAccountEmail(const std::string& email) { return platform::lowercased(platform::trimmed(email)); }
// Wants one "@" with something on both sides: "a@b" passes, "a@" and "a@b@c" do not. Blanks and
// control characters are refused, as a line break would add a line to the heading that deliver
// writes; bytes from 0x80 up pass. Callers normalise first.
bool plausibleEmail(const std::string& email) {
  if (email.empty() || email.size() > kMaxEmailBytes) return false;
  auto at = email.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= email.size() || email.find('@', at + 1) != std::string::npos)
    return false;
  for (unsigned char c : email)
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"' || c == '\\') return false;
  return true;
}

std::string queryEscaped(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// This is the slow step of a sign-in. stretch can do it ahead, and hashOf then finds the result
// instead of doing it again.
Bytes passwordHash(std::string_view password, const Bytes& salt) {
  auto hashed = platform::pbkdf2Sha256(accountBytesOf(password), salt, kPasswordHashIterations, 32);
  // The inputs are never empty here (a salt of 16 bytes, a count above 0): a failure is a bug.
  return hashed ? *hashed : Bytes{};
}

// "7VN4-PJ3R" and "7vn4pj3r" are one backup code.
std::string backupCanonical(std::string_view typed) {
  // newBackupCodes and twoStep both hash this form, so a change here could stop stored codes from
  // matching what people type.
  std::string out;
  for (unsigned char c : typed)
    if (std::isalnum(c)) out += static_cast<char>(std::toupper(c));
  return out;
}

std::string newBackupText() {
  static const char* alphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  std::string code;
  for (int i = 0; i < 8; ++i) {
    if (i == 4) code += '-';
    code += alphabet[platform::randomBelow(32)];
  }
  return code;
}

// One field of a form's body (application/x-www-form-urlencoded), decoded; none when absent.
std::optional<std::string> formValue(std::string_view body, std::string_view name) {
  // The first pair with the name decides: if its value cannot be decoded the answer is none, and
  // later pairs are not tried. A pair without "=" or with a name that cannot be decoded is passed
  // over, so "a&t=x" gives "x" for t.
  while (!body.empty()) {
    const auto amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    const auto eq = pair.find('=');
    bool ok = true;
    if (eq != std::string_view::npos && percentDecoded(pair.substr(0, eq), true, &ok) == name && ok) {
      auto value = percentDecoded(pair.substr(eq + 1), true, &ok);
      if (ok) return value;
      return std::nullopt;
    }
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string newSecretText(std::size_t bytes) { return platform::base64URLEncode(platform::randomBytes(bytes)); }

const char* kBrowserPageStyle =
    "<style>body{font:16px system-ui,sans-serif;max-width:32em;margin:4em auto;color:#222}"
    "a.open{display:inline-block;padding:.6em 1.2em;background:#222;color:#fff;border-radius:.5em;"
    "text-decoration:none}</style>";

}  // namespace

// The time-based code of RFC 6238 with HMAC-SHA-1 and 6 digits, for one 30-second step.
// Authenticator apps compute the same from the shared key, so byte order and truncation must stay
// as they are.
std::string totpCode(platform::ByteView key, std::int64_t step) {
  Bytes counter(8);
  std::uint64_t s = static_cast<std::uint64_t>(step);
  // The counter has its highest byte first, so the loop fills it from the end: step 258 gives six
  // zeros, then 1 and 2.
  for (int i = 7; i >= 0; --i, s >>= 8) counter[std::size_t(i)] = static_cast<std::uint8_t>(s & 0xFF);
  Bytes mac = platform::hmac(platform::HashFunction::sha1, key, counter);
  // The low 4 bits of the last byte pick where to read, 0 to 15, so the 4 bytes from there end at
  // index 18 at most, inside the 20 bytes of the MAC. The mask 0x7F drops the top bit.
  const int at = mac.back() & 0x0F;
  const std::uint32_t bin = (std::uint32_t(mac[at] & 0x7F) << 24) | (std::uint32_t(mac[at + 1]) << 16) |
                            (std::uint32_t(mac[at + 2]) << 8) | std::uint32_t(mac[at + 3]);
  // Leading zeros belong to the code, as texts are compared: 1234 becomes "001234".
  std::string code = std::to_string(bin % 1000000);
  return std::string(6 - code.size(), '0') + code;
}

// Accepts the step now and one on each side, which allows for a clock that is a little off. At
// 59,999 ms the step is 1, and the codes of steps 0, 1 and 2 hold.
bool totpHolds(platform::ByteView key, std::int64_t nowMs, const std::string& code) {
  const std::int64_t step = nowMs / 30'000;
  bool right = false;
  // right stands after the ||, so the code is computed for all three steps even when an earlier
  // one matched.
  for (std::int64_t d = -1; d <= 1; ++d) right = (totpCode(key, step + d) == code) || right;
  return right;
}

platform::Result<void, StoreError> AccountRoutes::createTables(ServiceStore& store) {
  // Running this again changes nothing, but neither does it add a column to a table that already
  // exists. Times are in milliseconds. In accounts, a null password means that no password can
  // sign in, twostep_key is set while two-step is on, and setup_key waits for its first right
  // code. The used columns mark one-time values as spent without deleting them.
  static const char* kTables[] = {
      "CREATE TABLE IF NOT EXISTS accounts (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, salt BLOB, "
      "password BLOB, created_at INTEGER NOT NULL, providers TEXT NOT NULL DEFAULT '[]', twostep_key BLOB, "
      "twostep_since INTEGER, setup_key BLOB, wrong_codes INTEGER NOT NULL DEFAULT 0, paused_until INTEGER, "
      "wrong_passwords INTEGER NOT NULL DEFAULT 0, password_paused_until INTEGER, slow_off_at INTEGER, "
      "alerts INTEGER NOT NULL DEFAULT 1, locked_at INTEGER)",
      "CREATE TABLE IF NOT EXISTS sessions (token_hash BLOB PRIMARY KEY, account INTEGER NOT NULL REFERENCES "
      "accounts(id), created_at INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS twostep_pending (handle_hash BLOB PRIMARY KEY, account INTEGER NOT NULL, "
      "until INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS backup_codes (account INTEGER NOT NULL, code_hash BLOB NOT NULL, used INTEGER NOT "
      "NULL DEFAULT 0, PRIMARY KEY (account, code_hash))",
      "CREATE TABLE IF NOT EXISTS handoffs (code_hash BLOB PRIMARY KEY, challenge TEXT NOT NULL, email TEXT NOT NULL, "
      "provider TEXT NOT NULL, until INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS confirm_devices (device_id TEXT PRIMARY KEY, account INTEGER NOT NULL, label TEXT, "
      "pub BLOB NOT NULL)",
      "CREATE TABLE IF NOT EXISTS confirm_tokens (token_hash BLOB PRIMARY KEY, account INTEGER NOT NULL, action TEXT "
      "NOT NULL, until INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS feedback_reports (id TEXT PRIMARY KEY, account INTEGER NOT NULL, kind TEXT, subject "
      "TEXT, body TEXT, date INTEGER, picture_file TEXT)",
      "CREATE TABLE IF NOT EXISTS feedback_answers (account INTEGER NOT NULL, id TEXT, answer TEXT, detail TEXT)",
      "CREATE TABLE IF NOT EXISTS reviews (id INTEGER PRIMARY KEY, body TEXT NOT NULL, at INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS team_log (account INTEGER NOT NULL, body TEXT NOT NULL, at INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS mail_count (n INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS lock_links (token_hash BLOB PRIMARY KEY, account INTEGER NOT NULL, until INTEGER "
      "NOT NULL, used INTEGER NOT NULL DEFAULT 0)",
      "CREATE TABLE IF NOT EXISTS password_misses (account INTEGER NOT NULL, client INTEGER NOT NULL, wrong INTEGER NOT NULL, "
      "paused_until INTEGER, at INTEGER NOT NULL, PRIMARY KEY (account, client))",
  };
  for (const char* sql : kTables)
    if (auto ran = store.run(sql); !ran) return std::unexpected(ran.error());
  return {};
}

void AccountRoutes::mail(const std::string& to, const std::string& subject, const std::string& text) {
  after_.letters.push_back(Letter{to, subject, text, now()});
}

// The exchange leaves after_ empty, so what was gathered is handed over once and does not mix with
// the next request's.
AccountRoutes::AfterCommit AccountRoutes::takeAfterCommit() { return std::exchange(after_, {}); }

void AccountRoutes::deliver(const std::filesystem::path& folder, const Letter& letter,
                            const std::function<void(const std::string&)>& say) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Named by the time and a random tail, and made only when no file has the name: a mail
  // never takes the place of another, whatever was deleted in between.
  const std::string text = "To: " + letter.to + "\nSubject: " + letter.subject + "\n\n" + letter.text + "\n";
  std::filesystem::path file;
  for (int tries = 0; tries < 8; ++tries) {
    // 13 digits, a dash, 8 hex characters and ".txt" make 26 characters. purgeMail reads the time
    // back from the first 13, so the padding to that width must stay.
    char name[64];
    std::snprintf(name, sizeof name, "%013lld-%s.txt", static_cast<long long>(letter.at),
                  platform::toHex(platform::randomBytes(4)).c_str());
    if (writeKeptFile(folder / name, text)) {
      file = folder / name;
      break;
    }
  }
  // file is still empty when all eight tries failed. The text goes to say on both paths, so the
  // mail can be read there too.
  if (file.empty()) {
    say("mail to " + letter.to + " could not be written to " + folder.string() + ": " + letter.subject);
    say("  " + letter.text);
    return;
  }
  say("mail to " + letter.to + ": " + letter.subject + " (" + file.string() + ")");
  say("  " + letter.text);
}

void AccountRoutes::purgeMail(const std::filesystem::path& folder, std::int64_t before) {
  std::error_code ec;
  // The paths are gathered first and removed afterwards, so the folder does not change while it is
  // being walked.
  std::vector<std::filesystem::path> old;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // "<13 digits of ms>-<tail>.txt", as deliver names them; any other file is not a mail of ours.
    if (name.size() < 14 || name[13] != '-' || !std::all_of(name.begin(), name.begin() + 13, [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // The 13 digits were checked above and fit a long long, so stoll cannot throw. A letter made
    // exactly at before stays.
    if (std::stoll(name.substr(0, 13)) < before) old.push_back(it->path());
  }
  for (const auto& file : old) std::filesystem::remove(file, ec);
}

bool AccountRoutes::takeTurn(std::map<std::int64_t, ClientTurns>& turns, std::int64_t client, int limit) {
  // A fixed window for each client, started by its first ask after the last one ran out. With a
  // limit of 3, three asks pass and the fourth is refused without lengthening the window. The
  // counts are in memory, so a request whose writes are undone has still used its turn.
  ClientTurns& t = turns[client];
  // A clock that was set back also starts a new window; otherwise the client would wait until the
  // old time came round again.
  if (now() - t.since >= kClientWindowMs || now() < t.since) t = ClientTurns{now(), 0};
  if (t.used >= limit) return false;
  ++t.used;
  return true;
}

std::int64_t clientOf(const ServiceRequest& request) { return request.peerUser ? std::int64_t(*request.peerUser) : -1; }

bool AccountRoutes::servedWhileLocked(std::string_view method, std::string_view path) {
  // These are the steps that lead out of a lock: see the state, get a confirm token for
  // account_unlock, spend it, or sign out. route has no check of the lock itself.
  return (method == "GET" && path == "/account/security/status") ||
         (method == "POST" && (path == "/account/confirm/device" || path == "/account/security/unlock" || path == "/auth/logout"));
}

// False means that no lock was found, not that the caller is signed in: a missing, unknown or
// expired token gives false too, and sessionAccount is what refuses it.
platform::Result<bool, StoreError> AccountRoutes::sessionLocked(const ServiceRequest& request) {
  std::string token = request.bearer();
  if (token.empty() || token.size() > 256) return false;
  auto row = store_.one(
      "SELECT a.locked_at FROM sessions s JOIN accounts a ON a.id = s.account WHERE s.token_hash = ? AND s.created_at > ?",
      {accountHashOf(token), now() - kSessionMs});
  if (!row) return std::unexpected(row.error());
  return *row && !(*row)->isNull(0);
}

// Ends every session of the account, the asker's too. Signing in stays possible while locked, and
// it has to: unlock needs a session and a confirm token.
platform::Result<void, StoreError> AccountRoutes::lockAccount(std::int64_t account) {
  for (auto [sql, params] : {std::pair<const char*, std::vector<StoreValue>>{"UPDATE accounts SET locked_at = ? WHERE id = ?", {now(), account}},
                             {"DELETE FROM sessions WHERE account = ?", {account}}})
    if (auto ran = store_.run(sql, params); !ran) return std::unexpected(ran.error());
  after_.signedOut.push_back(account);
  return {};
}

// login, twoStep and handoff all end here. The token is returned and just its hash stored, so it
// cannot be read back later.
platform::Result<std::string, StoreError> AccountRoutes::newSession(std::int64_t account) {
  std::string token = "hs_" + newSecretText(32);
  auto ran = store_.run("INSERT INTO sessions (token_hash, account, created_at) VALUES (?, ?, ?)",
                        {accountHashOf(token), account, now()});
  if (!ran) return std::unexpected(ran.error());
  // Sign-in alerts: a mail after every new sign-in, with a link that locks the account.
  auto who = store_.one("SELECT email, alerts FROM accounts WHERE id = ?", {account});
  if (!who) return std::unexpected(who.error());
  if (*who && (*who)->integer(1) != 0) {
    // The link's value goes into the mail and its hash into lock_links. If that row cannot be kept
    // the sign-in fails as well, since the mail would hold a link that does nothing.
    const std::string lock = "ll_" + newSecretText(24);
    auto kept = store_.run("INSERT INTO lock_links (token_hash, account, until) VALUES (?, ?, ?)",
                           {accountHashOf(lock), account, now() + kLockLinkMs});
    if (!kept) return std::unexpected(kept.error());
    mail((*who)->text(0), "New sign-in to your Halvo account",
         "Halvo signed in to your account. If that was not you, lock the account: " + env_.origin +
             "/account/lock-link?t=" + lock);
  }
  return token;
}

// 0 stands for no valid session; row ids start at 1, so it is no account. A store failure stays
// separate, so that a broken database is not answered as signed out. The age counts from
// created_at, and use does not extend it.
platform::Result<std::int64_t, StoreError> AccountRoutes::sessionAccount(const ServiceRequest& request) {
  std::string token = request.bearer();
  if (token.empty() || token.size() > 256) return std::int64_t{0};
  auto row = store_.one("SELECT account FROM sessions WHERE token_hash = ? AND created_at > ?",
                        {accountHashOf(token), now() - kSessionMs});
  if (!row) return std::unexpected(row.error());
  return *row ? (*row)->integer(0) : std::int64_t{0};
}

// Finds the account or, with makeIfNew, makes it; 0 means absent and not made. email must be
// normalised already, because the lookup is exact. For an account that exists the password is
// ignored, so the caller has to check it.
platform::Result<std::int64_t, StoreError> AccountRoutes::accountFor(const std::string& email, bool makeIfNew,
                                                                     const std::optional<std::string>& password,
                                                                     const std::string& how) {
  auto row = store_.one("SELECT id FROM accounts WHERE email = ?", {email});
  if (!row) return std::unexpected(row.error());
  if (*row) return (*row)->integer(0);
  if (!makeIfNew) return std::int64_t{0};
  // A prepared hash fits only the salt it was made with. Taking that salt for the new account lets
  // hashOf return the hash; a fresh one would mean the slow work again.
  const bool preparedHere = password && prepared_ && prepared_->email == email && prepared_->password == *password;
  Bytes salt = preparedHere ? prepared_->salt : platform::randomBytes(16);
  // Without a password both salt and password stay null, and checkPassword refuses whatever is
  // typed for such an account.
  std::vector<StoreValue> params{email, StoreNull{}, StoreNull{}, now()};
  if (password) {
    params[1] = salt;
    params[2] = hashOf(*password, salt);
  }
  auto ran = store_.run("INSERT INTO accounts (email, salt, password, created_at) VALUES (?, ?, ?, ?)", params);
  if (!ran) return std::unexpected(ran.error());
  env_.say("made the account " + email + " (" + how + ")");
  return store_.lastInsertId();
}

platform::Result<std::int64_t, AccountMakeError> AccountRoutes::makeAccount(const std::string& email,
                                                                    const std::string& password) {
  auto clean = normalisedAccountEmail(email);
  if (!plausibleEmail(clean)) return std::unexpected(AccountMakeError::badEmail);
  if (password.size() < kMinPasswordBytes || password.size() > kMaxPasswordBytes)
    return std::unexpected(AccountMakeError::badPassword);
  // Asked first because accountFor would return the id of an existing account and drop the new
  // password without a word.
  auto existing = store_.one("SELECT id FROM accounts WHERE email = ?", {clean});
  if (!existing) return std::unexpected(AccountMakeError::store);
  if (*existing) return std::unexpected(AccountMakeError::exists);
  auto made = accountFor(clean, true, password, "by command");
  if (!made) return std::unexpected(AccountMakeError::store);
  return *made;
}

// Replaces the whole set, used or not. The plain codes are returned and only their hashes stay, so
// this is the one moment to show them.
platform::Result<std::vector<std::string>, StoreError> AccountRoutes::newBackupCodes(std::int64_t account) {
  if (auto ran = store_.run("DELETE FROM backup_codes WHERE account = ?", {account}); !ran)
    return std::unexpected(ran.error());
  std::vector<std::string> codes;
  while (codes.size() < static_cast<std::size_t>(kBackupCodes)) {
    auto code = newBackupText();
    // A drawn code that repeats one of the set is ignored by the insert, changes gives 0 and the
    // loop draws another. changes speaks of the last statement, so no other may run in between.
    auto ran = store_.run("INSERT OR IGNORE INTO backup_codes (account, code_hash) VALUES (?, ?)",
                          {account, accountHashOf(backupCanonical(code))});
    if (!ran) return std::unexpected(ran.error());
    if (store_.changes() == 1) codes.push_back(code);
  }
  return codes;
}

// None means the path is not served here; a Result is the answer or a store failure. The order
// matters: paths open to anyone come first, then the session check, then the paths that need an
// account.
std::optional<platform::Result<ServiceReply, StoreError>> AccountRoutes::route(const ServiceRequest& r) {
  const std::string& p = r.path;
  const bool post = r.method == "POST";
  const bool get = r.method == "GET";
  if (post && p == "/auth/login") return login(r);
  if (post && p == "/auth/twostep") return twoStep(r);
  // Writes anyone may ask for (a mail, a review) are counted per local client.
  const bool anonymousWrite = post && (p == "/auth/twostep/lost" || p == "/auth/resend-verification" || p == "/reviews");
  if (anonymousWrite && !takeTurn(anonymous_, clientOf(r), kMaxAnonymousWritesPerClient))
    return jsonError(429, "rate_limited", "Too many asks from this computer: try again in an hour.");
  if (post && p == "/auth/twostep/lost") return twoStepLost(r);
  if (post && p == "/auth/resend-verification") return resendVerification(r);
  if (post && p == "/auth/logout") return logout(r);
  if (post && p == "/auth/oauth/handoff") return handoff(r);
  if ((get || post) && (p == "/auth/oauth/google/start" || p == "/auth/oauth/apple/start"))
    return browserStart(r, p == "/auth/oauth/google/start" ? "google" : "apple");
  if ((get || post) && p == "/auth/app/connect") return browserStart(r, "app");
  // Has to stand before the check for accountRoute: its path starts with /account/, and whoever
  // opens the link from a mail may have no session.
  if ((get || post) && p == "/account/lock-link") return lockLink(r);
  if (get && p == "/account") {
    return ServiceReply{200,
                        std::string("<!doctype html><title>Halvo account</title>") + kBrowserPageStyle +
                            "<h1>Halvo account</h1><p>These local services make an account at its first sign-in: "
                            "type a new address and a password of at least 8 characters in Halvo.</p>",
                        "text/html; charset=utf-8",
                        {}};
  }
  const bool accountRoute = p.starts_with("/account/") || p == "/app/team" || p == "/app/team/log" ||
                            p.starts_with("/feedback/");
  if (post && p == "/reviews") return review(r);
  if (!accountRoute) return std::nullopt;
  auto account = sessionAccount(r);
  if (!account) return std::unexpected(account.error());
  if (*account == 0) return jsonError(401, "unauthorized", "Sign in first: this session is not known.");
  if (get && p == "/account/security/status") return securityStatus(*account);
  // 18 is the length of "/account/security/", so "/account/security/backup/new" passes on
  // "backup/new".
  if (post && p.starts_with("/account/security/")) return security(r, *account, p.substr(18));
  if (post && p == "/account/confirm/device") return confirmDevice(r, *account);
  if (post && p == "/account/confirm/device/key") return confirmKey(r, *account);
  if (get && p == "/app/team") return accountJson(200, json{{"team", nullptr}});
  if (post && p == "/app/team/log") {
    auto body = accountBody(r);
    if (!body || !body->contains("events") || !(*body)["events"].is_array())
      return jsonError(400, "bad_request", "A log is an object with an array of events.");
    auto ran = store_.run("INSERT INTO team_log (account, body, at) VALUES (?, ?, ?)", {*account, r.body, now()});
    if (!ran) return std::unexpected(ran.error());
    return accountJson(200, json::object());
  }
  if (p.starts_with("/feedback/")) return feedback(r, *account);
  return std::nullopt;
}

// Picks the password out of a request without touching the store, so that stretch can hash it
// ahead. The fields and normalising must match login and browserSignIn, or the prepared hash is
// not found and the slow work is done twice. The form with the two-step code has no password field
// and gives none.
std::optional<PreparedPassword> AccountRoutes::passwordOf(const ServiceRequest& r) {
  if (r.method != "POST") return std::nullopt;
  std::optional<std::string> email, password;
  if (r.path == "/auth/login") {
    auto body = accountBody(r);
    email = body ? accountText(*body, "email", kMaxEmailBytes + 16) : std::nullopt;
    password = body ? accountText(*body, "password", kMaxPasswordBytes) : std::nullopt;
  } else if (r.path == "/auth/oauth/google/start" || r.path == "/auth/oauth/apple/start" || r.path == "/auth/app/connect") {
    email = formValue(r.body, "email");
    password = formValue(r.body, "password");
  }
  if (!email || !password || password->empty() || password->size() > kMaxPasswordBytes) return std::nullopt;
  return PreparedPassword{normalisedAccountEmail(*email), *password, {}, {}};
}

// A store failure reads as no salt. That costs time only: stretch then draws a salt, hashOf sees
// that it is not the stored one, and the hash is computed afresh.
std::optional<Bytes> AccountRoutes::saltOf(const std::string& email) {
  auto row = store_.one("SELECT salt FROM accounts WHERE email = ? AND salt IS NOT NULL", {email});
  if (!row || !*row) return std::nullopt;
  return (*row)->bytes(0);
}

void AccountRoutes::stretch(PreparedPassword& password, const std::optional<Bytes>& salt) {
  // The drawn salt is of use for a new address, as accountFor takes it over. An unknown address
  // also costs one hash, like a known one.
  password.salt = salt ? *salt : platform::randomBytes(16);
  password.hash = passwordHash(password.password, password.salt);
}

Bytes AccountRoutes::hashOf(const std::string& password, const Bytes& salt) const {
  // Both must match. If the stored salt changed after the preparing, the hash is computed with the
  // new one.
  if (prepared_ && prepared_->password == password && prepared_->salt == salt) return prepared_->hash;
  return passwordHash(password, salt);
}

platform::Result<AccountRoutes::PasswordCheck, StoreError> AccountRoutes::checkPassword(const std::string& clean,
                                                                                       const std::string& password,
                                                                                       const std::string& how,
                                                                                       std::int64_t client) {
  PasswordCheck check;
  if (!plausibleEmail(clean)) return check;
  // Misses are counted for each pair of account and client, so one user's wrong tries do not pause
  // another's. The left join keeps an account without misses, with 0 wrong and no pause.
  auto row = store_.one(
      "SELECT a.id, a.salt, a.password, a.twostep_key, coalesce(m.wrong, 0), m.paused_until, a.slow_off_at FROM accounts a "
      "LEFT JOIN password_misses m ON m.account = a.id AND m.client = ? WHERE a.email = ?",
      {client, clean});
  if (!row) return std::unexpected(row.error());
  if (!*row) {
    // The first sign-in of a new address makes its account, with this password.
    if (password.size() < kMinPasswordBytes) return check;
    if (!takeTurn(signUps_, client, kMaxSignUpsPerClient)) {
      check.is = PasswordCheck::Is::tooManyNew;
      return check;
    }
    auto made = accountFor(clean, true, password, how);
    if (!made) return std::unexpected(made.error());
    check.is = PasswordCheck::Is::right;
    check.account = *made;
    return check;
  }
  const StoreRow& a = **row;
  check.account = a.integer(0);
  // Comes before the hash: during a pause even the right password is refused, and no slow work is
  // done.
  if (!a.isNull(5) && a.integer(5) > now()) {
    check.is = PasswordCheck::Is::paused;
    return check;
  }
  // The null test comes first, so an account without a password is refused before its salt is
  // read.
  if (a.isNull(2) || !platform::constantTimeEquals(hashOf(password, a.bytes(1)), a.bytes(2))) {
    // At the limit the count goes back to 0 and the pause starts. With a limit of 5, the fifth
    // wrong password still gets the plain refusal, the sixth ask meets the pause, and after it the
    // count begins afresh.
    const std::int64_t wrong = a.integer(4) + 1;
    auto ran = store_.run("INSERT OR REPLACE INTO password_misses (account, client, wrong, paused_until, at) VALUES (?, ?, ?, ?, ?)",
                          {check.account, client, wrong >= kPasswordWrongInARow ? 0 : wrong,
                           wrong >= kPasswordWrongInARow ? StoreValue(now() + kPasswordPauseMs) : StoreValue(StoreNull{}), now()});
    if (!ran) return std::unexpected(ran.error());
    // The count of wrong passwords stays although the request is refused.
    store_.keepWritesOnRefusal();
    return check;
  }
  if (auto ran = store_.run("DELETE FROM password_misses WHERE account = ? AND client = ?", {check.account, client}); !ran)
    return std::unexpected(ran.error());
  check.is = PasswordCheck::Is::right;
  check.twoStep = !a.isNull(3);
  if (!a.isNull(6)) check.slowOffAt = a.integer(6);
  return check;
}

// Returns whether this wrong code started a pause. The count sits on the account row, so it is
// shared by all clients and by twoStep and browserSignIn.
platform::Result<bool, StoreError> AccountRoutes::countWrongCode(std::int64_t account, std::int64_t wrongSoFar) {
  const std::int64_t wrong = wrongSoFar + 1;
  const bool pause = wrong >= kTwoStepWrongInARow;
  std::vector<StoreValue> values;
  values.reserve(3);
  values.emplace_back(pause ? 0 : wrong);
  if (pause) values.emplace_back(now() + kTwoStepPauseMs);
  else values.emplace_back(StoreNull{});
  values.emplace_back(account);
  auto ran = store_.run("UPDATE accounts SET wrong_codes = ?, paused_until = ? WHERE id = ?", values);
  if (!ran) return std::unexpected(ran.error());
  // Without this the refusal that follows would undo the count, and the limit would not be
  // reached.
  store_.keepWritesOnRefusal();
  return pause;
}

platform::Result<ServiceReply, StoreError> AccountRoutes::login(const ServiceRequest& r) {
  auto body = accountBody(r);
  // The 16 extra bytes leave room for blanks around the address; after trimming, plausibleEmail
  // holds it to kMaxEmailBytes.
  auto email = body ? accountText(*body, "email", kMaxEmailBytes + 16) : std::nullopt;
  auto password = body ? accountText(*body, "password", kMaxPasswordBytes) : std::nullopt;
  if (!email || !password || password->empty()) return jsonError(400, "bad_request", "An email and a password are needed.");
  auto clean = normalisedAccountEmail(*email);
  auto check = checkPassword(clean, *password, "its first sign-in", clientOf(r));
  if (!check) return std::unexpected(check.error());
  if (check->is == PasswordCheck::Is::paused || check->is == PasswordCheck::Is::tooManyNew) return jsonError(429, "rate_limited");
  if (check->is == PasswordCheck::Is::wrong) return jsonError(401, "invalid_credentials");
  if (check->twoStep) {
    // The handle stands for the password already checked, so twoStep does not ask for it again. It
    // is not a session token: it serves twoStep, twoStepLost and the browser's code form until it
    // runs out.
    std::string handle = "tp_" + newSecretText(24);
    const std::int64_t until = now() + kTwoStepPendingMs;
    auto ran = store_.run("INSERT INTO twostep_pending (handle_hash, account, until) VALUES (?, ?, ?)",
                          {accountHashOf(handle), check->account, until});
    if (!ran) return std::unexpected(ran.error());
    json answer{{"error", "twostep_needed"}, {"pending", handle}, {"until", until}, {"ways", {"code", "backup"}}};
    if (check->slowOffAt) answer["slowPath"] = {{"offAt", *check->slowOffAt}};
    // The pending sign-in is what the refusal hands out: it stays.
    store_.keepWritesOnRefusal();
    return accountJson(403, answer);
  }
  auto token = newSession(check->account);
  if (!token) return std::unexpected(token.error());
  return accountJson(200, json{{"token", *token}, {"email", clean}});
}

platform::Result<ServiceReply, StoreError> AccountRoutes::twoStep(const ServiceRequest& r) {
  auto body = accountBody(r);
  auto handle = body ? accountText(*body, "pending", 128) : std::nullopt;
  auto code = body ? accountText(*body, "code", 32) : std::nullopt;
  auto backup = body ? accountText(*body, "backup", 32) : std::nullopt;
  if (!handle || (!code && !backup)) return jsonError(400, "bad_request", "A pending sign-in and a code are needed.");
  auto pending = store_.one("SELECT account, until, used FROM twostep_pending WHERE handle_hash = ?", {accountHashOf(*handle)});
  if (!pending) return std::unexpected(pending.error());
  // A wrong code does not spend the handle, so the person can try again with the same one until
  // its time is up.
  if (!*pending || (*pending)->integer(2) != 0 || (*pending)->integer(1) < now()) return jsonError(401, "signin_expired");
  const std::int64_t account = (*pending)->integer(0);
  auto a = store_.one("SELECT email, twostep_key, wrong_codes, paused_until FROM accounts WHERE id = ?", {account});
  if (!a) return std::unexpected(a.error());
  // No key means that two-step was turned off after the password step; the person starts over and
  // then needs no code.
  if (!*a || (*a)->isNull(1)) return jsonError(401, "signin_expired");
  // Comes before the code is looked at, so a right code is refused too while the pause runs.
  if (!(*a)->isNull(3) && (*a)->integer(3) > now())
    return accountJson(429, json{{"error", "twostep_paused"}, {"until", (*a)->integer(3)}});
  bool right = false;
  if (code) {
    const Bytes key = (*a)->bytes(1);
    const std::int64_t step = now() / 30'000;
    right = totpHolds(key, now(), *code);
    // The search goes 20 steps, or 10 minutes, each way, and the sign tells ahead from behind: d =
    // 10 gives 5 minutes, d = -3 gives -1. It returns before countWrongCode, so a clock that is
    // off does not lead to a pause.
    if (!right) {
      // A code from a step minutes away: the authenticator's clock is off, not the person.
      for (std::int64_t d = -20; d <= 20; ++d)
        if ((d < -1 || d > 1) && totpCode(key, step + d) == *code)
          return accountJson(401, json{{"error", "twostep_clock"}, {"minutesOff", (d * 30) / 60}});
    }
  } else {
    auto canonical = backupCanonical(*backup);
    auto found = store_.one("SELECT used FROM backup_codes WHERE account = ? AND code_hash = ?",
                            {account, accountHashOf(canonical)});
    if (!found) return std::unexpected(found.error());
    // A spent backup code has its own answer and is not counted as a wrong try.
    if (*found && (*found)->integer(0) != 0) return jsonError(401, "backup_used");
    if (*found) {
      right = true;
      // Marked and not deleted, so that it can be recognised later and securityStatus can count
      // the whole set.
      auto ran = store_.run("UPDATE backup_codes SET used = 1 WHERE account = ? AND code_hash = ?",
                            {account, accountHashOf(canonical)});
      if (!ran) return std::unexpected(ran.error());
    }
  }
  if (!right) {
    auto paused = countWrongCode(account, (*a)->integer(2));
    if (!paused) return std::unexpected(paused.error());
    if (*paused) return accountJson(429, json{{"error", "twostep_paused"}, {"until", now() + kTwoStepPauseMs}});
    return jsonError(401, code ? "twostep_wrong" : "backup_wrong");
  }
  // The handle is spent and the wrong codes are cleared before the session is made; a failure at
  // either step returns an error and no token.
  for (auto [sql, params] : {std::pair<const char*, std::vector<StoreValue>>{
                                 "UPDATE twostep_pending SET used = 1 WHERE handle_hash = ?", {accountHashOf(*handle)}},
                             {"UPDATE accounts SET wrong_codes = 0, paused_until = NULL WHERE id = ?", {account}}})
    if (auto ran = store_.run(sql, params); !ran) return std::unexpected(ran.error());
  auto token = newSession(account);
  if (!token) return std::unexpected(token.error());
  return accountJson(200, json{{"token", *token}, {"email", (*a)->text(0)}});
}

platform::Result<ServiceReply, StoreError> AccountRoutes::twoStepLost(const ServiceRequest& r) {
  auto body = accountBody(r);
  auto handle = body ? accountText(*body, "pending", 128) : std::nullopt;
  if (!handle) return jsonError(400, "bad_request", "A pending sign-in is needed.");
  auto pending = store_.one("SELECT account, until, used FROM twostep_pending WHERE handle_hash = ?", {accountHashOf(*handle)});
  if (!pending) return std::unexpected(pending.error());
  if (!*pending || (*pending)->integer(2) != 0 || (*pending)->integer(1) < now()) return jsonError(401, "signin_expired");
  const std::int64_t account = (*pending)->integer(0);
  auto a = store_.one("SELECT email, slow_off_at FROM accounts WHERE id = ?", {account});
  if (!a) return std::unexpected(a.error());
  if (!*a) return jsonError(401, "signin_expired");
  // Only the first ask sets the time and sends the mail. Asking again gives the same offAt, so the
  // date does not move. The handle is not spent, so a code can still finish the sign-in.
  std::int64_t offAt = (*a)->isNull(1) ? now() + kSlowPathMs : (*a)->integer(1);
  if ((*a)->isNull(1)) {
    if (auto ran = store_.run("UPDATE accounts SET slow_off_at = ? WHERE id = ?", {offAt, account}); !ran)
      return std::unexpected(ran.error());
    mail((*a)->text(0), "Two-step sign-in turns off in 7 days",
         "Someone who knew your password said the two-step codes are lost. Two-step sign-in turns off in 7 days "
         "unless you cancel it from Halvo's Account settings.");
  }
  return accountJson(200, json{{"offAt", offAt}});
}

platform::Result<ServiceReply, StoreError> AccountRoutes::resendVerification(const ServiceRequest& r) {
  auto body = accountBody(r);
  auto email = body ? accountText(*body, "email", kMaxEmailBytes + 16) : std::nullopt;
  if (!email) return jsonError(400, "bad_request", "An email is needed.");
  auto clean = normalisedAccountEmail(*email);
  if (!plausibleEmail(clean)) return jsonError(400, "bad_request", "That is not an email address.");
  // With makeIfNew false this only looks, so asking about a new address makes no account.
  auto found = accountFor(clean, false, std::nullopt, "");
  if (!found) return std::unexpected(found.error());
  // Whether the address has an account is not told to whoever asks.
  if (*found) mail(clean, "Verify your email", "This address is verified: these local services need no link.");
  return accountJson(200, json::object());
}

platform::Result<ServiceReply, StoreError> AccountRoutes::logout(const ServiceRequest& r) {
  std::string token = r.bearer();
  if (token.empty() || token.size() > 256) return jsonError(401, "unauthorized");
  // A token that is not in the table deletes nothing and still answers 200, so signing out twice
  // is no error.
  auto ran = store_.run("DELETE FROM sessions WHERE token_hash = ?", {accountHashOf(token)});
  if (!ran) return std::unexpected(ran.error());
  return accountJson(200, json::object());
}

namespace {

// body goes in as HTML, so callers escape what came from outside. The headers keep the page, which
// may hold a handle or a code, out of caches, its address out of Referer and the page out of
// frames.
ServiceReply browserPage(int status, const std::string& body) {
  return ServiceReply{status,
                      std::string("<!doctype html><meta charset=utf-8><title>Sign in to Halvo</title>") + kBrowserPageStyle + body,
                      "text/html; charset=utf-8",
                      {{"Cache-Control", "no-store"}, {"Referrer-Policy", "no-referrer"}, {"X-Frame-Options", "DENY"}}};
}

// The fields a door's page carries from step to step: none of them is a secret.
std::string browserHidden(const std::string& challenge, const std::string& caps) {
  // Both values come from the request, so they must be escaped to stay within their quoted
  // attributes.
  return "<input type=hidden name=app value=halvo><input type=hidden name=challenge value=\"" + htmlEscaped(challenge) +
         "\"><input type=hidden name=caps value=\"" + htmlEscaped(caps) + "\">";
}

}  // namespace

// A sign-in alert's link: its page asks before it locks (a mail reader that fetches links
// ahead locks nothing), and the form's post locks the account once.
AccountRoutes::Answer AccountRoutes::lockLink(const ServiceRequest& r) {
  const bool post = r.method == "POST";
  const auto token = post ? formValue(r.body, "t") : r.queryValue("t");
  if (!token || token->empty() || token->size() > 128)
    return browserPage(400, "<h1>This link is not whole</h1><p>Open the link from the mail again.</p>");
  auto row = store_.one("SELECT account FROM lock_links WHERE token_hash = ? AND until > ? AND used = 0",
                        {accountHashOf(*token), now()});
  if (!row) return std::unexpected(row.error());
  if (!*row) return browserPage(410, "<h1>This link has ended</h1><p>Lock the account from Halvo's settings instead.</p>");
  if (!post)
    return browserPage(200, "<h1>Lock your Halvo account?</h1><p>Every sign-in stops until you unlock it in Halvo.</p>"
                            "<form method=post action=\"/account/lock-link\"><input type=hidden name=t value=\"" +
                                htmlEscaped(*token) + "\"><button>Lock the account</button></form>");
  const std::int64_t account = (*row)->integer(0);
  // Marked as spent in the same request as the lock. Opened again later, the link gives the page
  // that says it has ended.
  if (auto ran = store_.run("UPDATE lock_links SET used = 1 WHERE token_hash = ?", {accountHashOf(*token)}); !ran)
    return std::unexpected(ran.error());
  if (auto locked = lockAccount(account); !locked) return std::unexpected(locked.error());
  env_.say("account " + std::to_string(account) + " locked from a sign-in alert's link (every session ended)");
  return browserPage(200, "<h1>The account is locked</h1><p>Unlock it in Halvo's settings, under Account.</p>");
}

// The browser door's page asks for the address and its password, as the email door does,
// and for the two-step code where it is on; only then is a code for the program handed out.
// The form is posted, so the password is in no address or history.
platform::Result<ServiceReply, StoreError> AccountRoutes::browserStart(const ServiceRequest& r, const std::string& provider) {
  const bool posted = r.method == "POST";
  auto field = [&](std::string_view name) { return posted ? formValue(r.body, name) : r.queryValue(name); };
  auto app = field("app");
  auto challenge = field("challenge");
  // A PKCE challenge is the base64url SHA-256 of the verifier: 43 characters.
  bool goodChallenge = challenge && challenge->size() == 43 &&
                       std::all_of(challenge->begin(), challenge->end(), [](unsigned char c) {
                         return std::isalnum(c) || c == '-' || c == '_';
                       });
  if (!app || *app != "halvo" || !goodChallenge)
    return browserPage(400, "<h1>This sign-in link is not whole</h1><p>Start again from Halvo's sign-in screen.</p>");
  const std::string caps = field("caps").value_or("");
  const std::string hidden = browserHidden(*challenge, caps);
  // note goes in as HTML, while the address, path and provider are escaped. The form posts back to
  // the path it came from with the challenge and caps in hidden fields, as the server has kept
  // nothing at this point.
  auto form = [&](int status, const std::string& note, const std::string& email) {
    return browserPage(status, "<h1>Sign in to Halvo</h1><p>These local services stand in for " + htmlEscaped(provider) +
                                   ": type the address and the password of the account to sign in as (a new address "
                                   "gets an account with this password).</p>" +
                                   note + "<form method=post action=\"" + htmlEscaped(r.path) + "\">" + hidden +
                                   "<p><input name=email type=email required autocomplete=username placeholder=Address value=\"" +
                                   htmlEscaped(email) + "\"></p><p><input name=password type=password required "
                                   "autocomplete=current-password placeholder=Password></p><p><button>Continue</button></p></form>");
  };
  if (!posted) {
    // An address in the link only fills the field in: it never signs anyone in.
    auto typed = r.queryValue("email").value_or("");
    return form(200, {}, plausibleEmail(normalisedAccountEmail(typed)) ? normalisedAccountEmail(typed) : std::string());
  }
  return browserSignIn(r, provider);
}

// Handles both posts of the page, told apart by the field pending: address and password first,
// then the code with the handle. Both ways meet at the end with email set, where the hand-off code
// is made. No session is made here; handoff does that.
platform::Result<ServiceReply, StoreError> AccountRoutes::browserSignIn(const ServiceRequest& r, const std::string& provider) {
  // browserStart has checked the challenge in this same body, so it can be dereferenced. A call
  // from elsewhere would need that check first.
  const std::string challenge = *formValue(r.body, "challenge"), caps = formValue(r.body, "caps").value_or("");
  const std::string hidden = browserHidden(challenge, caps);
  // caps is escaped twice, for the query and then for the HTML, the reverse of the order in which
  // a browser reads it. The challenge needs no query escaping, as its alphabet was checked.
  const std::string retry = "<p><a href=\"" + htmlEscaped(r.path) + "?app=halvo&amp;challenge=" + htmlEscaped(challenge) +
                            (caps.empty() ? std::string() : "&amp;caps=" + htmlEscaped(queryEscaped(caps))) +
                            "\">Try again</a></p>";
  auto codeForm = [&](int status, const std::string& note, const std::string& pending) {
    return browserPage(status, "<h1>Two-step sign-in</h1>" + note +
                                   "<p>Type the 6-digit code from your authenticator app.</p><form method=post action=\"" +
                                   htmlEscaped(r.path) + "\">" + hidden + "<input type=hidden name=pending value=\"" +
                                   htmlEscaped(pending) + "\"><p><input name=code inputmode=numeric autocomplete=one-time-code "
                                   "required autofocus maxlength=6></p><p><button>Continue</button></p></form>");
  };
  std::int64_t account = 0;
  std::string email;
  if (auto pending = formValue(r.body, "pending")) {
    auto code = formValue(r.body, "code").value_or("");
    if (pending->size() > 128) return browserPage(400, "<h1>This sign-in has ended</h1>" + retry);
    auto row = store_.one("SELECT account, until, used FROM twostep_pending WHERE handle_hash = ?", {accountHashOf(*pending)});
    if (!row) return std::unexpected(row.error());
    if (!*row || (*row)->integer(2) != 0 || (*row)->integer(1) < now())
      return browserPage(401, "<h1>This sign-in has ended</h1><p>Type the address and password again.</p>" + retry);
    account = (*row)->integer(0);
    auto a = store_.one("SELECT email, twostep_key, wrong_codes, paused_until FROM accounts WHERE id = ?", {account});
    if (!a) return std::unexpected(a.error());
    if (!*a || (*a)->isNull(1)) return browserPage(401, "<h1>This sign-in has ended</h1>" + retry);
    if (!(*a)->isNull(3) && (*a)->integer(3) > now())
      return browserPage(429, "<h1>Too many wrong codes</h1><p>Wait ten minutes, then sign in again.</p>");
    if (!totpHolds((*a)->bytes(1), now(), code)) {
      auto paused = countWrongCode(account, (*a)->integer(2));
      if (!paused) return std::unexpected(paused.error());
      if (*paused) return browserPage(429, "<h1>Too many wrong codes</h1><p>Wait ten minutes, then sign in again.</p>");
      // The handle goes back into the form, because a wrong code does not spend it.
      return codeForm(401, "<p><strong>That code is not right.</strong></p>", *pending);
    }
    for (auto [sql, params] : {std::pair<const char*, std::vector<StoreValue>>{
                                   "UPDATE twostep_pending SET used = 1 WHERE handle_hash = ?", {accountHashOf(*pending)}},
                               {"UPDATE accounts SET wrong_codes = 0, paused_until = NULL WHERE id = ?", {account}}})
      if (auto ran = store_.run(sql, params); !ran) return std::unexpected(ran.error());
    email = (*a)->text(0);
  } else {
    auto typed = formValue(r.body, "email");
    auto password = formValue(r.body, "password");
    if (!typed || !password || password->empty() || password->size() > kMaxPasswordBytes)
      return browserPage(400, "<h1>An address and a password are needed</h1>" + retry);
    email = normalisedAccountEmail(*typed);
    if (!plausibleEmail(email)) return browserPage(400, "<h1>That is not an email address</h1>" + retry);
    auto check = checkPassword(email, *password, "its first sign-in through the browser", clientOf(r));
    if (!check) return std::unexpected(check.error());
    if (check->is == PasswordCheck::Is::paused)
      return browserPage(429, "<h1>Too many wrong passwords</h1><p>Wait a few minutes, then try again.</p>");
    if (check->is == PasswordCheck::Is::tooManyNew)
      return browserPage(429, "<h1>Too many new accounts from this computer</h1><p>Wait an hour, then try again.</p>");
    if (check->is == PasswordCheck::Is::wrong)
      return browserPage(401, "<h1>The address or the password is not right</h1>" + retry);
    account = check->account;
    if (check->twoStep) {
      std::string handle = "tp_" + newSecretText(24);
      auto ran = store_.run("INSERT INTO twostep_pending (handle_hash, account, until) VALUES (?, ?, ?)",
                            {accountHashOf(handle), account, now() + kTwoStepPendingMs});
      if (!ran) return std::unexpected(ran.error());
      // login has to keep this row with keepWritesOnRefusal since it answers 403; this page
      // answers 200, which is no refusal.
      return codeForm(200, {}, handle);
    }
  }
  // The program takes a code only as "t" and base64url characters.
  std::string code = "t" + newSecretText(24);
  // The challenge is stored beside the code, so the code alone is not enough: handoff also wants
  // the verifier that hashes to it. The row names the account by its address, not its id.
  auto ran = store_.run("INSERT INTO handoffs (code_hash, challenge, email, provider, until) VALUES (?, ?, ?, ?, ?)",
                        {accountHashOf(code), challenge, email, provider, now() + kHandoffMs});
  if (!ran) return std::unexpected(ran.error());
  const std::string link = "halvo://auth?code=" + queryEscaped(code);
  return browserPage(200, "<h1>Signed in as " + htmlEscaped(email) +
                              "</h1><p>Go back to Halvo to finish.</p><p><a class=open href=\"" + htmlEscaped(link) +
                              "\">Open Halvo</a></p>");
}

platform::Result<ServiceReply, StoreError> AccountRoutes::handoff(const ServiceRequest& r) {
  auto body = accountBody(r);
  auto code = body ? accountText(*body, "code", 128) : std::nullopt;
  auto verifier = body ? accountText(*body, "verifier", 128) : std::nullopt;
  // Missing, unknown, used, expired and mismatched codes get the same invalid_handoff, so the
  // answer does not tell which it was.
  if (!code || !verifier || code->empty() || verifier->empty()) return jsonError(400, "invalid_handoff");
  auto row = store_.one("SELECT challenge, email, provider, until, used FROM handoffs WHERE code_hash = ?", {accountHashOf(*code)});
  if (!row) return std::unexpected(row.error());
  if (!*row || (*row)->integer(4) != 0 || (*row)->integer(3) < now()) return jsonError(400, "invalid_handoff");
  // Used up whether the verifier holds or not: a code is tried once.
  if (auto ran = store_.run("UPDATE handoffs SET used = 1 WHERE code_hash = ?", {accountHashOf(*code)}); !ran)
    return std::unexpected(ran.error());
  // Hashing the verifier as PKCE does must give the stored challenge, which ties the code to
  // whoever started the sign-in.
  if (platform::base64URLEncode(accountHashOf(*verifier)) != (*row)->text(0)) {
    // Without this the refusal would undo the mark above, and the code could be tried again.
    store_.keepWritesOnRefusal();
    return jsonError(400, "invalid_handoff");
  }
  const std::string email = (*row)->text(1);
  // The password was checked in browserSignIn, so none is passed; an account that has gone since
  // then is made anew without one.
  auto account = accountFor(email, true, std::nullopt, "its first sign-in through the browser");
  if (!account) return std::unexpected(account.error());
  auto providers = store_.one("SELECT providers FROM accounts WHERE id = ?", {*account});
  if (!providers) return std::unexpected(providers.error());
  // Parsed without exceptions; a value that is no array is replaced by an empty list instead of
  // failing the sign-in.
  json list = json::parse(*providers ? (*providers)->text(0) : "[]", nullptr, false);
  if (!list.is_array()) list = json::array();
  const std::string provider = (*row)->text(2);
  // "app" is the plain browser door and no provider, so it is not listed. Others are added once:
  // signing in with google twice leaves one entry.
  if (provider != "app" && std::find(list.begin(), list.end(), provider) == list.end()) list.push_back(provider);
  if (auto ran = store_.run("UPDATE accounts SET providers = ? WHERE id = ?", {list.dump(), *account}); !ran)
    return std::unexpected(ran.error());
  auto token = newSession(*account);
  if (!token) return std::unexpected(token.error());
  return accountJson(200, json{{"token", *token}, {"email", email}});
}

platform::Result<ServiceReply, StoreError> AccountRoutes::securityStatus(std::int64_t account) {
  auto a = store_.one(
      "SELECT providers, twostep_key, twostep_since, paused_until, alerts, locked_at, slow_off_at FROM accounts WHERE id = ?",
      {account});
  if (!a) return std::unexpected(a.error());
  if (!*a) return jsonError(401, "unauthorized");
  const StoreRow& s = **a;
  // used = 0 counts as 1 or 0, so the sum is the codes that are left: 10 codes with 3 used give
  // total 10 and left 7.
  auto left = store_.one("SELECT count(*), sum(used = 0) FROM backup_codes WHERE account = ?", {account});
  if (!left) return std::unexpected(left.error());
  auto macs = store_.run("SELECT device_id, label FROM confirm_devices WHERE account = ? ORDER BY device_id", {account});
  if (!macs) return std::unexpected(macs.error());
  json providers = json::parse(s.text(0), nullptr, false);
  json twostep{{"on", !s.isNull(1)}};
  // Fields without a value are left out, not sent as null, and a pause that is over is not shown.
  if (!s.isNull(2)) twostep["since"] = s.integer(2);
  if (!s.isNull(3) && s.integer(3) > now()) twostep["pausedUntil"] = s.integer(3);
  json macList = json::array();
  for (const auto& m : *macs) {
    json mac{{"deviceId", m.text(0)}};
    if (!m.isNull(1)) mac["label"] = m.text(1);
    macList.push_back(mac);
  }
  json out{{"providers", providers.is_array() ? providers : json::array()},
           {"twostep", twostep},
           {"backup", {{"left", *left ? (*left)->integer(1) : 0}, {"total", *left ? (*left)->integer(0) : 0}}},
           {"passkeys", json::array()},
           {"macs", macList},
           {"alerts", s.integer(4) != 0}};
  if (!s.isNull(5)) out["lockedAt"] = s.integer(5);
  if (!s.isNull(6)) out["slowPath"] = {{"offAt", s.integer(6)}};
  return accountJson(200, out);
}

// True once for a token, and only for the account and action it was made for: one for backup_new
// does not open twostep/off. A wrong, spent or late token is false, with no hint which; an error
// is a store failure.
platform::Result<bool, StoreError> AccountRoutes::takeConfirmToken(std::int64_t account, const std::string& token,
                                                                   std::string_view action) {
  if (token.empty() || token.size() > 256) return false;
  auto row = store_.one("SELECT account, action, until, used FROM confirm_tokens WHERE token_hash = ?", {accountHashOf(token)});
  if (!row) return std::unexpected(row.error());
  if (!*row || (*row)->integer(0) != account || (*row)->text(1) != action || (*row)->integer(3) != 0 ||
      (*row)->integer(2) < now())
    return false;
  if (auto ran = store_.run("UPDATE confirm_tokens SET used = 1 WHERE token_hash = ?", {accountHashOf(token)}); !ran)
    return std::unexpected(ran.error());
  return true;
}

platform::Result<ServiceReply, StoreError> AccountRoutes::security(const ServiceRequest& r, std::int64_t account,
                                                                   const std::string& what) {
  auto body = accountBody(r);
  if (!body) return jsonError(400, "bad_request", "The body must be one JSON object.");
  // The routes a Confirm token guards, and the action it must be for.
  static const std::pair<const char*, const char*> kGuarded[] = {
      {"twostep/start", "twostep_on"}, {"twostep/off", "twostep_off"}, {"backup/new", "backup_new"}, {"unlock", "account_unlock"}};
  // The token is spent before the handler's own work. twostep/enable, alerts and lock are not in
  // the list, so a session is enough for them, as it would be for a new path until it is added.
  for (auto [route, action] : kGuarded) {
    if (what != route) continue;
    auto taken = takeConfirmToken(account, r.header("x-halvo-confirm"), action);
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) return jsonError(401, "confirm_needed", "Confirm it's you on this Mac first.");
  }
  if (what == "twostep/start") {
    // The new key waits in setup_key and does not touch twostep_key, so a setup left half done
    // changes nothing about signing in. Starting again replaces it. 20 bytes make exactly 32
    // base32 characters.
    Bytes key = platform::randomBytes(20);
    auto email = store_.one("SELECT email FROM accounts WHERE id = ?", {account});
    if (!email) return std::unexpected(email.error());
    if (auto ran = store_.run("UPDATE accounts SET setup_key = ? WHERE id = ?", {key, account}); !ran)
      return std::unexpected(ran.error());
    auto secret = platform::base32Encode(key, platform::Base32Padding::unpadded);
    std::string label = *email ? (*email)->text(0) : std::string();
    return accountJson(200, json{{"secret", secret},
                                 {"otpauth", "otpauth://totp/Halvo:" + queryEscaped(label) + "?secret=" + secret + "&issuer=Halvo"}});
  }
  if (what == "twostep/enable") {
    auto code = accountText(*body, "code", 16);
    if (!code) return jsonError(400, "bad_request", "A 6-digit code is needed.");
    auto a = store_.one("SELECT setup_key FROM accounts WHERE id = ?", {account});
    if (!a) return std::unexpected(a.error());
    if (!*a || (*a)->isNull(0)) return jsonError(409, "no_setup", "Start two-step setup first.");
    const Bytes key = (*a)->bytes(0);
    const std::int64_t step = now() / 30'000;
    bool right = false;
    // The code shows that the authenticator has the key before sign-in starts to depend on it. One
    // step either way is allowed, as in totpHolds.
    for (std::int64_t d = -1; d <= 1 && !right; ++d) right = totpCode(key, step + d) == *code;
    if (!right) return jsonError(401, "twostep_wrong");
    // The right-hand sides read the old row, so the key moves to twostep_key although the same
    // statement clears setup_key.
    if (auto ran = store_.run("UPDATE accounts SET twostep_key = setup_key, setup_key = NULL, twostep_since = ?, "
                              "slow_off_at = NULL WHERE id = ?",
                              {now(), account});
        !ran)
      return std::unexpected(ran.error());
    auto codes = newBackupCodes(account);
    if (!codes) return std::unexpected(codes.error());
    return accountJson(200, json{{"backupCodes", *codes}});
  }
  if (what == "twostep/off") {
    for (const char* sql : {"UPDATE accounts SET twostep_key = NULL, twostep_since = NULL, slow_off_at = NULL WHERE id = ?",
                            "DELETE FROM backup_codes WHERE account = ?"})
      if (auto ran = store_.run(sql, {account}); !ran) return std::unexpected(ran.error());
    return accountJson(200, json::object());
  }
  if (what == "backup/new") {
    auto on = store_.one("SELECT twostep_key FROM accounts WHERE id = ?", {account});
    if (!on) return std::unexpected(on.error());
    if (!*on || (*on)->isNull(0)) return jsonError(409, "twostep_off", "Turn on two-step sign-in first.");
    auto codes = newBackupCodes(account);
    if (!codes) return std::unexpected(codes.error());
    return accountJson(200, json{{"backupCodes", *codes}});
  }
  if (what == "alerts") {
    auto it = body->find("on");
    if (it == body->end() || !it->is_boolean()) return jsonError(400, "bad_request", "\"on\" must be true or false.");
    if (auto ran = store_.run("UPDATE accounts SET alerts = ? WHERE id = ?", {std::int64_t(it->get<bool>()), account}); !ran)
      return std::unexpected(ran.error());
    return accountJson(200, json::object());
  }
  if (what == "lock" || what == "unlock") {
    // Locking ends the session that asked as well. Unlocking clears the mark and brings no session
    // back.
    if (what == "lock") {
      if (auto locked = lockAccount(account); !locked) return std::unexpected(locked.error());
    } else if (auto ran = store_.run("UPDATE accounts SET locked_at = NULL WHERE id = ?", {account}); !ran) {
      return std::unexpected(ran.error());
    }
    return accountJson(200, json::object());
  }
  return jsonError(501, "not_served", "These local services do not serve /account/security/" + what + ".");
}

platform::Result<ServiceReply, StoreError> AccountRoutes::confirmKey(const ServiceRequest& r, std::int64_t account) {
  auto body = accountBody(r);
  auto device = body ? accountText(*body, "deviceId", 128) : std::nullopt;
  auto label = body ? accountText(*body, "label", 256) : std::nullopt;
  auto pub = body ? accountText(*body, "pub", 256) : std::nullopt;
  if (!device || device->empty() || !pub) return jsonError(400, "bad_request", "A device id and a public key are needed.");
  auto key = platform::base64Decode(*pub);
  // Parsed before it is stored, so a key that confirmDevice could not use is refused here.
  if (!key || !platform::P256PublicKey::fromX963(*key)) return jsonError(400, "bad_request", "The key is not a P-256 point.");
  // Device ids are unique across accounts, and the replace below would take over another account's
  // row. The same account may register again: key and label are replaced, and leaving out the
  // label clears it.
  auto owner = store_.one("SELECT account FROM confirm_devices WHERE device_id = ?", {*device});
  if (!owner) return std::unexpected(owner.error());
  if (*owner && (*owner)->integer(0) != account) return jsonError(409, "device_taken");
  auto ran = store_.run("INSERT OR REPLACE INTO confirm_devices (device_id, account, label, pub) VALUES (?, ?, ?, ?)",
                        {*device, account, label ? StoreValue(*label) : StoreValue(StoreNull{}), *key});
  if (!ran) return std::unexpected(ran.error());
  return accountJson(200, json::object());
}

// Turns a signature by a registered device into a confirm token for one action, which
// takeConfirmToken later spends.
platform::Result<ServiceReply, StoreError> AccountRoutes::confirmDevice(const ServiceRequest& r, std::int64_t account) {
  auto body = accountBody(r);
  auto device = body ? accountText(*body, "deviceId", 128) : std::nullopt;
  auto action = body ? accountText(*body, "action", 64) : std::nullopt;
  auto sig = body ? accountText(*body, "sig", 256) : std::nullopt;
  // ts must be a JSON integer, as it is part of the signed message; hasTs keeps a missing one
  // apart from 0.
  const bool hasTs = body && body->contains("ts") && (*body)["ts"].is_number_integer();
  const std::int64_t ts = hasTs ? (*body)["ts"].get<std::int64_t>() : 0;
  if (!device || !action || !sig || !hasTs || !confirmActionFromRaw(*action))
    return jsonError(400, "bad_request", "A device, an action, a time and a signature are needed.");
  auto row = store_.one("SELECT pub FROM confirm_devices WHERE device_id = ? AND account = ?", {*device, account});
  if (!row) return std::unexpected(row.error());
  if (!*row) return jsonError(401, "device_unknown");
  auto locked = store_.one("SELECT locked_at, twostep_key, providers FROM accounts WHERE id = ?", {account});
  if (!locked) return std::unexpected(locked.error());
  // A locked account can confirm one thing, its own unlocking.
  if (*locked && !(*locked)->isNull(0) && *action != "account_unlock") return jsonError(423, "locked");
  // Positive when the device's clock is ahead: 125,000 ms gives skewSeconds 125. An old signature
  // falls out of this range too, so it stops working after a while.
  const std::int64_t skew = ts - now();
  if (skew > kConfirmSkewMs || -skew > kConfirmSkewMs)
    return accountJson(401, json{{"error", "confirm_clock"}, {"skewSeconds", skew / 1000}});
  // The message is rebuilt from the device, action and time of the request, so a signature for one
  // action does not fit another. A bad signature gets the same answer as an unknown device.
  auto key = platform::P256PublicKey::fromX963((*row)->bytes(0));
  auto signature = platform::base64Decode(*sig);
  if (!key || !signature ||
      !key->isValidSignature(*signature, confirmMessage(*device, *confirmActionFromRaw(*action), ts)))
    return jsonError(401, "device_unknown");
  std::string token = "ct_" + newSecretText(24);
  const std::int64_t until = now() + kConfirmTokenMs;
  auto ran = store_.run("INSERT INTO confirm_tokens (token_hash, account, action, until) VALUES (?, ?, ?, ?)",
                        {accountHashOf(token), account, *action, until});
  if (!ran) return std::unexpected(ran.error());
  return accountJson(200, json{{"token", token}, {"until", until}});
}

platform::Result<ServiceReply, StoreError> AccountRoutes::feedback(const ServiceRequest& r, std::int64_t account) {
  if (r.method == "GET" && r.path == "/feedback/reports") {
    auto rows = store_.run("SELECT id, kind, subject, date FROM feedback_reports WHERE account = ? ORDER BY date DESC", {account});
    if (!rows) return std::unexpected(rows.error());
    json list = json::array();
    for (const auto& row : *rows)
      list.push_back({{"id", row.text(0)}, {"kind", row.text(1)}, {"subject", row.text(2)}, {"date", row.integer(3)},
                      {"status", "received"}});
    return accountJson(200, json{{"reports", list}});
  }
  if (r.method == "POST" && r.path == "/feedback/reports") {
    auto body = accountBody(r);
    auto id = body ? accountText(*body, "id", 64) : std::nullopt;
    auto kind = body ? accountText(*body, "kind", 32) : std::nullopt;
    auto subject = body ? accountText(*body, "subject", 1024) : std::nullopt;
    // The limit is on the whole body, because r.body is what is stored, with any fields beyond
    // these three.
    if (!id || id->empty() || !kind || !subject || r.body.size() > kMaxFeedbackTextBytes)
      return jsonError(422, "invalid", "A report needs an id, a kind and a subject.");
    // A report sent again under its id is ignored and answered as before, so a client that lost
    // the answer can repeat it.
    auto ran = store_.run("INSERT OR IGNORE INTO feedback_reports (id, account, kind, subject, body, date) VALUES (?, ?, ?, ?, ?, ?)",
                          {*id, account, *kind, *subject, r.body, now()});
    if (!ran) return std::unexpected(ran.error());
    return accountJson(200, json{{"id", *id}});
  }
  if (r.method == "PUT" && r.path.starts_with("/feedback/reports/") && r.path.ends_with("/picture")) {
    // 18 and 8 are the lengths of "/feedback/reports/" and "/picture":
    // "/feedback/reports/r1/picture" is 28 long, which leaves the 2 characters "r1".
    std::string id = r.path.substr(18, r.path.size() - 18 - 8);
    auto row = store_.one("SELECT id, picture_file FROM feedback_reports WHERE id = ? AND account = ?", {id, account});
    if (!row) return std::unexpected(row.error());
    if (!*row) return jsonError(404, "not_found", "No report of this account has that id.");
    const std::string type = r.header("content-type");
    if (type != "image/png" && type != "image/jpeg") return jsonError(415, "unsupported", "A picture is a PNG or a JPEG.");
    // The file is named by the server, never by the report's id.
    const auto folder = store_.folder() / "files";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string name = "picture-" + platform::toHex(platform::randomBytes(12));
    // A large picture came in the spool's file: it moves, never read into memory.
    const bool kept = !r.bodyFile.empty() ? moveKeptFile(r.bodyFile, folder / name) : writeKeptFile(folder / name, r.body);
    if (!kept) return jsonError(500, "not_kept", "The picture could not be written.");
    // The file is outside the database, so a rollback would leave it behind with no row that names
    // it. It is registered as soon as it exists, before the update can fail.
    store_.unlinkOnRollback(folder / name);
    // A picture sent again takes the place of the one before, whose file goes after the commit.
    if (!(*row)->isNull(1)) store_.unlinkAfterCommit(folder / (*row)->text(1));
    auto ran = store_.run("UPDATE feedback_reports SET picture_file = ? WHERE id = ?", {name, id});
    if (!ran) return std::unexpected(ran.error());
    return accountJson(200, json::object());
  }
  if (r.method == "POST" && r.path == "/feedback/how-found") {
    auto body = accountBody(r);
    auto id = body ? accountText(*body, "id", 64) : std::nullopt;
    auto answer = body ? accountText(*body, "answer", 64) : std::nullopt;
    if (!id || !answer) return jsonError(422, "invalid", "An id and an answer are needed.");
    // The body is known to be there, as id and answer came from it. A detail of the wrong type or
    // length is stored as null and does not refuse the answer.
    auto detail = accountText(*body, "detail", 1024);
    auto ran = store_.run("INSERT INTO feedback_answers (account, id, answer, detail) VALUES (?, ?, ?, ?)",
                          {account, *id, *answer, detail ? StoreValue(*detail) : StoreValue(StoreNull{})});
    if (!ran) return std::unexpected(ran.error());
    return accountJson(200, json::object());
  }
  return jsonError(501, "not_served", "These local services do not serve " + r.method + " " + r.path + ".");
}

// Needs no session and stores no account; route has already counted the ask against the client.
// The body is kept whole, and just its size and that it is an object are checked.
platform::Result<ServiceReply, StoreError> AccountRoutes::review(const ServiceRequest& r) {
  auto body = accountBody(r);
  if (!body || r.body.size() > kMaxFeedbackTextBytes) return jsonError(400, "bad_request", "A review is one JSON object.");
  auto ran = store_.run("INSERT INTO reviews (body, at) VALUES (?, ?)", {r.body, now()});
  if (!ran) return std::unexpected(ran.error());
  return accountJson(200, json::object());
}

}  // namespace halvo::services
