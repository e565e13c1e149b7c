#pragma once
// The values the password feature speaks in: what the vault hands to screens, the
// bridge and the notch offer, the lock's states and reasons, and the write errors.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vault/PasswordsLoginDraft.hpp"

namespace halvo {

using PasswordsDate = std::chrono::system_clock::time_point;
// A record's whole milliseconds since 1970 as a date, and back.
PasswordsDate passwordsDate(std::int64_t ms);
std::int64_t passwordsMs(PasswordsDate date);

struct PasswordsUse {
  PasswordsDate at;
  PasswordsBrowser browser = PasswordsBrowser::other;
  bool operator==(const PasswordsUse&) const = default;
};

struct PasswordsHistoryEntry {
  std::string password;
  PasswordsDate replacedAt;
  std::optional<std::string> replacedBy;
  bool operator==(const PasswordsHistoryEntry&) const = default;
};

struct PasswordsLoginSummary;

struct PasswordsLogin {
  std::string id;
  std::string title;
  std::vector<std::string> websites;
  std::string username;
  std::string password;
  std::string notes;
  std::optional<std::string> codeID;
  std::vector<PasswordsHistoryEntry> history;
  PasswordsDate createdAt;
  PasswordsDate changedAt;
  std::optional<PasswordsUse> lastUsed;
  PasswordsSource source;
  bool pinned = false;
  std::optional<PasswordsDate> trashedAt;
  bool operator==(const PasswordsLogin&) const = default;

  PasswordsLoginSummary summary() const;
};

struct PasswordsLoginSummary {
  std::string id;
  std::string title;
  std::string website;
  std::string username;
  std::optional<PasswordsUse> lastUsed;
  bool hasCode = false;
  bool pinned = false;
  std::string siteHash = "0000";
  bool operator==(const PasswordsLoginSummary&) const = default;
};

struct PasswordsCredential {
  std::string loginID;
  std::string username;
  std::string password;
  bool operator==(const PasswordsCredential&) const = default;
};

struct PasswordsCounts {
  std::int64_t items = 0, logins = 0, codes = 0, shared = 0, watch = 0, recentlyDeleted = 0;
  bool operator==(const PasswordsCounts&) const = default;
};

// How long a login stays in Recently deleted.
constexpr std::int64_t passwordsTrashKeptMs = 2'592'000'000;

struct PasswordsTrashedLogin {
  PasswordsLoginSummary summary;
  PasswordsDate trashedAt;
  PasswordsDate purgeAt;
  bool operator==(const PasswordsTrashedLogin&) const = default;
};

struct PasswordsConflict {
  std::string id;
  std::string loginID;
  PasswordsDate thisMacAt;
  PasswordsDate otherAt;
  std::optional<std::string> otherDevice;
  bool usingThisMacs = false;
  bool operator==(const PasswordsConflict&) const = default;
};

struct PasswordsCodeOnlyItem {
  std::string id;
  std::string issuer;
  std::string account;
  bool pinned = false;
  std::string siteHash;
  bool operator==(const PasswordsCodeOnlyItem&) const = default;
};

enum class PasswordsUnlockPolicy { once, everyFill };
inline constexpr std::array kAllPasswordsUnlockPolicies{PasswordsUnlockPolicy::once, PasswordsUnlockPolicy::everyFill};
std::string_view toString(PasswordsUnlockPolicy policy);
std::optional<PasswordsUnlockPolicy> passwordsUnlockPolicyFromString(std::string_view text);

struct PasswordsLockState {
  enum class Case { unlocked, locked };
  Case kind = Case::locked;
  std::optional<PasswordsDate> until;  // unlocked only
  static PasswordsLockState locked() { return {}; }
  static PasswordsLockState unlocked(std::optional<PasswordsDate> until) { return {Case::unlocked, until}; }
  bool operator==(const PasswordsLockState&) const = default;
};

struct PasswordsUnlockReason {
  enum class Case { fill, copy, show, approveDevice, newRecoveryKey, unlockFromWidget };
  Case kind = Case::unlockFromWidget;
  std::string value;  // the site (fill, copy, show) or the device's name (approveDevice)
  static PasswordsUnlockReason fill(std::string site) { return {Case::fill, std::move(site)}; }
  static PasswordsUnlockReason copy(std::string site) { return {Case::copy, std::move(site)}; }
  static PasswordsUnlockReason show(std::string site) { return {Case::show, std::move(site)}; }
  static PasswordsUnlockReason approveDevice(std::string name) { return {Case::approveDevice, std::move(name)}; }
  static PasswordsUnlockReason newRecoveryKey() { return {Case::newRecoveryKey, {}}; }
  static PasswordsUnlockReason unlockFromWidget() { return {Case::unlockFromWidget, {}}; }
  std::string promptText() const;
  bool operator==(const PasswordsUnlockReason&) const = default;
};

// The longest page address or saved website that is looked at, in bytes; a longer one
// names no site.
constexpr std::size_t passwordsWebsiteTextLimit = 8192;


struct PasswordsWriteError {
  enum class Case { tooLarge, overLimit, storeFailed, locked, notFound };
  Case kind = Case::notFound;
  std::int64_t bytes = 0;   // tooLarge
  std::int64_t items = 0;   // overLimit
  std::int64_t limit = 0;   // overLimit
  std::string text;         // storeFailed
  static PasswordsWriteError tooLarge(std::int64_t bytes) { return make(Case::tooLarge, bytes, 0, 0, {}); }
  static PasswordsWriteError overLimit(std::int64_t items, std::int64_t limit) {
    return make(Case::overLimit, 0, items, limit, {});
  }
  static PasswordsWriteError storeFailed(std::string text) { return make(Case::storeFailed, 0, 0, 0, std::move(text)); }
  static PasswordsWriteError locked() { return make(Case::locked, 0, 0, 0, {}); }
  static PasswordsWriteError notFound() { return make(Case::notFound, 0, 0, 0, {}); }
  static PasswordsWriteError make(Case kind, std::int64_t bytes, std::int64_t items, std::int64_t limit,
                                  std::string text) {
    PasswordsWriteError e;
    e.kind = kind;
    e.bytes = bytes;
    e.items = items;
    e.limit = limit;
    e.text = std::move(text);
    return e;
  }
  std::string logText() const;
  // `locale` names the ICU locale whose digit grouping writes the limit; empty: the user's.
  std::string userText(const std::string& locale = {}) const;
  bool operator==(const PasswordsWriteError&) const = default;
};

struct PasswordsGateError {
  enum class Case { refused, cancelled };
  Case kind = Case::cancelled;
  std::string text;  // refused
  std::string said;  // refused: what the owner check answered, a sentence; empty: nothing
  static PasswordsGateError refused(std::string why, std::string said = {}) {
    return {Case::refused, std::move(why), std::move(said)};
  }
  static PasswordsGateError cancelled() { return {}; }
  bool operator==(const PasswordsGateError&) const = default;
};
// The sentence a refused unlock shows, with what the check answered; none for a cancel,
// which is no failure.
std::optional<std::string> passwordsUnlockRefusedSentence(const PasswordsGateError& error);

// What a vault operation fails with: a write or lookup failure, or the gate's answer.
using PasswordsVaultError = std::variant<PasswordsWriteError, PasswordsGateError>;

struct PasswordsWatchNote {
  enum class Case { reused, old, breached, weak };
  Case kind = Case::weak;
  std::string with;     // reused
  std::int64_t since = 0;  // old
  std::string text() const;
  bool operator==(const PasswordsWatchNote&) const = default;
};

std::string passwordsUnlockedLogLine(std::string_view method, std::int64_t items, std::int64_t codes);
std::string passwordsCopiedLogLine(std::string_view what, std::string_view site, std::string_view clearing);
std::string passwordsTrashedLogLine(std::string_view what, std::string_view site, std::int64_t itemsLeft);
std::string passwordsUndoneLogLine(std::string_view site, std::int64_t items);
std::string passwordsRestoredLogLine(std::string_view what, std::string_view site, std::int64_t leftThere);
std::string passwordsPurgedLogLine(std::string_view what, std::string_view site, std::int64_t leftThere);
std::string passwordsFilterLogLine(std::string_view filter, std::int64_t shown, std::int64_t total);
std::string passwordsRowLabel(std::string_view title, std::string_view username);
enum class PasswordsRowKind { login, codeOnly };
std::string passwordsDeleteAsk(PasswordsRowKind kind, bool hasCode, bool forGood);
std::string passwordsDaysLeftText(std::int64_t days);

// The order of the password list: pinned first, then title, username and id.
bool passwordsListOrder(const PasswordsLoginSummary& a, const PasswordsLoginSummary& b);
// Recently deleted, newest first, equal moments by id.
bool passwordsTrashOrder(const PasswordsTrashedLogin& a, const PasswordsTrashedLogin& b);

}  // namespace halvo
