#pragma once
// The observable model behind the passwords page of the open notch: logins and the codes
// no login links to, filters and search, Recently deleted with undo, the short-lived
// flags of copies, restores and deletes, and the route that says which password screen
// is up. One per process; main thread only. Its asynchronous operations read the model
// again after every suspension.
//
// Where it is defined: data, observers, flags, failures and refresh in PasswordsModel.cpp;
// the visible lists, chips and keys in PasswordsModelList.cpp; row actions, deletes,
// undo, restore and the import hand-off in PasswordsModelActions.cpp.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "codes/CodesSecretPasteboard.hpp"
#include "codes/CodesVault.hpp"
#include "codes/VaultCodeItems.hpp"
#include "passwords/models/PasswordsImportScreenModel.hpp"
#include "passwords/vault/PasswordsVault.hpp"
#include "platform/Observation.hpp"
#include "platform/Task.hpp"

namespace halvo {

class CodesModel;

struct PasswordsRowItem {
  enum class Kind { login, codeOnly };
  std::string id;
  Kind kind = Kind::login;
  std::string name;
  std::string website;
  std::string username;
  std::optional<std::string> codeID;
  bool pinned = false;
  std::optional<PasswordsWatchNote> watch;
  std::optional<std::string> sharedWith;
  std::optional<int> mark;
  std::string siteHash;
  bool operator==(const PasswordsRowItem&) const = default;
};

struct PasswordsTrashedSummary {
  PasswordsLoginSummary summary;
  PasswordsDate trashedAt;
  bool operator==(const PasswordsTrashedSummary&) const = default;
  // Whole days, rounded up, until the vault purges it; never below 0.
  std::int64_t daysLeft(PasswordsDate now) const;
};

struct PasswordsMenuItem {
  enum class Act { copyPassword, copyUsername, copyCode, pin, unpin, edit, editNameAndSite, nextCode, delete_, rule };
  Act act = Act::rule;
  bool operator==(const PasswordsMenuItem&) const = default;
};
std::string_view toString(PasswordsMenuItem::Act act);

// Per-login facts the vault's summaries do not carry.
class PasswordsScreenFacts {
 public:
  virtual ~PasswordsScreenFacts() = default;
  virtual platform::Task<std::vector<PasswordsTrashedSummary>> trashed() = 0;
  virtual platform::Task<std::optional<PasswordsWatchNote>> watchNote(std::string loginID) = 0;
  virtual platform::Task<std::optional<std::string>> codeID(std::string loginID) = 0;
  virtual platform::Task<std::optional<std::string>> sharedWith(std::string loginID) = 0;
  virtual platform::Task<std::vector<std::string>> pins() = 0;
  virtual platform::Task<platform::Result<void, PasswordsWriteError>> setPinned(std::string loginID, bool pinned) = 0;
  virtual platform::Task<std::optional<int>> mark(std::string loginID) = 0;
};

// Knows nothing; a pin cannot be stored.
class PasswordsNoFacts final : public PasswordsScreenFacts {
 public:
  platform::Task<std::vector<PasswordsTrashedSummary>> trashed() override;
  platform::Task<std::optional<PasswordsWatchNote>> watchNote(std::string loginID) override;
  platform::Task<std::optional<std::string>> codeID(std::string loginID) override;
  platform::Task<std::optional<std::string>> sharedWith(std::string loginID) override;
  platform::Task<std::vector<std::string>> pins() override;
  platform::Task<platform::Result<void, PasswordsWriteError>> setPinned(std::string loginID, bool pinned) override;
  platform::Task<std::optional<int>> mark(std::string loginID) override;
};

// The facts the password vault itself knows: Recently deleted, linked codes and pins.
class PasswordsVaultFacts final : public PasswordsScreenFacts {
 public:
  explicit PasswordsVaultFacts(std::shared_ptr<PasswordsVaultExtras> vault) : vault_(std::move(vault)) {}
  platform::Task<std::vector<PasswordsTrashedSummary>> trashed() override;
  platform::Task<std::optional<PasswordsWatchNote>> watchNote(std::string loginID) override;
  platform::Task<std::optional<std::string>> codeID(std::string loginID) override;
  platform::Task<std::optional<std::string>> sharedWith(std::string loginID) override;
  platform::Task<std::vector<std::string>> pins() override;
  platform::Task<platform::Result<void, PasswordsWriteError>> setPinned(std::string loginID, bool pinned) override;
  platform::Task<std::optional<int>> mark(std::string loginID) override;
 private:
  std::shared_ptr<PasswordsVaultExtras> vault_;
};

class PasswordsModel : public platform::Observable, public std::enable_shared_from_this<PasswordsModel> {
 public:
  struct Route {
    enum class Case { detail, reveal, twoLogins, history, conflict, edit, list, add, addCode, importing };
    Case kind = Case::list;
    std::string id;  // the first six
    bool operator==(const Route&) const = default;
    static Route list() { return {}; }
    static Route of(Case kind, std::string id = {}) { return {kind, std::move(id)}; }
    static Route detail(std::string id) { return {Case::detail, std::move(id)}; }
    static Route edit(std::string id) { return {Case::edit, std::move(id)}; }
  };
  enum class Filter { all, codes, shared, watch, deleted };
  static constexpr Filter allFilters[] = {Filter::all, Filter::codes, Filter::shared, Filter::watch, Filter::deleted};
  struct Phase {
    enum class Case { unavailable, locked, ready, opening };
    Case kind = Case::opening;
    std::string why;         // unavailable
    bool lidClosed = false;  // locked
    bool operator==(const Phase&) const = default;
    static Phase ready() { return {Case::ready, {}, false}; }
    static Phase opening() { return {}; }
    static Phase locked(bool lidClosed) { return {Case::locked, {}, lidClosed}; }
    static Phase unavailable(std::string why) { return {Case::unavailable, std::move(why), false}; }
    bool isLocked() const { return kind == Case::locked; }
  };
  struct Copied {
    enum class What { password, username, code };
    std::string id;
    What what = What::password;
    bool operator==(const Copied&) const = default;
  };
  struct Undo {
    std::string id;
    std::string name;
    PasswordsRowItem::Kind kind = PasswordsRowItem::Kind::login;
    bool operator==(const Undo&) const = default;
  };

  // Every closure runs on the main thread.
  struct Seams {
    std::function<PasswordsDate()> now;
    std::function<void(const std::string&)> log;
    std::function<std::optional<CodesReading>(const std::string& codeID, PasswordsDate at)> codeReading;
    std::function<std::vector<PasswordsRowItem>()> codeOnlyItems;
    std::function<platform::Task<bool>(PasswordsCredential)> fillInFront;
    std::function<platform::Task<bool>(bool lidClosed)> unlock;
    std::function<bool()> lidClosed;
    std::function<void()> openExport;
    std::function<void()> openImport;
    std::function<void(const std::string&)> pinCode;
    std::function<void(const std::string&)> trashCode;
    std::function<void(const std::string&)> restoreCode;
    std::function<void(const std::string&)> nextCode;
    std::function<bool()> fieldHasSelection;
    double undoFor = 8;
    std::function<void(double seconds, std::function<void()>)> schedule;
    // Starts a task of the screens on the main loop; the stop source cancels it.
    std::function<void(platform::Task<void>, std::stop_source)> start;
  };
  // The defaults the model supplies: the wall clock, the process log, timers and tasks
  // on `loop`, and "not wired" answers for the rest.
  static Seams defaultSeams(platform::RunLoop& loop);
  // The four code seams as the codes model runs them (its pin toggle, move to trash,
  // restore and next code), so its undo, flash and problem follow; nothing without one.
  static void useCodesModel(Seams& seams, std::function<std::shared_ptr<CodesModel>()> codes);

  static std::shared_ptr<PasswordsModel> make(std::shared_ptr<PasswordsVaultReading> reading,
                                              std::shared_ptr<PasswordsVaultWriting> writing,
                                              std::shared_ptr<PasswordsScreenFacts> facts,
                                              std::shared_ptr<CodesSecretPasteboard> pasteboard, Seams seams);
  PasswordsModel(const PasswordsModel&) = delete;
  PasswordsModel& operator=(const PasswordsModel&) = delete;
  ~PasswordsModel() override;

  // ---- published state ----
  Filter filter() const { return filter_.get(); }
  void setFilter(Filter value);
  const std::string& query() const { return query_.get(); }
  void setQuery(std::string value);
  const Route& route() const { return route_.get(); }
  void setRoute(Route value);
  const Phase& phase() const { return phase_.get(); }
  platform::Published<std::shared_ptr<PasswordsImportScreenModel>> importScreen;
  const std::vector<PasswordsRowItem>& rows() const { return rows_.get(); }
  const std::vector<PasswordsTrashedSummary>& trash() const { return trash_.get(); }
  const PasswordsCounts& counts() const { return counts_.get(); }
  platform::Published<std::optional<Copied>> copied;
  platform::Published<std::optional<std::string>> askingDelete;
  platform::Published<std::optional<Undo>> undo;
  platform::Published<std::optional<int>> selection;
  platform::Published<std::optional<std::string>> flashed;
  platform::Published<std::optional<std::string>> problem;
  platform::Published<std::optional<std::string>> gone;

  std::vector<std::string> pins;
  std::shared_ptr<PasswordsVaultReading> reading;
  std::shared_ptr<PasswordsVaultWriting> writing;
  std::shared_ptr<PasswordsScreenFacts> facts;
  std::shared_ptr<CodesSecretPasteboard> pasteboard;
  Seams seams;

  // ---- failures, site tags, code rows ----
  void reportFailure(std::string_view verb, const PasswordsVaultError& error);
  void reportFailure(std::string_view verb, const PasswordsWriteError& error);
  // FNV-1a of the lowercased text, first four of its eight hex digits.
  static std::string siteHash(std::string_view text);
  static std::vector<PasswordsRowItem> codeOnlyRows(const std::vector<CodesItem>& codes,
                                                    const std::vector<PasswordsRowItem>& linkedTo);

  // ---- refresh and unlock ----
  platform::Task<void> refresh();
  platform::Task<void> unlock();
  // Runs a task of the screens through the start seam, on a later loop turn, only while
  // the model (and the task's own object, when given) still lives then; `stop` cancels it
  // once it runs.
  void start(platform::Task<void> task);
  void start(std::weak_ptr<const void> owner, platform::Task<void> task, std::stop_source stop = {});

  // ---- visible lists, chips and keys ----
  std::vector<PasswordsRowItem> visibleRows() const;
  std::vector<PasswordsTrashedSummary> visibleTrash() const;
  std::vector<PasswordsRowItem> codeRows() const;
  std::optional<std::int64_t> count(Filter filter) const;
  std::vector<Filter> shownFilters() const;
  void choose(Filter filter);
  void moveSelection(int step);
  std::optional<PasswordsRowItem> selectedRow() const;
  void escapeSearch();
  bool isEmpty() const;
  bool showsSearch() const;
  bool searchHasMatches() const;
  static std::vector<PasswordsRowItem> filtered(const std::vector<PasswordsRowItem>& rows, Filter filter);
  std::int64_t pinOrder(const PasswordsRowItem& row) const;
  static std::optional<int> matchScore(const PasswordsRowItem& row, std::string_view query, bool inCodes);
  static std::vector<PasswordsRowItem> searched(const std::vector<PasswordsRowItem>& rows, std::string_view query,
                                                bool inCodes);
  static std::string trimmed(std::string_view text);
  static std::string_view title(Filter filter);
  // The saved login a found code belongs to: by name or site label, ignoring case and
  // surrounding blanks; of several, the one with the code's account as its username,
  // else the first. Code-only rows never match.
  std::optional<PasswordsRowItem> loginMatching(std::string_view issuer, std::string_view account) const;
  // A row stands for its code in the Codes filter and when it has no login.
  bool treatedAsCode(const PasswordsRowItem& row) const;

  // ---- row actions ----
  platform::Task<void> open(PasswordsRowItem row);
  void copy(const std::string& text, const PasswordsRowItem& row, Copied::What what);
  platform::Task<void> copyPassword(PasswordsRowItem row);
  platform::Task<void> copyCode(PasswordsRowItem row);
  void copyCurrentCode(const PasswordsRowItem& row);
  platform::Task<void> copyRow(PasswordsRowItem row);
  platform::Task<bool> copyCommand();
  platform::Task<void> togglePin(PasswordsRowItem row);
  platform::Task<void> nextCode(PasswordsRowItem row);
  platform::Task<void> fillFromSearch();
  void add();
  platform::Task<void> edit(PasswordsRowItem row);
  void askDelete(const std::string& id);
  std::vector<PasswordsMenuItem> menu(const PasswordsRowItem& row) const;
  platform::Task<void> perform(PasswordsMenuItem item, PasswordsRowItem row);

  // ---- Recently deleted, undo, import ----
  platform::Task<void> performUndo();
  platform::Task<void> restore(PasswordsTrashedSummary entry);
  platform::Task<void> deleteForGood(PasswordsTrashedSummary entry);
  bool showImport(std::shared_ptr<PasswordsImportScreenModel> screen);
  void closeImport();
  platform::Task<void> confirmDelete(PasswordsRowItem row);
  bool acceptDroppedFile(const std::optional<std::filesystem::path>& file);

  // The sentence when no page in front took a fill from search.
  static constexpr std::string_view noPageTookFill = "No page in front took the login.";
  static constexpr std::string_view pasteboardRefused = "macOS didn't let Halvo use the clipboard. Try the copy again.";

 private:
  PasswordsModel(std::shared_ptr<PasswordsVaultReading> reading, std::shared_ptr<PasswordsVaultWriting> writing,
                 std::shared_ptr<PasswordsScreenFacts> facts, std::shared_ptr<CodesSecretPasteboard> pasteboard,
                 Seams seams);
  void log(const std::string& line) const;
  PasswordsDate now() const;
  void later(double seconds, std::function<void(PasswordsModel&)> work);
  void scheduleUndoExpiry(Undo offer);
  // Unlocks when locked; false when the vault stays locked.
  platform::Task<bool> unlockFirst();

  platform::Published<Filter> filter_{Filter::all};
  platform::Published<std::string> query_;
  platform::Published<Route> route_;
  platform::Published<Phase> phase_;
  platform::Published<std::vector<PasswordsRowItem>> rows_;
  platform::Published<std::vector<PasswordsTrashedSummary>> trash_;
  platform::Published<PasswordsCounts> counts_;

  // Refreshes are numbered; only the newest one publishes what it read.
  std::uint64_t refreshTurn_ = 0;

  // The rows of a filter in the list's order (pins, then names), as indexes into rows.
  std::vector<std::size_t> listOrder(Filter filter) const;
};

std::string_view toString(PasswordsModel::Filter filter);
std::string_view toString(PasswordsModel::Copied::What what);
// "a password", "a username", "a code".
std::string_view passwordsWhatText(PasswordsModel::Copied::What what);
// The copy line's note on when the clipboard clears.
std::string passwordsClearNote(CodesSecretPasteboard::ClearAfter after);

}  // namespace halvo
