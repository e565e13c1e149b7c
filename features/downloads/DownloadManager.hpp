#pragma once
// Watches the user's Downloads folder for downloads in progress: reads it when it changes
// (and polls while something may grow), follows each partial file with the stall
// tracker, shows the chosen one as the "download" activity with its progress and speed
// and a finished one as "download.done" for 9 s, and carries out the face's dismiss,
// hide, open and reveal. Main loop only, but for the folder's scan.
//
// It knows nothing of the notch: its activities go out through the post and end seams,
// which app/ turns into live activities, and the face's actions come back to handle().
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/downloads/DownloadRecords.hpp"
#include "features/downloads/DownloadScan.hpp"
#include "features/downloads/FolderWatch.hpp"
#include "features/downloads/StallTracker.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo::platform {
class Executor;
class RunLoop;
class UserDefaults;
}  // namespace halvo::platform

namespace halvo {

class DownloadManager : public platform::Observable, public std::enable_shared_from_this<DownloadManager> {
 public:
  using Mark = downloads::Mark;
  using Download = downloads::Download;
  using Partial = downloads::Partial;
  using Finished = downloads::Finished;
  using StallTracker = downloads::StallTracker;
  using State = downloads::State;
  using Date = downloads::Date;
  using Cancel = std::function<void()>;

  static constexpr std::string_view kListingAllowedKey = Settings::downloadsListingAllowed.key;
  static constexpr std::string_view kHiddenKey = Settings::downloadsHiddenKey;
  static constexpr std::string_view kActivityID = "download";
  static constexpr std::string_view kDoneActivityID = "download.done";
  static constexpr int kActivityPriority = 55;
  static constexpr int kDonePriority = 92;
  static constexpr double kDoneHoldSeconds = 9;
  static constexpr double kFastPollSeconds = 0.6;      // while a shown download grows
  static constexpr double kQuietPollSeconds = 5;       // with a watch, when all shown ones stand still
  static constexpr double kWatchlessPollSeconds = 2;   // the longest poll without a watch
  // A poll may come up to its interval divided by this late, so the system can group wake-ups.
  static constexpr int kPollToleranceDivisor = 10;
  static constexpr double kDismissDelaySeconds = 0.3;
  static constexpr double kRateForgetSeconds = 5;      // no growth for longer: no rate

  // What the face of a download shows.
  struct Content {
    std::string name{};
    State state = State::running;
    std::int64_t bytesSoFar = 0;
    std::optional<std::int64_t> totalBytes{};
    std::optional<double> bytesPerSecond{};
    std::optional<std::filesystem::path> file{};
    bool operator==(const Content&) const = default;
  };
  struct Activity {
    std::string id{};
    int priority = 0;
    std::optional<double> hold{};  // seconds
    Content content{};
    bool operator==(const Activity&) const = default;
  };

  // The face's gestures; other carries the action's log name.
  struct Action {
    enum class Kind { dismiss, hide, openFile, revealFile, other };
    Kind kind = Kind::dismiss;
    std::string logName{};
  };

  // The transfer rate: growth between the last two reads that saw growth.
  struct SpeedMeter {
    struct Growth {
      std::string name{};
      std::int64_t bytes = 0;
      Date at{};
      bool operator==(const Growth&) const = default;
    };
    std::optional<Growth> last{};
    std::optional<double> bytesPerSecond{};
    void note(const std::string& name, std::int64_t bytes, Date at);
    void reset() { *this = {}; }
  };

  struct Seams {
    std::function<Date()> now;
    std::function<void(std::function<void()>)> readOffMain;
    std::function<void(std::function<void()>)> backOnMain;
    // A repeating timer of the given seconds; the result stops it.
    std::function<Cancel(double, std::function<void()>)> startTimer;
    std::function<void(const std::string&)> log;
    std::function<bool(const std::filesystem::path&)> openFile;
    std::function<void(const std::filesystem::path&)> revealFile;
    std::function<void(std::function<void()>, double)> later;
    downloads::OpenFolderWatch openWatcher;
    std::function<bool()> isFreshInstall;
    // The notch.
    std::function<void(const Activity&)> post;
    std::function<void(const std::string& id)> end;
    // The content the notch shows under an id, none when it shows none.
    std::function<std::optional<Content>(const std::string& id)> shown;
  };
  // The loop's clock, timers and watch; the scan on `background`; the system log.
  static Seams loopSeams(platform::RunLoop& loop, platform::Executor& background);

  static std::shared_ptr<DownloadManager> make(std::filesystem::path folder, platform::UserDefaults& defaults,
                                               Seams seams);
  ~DownloadManager();

  void start();
  void stop();
  // None when carried out, else why not.
  std::optional<std::string> handle(const Action& action, const Content& content);

  // The download the notch shows now; none when it shows none. A screen reading it is told
  // when it changes.
  platform::Published<std::optional<Download>> active;
  bool isRunning() const { return running_; }
  bool isWatching() const { return watcher_ != nullptr; }
  std::optional<double> pollInterval() const { return pollInterval_; }
  const StallTracker& tracker() const { return tracker_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  DownloadManager(std::filesystem::path folder, platform::UserDefaults& defaults, Seams seams);
  std::optional<int> openWatcher();
  void folderEvents(unsigned events);
  void scheduleRead();
  void finishRead(std::uint64_t generation, Date now,
                  platform::Result<downloads::ScanResult, downloads::ListingError> result);
  void applyFailure(const downloads::ListingError& error);
  void applyRead(const downloads::ScanResult& result, Date now);
  void setPollInterval();
  void pollTick();
  void restoreHidden();
  void saveHidden();
  void publish(const std::optional<StallTracker::Pick>& pick, Date now);
  void showFinished(const std::vector<StallTracker::Departure>& departures,
                    const std::map<std::string, Finished>& finished);
  void setActive(std::optional<Download> download);
  void log(const std::string& line) const;

  std::filesystem::path folder_;
  platform::UserDefaults& defaults_;
  Seams seams_;
  std::unique_ptr<downloads::FolderWatch> watcher_;
  Cancel poll_;
  std::optional<double> pollInterval_;
  bool running_ = false;
  std::uint64_t generation_ = 0;
  std::optional<std::uint64_t> readingFor_;
  bool readAgain_ = false;
  bool readable_ = true;
  std::optional<Content> publishedContent_;
  SpeedMeter speed_;
  StallTracker tracker_;
  bool hiddenRestored_ = false;
  StallTracker::HiddenList savedHidden_;
};

}  // namespace halvo
