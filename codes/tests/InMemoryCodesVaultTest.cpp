/*
 * Drives the in-memory vault on a manual clock: a task is spawned on the loop, the loop is run
 * until idle, and the result arrives through a callback. One test parks an add until it is
 * released; the other scripts failures for a plain call and for a task.
 */
#include <gtest/gtest.h>

#include "codes/InMemoryCodesVault.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using platform::ManualClock;
using platform::RunLoop;

// Stays empty if the loop goes idle before the task finishes, so a caller asserts it before
// looking inside.
template <class T>
std::optional<T> run(RunLoop& loop, platform::Task<T> task) {
  std::optional<T> out;
  platform::spawn(loop, std::move(task), [&](T v) { out = std::move(v); });
  loop.runUntilIdle();
  return out;
}

TEST(InMemoryCodesVaultTest, HeldOperationsWaitForRelease) {
  ManualClock clock;
  RunLoop loop(clock);
  InMemoryCodesVault vault;
  vault.holdAsync = true;
  std::optional<CodesVault::Result<std::string>> added;
  platform::spawn(loop, vault.add(CodesDraft::link("otpauth://totp/A?secret=JBFHX9CSUMMI2IFV"), false),
                  [&](CodesVault::Result<std::string> r) { added = std::move(r); });
  loop.runUntilIdle();
  // The loop is idle and there is still no result, so the add is parked in the vault.
  EXPECT_FALSE(added);
  EXPECT_EQ(vault.heldCount(), 1u);
  EXPECT_EQ(vault.release(), 1u);
  loop.runUntilIdle();
  ASSERT_TRUE(added && *added);
  EXPECT_EQ(vault.items().size(), 1u);
  EXPECT_EQ(vault.items()[0].id, **added);
}

TEST(InMemoryCodesVaultTest, ScriptedFailuresComeOnceThenAlways) {
  InMemoryCodesVault vault;
  vault.live = {InMemoryCodesVault::item("01", "GitHub")};
  auto locked = CodesFailure::of(CodesFailure::Kind::keychainLocked);
  // A queued failure is used up by one call: the first trash fails and leaves the item, the second
  // moves it. Both are counted in calls.
  vault.nextFailures["trash"].push_back(locked);
  EXPECT_EQ(vault.trash("01").error(), locked);
  EXPECT_EQ(vault.items().size(), 1u);
  EXPECT_TRUE(vault.trash("01"));
  EXPECT_EQ(vault.trashedItems().size(), 1u);
  EXPECT_EQ(vault.calls.size(), 2u);

  ManualClock clock;
  RunLoop loop(clock);
  vault.failures["exportCodes"] = CodesFailure::passphraseTooShort(12);
  auto exported = run(loop, vault.exportCodes(std::string("short")));
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->error().kind, CodesFailure::Kind::passphraseTooShort);
}

}  // namespace
}  // namespace halvo
