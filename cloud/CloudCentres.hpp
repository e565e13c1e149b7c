#pragma once
// The two owners of getting things back that the screens, the faces and a drag out
// use: the export centre behind "Download everything" (phase, progress, the chosen
// folder, resuming after a relaunch) and the get-back centre (one item at a time per
// item, refused when it cannot succeed, landed paths remembered); and the file promise a
// kept item carries when it is dragged out of the notch.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CloudExport.hpp"
#include "cloud/CloudItemActs.hpp"
#include "cloud/CloudPeekAnswers.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"

namespace halvo {

namespace platform {
class RunLoop;
}

// While a run only moves its counts (a file in, bytes written), what it shows is shown at
// most this often: a folder of thousands of small files would otherwise build and draw the
// sheet and the notch again for every file, and those frames, not the files, were the time.
// A new stage, item or end is shown at once.
inline constexpr std::chrono::milliseconds kCloudExportProgressEvery{100};

class CloudExportCenter : public platform::Observable {
 public:
  struct Phase {
    enum class Case { paused, failed, ready, running, done };
    Case kind = Case::ready;
    std::optional<CloudExportFailure> failure;  // paused, failed
    bool operator==(const Phase&) const = default;
    static Phase of(Case c) { return {c, std::nullopt}; }
    static Phase paused(CloudExportFailure f) { return {Case::paused, std::move(f)}; }
    static Phase failed(CloudExportFailure f) { return {Case::failed, std::move(f)}; }
  };
  struct Deps {
    platform::RunLoop* loop = nullptr;
    std::function<std::optional<CloudWire::Me>()> me;
    std::function<std::int64_t()> nowMs;
    std::string timeZone;  // empty: this computer's
    std::function<void(const std::string&)> log;
    std::function<void(const std::filesystem::path&)> reveal;
    // The folder panel, opened at the current folder; none when cancelled.
    std::function<platform::Task<std::optional<std::filesystem::path>>(std::filesystem::path)> pick;
    std::function<std::optional<CloudRoomFacts>(const std::filesystem::path&)> room;
    std::function<void()> refreshMe;  // the account answer fetched again after a run
    std::filesystem::path downloads;
    std::function<void()> openCloudSettings = nullptr;  // Settings at its Cloud section, where the sheet is
  };

  explicit CloudExportCenter(Deps deps);
  ~CloudExportCenter() override;

  platform::Published<Phase> phase{Phase::of(Phase::Case::ready)};
  platform::Published<std::optional<CloudExportProgress>> progress;
  platform::Published<std::filesystem::path> parent;
  platform::Published<std::string> place{std::string("Downloads")};
  platform::Published<bool> sheetShown{false};

  void attach(CloudExport* engine, std::function<void(const std::optional<CloudExportProgress>&)> post);
  void startDownloadEverything();
  void chooseFolder();
  void revealInFinder();
  void presentSheet();
  // The export peek's buttons, by phase.
  CloudPeekAnswer answerExportPeek(const CloudPeekPress& press);
  // The problem that stands before a start: a failed run's folder that could not be
  // written or had too little room (until another folder is chosen), else the room check.
  std::optional<CloudExportFailure> pendingProblem() const;
  // Only the room check of the chosen folder: what holds the sheet's Start back.
  std::optional<CloudExportFailure> roomFailure() const;
  std::string nextFolderName() const;
  CloudExport* engine() const { return engine_; }

 private:
  platform::Task<void> runEngine(std::filesystem::path into, std::string words, CloudWire::Me me);
  platform::Task<void> pickFolder();
  void chose(const std::optional<std::filesystem::path>& chosen);
  void log(const std::string& line) const {
    if (deps_.log) deps_.log(line);
  }
  // A run's progress, shown at once or held for the next showing (kCloudExportProgressEvery).
  void show(const std::optional<CloudExportProgress>& next);
  void showNow(const std::optional<CloudExportProgress>& next);
  Deps deps_;
  CloudExport* engine_ = nullptr;
  std::function<void(const std::optional<CloudExportProgress>&)> post_;
  std::optional<platform::Clock::MonoTime> shownAt_;
  std::optional<std::optional<CloudExportProgress>> held_;
  platform::WorkItem showHeld_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class CloudGetBackCenter : public platform::Observable {
 public:
  struct State {
    enum class Case { going, done, failed };
    Case kind = Case::going;
    std::int64_t done = 0;   // going
    std::int64_t total = 0;  // going
    std::filesystem::path url;                  // done
    std::optional<CloudExportFailure> failure;  // failed
    bool operator==(const State&) const = default;
    static State going(std::int64_t d, std::int64_t t) { return {Case::going, d, t, {}, std::nullopt}; }
    static State landed(std::filesystem::path u) { return {Case::done, 0, 0, std::move(u), std::nullopt}; }
    static State failedWith(CloudExportFailure f) { return {Case::failed, 0, 0, {}, std::move(f)}; }
  };
  enum class Door { cloudSettings, writeToUs };
  struct Deps {
    platform::RunLoop* loop = nullptr;
    std::function<std::unique_ptr<CloudExport>()> engine;  // none: Cloud is not started
    std::function<std::filesystem::path()> folder;
    std::function<std::optional<std::filesystem::path>()> desktop;
    std::function<std::optional<CloudRoomFacts>(const std::filesystem::path&)> room;
    std::function<void(const std::string&)> log;
    std::function<void(const std::string&, const std::filesystem::path&)> here;
    std::function<void()> changed;
    std::function<void(Door)> openDoor;
    // System Settings' Storage pane: there is none here, so the opener logs it did not open.
    std::function<void(const std::string& url, const std::string& name)> openSettingsPane;
  };

  explicit CloudGetBackCenter(Deps deps);
  ~CloudGetBackCenter() override;

  platform::Published<std::map<std::string, State>> states;
  platform::Published<std::map<std::string, std::filesystem::path>> places;

  // `remember` false: a copy fetched into the caches for a drag's receiver, which becomes
  // neither the item's place nor its copy on this computer.
  platform::Task<bool> getBack(CloudShelfItem item, std::optional<std::filesystem::path> to, bool remember = true);
  platform::Task<void> getBackEach(std::vector<CloudShelfItem> items);
  void perform(const CloudExportFailure& failure, const CloudShelfItem& item);
  CloudDragOutPlace place(const std::string& itemId) const;
  bool isGoing(const std::string& itemId) const;
  bool anyGoing() const;
  void forget(const std::string& itemId, bool alsoPlace);
  std::filesystem::path folder() const { return deps_.folder ? deps_.folder() : userDownloadsFolder(); }
  const Deps& deps() const { return deps_; }

  // The first 4 hex digits of a decoded id, "????" when it does not decode.
  static std::string shortItemId(std::string_view id) { return CloudExport::tag(id); }

 private:
  void fail(const std::string& itemId, CloudExportFailure failure);
  void setState(const std::string& itemId, std::optional<State> state);
  void log(const std::string& line) const {
    if (deps_.log) deps_.log(line);
  }
  Deps deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The answer a drag-out delivery gives the receiver: none is success.
struct CloudPromiseError {
  std::string domain = "Halvo Cloud";
  int code = 0;
  std::string description;
  bool operator==(const CloudPromiseError&) const = default;
};

namespace CloudDragOut {
inline constexpr std::string_view kFolderType = "inode/directory";
inline constexpr std::string_view kDataType = "application/octet-stream";
// The shown name: the item's cleaned name, or "Untitled".
std::string shownName(const CloudShelfItem& item);
std::string contentType(const CloudShelfItem& item);
std::optional<CloudPromiseError> promiseError(const std::optional<CloudGetBackCenter::State>& state);
}  // namespace CloudDragOut

// The promise a dragged kept item carries: nothing downloads until it is let go; then
// the item is got back into the folder it was let go in.
class CloudFilePromise {
 public:
  explicit CloudFilePromise(CloudShelfItem item) : item_(std::move(item)) {}
  const CloudShelfItem& item() const { return item_; }
  std::string fileName() const { return CloudDragOut::shownName(item_); }
  // `dropped` is where the receiver would put the file; only its folder is used. Into the
  // caches (a receiver that takes the file's URI) the file lands at `dropped` itself, in a
  // folder of its own that is emptied first.
  platform::Task<std::optional<CloudPromiseError>> deliver(CloudGetBackCenter& center, std::filesystem::path dropped,
                                                           bool intoCache = false);

 private:
  CloudShelfItem item_;
};

// The promises whose drag began and whose delivery has not ended, held here because the
// drag keeps them only weakly. Once it holds kEmptiedAt or more, a new promise first
// drops those whose drag ended without a delivery; one still being dragged stays.
class CloudPromiseTable {
 public:
  static constexpr std::size_t kEmptiedAt = 9;
  std::uint64_t add(CloudShelfItem item);
  std::shared_ptr<CloudFilePromise> find(std::uint64_t id) const;
  // The drag's session ended; a delivery may still come (a receiver asks late).
  void dragEnded(std::uint64_t id);
  std::size_t size() const { return live_.size(); }
  // Delivers the promise and then lets it go; success is none.
  platform::Task<std::optional<CloudPromiseError>> deliver(std::uint64_t id, CloudGetBackCenter& center,
                                                           std::filesystem::path dropped, bool intoCache = false);

 private:
  struct Entry {
    std::shared_ptr<CloudFilePromise> promise;
    bool ended = false;
    bool delivering = false;
  };
  std::map<std::uint64_t, Entry> live_;
  std::uint64_t next_ = 1;
};

}  // namespace halvo
