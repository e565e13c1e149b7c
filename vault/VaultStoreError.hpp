/*
 * Both structs are flat tagged records: kind names the case, and a few of the members next to it
 * carry its data. The static factories start from a bare value of the case and fill in just those
 * members, leaving the rest at their defaults. An error can hold a whole status, which is how a
 * store that is not ready explains itself. Code that reads a member should check kind first, since
 * an unused member looks like an ordinary zero or empty string.
 */
#pragma once
// Where opening left the vault store, and the one error of every store operation, each
// with the one-line text that refusal lines carry.
#include <cstdint>
#include <string>
#include <variant>

#include "vault/CodesKeyStore.hpp"
#include "vault/VaultItemError.hpp"
#include "vault/VaultKeyring.hpp"

namespace halvo {

// Read the data members only under the kind noted beside each one. For any other kind they keep
// their defaults, so a status of 0 does not by itself mean that a keychain call succeeded.
struct VaultStoreStatus {
  enum class Case {
    keychainFailed, otherAccount, storeUnreadable, loading, notSetUp, ready, keychainLocked,
    notSignedForKeychain, keysMissing
  };
  // A status that nobody has set yet reads as loading, not as ready.
  Case kind = Case::loading;
  OSStatus status = 0;        // keychainFailed
  std::string maskedEmail;    // otherAccount
  std::string accountHash;    // otherAccount
  std::string why;            // storeUnreadable
  std::string setAsideAs;     // storeUnreadable

  // Enough by itself for cases without data, such as ready or keysMissing. For the others use the
  // named factory, or the data stays empty.
  static VaultStoreStatus of(Case c) {
    VaultStoreStatus v;
    v.kind = c;
    return v;
  }
  static VaultStoreStatus keychainFailed(OSStatus s) {
    auto v = of(Case::keychainFailed);
    v.status = s;
    return v;
  }
  // Takes two forms of the account: the masked e-mail is only stored, while the hash is the one
  // that description prints.
  static VaultStoreStatus otherAccount(std::string masked, std::string hash) {
    auto v = of(Case::otherAccount);
    v.maskedEmail = std::move(masked);
    v.accountHash = std::move(hash);
    return v;
  }
  static VaultStoreStatus storeUnreadable(std::string why, std::string setAsideAs) {
    auto v = of(Case::storeUnreadable);
    v.why = std::move(why);
    v.setAsideAs = std::move(setAsideAs);
    return v;
  }
  bool is(Case c) const { return kind == c; }
  // Never the masked e-mail.
  std::string description() const;
  // Compares every member, not just those of the current kind. This works because the factories
  // leave unrelated members at their defaults; a stray value in one would make two ready statuses
  // unequal.
  bool operator==(const VaultStoreStatus&) const = default;
};

// Several cases share a member to keep the record small in fields, so the meaning of text and
// number depends on kind. Adding a case means choosing its members here and naming the same ones
// in description and operator==.
struct VaultStoreError {
  enum class Case {
    notReady, notFound, notInTrash, damaged, newerSchema, newerBlobVersion, invalid, duplicate, heldChangeGone,
    revisionExhausted, clockExhausted, busy, limitReached, keychain, cacheWrite, sealFailed, accountRequired,
    noSetupInProgress, notDuplicates
  };
  Case kind = Case::notReady;
  VaultStoreStatus status;           // notReady
  std::string itemHash;              // notFound … revisionExhausted
  // Not shown for every case that sets it alike: it is a detail for damaged, a field name for
  // heldChangeGone and an operation name for busy.
  std::string text;                  // damaged detail, heldChangeGone field, busy op, cacheWrite, sealFailed
  std::int64_t number = 0;           // newerSchema schema, limitReached, clockExhausted wall
  std::int64_t logical = 0;          // clockExhausted
  std::uint64_t revision = 0;        // revisionExhausted
  std::uint8_t version = 0;          // newerBlobVersion
  VaultItemError itemError;          // invalid
  Bytes existing;                    // duplicate
  std::string issuer;                // duplicate
  VaultKeyringError keyring;         // keychain

  // Used directly for cases without data, as mergeDuplicates does with notDuplicates. The named
  // factories build on it.
  static VaultStoreError make(Case c) {
    VaultStoreError e;
    e.kind = c;
    return e;
  }
  static VaultStoreError notReady(VaultStoreStatus s) {
    auto e = make(Case::notReady);
    e.status = std::move(s);
    return e;
  }
  // Shared by the cases that name an item. It does not check that the case uses a hash, so the
  // caller must pick a fitting one.
  static VaultStoreError withHash(Case c, std::string hash, std::string text = {}) {
    auto e = make(c);
    e.itemHash = std::move(hash);
    e.text = std::move(text);
    return e;
  }
  static VaultStoreError notFound(std::string hash) { return withHash(Case::notFound, std::move(hash)); }
  static VaultStoreError notInTrash(std::string hash) { return withHash(Case::notInTrash, std::move(hash)); }
  static VaultStoreError damaged(std::string hash, std::string detail) {
    return withHash(Case::damaged, std::move(hash), std::move(detail));
  }
  static VaultStoreError newerSchema(std::string hash, std::int64_t schema) {
    auto e = withHash(Case::newerSchema, std::move(hash));
    e.number = schema;
    return e;
  }
  // The version has a member of its own, whereas the schema of newerSchema goes into number.
  static VaultStoreError newerBlobVersion(std::string hash, std::uint8_t version) {
    auto e = withHash(Case::newerBlobVersion, std::move(hash));
    e.version = version;
    return e;
  }
  static VaultStoreError invalid(VaultItemError error) {
    auto e = make(Case::invalid);
    e.itemError = std::move(error);
    return e;
  }
  // Keeps the existing bytes and the issuer for the caller, which cannot get them from the text.
  static VaultStoreError duplicate(Bytes existing, std::string issuer) {
    auto e = make(Case::duplicate);
    e.existing = std::move(existing);
    e.issuer = std::move(issuer);
    return e;
  }
  static VaultStoreError heldChangeGone(std::string hash, std::string field) {
    return withHash(Case::heldChangeGone, std::move(hash), std::move(field));
  }
  static VaultStoreError revisionExhausted(std::string hash, std::uint64_t revision) {
    auto e = withHash(Case::revisionExhausted, std::move(hash));
    e.revision = revision;
    return e;
  }
  // The stamp is split over two members: wall goes into number and logical into the member of that
  // name.
  static VaultStoreError clockExhausted(std::int64_t wall, std::int64_t logical) {
    auto e = make(Case::clockExhausted);
    e.number = wall;
    e.logical = logical;
    return e;
  }
  static VaultStoreError busy(std::string op) {
    auto e = make(Case::busy);
    e.text = std::move(op);
    return e;
  }
  static VaultStoreError limitReached(std::int64_t limit) {
    auto e = make(Case::limitReached);
    e.number = limit;
    return e;
  }
  static VaultStoreError keychain(VaultKeyringError error) {
    auto e = make(Case::keychain);
    e.keyring = std::move(error);
    return e;
  }
  static VaultStoreError cacheWrite(std::string text) {
    auto e = make(Case::cacheWrite);
    e.text = std::move(text);
    return e;
  }
  static VaultStoreError sealFailed(std::string text) {
    auto e = make(Case::sealFailed);
    e.text = std::move(text);
    return e;
  }

  std::string description() const;
  // Written by hand, unlike the defaulted comparison of VaultStoreStatus, so that members outside
  // the current case do not count.
  bool operator==(const VaultStoreError& o) const;
};

// The text of an error met while opening, reading or checking an item.
using VaultOpenFailure = std::variant<VaultBlobError, VaultItemError, VaultDeleteAuthError>;
// Gives one text whichever of the three error types the variant holds, so callers need not tell
// them apart.
std::string vaultErrorText(const VaultOpenFailure& failure);

}  // namespace halvo
