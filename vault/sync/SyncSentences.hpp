/*
 * Defines the values the sync screens show and declares the functions that word them. Each
 * progress struct pairs its stage enum with an array in the same order, through which
 * syncStageFromRaw turns a plain integer back into a stage. The turn-on and resume structs word
 * themselves through sentence, while the recovery and status structs carry data alone. The counts
 * are not checked against each other here.
 */
#pragma once
// The sentences of the sync screens that depend on a stage, a count or a name: pure
// functions of plain values. Numbers are written in the given locale's format.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace halvo {

// A stage from its raw value: its place in `all`, or none outside 0 … size − 1.
template <class Stage>
constexpr std::optional<Stage> syncStageFromRaw(std::span<const Stage> all, std::int64_t raw) {
  // Negative values must go first, since the cast below would turn −1 into a huge index. With five
  // stages, raw 4 gives the last one and raw 5 gives none.
  if (raw < 0 || raw >= static_cast<std::int64_t>(all.size())) return std::nullopt;
  return all[static_cast<std::size_t>(raw)];
}

// Affects only numbers and relative times; the words around them are English in any locale.
inline constexpr std::string_view kSyncSentenceLocale = "en_GB";

struct CodesTurnOnProgress {
  enum class Stage { creatingKeys, encrypting, uploading, savingKey, done };
  // The order here fixes what each raw value means: 2 is uploading. Moving an entry changes the
  // stage that an existing raw value gives.
  static constexpr std::array allStages{Stage::creatingKeys, Stage::encrypting, Stage::uploading, Stage::savingKey,
                                        Stage::done};
  static constexpr std::optional<Stage> stageFrom(std::int64_t raw) { return syncStageFromRaw<Stage>(allStages, raw); }
  Stage stage = Stage::creatingKeys;
  // total is the "of" number for both encrypted and uploaded, which count up to it in turn.
  std::int64_t total = 0, encrypted = 0, uploaded = 0;
  std::string sentence(std::string_view locale = kSyncSentenceLocale) const;
  bool operator==(const CodesTurnOnProgress&) const = default;
};

struct CodesResumeProgress {
  enum class Stage { checking, sending, receiving };
  static constexpr std::array allStages{Stage::checking, Stage::sending, Stage::receiving};
  static constexpr std::optional<Stage> stageFrom(std::int64_t raw) { return syncStageFromRaw<Stage>(allStages, raw); }
  Stage stage = Stage::checking;
  // sent counts towards waiting. received has no known total, so its sentence says "so far".
  std::int64_t waiting = 0, sent = 0, received = 0;
  std::string sentence(std::string_view locale = kSyncSentenceLocale) const;
  bool operator==(const CodesResumeProgress&) const = default;
};

struct CodesRecoveryProgress {
  enum class Stage { checkingKey, verifyingDevices, savingNewKey, replacingDevices, downloading, moving, done };
  // Raw values run from 0 to 6. A stage added to the enum but not to this array can't be reached
  // through stageFrom.
  static constexpr std::array allStages{Stage::checkingKey,      Stage::verifyingDevices, Stage::savingNewKey,
                                        Stage::replacingDevices, Stage::downloading,      Stage::moving,
                                        Stage::done};
  static constexpr std::optional<Stage> stageFrom(std::int64_t raw) { return syncStageFromRaw<Stage>(allStages, raw); }
  Stage stage = Stage::checkingKey;
  std::int64_t devices = 0, moved = 0, total = 0;
  // None is not the same as 0, and the defaulted comparison treats the two as different.
  std::optional<std::int64_t> rebuilt;
  bool operator==(const CodesRecoveryProgress&) const = default;
};

struct CodesSyncStatus {
  std::int64_t macs = 0;
  std::optional<std::int64_t> lastSyncedMs;
  std::int64_t waiting = 0;
  bool operator==(const CodesSyncStatus&) const = default;
};

// "1 code", else "<n> codes" in the locale's number format.
std::string syncCodeCount(std::int64_t count, std::string_view locale = kSyncSentenceLocale);

// Takes no locale: the number of Macs is written in plain digits.
std::string syncedOnMacsSentence(std::int64_t macs);
std::string syncOnSentence(std::int64_t codes, std::string_view locale = kSyncSentenceLocale);
std::string newMacSentence(std::optional<std::int64_t> codes, std::string_view locale = kSyncSentenceLocale);
std::string accountHasCodesSentence(std::int64_t ownCodes, std::string_view locale = kSyncSentenceLocale);
// Without a name the text falls back to "your other Mac", so a caller need not make up a
// placeholder.
std::string checkWordsSentence(const std::optional<std::string>& otherMac);
std::string approvedSentence(const std::string& approvingMac, std::int64_t codes,
                             std::string_view locale = kSyncSentenceLocale);
std::string recoveryAcceptedSentence(std::int64_t codes, std::string_view locale = kSyncSentenceLocale);
std::string syncPausedSentence(const std::optional<std::string>& otherMac);
std::string resetByEmailSentence(const std::optional<std::string>& email);
// "Not synced yet", "Last synced just now" under a minute, else the relative text.
std::string lastSyncedSentence(std::optional<std::int64_t> lastSyncedMs, std::int64_t nowMs,
                               std::string_view locale = kSyncSentenceLocale);

}  // namespace halvo
