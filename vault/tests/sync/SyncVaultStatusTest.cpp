// The vault status read member by member, and a reset by e-mail against the stand-in
// service: the e-mail asked for and shown in the status with its execution time, asked
// again while it waits, cancelled from a Mac of the vault; one-shot requests kept and
// resent under their op id until the service has dealt with them.
#include <gtest/gtest.h>

#include "vault/sync/SyncFlightGate.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/SyncVaultStatus.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

using testing::SyncMac;
using testing::SyncStandIn;

TEST(SyncVaultStatusReader, EachMember) {
  const std::string id = base64URLEncode(Bytes(16, 1)), hash = base64URLEncode(Bytes(32, 2));
  // The defaults make a valid active answer, so each case below changes one part of it and a
  // refusal can be put down to that part.
  auto active = [&](std::string extra, std::string epoch = "2", std::string live = "[1,2]") {
    return R"({"state":"active","vaultId":")" + id + R"(","head":{"seq":4,"hash":")" + hash + R"("},"epoch":)" + epoch +
           R"(,"liveEpochs":)" + live + extra + "}";
  };
  // The parse result is dereferenced unchecked, so the texts here must be well-formed JSON; what
  // is wrong in them is their shape.
  auto read = [](const std::string& text) { return SyncVaultStatus::fromJSON(*VaultJSON::parse(text)); };
  // The id "x" is no 16-byte vault id, and in state none that is not held against the answer.
  auto none = read(R"({"state":"none","vaultId":"x"})");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->kind, SyncVaultStatus::Case::none);

  // Rows comes to 5: the count -3 and the text "x" add nothing, and neither makes the whole status
  // fail.
  auto full = read(active(R"(,"epochCounts":{"1":5,"2":-3,"3":"x"},"awaitingRotation":true,"recovering":{"until":9},)"
                          R"("pendingReset":{"requestedAt":7,"executeAt":8})"));
  ASSERT_TRUE(full && full->active);
  EXPECT_EQ(full->active->rows, 5);
  EXPECT_EQ(full->active->liveEpochs, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(full->active->awaitingRotation);
  EXPECT_EQ(full->active->recoveringUntil, 9);
  EXPECT_EQ(full->active->pendingReset, (SyncPendingReset{7, 8}));
  EXPECT_EQ(full->active->head.seq, 4u);

  // A pending reset needs its requestedAt. With that alone it is kept without an execution time;
  // with executeAt alone it is dropped, while the status around it still reads. Absent epochCounts
  // give 0 rows.
  auto bare = read(active(R"(,"pendingReset":{"requestedAt":7})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->active->rows, 0);
  EXPECT_EQ(bare->active->pendingReset, (SyncPendingReset{7, std::nullopt}));
  EXPECT_FALSE(read(active(R"(,"pendingReset":{"executeAt":7})"))->active->pendingReset);
  // An empty list of live epochs is accepted; a bad entry in the list is not.
  EXPECT_TRUE(read(active("", "1", "[]")));

  // Epochs run from 1 to 4294967295, for the current one and for the live ones alike. 4294967296
  // is 2^32 and would wrap to 0 in 32 bits, so it has to be refused before any narrowing.
  for (const auto& [epoch, live] : std::vector<std::pair<std::string, std::string>>{
           {"0", "[1]"}, {"1", "[0]"}, {"1", "[-1]"}, {"1", "[4294967296]"}, {"1", R"(["1"])"}, {"4294967296", "[1]"}}) {
    SCOPED_TRACE(epoch + " " + live);
    EXPECT_FALSE(read(active("", epoch, live)));
  }
  auto reset = read(R"({"state":"reset","vaultId":")" + id + R"(","resetSigned":true,"resetAt":3})");
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->kind, SyncVaultStatus::Case::reset);
  EXPECT_TRUE(reset->resetSigned);
  // An id of 15 bytes is refused here, and so is a missing resetSigned, which is not taken as
  // false.
  EXPECT_FALSE(read(R"({"state":"reset","vaultId":")" + base64URLEncode(Bytes(15, 1)) + R"(","resetSigned":true,"resetAt":3})"));
  EXPECT_FALSE(read(R"({"state":"reset","vaultId":")" + id + R"(","resetAt":3})"));
  EXPECT_FALSE(read(R"({"state":"paused"})"));
  EXPECT_FALSE(read(R"([])"));
}

// Members are built in the order declared: the loop and the Mac take the clock, and both store
// names are made from a.deviceId, so they must stay below a.
struct SyncResetTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SyncStandIn server;
  SyncFlightGate gate;
  const Bytes vault = Bytes(16, 0xa1);
  SyncMac a{server, clock, vault, Bytes(16, 0x20), 0x31};
  KeyStoreName emailName = syncResetEmailName(testing::kSyncAccount, vault, a.deviceId);
  KeyStoreName cancelName = syncResetCancelName(testing::kSyncAccount, vault, a.deviceId);

  // Each test starts from a vault just created by this Mac. The gate is put into the session
  // before the first call runs, and a failed assertion here keeps the test body from running.
  void SetUp() override {
    a.session.gate = &gate;
    ASSERT_TRUE(testing::runSync(
        loop, createVault(a.session, vault, a.deviceId, a.keys, *VaultKey::make(1, Bytes(32, 0x4b)),
                          *SyncRecoveryMaterial::fromRecoveryKey(*RecoveryKey::fromSecret(Bytes(16, 0x5e))),
                          syncVaultCreationName(testing::kSyncAccount, vault, a.deviceId), a.tokenName())));
  }
  // Dereferences the result, so use it where the read must succeed; a test of a failing read calls
  // vaultStatus itself.
  SyncVaultStatus status() { return *testing::runSync(loop, vaultStatus(a.session)); }
};

TEST_F(SyncResetTest, TheEmailIsSentOnceShownWithItsTimeAndCancelledFromThisMac) {
  auto before = status();
  ASSERT_EQ(before.kind, SyncVaultStatus::Case::active);
  EXPECT_EQ(before.active->vaultId, vault);
  EXPECT_EQ(before.active->head.seq, 0u);
  EXPECT_FALSE(before.active->pendingReset);

  auto sent = testing::runSync(loop, requestResetEmail(a.session, emailName));
  ASSERT_TRUE(sent) << sent.error().description();
  EXPECT_EQ(*sent, (SyncResetEmailAnswer{"j***@example.com", false}));
  EXPECT_EQ(a.lines.back(), "Halvo Codes: reset email sent");
  // Once the service has answered, the kept request is gone from the store, so the next call
  // starts a request of its own.
  EXPECT_EQ(keyAnswer(a.store.read(emailName)).kind, KeyStoreResult<Bytes>::Case::notFound);
  auto waiting = status();
  ASSERT_TRUE(waiting.active->pendingReset);
  ASSERT_TRUE(waiting.active->pendingReset->executeAt);
  EXPECT_GT(*waiting.active->pendingReset->executeAt, waiting.active->pendingReset->requestedAt);

  // A second request while one waits is a success with alreadyPending set, not an error, and the
  // count of e-mails stays at 1.
  auto again = testing::runSync(loop, requestResetEmail(a.session, emailName));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->alreadyPending);
  EXPECT_EQ(a.lines.back(), "Halvo Codes: reset email not sent (a reset is already pending)");
  EXPECT_EQ(server.resetEmailsSent(), 1u);

  auto cancelled = testing::runSync(loop, cancelReset(a.session, cancelName, a.deviceId));
  ASSERT_TRUE(cancelled) << cancelled.error().description();
  EXPECT_TRUE(*cancelled);
  EXPECT_EQ(a.lines.back(), "Halvo Codes: reset cancelled (by device " + shortHashHex(a.deviceId) + ")");
  EXPECT_FALSE(status().active->pendingReset);
  // Cancelling with nothing pending also succeeds; the value false, and the other log line, tell
  // it from a real cancel.
  auto nothing = testing::runSync(loop, cancelReset(a.session, cancelName, a.deviceId));
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  EXPECT_EQ(a.lines.back(), "Halvo Codes: reset cancel sent, no reset was pending");
}

TEST_F(SyncResetTest, AServerErrorKeepsTheRequestForTheSameOpIdARefusalClearsIt) {
  server.refuseNextOn("POST", "/v1/reset/email", 503, R"({"error":"server_error"})");
  auto failed = testing::runSync(loop, requestResetEmail(a.session, emailName));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().what, "reset email refused");
  EXPECT_EQ(keyAnswer(a.store.read(emailName)).kind, KeyStoreResult<Bytes>::Case::found);
  ASSERT_TRUE(testing::runSync(loop, requestResetEmail(a.session, emailName)));
  auto posts = server.sentTo("POST", "/v1/reset/email");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].headers.at("halvo-op"), posts[1].headers.at("halvo-op"));
  EXPECT_EQ(posts[1].body, "{}");

  // A 409 is a final answer: the call fails as with the 503, but the stored request is removed, so
  // a later cancel does not repeat it.
  server.refuseNextOn("POST", "/v1/reset/cancel", 409, R"({"error":"request_state"})");
  auto refused = testing::runSync(loop, cancelReset(a.session, cancelName, a.deviceId));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().what, "reset cancel refused");
  EXPECT_TRUE(a.logged(refused.error().logLine()));
  EXPECT_EQ(keyAnswer(a.store.read(cancelName)).kind, KeyStoreResult<Bytes>::Case::notFound);

  // Without a vault the status says so; a broken answer is "vault state shape".
  server.refuseNextOn("GET", "/v1/vault", 200, R"({"state":"active"})");
  // The answer has status 200 and a known state but none of the members an active vault needs, so
  // the failure comes from reading the body.
  auto broken = testing::runSync(loop, vaultStatus(a.session));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), a.session.failure(SyncCallResult::bad(200, "vault state shape"), "vault read failed", 120));
}

}  // namespace
}  // namespace halvo
