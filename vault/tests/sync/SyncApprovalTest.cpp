// Macs A (trusted) and N (new) against one stand-in service: A lists, accepts, compares
// and approves, N reveals, confirms and joins; both show the same words. Then a reveal
// off its commitment, lost answers that are resent under their op ids, a deny beside an
// accept, the 15-minute rule, a log that moved and a signature that cannot be made.
#include <gtest/gtest.h>

#include <algorithm>

#include "vault/sync/SyncApproval.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncFlightGate.hpp"
#include "vault/sync/SyncLogEntry.hpp"
#include "vault/sync/SyncLogStream.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

using testing::SyncMac;
using testing::SyncStandIn;

// Yields a turn before each request, as a real transport would, and lets a test act as
// one goes out.
struct HookedTransport final : SyncTransport {
  // Held by reference, so the wrapped transport has to outlive this one. The fixture declares
  // server before slow for that reason.
  SyncTransport& inner;
  std::function<void(const SyncTransportRequest&)> sending;
  explicit HookedTransport(SyncTransport& t) : inner(t) {}
  // The request is taken by value because the coroutine suspends before using it; a reference to
  // the caller's object might no longer be valid by then.
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limit) override {
    // While one flight waits here, another task spawned on the loop gets its turn. The tests that
    // run an accept beside a deny or a compare depend on this overlap.
    co_await platform::yieldTurn();
    // Has to come before the send, which moves the request away and would leave the hook an
    // emptied one.
    if (sending) sending(request);
    auto result = co_await inner.send(std::move(request), limit);
    co_return result;
  }
};

// Declaration order counts: loop refers to clock, slow to server, and both Macs to a transport and
// the clock. A goes through slow and can be hooked, while N talks to the server directly.
struct SyncApprovalTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SyncStandIn server;
  HookedTransport slow{server};
  // One gate for each Mac, so a flight on A does not make N busy.
  SyncFlightGate gateA, gateN;
  const Bytes vault = Bytes(16, 0xa1);
  SyncMac a{slow, clock, vault, Bytes(16, 0x20), 0x31};
  SyncMac n{server, clock, vault, Bytes(16, 0), 0x71};
  VaultKey firstKey = *VaultKey::make(1, Bytes(32, 0x4b));
  // Uses the same 0x20 id that a is built with; another id would name another book.
  KeyStoreName book = syncApprovalBookName(testing::kSyncAccount, vault, Bytes(16, 0x20));
  KeyStoreName enrollment = syncEnrollmentName(testing::kSyncAccount, vault);
  Bytes rid;

  // Leaves A with a created vault, whose log has its first entry at seq 0, and N with an open
  // request. A's book does not exist yet, so entry() has nothing to return until an accept or a
  // deny has made the entry.
  void SetUp() override {
    a.session.gate = &gateA;
    n.session.gate = &gateN;
    auto created = testing::runSync(
        loop, createVault(a.session, vault, a.deviceId, a.keys, firstKey,
                          *SyncRecoveryMaterial::fromRecoveryKey(*RecoveryKey::fromSecret(Bytes(16, 0x5e))),
                          syncVaultCreationName(testing::kSyncAccount, vault, a.deviceId), a.tokenName()));
    ASSERT_TRUE(created);
    ASSERT_TRUE(testing::runSync(loop, enroll(n.session, testing::kSyncAccount, vault, "MacBook Air")));
    rid = (*keyAnswer(readEnrollment(n.session, enrollment)))->record.requestId;
  }
  // Sends a log read through A on each call, so tests that count requests have to allow for it.
  SyncLogState state() { return testing::runSync(loop, readWholeLog(a.session, vault, "test"))->state; }
  platform::Result<std::monostate, SyncFailure> accept() {
    SyncLogState s = state();
    return testing::runSync(loop, acceptApproval(a.session, rid, *s.headSeq, s.headHash, book));
  }
  // Has two layers: a failed result means the comparison was refused, while a good result holding
  // nothing means N has not revealed its values yet.
  platform::Result<std::optional<std::vector<std::string>>, SyncFailure> compare() {
    return testing::runSync(loop, compareApproval(a.session, rid, vault, state(), book));
  }
  // Without an argument it works on the head the log has now. Passing an earlier state makes A
  // approve on that older head, as the resend and moved log tests need.
  platform::Result<SyncApproveOutcome, SyncFailure> approve(std::optional<SyncLogState> s = std::nullopt) {
    return testing::runSync(loop, approveApproval(a.session, rid, s ? *s : state(), {1}, {{1, firstKey}}, vault,
                                                  a.deviceId, a.keys, book));
  }
  // This check is also what makes N reveal its values once A has accepted, so it belongs between
  // accept() and compare(). A failure and a missing enrollment both come back as nullopt.
  std::optional<std::vector<std::string>> checkN() {
    auto v = testing::runSync(loop, checkEnrollment(n.session, testing::kSyncAccount, vault));
    if (!v || !*v) return std::nullopt;
    return (*v)->words;
  }
  // Listing can also write: an entry past its time is turned to abandoned in the stored book.
  std::vector<SyncApprovalView> rows() { return *testing::runSync(loop, approvalViews(a.session, book, vault)); }
  // Reads the key store afresh, so it shows what was really written and not what a call returned.
  SyncApprovalEntry entry() { return *(*keyAnswer(loadApprovals(a.session, book)))->record.entry(rid); }
};

TEST_F(SyncApprovalTest, BothMacsShowTheSameWordsAndTheNewMacJoinsAfterTheApproval) {
  // A has no entry yet, so this row comes from the service's list alone.
  auto listed = rows();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].step, SyncApprovalView::Step::listed);
  EXPECT_EQ(listed[0].model, "MacBook Air");

  ASSERT_TRUE(accept());
  EXPECT_TRUE(a.logged("Halvo Codes: approval accepted (request " + shortHashHex(rid) + ")"));
  // The view says reviewing although the stored entry is already at accepted; it changes to
  // compared once there are words to show.
  EXPECT_EQ(rows()[0].step, SyncApprovalView::Step::reviewing);
  auto none = compare();  // N has not revealed yet
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  auto wordsN = checkN();
  ASSERT_TRUE(wordsN);
  auto wordsA = compare();
  ASSERT_TRUE(wordsA && *wordsA) << (wordsA ? "" : wordsA.error().description());
  EXPECT_EQ(**wordsA, *wordsN);
  EXPECT_EQ((**wordsA).size(), 4u);
  auto shown = rows();
  EXPECT_EQ(shown[0].step, SyncApprovalView::Step::compared);
  EXPECT_EQ(shown[0].words, *wordsN);

  ASSERT_TRUE(testing::runSync(loop, confirmEnrollmentWords(n.session, testing::kSyncAccount, vault)));
  auto approved = approve();
  ASSERT_TRUE(approved) << approved.error().description();
  EXPECT_EQ(approved->kind, SyncApproveOutcome::Case::approved);
  ASSERT_TRUE(approved->head);
  // Creating the vault took seq 0, so the entry that adds N is seq 1.
  EXPECT_EQ(approved->head->seq, 1u);
  auto view = testing::runSync(loop, checkEnrollment(n.session, testing::kSyncAccount, vault));
  ASSERT_TRUE(view && *view);
  EXPECT_EQ((*view)->step, SyncEnrollmentView::Step::approved);

  auto joined = testing::runSync(loop, joinVault(n.session, testing::kSyncAccount, vault));
  ASSERT_TRUE(joined) << joined.error().description();
  ASSERT_FALSE(joined->vaultKeys.empty());
  // N was never handed firstKey by the test, so an equal key shows that it arrived through the
  // approval.
  EXPECT_EQ(joined->vaultKeys[0], firstKey);
  EXPECT_EQ(joined->state.trusted.size(), 2u);

  // Approving again after the fact changes nothing and sends nothing.
  const auto sent = server.sent().size();
  auto again = approve();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->kind, SyncApproveOutcome::Case::approved);
  EXPECT_EQ(server.sent().size(), sent + 1);  // only the log read of this test's state()
}

TEST_F(SyncApprovalTest, ARevealOffItsCommitmentIsRefusedAndTheEntryGivenUp) {
  ASSERT_TRUE(accept());
  // N has to reveal first, since the next line alters the nonce the service holds from that
  // reveal.
  ASSERT_TRUE(checkN());
  server.tamperRevealedNonce(rid);  // the service hands A other bytes than N committed to
  auto refused = compare();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncFailure::approvalCommitChanged(rid));
  EXPECT_TRUE(a.logged("Halvo Codes: approval refused (the revealed values do not match the commitment, request " +
                       shortHashHex(rid) + ")"));
  EXPECT_EQ(entry().step, SyncApprovalEntry::Step::abandoned);
  EXPECT_FALSE(entry().record);
  // The refusal is lasting: the abandoned entry cannot be approved, even by asking directly.
  auto used = approve();
  ASSERT_FALSE(used);
  EXPECT_EQ(used.error().what, "approval refused");
}

TEST_F(SyncApprovalTest, LostAnswersAreResentUnderTheirOpIdsAndTheServiceAddsOneDevice) {
  const std::string acceptPath = "/v1/enroll/" + base64URLEncode(rid) + "/accept";
  // The service applies the accept and then loses the answer. A sees a failure and its entry stays
  // at reviewing, although the service has already accepted.
  server.faultNextOn("POST", acceptPath, SyncStandIn::Fault::dropAfter);
  ASSERT_FALSE(accept());
  EXPECT_EQ(entry().step, SyncApprovalEntry::Step::reviewing);
  // An entry a week old goes with the replay's write, as with any other.
  SyncApprovalEntry old;
  old.requestId = Bytes(16, 0x0d);
  old.commit = Bytes(32, 0x0e);
  old.model = "Old Mac";
  old.step = SyncApprovalEntry::Step::abandoned;
  // Seven days in milliseconds: 7 * 24 * 3600 * 1000 = 604'800'000. An entry of exactly this age
  // is already too old to keep.
  old.madeAt = entry().madeAt - 604'800'000;
  SyncApprovalBook withOld = (*keyAnswer(loadApprovals(a.session, book)))->record;
  withOld.put(old);
  ASSERT_TRUE(keyAnswer(storeApprovals(a.session, withOld.entries, *keyAnswer(loadApprovals(a.session, book)), book)));
  ASSERT_TRUE(accept());
  EXPECT_EQ((*keyAnswer(loadApprovals(a.session, book)))->record.entries.size(), 1u);
  auto sentAccepts = server.sentTo("POST", acceptPath);
  ASSERT_EQ(sentAccepts.size(), 2u);
  // The same op id and the same body mean that the second accept is the stored request sent again.
  // A newly built one could be applied a second time.
  EXPECT_EQ(sentAccepts[0].headers.at("halvo-op"), sentAccepts[1].headers.at("halvo-op"));
  EXPECT_EQ(sentAccepts[0].body, sentAccepts[1].body);
  EXPECT_EQ(server.appliedAccepts(), 1u);
  EXPECT_EQ(entry().step, SyncApprovalEntry::Step::accepted);

  // The reveal is answered twice: a replayed reveal changes nothing.
  ASSERT_TRUE(checkN());
  ASSERT_TRUE(compare());
  // Taken once and used for both approvals. A state read after the first one would already contain
  // the added device, and the approval would be found in the log instead of being resent.
  const SyncLogState before = state();
  server.faultNextOn("POST", "/v1/log", SyncStandIn::Fault::dropAfter);  // applied, its answer lost
  ASSERT_FALSE(approve(before));
  auto resent = approve(before);  // same head: the stored call again, answered as a replay
  ASSERT_TRUE(resent) << resent.error().description();
  EXPECT_EQ(resent->kind, SyncApproveOutcome::Case::approved);
  auto appends = server.sentTo("POST", "/v1/log");
  ASSERT_EQ(appends.size(), 2u);
  EXPECT_EQ(appends[0].headers.at("halvo-op"), appends[1].headers.at("halvo-op"));
  EXPECT_EQ(server.appliedAppends(), 1u);
  EXPECT_EQ(state().trusted.size(), 2u);

  // Another lost answer, learnt from the log: the approval is found committed.
  SyncApprovalBook b = (*keyAnswer(loadApprovals(a.session, book)))->record;
  SyncApprovalEntry back = entry();
  // Puts the entry back to where it stood before the answer, while the log already holds the
  // approval. The next approve() reads a fresh state and has to notice that.
  back.step = SyncApprovalEntry::Step::compared;
  b.put(back);
  ASSERT_TRUE(keyAnswer(storeApprovals(a.session, b.entries, *keyAnswer(loadApprovals(a.session, book)), book)));
  auto found = approve();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->head, state().head());
  EXPECT_TRUE(a.logged("Halvo Codes: approval found committed in the log (request " + shortHashHex(rid) + ")"));
}

// Listing and comparing run beside the gate's flights: two listings each read the requests,
// and a listing or a compare beside an accept is not refused by the gate.
TEST_F(SyncApprovalTest, ListingAndComparingRunBesideTheFlightsOfTheRecordsName) {
  using Views = platform::Result<std::vector<SyncApprovalView>, SyncFailure>;
  std::optional<Views> first, second;
  // SetUp and earlier calls may have read this path too, so the test counts from here.
  const auto listReads = server.sentTo("GET", "/v1/enroll").size();
  // The callbacks write to this test's locals by reference, so the loop has to run until idle
  // before the locals are read or go out of scope.
  platform::spawn(loop, approvalViews(a.session, book, vault), [&](Views r) { first = std::move(r); });
  platform::spawn(loop, approvalViews(a.session, book, vault), [&](Views r) { second = std::move(r); });
  loop.runUntilIdle();
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(*first) << first->error().description();
  ASSERT_TRUE(*second) << second->error().description();
  EXPECT_EQ(**first, **second);
  EXPECT_EQ(server.sentTo("GET", "/v1/enroll").size(), listReads + 2);
  // Zero joins means that neither listing attached itself to a flight of the other; together with
  // the two reads, each did its own work.
  EXPECT_EQ(gateA.joins(), 0);

  // Read before anything is spawned, because state() drives the loop itself and would start the
  // flights early.
  SyncLogState s = state();
  std::optional<platform::Result<std::monostate, SyncFailure>> accepted;
  std::optional<Views> beside;
  std::optional<platform::Result<std::optional<std::vector<std::string>>, SyncFailure>> compared;
  platform::spawn(loop, acceptApproval(a.session, rid, *s.headSeq, s.headHash, book), [&](auto r) { accepted = r; });
  platform::spawn(loop, approvalViews(a.session, book, vault), [&](Views r) { beside = std::move(r); });
  platform::spawn(loop, compareApproval(a.session, rid, vault, s, book), [&](auto r) { compared = r; });
  loop.runUntilIdle();
  ASSERT_TRUE(accepted && beside && compared);
  EXPECT_TRUE(*accepted);
  ASSERT_TRUE(*beside) << beside->error().description();
  // Asks for a good result and not for words: N has not revealed anything in this test.
  EXPECT_TRUE(*compared) << compared->error().description();
}

// An ok answer without a list of requests fails as an unanswered call of status 200,
// logged, and nothing is written.
TEST_F(SyncApprovalTest, AListAnswerWithoutItsRequestsFailsAsTheOkAnswerItIs) {
  // The key is missing, holds an object, or holds null. None of these may pass for an empty list.
  const char* answers[] = {R"({"other":[]})", R"({"requests":{}})", R"({"requests":null})"};
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    // Covers just the next matching call, so it is set again for each answer.
    server.refuseNextOn("GET", "/v1/enroll", 200, answer);
    auto listed = testing::runSync(loop, listApprovalRequests(a.session));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().row, 2);
    EXPECT_EQ(listed.error().what, "approval list refused");
    EXPECT_EQ(listed.error().why, "HTTP 200 from sync.example, retry in 120 s");
    // rfind at position 0 returns 0 when the sentence starts with this text; whatever follows it
    // is left open.
    EXPECT_EQ(listed.error().sentence.rfind("Halvo's sync server isn't answering (error 200). Your codes work.", 0), 0u)
        << listed.error().sentence;
    EXPECT_EQ(a.lines.back(), listed.error().logLine());
  }
  // Not found, rather than an empty book: a failed listing must not create the record.
  EXPECT_EQ(keyAnswer(a.store.read(book)).kind, KeyStoreResult<Bytes>::Case::notFound);
}

TEST_F(SyncApprovalTest, ADenyBesideAnAcceptIsRefusedBusyAndADenyReachesTheNewMac) {
  std::optional<platform::Result<std::monostate, SyncFailure>> accepted, denied;
  SyncLogState s = state();
  // The accept is spawned first and takes the gate. The deny then arrives while the accept waits
  // on its request, and is refused at once instead of being queued.
  platform::spawn(loop, acceptApproval(a.session, rid, *s.headSeq, s.headHash, book), [&](auto r) { accepted = r; });
  platform::spawn(loop, denyApproval(a.session, rid, book), [&](auto r) { denied = r; });
  loop.runUntilIdle();
  ASSERT_TRUE(accepted && denied);
  EXPECT_TRUE(*accepted);
  ASSERT_FALSE(*denied);
  EXPECT_EQ(denied->error(), SyncFailure::flightBusy("approval-records"));
  EXPECT_EQ(server.appliedDenies(), 0u);

  // With the accept finished the gate is free again, and an entry that was already accepted can
  // still be denied.
  ASSERT_TRUE(testing::runSync(loop, denyApproval(a.session, rid, book)));
  EXPECT_EQ(server.appliedDenies(), 1u);
  EXPECT_EQ(entry().step, SyncApprovalEntry::Step::denied);
  EXPECT_TRUE(a.logged("Halvo Codes: approval denied by person (request " + shortHashHex(rid) + ")"));
  auto refused = testing::runSync(loop, checkEnrollment(n.session, testing::kSyncAccount, vault));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncFailure::enrollmentDenied(rid));
}

// A deny of a request only the service lists makes its entry when the book was read, and
// decides it after the listing that found it, however long that took.
TEST_F(SyncApprovalTest, ADenyOfARequestOnlyTheServiceListsIsMadeWhenTheBookWasRead) {
  const auto msNow = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
  };
  const std::int64_t asked = msNow();
  // Lets five seconds pass as the listing goes out, which separates the time the book was read
  // from the time of the decision.
  slow.sending = [&](const SyncTransportRequest& r) {
    if (r.method == "GET" && r.url.find("/v1/enroll") != std::string::npos) clock.advance(std::chrono::seconds(5));
  };
  ASSERT_TRUE(testing::runSync(loop, denyApproval(a.session, rid, book)));
  slow.sending = nullptr;
  const SyncApprovalEntry denied = entry();
  EXPECT_EQ(denied.step, SyncApprovalEntry::Step::denied);
  EXPECT_EQ(denied.madeAt, asked);
  // The difference of 5000 ms also shows a single listing before the decision, since a second one
  // would add five seconds more.
  EXPECT_EQ(denied.decidedAt, std::optional<std::int64_t>(asked + 5000));
  EXPECT_EQ(server.appliedDenies(), 1u);
}

TEST_F(SyncApprovalTest, AnEntryGivesUpAfterFifteenMinutes) {
  ASSERT_TRUE(accept());
  // Fifteen minutes are 900'000 ms. At 899'999 the entry still counts, and the one millisecond
  // added below reaches the limit, which already ends it.
  clock.advance(std::chrono::milliseconds(899'999));
  EXPECT_EQ(rows()[0].step, SyncApprovalView::Step::reviewing);
  clock.advance(std::chrono::milliseconds(1));
  auto used = rows();
  ASSERT_EQ(used.size(), 1u);
  // The view has its own name for this: the row reads alreadyUsed while the stored step is
  // abandoned.
  EXPECT_EQ(used[0].step, SyncApprovalView::Step::alreadyUsed);
  EXPECT_TRUE(a.logged("Halvo Codes: approval abandoned (request " + shortHashHex(rid) + ", 15 minutes passed)"));
  EXPECT_EQ(entry().step, SyncApprovalEntry::Step::abandoned);
}

TEST_F(SyncApprovalTest, AnApprovalOnAHeadTheLogHasLeftWaitsForTheLog) {
  ASSERT_TRUE(accept());
  ASSERT_TRUE(checkN());
  ASSERT_TRUE(compare());
  SyncLogState stale = state();
  // The log has not really moved; the service is told to answer the next append as if it had.
  server.refuseNextOn("POST", "/v1/log", 409, R"({"error":"head_mismatch"})");
  auto moved = approve(stale);
  // A moved log is an outcome and not a failure. The entry stays at compared and keeps its log
  // request, so the approval can be tried again on a newer head.
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->kind, SyncApproveOutcome::Case::logMoved);
  EXPECT_TRUE(a.logged("Halvo Codes: approval waits for the log (409 head_mismatch at seq 0)"));
  EXPECT_EQ(entry().step, SyncApprovalEntry::Step::compared);
  EXPECT_TRUE(entry().logRequest);
}

// A signature that cannot be made stops the approval before anything is stored or sent, and
// says which one failed: an envelope's, or the add-device entry's.
TEST_F(SyncApprovalTest, ASignatureThatCannotBeMadeStopsTheApprovalBeforeAnythingIsStoredOrSent) {
  ASSERT_TRUE(accept());
  ASSERT_TRUE(checkN());
  ASSERT_TRUE(compare());
  const Bytes logSig = syncLogSignedMessage(Bytes(32, 0));
  const auto isLogSig = [&](ByteView m) {
    // A signed log message ends in a 32-byte hash, so comparing all but that tail recognises one
    // whatever its hash, and the hash used for logSig does not matter. The size is compared first,
    // which keeps end() - 32 within a message of the right length.
    return m.size() == logSig.size() && std::equal(m.begin(), m.end() - 32, logSig.begin());
  };
  struct Case {
    const char* refusing;
    bool entrySignature;  // false: the envelope's
    std::string what;
  };
  for (const Case& c : {Case{"envelope", false, "seal an envelope"}, Case{"entry", true, "sign add_device"}}) {
    SCOPED_TRACE(c.refusing);
    a.session.sign = [&](const platform::Ed25519PrivateKey& key, ByteView m) -> platform::CryptoResult<Bytes> {
      // Refuses the kind of message this case is about. In the entry case the envelope is still
      // signed, so the approval gets as far as the add-device signature before it stops.
      if (isLogSig(m) == c.entrySignature) return std::unexpected(platform::CryptoError::internalFailure);
      return key.trySign(m);
    };
    const auto lines = a.lines.size();
    auto refused = approve();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SyncFailure::keychainRefused(c.what, -50));
    EXPECT_EQ(a.lines.size(), lines) << "not logged";
    EXPECT_EQ(entry().step, SyncApprovalEntry::Step::compared);
    EXPECT_FALSE(entry().logRequest) << "nothing stored";
    EXPECT_TRUE(server.sentTo("POST", "/v1/log").empty()) << "nothing sent";
  }
  // The hook refers to the loop's c, which is gone now, so it has to be removed before the next
  // approve(). That call succeeds because the refusals left the entry at compared.
  a.session.sign = {};
  auto approved = approve();
  ASSERT_TRUE(approved) << approved.error().description();
  EXPECT_EQ(approved->kind, SyncApproveOutcome::Case::approved);
}

TEST(SyncListedRequestReader, EachMember) {
  const std::string id = base64URLEncode(Bytes(16, 1)), commit = base64URLEncode(Bytes(32, 2));
  // The extra text goes in just before the closing brace and so has to start with a comma. The
  // model is raw JSON and brings its own quotes.
  auto element = [&](std::string extra, std::string platform = "1", std::string model = "\"Mac\"") {
    return *VaultJSON::parse(R"({"requestId":")" + id + R"(","commit":")" + commit + R"(","platform":)" + platform +
                             R"(,"model":)" + model + R"(,"createdAt":5,"state":"open")" + extra + "}");
  };
  EXPECT_TRUE(SyncListedRequest::fromJSON(element("")));
  // Platforms 1 to 4 are read; 0 and 5 lie just outside on either side.
  EXPECT_FALSE(SyncListedRequest::fromJSON(element("", "0")));
  EXPECT_FALSE(SyncListedRequest::fromJSON(element("", "5")));
  EXPECT_TRUE(SyncListedRequest::fromJSON(element("", "4")));
  EXPECT_TRUE(SyncListedRequest::fromJSON(element("", "1", "\"" + std::string(64, 'm') + "\"")));
  EXPECT_FALSE(SyncListedRequest::fromJSON(element("", "1", "\"" + std::string(65, 'm') + "\"")));
  std::string accents;
  // The limit of 64 counts characters: these are 128 bytes and still pass, while 65 plain letters
  // do not.
  for (int i = 0; i < 64; ++i) accents += "\xC3\xA9";  // é: two bytes, one character
  EXPECT_TRUE(SyncListedRequest::fromJSON(element("", "1", "\"" + accents + "\"")));
  auto shortNonce = SyncListedRequest::fromJSON(element(R"(,"nonceN":")" + base64URLEncode(Bytes(31, 3)) + "\""));
  ASSERT_TRUE(shortNonce);
  // A nonce of 31 bytes is dropped and the request is still read, unlike a bad platform or model,
  // which refuses the whole element.
  EXPECT_FALSE(shortNonce->nonceN);
  EXPECT_FALSE(SyncListedRequest::fromJSON(*VaultJSON::parse(R"([1])")));
}

}  // namespace
}  // namespace halvo
