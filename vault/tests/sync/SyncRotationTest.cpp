// The key rotation run against the stand-in service: every old item sealed again under the
// new epoch over several pages, a run bounded by its pages and resumed, an item that will
// not open left under its old key, and a push that fails counting attempts; the old-items
// page reader's checks.
#include <gtest/gtest.h>

#include "vault/sync/SyncItems.hpp"
#include "vault/sync/SyncRotation.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"

using namespace halvo;
using namespace halvo::testing;

namespace {

// g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
class SyncRotationTest : public TwoMacStoreTest {
 protected:
  // Declared ahead of http, which is built with it; members are constructed in declaration order.
  SyncStandIn standIn;
  // The service knows the device the requests name: its token was claimed.
  SyncRotationTest() { standIn.giveToken({}, Bytes(16, 7), Bytes(32, 9)); }
  std::vector<std::string> syncLog;
  std::shared_ptr<SyncHTTP> http = std::make_shared<SyncHTTP>(
      SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.0.0 (1)", std::chrono::seconds(30)}, standIn,
      SyncCredentials{syncSessionAtHand([] { return std::optional<std::string>("session-token"); }),
                      syncDeviceAtHand([] { return std::optional(SyncDevicePair{Bytes(16, 7), Bytes(32, 9)}); })});

  // Every session shares http, the clock and syncLog, and its callbacks hold this fixture, so none
  // may outlive the test.
  SyncSession session() {
    SyncSession s;
    s.http = http;
    s.random = [](std::size_t n) { return randomData(n); };
    s.now = [this] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
    };
    s.log = [this](const std::string& line) { syncLog.push_back(line); };
    s.words.timeZone = "UTC";
    return s;
  }
  // The result arrives through the callback while the loop runs, so it is taken only once the loop
  // is idle.
  template <class T>
  T run(platform::Task<T> task) {
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&out](T r) { out = std::move(r); });
    loop.runUntilIdle();
    EXPECT_TRUE(out) << "did not finish";
    return std::move(*out);
  }
  // Imports n distinct codes and pushes them under the key that is current now; a later newEpoch
  // is what turns them into old items.
  void addAndPush(int n) {
    std::vector<VaultOTPDraft> drafts;
    for (int i = 0; i < n; ++i) drafts.push_back(draft("Issuer " + std::to_string(i), secretFor(i)));
    ASSERT_TRUE(mac.store->importCodes(drafts));
    loop.runUntilIdle();
    SyncItems items(session(), mac.store);
    auto pushed = run(items.push());
    ASSERT_FALSE(pushed.stopped) << pushed.stopped->description();
  }
  // Adopts a random key one epoch higher and returns that epoch. The service's rows keep their
  // former epoch until a rotation seals them again.
  std::uint32_t newEpoch() {
    const auto next = mac.store->key()->epoch() + 1;
    EXPECT_TRUE(await([&](VaultStore::Done d) { mac.store->adoptNewEpoch(*VaultKey::make(next, randomData(32)), d); }));
    return next;
  }
  // Makes a new run object each time, so whatever a second call resumes from comes from the store
  // and not from the run before.
  SyncRotationResult rotate(int maxPages = kSyncRotationPagesDefault,
                            std::vector<SyncRotationProgress>* progress = nullptr) {
    SyncRotationRun r(session(), mac.store);
    r.maxPages = maxPages;
    if (progress) r.progress = [progress](const SyncRotationProgress& p) { progress->push_back(p); };
    return run(r.run());
  }
  std::size_t rowsBelow(std::uint32_t epoch) {
    std::size_t n = 0;
    // The comparison adds 1 for each row that is still under an older key.
    for (const auto& row : standIn.allRows()) n += row.epoch < epoch;
    return n;
  }
};
#pragma GCC diagnostic pop

TEST_F(SyncRotationTest, EveryOldItemIsSealedAgainOverSeveralPages) {
  addAndPush(250);
  const auto E = newEpoch();
  std::vector<SyncRotationProgress> progress;
  auto result = rotate(kSyncRotationPagesDefault, &progress);
  EXPECT_EQ(result, (SyncRotationResult{true, 250, 250, {}, std::nullopt}))
      << (result.stopped ? result.stopped->description() : "");
  EXPECT_EQ(rowsBelow(E), 0u);
  EXPECT_EQ(standIn.rowCount(), 250u);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), (SyncRotationProgress{0, 250}));
  EXPECT_EQ(progress.back(), (SyncRotationProgress{250, 250}));
  auto pages = standIn.sentTo("GET", "/v1/items/old");
  // 250 items at 100 a page need three reads, 100, 100 and 50, and a closing request with limit=1
  // checks that none is left: at least four.
  ASSERT_GE(pages.size(), 4u);
  EXPECT_EQ(pages[0].path, "/v1/items/old?below=" + std::to_string(E) + "&limit=100");
  EXPECT_EQ(pages.back().path, "/v1/items/old?below=" + std::to_string(E) + "&limit=1");
  EXPECT_TRUE(std::ranges::find(syncLog, "Halvo Codes: rotation resumed (epoch " + std::to_string(E) + ", 0/250)") !=
              syncLog.end());
  // The rotation state in the cache exists only while a rotation is unfinished.
  EXPECT_FALSE(mac.store->cache()->rotation);

  // The other Mac, once it holds the new key, reads every item.
  auto again = rotate();
  EXPECT_TRUE(again.finished);
  EXPECT_EQ(again.total, 0);
}

TEST_F(SyncRotationTest, ABoundedRunStopsAfterItsPagesAndTheNextGoesOn) {
  addAndPush(250);
  const auto E = newEpoch();
  auto first = rotate(2);
  // Using up the page limit is neither an end nor a failure, so both flags stay off.
  EXPECT_FALSE(first.finished);
  EXPECT_FALSE(first.stopped);
  EXPECT_EQ(first.total, 250);
  // Two pages of 100 are done, which leaves 250 - 200 = 50.
  EXPECT_EQ(rowsBelow(E), 50u);
  auto second = rotate(2);
  // The count covers the whole rotation, not this run: it goes on from 200 and ends at 250.
  EXPECT_EQ(second, (SyncRotationResult{true, 250, 250, {}, std::nullopt}))
      << (second.stopped ? second.stopped->description() : "");
  EXPECT_TRUE(std::ranges::find(syncLog, "Halvo Codes: rotation resumed (epoch " + std::to_string(E) + ", 200/250)") !=
              syncLog.end());

  // A run of no pages still asks once and writes its line.
  const auto before = standIn.sent().size();
  // One more epoch makes all 250 items old again.
  newEpoch();
  auto none = rotate(0);
  EXPECT_FALSE(none.finished);
  EXPECT_EQ(none.total, 250);
  // The single request is the one that learns the total.
  EXPECT_EQ(standIn.sent().size(), before + 1);
}

TEST_F(SyncRotationTest, AnItemThatWillNotOpenEndsRotationIncompleteUnderItsOldKey) {
  addAndPush(3);
  const auto oldEpoch = mac.store->key()->epoch();
  auto rows = standIn.allRows();
  // Damaged while the item is still under the old key, so the rotation downloads it and cannot
  // open it.
  standIn.corruptBlob(rows[1].itemId);
  const auto E = newEpoch();
  auto result = rotate();
  EXPECT_FALSE(result.finished);
  // An item that will not open is listed as a problem and does not stop the run; the other two are
  // still sealed again, so done is 2 of 3.
  EXPECT_FALSE(result.stopped) << result.stopped->description();
  EXPECT_EQ(result.total, 3);
  EXPECT_EQ(result.done, 2);
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.problems[0], SyncFailure::rotationIncomplete(rows[1].itemId, oldEpoch));
  EXPECT_EQ(rowsBelow(E), 1u);
  // The old key has to stay, because one row on the service is still sealed under it.
  EXPECT_TRUE(mac.store->keysByEpoch().contains(oldEpoch));
}

TEST_F(SyncRotationTest, AFailedPushCountsAnAttemptForEveryRowOfThePage) {
  addAndPush(2);
  newEpoch();
  // Refuses the next push only, so the second rotate below gets through.
  standIn.refuseNextOn("POST", "/v1/items", 503, R"({"error":"server_error"})");
  auto result = rotate();
  ASSERT_TRUE(result.stopped);
  EXPECT_FALSE(result.finished);
  const auto& rotation = mac.store->cache()->rotation;
  ASSERT_TRUE(rotation);
  EXPECT_EQ(rotation->runs, 1);
  // Both rows were on the page that failed, so each has its own count of 1.
  ASSERT_EQ(rotation->attempts.size(), 2u);
  for (const auto& [id, n] : rotation->attempts) EXPECT_EQ(n, 1);
  auto next = rotate();
  EXPECT_TRUE(next.finished) << (next.stopped ? next.stopped->description() : "");
}

TEST_F(SyncRotationTest, NoCurrentKeySendsNothing) {
  // This Mac has no vault set up and so no key to seal with; the run returns an empty result
  // before any request.
  StoreMac fresh;
  auto store = VaultStore::make(fresh.deps(clock, loop));
  SyncRotationRun r(session(), store);
  EXPECT_EQ(run(r.run()), SyncRotationResult{});
  EXPECT_TRUE(standIn.sent().empty());
}

TEST_F(SyncRotationTest, TheOldItemsPageIsCheckedRowByRow) {
  addAndPush(2);
  auto rows = standIn.allRows();
  // Takes a real row and changes its epoch and seq, so that the case's one fault is the only thing
  // wrong with it.
  auto row = [&](std::size_t i, std::uint32_t epoch, std::uint64_t seq) {
    SyncItemRow r{rows[i], seq, 0};
    r.row.epoch = epoch;
    return r.json().encodedString();
  };
  // The server's order is by base64url text.
  std::vector<std::size_t> order{0, 1};
  // The text order can differ from the byte order: six bits of value 62 become "-", which sorts
  // before the "A" that stands for 0.
  if (!(base64URLEncode(rows[0].itemId) < base64URLEncode(rows[1].itemId))) order = {1, 0};
  // No reason means the page is accepted. The scan asks for items below epoch 3, so epochs 1 and 2
  // pass and 3 does not; the ids must strictly rise, so a repeated id fails like a wrong order.
  struct Row {
    std::string body;
    std::optional<std::string> reason;
  } cases[] = {
      {R"({"items":[],"total":0,"more":false})", std::nullopt},
      {R"({"items":[],"total":-5,"more":false})", std::nullopt},
      {R"({"items":[],"total":"1","more":false})", "old items page shape"},
      {R"({"items":[],"total":1,"more":1})", "old items page shape"},
      {R"({"items":[)" + row(order[0], 3, 1) + R"(],"total":1,"more":false})", "old items row 0 malformed or not below 3"},
      {R"({"items":[)" + row(order[1], 1, 1) + "," + row(order[0], 1, 2) + R"(],"total":2,"more":false})",
       "old items not ordered by id at row 1"},
      {R"({"items":[)" + row(order[0], 1, 1) + "," + row(order[0], 1, 2) + R"(],"total":2,"more":false})",
       "old items not ordered by id at row 1"},
      {R"({"items":[)" + row(order[0], 1, 1) + "," + row(order[1], 2, 2) + R"(],"total":2,"more":true})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    standIn.refuseNextOn("GET", "/v1/items/old", 200, c.body);
    auto page = run(oldItemsPage(session(), 3, Bytes(16, 0xfb), 100));
    if (!c.reason) {
      ASSERT_TRUE(page) << page.error().description();
      // The page that says -5 is accepted, yet its total never comes out negative.
      EXPECT_GE(page->total, 0);
      continue;
    }
    ASSERT_FALSE(page);
    // The error carries status 200: the call itself succeeded and only the page was refused.
    EXPECT_EQ(page.error(), session().failure(SyncCallResult::bad(200, *c.reason), "rotation scan failed", 120));
  }
  EXPECT_EQ(standIn.sentTo("GET", "/v1/items/old").back().path,
            "/v1/items/old?below=3&limit=100&after=" + base64URLEncode(Bytes(16, 0xfb)));
  // 16 bytes are 128 bits, which take 22 characters of six bits without padding. The byte 0xfb
  // repeated encodes as "-_v7", so both characters special to base64url appear in the path.
  EXPECT_EQ(base64URLEncode(Bytes(16, 0xfb)).size(), 22u);
}

}  // namespace
