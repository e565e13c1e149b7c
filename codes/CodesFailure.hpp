#pragma once
// The one failure type of the two-factor codes feature. Each case keeps only the facts its
// texts need; four pure mappings give the sentence shown, the log kind and text, and the
// recovery button.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

struct CodesFailure {
  enum class Kind {
    storeUnreadable,       // why, setAsideAs
    otherAccount,          // maskedEmail, accountHash
    itemDamaged,           // itemHash, detail
    limitReached,          // number: the limit
    notACode,              // notACode
    batchIncomplete,       // number: total, missing, text: batchHash
    needsPassword,         // backup
    wrongPassword,         // backup
    qrNotFound,            // picture
    newerSchema,           // itemHash, number: schema, number2: reads
    stateMismatch,         // itemHash, detail
    deleteRefused,         // itemHash, detail
    clockAtEnd,            // number: wall, number2: logical
    alreadyAdded,          // issuer
    unsupportedFile,       // ext
    fileTooLarge,          // number: bytes
    damagedImport,         // name, why
    fileUnreadable,        // why
    captureFailed,         // why
    exportNotWritten,      // why
    unlockRefused,         // why; what the check said
    unexpected,            // what, why
    keychainLocked,
    notSignedForKeychain,
    keysMissing,
    notSignedIn,
    encryptedAegis,
    screenRecordingOff,
    copyRefused,
    invalidSetupKey,
    missingName,
    emptyImport,
    noVault,
    // Causes that would otherwise borrow another case's sentence.
    importTooManyCodes,    // number: the most one import reads
    textTooLong,           // number: bytes
    newerExport,           // name: the export's display name
    imageUnreadable,       // why
    passphraseTooShort,    // number: the fewest characters
    settingsNotOpened,     // what: the settings asked for, why
    panelNotShown,         // why: the desktop's file panel never showed
    notPrinted,            // the printing system did not take the page
    notEnoughMemory,       // what: the step that ran out of memory
  };

  enum class Backup { aegis, twoFAS, halvo };
  enum class Picture { screen, image };
  enum class NotACode { webLink, otherQR, pastedWebPage, pastedText };

  enum class Action {
    showFile,
    openDownloadPage,
    setUpThisMac,
    signIn,
    showDetails,
    update,
    tryAnother,
    enterPassword,
    scanNext,
    tryAgain,
    edit,
    showIt,
    chooseAnotherPlace,
    openSystemSettings,
    merge,
    keepBoth,
    useThatChange,
    keepMine,
    addAnyway,
    fixDateAndTime,
  };

  Kind kind = Kind::unexpected;
  std::string first;    // the case's first text (why, maskedEmail, itemHash, issuer, ext, name, what)
  std::string second;   // the case's second text (setAsideAs, accountHash, detail, batchHash, why)
  std::int64_t number = 0;
  std::int64_t number2 = 0;
  std::vector<std::int64_t> missing;
  Backup backup = Backup::halvo;
  Picture picture = Picture::image;
  NotACode notACodeKind = NotACode::otherQR;

  bool operator==(const CodesFailure&) const = default;

  // Sentence shown to the person. The limit of limitReached is grouped for the locale
  // given (ICU id), or the default locale when none is given.
  std::string message(std::string_view locale = {}) const;
  std::string logKind() const;
  std::string logText() const;
  // "Halvo Codes: " + kind + " (" + text + ")".
  std::string logLine() const;
  std::optional<Action> action() const;

  static std::string missingPartsPhrase(const std::vector<std::int64_t>& missing);

  // Named constructors, one per case.
  static CodesFailure storeUnreadable(std::string why, std::string setAsideAs);
  static CodesFailure otherAccount(std::string maskedEmail, std::string accountHash);
  static CodesFailure itemDamaged(std::string itemHash, std::string detail);
  static CodesFailure limitReached(std::int64_t limit);
  static CodesFailure notACode(NotACode what);
  static CodesFailure batchIncomplete(std::int64_t total, std::vector<std::int64_t> missing, std::string batchHash);
  static CodesFailure needsPassword(Backup backup);
  static CodesFailure wrongPassword(Backup backup);
  static CodesFailure qrNotFound(Picture picture);
  static CodesFailure newerSchema(std::string itemHash, std::int64_t schema, std::int64_t reads);
  static CodesFailure stateMismatch(std::string itemHash, std::string detail);
  static CodesFailure deleteRefused(std::string itemHash, std::string detail);
  static CodesFailure clockAtEnd(std::int64_t wall, std::int64_t logical);
  static CodesFailure alreadyAdded(std::string issuer);
  static CodesFailure unsupportedFile(std::string ext);
  static CodesFailure fileTooLarge(std::int64_t bytes);
  static CodesFailure damagedImport(std::string name, std::string why);
  static CodesFailure fileUnreadable(std::string why);
  static CodesFailure captureFailed(std::string why);
  static CodesFailure exportNotWritten(std::string why);
  // `said`: what the owner check answered, shown after the sentence; empty: nothing.
  static CodesFailure unlockRefused(std::string why, std::string said = {});
  static CodesFailure unexpected(std::string what, std::string why);
  static CodesFailure of(Kind kind);  // the cases without values
  static CodesFailure importTooManyCodes(std::int64_t limit);
  static CodesFailure textTooLong(std::int64_t bytes);
  static CodesFailure newerExport(std::string name);
  static CodesFailure imageUnreadable(std::string why);
  static CodesFailure passphraseTooShort(std::int64_t minimum);
  // A fix's settings that did not come up: "Date & Time", and why not.
  static CodesFailure settingsNotOpened(std::string what, std::string why);
  // A save panel that never showed, told apart from one the person cancelled.
  static CodesFailure panelNotShown(std::string why);
  static CodesFailure notPrinted();
  static CodesFailure notEnoughMemory(std::string what);
};

std::string_view toString(CodesFailure::Backup backup);  // "Aegis", "2FAS", "Halvo"
std::string_view title(CodesFailure::Action action);

// An exception that reached a codes step → the failure to show: unexpected(what, the
// exception's type name), memory running out as much as any other; a thrown CodesFailure
// is itself. Codes operations return their failures instead.
inline constexpr std::string_view kCodesStepFailed = "a step failed";
inline constexpr std::string_view kCodesExportFailed = "export failed";  // what an export's step failed at
CodesFailure codesFailure(const std::exception& error, std::string_view what = kCodesStepFailed);
// Any thrown error as the codes' failure; with memory gone while it is built, the allocation failure.
CodesFailure codesFailure(std::exception_ptr error, std::string_view what = kCodesStepFailed);
// What codesFailure gives for std::bad_alloc, made without the exception and with no
// allocation of its own: for where memory ran out and was caught.
CodesFailure codesFailureOfBadAlloc(std::string_view what = kCodesStepFailed);

// The download page named by the sentences of notSignedForKeychain and noVault.
std::string_view codesDownloadSiteAddress();

}  // namespace halvo
