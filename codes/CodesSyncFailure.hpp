#pragma once
// The failures of codes sync as the codes screens and the sync log see them: the engine's
// own failure carried unchanged, or one the screens' side decides, each with its
// sentence, action, kind, row, cleared-pane texts and log line. Pure values: every text
// is a function of the failure and the arguments given.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vault/sync/SyncFailure.hpp"

namespace halvo {

using CodesSyncDate = double;  // seconds since 1970

enum class CodesSyncAction {
  tryNow, signIn, sendLinkAgain, setUpThisMacAgain, setUpAgain, copyDiagnostics, useRecoveryKey,
  approveFromAnotherMac, askAgain, deny, edit, switchAccount, update, showTheFile, resetByEmail,
  removeFromThisMac, setUpAgainFromThisMac, continueRecovery, cancel, showNewKey, review, showDetails,
  deleteDamagedCode, cancelReset, startAgain, chooseAnotherFile, tryAgain, openDownloadPage, bringCodesIn
};
// The button's title.
std::string_view title(CodesSyncAction action);
// The codes action standing for an engine action; none for one the codes screens do not offer.
std::optional<CodesSyncAction> codesSyncAction(SyncAction engine);

// Where a failure shows: the status line only, a banner, the cleared pane, inside the
// flow the person is in, or nowhere (logged only).
enum class CodesSyncFailureKind { transient, problem, cleared, step, silent };

// What a case always is, whatever its payload.
struct CodesSyncCaseFacts {
  int code = 0;
  std::optional<std::int64_t> row;
  CodesSyncFailureKind kind = CodesSyncFailureKind::problem;
  std::optional<CodesSyncAction> action;
  std::optional<CodesSyncAction> second;
};

std::string codesSyncLocale();

// How sentences write dates and times: `locale` is an ICU locale id (the person's own
// unless given), an empty time zone is this machine's.
struct CodesSyncTextPlace {
  std::string locale = codesSyncLocale();
  std::string timeZone;
};

struct CodesSyncFailure {
  using Kind = CodesSyncFailureKind;
  using A = CodesSyncAction;
  using Facts = CodesSyncCaseFacts;
  static constexpr std::optional<std::int64_t> noRow = std::nullopt;
  static constexpr std::optional<A> none = std::nullopt;

#define HALVO_CODES_SYNC_CASE(Name, ...)                  \
  static constexpr Facts facts{__VA_ARGS__};              \
  bool operator==(const Name&) const = default

  struct Offline {
    std::int64_t waiting = 0;  // changes waiting to be sent
    std::string error;
    HALVO_CODES_SYNC_CASE(Offline, 0, 1, Kind::transient, none, none);
  };
  struct ServerError {
    std::optional<std::int64_t> status;  // none: no answer came
    CodesSyncDate retryAt = 0;
    std::int64_t retryIn = 0;  // seconds
    HALVO_CODES_SYNC_CASE(ServerError, 1, 2, Kind::transient, A::tryNow, none);
  };
  struct EmailUnverified {
    std::string maskedEmail;
    HALVO_CODES_SYNC_CASE(EmailUnverified, 2, 4, Kind::problem, A::sendLinkAgain, none);
  };
  struct Removed {
    std::string by;  // the device whose signed entry removed this Mac
    CodesSyncDate on = 0;
    std::int64_t seq = 0;
    std::string signerHash;
    HALVO_CODES_SYNC_CASE(Removed, 3, 6, Kind::cleared, A::approveFromAnotherMac, A::useRecoveryKey);
  };
  struct WaitingForApproval {
    std::optional<std::string> approver;
    std::string requestHash;
    std::int64_t minutesLeft = 0;
    HALVO_CODES_SYNC_CASE(WaitingForApproval, 4, 8, Kind::step, A::useRecoveryKey, none);
  };
  struct RequestExpired {
    std::string requestHash;
    HALVO_CODES_SYNC_CASE(RequestExpired, 5, 9, Kind::step, A::askAgain, none);
  };
  struct RequestDenied {
    std::string requestHash;
    HALVO_CODES_SYNC_CASE(RequestDenied, 6, 10, Kind::step, A::askAgain, none);
  };
  struct WordsMismatchOnTrusted {
    std::string requestHash;
    HALVO_CODES_SYNC_CASE(WordsMismatchOnTrusted, 7, 11, Kind::step, A::deny, none);
  };
  struct WrongRecoveryKey {
    std::string maskedEmail;
    std::int64_t logSeq = 0;
    HALVO_CODES_SYNC_CASE(WrongRecoveryKey, 8, 13, Kind::step, A::switchAccount, none);
  };
  struct RecoveryProofFailed {
    std::string maskedEmail;
    std::int64_t attempt = 0, of = 0;  // of: attempts allowed this hour
    HALVO_CODES_SYNC_CASE(RecoveryProofFailed, 9, 13, Kind::step, A::switchAccount, none);
  };
  struct ReplacedRecoveryKey {
    CodesSyncDate on = 0;
    std::int64_t logSeq = 0;
    HALVO_CODES_SYNC_CASE(ReplacedRecoveryKey, 10, 14, Kind::step, A::edit, none);
  };
  struct RecoveryRateLimited {
    CodesSyncDate until = 0;
    std::string limit;
    HALVO_CODES_SYNC_CASE(RecoveryRateLimited, 11, 15, Kind::step, none, none);
  };
  struct StoreUnreadableSyncing {
    std::string why, setAsideAs;
    HALVO_CODES_SYNC_CASE(StoreUnreadableSyncing, 12, 17, Kind::cleared, A::showTheFile, none);
  };
  struct StoreUnreadableOffline {
    std::string why, setAsideAs;
    HALVO_CODES_SYNC_CASE(StoreUnreadableOffline, 13, 18, Kind::cleared, A::tryNow, none);
  };
  struct LogMismatch {
    std::int64_t pinnedSeq = 0, servedSeq = 0;
    HALVO_CODES_SYNC_CASE(LogMismatch, 14, 23, Kind::problem, A::copyDiagnostics, none);
  };
  struct Throttled {
    std::int64_t retryAfter = 0;  // seconds
    HALVO_CODES_SYNC_CASE(Throttled, 15, 26, Kind::transient, none, none);
  };
  struct RotationRunning {
    std::int64_t epoch = 0, done = 0, total = 0;
    HALVO_CODES_SYNC_CASE(RotationRunning, 16, 28, Kind::transient, none, none);
  };
  struct VaultReset {
    std::string by;
    CodesSyncDate on = 0;
    std::int64_t seq = 0;
    HALVO_CODES_SYNC_CASE(VaultReset, 17, 29, Kind::cleared, A::setUpAgain, none);
  };
  struct ResetUnsigned {
    CodesSyncDate marker = 0;
    HALVO_CODES_SYNC_CASE(ResetUnsigned, 18, 39, Kind::problem, A::removeFromThisMac, A::setUpAgainFromThisMac);
  };
  struct RecoveryReplaces {
    std::string vaultHash;
    std::int64_t devices = 0;  // devices that will be removed
    HALVO_CODES_SYNC_CASE(RecoveryReplaces, 19, 40, Kind::step, A::continueRecovery, A::cancel);
  };
  struct RecoveryJoinRebuilt {
    std::string reason;
    std::int64_t attempt = 0;
    HALVO_CODES_SYNC_CASE(RecoveryJoinRebuilt, 20, 42, Kind::step, none, none);
  };
  struct RemovedByRecovery {
    std::string newDevice;
    CodesSyncDate on = 0;
    std::int64_t seq = 0;
    HALVO_CODES_SYNC_CASE(RemovedByRecovery, 21, 43, Kind::cleared, A::setUpThisMacAgain, A::resetByEmail);
  };
  struct OpRefused {
    std::string reason, itemHash;
    HALVO_CODES_SYNC_CASE(OpRefused, 22, 46, Kind::problem, A::copyDiagnostics, none);
  };
  struct RowQuota {
    CodesSyncDate freeAt = 0;
    HALVO_CODES_SYNC_CASE(RowQuota, 23, 47, Kind::problem, none, none);
  };
  struct FullResync {
    std::int64_t cursor = 0, horizon = 0, done = 0, total = 0;
    HALVO_CODES_SYNC_CASE(FullResync, 24, 48, Kind::transient, none, none);
  };
  struct ResyncLeftovers {
    std::int64_t count = 0;
    HALVO_CODES_SYNC_CASE(ResyncLeftovers, 25, 49, Kind::problem, A::review, none);
  };
  struct OpGone {
    std::string itemHash;
    HALVO_CODES_SYNC_CASE(OpGone, 26, 50, Kind::problem, A::review, none);
  };
  struct ApprovalChanged {
    std::string requestHash;
    HALVO_CODES_SYNC_CASE(ApprovalChanged, 27, 53, Kind::step, A::deny, none);
  };
  struct ApprovalUsed {
    std::string requestHash;
    CodesSyncDate at = 0;
    HALVO_CODES_SYNC_CASE(ApprovalUsed, 28, 54, Kind::step, none, none);
  };
  struct WordsMismatchOnNew {
    std::string requestHash;
    HALVO_CODES_SYNC_CASE(WordsMismatchOnNew, 29, 55, Kind::step, A::startAgain, none);
  };
  struct OpReused {
    std::string opHash, endpoint;
    HALVO_CODES_SYNC_CASE(OpReused, 30, 56, Kind::problem, A::copyDiagnostics, none);
  };
  struct OutcomeLost {
    std::string opHash;
    std::int64_t ok = 0, merged = 0;  // what a later pull verified
    HALVO_CODES_SYNC_CASE(OutcomeLost, 31, 57, Kind::silent, none, none);
  };
  struct RotationDeferred {
    std::string itemHash;
    std::int64_t attempts = 0, from = 0, to = 0;  // key epochs
    std::string last;
    HALVO_CODES_SYNC_CASE(RotationDeferred, 32, 58, Kind::problem, A::showDetails, none);
  };
  struct RotationIncomplete {
    std::string itemHash;
    std::int64_t epoch = 0;
    HALVO_CODES_SYNC_CASE(RotationIncomplete, 33, 59, Kind::problem, A::deleteDamagedCode, none);
  };
  struct ResetScheduled {
    CodesSyncDate requestedAt = 0, executeAt = 0;
    HALVO_CODES_SYNC_CASE(ResetScheduled, 34, 60, Kind::problem, A::cancelReset, none);
  };
  struct ResetCancelled {
    std::string by;
    HALVO_CODES_SYNC_CASE(ResetCancelled, 35, 61, Kind::problem, none, none);
  };
  struct ImportImpossible {
    std::string detail;
    HALVO_CODES_SYNC_CASE(ImportImpossible, 36, 62, Kind::step, A::chooseAnotherFile, none);
  };
  struct RecoveryInProgress {
    CodesSyncDate until = 0;
    HALVO_CODES_SYNC_CASE(RecoveryInProgress, 37, 63, Kind::problem, A::resetByEmail, none);
  };
  struct LogIncomplete {
    std::int64_t pinnedSeq = 0, receivedTo = 0, head = 0;
    CodesSyncDate retryAt = 0;
    std::int64_t attempts = 0;
    HALVO_CODES_SYNC_CASE(LogIncomplete, 38, 64, Kind::transient, A::tryNow, none);
  };
  struct HistoryUnreadable {
    std::string why;
    HALVO_CODES_SYNC_CASE(HistoryUnreadable, 39, 17, Kind::problem, A::tryNow, none);
  };
  struct KeychainNotSigned {
    std::string why;
    HALVO_CODES_SYNC_CASE(KeychainNotSigned, 40, 20, Kind::problem, A::openDownloadPage, none);
  };
  struct SavingFailed {
    std::string what, why, tail;
    HALVO_CODES_SYNC_CASE(SavingFailed, 41, 70, Kind::problem, A::tryNow, none);
  };
  struct KeychainFailed {
    std::string why;
    HALVO_CODES_SYNC_CASE(KeychainFailed, 42, 71, Kind::problem, A::tryNow, none);
  };
  struct TouchIDRefused {
    std::string why;
    HALVO_CODES_SYNC_CASE(TouchIDRefused, 43, noRow, Kind::problem, A::tryAgain, none);
  };
  struct Unexpected {
    std::string what, why;
    HALVO_CODES_SYNC_CASE(Unexpected, 44, noRow, Kind::problem, A::tryAgain, none);
  };
  // The engine's failure unchanged: its row, kind and action come from it.
  struct Engine {
    SyncFailure failure;
    HALVO_CODES_SYNC_CASE(Engine, 45, noRow, Kind::problem, none, none);
  };
  struct SignedOut {
    HALVO_CODES_SYNC_CASE(SignedOut, 46, 3, Kind::cleared, A::signIn, none);
  };
  struct RemovalUnsigned {
    HALVO_CODES_SYNC_CASE(RemovalUnsigned, 47, 7, Kind::problem, A::copyDiagnostics, none);
  };
  struct RecoveryKeyTypo {
    HALVO_CODES_SYNC_CASE(RecoveryKeyTypo, 48, 12, Kind::step, A::edit, none);
  };
  struct RecoveryKeyNewer {
    HALVO_CODES_SYNC_CASE(RecoveryKeyNewer, 49, 12, Kind::step, A::update, none);
  };
  struct UpdateRequired {
    HALVO_CODES_SYNC_CASE(UpdateRequired, 50, 27, Kind::problem, A::update, none);
  };
  struct VaultExists {
    HALVO_CODES_SYNC_CASE(VaultExists, 51, 30, Kind::problem, A::bringCodesIn, none);
  };
  struct RecoveryJoinNotCommitted {
    HALVO_CODES_SYNC_CASE(RecoveryJoinNotCommitted, 52, 41, Kind::step, A::showNewKey, none);
  };
#undef HALVO_CODES_SYNC_CASE

  // In code order.
  using Case = std::variant<Offline, ServerError, EmailUnverified, Removed, WaitingForApproval, RequestExpired,
                            RequestDenied, WordsMismatchOnTrusted, WrongRecoveryKey, RecoveryProofFailed,
                            ReplacedRecoveryKey, RecoveryRateLimited, StoreUnreadableSyncing, StoreUnreadableOffline,
                            LogMismatch, Throttled, RotationRunning, VaultReset, ResetUnsigned, RecoveryReplaces,
                            RecoveryJoinRebuilt, RemovedByRecovery, OpRefused, RowQuota, FullResync, ResyncLeftovers,
                            OpGone, ApprovalChanged, ApprovalUsed, WordsMismatchOnNew, OpReused, OutcomeLost,
                            RotationDeferred, RotationIncomplete, ResetScheduled, ResetCancelled, ImportImpossible,
                            RecoveryInProgress, LogIncomplete, HistoryUnreadable, KeychainNotSigned, SavingFailed,
                            KeychainFailed, TouchIDRefused, Unexpected, Engine, SignedOut, RemovalUnsigned,
                            RecoveryKeyTypo, RecoveryKeyNewer, UpdateRequired, VaultExists, RecoveryJoinNotCommitted>;
  Case value;

  static CodesSyncFailure engine(SyncFailure f) { return {Engine{std::move(f)}}; }
  static CodesSyncFailure unexpected(std::string what, std::string why) {
    return {Unexpected{std::move(what), std::move(why)}};
  }
  // An engine failure as the screens show it: a few rows become cases of their own.
  static CodesSyncFailure fromEngine(const SyncFailure& f);

  // "CodesSyncFailure", and the case's code.
  static constexpr std::string_view errorDomain = "halvo.CodesSyncFailure";
  int code() const;

  // The sentence shown to the person; waiting times count from `now`.
  std::string message(CodesSyncDate now, const CodesSyncTextPlace& place = {}) const;
  std::optional<CodesSyncAction> action() const;
  std::optional<CodesSyncAction> secondaryAction() const;
  Kind kind() const;
  std::optional<std::int64_t> row() const;
  // The cleared pane's texts, for the six cases that clear or hide this Mac's copy.
  std::optional<std::string> clearedTitle() const;
  std::optional<std::string> clearedDetail(const CodesSyncTextPlace& place = {}) const;
  std::string logReason() const;
  std::string logDetail() const;
  // "Halvo Codes: <reason> (<detail>)<tail>".
  std::string logLine() const;
  const SyncFailure* engineFailure() const;
  template <class C>
  const C* as() const {
    return std::get_if<C>(&value);
  }
  bool operator==(const CodesSyncFailure&) const = default;
};

// An engine failure's kind by its row.
CodesSyncFailure::Kind codesSyncKindOfRow(std::int64_t row);

// The formats the sentences and log texts use.
std::string codesSyncMonthDay(CodesSyncDate date, const CodesSyncTextPlace& place);
std::string codesSyncShortTime(CodesSyncDate date, const CodesSyncTextPlace& place);
// 2025-03-04T10:15:00Z.
std::string codesSyncISOTime(CodesSyncDate date);
// The count in the person's current locale, with grouping separators.
std::string codesSyncGrouped(std::int64_t count);
// The person's locale for the sync sentences' numbers; the sentences' own when none was chosen.
std::string codesSyncLocale();
// "1 minute" under 2, else "<n> minutes".
std::string codesSyncMinutesPhrase(std::int64_t minutes);
// Seconds from now to then over 60, rounded up.
std::int64_t codesSyncMinutesUntil(CodesSyncDate then, CodesSyncDate now);

}  // namespace halvo
