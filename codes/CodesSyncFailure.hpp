#pragma once
// The failures of codes sync as the codes screens and the sync log see them: the engine's
// own failure carried unchanged, or one the screens' side decides, each with its
// sentence, action, kind, row and log line. Pure values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vault/sync/SyncFailure.hpp"

namespace halvo {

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

struct CodesSyncFailure {
  enum class Kind { transient, problem, cleared, step, silent };

  struct Engine {
    SyncFailure failure;
    bool operator==(const Engine&) const = default;
  };
  struct HistoryUnreadable {
    std::string why;
    bool operator==(const HistoryUnreadable&) const = default;
  };
  struct KeychainNotSigned {
    std::string why;
    bool operator==(const KeychainNotSigned&) const = default;
  };
  struct SavingFailed {
    std::string what, why, tail;
    bool operator==(const SavingFailed&) const = default;
  };
  struct KeychainFailed {
    std::string why;
    bool operator==(const KeychainFailed&) const = default;
  };
  struct TouchIDRefused {
    std::string why;
    bool operator==(const TouchIDRefused&) const = default;
  };
  struct Unexpected {
    std::string what, why;
    bool operator==(const Unexpected&) const = default;
  };
  struct RecoveryKeyTypo {
    bool operator==(const RecoveryKeyTypo&) const = default;
  };
  using Case = std::variant<Engine, HistoryUnreadable, KeychainNotSigned, SavingFailed, KeychainFailed, TouchIDRefused,
                            Unexpected, RecoveryKeyTypo>;
  Case value;

  static CodesSyncFailure engine(SyncFailure f) { return {Engine{std::move(f)}}; }
  static CodesSyncFailure unexpected(std::string what, std::string why) {
    return {Unexpected{std::move(what), std::move(why)}};
  }
  // An engine failure as the screens show it: a few rows become cases of their own.
  static CodesSyncFailure fromEngine(const SyncFailure& f);

  // The sentence shown to the person.
  std::string message() const;
  std::optional<CodesSyncAction> action() const;
  Kind kind() const;
  std::optional<std::int64_t> row() const;
  std::string logReason() const;
  std::string logDetail() const;
  // "Halvo Codes: <reason> (<detail>)<tail>".
  std::string logLine() const;
  const SyncFailure* engineFailure() const;
  bool operator==(const CodesSyncFailure&) const = default;
};

// An engine failure's kind by its row.
CodesSyncFailure::Kind codesSyncKindOfRow(std::int64_t row);

}  // namespace halvo
