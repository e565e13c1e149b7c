/*
 * Obtains a confirm token, with its expiry, by having this device's key sign a message that names
 * the device, the action and the time. confirm() lets one run through at a time; confirmOnce()
 * then loads or makes the key, registers it with the server and asks for the token. The steps in
 * between return either a value or a Stop, whose retry field says whether the error is final or
 * the pass should be run once more with the key registered again or replaced. A Touch ID only key
 * is also swapped for a new one along the way, either because Touch ID is gone or right after a
 * token was granted. The key store, HTTP, clock, session and Touch ID check all come in through
 * seams_.
 */
#include "account/ConfirmClient.hpp"

#include <unistd.h>

#include <cmath>
#include <fstream>

#include "account/AccountJson.hpp"
#include "platform/CallResult.hpp"
#include "platform/EnumText.hpp"
#include "platform/Http.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/Result.hpp"
#include "platform/JsonText.hpp"

namespace halvo {

using Kind = ConfirmItsYouError::Kind;

namespace {

struct ActionRow {
  ConfirmAction action;
  std::string_view raw, phrase;
};
constexpr ActionRow kActions[] = {
    {ConfirmAction::deleteItems, "delete_items", "delete these items"},
    {ConfirmAction::deleteNow, "delete_now", "delete this for good"},
    {ConfirmAction::changeEmail, "change_email", "change your account email"},
    {ConfirmAction::twostepOff, "twostep_off", "turn off two-step sign-in"},
    {ConfirmAction::passkeyRemove, "passkey_remove", "remove a passkey"},
    {ConfirmAction::backupNew, "backup_new", "make new backup codes"},
    {ConfirmAction::accountDelete, "account_delete", "delete your Halvo account"},
    {ConfirmAction::browserApprove, "browser_approve", "approve a browser"},
    {ConfirmAction::deviceAdd, "device_add", "add this Mac to your account"},
    {ConfirmAction::twostepOn, "twostep_on", "turn on two-step sign-in"},
    {ConfirmAction::accountUnlock, "account_unlock", "unlock your account"},
};
// rawValue() and phrase() return an empty view for an action that has no row, and that would end
// up in signed messages, so a gap has to stop the build.
static_assert(platform::rowsFollowCases(kActions, kAllConfirmActions, [](const ActionRow& r) { return r.action; }),
              "an action without its row");

// Parks a confirm() call by putting its completion at the back of the queue; the call that
// finishes ahead of it fires it. The stop token is not looked at, so a stop request does not take
// a waiter out of the queue.
struct WaitTurn {
  std::deque<platform::Completion<void>>* waiting;
  void operator()(platform::Completion<void> done, const std::stop_token&) const { waiting->push_back(done); }
};

std::string registerBody(const DeviceKey& key, const std::string& label) {
  return platform::jsonText(nlohmann::json{
      {"deviceId", key.deviceId}, {"label", label}, {"pub", platform::base64Encode(key.signer->publicKeyX963())}});
}

// The device id, action and ts sent here must be the same ones that went into confirmMessage(),
// because the signature covers all three.
std::string confirmBody(const std::string& deviceId, ConfirmAction action, std::int64_t ts,
                        const platform::Bytes& signature) {
  return nlohmann::json{{"deviceId", deviceId}, {"action", std::string(rawValue(action))}, {"ts", ts},
                        {"sig", platform::base64Encode(signature)}}
      .dump();
}

}  // namespace

// This text goes into the signed message as well as the request body, so changing a row's raw text
// changes what gets signed. The views point at string literals and stay valid.
std::string_view rawValue(ConfirmAction action) {
  for (const auto& row : kActions)
    if (row.action == action) return row.raw;
  return {};
}
std::string_view phrase(ConfirmAction action) {
  for (const auto& row : kActions)
    if (row.action == action) return row.phrase;
  return {};
}
std::optional<ConfirmAction> confirmActionFromRaw(std::string_view raw) {
  return platform::enumFromText(raw, kAllConfirmActions, [](ConfirmAction a) { return rawValue(a); });
}

// The exact bytes that get signed: four lines with no newline at the end. For device d1,
// deleteItems and ts 5000 they are halvo-confirm/v1, d1, delete_items and 5000.
platform::Bytes confirmMessage(std::string_view deviceId, ConfirmAction action, std::int64_t ts) {
  std::string text = "halvo-confirm/v1\n" + std::string(deviceId) + "\n" + std::string(rawValue(action)) + "\n" +
                     std::to_string(ts);
  return platform::Bytes(text.begin(), text.end());
}

// Finds a name for this machine: the pretty host name if one is set, then the plain host name,
// then "Mac". The result is never empty.
std::string ConfirmClient::liveLabel() {
  std::ifstream info("/etc/machine-info");
  std::string line;
  while (std::getline(info, line)) {
    if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
    // 16 is the length of "PRETTY_HOSTNAME=".
    auto value = line.substr(16);
    // Takes off one matching pair of quotes, so "Den" in quotes becomes Den. The size check keeps
    // a lone quote character from being taken for a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // An empty value, quoted or not, lets the search go on and in the end fall through to the host
    // name.
    if (!value.empty()) return value;
  }
  char host[256] = {};
  // One byte less than the buffer is offered, so the last zero stays in place even if a long name
  // is cut without a terminator.
  if (gethostname(host, sizeof host - 1) == 0 && host[0]) return host;
  return "Mac";
}

// Only a request that got no answer becomes a Stop; any HTTP status comes back as Posted for the
// caller to judge. The parameters are taken by value so that the coroutine still owns them after
// it suspends.
platform::Task<ConfirmClient::Step<ConfirmClient::Posted>> ConfirmClient::post(std::string path, std::string body,
                                                                               std::string session,
                                                                               std::optional<std::string> confirmToken) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = seams_.origins.serviceURL(path);
  request.headers = {{"Authorization", "Bearer " + session}, {"Content-Type", "application/json"}};
  if (confirmToken) request.headers.push_back({"X-Halvo-Confirm", *confirmToken});
  request.body = std::move(body);
  request.timeLimit = kConfirmRequestTimeLimit;
  if (!seams_.http) co_return std::unexpected(Stop{Retry::none, ConfirmItsYouError::of(Kind::offline)});
  platform::HttpResult answer = co_await platform::fetch(*seams_.http, std::move(request));
  if (!answer) {
    log("Halvo Account: confirm request failed (URLError " + std::to_string(platform::callFailureCode(answer.error())) + ")");
    co_return std::unexpected(Stop{Retry::none, ConfirmItsYouError::of(Kind::offline)});
  }
  // The body is written out again from a parsed object. Callers hand it to nlohmann's parse()
  // unguarded, which throws on malformed text, so it has to be JSON even when the server sent
  // something else.
  co_return Posted{answer->status, accountjson::object(*answer).dump()};
}

// Runs a key store call on the worker when there is one, and otherwise inline. The call may run on
// another thread, so callers capture their own copy of the store handle and not `this`.
template <class F>
platform::Task<std::invoke_result_t<F&>> ConfirmClient::keychainCall(F call) {
  using R = std::invoke_result_t<F&>;
  // The void case needs its own branch because an answer of type void can't be held in a variable.
  if constexpr (std::is_void_v<R>) {
    if (seams_.keychainWork)
      co_await platform::onWorker(*seams_.keychainWork, std::move(call));
    else
      call();
  } else {
    if (!seams_.keychainWork) co_return call();
    R answer = co_await platform::onWorker(*seams_.keychainWork, std::move(call));
    co_return answer;
  }
}

platform::Task<ConfirmClient::Step<bool>> ConfirmClient::registerKey(DeviceKey key, std::string session) {
  // The record is looked up by device id and public key together, so a new key under the same
  // device id is still sent.
  if (seams_.keys->isRegistered(key.deviceId, key.signer->publicKeyX963())) co_return true;
  Step<Posted> posted = co_await post("account/confirm/device/key", registerBody(key, seams_.label), session, std::nullopt);
  if (!posted) co_return std::unexpected(posted.error());
  auto o = nlohmann::json::parse(posted->body);
  auto error = accountjson::text(o, "error");
  int status = posted->status;
  if (status == 200) {
    seams_.keys->markRegistered(key.deviceId, key.signer->publicKeyX963());
    co_return true;
  }
  if (status == 401 && error == "confirm_needed") {
    log("Halvo Account: this Mac's confirm key waits for a two-step code (two-step is on and the key is new)");
    co_return std::unexpected(Stop{Retry::none, ConfirmItsYouError::of(Kind::needsCode)});
  }
  if (status == 401 && error == "unauthorized")
    co_return std::unexpected(Stop{Retry::none, ConfirmItsYouError::of(Kind::signedOut)});
  if (status == 409 && error == "device_taken") {
    log("Halvo Account: confirm key moved to a new device id (device " + deviceTag(key.deviceId) +
        " belongs to another account)");
    // confirmOnce() answers a rotate by forgetting the key and making another. The error stays
    // empty because it is read only when retry is none.
    co_return std::unexpected(Stop{Retry::rotate, {}});
  }
  log("Halvo Account: confirm key not added (HTTP " + std::to_string(status) + " " + error.value_or("-") + ")");
  // With no error text from the server the status stands in, for example "http 500".
  co_return std::unexpected(
      Stop{Retry::none, ConfirmItsYouError::refusedFor(error.value_or("http " + std::to_string(status)))});
}

// Makes a new signer under the same device id, registers it, and only then stores it. The old key
// therefore stays in the store whenever the server refuses the new one. On success the caller must
// go on with the returned key, as the one it passed in is outdated.
platform::Task<ConfirmClient::Step<DeviceKey>> ConfirmClient::replaceTouchIDOnlyKey(DeviceKey key, TouchIDGone reason,
                                                                                    std::string session) {
  auto signer = seams_.keys->makeSigner();
  if (!signer) {
    log("Halvo Account: confirm key not replaced (a new key could not be made: " + signer.error().sentence() + ")");
    co_return std::unexpected(Stop{Retry::none, ConfirmItsYouError::onceFirst(reason)});
  }
  DeviceKey fresh{key.deviceId, *signer};
  Step<bool> registered = co_await registerKey(fresh, session);
  if (!registered) {
    // A needed code is reported as the Touch ID problem instead, with its reason; other stops,
    // including those that ask for a retry, pass through unchanged.
    if (registered.error().retry == Retry::none && registered.error().error.kind == Kind::needsCode) {
      log("Halvo Account: confirm key not replaced (Touch ID " + std::string(toString(reason)) +
          ", and two-step is on, so the server needs this Mac's Touch ID or a code first; the old key stays)");
      co_return std::unexpected(Stop{Retry::none, ConfirmItsYouError::onceFirst(reason)});
    }
    co_return std::unexpected(registered.error());
  }
  auto keepFresh = [keys = seams_.keys, fresh] { return keys->keep(fresh.deviceId, fresh.signer); };
  const bool kept = co_await keychainCall(std::move(keepFresh));
  if (!kept) {
    log("Halvo Account: confirm key replaced on the server but not kept in the Keychain (device " +
        deviceTag(fresh.deviceId) + ")");
    co_return std::unexpected(Stop{Retry::none, ConfirmItsYouError::refusedFor("key not kept")});
  }
  log("Halvo Account: confirm key replaced (device " + deviceTag(fresh.deviceId) + ", Touch ID " +
      std::string(toString(reason)) + ": the Touch ID only key is now Touch ID or the Mac password)");
  co_return fresh;
}

platform::Task<ConfirmClient::Step<ConfirmToken>> ConfirmClient::requestToken(DeviceKey key, ConfirmAction action,
                                                                              std::string reason, std::string session) {
  std::int64_t ts = millisFromDate(seams_.now());
  bool touchIDOnly = key.signer->kind() == ConfirmSigning::Kind::enclave;
  std::vector<platform::Bytes> messages{confirmMessage(key.deviceId, action, ts)};
  // A Touch ID only key signs a second message in the same sign() call, so the later upgrade does
  // not need another one. With ts 5000 the action is signed for 5000 and deviceAdd for 5001.
  if (touchIDOnly) messages.push_back(confirmMessage(key.deviceId, ConfirmAction::deviceAdd, ts + 1));
  std::size_t wanted = messages.size();
  auto signed_ = co_await key.signer->sign(std::move(messages), reason);
  // The count is checked because signatures[0], and signatures[1] for a Touch ID only key, are
  // indexed below without another look.
  if (!signed_ || signed_->size() != wanted) {
    SignError error = signed_ ? SignError{std::nullopt, "LAError", 0, "wrong number of signatures"} : signed_.error();
    auto [failure, text] = classify(error);
    // A lost key is forgotten together with its registered record, but this confirm still ends
    // with the error. The next one starts over without them.
    if (failure.kind == Kind::keyLost) {
      auto forget = [keys = seams_.keys] { keys->forget(); };
      co_await keychainCall(std::move(forget));
      seams_.keys->clearRegistered();
    }
    log("Halvo Account: confirm " + std::string(rawValue(action)) + " stopped at the panel (" + text + ")");
    co_return std::unexpected(Stop{Retry::none, failure});
  }
  auto signatures = std::move(*signed_);
  Step<Posted> posted =
      co_await post("account/confirm/device", confirmBody(key.deviceId, action, ts, signatures[0]), session, std::nullopt);
  if (!posted) co_return std::unexpected(posted.error());
  auto o = nlohmann::json::parse(posted->body);
  auto error = accountjson::text(o, "error");
  int status = posted->status;
  auto refusedLine = [&](const std::string& why) {
    log("Halvo Account: confirm " + std::string(rawValue(action)) + " refused (" + why + ")");
  };
  auto token = accountjson::text(o, "token");
  auto until = accountjson::number(o, "until");
  // A 200 that lacks the token or its expiry does not count as granted. It falls to the end and,
  // with no error text, is reported as "http 200".
  if (status == 200 && token && until) {
    ConfirmToken result{*token, dateFromMillis(*until)};
    if (touchIDOnly) {
      auto second = signatures[1];
      // The token is already in hand, so the upgrade's outcome is ignored and can't fail this
      // confirm. It is still awaited, which keeps the key change inside this call's turn. ts + 1
      // has to match the second signed message.
      co_await upgradeKey(key, std::move(second), ts + 1, session);
    }
    co_return result;
  }
  if (status == 401 && error == "device_unknown") {
    refusedLine("the server no longer knows this Mac's key; adding it again");
    // The key itself is kept. confirmOnce() clears the registered record, which makes
    // registerKey() post the same key again.
    co_return std::unexpected(Stop{Retry::reregister, {}});
  }
  if (status == 401 && error == "confirm_clock") {
    auto skew = accountjson::number(o, "skewSeconds");
    // Cuts toward zero, so 90.7 gives 90 and -90.7 gives -90; a missing number gives 0.
    auto seconds = skew ? static_cast<std::int64_t>(std::trunc(*skew)) : 0;
    refusedLine("this Mac's clock is " + std::to_string(seconds) + " s off");
    co_return std::unexpected(Stop{Retry::none, ConfirmItsYouError::clockOffBy(seconds)});
  }
  if (status == 401 && error == "unauthorized")
    co_return std::unexpected(Stop{Retry::none, ConfirmItsYouError::of(Kind::signedOut)});
  if (status == 403 && error == "twostep_required") {
    refusedLine("email-only account; two-step sign-in is off");
    co_return std::unexpected(Stop{Retry::none, ConfirmItsYouError::of(Kind::twostepRequired)});
  }
  // Decided by the status alone, whatever error text comes with it.
  if (status == 423) {
    refusedLine("the account is locked");
    co_return std::unexpected(Stop{Retry::none, ConfirmItsYouError::of(Kind::locked)});
  }
  refusedLine("HTTP " + std::to_string(status) + " " + error.value_or("-"));
  co_return std::unexpected(
      Stop{Retry::none, ConfirmItsYouError::refusedFor(error.value_or("http " + std::to_string(status)))});
}

// Swaps a Touch ID only key in two requests: the deviceAdd signature buys a token, and that token
// lets the new key be registered. Every early return comes before anything is stored, so the old
// key stays in use.
platform::Task<bool> ConfirmClient::upgradeKey(DeviceKey key, platform::Bytes signature, std::int64_t ts,
                                               std::string session) {
  auto tag = deviceTag(key.deviceId);
  auto signer = seams_.keys->makeSigner();
  if (!signer) {
    log("Halvo Account: confirm key not upgraded (device " + tag +
        ": a new key could not be made; the Touch ID only key stays)");
    co_return false;
  }
  // `ts` must be the value that was signed for deviceAdd, not a fresh reading of the clock.
  Step<Posted> added = co_await post("account/confirm/device",
                                     confirmBody(key.deviceId, ConfirmAction::deviceAdd, ts, signature), session,
                                     std::nullopt);
  std::optional<std::string> token;
  if (added && added->status == 200) token = accountjson::text(nlohmann::json::parse(added->body), "token");
  if (!token) {
    log("Halvo Account: confirm key not upgraded (device " + tag +
        ": device_add was not confirmed; the Touch ID only key stays)");
    co_return false;
  }
  DeviceKey fresh{key.deviceId, *signer};
  // Posts directly because registerKey() sends no confirm token.
  Step<Posted> registered =
      co_await post("account/confirm/device/key", registerBody(fresh, seams_.label), session, token);
  if (!registered || registered->status != 200) {
    log("Halvo Account: confirm key not upgraded (device " + tag +
        ": the server did not take the new key; the Touch ID only key stays)");
    co_return false;
  }
  auto keepFresh = [keys = seams_.keys, fresh] { return keys->keep(fresh.deviceId, fresh.signer); };
  const bool kept = co_await keychainCall(std::move(keepFresh));
  if (kept) {
    seams_.keys->markRegistered(fresh.deviceId, fresh.signer->publicKeyX963());
    log("Halvo Account: confirm key upgraded (device " + tag + ": Touch ID or the Mac password from now on)");
  } else {
    log("Halvo Account: confirm key upgraded on the server but not kept in the Keychain (device " + tag +
        "; the next confirm adds a key again)");
    // The new key was not stored, so the registered record is dropped and the next registerKey()
    // asks the server instead of relying on it.
    seams_.keys->clearRegistered();
  }
  // True means that the server took the new key, even if it was not kept here.
  co_return true;
}

platform::Task<platform::Result<ConfirmToken, ConfirmItsYouError>> ConfirmClient::confirm(ConfirmAction action,
                                                                                      std::string reason) {
  if (running_) {
    // The queue is first in, first out. With A running and B and C waiting, A wakes B, B wakes C,
    // and C finds the queue empty and clears running_.
    WaitTurn wait{&waiting_};
    co_await platform::awaitCompletion<void>(wait);
  }
  running_ = true;
  auto result = co_await confirmOnce(action, reason);
  if (waiting_.empty()) {
    running_ = false;
  } else {
    // running_ stays true during the handover, so a call that arrives in between queues up and
    // can't slip in ahead of the woken one. The entry is removed before next() because the woken
    // call may use the queue itself.
    auto next = waiting_.front();
    waiting_.pop_front();
    next();
  }
  co_return result;
}

// One session is fetched and used for both passes. A missing session source, no session and an
// empty one all count as signed out.
platform::Task<platform::Result<ConfirmToken, ConfirmItsYouError>> ConfirmClient::confirmOnce(ConfirmAction action,
                                                                                          std::string reason) {
  auto raw = std::string(rawValue(action));
  std::optional<std::string> session;
  if (seams_.session) session = co_await seams_.session();
  if (!session || session->empty()) {
    log("Halvo Account: confirm " + raw + " stopped (this Mac is signed out)");
    co_return std::unexpected(ConfirmItsYouError::of(Kind::signedOut));
  }
  bool retried = false;
  for (;;) {
    std::optional<Stop> stop;
    auto load = [keys = seams_.keys] { return keys->load(); };
    // Loaded anew on each pass, since a rotate at the end of the first one has removed the key.
    std::optional<DeviceKey> loaded = co_await keychainCall(std::move(load));
    if (!loaded) {
      auto makeKey = [keys = seams_.keys] { return keys->makeKey(); };
      platform::Result<DeviceKey, ConfirmItsYouError> made = co_await keychainCall(std::move(makeKey));
      if (!made) {
        log("Halvo Account: confirm key not made (" + made.error().describe() + ")");
        co_return std::unexpected(ConfirmItsYouError::refusedFor("no key"));
      }
      loaded = *made;
    }
    DeviceKey key = *loaded;
    Step<bool> registered = co_await registerKey(key, *session);
    if (!registered) stop = registered.error();
    if (!stop && key.signer->kind() == ConfirmSigning::Kind::enclave) {
      // With no Touch ID check supplied, Touch ID is taken as present, and the panel's own answer
      // is handled further down.
      auto gone = seams_.touchID ? seams_.touchID() : std::nullopt;
      if (gone) {
        log("Halvo Account: confirm " + raw + " found Touch ID unavailable (" + std::string(toString(*gone)) +
            "; this Mac's key is Touch ID only)");
        Step<DeviceKey> replaced = co_await replaceTouchIDOnlyKey(key, *gone, *session);
        if (replaced)
          key = *replaced;
        else
          stop = replaced.error();
      }
    }
    if (!stop) {
      Step<ConfirmToken> token = co_await requestToken(key, action, reason, *session);
      // Touch ID can also turn out to be missing only when the panel signs. The key is then
      // replaced and the token asked for once more within the same pass, without using up the
      // retry.
      if (!token && token.error().retry == Retry::none && token.error().error.kind == Kind::noTouchID &&
          key.signer->kind() == ConfirmSigning::Kind::enclave) {
        Step<DeviceKey> replaced = co_await replaceTouchIDOnlyKey(key, token.error().error.gone, *session);
        if (replaced) {
          key = *replaced;
          token = co_await requestToken(key, action, reason, *session);
        } else {
          token = std::unexpected(replaced.error());
        }
      }
      if (token) co_return *token;
      stop = token.error();
    }
    if (stop->retry == Retry::none) co_return std::unexpected(stop->error);
    // Two passes at most. If the second also ends in rotate or reregister, the confirm gives up
    // and does not loop on.
    if (retried) {
      log("Halvo Account: confirm " + raw + " failed (the server refused this Mac's key twice)");
      co_return std::unexpected(ConfirmItsYouError::refusedFor("key refused twice"));
    }
    retried = true;
    if (stop->retry == Retry::rotate) {
      auto forget = [keys = seams_.keys] { keys->forget(); };
      co_await keychainCall(std::move(forget));
    }
    // Needed for both kinds of retry: with the record left in place, registerKey() could return
    // early without posting, and the second pass would meet the same refusal.
    seams_.keys->clearRegistered();
  }
}

}  // namespace halvo
