#pragma once
// The codes feature's one way into the encrypted vault, as the codes model, its flows,
// the codes lookup and codes start-up see it. Everything runs on the main loop; the
// asynchronous operations are tasks started there and resume there.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codes/CodesFailure.hpp"
#include "codes/CodesFailureMapping.hpp"
#include "codes/CodesQRDecoder.hpp"
#include "codes/CodesVaultFailures.hpp"
#include "codes/VaultCodeItems.hpp"
#include "platform/Bytes.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"
#include "platform/Result.hpp"

namespace halvo {

using CodesTime = std::chrono::system_clock::time_point;

// The codes of one item at a moment. HOTP codes have only `current`.
struct CodesReading {
  std::string current;
  std::optional<std::string> next;
  std::optional<CodesTime> validUntil;   // when `current` ends
  std::optional<std::int64_t> period;    // seconds
  bool operator==(const CodesReading&) const = default;
};

struct CodesNotice {
  std::string id;
  std::optional<std::string> itemID;
  CodesFailure failure;
  bool operator==(const CodesNotice&) const = default;
};

struct CodesDuplicateGroup {
  std::string id;                    // the group key
  std::vector<std::string> itemIDs;  // item id texts, in the store's order
  bool operator==(const CodesDuplicateGroup&) const = default;
};

// A field change held back because another device's clock ran ahead.
struct CodesClockConflict {
  std::string id;      // item id text + "." + field name
  std::string itemID;
  std::string sentence;
  std::string logLine;
  bool operator==(const CodesClockConflict&) const = default;
};

struct CodesRecoveryKey {
  std::vector<std::string> groups;  // as the vault made them
  bool operator==(const CodesRecoveryKey&) const = default;
  // "CodesRecoveryKey(<n> groups)": what any log or test print shows, never the key.
  std::string description() const;
  friend std::ostream& operator<<(std::ostream& out, const CodesRecoveryKey& key);
};

// What an import reads: a still image, the text of one QR code found on the screen, or a
// file with an optional password.
struct CodesImportSource {
  enum class Kind { image, text, file };
  Kind kind = Kind::text;
  GrayImage image;
  std::string text;
  std::filesystem::path file;
  std::optional<std::string> password;

  static CodesImportSource ofImage(GrayImage image);
  static CodesImportSource ofText(std::string text);
  static CodesImportSource ofFile(std::filesystem::path file, std::optional<std::string> password = std::nullopt);

  // Two images are the same source only when they are one picture (copies of one source),
  // never two pictures that happen to hold the same pixels; texts and files compare as values.
  bool operator==(const CodesImportSource& other) const;

 private:
  std::uint64_t picture_ = 0;  // which ofImage made this; 0 for a text or a file
};

struct CodesImportPreview {
  enum class Origin { google, twoFAS, aegis, twoStable, links, link, qrCode, halvoBackup };

  struct Entry {
    struct Status {
      enum class Kind { unsupported, newCode, duplicate, differentKey };
      Kind kind = Kind::newCode;
      std::string reason;  // unsupported: what is not supported
      static Status unsupported(std::string what) { return {Kind::unsupported, std::move(what)}; }
      static Status of(Kind kind) { return {kind, {}}; }
      bool operator==(const Status&) const = default;
    };
    std::string id;
    std::string issuer;
    std::string account;
    Status status;
    std::optional<int> mark;
    // As the reader found them; 6 and 30 where the source gives none.
    std::int64_t digits = 6;
    std::int64_t period = 30;  // seconds
    bool operator==(const Entry&) const = default;
  };

  // The parts of a Google export batch read so far.
  struct Batch {
    std::vector<std::int64_t> received;  // part numbers from 1, ascending
    std::int64_t total = 0;
    bool operator==(const Batch&) const = default;
    // 1 … max(total, 1) not in received, ascending.
    std::vector<std::int64_t> missing() const;
    // The received numbers as stored, joined by ", ".
    std::string receivedList() const;
  };

  Origin origin = Origin::links;
  std::vector<Entry> entries;
  std::optional<Batch> batch;
  bool operator==(const CodesImportPreview&) const = default;
};

inline constexpr std::array kAllImportPreviewOrigins{
    CodesImportPreview::Origin::google, CodesImportPreview::Origin::twoFAS, CodesImportPreview::Origin::aegis,
    CodesImportPreview::Origin::twoStable, CodesImportPreview::Origin::links, CodesImportPreview::Origin::link,
    CodesImportPreview::Origin::qrCode, CodesImportPreview::Origin::halvoBackup};
// The origin's raw value: the phrase the import sentences use ("Google Authenticator",
// "a file of setup links" …), and back from exactly that phrase.
std::string_view toString(CodesImportPreview::Origin origin);
std::optional<CodesImportPreview::Origin> importPreviewOriginFromString(std::string_view text);

struct CodesImportProgress {
  enum class Kind { checking, adding, reading, finished };
  Kind kind = Kind::reading;
  std::int64_t found = 0;  // checking
  std::int64_t done = 0;   // adding
  std::int64_t of = 0;     // adding
  static CodesImportProgress checking(std::int64_t found) { return {Kind::checking, found, 0, 0}; }
  static CodesImportProgress adding(std::int64_t done, std::int64_t of) { return {Kind::adding, 0, done, of}; }
  static CodesImportProgress reading() { return {Kind::reading, 0, 0, 0}; }
  static CodesImportProgress finished() { return {Kind::finished, 0, 0, 0}; }
  bool operator==(const CodesImportProgress&) const = default;
};

struct CodesImportOutcome {
  std::int64_t added = 0;
  std::int64_t duplicates = 0;
  std::int64_t differentKey = 0;
  std::vector<std::string> unsupported;
  bool operator==(const CodesImportOutcome&) const = default;
  // "Halvo Codes: import done (<added> added, <duplicates> duplicate, <n> unsupported)".
  std::string logLine() const;
};

class CodesVault {
 public:
  template <class T = void>
  using Result = platform::Result<T, CodesFailure>;
  template <class T = void>
  using Async = platform::Task<Result<T>>;
  using Progress = std::function<void(const CodesImportProgress&)>;

  virtual ~CodesVault() = default;

  // ---- reading; queries never fail ----
  virtual CodesVaultState state() = 0;
  // Whether any vault cache file exists on this Mac.
  virtual bool hasStoredCodes() = 0;
  // The codes not in Recently deleted, and those in it; each ascending by id. Callers
  // sort for display themselves.
  virtual std::vector<CodesItem> items() const = 0;
  virtual std::vector<CodesItem> trashedItems() const = 0;
  virtual std::optional<CodesReading> reading(const std::string& id, CodesTime at) const = 0;
  // One event per change of the vault or of the adapter's own lists.
  virtual platform::Signal<>& changes() = 0;
  virtual const std::vector<CodesNotice>& notices() const = 0;
  virtual std::vector<CodesDuplicateGroup> duplicateGroups() const = 0;
  virtual std::vector<CodesClockConflict> clockConflicts() const = 0;

  // ---- changes of one code, by its id text ----
  virtual Result<> advanceCounter(const std::string& id) = 0;
  virtual Result<> edit(const std::string& id, const std::string& issuer, const std::string& account) = 0;
  virtual Result<> setPinned(const std::string& id, bool pinned) = 0;
  virtual Result<> trash(const std::string& id) = 0;
  virtual Result<> restore(const std::string& id) = 0;
  virtual Result<> deleteNow(const std::string& id) = 0;

  // ---- other changes ----
  // How many codes went to Recently deleted.
  virtual Result<std::int64_t> mergeDuplicates(const std::string& keep, const std::vector<std::string>& itemIDs) = 0;
  virtual void keepBoth(const std::vector<std::string>& itemIDs) = 0;
  virtual Result<> resolve(const CodesClockConflict& conflict, bool useHeld) = 0;
  virtual void dismissNotice(const std::string& id) = 0;
  // The new item's id text. allowingDuplicate adds a code equal to a stored one.
  virtual Async<std::string> add(CodesDraft draft, bool allowingDuplicate) = 0;
  // The recovery key's display groups.
  virtual Async<std::vector<std::string>> setUp() = 0;
  virtual Async<> finishSetup() = 0;
  virtual Async<> removeFromThisMac() = 0;

  // ---- imports and exports ----
  // Reads a source into a preview; `pending` is the preview this read continues.
  virtual Async<CodesImportPreview> readImport(CodesImportSource source,
                                               std::optional<CodesImportPreview> pending) = 0;
  // Adds the chosen entries of the preview last read; progress is called on the main
  // loop at each stage.
  virtual Async<CodesImportOutcome> addImport(CodesImportPreview preview, std::set<std::string> chosen,
                                              Progress progress) = 0;
  // Leaves the import: forgets the codes behind the preview and the Google parts read.
  virtual void forgetImport() = 0;
  // The plain export text without a passphrase, the encrypted backup with one (even empty).
  virtual Async<platform::Bytes> exportCodes(std::optional<std::string> passphrase) = 0;
};

// The application-wide slot of the registered codes vault; empty until codes start-up
// registers the live one. Main loop only.
std::shared_ptr<CodesVault>& currentCodesVault();

}  // namespace halvo
