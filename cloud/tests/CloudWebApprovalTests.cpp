#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cloud/CloudWebApproval.hpp"
#include "cloud/tests/CloudStandIn.hpp"
#include "drop/api/DropHTTP.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Kdf.hpp"
#include "platform/crypto/P256.hpp"
#include "services/CloudRoutes.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"

namespace halvo::test {
namespace {

using Json = nlohmann::json;
using platform::Bytes;
using Stage = CloudApprovalAsk::Stage::Case;
using namespace std::chrono_literals;

// Puts a four-byte big-endian length before the bytes, so 25 bytes start with 00 00 00 19. The
// prefix fixes where each part ends: without it, "ab" then "c" would hash the same as "a" then
// "bc".
Bytes lp(const Bytes& b) {
  Bytes out{static_cast<std::uint8_t>(b.size() >> 24), static_cast<std::uint8_t>(b.size() >> 16),
            static_cast<std::uint8_t>(b.size() >> 8), static_cast<std::uint8_t>(b.size())};
  // g++ 12 at -O3 takes an insert of nothing at the end for a copy past the buffer (a false -Warray-bounds
  // and -Wstringop-overread).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
  out.insert(out.end(), b.begin(), b.end());
#pragma GCC diagnostic pop
  return out;
}
Bytes utf8(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Joins the parts with nothing between them, so parts of varying length need lp around them first.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The browser tab's side, as the web page does it, through the service.
struct ScriptedTab {
  // The order of these fields matters, since tests build a tab by position: {"req", tab} sets the
  // id and the private key and leaves the nonce random.
  std::string requestId;
  platform::P256PrivateKey key = platform::P256PrivateKey::generate();
  Bytes nonce = randomData(32);

  Bytes pub() const { return Bytes(key.publicKey().x963().begin(), key.publicKey().x963().end()); }
  // Binds the tab to its key and nonce before it has seen the Mac's nonce. The nonce itself goes
  // out later, in reveal, so the tab can't pick one then to steer the words.
  Bytes commitment() const { return sha256(cat({lp(utf8("halvo-cloud/v1/web-commit")), lp(pub()), lp(nonce)})); }
  // The record as a list carries it, for the decoders.
  Json listed(const std::string& where, double expiresAtMs) const {
    return Json{{"requestId", requestId}, {"tabPub", base64URLEncode(pub())}, {"tabCommit", base64URLEncode(commitment())},
                {"whereLine", where},     {"state", "waiting"},              {"expiresAt", expiresAtMs}};
  }
  // The tab asks to be let in; the service names the request.
  void ask(CloudStandIn& service, const std::string& where) {
    // Sends the commitment but not the nonce. The record stays without a nonce until reveal.
    auto [status, body] = service.asBrowser(
        "POST", "/v1/cloud/web/requests",
        {{"tabPub", base64URLEncode(pub())}, {"tabCommit", base64URLEncode(commitment())}, {"whereLine", where}});
    // A fatal assertion in a helper returns from the helper, not from the test that called it, so
    // the test goes on with an empty or old requestId.
    ASSERT_EQ(status, 200) << body.dump();
    requestId = body["requestId"].get<std::string>();
  }
  // Once a Mac has posted its nonce, the tab shows its own (or another, `shown`).
  void reveal(CloudStandIn& service, std::optional<Bytes> shown = std::nullopt) const {
    auto [status, body] = service.asBrowser("POST", "/v1/cloud/web/requests/" + requestId + "/reveal",
                                            {{"tabNonce", base64URLEncode(shown.value_or(nonce))}});
    ASSERT_EQ(status, 200) << body.dump();
  }
  // The request as the tab reads it: its state, the Mac's nonce, the sealed key.
  Json read(CloudStandIn& service) const { return service.asBrowser("GET", "/v1/cloud/web/requests/" + requestId).second; }
  // Works out the words from the tab's side. Label, request id, tab key, tab nonce and Mac nonce
  // must come in this order, as the digest changes with any swap and the words would no longer
  // match the Mac's.
  std::vector<std::string> words(const std::string& macNonceText) const {
    Bytes mac = *base64URLDecode(macNonceText);
    return fourWordsFromDigest(
        sha256(cat({lp(utf8("halvo-cloud/v1/web-sas")), lp(utf8(requestId)), lp(pub()), lp(nonce), lp(mac)})));
  }
  // The epoch and key out of the sealed answer, none when it does not open.
  std::optional<CloudKey> open(const std::string& sealedText) const {
    auto sealed = base64URLDecode(sealedText);
    if (!sealed || sealed->size() != 129) return std::nullopt;
    Bytes e(sealed->begin(), sealed->begin() + 65);
    auto theirs = platform::P256PublicKey::fromX963(e);
    if (!theirs) return std::nullopt;
    auto z = key.sharedSecret(*theirs);
    // The request id and both public keys go into the derived key, so an answer sealed for another
    // request or another tab gives a different key here and the box does not open.
    Bytes k = platform::hkdfSha256(*z, utf8(requestId), cat({lp(utf8("halvo-cloud/v1/web-seal")), lp(pub()), lp(e)}), 32);
    Bytes box(sealed->begin() + 65, sealed->end());
    // The request id is bound a second time as associated data, under the same label as the
    // derivation.
    auto plain = platform::Aead::open(platform::AeadAlgorithm::aes256Gcm, k, box,
                                      cat({lp(utf8("halvo-cloud/v1/web-seal")), lp(utf8(requestId))}));
    // The plaintext is a four-byte epoch and a 32-byte key. Any other length counts as not opened.
    if (!plain || plain->size() != 36) return std::nullopt;
    // The epoch is big-endian: 00 00 00 07 reads as 7. Each byte is widened before its shift so
    // the top one does not go through a signed int.
    std::uint32_t epoch = (std::uint32_t((*plain)[0]) << 24) | (std::uint32_t((*plain)[1]) << 16) |
                          (std::uint32_t((*plain)[2]) << 8) | std::uint32_t((*plain)[3]);
    return CloudKey{epoch, Bytes(plain->begin() + 4, plain->end())};
  }
};

struct Posted {
  // Empty when the controller took the ask down, which is how the tests see that the notch was
  // cleared.
  std::optional<CloudApprovalAsk> ask;
  bool pinned = false;
};

// g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
struct CloudWebApprovalTest : ::testing::Test {
  // Members are built in this order and destroyed in reverse. The loop needs the clock and http
  // needs the service, and the controller comes last so that it goes first, while all it points to
  // still exists.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  CloudStandIn service;
  DropHTTP http{{{"https", "cloud.example", std::nullopt}, "macos/1.0.0 (1)"},
                service,
                dropSessionAtHand([] { return std::optional<std::string>("tok"); }),
                dropDeviceAtHand([] { return std::optional<std::string>("dev"); })};
  CloudKey key{7, randomData(32)};
  bool hasKey = true;
  std::vector<std::string> logs;
  std::vector<Posted> posted;
  std::vector<std::pair<ConfirmAction, std::string>> confirms;
  std::optional<ConfirmItsYouError> confirmFails;
  std::optional<std::string> forgedToken;  // a token the account never issued
  ScriptedTab tab;
  std::unique_ptr<CloudWebApprovalController> controller;

  // Wall time in milliseconds, given to both the service and the controller so that they agree on
  // when a request expires.
  std::int64_t nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
  }

  // A static coroutine that takes the fixture as a parameter, because parameters are kept in the
  // coroutine's frame. The captures of a lambda that was itself a coroutine would go away with the
  // lambda.
  static platform::Task<std::optional<CloudKey>> giveKey(CloudWebApprovalTest* self) {
    if (!self->hasKey) co_return std::nullopt;
    co_return self->key;
  }
  static platform::Task<CloudWebApprovalController::ConfirmResult> confirmNow(CloudWebApprovalTest* self, ConfirmAction a,
                                                                            std::string reason) {
    // Recorded before any failure is returned, so an empty confirms list proves that no
    // confirmation was asked for.
    self->confirms.emplace_back(a, reason);
    if (self->confirmFails) co_return std::unexpected(*self->confirmFails);
    // The service issues a token here even when a forged one is set, since the argument of
    // value_or is worked out either way. The forged one is then what gets sent.
    co_return ConfirmToken{self->forgedToken.value_or(self->service.confirmToken("browser_approve")), {}};
  }

  // Also called by hand between the cases of one test, so it wires everything again, including the
  // clock of a service that has just been replaced.
  void SetUp() override {
    service.setClock([this] { return nowMs(); });
    CloudWebApprovalController::Deps d;
    d.http = &http;
    d.loop = &loop;
    d.post = [this](const std::optional<CloudApprovalAsk>& ask, bool pinned) { posted.push_back({ask, pinned}); };
    d.confirm = [this](ConfirmAction a, std::string reason) { return confirmNow(this, a, std::move(reason)); };
    d.keySource = [this] { return giveKey(this); };
    d.log = [this](const std::string& l) { logs.push_back(l); };
    d.nowMs = [this] { return nowMs(); };
    d.random = [](std::size_t n) { return randomData(n); };
    controller = std::make_unique<CloudWebApprovalController>(std::move(d));
  }

  // Drains first, so that work already queued can set its timers from the present time, then moves
  // the clock in one jump and drains again. With no argument, time stands still.
  void run(std::chrono::milliseconds d = 0ms) {
    loop.runUntilIdle();
    if (d > 0ms) {
      clock.advance(d);
      loop.runUntilIdle();
    }
  }
  // A revealed ask on the notch.
  void reachAsk(const std::string& where = "Firefox, Leeds, UK") {
    // The tab must ask before the controller starts: start lists once, and polling goes on only
    // with a request in hand.
    tab.ask(service, where);
    controller->start();
    run();
    ASSERT_TRUE(controller->work()) << "the waiting request was not claimed";
    // Comes after the first drain, in which the controller claims the request and posts its nonce.
    // The poll two seconds later finds the tab's nonce and puts up the ask.
    tab.reveal(service);
    run(2s);
    ASSERT_TRUE(controller->shown());
  }
  std::size_t lists() const { return service.count("GET", "/web/approvals"); }
};
#pragma GCC diagnostic pop

TEST_F(CloudWebApprovalTest, TheWordsMatchTheTabsAndTheTabOpensTheKeyAfterTheyMatch) {
  reachAsk();
  const auto& ask = *controller->shown();
  EXPECT_EQ(ask.words, tab.words(tab.read(service)["macNonce"].get<std::string>()));
  EXPECT_EQ(ask.words.size(), 4u);
  EXPECT_EQ(ask.browser, "Firefox");
  EXPECT_EQ(ask.near, "Leeds, UK");
  EXPECT_EQ(ask.whereNote(), "From its address: Leeds, UK.");
  EXPECT_EQ(ask.stage.kind, Stage::ask);
  EXPECT_TRUE(posted.back().pinned);

  // No value means the action was taken, while a string says why not. The confirmation, sealing
  // and answer happen in the drain that follows.
  EXPECT_EQ(controller->handleAction({CloudApprovalButton::Case::allow, {}}), std::nullopt);
  run();
  ASSERT_EQ(confirms.size(), 1u);
  EXPECT_EQ(confirms[0].first, ConfirmAction::browserApprove);
  EXPECT_EQ(confirms[0].second, "approve Firefox");
  const Json answered = tab.read(service);
  EXPECT_EQ(answered["state"], "approved");
  ASSERT_TRUE(answered.contains("sealed")) << answered.dump();
  const auto opened = tab.open(answered["sealed"].get<std::string>());
  ASSERT_TRUE(opened) << "the tab could not open the sealed key";
  EXPECT_EQ(*opened, key);
  // Holds the result for the last answer seen. The count comes first so that at() is not reached
  // when the header is missing.
  bool sawConfirmHeader = false;
  for (const auto& s : service.seen)
    if (s.path.ends_with("/answer")) sawConfirmHeader = s.headers.count("X-Halvo-Confirm") && s.headers.at("X-Halvo-Confirm").starts_with("ct_");
  EXPECT_TRUE(sawConfirmHeader);
  // The token went with the answer: a second answer with it finds nothing to take.
  EXPECT_EQ(controller->handleAction({CloudApprovalButton::Case::allow, {}}), "no browser is waiting for an answer");
  EXPECT_EQ(controller->shown()->stage.kind, Stage::sent);
  EXPECT_FALSE(posted.back().pinned);
  EXPECT_EQ(logs.back(), "Halvo Cloud web: browser approved on this Mac (ask " + approvalLogTag(tab.requestId) + "; sealed key sent)");
  // Log lines may carry the short tag of a request, but neither its full id nor the key.
  for (const auto& l : logs) {
    EXPECT_EQ(l.find(tab.requestId), std::string::npos) << l;
    EXPECT_EQ(l.find(base64URLEncode(key.raw)), std::string::npos) << l;
  }
  // The sent notice is still up 2.3 seconds after the answer and gone by 2.5.
  run(2300ms);
  EXPECT_TRUE(controller->shown());
  run(200ms);
  EXPECT_FALSE(controller->shown());
  EXPECT_FALSE(controller->work());
  EXPECT_FALSE(posted.back().ask);
}

TEST_F(CloudWebApprovalTest, TheyDontMatchRefusesWithWords) {
  reachAsk();
  EXPECT_EQ(controller->handleAction({CloudApprovalButton::Case::deny, {}}), std::nullopt);
  run();
  EXPECT_EQ(tab.read(service)["state"], "refused");
  EXPECT_FALSE(tab.read(service).contains("sealed"));
  EXPECT_EQ(logs.back(), "Halvo Cloud web: approval refused on this Mac (the four words did not match; no key sent)");
  EXPECT_FALSE(controller->shown());
  EXPECT_FALSE(controller->work());
  // A refusal goes out without a confirmation, as it releases no key.
  EXPECT_TRUE(confirms.empty());
}

TEST_F(CloudWebApprovalTest, ATabWhoseNonceDoesNotOpenItsCommitIsRefusedUnseen) {
  tab.ask(service, "Safari");
  controller->start();
  run();
  tab.reveal(service, randomData(32));  // not the committed nonce
  run(2s);
  EXPECT_FALSE(controller->shown());
  // Posts that clear the notch are allowed here. What must not appear is an ask, because its words
  // would rest on a nonce the tab had not committed to.
  for (const auto& p : posted) EXPECT_FALSE(p.ask);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], "Halvo Cloud web: ask " + approvalLogTag(tab.requestId) + " dropped (the tab's nonce does not open its commit)");
  EXPECT_EQ(logs[1], "Halvo Cloud web: approval refused on this Mac (the four words did not match; no key sent)");
  EXPECT_EQ(tab.read(service)["state"], "refused");
}

TEST_F(CloudWebApprovalTest, ExpiryClearsTheAskWithoutALine) {
  reachAsk("Firefox");
  // Two seconds in; the request waits kCloudWebRequestMs from its start.
  run(std::chrono::milliseconds(services::kCloudWebRequestMs) - 2s);
  EXPECT_TRUE(controller->shown()) << "an expiry equal to or before now has not come";
  run(2s);
  EXPECT_FALSE(controller->shown());
  EXPECT_FALSE(controller->work());
  EXPECT_FALSE(controller->polling());
  EXPECT_TRUE(logs.empty());
  const auto listsThen = lists();
  run(10s);
  EXPECT_EQ(lists(), listsThen) << "polling goes on without a request in hand";
}

TEST_F(CloudWebApprovalTest, PollingOnlyWhileARequestIsInHandAndOnlyTheFirstIsClaimed) {
  controller->start();
  run(10s);
  // The one list is from start. It found nothing, so ten seconds pass without another.
  EXPECT_EQ(lists(), 1u);
  EXPECT_FALSE(controller->polling());

  ScriptedTab second;
  tab.ask(service, "Firefox");
  second.ask(service, "Chrome");
  controller->hint();
  run();
  // Both requests are waiting when the hint makes the controller list again. It takes the first
  // and posts a single nonce, so the second tab stays without one.
  EXPECT_EQ(controller->work()->pending.requestId, tab.requestId);
  EXPECT_EQ(service.count("POST", "/nonce"), 1u);
  run(2s);
  run(2s);
  EXPECT_EQ(lists(), 4u);  // start, hint, two ticks
  EXPECT_FALSE(second.read(service).contains("macNonce"));
  EXPECT_EQ(second.read(service)["state"], "waiting");
  // The one in hand goes from the list (its tab closed): a holding request waits for its expiry.
  ASSERT_EQ(service.asBrowser("DELETE", "/v1/cloud/web/requests/" + tab.requestId).first, 200);
  run(2s);
  EXPECT_TRUE(controller->work());
}

TEST_F(CloudWebApprovalTest, ConfirmFailuresKeyAndServerRefusals) {
  // sentenceOrNote is compared with the ask's note when the stage stays at ask, and with the
  // stage's own sentence when it is failed. The log text is matched as a prefix, so some entries
  // stop before the variable part.
  struct Case {
    const char* name;
    std::function<void(CloudWebApprovalTest&)> arrange;
    Stage stage;
    std::string sentenceOrNote;
    std::string log;
  };
  const std::string notLetIn(CloudWebApprovalController::kNotLetInSentence);
  std::vector<Case> cases{
      {"cancelled", [](CloudWebApprovalTest& t) { t.confirmFails = ConfirmItsYouError::of(ConfirmItsYouError::Kind::cancelled); },
       Stage::ask, "Cancelled, nothing was sent.", "Halvo Cloud web: approval not sent (Confirm it's you did not finish: "},
      {"two-step", [](CloudWebApprovalTest& t) { t.confirmFails = ConfirmItsYouError::of(ConfirmItsYouError::Kind::twostepRequired); },
       Stage::ask, ConfirmItsYouError::of(ConfirmItsYouError::Kind::twostepRequired).message(),
       "Halvo Cloud web: approval not sent (Confirm it's you did not finish: "},
      {"no key", [](CloudWebApprovalTest& t) { t.hasKey = false; }, Stage::failed,
       std::string(CloudWebApprovalController::kNoKeySentence),
       "Halvo Cloud: this Mac has no Cloud key (asked to approve a browser; nothing sent)"},
      {"refused",
       [](CloudWebApprovalTest& t) {
         // Scripts the answer call alone and returns nothing for other paths, so the list and the
         // tab's reads are left as they are.
         t.service.scripts.push_back([](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
           if (!s.path.ends_with("/answer")) return std::nullopt;
           return CloudStandIn::refusal(403, "blocked", Json{{"detail", "tab gone"}});
         });
       },
       Stage::failed, notLetIn, "Halvo Cloud web: approval not sent (HTTP 403 blocked (tab gone))"},
      {"no answer",
       [](CloudWebApprovalTest& t) {
         t.service.scripts.push_back([](const CloudStandIn::Seen& s) -> std::optional<SyncTransportResult> {
           if (!s.path.ends_with("/answer")) return std::nullopt;
           return CloudStandIn::offline();
         });
       },
       Stage::failed, notLetIn, "Halvo Cloud web: approval not sent (the server did not answer)"},
      {"a token the account never issued", [](CloudWebApprovalTest& t) { t.forgedToken = "ct_forged"; }, Stage::failed, notLetIn,
       "Halvo Cloud web: approval not sent (HTTP 401 confirm_needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    // Assigned in place, so the object stays at the same address for http, which was built with it
    // once for the whole test. Its clock and scripts go with the old value, and SetUp sets the
    // clock again.
    service = CloudStandIn();
    logs.clear();
    posted.clear();
    confirmFails.reset();
    forgedToken.reset();
    hasKey = true;
    SetUp();
    reachAsk();
    // Done with the ask already on the notch, so the fault touches the approval and not the steps
    // that lead up to it.
    c.arrange(*this);
    (void)controller->handleAction({CloudApprovalButton::Case::allow, {}});
    run();
    ASSERT_TRUE(controller->shown());
    EXPECT_EQ(controller->shown()->stage.kind, c.stage);
    if (c.stage == Stage::ask) EXPECT_EQ(controller->shown()->note, c.sentenceOrNote);
    else EXPECT_EQ(controller->shown()->stage.sentence, c.sentenceOrNote);
    EXPECT_EQ(logs.back().rfind(c.log, 0), 0u) << logs.back();
    // Holds for every case: whether the confirmation, the key or the server failed, no sealed key
    // may reach the tab.
    EXPECT_FALSE(tab.read(service).contains("sealed")) << "the tab has a key";
    if (c.stage == Stage::failed) {
      // A failed ask stays readable for 5.9 seconds and is gone by 6.1. One that went back to the
      // ask stage keeps its buttons instead.
      run(5900ms);
      EXPECT_TRUE(controller->shown());
      run(200ms);
      EXPECT_FALSE(controller->shown());
    } else {
      EXPECT_EQ(controller->handleAction({CloudApprovalButton::Case::allow, {}}), std::nullopt) << "the user may approve again";
    }
  }
}

TEST_F(CloudWebApprovalTest, ButtonsOutsideAnAskSayWhy) {
  EXPECT_EQ(controller->handleAction({CloudApprovalButton::Case::allow, {}}), "no browser is waiting for an answer");
  reachAsk();
  // An unknown button is named in the reply and leaves the ask as it was.
  EXPECT_EQ(controller->handleAction({CloudApprovalButton::Case::other, "snooze"}), "a browser asking to open Cloud has no snooze");
  controller->stop();
  EXPECT_FALSE(controller->shown());
  EXPECT_FALSE(posted.back().ask);
  const auto listsThen = lists();
  controller->hint();
  run(10s);
  EXPECT_EQ(lists(), listsThen) << "a hint after stop does nothing";
}

TEST(CloudWebCryptoTest, SealRefusalsAndItsFixedLayout) {
  const auto tab = platform::P256PrivateKey::generate();
  const Bytes tabPub(tab.publicKey().x963().begin(), tab.publicKey().x963().end());
  const auto eph = platform::P256PrivateKey::generate();
  const Bytes nonce(12, 5);
  // The three-byte tab key is invalid as well, so getting the key error shows that the length of
  // the Cloud key is checked first.
  for (std::size_t n : {31u, 33u})
    EXPECT_EQ(CloudWebCrypto::seal(CloudKey{1, Bytes(n, 1)}, Bytes(3, 0), "r", eph, nonce).error(), CloudWebCrypto::SealError::key);
  // Drops the leading format byte, which leaves 64 bytes of bare coordinates.
  const Bytes noPrefix(tabPub.begin() + 1, tabPub.end());
  EXPECT_EQ(CloudWebCrypto::seal(CloudKey{1, Bytes(32, 1)}, noPrefix, "r", eph, nonce).error(), CloudWebCrypto::SealError::tabKey);
  Bytes offCurve = tabPub;
  // Changes the lowest bit of Y. The length and format byte still look right, but a given X has at
  // most two Y values on the curve, so it takes a real point check to refuse this.
  offCurve[64] ^= 1;
  EXPECT_EQ(CloudWebCrypto::seal(CloudKey{1, Bytes(32, 1)}, offCurve, "r", eph, nonce).error(), CloudWebCrypto::SealError::tabKey);

  auto a = CloudWebCrypto::seal(CloudKey{3, Bytes(32, 1)}, tabPub, "req", eph, nonce);
  auto b = CloudWebCrypto::seal(CloudKey{3, Bytes(32, 1)}, tabPub, "req", eph, nonce);
  ASSERT_TRUE(a);
  // With the one-time key and the nonce both fixed, sealing has no randomness left and must give
  // the same bytes twice.
  EXPECT_EQ(*a, *b);
  ASSERT_EQ(a->size(), 129u);
  EXPECT_TRUE(std::equal(eph.publicKey().x963().begin(), eph.publicKey().x963().end(), a->begin()));
  EXPECT_TRUE(std::equal(nonce.begin(), nonce.end(), a->begin() + 65));
  // Another request id: the tab of "req" can no longer open it.
  ScriptedTab reader{"req", tab};
  EXPECT_TRUE(reader.open(base64URLEncode(*a)));
  auto other = CloudWebCrypto::seal(CloudKey{3, Bytes(32, 1)}, tabPub, "reP", eph, nonce);
  EXPECT_FALSE(reader.open(base64URLEncode(*other)));
}

TEST(CloudWebCryptoTest, CommitmentWordsAndAsks) {
  ScriptedTab tab{"ab"};
  Json listed = tab.listed("", 1'700'000'000'000.0);
  // The inner braces make an array of one record. Without them approvals would be the record
  // itself, which the decoder refuses.
  auto pending = *CloudWebPendingList::decode(Json{{"approvals", {listed}}}.dump());
  EXPECT_FALSE(CloudWebCrypto::commitmentHolds(pending.approvals[0])) << "no tab nonce yet";
  pending.approvals[0].tabNonce = base64URLEncode(tab.nonce);
  EXPECT_TRUE(CloudWebCrypto::commitmentHolds(pending.approvals[0]));
  auto shortCommit = pending.approvals[0];
  Bytes commit = *base64URLDecode(shortCommit.tabCommit);
  // Leaves 31 bytes that all agree with the digest, so a comparison over the shorter length would
  // wrongly pass.
  commit.pop_back();
  shortCommit.tabCommit = base64URLEncode(commit);
  EXPECT_FALSE(CloudWebCrypto::commitmentHolds(shortCommit));

  const Bytes mac1(32, 1), mac2(32, 2);
  auto ask = cloudApprovalAsk(pending.approvals[0], mac1);
  EXPECT_EQ(ask.words, tab.words(base64URLEncode(mac1)));
  EXPECT_NE(ask.words, cloudApprovalAsk(pending.approvals[0], mac2).words);
  // The list gives the expiry in milliseconds and the ask holds seconds: 1,700,000,000,000 becomes
  // 1,700,000,000.
  EXPECT_DOUBLE_EQ(ask.expiresAt, 1'700'000'000.0);
  EXPECT_EQ(approvalLogTag("ab"), "YWI");
  // The tag is unpadded base64url of the first three bytes at most: "request-id" is cut to "req",
  // which encodes as cmVx, while "ab" is encoded whole as YWI.
  EXPECT_EQ(approvalLogTag("request-id"), "cmVx");

  struct Where {
    std::optional<std::string> line;
    std::string browser;
    std::optional<std::string> near;
  };
  // The line is split at the first comma only, so "Leeds, UK" stays in one piece, and the space
  // around each piece is trimmed. With nothing before the comma, as in ",Leeds", the place moves
  // up and is taken for the browser.
  for (const auto& w : std::vector<Where>{{"Firefox, Leeds, UK", "Firefox", "Leeds, UK"},
                                          {",Leeds", "Leeds", std::nullopt},
                                          {"Firefox,", "Firefox", std::nullopt},
                                          {"Firefox, ", "Firefox", ""},
                                          {"", "A browser", std::nullopt},
                                          {std::nullopt, "A browser", std::nullopt},
                                          {"\tEdge\t", "Edge", std::nullopt}}) {
    auto p = pending.approvals[0];
    p.whereLine = w.line;
    auto a = cloudApprovalAsk(p, mac1);
    EXPECT_EQ(a.browser, w.browser) << w.line.value_or("(none)");
    EXPECT_EQ(a.near, w.near) << w.line.value_or("(none)");
  }
  CloudApprovalAsk emptyNear;
  emptyNear.near = "";
  EXPECT_EQ(emptyNear.whereNote(), "From its address: .");
  EXPECT_EQ(CloudApprovalAsk{}.whereNote(), "Where it is wasn't sent.");
}

TEST(CloudWebCryptoTest, TheListDecodesStrictly) {
  Json good = ScriptedTab{"r"}.listed("x", 1.5);
  // Unknown fields are let through, and so is a null whereLine below. Strictness is about the
  // fields the decoder reads.
  good["extra"] = 1;
  EXPECT_TRUE(CloudWebPendingList::decode(Json{{"approvals", {good}}}.dump()));
  Json nullWhere = good;
  nullWhere["whereLine"] = nullptr;
  EXPECT_TRUE(CloudWebPendingList::decode(Json{{"approvals", {nullWhere}}}.dump()));
  std::vector<std::pair<const char*, Json>> bad;
  for (const char* field : {"state", "requestId", "tabPub", "tabCommit", "expiresAt"}) {
    Json j = good;
    j.erase(field);
    // The broken record follows a good one, so this also shows that one bad record fails the whole
    // list instead of being skipped.
    bad.emplace_back(field, Json{{"approvals", {good, j}}});
  }
  Json wrongType = good;
  // tabNonce may be absent, as it is in the good record, but when present it must be a string.
  wrongType["tabNonce"] = 5;
  bad.emplace_back("tabNonce a number", Json{{"approvals", {wrongType}}});
  bad.emplace_back("not an array", Json{{"approvals", good}});
  for (const auto& [name, body] : bad) EXPECT_FALSE(CloudWebPendingList::decode(body.dump())) << name;
  EXPECT_FALSE(CloudWebPendingList::decode("[]"));
  EXPECT_FALSE(CloudWebPendingList::decode("{\"approvals\":"));
}

// A long list is read whole: no count of its own turns a busy account's answer away.
TEST(CloudWebCryptoTest, ALongListDecodesWhole) {
  Json many = Json{{"approvals", Json::array()}};
  Json one = ScriptedTab{"r"}.listed("x", 1.5);
  for (int i = 0; i < 1000; ++i) {
    one["requestId"] = "r" + std::to_string(i);
    many["approvals"].push_back(one);
  }
  auto list = CloudWebPendingList::decode(many.dump());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->approvals.size(), 1000u);
  // The last id shows that the end of the list was kept and in its place, which the count alone
  // would not.
  EXPECT_EQ(list->approvals.back().requestId, "r999");
}

}  // namespace
}  // namespace halvo::test
