/*
 * Reads the account's security status over HTTP, sends changes to it and publishes the results for
 * the screens. load() decodes the status into `phase`. The changing methods go through send(),
 * which allows one action at a time, asks for confirmation where a guard is given, and hands back
 * the answer's text or none. After a successful change most of them call load() so that `phase`
 * shows the server's own state. Setup keys and backup codes go to `sheet`, and refusals to
 * `failure`.
 */
#include "account/AccountSecurityStore.hpp"

#include "account/AccountJson.hpp"
#include "account/TwoStep.hpp"
#include "platform/Http.hpp"
#include "platform/Result.hpp"
#include "platform/JsonText.hpp"

namespace halvo {

namespace {

using json = nlohmann::json;

// Both sentences are shared by load() and send(), so their wording has to suit a failed read as
// well as a failed change.
const std::string kSignedOutSentence = "Sign in to your Halvo account on this Mac first.";
const std::string kCantReachSentence =
    "Halvo can't reach its server, so nothing was changed. Check the connection and try again.";

// Optional keys: absent (or null) is fine, a wrong type fails the whole status.
struct Reader {
  // Once false it stays false: a reader method clears it and none sets it again. The caller can
  // therefore read several keys in a row and test it once at the end.
  bool ok = true;
  const json& o;
  bool has(const char* key) const {
    auto it = o.find(key);
    return it != o.end() && !it->is_null();
  }
  // Returns none both for an allowed absence and for a failure; `ok` tells the two apart.
  std::optional<std::int64_t> int64(const char* key, bool required) {
    if (!has(key)) {
      if (required) ok = false;
      return std::nullopt;
    }
    auto v = accountjson::integer(o, key);
    if (!v) {
      // Beyond ±(2^53−1) an optional time reads as absent; any other wrong value fails.
      const auto& j = o.at(key);
      // For an optional key, 9007199254740992 (2^53) gives none and leaves `ok` true, while "5" or
      // 5.5 clears it. A required key fails in all three cases.
      if (!required && j.is_number_integer()) return std::nullopt;
      ok = false;
    }
    return v;
  }
  std::optional<bool> boolean(const char* key, bool required) {
    if (!has(key)) {
      if (required) ok = false;
      return std::nullopt;
    }
    if (!o.at(key).is_boolean()) {
      ok = false;
      return std::nullopt;
    }
    return o.at(key).get<bool>();
  }
  std::optional<std::string> string(const char* key, bool required) {
    if (!has(key)) {
      if (required) ok = false;
      return std::nullopt;
    }
    if (!o.at(key).is_string()) {
      ok = false;
      return std::nullopt;
    }
    return o.at(key).get<std::string>();
  }
  // The pointer leads into `o`, so the parsed document must outlive it; decode() keeps `doc` for
  // its whole run.
  const json* object(const char* key, bool required) {
    if (!has(key)) {
      if (required) ok = false;
      return nullptr;
    }
    if (!o.at(key).is_object()) {
      ok = false;
      return nullptr;
    }
    return &o.at(key);
  }
  const json* array(const char* key, bool required) {
    if (!has(key)) {
      if (required) ok = false;
      return nullptr;
    }
    if (!o.at(key).is_array()) {
      ok = false;
      return nullptr;
    }
    return &o.at(key);
  }
};

}  // namespace

// Each nested object gets a Reader of its own, whose `ok` does not reach the outer one, so it has
// to be tested right after its keys are read. A new nested object needs the same test.
std::optional<AccountSecurityStatus> AccountSecurityStatus::decode(std::string_view text) {
  auto doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  Reader r{true, doc};
  AccountSecurityStatus s;
  if (const auto* providers = r.array("providers", false)) {
    // Set before the loop so that an empty list from the server stays distinct from an absent key,
    // which leaves it none.
    s.providers.emplace();
    for (const auto& p : *providers) {
      if (!p.is_string()) return std::nullopt;
      s.providers->push_back(p.get<std::string>());
    }
  }
  if (const auto* two = r.object("twostep", true)) {
    Reader t{true, *two};
    s.twostep.on = t.boolean("on", true).value_or(false);
    s.twostep.since = t.int64("since", false);
    s.twostep.pausedUntil = t.int64("pausedUntil", false);
    if (!t.ok) return std::nullopt;
  }
  if (const auto* backup = r.object("backup", true)) {
    Reader b{true, *backup};
    s.backup.left = b.int64("left", true).value_or(0);
    s.backup.total = b.int64("total", true).value_or(0);
    if (!b.ok) return std::nullopt;
  }
  if (const auto* passkeys = r.array("passkeys", true)) {
    for (const auto& p : *passkeys) {
      if (!p.is_object()) return std::nullopt;
      Reader k{true, p};
      // The fallback "" merely fills the field until the next line: a missing or wrongly typed id
      // has cleared `ok`, and the whole status is then dropped.
      Passkey key{k.string("id", true).value_or(""), k.string("label", false)};
      if (!k.ok) return std::nullopt;
      s.passkeys.push_back(std::move(key));
    }
  }
  if (const auto* macs = r.array("macs", false)) {
    s.macs.emplace();
    for (const auto& m : *macs) {
      if (!m.is_object()) return std::nullopt;
      Reader k{true, m};
      Mac mac{k.string("deviceId", true).value_or(""), k.string("label", false)};
      if (!k.ok) return std::nullopt;
      s.macs->push_back(std::move(mac));
    }
  }
  s.alerts = r.boolean("alerts", true).value_or(false);
  s.lockedAt = r.int64("lockedAt", false);
  if (const auto* slow = r.object("slowPath", false)) {
    Reader k{true, *slow};
    auto offAt = k.int64("offAt", true);
    if (!k.ok || !offAt) return std::nullopt;
    s.slowPath = Slow{*offAt};
  }
  // Catches what the branches above passed over: a missing `twostep`, `backup`, `passkeys` or
  // `alerts`, or a top-level key of the wrong type. Their blocks were skipped and left defaults in
  // `s`, which must not be shown as real settings.
  if (!r.ok) return std::nullopt;
  return s;
}

// A total of 0 is shown as 10, so (0, 0) reads "0 of 10 left. Each works once".
std::string AccountSecurityStore::backupCodesLine(std::int64_t left, std::int64_t total) {
  return std::to_string(left) + " of " + std::to_string(total == 0 ? 10 : total) + " left. Each works once";
}

// A body that is not a JSON object reads as having no error and gets the general sentence, as does
// an error word not listed here. The two-step errors pass on the whole body with the present time
// and time zone, because their sentence is built elsewhere.
std::string AccountSecurityStore::refusalSentence(std::string_view body) const {
  auto o = accountjson::object(body);
  auto error = accountjson::text(o, "error");
  if (!error) return "The server refused that, so nothing was changed. Try again.";
  if (*error == "twostep_wrong" || *error == "twostep_clock" || *error == "twostep_paused")
    return TwoStepFailure::fromServerAnswer(body, seams_.now()).message(seams_.timeZone);
  if (*error == "twostep_unavailable")
    return "Two-step sign-in can't be turned on right now, so nothing was changed. Try again later.";
  if (*error == "account_locked")
    return "Your account is locked, so nothing can be deleted, shared or changed in billing. Unlock it in Settings, "
           "Account.";
  if (*error == "confirm_needed" || *error == "confirm_expired") return "Cancelled, nothing was changed.";
  return "The server refused that, so nothing was changed. Try again.";
}

platform::Task<void> AccountSecurityStore::load() {
  // A store built without a session source counts as signed out, as does an empty session.
  auto session = seams_.session ? seams_.session() : std::nullopt;
  if (!session || session->empty()) {
    phase.set(Phase{Phase::Kind::failed, std::nullopt, kSignedOutSentence});
    log("Halvo Account: security not loaded (this Mac is signed out)");
    co_return;
  }
  // A status already on screen stays there while it is read again, so the reload after a change
  // does not flash back to loading. If the reload fails, the failed phase still replaces it.
  if (phase.peek().kind != Phase::Kind::loaded) phase.set(Phase{Phase::Kind::loading, std::nullopt, {}});
  platform::HttpRequest request;
  request.method = "GET";
  request.url = seams_.origins.serviceURL("/account/security/status");
  request.headers = {{"Authorization", "Bearer " + *session}};
  request.timeLimit = kSecurityRequestTimeLimit;
  if (!seams_.http) co_return;
  platform::HttpResult answer = co_await platform::fetch(*seams_.http, std::move(request));
  if (!answer) {
    phase.set(Phase{Phase::Kind::failed, std::nullopt, kCantReachSentence});
    log("Halvo Account: security not loaded (no answer from " + seams_.origins.serviceHost() + ")");
    co_return;
  }
  std::optional<AccountSecurityStatus> status;
  // An over-cap body is not decoded, so a 200 can still end in the failed phase below.
  if (answer->status == 200 && !answer->bodyOverCap) status = AccountSecurityStatus::decode(answer->body);
  if (status) {
    phase.set(Phase{Phase::Kind::loaded, std::move(status), {}});
    co_return;
  }
  // A 401 means the session was not accepted, so it gets the sign-in sentence; other answers
  // without a readable status share the connection sentence.
  phase.set(Phase{Phase::Kind::failed, std::nullopt, answer->status == 401 ? kSignedOutSentence : kCantReachSentence});
  log("Halvo Account: security not loaded (the server answered " + std::to_string(answer->status) +
      (answer->status == 200 ? " with a body this build can't read" : "") + ")");
}

// Runs one POST from start to end. None means the action did not go through, and `failure` then
// holds the sentence to show, except when another action was already running: that call is dropped
// and leaves `failure` as it was.
platform::Task<std::optional<std::string>> AccountSecurityStore::send(std::string word, std::string path,
                                                                      std::string body,
                                                                      std::optional<ConfirmAction> guard) {
  if (busy.peek()) co_return std::nullopt;
  auto session = seams_.session ? seams_.session() : std::nullopt;
  if (!session || session->empty()) {
    failure.set(kSignedOutSentence);
    log("Halvo Account: " + word + " stopped (this Mac is signed out)");
    co_return std::nullopt;
  }
  // Nothing suspends between the test of `busy` and this line, so on the main loop two calls can't
  // both get past it. Each return below has to clear it first, or later actions would be ignored.
  busy.set(true);
  failure.set(std::nullopt);
  std::optional<ConfirmToken> token;
  if (guard) {
    // Starts as cancelled, so a guarded action without a confirm seam stops here instead of being
    // sent unconfirmed.
    platform::Result<ConfirmToken, ConfirmItsYouError> confirmed =
        std::unexpected(ConfirmItsYouError::of(ConfirmItsYouError::Kind::cancelled));
    if (seams_.confirm) confirmed = co_await seams_.confirm(*guard);
    if (!confirmed) {
      busy.set(false);
      failure.set(confirmed.error().message());
      log("Halvo Account: " + word + " stopped (Confirm it's you: " + confirmed.error().describe() + ")");
      co_return std::nullopt;
    }
    token = *confirmed;
  }
  platform::HttpRequest request;
  request.method = "POST";
  request.url = seams_.origins.serviceURL(path);
  request.headers = {{"Authorization", "Bearer " + *session}};
  // The token travels with this one request and is not kept in the store.
  if (token) request.headers.push_back({"X-Halvo-Confirm", token->token});
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);
  request.timeLimit = kSecurityRequestTimeLimit;
  // Starts as a failure, so having no HTTP client takes the same path as getting no answer.
  platform::HttpResult answer = std::unexpected(platform::HttpFailure{});
  if (seams_.http) answer = co_await platform::fetch(*seams_.http, std::move(request));
  if (!answer) {
    failure.set(kCantReachSentence);
    log("Halvo Account: " + word + " not done (no answer from the server; nothing changed)");
    busy.set(false);
    co_return std::nullopt;
  }
  auto object = accountjson::object(*answer);
  if (answer->status != 200) {
    auto error = accountjson::text(object, "error");
    // The object is written out again rather than passing the raw body, so an over-cap answer
    // becomes {} and gets the general sentence.
    failure.set(refusalSentence(object.dump()));
    log("Halvo Account: " + word + " refused (the server answered " + std::to_string(answer->status) + " " +
        error.value_or("without a reason") + ")");
    busy.set(false);
    co_return std::nullopt;
  }
  // Cleared before the caller goes on, so `busy` covers the change itself and not the load() that
  // follows.
  busy.set(false);
  // A 200 counts as success even when its body could not be read; the caller then gets "{}" and
  // finds its keys missing.
  co_return object.dump();
}

platform::Task<void> AccountSecurityStore::startTwoStep() {
  std::optional<std::string> answer = co_await send("two-step setup", "/account/security/twostep/start", "{}",
                                                    ConfirmAction::twostepOn);
  if (!answer) co_return;
  // Parsed without a fallback because send() returns text that dump() has just written.
  auto o = json::parse(*answer);
  auto secret = accountjson::text(o, "secret");
  if (!secret || secret->empty()) co_return;
  // Clears a code typed for an earlier key before the new key is shown.
  setupCode.set("");
  sheet.set(Sheet{Sheet::Kind::setup, *secret, accountjson::text(o, "otpauth"), {}, false});
  log("Halvo Account: two-step setup started (a new setup key is shown; never logged)");
}

platform::Task<void> AccountSecurityStore::enableTwoStep() {
  // The code belongs to the key on the setup sheet, so without that sheet there is nothing to
  // enable.
  if (!sheet.peek() || sheet.peek()->kind != Sheet::Kind::setup) co_return;
  auto parsed = TwoStepAnswer::fromCode(setupCode.peek());
  // A code that fails the local check sets `failure` without a request, and the sheet stays open
  // for another try.
  if (auto* f = std::get_if<TwoStepFailure>(&parsed)) {
    failure.set(f->message(seams_.timeZone));
    co_return;
  }
  auto body = platform::jsonText(json{{"code", std::get<TwoStepAnswer>(parsed).text}});
  std::optional<std::string> answer =
      co_await send("two-step on", "/account/security/twostep/enable", std::move(body), std::nullopt);
  if (!answer) co_return;
  setupCode.set("");
  auto codes = accountjson::texts(json::parse(*answer), "backupCodes").value_or(std::vector<std::string>{});
  // Replacing the setup sheet also drops the setup key from the store. It is set before load(), so
  // the codes appear without waiting for the status, and a failed reload leaves them in place.
  sheet.set(Sheet{Sheet::Kind::codes, {}, std::nullopt, std::move(codes), true});
  log("Halvo Account: two-step sign-in on (10 backup codes shown once)");
  co_await load();
}

// The guard makes send() ask for confirmation first; if that is cancelled, no request goes out and
// the status is not reloaded.
platform::Task<void> AccountSecurityStore::turnOffTwoStep() {
  std::optional<std::string> answer =
      co_await send("two-step off", "/account/security/twostep/off", "{}", ConfirmAction::twostepOff);
  if (!answer) co_return;
  log("Halvo Account: two-step sign-in off (after Touch ID)");
  co_await load();
}

platform::Task<void> AccountSecurityStore::makeNewBackupCodes() {
  std::optional<std::string> answer =
      co_await send("new backup codes", "/account/security/backup/new", "{}", ConfirmAction::backupNew);
  if (!answer) co_return;
  auto codes = accountjson::texts(json::parse(*answer), "backupCodes").value_or(std::vector<std::string>{});
  // The last value is false here and true in enableTwoStep(), which lets the sheet tell fresh
  // codes from those that come with turning two-step on.
  sheet.set(Sheet{Sheet::Kind::codes, {}, std::nullopt, std::move(codes), false});
  log("Halvo Account: new backup codes made (the old ones no longer work)");
  co_await load();
}

// No guard, so the switch works without a confirmation. setAlerts(true) posts {"on":true} and logs
// "sign-in alerts on".
platform::Task<void> AccountSecurityStore::setAlerts(bool on) {
  std::string word = std::string("sign-in alerts ") + (on ? "on" : "off");
  auto body = json{{"on", on}}.dump();
  std::optional<std::string> answer = co_await send(word, "/account/security/alerts", std::move(body), std::nullopt);
  if (!answer) co_return;
  log("Halvo Account: " + word);
  co_await load();
}

// Runs without a guard, unlike unlock(). It also does not call load(): if the ended session were
// answered with a 401, the signed-out sentence would replace the status on screen.
platform::Task<void> AccountSecurityStore::lock() {
  std::optional<std::string> answer = co_await send("lock", "/account/security/lock", "{}", std::nullopt);
  if (!answer) co_return;
  log("Halvo Account: account locked from this Mac (every session ended)");
  // Works on a copy and publishes it whole. The time is this Mac's clock, standing in until the
  // next load() brings the server's. With no status loaded there is nothing to mark, and `phase`
  // stays as it is.
  auto shown = phase.peek();
  if (shown.status) {
    shown.status->lockedAt = millisFromDate(seams_.now());
    phase.set(shown);
  }
}

platform::Task<void> AccountSecurityStore::unlock() {
  std::optional<std::string> answer =
      co_await send("unlock", "/account/security/unlock", "{}", ConfirmAction::accountUnlock);
  if (!answer) co_return;
  log("Halvo Account: account unlocked (after Touch ID)");
  co_await load();
}

// Drops the key or codes from the store along with the typed code and the last failure, so the
// next sheet opens empty.
void AccountSecurityStore::closeSheet() {
  sheet.set(std::nullopt);
  setupCode.set("");
  failure.set(std::nullopt);
}

void AccountSecurityStore::copyCodes(const std::vector<std::string>& codes) {
  std::string joined;
  // The line break goes before each code but the first, so two codes give "a\nb" with none at the
  // end.
  for (std::size_t i = 0; i < codes.size(); ++i) joined += (i ? "\n" : "") + codes[i];
  if (!seams_.copyText || !seams_.copyText(joined)) return;  // the refusal has its own line
  log("Halvo Account: backup codes copied (never logged)");
}

}  // namespace halvo
