/*
 * Asks the sync service whether logins may sync and remembers the answer in the user defaults.
 * refresh builds the address, makes the call and reads the reply; a reply without a clear yes or
 * no leaves the remembered answer as it was. isOn reads that remembered answer without any network
 * call.
 */
#include "passwords/vault/PasswordsSyncSwitch.hpp"

#include "codes/UrlComponents.hpp"

namespace halvo {

// On until a first answer is stored.
bool PasswordsSyncSwitch::isOn() const { return defaults_.boolForKey(key).value_or(true); }

std::optional<std::string> PasswordsSyncSwitch::switchesURL(const SyncOrigin& origin) {
  auto parts = UrlComponents::parse(origin.url() + "/v1/switches");
  if (!parts || !parts->scheme || !parts->host || parts->host->empty()) return std::nullopt;
  return parts->string();
}

// None means the switch could not be read, which refresh treats differently from a clear false. A
// body with "passwords_sync": "false", a string, gives none.
std::optional<bool> PasswordsSyncSwitch::answer(const SyncCallResult& result) {
  if (result.kind != SyncCallResult::Case::ok || !result.body.asObject()) return std::nullopt;
  const VaultJSON* switches = result.body.member("switches");
  if (!switches || !switches->asObject()) return std::nullopt;
  const VaultJSON* on = switches->member("passwords_sync");
  if (!on || !on->asBool()) return std::nullopt;
  return *on->asBool();
}

std::string PasswordsSyncSwitch::failureText(const SyncCallResult& r) {
  switch (r.kind) {
    case SyncCallResult::Case::ok: return "no passwords_sync in the answer";
    case SyncCallResult::Case::refused: return r.server.description();
    case SyncCallResult::Case::noAnswer: return r.offline ? "offline" : "no answer (" + std::to_string(r.code) + ")";
    case SyncCallResult::Case::bad: return "HTTP " + std::to_string(r.status) + ", " + r.why;
    case SyncCallResult::Case::rejected: return r.rejection.description();
  }
  return {};
}

platform::Task<bool> PasswordsSyncSwitch::refresh(const SyncHTTP& http) {
  SyncCallResult result;
  if (auto url = switchesURL(http.config().origin)) {
    SyncRequest request;
    request.method = "GET";
    request.url = *url;
    result = co_await http.call(std::move(request));
  } else {
    result = SyncCallResult::bad(0, "bad url");
  }
  auto on = answer(result);
  if (!on) {
    bool was = isOn();
    log_("Halvo Passwords: sync switch not read (" + failureText(result) + "); kept the last answer, logins sync " +
         (was ? "on" : "off"));
    co_return was;
  }
  // Compared before the set below, because isOn reads the same key: afterwards the two would agree
  // and no change would be logged.
  if (*on != isOn()) {
    log_(*on ? "Halvo Passwords: sync switch on (passwords_sync on)"
             : "Halvo Passwords: sync switch off (passwords_sync off; logins wait on this Mac)");
  }
  defaults_.set(key, platform::PlistValue(*on));
  co_return *on;
}

}  // namespace halvo
