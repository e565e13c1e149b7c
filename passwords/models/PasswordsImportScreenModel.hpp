#pragma once
// The import screen's model: which page of the flow shows, the file being read and what
// the read found or why it was refused, and the run that writes its rows into the vault
// and pushes them. What a file turns into is the importer's. Main thread only.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "passwords/import/PasswordsImportScreen.hpp"
#include "passwords/import/PasswordsImportWords.hpp"
#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"

namespace halvo {

class PasswordsImporting;
class PasswordsVaultLive;

// A file handed to the screen, with the size measured then (0 when none was readable).
struct PasswordsImportScreenFile {
  std::filesystem::path url;
  std::int64_t bytes = 0;
  bool operator==(const PasswordsImportScreenFile&) const = default;
};

struct PasswordsImportScreenWatchFound {
  std::int64_t reused = 0;
  std::int64_t weak = 0;
  std::int64_t watchTotal = 0;
  bool operator==(const PasswordsImportScreenWatchFound&) const = default;
};

// One import of one file; the read fills `preview`, the write the rest.
struct PasswordsImportScreenRun {
  enum class Step { read, repeats, encrypt, sync, watch };
  PasswordsImportScreenFile file;
  PasswordsImportScreenSource source = PasswordsImportScreenSource::applePasswords;
  std::optional<PasswordsImportScreenPreview> preview;
  Step step = Step::read;
  std::int64_t bytesRead = 0;
  std::vector<std::string> savedIDs;  // entry i belongs to row i of `toAdd`
  std::int64_t pushed = 0;
  bool pushWaits = false;
  // The push waits because sync is not on here (never turned on, or the logins' sync is
  // off), not because the account could not be reached.
  bool syncOff = false;
  std::optional<PasswordsImportScreenWatchFound> watch;
  bool watchSkipped = false;
  bool finished = false;
  std::optional<PasswordsImportScreenStopReason> stopped;
  std::optional<std::int64_t> limitedTo;
  std::optional<std::int64_t> limitedCodes;
  std::int64_t codesSaved = 0;
  bool operator==(const PasswordsImportScreenRun&) const = default;

  // Rows this run writes and code-only items it saves, under its limits.
  std::int64_t rowsToWrite() const;
  std::int64_t codesToSave() const;
};

// 1 item a login, 2 for one that brings a new code.
std::vector<std::int64_t> passwordsImportItemCosts(const PasswordsImportScreenPreview& preview);
std::int64_t passwordsImportAsideCount(const PasswordsImportScreenPreview& preview,
                                       PasswordsImportScreenAside::Reason reason);

class PasswordsImportScreenModel : public platform::Observable,
                                   public std::enable_shared_from_this<PasswordsImportScreenModel> {
 public:
  struct Route {
    enum class Case { how, pick, run, done, repeats, badFile, rows, limit };
    Case kind = Case::pick;
    PasswordsImportScreenSource source = PasswordsImportScreenSource::applePasswords;  // how
    static Route pick() { return {}; }
    static Route how(PasswordsImportScreenSource s) { return {Case::how, s}; }
    static Route of(Case c) { return {c, PasswordsImportScreenSource::applePasswords}; }
    bool operator==(const Route&) const = default;
  };
  enum class FileLine { ask, kept, moved, gone, failed };
  enum class NearChoice { mine, theirs };
  // A failed near choice or add-anyway, with its retry.
  struct Problem {
    enum class Action { retryNear, retryAddAnyway };
    std::string sentence;
    Action action = Action::retryNear;
    std::string nearID;  // retryNear
    bool operator==(const Problem&) const = default;
  };
  struct Refused {
    PasswordsImportScreenRefusal refusal;
    PasswordsImportScreenFile file;
    PasswordsImportScreenSource source = PasswordsImportScreenSource::applePasswords;
    bool operator==(const Refused&) const = default;
  };
  // What the account can hold against what the read file brings.
  struct Room {
    std::int64_t limit = 0;
    std::int64_t accountRows = 0;
    std::vector<std::int64_t> costs;
    std::int64_t codeOnly = 0;
    bool operator==(const Room&) const = default;
  };

  struct Seams {
    // Lets the person pick an export file; none when cancelled.
    std::function<platform::Task<std::optional<std::filesystem::path>>(PasswordsImportScreenSource)> choose;
    // Brings this screen to the front after the open panel closed.
    std::function<void(PasswordsImportScreenModel&)> surface;
    // Moves one file to the Trash.
    std::function<platform::Task<platform::Result<void, PasswordsRecycleError>>(std::filesystem::path)> recycle;
    std::function<void(const std::filesystem::path&)> reveal;
    std::function<bool(const std::filesystem::path&)> exists;
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> fileBytes;
    std::function<PasswordsDate()> now;
    // The monotonic clock that paces progress.
    std::function<platform::Clock::MonoTime()> ticks;
    std::function<void(const std::string&)> log;
    // Leaves the screen; leaves it for the passwords list on its Watch filter.
    std::function<void()> close;
    std::function<void()> openWatch;
    // Where the read and the write run; none: files are noted and never read.
    platform::Executor* main = nullptr;
    // The defaults of all but `surface`, `close` and `openWatch`: no open panel here,
    // the file system, the freedesktop Trash, the wall clock and the process log.
    static Seams defaults(platform::Executor& main);
  };

  // Progress reaches the screen after this many more saved rows and this much time.
  static constexpr std::int64_t flushRows = 8;
  static constexpr std::chrono::milliseconds flushEvery{50};

  // No importer: files are noted and never read.
  explicit PasswordsImportScreenModel(Seams seams, std::shared_ptr<PasswordsImporting> importer = nullptr,
                                      std::shared_ptr<PasswordsVaultLive> vault = nullptr,
                                      Route start = Route::pick());
  ~PasswordsImportScreenModel() override;
  PasswordsImportScreenModel(const PasswordsImportScreenModel&) = delete;
  PasswordsImportScreenModel& operator=(const PasswordsImportScreenModel&) = delete;

  platform::Published<Route> route;
  platform::Published<PasswordsImportScreenSource> source{PasswordsImportScreenSource::applePasswords};
  platform::Published<std::optional<PasswordsImportScreenRun>> run;
  platform::Published<std::optional<Refused>> refused;
  platform::Published<FileLine> fileLine{FileLine::ask};
  platform::Published<std::map<std::string, NearChoice>> nearChoices;
  platform::Published<std::optional<Problem>> problem;
  platform::Published<std::optional<std::int64_t>> addedAnyway;
  std::vector<std::string> anywayLanded;
  // Per near repeat, whether the last choice tried kept the saved password.
  std::map<std::string, bool> lastNearTry;
  platform::Published<bool> busy{false};
  platform::Published<bool> asideShown{true};
  platform::Published<bool> dropHot{false};
  platform::Published<std::optional<std::string>> dropName;
  platform::Published<bool> choosing{false};
  platform::Published<PasswordsDate> importedDay;

  // True while busy, or while a run that has not ended shows on its page.
  bool isRunning() const;
  // Kept for a screen whose run is driven from outside (a run that still writes).
  void setRunning(bool running) { busy = running; }

  // A file handed over by a drop or by the passwords page.
  void receiveFile(const std::filesystem::path& file);
  // A drop or hand-over without a file address.
  void receiveNoFile();
  // Asks for a file through the open panel; like every task of the screen, one that throws
  // fails the import with its sentence.
  platform::Task<void> chooseFile();
  void startImport(PasswordsImportScreenFile file);
  void refuse(PasswordsImportScreenRefusal refusal, PasswordsImportScreenFile file);
  // The run pane's Stop: the run stops before its next row or code.
  void stopImport();
  // A stopped run's Try again: the same file read anew.
  void tryAgain();
  // The limit page: imports only the first rows (then code-only items) that fit.
  void importFirst();
  void startOver();
  // Settles one near repeat once: keep the saved password, or use the file's.
  void chooseNear(const std::string& id, bool keepMine);
  void retryProblem();
  // Adds the rows set aside for having no website, continuing after a failure.
  platform::Task<void> addAnyway();
  // The plain-text export after the run: to the Trash, or shown in the file manager.
  platform::Task<void> moveFileToTrash();
  // The person keeps the export where it is.
  void keepFile();
  void revealFile();
  // The back action of the screen's band.
  void goBack();
  // A finished, unstopped run on its page moves on to the done page.
  void settleFinishedRun();
  std::optional<Room> room() const;

  static std::string fileKind(const std::filesystem::path& file);
  static bool isAcceptedFile(const std::filesystem::path& file);
  static std::int64_t fitCount(std::int64_t limit, std::int64_t accountRows, const std::vector<std::int64_t>& costs,
                               std::int64_t codeOnly);

  const Seams& seams() const { return seams_; }
  const std::shared_ptr<PasswordsImporting>& importer() const { return importer_; }

 private:
  struct Fit {
    std::int64_t rows = 0;
    std::int64_t codes = 0;
    std::int64_t total() const { return rows + codes; }
  };
  static Fit fit(const Room& room);
  // The read and the write hold the screen weakly: once it is let go they end at their next
  // step, and they touch it only while they hold it again.
  platform::Task<void> readFile(std::weak_ptr<PasswordsImportScreenModel> weak, PasswordsImportScreenFile file);
  platform::Task<void> addAnywayRows(std::shared_ptr<PasswordsImportScreenModel> self);
  platform::Task<void> chooseFileRun(std::shared_ptr<PasswordsImportScreenModel> self);
  platform::Task<void> moveFileToTrashRun(std::shared_ptr<PasswordsImportScreenModel> self);
  // What a task of this screen was doing when it threw.
  enum class TaskKind { run, anyway };
  // A task that throws, an allocation included, fails its import with its sentence; the
  // program goes on.
  platform::Task<void> guarded(std::weak_ptr<PasswordsImportScreenModel> weak, platform::Task<void> task, TaskKind kind);
  void taskThrew(const std::exception_ptr& error, std::int64_t turn, TaskKind kind) noexcept;
  platform::Task<void> writeRun(std::weak_ptr<PasswordsImportScreenModel> weak);
  platform::Task<void> pushSaved(std::weak_ptr<PasswordsImportScreenModel> weak, std::vector<std::string> ids);
  void stopRun(std::optional<PasswordsWriteError> error);
  void finishRun();
  // The run that a task started with is still the screen's.
  bool holds(std::int64_t turn) const;
  void startTask(platform::Task<void> task, TaskKind kind = TaskKind::run);
  void log(const std::string& line) const;
  template <class F>
  void changeRun(F&& change);

  Seams seams_;
  std::shared_ptr<PasswordsImporting> importer_;
  std::shared_ptr<PasswordsVaultLive> vault_;
  std::int64_t writePass_ = 0;
  std::int64_t runTurn_ = 0;
  // The one read or write under way asks this before each row and code.
  std::stop_source cancel_;
};

std::string_view toString(PasswordsImportScreenModel::Route::Case route);

}  // namespace halvo
