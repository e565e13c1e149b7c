/*
 * Carries outcomes between the store, its outbox and their callers as plain values with no
 * behaviour beyond building and comparing themselves. Several are a kind with fields beside it,
 * where the kind decides which fields mean something; the named builders set them together. In a
 * push, a VaultPushAnswer per item goes in, conflicts yield a VaultIncomingResult, and a
 * VaultPushReport comes out.
 */
#pragma once
// What the vault store reports back: one server copy, a pulled page, a push answer and
// its report, duplicate groups, clock conflicts and a read of this Mac's own vault.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vault/VaultCacheContents.hpp"
#include "vault/VaultFoldPlan.hpp"
#include "vault/VaultItemPlaintext.hpp"
#include "vault/VaultStoreError.hpp"
#include "platform/BytesOrder.hpp"

namespace halvo {

struct VaultIncomingResult {
  enum class Case {
    appliedHoldingBack, stateMismatch, deleteRefused, invalidRow, rollback, refusedFixedChange, damaged, applied,
    setAsideOverDeletion
  };
  // A default value reads as applied, so code that reports a failure has to set the kind or use
  // one of the builders below.
  Case kind = Case::applied;
  std::vector<VaultField> fields;                     // appliedHoldingBack
  VaultRowState authenticated = VaultRowState::live;  // stateMismatch
  // Shared by several kinds, so read it only after looking at kind.
  std::string text;  // stateMismatch plaintext, deleteRefused, refusedFixedChange field, damaged
  VaultRecordProblem problem;                         // invalidRow
  std::uint64_t seen = 0, offered = 0;                // rollback

  static VaultIncomingResult of(Case c, std::string text = {}) {
    VaultIncomingResult r;
    r.kind = c;
    r.text = std::move(text);
    return r;
  }
  static VaultIncomingResult applied() { return of(Case::applied); }
  static VaultIncomingResult holdingBack(std::vector<VaultField> fields) {
    auto r = of(Case::appliedHoldingBack);
    r.fields = std::move(fields);
    return r;
  }
  static VaultIncomingResult stateMismatch(VaultRowState state, std::string plaintext) {
    auto r = of(Case::stateMismatch, std::move(plaintext));
    r.authenticated = state;
    return r;
  }
  static VaultIncomingResult invalidRow(VaultRecordProblem p) {
    auto r = of(Case::invalidRow);
    r.problem = p;
    return r;
  }
  static VaultIncomingResult rollback(std::uint64_t seen, std::uint64_t offered) {
    auto r = of(Case::rollback);
    r.seen = seen;
    r.offered = offered;
    return r;
  }
  // The same three kinds that applyPushAnswer counts as merged. A new kind that takes the server's
  // copy has to be added in both places.
  bool countsAsApplied() const {
    return kind == Case::applied || kind == Case::appliedHoldingBack || kind == Case::setAsideOverDeletion;
  }
  bool operator==(const VaultIncomingResult&) const = default;
};

// Keeps the revision and epoch of the copy that was turned down beside the reason, since the
// result alone does not say which copy it was about.
struct VaultRefusedCopy {
  VaultIncomingResult result;
  std::uint64_t revision = 0;
  std::uint32_t epoch = 0;
  bool operator==(const VaultRefusedCopy&) const = default;
};

struct VaultPullReport {
  struct Rollback {
    Bytes itemId;
    std::uint64_t seen = 0, offered = 0;
    bool operator==(const Rollback&) const = default;
  };
  std::int64_t applied = 0;
  platform::BytesMap<VaultRefusedCopy> refused;
  std::vector<Bytes> setAsideOverDeletion;
  std::optional<Rollback> rollback;
  bool operator==(const VaultPullReport&) const = default;
};

// The builders fill the one field their kind uses and leave the others empty. A conflict may come
// without a row; settlePushAnswers then asks for a pull.
struct VaultPushAnswer {
  enum class Case { ok, conflict, refused, gone };
  Case kind = Case::ok;
  std::uint64_t revision = 0;       // ok
  std::optional<VaultRow> current;  // conflict
  std::string reason;               // refused

  static VaultPushAnswer ok(std::uint64_t revision) { return {Case::ok, revision, std::nullopt, {}}; }
  static VaultPushAnswer conflict(std::optional<VaultRow> row) { return {Case::conflict, 0, std::move(row), {}}; }
  static VaultPushAnswer refused(std::string reason) { return {Case::refused, 0, std::nullopt, std::move(reason)}; }
  static VaultPushAnswer gone() { return {Case::gone, 0, std::nullopt, {}}; }
  bool operator==(const VaultPushAnswer&) const = default;
};

struct VaultPushRefusal {
  Bytes itemId;
  std::string reason;
  bool operator==(const VaultPushRefusal&) const = default;
};

struct VaultPushReport {
  std::int64_t done = 0;
  std::int64_t merged = 0;
  platform::BytesMap<VaultRefusedCopy> conflictRefused;
  std::vector<Bytes> setAside;
  std::vector<Bytes> setAsideOverDeletion;
  // dropped lists writes the server refused for good, while waitingForRoom lists writes still in
  // the outbox that can go once there is space.
  std::vector<VaultPushRefusal> dropped;
  std::vector<VaultPushRefusal> waitingForRoom;
  std::optional<std::int64_t> rowsFreeAt;
  // Set when an answer left a write undecided; the stored push is then kept until a pull settles
  // it.
  bool needsPull = false;
  // The answer belonged to a push no longer stored. Nothing was applied, so the counts and lists
  // are empty.
  bool stale = false;
  bool operator==(const VaultPushReport&) const = default;
};

// A reason added here needs its own case in toString, or it is logged as "rebuild".
enum class VaultLetGoReason { bulkUnconfirmed, rebuild, outcomeLost };
std::string_view toString(VaultLetGoReason reason);

// restored also covers a write that had already left the outbox and one folded into a later
// waiting write. With laterWriteInFlight nothing was changed.
enum class VaultRefusalOutcome { restored, createSetAside, laterWriteInFlight };
std::string_view toString(VaultRefusalOutcome outcome);

struct VaultDuplicateGroup {
  std::string id;
  std::vector<Bytes> itemIds;
  bool operator==(const VaultDuplicateGroup&) const = default;
};

// Lower-case hex of the first 16 bytes of SHA-256 over the label and the sorted ids.
std::string duplicateGroupID(std::vector<Bytes> ids);

struct VaultClockConflict {
  Bytes itemId;
  VaultField field = VaultField::issuer;
  std::int64_t incomingWall = 0;
  std::int64_t writtenAt = 0;
  std::uint64_t revision = 0;
  VaultJSON incomingValue;
  VaultJSON keptValue;
  std::int64_t heldAt = 0;

  std::string id() const;
  std::int64_t daysAhead() const;
  std::string sentence() const;
  std::string logLine() const;
  bool operator==(const VaultClockConflict&) const = default;
};

// Days by which a clock runs ahead of a reference time, rounded up, at least 1.
std::int64_t vaultDaysAhead(std::int64_t wall, std::int64_t reference);

struct VaultLocalMove {
  std::int64_t codes = 0, logins = 0, fromSetAside = 0, notCarried = 0, heldDropped = 0;
  bool already = false;
  bool operator==(const VaultLocalMove&) const = default;
};

// Starts as gone with no vault, so a reader must set kind along with the vault it found.
struct VaultOwnRead {
  enum class Case { vault, wait, unreadable, gone };
  Case kind = Case::gone;
  std::optional<VaultOwnVault> vault;
  VaultStoreStatus status;
};

}  // namespace halvo
