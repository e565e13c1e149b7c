/*
 * Translates what the vault store says into what the codes feature shows: codesVaultState turns a
 * status into a state, and codesFailure turns a refused operation into a failure. Both are plain
 * switches without state of their own. They overlap in the statuses that make the vault
 * unavailable, which codesFailure meets again inside a notReady refusal, so a failure changed for
 * one of these in one switch usually has to change in the other too.
 */
#include "codes/CodesVaultFailures.hpp"

#include <string>

namespace halvo {

using F = CodesFailure;

CodesVaultState codesVaultState(const VaultStoreStatus& status, const std::function<bool()>& hasStoredCodes) {
  using S = VaultStoreStatus::Case;
  using K = CodesVaultState::Kind;
  // Unavailable is the one state built here that carries a failure; the others leave it empty.
  auto unavailable = [](CodesFailure f) { return CodesVaultState{K::unavailable, std::move(f)}; };
  switch (status.kind) {
    case S::keychainFailed:
      return unavailable(F::unexpected("keychain refused", "OSStatus " + std::to_string(status.status)));
    case S::otherAccount: return unavailable(F::otherAccount(status.maskedEmail, status.accountHash));
    case S::storeUnreadable: return unavailable(F::storeUnreadable(status.why, status.setAsideAs));
    case S::loading:
      // An empty function counts as no stored codes, so a loading store then shows as notSetUp.
      return {hasStoredCodes && hasStoredCodes() ? K::loading : K::notSetUp, std::nullopt};
    case S::notSetUp: return {K::notSetUp, std::nullopt};
    case S::ready: return {K::ready, std::nullopt};
    case S::keychainLocked: return unavailable(F::of(F::Kind::keychainLocked));
    case S::notSignedForKeychain: return unavailable(F::of(F::Kind::notSignedForKeychain));
    case S::keysMissing: return unavailable(F::of(F::Kind::keysMissing));
  }
  // Reached only by a kind outside the enumerators. With no default in the switch, a compiler can
  // warn when a new case is left out.
  return {K::loading, std::nullopt};
}

CodesFailure codesFailure(const VaultStoreError& e) {
  using C = VaultStoreError::Case;
  using S = VaultStoreStatus::Case;
  switch (e.kind) {
    case C::notReady:
      // The refusal alone says only that the store was not ready, so the status it carries picks
      // the failure. Loading, notSetUp, ready and keychainFailed have no case here and are
      // reported through the status's description.
      switch (e.status.kind) {
        case S::otherAccount: return F::otherAccount(e.status.maskedEmail, e.status.accountHash);
        case S::storeUnreadable: return F::storeUnreadable(e.status.why, e.status.setAsideAs);
        case S::keychainLocked: return F::of(F::Kind::keychainLocked);
        case S::notSignedForKeychain: return F::of(F::Kind::notSignedForKeychain);
        case S::keysMissing: return F::of(F::Kind::keysMissing);
        default: return F::unexpected("codes not ready", e.status.description());
      }
    case C::notFound:
    case C::notInTrash: return F::unexpected("code not found", "item " + e.itemHash);
    case C::damaged: return F::itemDamaged(e.itemHash, e.text);
    case C::newerSchema: return F::newerSchema(e.itemHash, e.number, 1);
    case C::newerBlobVersion: return F::newerSchema(e.itemHash, e.version, 2);
    case C::invalid:
      // Only a refusal that names the "secret" key becomes invalidSetupKey; a refusal over another
      // key or rule keeps its description as an unexpected failure.
      if (e.itemError.kind == VaultItemError::Kind::invalid && e.itemError.key == "secret")
        return F::of(F::Kind::invalidSetupKey);
      return F::unexpected("code refused", e.itemError.description());
    case C::duplicate: return F::alreadyAdded(e.issuer);
    case C::heldChangeGone: return F::unexpected("held change gone", e.text + " of item " + e.itemHash);
    case C::revisionExhausted:
      return F::itemDamaged(e.itemHash, "revision " + std::to_string(e.revision) + " has no next revision");
    case C::clockExhausted: return F::clockAtEnd(e.number, e.logical);
    case C::busy:
      return F::unexpected("change refused",
                           e.text + " attempted while another codes change was prepared; nothing changed");
    case C::limitReached: return F::limitReached(e.number);
    case C::keychain:
      // A locked keychain and a missing entitlement give the same failures as the matching
      // statuses; other keychain results keep the keyring's description.
      switch (e.keyring.result.kind) {
        case KeyStoreWriteResult::Case::locked: return F::of(F::Kind::keychainLocked);
        case KeyStoreWriteResult::Case::missingEntitlement: return F::of(F::Kind::notSignedForKeychain);
        default: return F::unexpected("keychain refused", e.keyring.description());
      }
    case C::cacheWrite:
    case C::sealFailed: return F::unexpected("save failed", e.text);
    case C::accountRequired: return F::of(F::Kind::notSignedIn);
    case C::noSetupInProgress: return F::unexpected("setup refused", "no setup in progress");
    case C::notDuplicates: return F::unexpected("duplicates changed", "the group is no longer current");
  }
  return F::unexpected("change refused", e.description());
}

}  // namespace halvo
