#include <gtest/gtest.h>

#include "codes/InMemoryCodesVault.hpp"
#include "codes/VaultCodesLookup.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using platform::OwnerCheck;
using Time = std::chrono::system_clock::time_point;

// Instants are whole seconds from one fixed base, so a window reads as plain offsets: noonPlus(5)
// lies inside the one from 0 to 30.
Time noonPlus(std::int64_t seconds) { return Time{std::chrono::seconds(1767182400 + seconds)}; }

// Declaration order matters: the loop is built on the clock, and the lock on the workspace, the
// owner and the loop, so those must stand above it.
struct VaultCodesLookupTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWorkspace workspace;
  platform::ScriptedOwnerAuthentication owner;
  bool asks = true;
  std::shared_ptr<CodesLock> lock = CodesLock::make(
      {[this] { return asks; },
       [this](std::string reason) {
         return CodesLock::liveAuthenticate(owner, [](const std::string&) {}, std::move(reason));
       },
       [this] { return clock.wallNow(); }, [](const std::string&) {}},
      workspace.sessionEvents(), loop);
  std::shared_ptr<InMemoryCodesVault> vault = std::make_shared<InMemoryCodesVault>();
  // The lookup reads this pointer, not `vault`. Resetting it plays a program without a vault while
  // the test keeps its own hold on the object.
  std::shared_ptr<CodesVault> registered = vault;
  VaultCodesLookup lookup{[this] { return registered; }, lock};

  void SetUp() override {
    auto totp = InMemoryCodesVault::item("aa", "GitHub", "me");
    totp.mark = 3;
    auto hotp = InMemoryCodesVault::item("bb", "Bank");
    hotp.kind = CodesItemKind::hotp;
    // A counter code has no time window, so the period goes here and the reading for "bb" below
    // carries no end or period either.
    hotp.period.reset();
    hotp.mark = 10;
    auto damaged = InMemoryCodesVault::item("cc", "");
    damaged.problem = CodesItem::Problem::damaged;
    auto trashed = InMemoryCodesVault::item("dd", "Old");
    trashed.trashedAt = Time{};
    vault->live = {totp, hotp, damaged, trashed};
    // The window is given by its end and length: ending at 30 and lasting 30 seconds, it starts at
    // 0, which is the start the tests expect.
    vault->readings["aa"] = CodesReading{"123456", "654321", noonPlus(30), 30};
    vault->readings["bb"] = CodesReading{"755224", std::nullopt, std::nullopt, std::nullopt};
  }

  // The owner's answer is scripted before the unlock is spawned, so one run of the loop completes
  // it. A failed ASSERT leaves this helper but not the test that called it.
  void unlock() {
    owner.script(OwnerCheck::allowed());
    std::optional<bool> allowed;
    platform::spawn(loop, unlockCodes(lock, [&](bool ok) { allowed = ok; }));
    loop.runUntilIdle();
    ASSERT_EQ(allowed, true);
  }
};

TEST_F(VaultCodesLookupTest, ItemsAreTheCodesThatOpenedOutsideTheTrashWithTheirHues) {
  auto items = lookup.items();
  // Four items went in; the damaged and the trashed one are left out. Of the two that stay, mark 3
  // gives "pink" and mark 10 gives no hue.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (CodesLookupItem{"aa", "GitHub", "GitHub", "me", std::nullopt, "pink", true}));
  EXPECT_EQ(items[1].id, "bb");
  EXPECT_EQ(items[1].hue, std::nullopt);
  EXPECT_FALSE(items[1].isTimeBased);
  // Listed while locked: names only.
  EXPECT_FALSE(lock->isUnlocked());
}

TEST_F(VaultCodesLookupTest, ALockedLookupNeverHandsOutACode) {
  EXPECT_EQ(lookup.code("aa", noonPlus(5)), std::nullopt);
  unlock();
  EXPECT_EQ(lookup.code("aa", noonPlus(5)), (CodesLookupCode{"123456", noonPlus(0), noonPlus(30)}));
  // With asking off, a lock that was just hidden still lets the code through.
  asks = false;
  lock->hide("test");
  EXPECT_TRUE(lookup.code("aa", noonPlus(5)));
}

TEST_F(VaultCodesLookupTest, HOTPMissingAndUnreadyVaultsGiveNoCode) {
  // Asking is off, so the lock can't be what holds these codes back: the counter kind, the unknown
  // id and the vault's state must do it.
  asks = false;
  EXPECT_EQ(lookup.code("bb", noonPlus(5)), std::nullopt);
  EXPECT_EQ(lookup.code("zz", noonPlus(5)), std::nullopt);
  for (auto kind : {CodesVaultState::Kind::loading, CodesVaultState::Kind::notSetUp, CodesVaultState::Kind::unavailable}) {
    // `live` and `readings` still hold their entries here, so the empty answers come from the
    // state alone.
    vault->vaultState = {kind, std::nullopt};
    EXPECT_TRUE(lookup.items().empty());
    EXPECT_EQ(lookup.code("aa", noonPlus(5)), std::nullopt);
  }
  registered.reset();
  EXPECT_TRUE(lookup.items().empty());
}

TEST(LookupCodeTest, OnlyTimeBasedReadingsWithAWindowBecomeCodes) {
  const CodesReading full{"123456", "654321", noonPlus(30), 30};
  EXPECT_EQ(lookupCode(full, CodesItemKind::totp), (CodesLookupCode{"123456", noonPlus(0), noonPlus(30)}));
  EXPECT_EQ(lookupCode(full, CodesItemKind::hotp), std::nullopt);
  EXPECT_EQ(lookupCode(std::nullopt, CodesItemKind::totp), std::nullopt);
  // The start is the end less the period, so a reading without an end has no window to give,
  // whatever its time-based kind.
  auto noEnd = full;
  noEnd.validUntil.reset();
  EXPECT_EQ(lookupCode(noEnd, CodesItemKind::steam), std::nullopt);
  auto zero = full;
  // A zero period would make start and end the same instant, and such an empty window yields no
  // code.
  zero.period = 0;
  EXPECT_EQ(lookupCode(zero, CodesItemKind::totp), std::nullopt);
}

// No answer is scripted, so the first unlock stays waiting. The second must end with false by
// itself, without queueing a prompt or settling the first.
TEST_F(VaultCodesLookupTest, AnUnlockWhileAPromptIsUpAnswersFalseAtOnce) {
  std::optional<bool> first, second;
  platform::spawn(loop, unlockCodes(lock, [&](bool ok) { first = ok; }));
  loop.runUntilIdle();
  ASSERT_EQ(owner.waiting(), 1u);
  platform::spawn(loop, unlockCodes(lock, [&](bool ok) { second = ok; }));
  loop.runUntilIdle();
  EXPECT_EQ(second, false);
  EXPECT_FALSE(first);
  ASSERT_TRUE(owner.answer(OwnerCheck::wrongPassword()));
  loop.runUntilIdle();
  EXPECT_EQ(first, false);
}

TEST(SecretCodePasteboardTest, CopiesUnderTheCodesAreaAndReportsRefusals) {
  auto pasteboard = std::make_shared<MemoryCodesSecretPasteboard>();
  SecretCodePasteboard codes([&] { return pasteboard; });
  EXPECT_TRUE(codes.copy("123456"));
  EXPECT_EQ(pasteboard->copies, (std::vector<MemoryCodesSecretPasteboard::Copy>{{"123456", "Codes"}}));
  pasteboard->outcome = CodesSecretPasteboard::Outcome::refused;
  EXPECT_FALSE(codes.copy("654321"));
  // A callable that returns no pasteboard counts as a refusal: copy answers false.
  SecretCodePasteboard none([] { return std::shared_ptr<CodesSecretPasteboard>(); });
  EXPECT_FALSE(none.copy("123456"));
}

}  // namespace
}  // namespace halvo
