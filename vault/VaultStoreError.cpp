/*
 * Turns store statuses, store errors and opening failures into one-line texts, and compares store
 * errors. Each switch selects on kind and touches only the members that belong to that case. Texts
 * nest: a notReady error appends the text of its status, while invalid and keychain hand over to
 * the error they wrap. A new case therefore needs a branch in the description and, for errors, one
 * in the comparison as well.
 */
#include "vault/VaultStoreError.hpp"

#include <string>

namespace halvo {

std::string VaultStoreStatus::description() const {
  switch (kind) {
    case Case::keychainFailed: return "keychain OSStatus " + std::to_string(status);
    case Case::otherAccount: return "another account (" + accountHash + ")";
    // Only the reason is printed; setAsideAs is left to callers that read the member.
    case Case::storeUnreadable: return "cache unreadable (" + why + ")";
    case Case::loading: return "loading";
    case Case::notSetUp: return "not set up";
    case Case::ready: return "ready";
    case Case::keychainLocked: return "keychain locked";
    case Case::notSignedForKeychain: return "not signed for the keychain";
    case Case::keysMissing: return "keys missing";
  }
  // Reached only when kind holds a value outside the enumerators.
  return "loading";
}

std::string VaultStoreError::description() const {
  switch (kind) {
    // A default-constructed error reads "not ready: loading", since both kinds start at those
    // values.
    case Case::notReady: return "not ready: " + status.description();
    case Case::notFound: return "item " + itemHash + " not found";
    case Case::notInTrash: return "item " + itemHash + " not in Recently deleted";
    case Case::damaged: return "item " + itemHash + " damaged: " + text;
    case Case::newerSchema: return "item " + itemHash + " schema " + std::to_string(number);
    // The uint8_t version is promoted to int by std::to_string, so version 2 prints as the digit 2
    // and not as a character.
    case Case::newerBlobVersion:
      return "item " + itemHash + " blob version " + std::to_string(version) + ", newer Halvo";
    case Case::invalid: return itemError.description();
    // Neither the existing item nor the issuer appears in the text, although equality compares
    // both.
    case Case::duplicate: return "duplicate";
    case Case::heldChangeGone: return "held change to " + text + " of item " + itemHash + " is gone";
    case Case::revisionExhausted:
      return "item " + itemHash + " at revision " + std::to_string(revision) + " has no next revision";
    case Case::clockExhausted:
      // For this case number holds the wall part of the clock.
      return "codes clock at its end (wall " + std::to_string(number) + ", logical " + std::to_string(logical) +
             "), no next stamp";
    case Case::busy: return "busy: " + text + " attempted during another change";
    case Case::limitReached: return "limit_items " + std::to_string(number);
    case Case::keychain: return keyring.description();
    case Case::cacheWrite: return "cache write: " + text;
    case Case::sealFailed: return "seal: " + text;
    case Case::accountRequired: return "no account signed in";
    case Case::noSetupInProgress: return "no setup in progress";
    case Case::notDuplicates: return "not a current duplicate group";
  }
  return "unexpected error";
}

// Once the kinds match, only the members used by that kind decide. Two damaged errors with the
// same hash and detail are equal even if their number differs.
bool VaultStoreError::operator==(const VaultStoreError& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    // The status comparison covers all of its members, including the masked e-mail that the text
    // omits.
    case Case::notReady: return status == o.status;
    case Case::notFound:
    case Case::notInTrash: return itemHash == o.itemHash;
    case Case::damaged:
    case Case::heldChangeGone: return itemHash == o.itemHash && text == o.text;
    case Case::newerSchema: return itemHash == o.itemHash && number == o.number;
    case Case::newerBlobVersion: return itemHash == o.itemHash && version == o.version;
    case Case::invalid: return itemError == o.itemError;
    case Case::duplicate: return existing == o.existing && issuer == o.issuer;
    case Case::revisionExhausted: return itemHash == o.itemHash && revision == o.revision;
    case Case::clockExhausted: return number == o.number && logical == o.logical;
    case Case::limitReached: return number == o.number;
    case Case::keychain: return keyring == o.keyring;
    case Case::busy:
    case Case::cacheWrite:
    case Case::sealFailed: return text == o.text;
    // These cases carry no data, so a matching kind is enough.
    case Case::accountRequired:
    case Case::noSetupInProgress:
    case Case::notDuplicates: return true;
  }
  return true;
}

std::string vaultErrorText(const VaultOpenFailure& failure) {
  if (auto* blob = std::get_if<VaultBlobError>(&failure)) return blob->description();
  if (auto* item = std::get_if<VaultItemError>(&failure)) return item->description();
  // With the two other alternatives ruled out, std::get finds the delete-auth error. Only this
  // kind gets a prefix.
  return "delete-auth " + std::get<VaultDeleteAuthError>(failure).description();
}

}  // namespace halvo
