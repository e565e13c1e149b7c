#pragma once
// The import screen's model as the passwords page hands files to it: which page of the
// flow shows, the file being read and what the read found or why it was refused, and
// whether its run is still writing. The screen that draws it is only a least pane here;
// what a file turns into is the importer's. Main thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "passwords/import/PasswordsImportScreen.hpp"
#include "platform/Observation.hpp"
#include "platform/Task.hpp"

namespace halvo {

class PasswordsImportLive;
class PasswordsVaultLive;

// A file handed to the screen, with the size measured then (0 when none was readable).
struct PasswordsImportScreenFile {
  std::filesystem::path url;
  std::int64_t bytes = 0;
  bool operator==(const PasswordsImportScreenFile&) const = default;
};

// One import of one file; the read fills `preview`.
struct PasswordsImportScreenRun {
  enum class Step { read, repeats, encrypt, sync, watch };
  PasswordsImportScreenFile file;
  PasswordsImportScreenSource source = PasswordsImportScreenSource::applePasswords;
  std::optional<PasswordsImportScreenPreview> preview;
  Step step = Step::read;
  std::int64_t bytesRead = 0;
  bool finished = false;
  bool stopped = false;
  std::optional<std::int64_t> limitedTo;
  bool operator==(const PasswordsImportScreenRun&) const = default;
};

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
  struct Refused {
    PasswordsImportScreenRefusal refusal;
    PasswordsImportScreenFile file;
    PasswordsImportScreenSource source = PasswordsImportScreenSource::applePasswords;
    bool operator==(const Refused&) const = default;
  };

  struct Seams {
    // Lets the person pick an export file; none when cancelled.
    std::function<platform::Task<std::optional<std::filesystem::path>>(PasswordsImportScreenSource)> choose;
    // Brings this screen to the front after the open panel closed.
    std::function<void(PasswordsImportScreenModel&)> surface;
    std::function<void(const std::filesystem::path&)> reveal;
    std::function<bool(const std::filesystem::path&)> exists;
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> fileBytes;
    std::function<PasswordsDate()> now;
    std::function<void(const std::string&)> log;
    // Leaves the screen; leaves it for the passwords list on its Watch filter.
    std::function<void()> close;
    std::function<void()> openWatch;
    // Where the read runs; none: files are noted and never read.
    platform::Executor* main = nullptr;
    // The defaults of all but `surface`, `close` and `openWatch`: no open panel here,
    // the file system, the wall clock and the process log.
    static Seams defaults(platform::Executor& main);
  };

  // No importer: files are noted and never read.
  explicit PasswordsImportScreenModel(Seams seams, std::shared_ptr<PasswordsImportLive> importer = nullptr,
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
  platform::Published<bool> busy{false};
  platform::Published<bool> asideShown{true};
  platform::Published<bool> dropHot{false};
  platform::Published<bool> choosing{false};
  platform::Published<PasswordsDate> importedDay;

  // True while busy, or while a run that has not ended shows on its page.
  bool isRunning() const;
  // Kept for a screen whose run is driven from outside (a run that still writes).
  void setRunning(bool running) { busy = running; }

  // Clears the previous outcome, notes the file's size and kind, and starts reading it.
  void takeFile(const std::filesystem::path& file);
  // A drop without a file address: shown as the failed file "/dropped".
  void importDropped();
  // The back action of the screen's band.
  void goBack();
  // A finished, unstopped run on its page moves on to the done page.
  void settleFinishedRun();

  // What the screen shows of its last file.
  std::optional<std::filesystem::path> file() const;
  std::optional<std::uintmax_t> fileBytes() const;
  std::optional<std::string> failedReason() const { return failed_; }

  const Seams& seams() const { return seams_; }
  const std::shared_ptr<PasswordsImportLive>& importer() const { return importer_; }

 private:
  platform::Task<void> read(PasswordsImportScreenFile file, PasswordsImportScreenSource from);
  void refuse(PasswordsImportScreenRefusal refusal, PasswordsImportScreenFile file);
  void log(const std::string& line) const;

  Seams seams_;
  std::shared_ptr<PasswordsImportLive> importer_;
  std::shared_ptr<PasswordsVaultLive> vault_;
  std::optional<PasswordsImportScreenFile> noted_;
  std::optional<std::int64_t> notedBytes_;
  std::optional<std::string> failed_;
  std::int64_t readTurn_ = 0;
  std::stop_source task_;
};

std::string_view toString(PasswordsImportScreenModel::Route::Case route);

}  // namespace halvo
