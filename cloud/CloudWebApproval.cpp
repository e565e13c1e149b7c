/*
 * Lets a browser tab receive this computer's Cloud key after a person compares four words and
 * confirms. A poll lists pending asks and claims the first waiting one by posting a fresh nonce; a
 * later poll that finds it revealed checks the tab's commitment and shows the words. Allowing
 * fetches the key, asks for confirmation, seals the key to the tab's public key and posts it;
 * denying posts a refusal. The work in hand, the shown ask and the polling flags are shared by all
 * these coroutines, so after a suspension they check the alive flag first and then the generation,
 * which stop() raises.
 */
#include "cloud/CloudWebApproval.hpp"

#include <nlohmann/json.hpp>

#include "cloud/CloudAPI.hpp"
#include "drop/api/DropHTTP.hpp"
#include "platform/RunLoop.hpp"
#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Kdf.hpp"
#include "platform/crypto/P256.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"
#include "platform/JsonText.hpp"

namespace halvo {

namespace {

using Json = nlohmann::json;
using platform::Bytes;
using platform::ByteView;

// Each label opens the input of one purpose, so a digest or key derived for one step cannot stand
// in for another. The tab must use the same bytes, or its commitment and words will not agree with
// the ones computed here.
constexpr std::string_view kCommitLabel = "halvo-cloud/v1/web-commit";
constexpr std::string_view kWordsLabel = "halvo-cloud/v1/web-sas";
constexpr std::string_view kSealLabel = "halvo-cloud/v1/web-seal";

void append(Bytes& out, const Bytes& piece) { out.insert(out.end(), piece.begin(), piece.end()); }

// A missing or null member is simply absent, but a member of another type clears `ok`. The flag is
// never set back to true here, so one flag can gather the outcome of several calls.
std::optional<std::string> optionalText(const Json& object, const char* key, bool& ok) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::optional<CloudWebPending> pendingFrom(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  CloudWebPending p;
  // These four must be present as strings; the loop writes straight into the fields of `p`, which
  // is thrown away on the first failure.
  for (auto [key, field] : {std::pair{"requestId", &p.requestId}, std::pair{"tabPub", &p.tabPub},
                            std::pair{"tabCommit", &p.tabCommit}, std::pair{"state", &p.state}}) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  auto expires = object.find("expiresAt");
  if (expires == object.end() || !expires->is_number()) return std::nullopt;
  p.expiresAt = expires->get<double>();
  bool ok = true;
  p.whereLine = optionalText(object, "whereLine", ok);
  p.macNonce = optionalText(object, "macNonce", ok);
  p.tabNonce = optionalText(object, "tabNonce", ok);
  p.answeredBy = optionalText(object, "answeredBy", ok);
  if (!ok) return std::nullopt;
  return p;
}

std::string approvalTrimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::string oneMember(const char* key, const std::string& value) { return platform::jsonText(Json{{key, value}}); }

}  // namespace

std::optional<CloudWebPendingList> CloudWebPendingList::decode(std::string_view body) {
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // check turns into nullopt.
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  auto list = parsed.find("approvals");
  if (list == parsed.end() || !list->is_array()) return std::nullopt;
  CloudWebPendingList out;
  for (const auto& entry : *list) {
    auto pending = pendingFrom(entry);
    // One malformed entry refuses the whole list. pollOnce() then leaves its state as it was, and
    // a later poll starts from a fresh reply.
    if (!pending) return std::nullopt;
    out.approvals.push_back(std::move(*pending));
  }
  return out;
}

namespace CloudWebCrypto {

// The tab publishes this hash before it learns our nonce and reveals its own nonce afterwards.
// Having committed, it cannot pick a nonce that steers the four words. The length prefixes keep
// the boundary between key and nonce part of the hash.
Bytes commitment(ByteView tabPub, ByteView tabNonce) {
  Bytes input = lengthPrefixedUTF8(kCommitLabel);
  append(input, lengthPrefixedData(tabPub));
  append(input, lengthPrefixedData(tabNonce));
  return sha256(input);
}

// Both nonces, the tab's key and the request id go in, so a change to any of them changes the
// digest the four words come from. The order of the pieces is part of the protocol.
Bytes sasDigest(std::string_view requestId, ByteView tabPub, ByteView tabNonce, ByteView macNonce) {
  Bytes input = lengthPrefixedUTF8(kWordsLabel);
  append(input, lengthPrefixedUTF8(requestId));
  append(input, lengthPrefixedData(tabPub));
  append(input, lengthPrefixedData(tabNonce));
  append(input, lengthPrefixedData(macNonce));
  return sha256(input);
}

// Agrees a secret between the ephemeral key and the tab's key, derives an AES-256 key from it with
// HKDF, and encrypts the epoch and the Cloud key. The result starts with the ephemeral public key,
// which the tab needs to reach the same secret. A nonce of the wrong length is reported as tabKey
// too.
platform::Result<Bytes, SealError> seal(const CloudKey& key, ByteView tabPub, std::string_view requestId,
                                        const platform::P256PrivateKey& ephemeral, ByteView nonce) {
  if (key.raw.size() != 32) return std::unexpected(SealError::key);
  // The decoder checks the point is on the curve before any agreement.
  auto tab = platform::P256PublicKey::fromX963(tabPub);
  if (!tab) return std::unexpected(SealError::tabKey);
  auto shared = ephemeral.sharedSecret(*tab);
  if (!shared || nonce.size() != kCloudWebSealNonceBytes) return std::unexpected(SealError::tabKey);
  const ByteView mine = ephemeral.publicKey().x963();
  // Both public keys enter the derivation and the request id is its salt, so a box made for one
  // request or tab does not open under the values of another.
  Bytes info = lengthPrefixedUTF8(kSealLabel);
  append(info, lengthPrefixedData(tabPub));
  append(info, lengthPrefixedData(mine));
  const Bytes salt(requestId.begin(), requestId.end());
  Bytes derived = platform::hkdfSha256(*shared, salt, info, 32);
  Bytes aad = lengthPrefixedUTF8(kSealLabel);
  append(aad, lengthPrefixedUTF8(requestId));
  // The epoch goes first as four big-endian bytes, so epoch 258 is 00 00 01 02. With the 32 key
  // bytes the plaintext is 36 bytes long.
  Bytes plain{static_cast<std::uint8_t>(key.epoch >> 24), static_cast<std::uint8_t>(key.epoch >> 16),
              static_cast<std::uint8_t>(key.epoch >> 8), static_cast<std::uint8_t>(key.epoch)};
  plain.insert(plain.end(), key.raw.begin(), key.raw.end());
  auto box = platform::Aead::sealWithNonce(platform::AeadAlgorithm::aes256Gcm, derived, nonce, plain, aad);
  if (!box) return std::unexpected(SealError::tabKey);
  Bytes out(mine.begin(), mine.end());
  append(out, *box);  // nonce ‖ ciphertext ‖ tag
  return out;
}

bool commitmentHolds(const CloudWebPending& pending) {
  auto tabPub = base64URLDecode(pending.tabPub);
  auto commit = base64URLDecode(pending.tabCommit);
  // Before the tab reveals its nonce there is nothing to check, and the answer is false, as it is
  // for any field that does not decode.
  auto tabNonce = pending.tabNonce ? base64URLDecode(*pending.tabNonce) : std::nullopt;
  if (!tabPub || !commit || !tabNonce) return false;
  return commitment(*tabPub, *tabNonce) == *commit;
}

}  // namespace CloudWebCrypto

CloudApprovalAsk cloudApprovalAsk(const CloudWebPending& pending, ByteView macNonce) {
  CloudApprovalAsk ask;
  ask.requestId = pending.requestId;
  const std::string text = pending.whereLine.value_or("A browser");
  std::vector<std::string> pieces;
  // Only the first comma splits, so "Some browser, Lisbon, Portugal" gives the browser "Some
  // browser" and the place "Lisbon, Portugal".
  if (auto comma = text.find(','); comma == std::string::npos) {
    pieces.push_back(text);
  } else {
    pieces.push_back(text.substr(0, comma));
    pieces.push_back(text.substr(comma + 1));
  }
  std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
  for (auto& piece : pieces) piece = approvalTrimmed(piece);
  // A piece made of blanks gets past the erase above and is empty only after trimming, hence the
  // second test.
  ask.browser = pieces.empty() || pieces[0].empty() ? "A browser" : pieces[0];
  if (pieces.size() > 1) ask.near = pieces[1];
  const Bytes tabPub = base64URLDecode(pending.tabPub).value_or(Bytes{});
  const Bytes tabNonce = pending.tabNonce ? base64URLDecode(*pending.tabNonce).value_or(Bytes{}) : Bytes{};
  ask.words = fourWordsFromDigest(CloudWebCrypto::sasDigest(pending.requestId, tabPub, tabNonce, macNonce));
  // The service sends milliseconds; the ask carries seconds. pollingLoop() compares the undivided
  // value with its millisecond clock.
  ask.expiresAt = pending.expiresAt / 1000.0;
  return ask;
}

// Encodes the id's own characters, so four letters stand for its first three bytes: an id starting
// "abc" is tagged "YWJj".
std::string approvalLogTag(std::string_view requestId) {
  const Bytes bytes(requestId.begin(), requestId.end());
  return base64URLEncode(bytes).substr(0, 4);
}

CloudWebApprovalController::CloudWebApprovalController(Deps deps) : deps_(std::move(deps)) {}

// Nothing is cancelled: a cancelled request would wake its task after the client and
// transport it runs through are gone. What wakes later finds it belongs to a stopped or
// gone controller and ends.
CloudWebApprovalController::~CloudWebApprovalController() { *alive_ = false; }

namespace {

// A spawned task's first step runs on a later turn: by then its controller may be gone.
platform::Task<void> whileAlive(std::weak_ptr<bool> alive, platform::Task<void> task) {
  // The weak pointer lets the flag's owner go, and the locked copy keeps the flag readable while
  // the task runs. The task holds a pointer to the controller, so it must not take its first step
  // once the flag is false.
  auto held = alive.lock();
  if (!held || !*held) co_return;
  co_await std::move(task);
}

}  // namespace

void CloudWebApprovalController::spawnHere(platform::Task<void> task) {
  platform::spawn(*deps_.loop, whileAlive(alive_, std::move(task)));
}

void CloudWebApprovalController::start() {
  if (started_) return;
  started_ = true;
  spawnHere(poll());
}

void CloudWebApprovalController::hint() {
  // Hints before start() or after stop() are dropped, since a poll would otherwise claim an ask
  // for a controller that is not running.
  if (!started_) return;
  spawnHere(poll());
}

void CloudWebApprovalController::stop() {
  started_ = false;
  // Coroutines from before the stop return without touching the polling flags, so the flags are
  // reset here. Without that, a later start() would find pollRunning_ still set and never list
  // anything.
  ++generation_;  // what was waiting finds, when it wakes, that it belongs to before the stop
  polling_ = false;
  pollRunning_ = false;
  pollAgain_ = false;
  work_.reset();
  shown_.reset();
  if (deps_.post) deps_.post(std::nullopt, false);
}

// Records the ask before posting it, so handleAction() judges a press by what was last posted.
// `pinned` is true while asking, confirming or failed, and false for the sent stage and for
// clearing.
void CloudWebApprovalController::setShown(std::optional<CloudApprovalAsk> ask, bool pinned) {
  shown_ = std::move(ask);
  if (deps_.post) deps_.post(shown_, pinned);
}

void CloudWebApprovalController::clear() {
  work_.reset();
  setShown(std::nullopt, false);
}

platform::Task<void> CloudWebApprovalController::poll() {
  // One poll at a time; a hint during a poll runs one more after it.
  if (pollRunning_) {
    // Several hints during one poll collapse into a single extra round, because they set the same
    // flag.
    pollAgain_ = true;
    co_return;
  }
  auto alive = alive_;
  const std::uint64_t gen = generation_;
  pollRunning_ = true;
  for (;;) {
    pollAgain_ = false;
    co_await pollOnce();
    // After a stop, pollRunning_ may already belong to a newer poll, so this one leaves without
    // clearing it.
    if (!*alive || gen != generation_) co_return;
    if (!pollAgain_) break;
  }
  pollRunning_ = false;
}

platform::Task<void> CloudWebApprovalController::pollOnce() {
  auto alive = alive_;
  const std::uint64_t gen = generation_;
  DropCall list;
  list.path = std::string(kListPath);
  list.deviceAuth = true;
  ++inFlight_;
  DropReply reply = co_await deps_.http->send(std::move(list));
  if (!*alive) co_return;
  // Lowered before the generation check, so a request that outlives a stop still leaves the count
  // balanced.
  --inFlight_;
  if (gen != generation_ || !reply.isOk()) co_return;
  auto listed = CloudWebPendingList::decode(reply.body);
  if (!listed) co_return;

  if (work_) {
    const CloudWebPending* same = nullptr;
    for (const auto& p : listed->approvals)
      if (p.requestId == work_->pending.requestId) same = &p;
    if (!same) {
      // An ask that has left the list is withdrawn only while it waits for an answer. The
      // confirming, sent and failed stages stay up, because approve() and the timers finish those.
      if (shown_ && shown_->stage.kind == CloudApprovalAsk::Stage::Case::ask) clear();
      co_return;
    }
    // The `!shown_` test keeps later polls from replacing an ask already on screen, which would
    // also wipe its note or its stage.
    if (same->state == "revealed" && !shown_) {
      const CloudWebWork held = *work_;
      showAsk(*same, held);
      co_return;
    }
  }
  if (!work_) {
    const CloudWebPending* waiting = nullptr;
    for (const auto& p : listed->approvals)
      if (p.state == "waiting") {
        waiting = &p;
        break;
      }
    if (waiting) {
      const CloudWebPending claimed = *waiting;
      // The nonce is drawn afresh for each claim and kept in work_ only once the service has
      // accepted it, since the words must be made from the nonce the tab receives. A refused post
      // leaves work_ empty, and the next poll may claim again.
      Bytes nonce = deps_.random(kCloudWebMacNonceBytes);
      DropCall post;
      post.method = "POST";
      post.path = std::string(kListPath) + "/" + cloudQueryEscape(claimed.requestId) + "/nonce";
      post.body = oneMember("macNonce", base64URLEncode(nonce));
      post.deviceAuth = true;
      ++inFlight_;
      DropReply posted = co_await deps_.http->send(std::move(post));
      if (!*alive) co_return;
      --inFlight_;
      if (gen != generation_) co_return;
      if (posted.isOk()) {
        work_ = CloudWebWork{claimed, std::move(nonce)};
        ensurePolling();
      }
      co_return;
    }
  }
  if (work_) ensurePolling();
}

void CloudWebApprovalController::showAsk(const CloudWebPending& listed, const CloudWebWork& work) {
  // On a mismatch no words are shown. The request is refused at the service, and refuse() drops
  // the work when the reply arrives.
  if (!CloudWebCrypto::commitmentHolds(listed)) {
    log("Halvo Cloud web: ask " + approvalLogTag(listed.requestId) + " dropped (the tab's nonce does not open its commit)");
    spawnHere(refuse(listed.requestId));
    return;
  }
  setShown(cloudApprovalAsk(listed, work.macNonce), true);
}

void CloudWebApprovalController::ensurePolling() {
  // The repeating loop runs only while there is work; otherwise the list is fetched just on
  // start() and on hints. The flag keeps a second loop from starting.
  if (polling_) return;
  polling_ = true;
  spawnHere(pollingLoop());
}

platform::Task<void> CloudWebApprovalController::pollingLoop() {
  auto alive = alive_;
  const std::uint64_t gen = generation_;
  for (;;) {
    bool slept = co_await platform::sleepFor(*deps_.loop, kPollEvery);
    if (!*alive || gen != generation_) co_return;
    if (!slept || !work_) break;
    // Past its expiry the ask is cleared whatever its stage, and the loop ends. Clearing polling_
    // below lets the next claim start a new one.
    if (static_cast<double>(deps_.nowMs()) > work_->pending.expiresAt) {
      clear();
      break;
    }
    co_await poll();
    if (!*alive || gen != generation_) co_return;
  }
  polling_ = false;
}

// Returns nullopt when the press was taken, otherwise a sentence saying why not. Only the ask
// stage accepts a press, so one made while confirming is turned away. The ask is copied into the
// task, because shown_ may change before the task runs.
std::optional<std::string> CloudWebApprovalController::handleAction(const CloudApprovalButton& button) {
  if (!shown_ || shown_->stage.kind != CloudApprovalAsk::Stage::Case::ask) return std::string("no browser is waiting for an answer");
  switch (button.kind) {
    case CloudApprovalButton::Case::allow: spawnHere(approve(*shown_)); return std::nullopt;
    case CloudApprovalButton::Case::deny: spawnHere(refuse(shown_->requestId)); return std::nullopt;
    case CloudApprovalButton::Case::other: break;
  }
  return "a browser asking to open Cloud has no " + button.logName;
}

platform::Task<void> CloudWebApprovalController::approve(CloudApprovalAsk ask) {
  auto alive = alive_;
  const std::uint64_t gen = generation_;
  // The task begins on a later turn, when the work may have been cleared or replaced by another
  // request.
  if (!work_ || work_->pending.requestId != ask.requestId) co_return;
  auto tabPub = base64URLDecode(work_->pending.tabPub);
  if (!tabPub) co_return;
  CloudApprovalAsk confirming = ask;
  confirming.stage = {CloudApprovalAsk::Stage::Case::confirming, {}};
  confirming.note.reset();
  setShown(confirming, true);

  std::optional<CloudKey> key;
  // The key is fetched before the person is asked to confirm, so nobody confirms an approval that
  // could not be sent.
  if (deps_.keySource) {
    key = co_await deps_.keySource();
    if (!*alive || gen != generation_) co_return;
  }
  if (!key) {
    log("Halvo Cloud: this Mac has no Cloud key (asked to approve a browser; nothing sent)");
    fail(ask, std::string(kNoKeySentence));
    co_return;
  }
  // Starts out as cancelled, so with no confirm hook the approval stops here and nothing is sent.
  ConfirmResult confirmed = ConfirmResult(std::unexpected(ConfirmItsYouError::of(ConfirmItsYouError::Kind::cancelled)));
  if (deps_.confirm) {
    confirmed = co_await deps_.confirm(ConfirmAction::browserApprove, "approve " + ask.browser);
    if (!*alive || gen != generation_) co_return;
  }
  if (!confirmed) {
    log("Halvo Cloud web: approval not sent (Confirm it's you did not finish: " + confirmed.error().describe() + ")");
    // Returns to the ask stage with a note, keeping the request and its words, so the same ask can
    // be allowed or denied again.
    CloudApprovalAsk again = ask;
    again.stage = {CloudApprovalAsk::Stage::Case::ask, {}};
    again.note = confirmed.error().kind == ConfirmItsYouError::Kind::cancelled ? std::string("Cancelled, nothing was sent.")
                                                                              : confirmed.error().message();
    setShown(again, true);
    co_return;
  }
  const platform::P256PrivateKey ephemeral = deps_.ephemeral ? deps_.ephemeral() : platform::P256PrivateKey::generate();
  const Bytes nonce = deps_.random(kCloudWebSealNonceBytes);
  auto sealed = CloudWebCrypto::seal(*key, *tabPub, ask.requestId, ephemeral, nonce);
  if (!sealed) {
    log("Halvo Cloud web: approval not sent (the tab's key is not a P-256 point)");
    fail(ask, std::string(kNotLetInSentence));
    co_return;
  }
  DropCall answer;
  answer.method = "POST";
  answer.path = std::string(kListPath) + "/" + cloudQueryEscape(ask.requestId) + "/answer";
  answer.body = oneMember("sealed", base64URLEncode(*sealed));
  // The token from the confirmation travels with the sealed key, which is why confirming has to
  // come before this request.
  answer.headers.emplace_back("X-Halvo-Confirm", confirmed->token);
  answer.deviceAuth = true;
  ++inFlight_;
  DropReply reply = co_await deps_.http->send(std::move(answer));
  if (!*alive) co_return;
  --inFlight_;
  if (gen != generation_) co_return;
  if (reply.isOk()) {
    log("Halvo Cloud web: browser approved on this Mac (ask " + approvalLogTag(ask.requestId) + "; sealed key sent)");
    CloudApprovalAsk sent = ask;
    sent.stage = {CloudApprovalAsk::Stage::Case::sent, {}};
    setShown(sent, false);
    std::weak_ptr<bool> weak = alive_;
    deps_.loop->after(kSentStays, [this, weak] {
      auto held = weak.lock();
      if (!held || !*held) return;
      // Another ask may have taken the screen while the timer ran, so it clears only if a sent
      // stage is showing.
      if (shown_ && shown_->stage.kind == CloudApprovalAsk::Stage::Case::sent) clear();
    });
    co_return;
  }
  if (reply.kind == DropReply::Case::refused) log("Halvo Cloud web: approval not sent (" + reply.server.description() + ")");
  else log("Halvo Cloud web: approval not sent (the server did not answer)");
  fail(ask, std::string(kNotLetInSentence));
}

// Used for a pressed deny and for a failed commitment. The request id is taken by value because
// the ask it came from may be gone before the task runs. The ask and its work are cleared whatever
// the service replies, even when it could not be reached.
platform::Task<void> CloudWebApprovalController::refuse(std::string requestId) {
  auto alive = alive_;
  const std::uint64_t gen = generation_;
  DropCall post;
  post.method = "POST";
  post.path = std::string(kListPath) + "/" + cloudQueryEscape(requestId) + "/answer";
  post.body = oneMember("refuse", "words");
  post.deviceAuth = true;
  ++inFlight_;
  DropReply reply = co_await deps_.http->send(std::move(post));
  (void)reply;  // what the service says to a refusal changes nothing here
  if (!*alive) co_return;
  --inFlight_;
  if (gen != generation_) co_return;
  log("Halvo Cloud web: approval refused on this Mac (the four words did not match; no key sent)");
  clear();
}

// Shows the sentence in the failed stage, then clears both the ask and the work after
// kFailedStays, which lets a later poll claim a new request. The weak flag guards the timer, which
// can fire after the controller is gone.
void CloudWebApprovalController::fail(CloudApprovalAsk ask, std::string text) {
  ask.stage = {CloudApprovalAsk::Stage::Case::failed, std::move(text)};
  setShown(ask, true);
  std::weak_ptr<bool> weak = alive_;
  deps_.loop->after(kFailedStays, [this, weak] {
    auto held = weak.lock();
    if (!held || !*held) return;
    if (shown_ && shown_->stage.kind == CloudApprovalAsk::Stage::Case::failed) clear();
  });
}

}  // namespace halvo
