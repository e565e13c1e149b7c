#include "codes/CodesVaultFailures.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace halvo;
using F = CodesFailure;
using S = VaultStoreStatus::Case;
using K = CodesVaultState::Kind;

TEST(CodesVaultFailures, StatusGivesTheStateShown) {
  struct Case {
    VaultStoreStatus status;
    CodesVaultState state;
  };
  const Case cases[] = {
      {VaultStoreStatus::keychainFailed(-50), {K::unavailable, F::unexpected("keychain refused", "OSStatus -50")}},
      {VaultStoreStatus::otherAccount("j***@x.com", "ab12"), {K::unavailable, F::otherAccount("j***@x.com", "ab12")}},
      {VaultStoreStatus::storeUnreadable("bad sum", "cache-1.bad"),
       {K::unavailable, F::storeUnreadable("bad sum", "cache-1.bad")}},
      {VaultStoreStatus::of(S::notSetUp), {K::notSetUp, std::nullopt}},
      {VaultStoreStatus::of(S::ready), {K::ready, std::nullopt}},
      {VaultStoreStatus::of(S::keychainLocked), {K::unavailable, F::of(F::Kind::keychainLocked)}},
      {VaultStoreStatus::of(S::notSignedForKeychain), {K::unavailable, F::of(F::Kind::notSignedForKeychain)}},
      {VaultStoreStatus::of(S::keysMissing), {K::unavailable, F::of(F::Kind::keysMissing)}},
  };
  int asked = 0;
  auto hasCodes = [&asked] {
    ++asked;
    return true;
  };
  for (const auto& c : cases) EXPECT_EQ(codesVaultState(c.status, hasCodes), c.state) << c.status.description();
  EXPECT_EQ(asked, 0) << "the cache file is asked for only while loading";

  const auto loading = VaultStoreStatus::of(S::loading);
  EXPECT_EQ(codesVaultState(loading, [] { return true; }).kind, K::loading);
  EXPECT_EQ(codesVaultState(loading, [] { return false; }).kind, K::notSetUp);
}

TEST(CodesVaultFailures, RefusalGivesItsFailure) {
  auto keyring = [](KeyStoreWriteResult r) { return VaultStoreError::keychain(VaultKeyringError{"write key", r}); };
  const auto doneKeyring = VaultKeyringError{"write key", KeyStoreWriteResult::done()};
  struct Case {
    const char* name;
    VaultStoreError error;
    CodesFailure failure;
  };
  const Case cases[] = {
      {"other account", VaultStoreError::notReady(VaultStoreStatus::otherAccount("m", "h")), F::otherAccount("m", "h")},
      {"locked", VaultStoreError::notReady(VaultStoreStatus::of(S::keychainLocked)), F::of(F::Kind::keychainLocked)},
      {"ready race", VaultStoreError::notReady(VaultStoreStatus::of(S::ready)),
       F::unexpected("codes not ready", VaultStoreStatus::of(S::ready).description())},
      {"not found", VaultStoreError::notFound("ab12cd34"), F::unexpected("code not found", "item ab12cd34")},
      {"not in trash", VaultStoreError::notInTrash("ab12cd34"), F::unexpected("code not found", "item ab12cd34")},
      {"damaged", VaultStoreError::damaged("h", "bad tag"), F::itemDamaged("h", "bad tag")},
      {"newer schema", VaultStoreError::newerSchema("h", 3), F::newerSchema("h", 3, 1)},
      {"newer blob", VaultStoreError::newerBlobVersion("h", 4), F::newerSchema("h", 4, 2)},
      {"bad secret", VaultStoreError::invalid(VaultItemError::invalid("secret")), F::of(F::Kind::invalidSetupKey)},
      {"missing secret", VaultStoreError::invalid(VaultItemError::missing("secret")),
       F::unexpected("code refused", VaultItemError::missing("secret").description())},
      {"bad digits", VaultStoreError::invalid(VaultItemError::invalid("digits")),
       F::unexpected("code refused", VaultItemError::invalid("digits").description())},
      {"duplicate", VaultStoreError::duplicate(Bytes(16, 1), "Bank"), F::alreadyAdded("Bank")},
      {"held change", VaultStoreError::heldChangeGone("h", "issuer"),
       F::unexpected("held change gone", "issuer of item h")},
      {"revision", VaultStoreError::revisionExhausted("h", 7), F::itemDamaged("h", "revision 7 has no next revision")},
      {"clock", VaultStoreError::clockExhausted(5, 6), F::clockAtEnd(5, 6)},
      {"busy", VaultStoreError::busy("add"),
       F::unexpected("change refused", "add attempted while another codes change was prepared; nothing changed")},
      {"limit", VaultStoreError::limitReached(5000), F::limitReached(5000)},
      {"keychain locked", keyring(KeyStoreWriteResult::locked()), F::of(F::Kind::keychainLocked)},
      {"keychain unsigned", keyring(KeyStoreWriteResult::missingEntitlement()), F::of(F::Kind::notSignedForKeychain)},
      {"keychain done", keyring(KeyStoreWriteResult::done()),
       F::unexpected("keychain refused", doneKeyring.description())},
      {"cache write", VaultStoreError::cacheWrite("disk full"), F::unexpected("save failed", "disk full")},
      {"account", VaultStoreError::make(VaultStoreError::Case::accountRequired), F::of(F::Kind::notSignedIn)},
      {"no setup", VaultStoreError::make(VaultStoreError::Case::noSetupInProgress),
       F::unexpected("setup refused", "no setup in progress")},
      {"not duplicates", VaultStoreError::make(VaultStoreError::Case::notDuplicates),
       F::unexpected("duplicates changed", "the group is no longer current")},
  };
  for (const auto& c : cases) EXPECT_EQ(codesFailure(c.error), c.failure) << c.name;
}
