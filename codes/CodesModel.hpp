#pragma once
// The observable model behind everything the person does with two-factor codes on the
// notch: the codes list, adding and importing, setting up, exporting, duplicates and
// Recently deleted. It owns no codes: it reads and changes them through the codes vault,
// asks the codes lock before codes show, copies through the secret pasteboard and
// reaches the desktop through its seams. Main thread only; one per process.
//
// Where it is defined: state, phase, copying and removal in CodesModel.cpp; edits in
// CodesModelEdits.cpp; route changes and going back in CodesModelRoutes.cpp; adding by
// hand in CodesModelAdd.cpp; set-up in CodesModelSetup.cpp; scanning the screen and
// images in CodesModelScan.cpp; imports in CodesModelImports.cpp.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codes/CodesFailure.hpp"
#include "codes/CodesLock.hpp"
#include "codes/CodesModelSeams.hpp"
#include "codes/CodesSecretPasteboard.hpp"
#include "codes/CodesVault.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"
#include "platform/Observation.hpp"

namespace halvo {

class CodesModel : public platform::Observable, public std::enable_shared_from_this<CodesModel> {
 public:
  using Date = CodesTime;
  using Path = std::filesystem::path;

  // ---- routes: which screen of the codes page is up ----
  struct AddStep {
    enum class Kind { found, added, scan, allow, denied, pick, reading, image, paste, typeKey };
    Kind kind = Kind::typeKey;
    CodesImportPreview preview;  // found
    std::string id;              // added
    bool operator==(const AddStep&) const = default;
    static AddStep of(Kind kind) { return {kind, {}, {}}; }
    static AddStep found(CodesImportPreview preview) { return {Kind::found, std::move(preview), {}}; }
    static AddStep added(std::string id) { return {Kind::added, {}, std::move(id)}; }
  };
  struct ImportStep {
    enum class Kind { password, review, progress, done, choose };
    Kind kind = Kind::choose;
    Path file;                                      // password; done (empty: none)
    CodesFailure::Backup backup = CodesFailure::Backup::halvo;  // password
    bool wrong = false;                             // password
    CodesImportPreview preview;                     // review
    CodesImportProgress progress;                   // progress
    CodesImportOutcome outcome;                     // done
    CodesImportPreview::Origin origin = CodesImportPreview::Origin::links;  // done
    std::vector<std::string> differentKey;          // done
    bool operator==(const ImportStep&) const = default;
    static ImportStep choose() { return {}; }
    static ImportStep password(Path file, CodesFailure::Backup backup, bool wrong);
    static ImportStep review(CodesImportPreview preview);
    static ImportStep inProgress(CodesImportProgress progress);
    static ImportStep done(CodesImportOutcome outcome, std::optional<Path> file, CodesImportPreview::Origin origin,
                           std::vector<std::string> differentKey);
    std::optional<Path> doneFile() const { return file.empty() ? std::nullopt : std::optional<Path>(file); }
  };
  struct SetupStep {
    enum class Kind { key, saving, intro, working, done };
    Kind kind = Kind::intro;
    CodesRecoveryKey key;  // key, saving
    bool operator==(const SetupStep&) const = default;
    static SetupStep of(Kind kind) { return {kind, {}}; }
    static SetupStep showKey(CodesRecoveryKey key) { return {Kind::key, std::move(key)}; }
    static SetupStep saving(CodesRecoveryKey key) { return {Kind::saving, std::move(key)}; }
  };
  struct ExportStep {
    enum class Kind { done, choose };
    Kind kind = Kind::choose;
    std::int64_t count = 0;  // done
    Path file;               // done
    bool operator==(const ExportStep&) const = default;
    static ExportStep choose() { return {}; }
    static ExportStep done(std::int64_t count, Path file) { return {Kind::done, count, std::move(file)}; }
  };
  struct Route {
    // `exporting` is the export screens ("export" is taken by the language).
    enum class Kind { confirmDelete, edit, add, importing, setup, exporting, duplicates, list, trash, confirmDeleteAll };
    Kind kind = Kind::list;
    std::string id;             // confirmDelete, edit
    AddStep add;                // add
    ImportStep importing;       // importing
    SetupStep setup;            // setup
    ExportStep exporting;       // exporting
    CodesDuplicateGroup group;  // duplicates
    bool operator==(const Route&) const = default;

    static Route list() { return {}; }
    static Route trash() { return of(Kind::trash); }
    static Route confirmDeleteAll() { return of(Kind::confirmDeleteAll); }
    static Route confirmDelete(std::string id);
    static Route edit(std::string id);
    static Route adding(AddStep step);
    static Route adding(AddStep::Kind kind) { return adding(AddStep::of(kind)); }
    static Route importingStep(ImportStep step);
    static Route settingUp(SetupStep step);
    static Route settingUp(SetupStep::Kind kind) { return settingUp(SetupStep::of(kind)); }
    static Route exportingStep(ExportStep step);
    static Route duplicates(CodesDuplicateGroup group);

    bool isAdd(AddStep::Kind step) const { return kind == Kind::add && add.kind == step; }
    bool isImporting(ImportStep::Kind step) const { return kind == Kind::importing && importing.kind == step; }

   private:
    static Route of(Kind kind) {
      Route r;
      r.kind = kind;
      return r;
    }
  };

  // What the codes page can show.
  struct Phase {
    enum class Kind { unavailable, codes, noVault, opening, notSetUp, hidden };
    Kind kind = Kind::noVault;
    std::optional<CodesFailure> failure;  // unavailable
    bool operator==(const Phase&) const = default;
  };

  struct Undo {
    std::string id;
    std::string name;  // its issuer
    bool operator==(const Undo&) const = default;
  };
  struct Waiting {
    std::string id;
    Date until;
    bool operator==(const Waiting&) const = default;
  };
  struct Flashed {
    std::string id;
    int turn = 0;
    bool operator==(const Flashed&) const = default;
  };

  // The replaceable platform functions, each called on the main thread.
  struct Seams {
    std::function<Date()> now;
    // Not read by the model's own operations.
    std::function<std::optional<double>()> clockSkew;
    // Runs the work on the main loop after the delay.
    std::function<void(double seconds, std::function<void()> work)> schedule;
    // Starts a task on the main loop.
    std::function<void(platform::Task<void> task)> start;
    std::function<void(const std::string& line)> log;
    CodesSystem system;
    // Codes start-up sets it while the fill setting is on; empty otherwise.
    std::function<void(const std::string& itemID)> fill;
    CodesScanner scanner;
    std::function<void()> chime;
    // Empty, or answering none, while no notch registered its hook.
    std::function<std::optional<bool>()> surface;
    std::function<bool()> stepAside;
    // Opens the settings window at its account section ("Sign in to it").
    std::function<void()> accountPage;
  };

  // ---- construction ----
  static std::shared_ptr<CodesModel> make(std::shared_ptr<CodesVault> vault, std::shared_ptr<CodesLock> lock,
                                          std::shared_ptr<CodesSecretPasteboard> pasteboard, Seams seams);
  CodesModel(const CodesModel&) = delete;
  CodesModel& operator=(const CodesModel&) = delete;

  // ---- fields ----
  const Route& route() const { return route_.get(); }
  // Every set runs the route-change handling with the old route.
  void setRoute(Route route);

  platform::Published<std::optional<std::string>> foundIn;
  CodesScanMark foundMark;
  std::set<std::string> passedOver;
  platform::Published<std::optional<CodesImportPreview::Batch>> scanBatch;
  std::set<std::string> batchParts;
  platform::Published<bool> picking{false};
  int pickTurn = 0;
  int scanRun = 0;
  platform::Published<std::string> query;
  // Raised to swap the list pane in afresh (after an undo).
  platform::Published<int> listTurn{0};
  platform::Published<std::optional<std::string>> copiedID;
  platform::Published<std::optional<Waiting>> waiting;
  platform::Published<std::optional<Undo>> undo;
  platform::Published<std::optional<CodesFailure>> problem;
  platform::Published<bool> busy{false};
  platform::Published<std::optional<std::string>> notice;
  std::shared_ptr<CodesVault> vault;
  std::shared_ptr<CodesLock> lock;
  std::shared_ptr<CodesSecretPasteboard> pasteboard;
  Seams seams;
  std::vector<platform::Subscription> watching;
  platform::Published<std::optional<CodesDraft>> refusedDuplicate;
  platform::Published<std::optional<Flashed>> flashed;
  std::optional<std::string> lastFoundHash;
  std::optional<Path> importFile;

  // Every change of the vault or the lock, after the model's observers were told.
  platform::Signal<>& changes() { return changes_; }

  // ---- state, phase and copying ----
  Phase phase() const;
  // How many vault and lock notices came so far; read without observing.
  std::uint64_t outsideTurn() const { return outside_.peek(); }
  std::optional<CodesItem> item(const std::string& id) const;
  void copyCode(const std::string& id);
  void copyAfterWait(const std::string& id, Date until);
  void copyNow(const std::string& id);
  platform::Task<void> unlock();
  void removeFromThisMac();
  platform::Task<void> runRemoval();
  // Opens the export behind the lock ("export your 2FA codes").
  void startExport();
  platform::Task<void> runStartExport();
  // Plain otpauth:// links without a password, the encrypted backup with one; the file
  // is chosen in a save panel and written whole at 0600.
  void exportCodes(std::optional<std::string> password);
  // A save panel that never showed: its failure on the problem line and in the log.
  void panelFailed(const std::string& why);
  platform::Task<void> runExport(std::optional<std::string> password, Path file);
  // "Halvo Authenticator yyyy-MM-dd" for the local day of the date.
  static std::string exportFileName(Date at);
  // Logs a step that was pressed and did nothing (no vault, or another step running).
  void logIgnored(std::string_view step);
  // What a step holds while it runs, and gives back if it ends early.
  enum class StepHolds { nothing, busy };
  // A step that threw: what it held is let go, and the screen and the log say it failed.
  void stepThrew(std::exception_ptr thrown, StepHolds holds, std::optional<Route> onFailure,
                 std::string_view failedWhat);
  // Starts one of the model's steps on the main loop. Whatever it throws fails the step
  // (unexpected, `failedWhat` and the exception's type) instead of ending it unseen, on
  // `onFailure` when the step's own route (a progress pane) has no place for a failure.
  void startStep(platform::Task<void> task, StepHolds holds, std::optional<Route> onFailure = std::nullopt,
                 std::string_view failedWhat = kCodesStepFailed);
  // A fix a failure offers: clears the failure, then does the model's part of the fix.
  void perform(CodesFailure::Action action, CodesFailure failure);
  void openSettings(CodesSystem::Pane pane, std::optional<std::string_view> logged, std::string_view shown);
  // The preview of importing(review) while its batch still misses parts.
  std::optional<CodesImportPreview> pendingBatchPreview() const;
  static std::vector<CodesFileType> importFileTypes(std::optional<CodesFailure::Backup> kind);

  // ---- edits ----
  // Runs a vault change; a refusal becomes `problem` and answers false. No vault: true.
  bool perform(const std::function<CodesVault::Result<>()>& change);
  void togglePin(const std::string& id);
  // Moves a counter code on to its next code.
  void nextCode(const std::string& id);
  void saveEdit(const std::string& id, const std::string& issuer, const std::string& account);
  void askDelete(const std::string& id);
  void trash(const std::string& id);
  void restore(const std::string& id);
  void flash(const std::string& id);
  void emptyRecentlyDeleted();
  bool deleteForGood(const std::string& id);
  void openDuplicates(const CodesDuplicateGroup& group);
  // (the last found, the first found) of the group's items.
  std::pair<std::optional<CodesItem>, std::optional<CodesItem>> duplicatePair(const CodesDuplicateGroup& group) const;
  // "Same secret as “issuer (account)”." for the code a duplicate repeats, a short account
  // in the parentheses; a neutral line when there is no such code.
  static std::string sameSecretLine(const std::optional<CodesItem>& item);
  void mergeDuplicates(const CodesDuplicateGroup& group, const std::string& keep);
  void keepBoth(const CodesDuplicateGroup& group);
  void resolveHeldChange(const CodesNotice& notice, bool useHeld);
  void startAdding();
  void startScan();

  // ---- route changes and going back ----
  void enterRoute(const Route& from);
  // Where Back leads from the current route; none where there is no going back.
  std::optional<Route> backRoute() const;
  void goBack();
  // add(scan), add(allow) or add(denied) by the scanner's access.
  Route scanStart() const;

  // ---- adding one code by hand ----
  void addLink(const std::string& pasted);
  // None for a code link, else the notACode failure to show.
  static std::optional<CodesFailure> linkFailure(std::string_view text);
  void addTyped(const CodesManualEntry& entry);
  void add(CodesDraft draft, bool force);
  void addAnyway();
  platform::Task<void> finishAdd(CodesDraft draft, bool allowDuplicate);

  // ---- setting up with a recovery key ----
  void startSetup();
  void confirmRecoveryKey(CodesRecoveryKey key);
  bool copyRecoveryKey(const std::vector<std::string>& groups);
  // Asks where in a save panel; `done` learns whether the file was written. The groups are
  // taken by value: stepping aside may close the pane that held them.
  void saveRecoveryKeyFile(std::vector<std::string> groups, std::function<void(bool saved)> done = nullptr);
  // Prints the key's text with the notch stepped aside; `done` learns whether the printing
  // system took the page.
  void printRecoveryKey(std::vector<std::string> groups, std::function<void(bool taken)> done = nullptr);
  static std::string recoveryKeyFileText(const std::vector<std::string>& groups);

  // ---- finding codes on screen and in images (CodesModelScan.cpp) ----
  void allowScreenRecording();
  void screenFixPressed(const PermissionFix& fix);
  void scanNext();
  // The next part of an export that came in parts: the screen scan when Screen Recording is
  // granted, else the window picker; the parts read so far stay.
  void scanNextPart(const CodesImportPreview::Batch& batch);
  void resumeScan(int run);
  platform::Task<void> scanPass(int run);
  platform::Task<void> readScreenCode(CodesScreenQR code, int run);
  void showPreview(const CodesImportPreview& preview);
  void forgetImport();
  void pickWindow();
  platform::Task<void> readImage(GrayImage image, std::optional<CodesImportPreview> continuing);
  // None: a dropped URL that names no file here, which reads as no image.
  void readImageFile(const std::optional<Path>& file);
  void chooseImage();
  void returnFromSystemPanel(bool steppedAside);
  bool holdsNotchOpen() const;

  // ---- imports (CodesModelImports.cpp) ----
  void startImport();
  void chooseImportFile(std::optional<CodesFailure::Backup> kind);
  void readImportFile(const Path& file, std::optional<std::string> password);
  void importChosen(const CodesImportPreview& preview, const std::set<std::string>& chosen);
  void addFound(const CodesImportPreview& preview);
  void addCodes(const CodesImportPreview& preview, const std::set<std::string>& chosen,
                std::optional<CodesImportPreview::Entry> single);
  platform::Task<void> runAdd(CodesImportPreview preview, std::set<std::string> chosen,
                              std::optional<CodesImportPreview::Entry> single, std::optional<Path> file);
  void importProgressed(const CodesImportProgress& progress);
  std::optional<std::string> newestItemID(const CodesImportPreview::Entry& entry) const;

 private:
  CodesModel(std::shared_ptr<CodesVault> vault, std::shared_ptr<CodesLock> lock,
             std::shared_ptr<CodesSecretPasteboard> pasteboard, Seams seams);
  void routeDidSet(const Route& old);
  void outsideChanged();
  platform::Task<void> runSetUp();
  platform::Task<void> runFinishSetup(CodesRecoveryKey key);

  platform::Published<Route> route_;
  // Ticks on every vault or lock notice, so readers of the phase and items redraw.
  platform::Published<std::uint64_t> outside_{0};
  platform::Signal<> changes_;
};

}  // namespace halvo
