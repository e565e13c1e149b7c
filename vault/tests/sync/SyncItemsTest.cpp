// Item push and pull between two Macs through the stand-in service: pages, replays after
// a lost answer, outcome lost, full resync, rollbacks, budgets and the server's refusals.
#include <gtest/gtest.h>

#include "vault/sync/SyncItems.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"

using namespace halvo;
using namespace halvo::testing;

namespace {

// An ordinary function rather than a coroutine lambda: the lambda that calls it just returns this
// task, so no coroutine frame depends on captures of a lambda that may be gone by the time it
// resumes.
platform::Task<bool> answerFalse() { co_return false; }

class SyncItemsTest : public TwoMacStoreTest {
 protected:
  // Declared before http because http is built from it. Members are constructed in declaration
  // order and destroyed in reverse, so the service outlives its client.
  SyncStandIn standIn;
  // The service knows the device the requests name: its token was claimed.
  SyncItemsTest() { standIn.giveToken({}, Bytes(16, 7), Bytes(32, 9)); }
  // Collects the lines of each session made by session(), whichever Mac ran it. Lines a store
  // writes itself are looked up on that Mac with loggedContaining.
  std::vector<std::string> syncLog;
  // The device id and token here must be the same bytes the constructor hands to giveToken, since
  // the service knows the device by them.
  std::shared_ptr<SyncHTTP> http = std::make_shared<SyncHTTP>(
      SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.0.0 (1)", std::chrono::seconds(30)}, standIn,
      SyncCredentials{syncSessionAtHand([] { return std::optional<std::string>("session-token"); }),
                      syncDeviceAtHand([] { return std::optional(SyncDevicePair{Bytes(16, 7), Bytes(32, 9)}); })});

  // Builds a new session per call, with callbacks that capture the fixture, so a session must not
  // outlive the test. Time comes from the fixture's clock in milliseconds, which lets a test
  // compare a retry time exactly.
  SyncSession session() {
    SyncSession s;
    s.http = http;
    s.random = [](std::size_t n) { return randomData(n); };
    s.now = [this] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
    };
    s.log = [this](const std::string& line) { syncLog.push_back(line); };
    // Pinned because dates appear in messages: 1'700'000'000'000 ms is late evening on 14 Nov in
    // UTC and already 15 Nov a few hours further east.
    s.words.timeZone = "UTC";
    s.maskedEmail = "j***@example.com";
    return s;
  }

  // Performs one complete push or pull with a new SyncItems, so whatever carries over from one run
  // to the next has to come from the store. The tune callback can set hooks before the work
  // starts. If the loop goes idle without a result, the expectation fails and the caller gets a
  // default result instead of reading an empty optional.
  SyncItemsResult run(StoreMac& m, bool pushing, std::vector<SyncItemsProgress>* progress = nullptr,
                      std::function<void(SyncItems&)> tune = {}) {
    auto items = std::make_shared<SyncItems>(session(), m.store);
    if (tune) tune(*items);
    SyncItems::Progress report;
    if (progress) report = [progress](const SyncItemsProgress& p) { progress->push_back(p); };
    std::optional<SyncItemsResult> out;
    if (pushing) {
      platform::spawn(loop, items->push(report), [&out](SyncItemsResult r) { out = std::move(r); });
    } else {
      platform::spawn(loop, pullInto(items, report), [&out](SyncItemsResult r) { out = std::move(r); });
    }
    // The completion callback writes to the local variable out by reference, so the loop has to
    // run here, before this function returns.
    loop.runUntilIdle();
    EXPECT_TRUE(out) << "the run did not finish";
    return out.value_or(SyncItemsResult{});
  }
  // pull fills a result it is given, while push returns one; this wrapper gives both the same
  // shape for spawn. The result lives in this coroutine's frame while pull is suspended, and the
  // shared pointer taken by value keeps the engine alive as long.
  static platform::Task<SyncItemsResult> pullInto(std::shared_ptr<SyncItems> items, SyncItems::Progress report) {
    SyncItemsResult result;
    co_await items->pull(result, report);
    co_return result;
  }

  // Imports n codes numbered from the given start and returns their ids, or an empty list if the
  // import fails. A second batch needs another start to differ from the first: addCodes(mac, 2,
  // 100) makes Issuer 100 and Issuer 101, apart from 0 to 4. The loop runs before returning, so
  // work the import queued is done.
  std::vector<Bytes> addCodes(StoreMac& m, int n, int from = 0) {
    std::vector<Bytes> ids;
    std::vector<VaultOTPDraft> drafts;
    for (int i = from; i < from + n; ++i) drafts.push_back(draft("Issuer " + std::to_string(i), secretFor(i)));
    auto imported = m.store->importCodes(drafts);
    EXPECT_TRUE(imported);
    loop.runUntilIdle();
    return imported ? imported->ids : ids;
  }
  // Compares whole lines. Lines that contain a random operation id are searched by prefix in the
  // tests instead.
  bool syncLogged(const std::string& text) const {
    return std::ranges::find(syncLog, text) != syncLog.end();
  }
};

}  // namespace

TEST_F(SyncItemsTest, ChangesTravelInPagesOfAHundredAndTheOtherMacPullsThem) {
  addCodes(mac, 150);
  std::vector<SyncItemsProgress> progress;
  auto pushed = run(mac, true, &progress);
  ASSERT_FALSE(pushed.stopped) << pushed.stopped->description();
  ASSERT_EQ(pushed.pushes.size(), 2u);
  EXPECT_EQ(pushed.pushes[0].done, 100);
  EXPECT_EQ(pushed.pushes[1].done, 50);
  // A push run ends with a pull, which is why the progress check below asks for at least two
  // reports and not exactly two.
  EXPECT_TRUE(pushed.pulledToEnd);
  EXPECT_EQ(mac.store->unsentChangeCount(), 0);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress[0], (SyncItemsProgress{SyncItemsProgress::Case::sending, 100, std::nullopt}));
  // The number is the size of this page and not a running total: 50, not 150.
  EXPECT_EQ(progress[1], (SyncItemsProgress{SyncItemsProgress::Case::sending, 50, std::nullopt}));
  EXPECT_EQ(standIn.rowCount(), 150u);

  auto posts = standIn.sentTo("POST", "/v1/items");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].headers.at("authorization"), "Bearer session-token");
  EXPECT_EQ(posts[0].headers.at("halvo-client"), "macos/1.0.0 (1)");
  EXPECT_EQ(posts[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(posts[0].headers.at("halvo-device"), base64URLEncode(Bytes(16, 7)) + "." + base64URLEncode(Bytes(32, 9)));
  EXPECT_EQ(base64URLDecode(posts[0].headers.at("halvo-op"))->size(), 16u);
  // Each page is an operation of its own, with its own 16-byte id.
  EXPECT_NE(posts[0].headers.at("halvo-op"), posts[1].headers.at("halvo-op"));

  auto pulled = run(other, false);
  ASSERT_FALSE(pulled.stopped) << pulled.stopped->description();
  EXPECT_EQ(pulled.pulledRows, 150);
  EXPECT_TRUE(pulled.pulledToEnd);
  EXPECT_EQ(other.store->liveItems().size(), 150u);
  EXPECT_EQ(other.store->cache()->cursor, standIn.lastSeq());
  auto gets = standIn.sentTo("GET", "/v1/items");
  // The cursor has moved on from 0 by now, so a last request that still says since=0 shows that
  // one page held all 150 rows and no second one was asked for.
  EXPECT_EQ(gets.back().path, "/v1/items?since=0&limit=500");
}

TEST_F(SyncItemsTest, AKilledRunSendsTheSameOperationIdAndBodyAndTheReplayIsApplied) {
  addCodes(mac, 3);
  // The service applies the page and then the answer is lost, so the Mac cannot tell whether its
  // changes arrived.
  standIn.fault(SyncStandIn::Fault::dropAfter);
  auto first = run(mac, true);
  ASSERT_TRUE(first.stopped);
  EXPECT_EQ(first.stopped->row, 1);  // connection lost counts as offline
  EXPECT_EQ(first.stopped->what, "pull skipped");
  EXPECT_TRUE(syncLogged("Halvo Codes: pull skipped (offline: NSURLError -1005)"));
  EXPECT_EQ(standIn.appliedPushes(), 1u);
  // The page stays in the store's cache with its operation id; the relaunched store has to find it
  // there.
  ASSERT_TRUE(mac.store->cache()->pendingPush);

  // A relaunch: a fresh store over the same folder and key store.
  makeStore(mac);
  load(mac);
  ASSERT_TRUE(mac.store->status().is(VaultStoreStatus::Case::ready));
  auto second = run(mac, true);
  ASSERT_FALSE(second.stopped) << second.stopped->description();
  auto posts = standIn.sentTo("POST", "/v1/items");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].headers.at("halvo-op"), posts[1].headers.at("halvo-op"));
  EXPECT_EQ(posts[0].body, posts[1].body);
  // Two POSTs but one applied push: the service recognised the operation id. A new id or a changed
  // body would break this.
  EXPECT_EQ(standIn.appliedPushes(), 1u);
  ASSERT_EQ(second.pushes.size(), 1u);
  EXPECT_EQ(second.pushes[0].done, 3);
  EXPECT_EQ(mac.store->unsentChangeCount(), 0);
  EXPECT_FALSE(mac.store->cache()->pendingPush);
}

TEST_F(SyncItemsTest, AnOutcomeLostReplayIsSettledByAPullAndItsLine) {
  addCodes(mac, 4);
  standIn.fault(SyncStandIn::Fault::dropAfter);
  ASSERT_TRUE(run(mac, true).stopped);
  standIn.fault(SyncStandIn::Fault::outcomeLost);
  auto result = run(mac, true);
  ASSERT_FALSE(result.stopped) << result.stopped->description();
  // The operation id in the middle of the line differs from run to run, so the start and the end
  // are checked separately.
  auto line = std::ranges::find_if(syncLog, [](const std::string& l) { return l.starts_with("Halvo Codes: replay outcome lost (op "); });
  ASSERT_NE(line, syncLog.end());
  // All four rows were applied before the first answer was lost. The pull finds them on the
  // service, so they count as settled and none goes out again.
  EXPECT_TRUE(line->ends_with("), verified by pull: 4 settled, 0 sent again")) << *line;
  EXPECT_EQ(mac.store->unsentChangeCount(), 0);
  EXPECT_FALSE(mac.store->cache()->pendingPush);
  EXPECT_EQ(standIn.rowCount(), 4u);
}

TEST_F(SyncItemsTest, AMacAwayPastTheHorizonListsEverythingFromZeroAndSetsAsideWhatIsGone) {
  auto ids = addCodes(mac, 5);
  ASSERT_FALSE(run(mac, true).stopped);
  ASSERT_FALSE(run(other, false).stopped);
  EXPECT_EQ(other.store->liveItems().size(), 5u);
  // The others go on; the server drops old history and purges one item.
  addCodes(mac, 2, 100);
  ASSERT_FALSE(run(mac, true).stopped);
  standIn.forget(ids[0]);
  // The horizon now lies past the cursor the other Mac kept from its first pull, which forces it
  // to list everything again.
  standIn.setHorizon(standIn.lastSeq());
  std::vector<SyncItemsProgress> progress;
  // The hint supplies the total for the resync report: 5 codes, plus 2 added, less 1 purged, makes
  // 6.
  auto result = run(other, false, &progress, [](SyncItems& s) { s.resyncTotalHint = [] { return std::optional<std::int64_t>(6); }; });
  ASSERT_FALSE(result.stopped) << result.stopped->description();
  EXPECT_TRUE(result.pulledToEnd);
  EXPECT_EQ(result.setAsideByResync, 1);
  ASSERT_EQ(result.problems.size(), 1u);
  // Setting an item aside is reported as a problem while the run itself still completes.
  EXPECT_EQ(result.problems[0], SyncFailure::fullResyncSetAside(1));
  EXPECT_FALSE(other.store->cache()->resync);
  EXPECT_EQ(other.store->liveItems().size(), 6u);
  auto gets = standIn.sentTo("GET", "/v1/items");
  EXPECT_EQ(gets.back().path, "/v1/items?since=0&limit=500");
  EXPECT_TRUE(other.loggedContaining("Halvo Codes: full resync started (cursor "));
  // One progress line for the call, a report before each request.
  auto lines = std::ranges::count_if(syncLog, [](const std::string& l) { return l.starts_with("Halvo Codes: full resync ("); });
  EXPECT_EQ(lines, 1);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0].kind, SyncItemsProgress::Case::receiving);
  EXPECT_EQ(progress[1], (SyncItemsProgress{SyncItemsProgress::Case::resyncing, 0, 6}));
}

// A full resync means listing from zero, and at cursor zero the refused request already did that.
// Starting one would repeat the same request, so the run stops and no resync is recorded.
TEST_F(SyncItemsTest, ResyncRequiredAtCursorZeroStops) {
  standIn.refuseNext(409, R"({"error":"resync_required","horizonSeq":9})");
  auto result = run(other, false);
  ASSERT_TRUE(result.stopped);
  EXPECT_EQ(result.stopped->row, 2);
  EXPECT_EQ(result.stopped->why, "HTTP 409 from sync.example, retry in 120 s");
  EXPECT_FALSE(other.store->cache()->resync);
}

TEST_F(SyncItemsTest, ARollbackStopsThePullAndLeavesTheCursor) {
  auto ids = addCodes(mac, 2);
  ASSERT_FALSE(run(mac, true).stopped);
  ASSERT_FALSE(run(other, false).stopped);
  ASSERT_TRUE(mac.store->edit(ids[0], "Renamed", "me@example.com"));
  loop.runUntilIdle();
  ASSERT_FALSE(run(mac, true).stopped);
  // The other Mac must have taken revision 2 first; otherwise revision 1 would be nothing older
  // than what it holds.
  ASSERT_FALSE(run(other, false).stopped);
  auto cursor = other.store->cache()->cursor;
  standIn.rollBack(ids[0], 1);
  auto result = run(other, false);
  ASSERT_TRUE(result.stopped);
  EXPECT_EQ(result.stopped->row, 23);
  EXPECT_EQ(result.stopped->what, "item rollback");
  EXPECT_EQ(result.stopped->why, "item " + shortHashHex(ids[0]) + " revision 1 after 2");
  EXPECT_EQ(other.store->cache()->cursor, cursor);
  auto again = run(other, false);
  ASSERT_TRUE(again.stopped);
  auto gets = standIn.sentTo("GET", "/v1/items");
  // The last two requests are identical: the refused page did not move the cursor, so the next
  // pull asks from the same place and meets the rollback again.
  EXPECT_EQ(gets.back().path, gets[gets.size() - 2].path);
}

TEST_F(SyncItemsTest, APullCallSpendsAtMostFiftyRequests) {
  addCodes(mac, 120);
  ASSERT_FALSE(run(mac, true).stopped);
  standIn.setPageCap(2);
  // The push above already pulled, so its GETs have to be subtracted from the count.
  auto before = standIn.sentTo("GET", "/v1/items").size();
  auto result = run(other, false);
  EXPECT_FALSE(result.stopped);
  EXPECT_FALSE(result.pulledToEnd);
  // 50 requests of 2 rows bring 100 of the 120. Running out of budget is not a failure: stopped
  // stays empty, pulledToEnd is false, and the next run brings the other 20.
  EXPECT_EQ(result.pulledRows, 100);
  EXPECT_EQ(standIn.sentTo("GET", "/v1/items").size() - before, 50u);
  auto rest = run(other, false);
  EXPECT_TRUE(rest.pulledToEnd);
  EXPECT_EQ(rest.pulledRows, 20);
}

TEST_F(SyncItemsTest, BadPagesStopThePullWithTheirReason) {
  addCodes(mac, 3);
  ASSERT_FALSE(run(mac, true).stopped);
  struct Case {
    SyncStandIn::Fault fault;
    std::string why;
  };
  // The cases can share one store because a bad page leaves the cursor at 0, so the next case asks
  // for the same rows again. In the first, row 0 carries seq 2 and row 1 carries seq 1; rows are
  // counted from zero.
  for (const auto& c : std::vector<Case>{
           {SyncStandIn::Fault::reorder, "HTTP 200 items page row 1 seq 1 not after 2"},
           {SyncStandIn::Fault::corruptField, "HTTP 200 items page no cursor"},
           {SyncStandIn::Fault::corruptByte, "HTTP 200 not a JSON object"},
       }) {
    standIn.fault(c.fault);
    auto result = run(other, false);
    ASSERT_TRUE(result.stopped) << c.why;
    EXPECT_EQ(result.stopped->row, 66);
    EXPECT_EQ(result.stopped->why, c.why);
    EXPECT_EQ(other.store->cache()->cursor, 0u);
  }
}

// The refusals run in sequence over the same two unsent changes, and each starts from what the
// last one left. What matters is whether the pending page is kept for a replay or dropped.
TEST_F(SyncItemsTest, RefusalsOfAPushPage) {
  addCodes(mac, 2);
  standIn.refuseNext(422, R"({"error":"bulk_unconfirmed"})");
  auto bulk = run(mac, true);
  EXPECT_FALSE(bulk.stopped);
  EXPECT_EQ(bulk.needsBulkConfirmation, (SyncBulkConfirmation{"trash", 0}));
  EXPECT_TRUE(syncLogged("Halvo Codes: push refused (422 bulk_unconfirmed, trash 0); waiting for the person to confirm"));
  EXPECT_TRUE(bulk.pulledToEnd);  // the pull still runs
  EXPECT_FALSE(mac.store->cache()->pendingPush);

  standIn.refuseNext(429, R"({"error":"rate_limited","retryAfter":61})");
  auto throttled = run(mac, true);
  ASSERT_TRUE(throttled.stopped);
  EXPECT_EQ(throttled.stopped->sentence, "This Mac is syncing too often. Halvo will try again in 2 minutes.");
  EXPECT_EQ(throttled.stopped->serverCode, SyncServerErrorCode::rate_limited);
  // The sentence rounds 61 seconds up to 2 minutes, while the stored retry time keeps the exact
  // 61'000 ms. The comparison relies on the clock standing still since the run.
  EXPECT_EQ(*throttled.stopped->retryAtMs, session().now() + 61'000);
  EXPECT_TRUE(mac.store->cache()->pendingPush);  // sent again next time
  EXPECT_FALSE(throttled.pulledToEnd);

  standIn.refuseNext(422, R"({"error":"op_reused"})");
  auto reused = run(mac, true);
  ASSERT_TRUE(reused.stopped);
  EXPECT_EQ(reused.stopped->row, 56);
  auto line = std::ranges::count_if(syncLog, [](const std::string& l) { return l.starts_with("Halvo Codes: request refused (422 op_reused, op "); });
  EXPECT_EQ(line, 1);
  // This refusal hit the page kept after the 429. Dropping it keeps the refused id from being sent
  // again.
  EXPECT_FALSE(mac.store->cache()->pendingPush);

  standIn.refuseNext(413, R"({"error":"too_large","detail":"page"})");
  auto large = run(mac, true);
  ASSERT_TRUE(large.stopped);
  EXPECT_EQ(large.stopped->row, 46);
  EXPECT_EQ(large.stopped->what, "push refused");
  EXPECT_EQ(large.stopped->why, "HTTP 413 too_large (page)");

  auto fine = run(mac, true);
  ASSERT_FALSE(fine.stopped) << fine.stopped->description();
  // None of the refusals lost a change: both leave the queue in this last run.
  EXPECT_EQ(mac.store->unsentChangeCount(), 0);
}

TEST_F(SyncItemsTest, RowsRefusedForRoomWaitAndEndTheSendingPhase) {
  standIn.setRowLimit(1, 1'700'000'000'000);
  addCodes(mac, 2);
  auto result = run(mac, true);
  EXPECT_FALSE(result.stopped);
  ASSERT_EQ(result.pushes.size(), 1u);
  ASSERT_EQ(result.pushes[0].waitingForRoom.size(), 1u);
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.problems[0].row, 47);
  EXPECT_EQ(result.problems[0].why, "limit_rows, rowsFreeAt 14 Nov");
  // One row was accepted and one has to wait. The waiting row is not tried again in the same run,
  // which would only be refused again.
  EXPECT_EQ(standIn.sentTo("POST", "/v1/items").size(), 1u);
}

TEST_F(SyncItemsTest, ASignedOutSessionSendsNothing) {
  auto signedOut = std::make_shared<SyncHTTP>(http->config(), standIn,
                                              SyncCredentials{syncSessionAtHand([] { return std::optional<std::string>(""); }), {}});
  addCodes(mac, 1);
  auto items = std::make_shared<SyncItems>(session(), mac.store);
  SyncSession s = session();
  s.http = signedOut;
  items = std::make_shared<SyncItems>(s, mac.store);
  std::optional<SyncItemsResult> out;
  platform::spawn(loop, items->push(), [&out](SyncItemsResult r) { out = std::move(r); });
  loop.runUntilIdle();
  ASSERT_TRUE(out && out->stopped);
  EXPECT_EQ(out->stopped->row, 3);
  EXPECT_EQ(out->stopped->why, "HTTP 401 unauthorized");
  // The 401 above did not come from the service: the run stopped before a request reached it.
  EXPECT_TRUE(standIn.sent().empty());
}

TEST_F(SyncItemsTest, TheLoginSwitchPausesLoginsBeforeTheFirstPage) {
  bool asked = false;
  auto result = run(mac, true, nullptr, [&asked](SyncItems& s) {
    s.loginSwitch = [&asked]() -> platform::Task<bool> {
      asked = true;
      return answerFalse();
    };
  });
  EXPECT_TRUE(asked);
  // A false answer pauses login sync and is no error. The question is asked although this Mac has
  // nothing to push.
  EXPECT_TRUE(mac.store->loginSyncPaused());
  EXPECT_FALSE(result.stopped);
}

TEST_F(SyncItemsTest, LostRequestsAndDuplicatesSettleToOneWrite) {
  addCodes(mac, 2);
  // The second pass replays the page left pending by the first, so both faults hit the same
  // operation.
  for (auto fault : {SyncStandIn::Fault::dropBefore, SyncStandIn::Fault::stall}) {
    standIn.fault(fault);
    auto lost = run(mac, true);
    ASSERT_TRUE(lost.stopped);
    EXPECT_EQ(standIn.appliedPushes(), 0u);
    EXPECT_TRUE(mac.store->cache()->pendingPush);
  }
  // The run ended at the failed push and did not go on to a pull.
  EXPECT_EQ(standIn.sent().back().method, "POST");
  standIn.fault(SyncStandIn::Fault::duplicate);  // the server sees the page twice
  auto twice = run(mac, true);
  ASSERT_FALSE(twice.stopped) << twice.stopped->description();
  EXPECT_EQ(standIn.appliedPushes(), 1u);
  EXPECT_EQ(standIn.rowCount(), 2u);
  EXPECT_EQ(mac.store->unsentChangeCount(), 0);
  auto posts = standIn.sentTo("POST", "/v1/items");
  // The lost attempts and the final one share one id, which is how the service can write the page
  // once although it sees it twice.
  for (const auto& p : posts) EXPECT_EQ(p.headers.at("halvo-op"), posts[0].headers.at("halvo-op"));
}
