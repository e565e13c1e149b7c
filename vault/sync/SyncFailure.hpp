#pragma once
// One sync failure: the sentence the person reads, at most one button, and the short
// technical record that becomes its log line; the catalogue of named failures; the
// formatter of the times they show; and the stored log's integrity problems.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "vault/sync/SyncCallResult.hpp"

namespace halvo {

enum class SyncAction {
  tryNow, signIn, sendLinkAgain, setUpThisMacAgain, copyDiagnostics, useRecoveryKey, useRecoveryKeyShort,
  askAgain, deny, edit, switchAccount, setUpThisMac, update, setUpAgain, review, useThatChange, cancelReset,
  removeFromThisMac, resetByEmail, showDetails, deleteDamagedCode, continueRecovery, showNewKey, startAgain,
  openDownloadPage, bringCodesIn
};
// The button's title.
std::string_view toString(SyncAction action);
std::optional<SyncAction> syncActionFromTitle(std::string_view title);

// Times in sync texts: a fixed locale ("en_GB") and a time zone (empty: this machine's).
struct SyncWords {
  std::string timeZone;
  std::string locale = "en_GB";
  // ms clamped to 0 ... 2^53 − 1.
  std::string text(std::int64_t ms, std::string_view pattern) const;
};

// This machine's model name from its product name (control characters removed, cut at
// the first "(", trimmed, at most 64 characters); when nothing is left, the name of the
// first prefix of kMacModelPrefixes the hardware model identifier starts with, else "Mac".
std::string macModelNameFrom(std::optional<std::string> productName,
                             std::optional<std::string> hardwareModel = std::nullopt);
// The product name from /sys/class/dmi/id/product_name, else /proc/device-tree/model; a
// DMI name shaped like a model identifier ("MacBookPro16,1") is the hardware model instead.
std::string macModelName();

struct MacModelPrefix {
  std::string_view prefix, name;
};
// Tried in this order: the first prefix the identifier starts with gives the name.
inline constexpr MacModelPrefix kMacModelPrefixes[] = {
    {"MacBookPro", "MacBook Pro"}, {"MacBookAir", "MacBook Air"}, {"MacBook", "MacBook"}, {"Macmini", "Mac mini"},
    {"MacPro", "Mac Pro"},         {"iMacPro", "iMac Pro"},       {"iMac", "iMac"},
};

// The product's settings named in failure sentences.
inline constexpr std::string_view kSyncDownloadHost = "halvo.app";

struct SyncLogIntegrity;
struct VaultStoreError;

struct SyncFailure {
  std::int64_t row = 0;
  std::string sentence;
  std::optional<SyncAction> action;
  std::string what;
  std::string why;
  std::string tail;
  std::optional<SyncServerErrorCode> serverCode;
  std::optional<std::int64_t> retryAtMs;
  std::optional<std::string> pendingKind;

  // "row <row>: Halvo Codes: <what> (<why>)<tail>".
  std::string description() const;
  // The sync log's line: the same without the row.
  std::string logLine() const;
  bool operator==(const SyncFailure&) const = default;

  // ---- the catalogue ----
  static SyncFailure keychainRefused(const std::string& detail, std::int32_t status);
  // Row 6 of a removal this Mac made itself: sync off here, the codes kept.
  static const SyncFailure& syncOffHere();
  static SyncFailure keychainLocked(const std::string& detail);
  static SyncFailure keychainNotEntitled(const std::string& detail);
  static SyncFailure updateRequired(const std::string& why);
  static SyncFailure localSaveFailed(const std::string& what, const std::string& why, const std::string& tail);
  // Row 74: turning sync off or back on here could not change its pause record.
  static SyncFailure pauseNotChanged(const std::string& what, const std::string& why);
  static SyncFailure logMismatch(std::optional<std::uint64_t> pinned, std::optional<std::uint64_t> served,
                                 const std::string& detail);
  static SyncFailure offline(std::int64_t code);
  static SyncFailure signedOut(const std::string& what, const std::string& why);
  static SyncFailure emailUnverified(const std::string& email, const std::string& what);
  static SyncFailure throttled(std::int64_t retryAfterSeconds);
  static SyncFailure recoveryInProgress(std::int64_t untilMs, const SyncWords& words, const std::string& what);
  static SyncFailure rowLimit(std::optional<std::int64_t> rowsFreeAt, const SyncWords& words);
  static SyncFailure codesLimit();
  static SyncFailure changeRefused(const SyncServerError& error, const std::string& what);
  static SyncFailure joinRefusedOwnVault(std::int64_t itemCount, const std::string& detail);
  static SyncFailure enrollmentExpired(platform::ByteView requestId);
  static SyncFailure recoveryNoVault(const std::string& email);
  static SyncFailure recoveryKeySuperseded(std::int64_t replacedAt, std::uint64_t seq, const SyncWords& words);
  static SyncFailure recoveryKeyMismatch(const std::string& email, std::uint64_t seq);
  static SyncFailure recoveryStarting(platform::ByteView vaultId, std::int64_t otherDevices);
  static SyncFailure recoveryJoinNotCommitted(const std::string& detail);
  // The key in force changed while a recovery was being set up.
  static SyncFailure recoveryKeyReplacedDuringRecovery(std::uint64_t headSeq);
  static SyncFailure opReused(platform::ByteView opId, const std::string& path);
  static SyncFailure fullResync(std::uint64_t cursor, std::int64_t horizon, std::int64_t done,
                                std::optional<std::int64_t> total);
  static SyncFailure deleteRefused(platform::ByteView itemId, const std::string& detail, std::uint64_t revision);
  static SyncFailure itemRollback(platform::ByteView itemId, std::uint64_t held, std::uint64_t served);
  static SyncFailure fixedFieldChanged(platform::ByteView itemId, std::uint64_t refused, std::uint64_t kept);
  static SyncFailure changeSetAside(platform::ByteView itemId, std::optional<std::uint64_t> revision);
  static std::string setAsideSentence(std::int64_t count);
  static SyncFailure fullResyncSetAside(std::int64_t count);
  static SyncFailure pushOpRefused(const std::string& detail, platform::ByteView itemId);
  static SyncFailure mergeStopped(platform::ByteView vaultId, const std::string& detail);
  static SyncFailure mergeSetAside(std::int64_t count);
  static SyncFailure rotationResumed(std::uint32_t epoch, std::int64_t done, std::int64_t total);
  static SyncFailure rotationIncomplete(platform::ByteView itemId, std::uint32_t epoch);
  static SyncFailure enrollmentDenied(platform::ByteView requestId);
  static SyncFailure approvalCommitChanged(platform::ByteView requestId);
  static SyncFailure approvalAlreadyReviewed(platform::ByteView requestId, std::int64_t reviewedAt);
  static SyncFailure recoveryProofFailed(std::int64_t attempt, const std::string& email);
  static SyncFailure recoveryRateLimited(std::int64_t retryAfterSeconds);
  static SyncFailure recoveryJoinRebuilt(const std::string& detail, std::int64_t attempt);
  static SyncFailure pushOpGone(platform::ByteView itemId);
  // Row 67: a request refused as outside the sync origin.
  static SyncFailure originRefused(const std::string& what, const std::string& detail);
  static SyncFailure storedLogUntrusted(const SyncLogIntegrity& integrity);
  // A store refusal of a step ("push", "pull", "full resync").
  static SyncFailure storeFailure(const VaultStoreError& error, const std::string& step);
  // This Mac's own vault, folded in, that the store would not remove: the keychain's own
  // refusal, or "this Mac's own vault not removed yet".
  static SyncFailure ownVaultNotRemoved(const VaultStoreError& error);
  // Row 65: a stored step record that does not read; damage is its text ("invalid …",
  // "written by a newer Halvo (version <n>)", "undecodable"), newer says which sentence.
  static SyncFailure pendingUnreadable(const std::string& kindLabel, const std::string& damage, bool newer);
  // Row 68: a step whose flight is still running.
  static SyncFailure flightBusy(const std::string& text);
  // An abandoned turn-on: nothing was sent and the recovery key shown is void.
  static SyncFailure turnOnNotSent(const std::string& why);
  // Another Mac created the account's vault first.
  static SyncFailure vaultExistsLostRace();
  // A read of the whole log from seq 0 that stopped before the head.
  static SyncFailure logIncomplete(const std::string& op);
  // Row 28: pulled rows sealed under a key this Mac does not hold yet; the log brings it first.
  static SyncFailure pullWaitsForKey(std::uint32_t rowEpoch, std::uint32_t heldEpoch);
  // A join before the person confirmed the words on this Mac.
  static SyncFailure enrollmentWaiting(platform::ByteView requestId);
};

struct SyncPendingReset {
  std::int64_t requestedAt = 0;
  std::optional<std::int64_t> executeAt;
  SyncFailure explanation(const SyncWords& words) const;
  bool operator==(const SyncPendingReset&) const = default;
};

// 1 for under a second, else seconds / 60 rounded up.
std::int64_t syncRetryMinutes(std::int64_t seconds);

struct SyncLogIntegrity {
  enum class Case { noPin, missingLog, suffixAfterPin, endsBeforePin, unreadable, pinMismatch, openGroupAtPin, setAside };
  Case kind = Case::noPin;
  std::int64_t count = 0;  // noPin's entries, suffixAfterPin's extra, unreadable's index
  std::uint64_t pinSeq = 0;
  std::optional<std::uint64_t> lastSeq;  // endsBeforePin
  std::string detail;                    // unreadable, setAside's reason
  std::string description() const;
  bool operator==(const SyncLogIntegrity&) const = default;
};

// The older single-file form of a committed log ("committed-v1.json").
struct SyncCommittedLog {
  std::vector<platform::Bytes> committed;
  std::optional<std::vector<platform::Bytes>> setAside;
  std::optional<std::string> setAsideReason;
  std::string encoded() const;
  static std::optional<SyncCommittedLog> decode(std::string_view json);
  bool operator==(const SyncCommittedLog&) const = default;
};

}  // namespace halvo
