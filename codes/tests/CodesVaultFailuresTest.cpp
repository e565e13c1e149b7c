/*
 * Checks how two results of the vault store are translated for the codes side: codesVaultState
 * turns a VaultStoreStatus into a state, and codesFailure turns a VaultStoreError into a
 * CodesFailure. Both tests walk a table and compare whole values, so the detail texts have to
 * match as well as the kind. The two translations meet in notReady, an error that carries a
 * status: another account or a locked keychain gives the same failure whether it comes as a status
 * or as a refused change.
 */
#include "codes/CodesVaultFailures.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace halvo;
using VaultFailure = CodesFailure;
using VaultCase = VaultStoreStatus::Case;
using VaultKind = CodesVaultState::Kind;

TEST(CodesVaultFailures, StatusGivesTheStateShown) {
  struct Case {
    VaultStoreStatus status;
    CodesVaultState state;
  };
  // The failure is empty for notSetUp and ready and filled in for the unavailable rows. Details
  // are carried over: a keychain result of -50 becomes the text "OSStatus -50", and both texts of
  // otherAccount and storeUnreadable pass through unchanged.
  const Case cases[] = {
      {VaultStoreStatus::keychainFailed(-50), {VaultKind::unavailable, VaultFailure::unexpected("keychain refused", "OSStatus -50")}},
      {VaultStoreStatus::otherAccount("j***@x.com", "ab12"), {VaultKind::unavailable, VaultFailure::otherAccount("j***@x.com", "ab12")}},
      {VaultStoreStatus::storeUnreadable("bad sum", "cache-1.bad"),
       {VaultKind::unavailable, VaultFailure::storeUnreadable("bad sum", "cache-1.bad")}},
      {VaultStoreStatus::of(VaultCase::notSetUp), {VaultKind::notSetUp, std::nullopt}},
      {VaultStoreStatus::of(VaultCase::ready), {VaultKind::ready, std::nullopt}},
      {VaultStoreStatus::of(VaultCase::keychainLocked), {VaultKind::unavailable, VaultFailure::of(VaultFailure::Kind::keychainLocked)}},
      {VaultStoreStatus::of(VaultCase::notSignedForKeychain), {VaultKind::unavailable, VaultFailure::of(VaultFailure::Kind::notSignedForKeychain)}},
      {VaultStoreStatus::of(VaultCase::keysMissing), {VaultKind::unavailable, VaultFailure::of(VaultFailure::Kind::keysMissing)}},
  };
  // Counts the calls, because the returned state can't show whether the callback was consulted.
  int asked = 0;
  auto hasCodes = [&asked] {
    ++asked;
    return true;
  };
  for (const auto& c : cases) EXPECT_EQ(codesVaultState(c.status, hasCodes), c.state) << c.status.description();
  EXPECT_EQ(asked, 0) << "the cache file is asked for only while loading";

  // While loading, the callback's answer picks the state: true stays loading, and false gives
  // notSetUp at once.
  const auto loading = VaultStoreStatus::of(VaultCase::loading);
  EXPECT_EQ(codesVaultState(loading, [] { return true; }).kind, VaultKind::loading);
  EXPECT_EQ(codesVaultState(loading, [] { return false; }).kind, VaultKind::notSetUp);
}

TEST(CodesVaultFailures, RefusalGivesItsFailure) {
  // Wraps a key store result as a store error. The action text is fixed, so the rows built with it
  // differ in the result alone.
  auto keyring = [](KeyStoreWriteResult r) { return VaultStoreError::keychain(VaultKeyringError{"write key", r}); };
  // Kept outside the table because the expected detail is this error's own description. A result
  // of done matches no specific failure, so it falls to unexpected.
  const auto doneKeyring = VaultKeyringError{"write key", KeyStoreWriteResult::done()};
  struct Case {
    const char* name;
    VaultStoreError error;
    CodesFailure failure;
  };
  // Errors with no failure of their own become unexpected, with a short title and a detail. Close
  // neighbours can part ways: an invalid secret is invalidSetupKey, while a missing secret or
  // invalid digits are unexpected. Others merge: notFound and notInTrash give the same failure,
  // and an item with no next revision counts as damaged. Both version errors become newerSchema,
  // but the last number differs, 1 for a schema and 2 for a blob version. A notReady that carries
  // the status ready keeps that status's description as its detail.
  const Case cases[] = {
      {"other account", VaultStoreError::notReady(VaultStoreStatus::otherAccount("m", "h")), VaultFailure::otherAccount("m", "h")},
      {"locked", VaultStoreError::notReady(VaultStoreStatus::of(VaultCase::keychainLocked)), VaultFailure::of(VaultFailure::Kind::keychainLocked)},
      {"ready race", VaultStoreError::notReady(VaultStoreStatus::of(VaultCase::ready)),
       VaultFailure::unexpected("codes not ready", VaultStoreStatus::of(VaultCase::ready).description())},
      {"not found", VaultStoreError::notFound("ab12cd34"), VaultFailure::unexpected("code not found", "item ab12cd34")},
      {"not in trash", VaultStoreError::notInTrash("ab12cd34"), VaultFailure::unexpected("code not found", "item ab12cd34")},
      {"damaged", VaultStoreError::damaged("h", "bad tag"), VaultFailure::itemDamaged("h", "bad tag")},
      {"newer schema", VaultStoreError::newerSchema("h", 3), VaultFailure::newerSchema("h", 3, 1)},
      {"newer blob", VaultStoreError::newerBlobVersion("h", 4), VaultFailure::newerSchema("h", 4, 2)},
      {"bad secret", VaultStoreError::invalid(VaultItemError::invalid("secret")), VaultFailure::of(VaultFailure::Kind::invalidSetupKey)},
      {"missing secret", VaultStoreError::invalid(VaultItemError::missing("secret")),
       VaultFailure::unexpected("code refused", VaultItemError::missing("secret").description())},
      {"bad digits", VaultStoreError::invalid(VaultItemError::invalid("digits")),
       VaultFailure::unexpected("code refused", VaultItemError::invalid("digits").description())},
      {"duplicate", VaultStoreError::duplicate(Bytes(16, 1), "Bank"), VaultFailure::alreadyAdded("Bank")},
      {"held change", VaultStoreError::heldChangeGone("h", "issuer"),
       VaultFailure::unexpected("held change gone", "issuer of item h")},
      {"revision", VaultStoreError::revisionExhausted("h", 7), VaultFailure::itemDamaged("h", "revision 7 has no next revision")},
      {"clock", VaultStoreError::clockExhausted(5, 6), VaultFailure::clockAtEnd(5, 6)},
      {"busy", VaultStoreError::busy("add"),
       VaultFailure::unexpected("change refused", "add attempted while another codes change was prepared; nothing changed")},
      {"limit", VaultStoreError::limitReached(5000), VaultFailure::limitReached(5000)},
      {"keychain locked", keyring(KeyStoreWriteResult::locked()), VaultFailure::of(VaultFailure::Kind::keychainLocked)},
      {"keychain unsigned", keyring(KeyStoreWriteResult::missingEntitlement()), VaultFailure::of(VaultFailure::Kind::notSignedForKeychain)},
      {"keychain done", keyring(KeyStoreWriteResult::done()),
       VaultFailure::unexpected("keychain refused", doneKeyring.description())},
      {"cache write", VaultStoreError::cacheWrite("disk full"), VaultFailure::unexpected("save failed", "disk full")},
      {"account", VaultStoreError::make(VaultStoreError::Case::accountRequired), VaultFailure::of(VaultFailure::Kind::notSignedIn)},
      {"no setup", VaultStoreError::make(VaultStoreError::Case::noSetupInProgress),
       VaultFailure::unexpected("setup refused", "no setup in progress")},
      {"not duplicates", VaultStoreError::make(VaultStoreError::Case::notDuplicates),
       VaultFailure::unexpected("duplicates changed", "the group is no longer current")},
  };
  // The row's name goes into the message, since many rows share the kind unexpected.
  for (const auto& c : cases) EXPECT_EQ(codesFailure(c.error), c.failure) << c.name;
}
