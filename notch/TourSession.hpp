#pragma once
// The one guided tour of the program: it holds the tour record, saves it after every
// change, decides which step is current and which real event completes it, pauses while a
// real agent asks, and settles what the tour owes (Home put back, the sample file gone).
// Everything outside it is reached through `TourSeams`, which the tour's wiring fills in.
// Main thread only.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "notch/NotchGeometry.hpp"
#include "notch/PerPanel.hpp"
#include "notch/TourRecord.hpp"
#include "pager/WidgetKind.hpp"
#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

// Why Home could not be put back from its snapshot.
enum class HomeRestoreError { pageGone, notWritten };
std::string_view sentence(HomeRestoreError e);

// The tour's outside actions; the defaults stand until the wiring replaces the table.
struct TourSeams {
  std::function<std::optional<TourRecord::HomeBefore>()> homeBefore = [] { return std::nullopt; };
  std::function<platform::Result<void, HomeRestoreError>(const std::string& pageID,
                                                          const std::optional<platform::Bytes>& bytes)>
      restoreHome = [](const std::string&, const std::optional<platform::Bytes>&) -> platform::Result<void, HomeRestoreError> {
    return std::unexpected(HomeRestoreError::pageGone);
  };
  // Widget kind name to size name.
  std::function<std::map<std::string, std::string>()> homeSizes = [] { return std::map<std::string, std::string>{}; };
  std::function<std::optional<WidgetKind>()> firstHomeWidget = [] { return std::nullopt; };
  std::function<std::optional<std::filesystem::path>()> makeSample = [] { return std::nullopt; };
  // False when the path is not the sample the tour made: nothing was touched (and the
  // seam said why), so nothing may be said deleted.
  std::function<bool(const std::filesystem::path&)> removeSample = [](const std::filesystem::path&) { return false; };
  std::function<std::set<std::string>()> shelfPaths = [] { return std::set<std::string>{}; };
  std::function<void(const std::filesystem::path&)> revealSample = [](const std::filesystem::path&) {};
  std::function<bool()> agentsConnected = [] { return false; };
  std::function<bool()> opensOnHover = [] { return true; };
  std::function<void(bool)> setOpensOnHover = [](bool) {};
  std::function<void()> endEditing = [] {};
  std::function<void()> openYoureSet = [] {};
  std::function<TourLoginRow()> loginRow = [] { return TourLoginRow::off; };
  std::function<bool(bool)> setLaunchAtLogin = [](bool) { return true; };
  std::function<void()> openLoginItems = [] {};
  std::function<void()> revealHalvo = [] {};
  // Calls the given function each time Halvo comes to the front, for as long as the
  // subscription lives.
  std::function<platform::Subscription(std::function<void()>)> becameActive = [](std::function<void()>) {
    return platform::Subscription();
  };
};

class TourSession {
 public:
  using Log = std::function<void(const std::string&)>;
  using Now = std::function<platform::Clock::WallTime()>;
  static constexpr std::string_view kWhatsNewKey = Settings::tourWhatsNew.key;
  static constexpr std::string_view kInstalledAtKey = Settings::installedAtKey;
  // How long You're set must have been on screen for a put-away to count as seen.
  static constexpr double kSeenOnScreenSeconds = 2.0;

  // The tour of one notch: the one registered for it (the program registers its one tour
  // for every notch it makes), else one of the panel's own, made on the first ask, where
  // no tour runs. Without a panel, a session of its own that nothing stores.
  static void registerFor(const std::shared_ptr<NotchViewModel>& panel, std::shared_ptr<TourSession> session);
  static std::shared_ptr<TourSession> of(const NotchViewModel* panel);

  // Without defaults nothing is stored and no record is read.
  TourSession() = default;
  TourSession(platform::UserDefaults& defaults, TourSeams seams, Now now, Log log);
  // Gives the program's session its defaults, clock and log and reads the stored record.
  void attach(platform::UserDefaults& defaults, Now now, Log log);
  // The launch that attached these defaults is over.
  void detach(const platform::UserDefaults& defaults);
  void setSeams(TourSeams seams) { seams_ = std::move(seams); }
  const TourSeams& seams() const { return seams_; }

  // Fires before every change of the session.
  platform::Signal<>& objectWillChange() { return willChange_; }

  // ---- Published
  const std::optional<TourRecord>& record() const { return record_.get(); }
  bool paused() const { return paused_.get(); }
  bool loginIntent() const { return loginIntent_.get(); }
  void setLoginIntent(bool on);
  DisplayKind kind() const { return kind_.get(); }
  const std::optional<std::filesystem::path>& sample() const { return sample_.get(); }
  bool livesSample() const { return livesSample_.get(); }
  // Bumped when plain fields changed together; views read it to follow them.
  std::uint64_t revision() const { return revision_.get(); }

  bool tourAvailable = true;
  bool startedThisRun() const { return startedThisRun_; }
  std::optional<platform::Clock::WallTime> youreSetOnScreenSince;
  platform::Clock::WallTime now() const { return now_ ? now_() : std::chrono::system_clock::now(); }
  void log(const std::string& line) const;

  // Sets the record and stores it under "tour.v1".
  void save(const TourRecord& record);

  // ---- Queries (false without a record)
  bool isOffered() const { return status() == TourRecord::Status::offered; }
  bool isRunning() const { return status() == TourRecord::Status::running; }
  bool isYoureSet() const { return status() == TourRecord::Status::youreSet; }
  bool isNewMac() const;
  // Offered, running or at You're set: the tour has the notch.
  bool isOnNotch() const { return isOffered() || isRunning() || isYoureSet(); }
  bool pointsAt(WidgetKind kind, bool onHome) const;
  static std::string openCloseWords(DisplayKind kind, bool opensOnHover);
  bool shouldShowWhatsNew(bool firstRunInProgress) const;
  void noteWhatsNewShown();

  // ---- Starting
  bool showMeAround(DisplayKind display);
  bool start(const std::string& source, DisplayKind display);

  // ---- Step events
  void notchOpened();
  void notchClosed();
  void chooseOpening(bool hover);
  void pageTurned();
  void widgetsChanged();
  void shelfChanged();
  void answerSample(const std::string& answer);
  void agentAsking(bool asking);
  void next();
  void screenChanged(DisplayKind kind);

  // ---- Ending
  void skipTour();
  void leave(const std::string& place);
  void coachCannotShow(const std::string& reason);
  void finish(const std::optional<TourRecord>& fallback, TourRecord::Ending ending, const std::string& reason);

  // ---- Handover, You're set, relaunch and put-back
  bool offerAfterFirstRun(DisplayKind display);
  bool youreSetAfterFirstRun(DisplayKind display, const std::string& reason);
  void resumeAfterLaunch(DisplayKind display);
  void offerNotNow();
  void offerPutAway();
  void showYoureSet(bool open);
  void youreSetDone();
  void youreSetPutAway();
  std::string applyLoginIntent();
  std::string putAwayLoginSummary();
  void tidyUp(bool force, const std::string& reason);
  void homeRebuilt(const std::string& reason);
  bool homePutBackOwed() const;

 private:
  std::optional<TourRecord::Status> status() const;
  // A new Mac's record after the first run, unless another is under way (said with `refused`).
  bool handOver(DisplayKind display, TourRecord::Status status, const char* refused);
  bool stepEventAllowed(TourStep step) const;
  // A tour started in this run: its screen, record and line; the step marks start clear.
  void begin(DisplayKind display, const TourRecord& record, const std::string& line);
  void enterStep(TourStep step);
  void complete(TourStep step, TourOutcome outcome, const std::string& by);
  void announce();
  void readRecord();
  void clearStepMarks();

  platform::UserDefaults* defaults_ = nullptr;
  TourSeams seams_;
  Now now_;
  Log log_;
  platform::Published<std::optional<TourRecord>> record_;
  platform::Published<bool> paused_{false};
  platform::Published<bool> loginIntent_{true};
  platform::Published<DisplayKind> kind_{DisplayKind::notched};
  platform::Published<std::optional<std::filesystem::path>> sample_;
  platform::Published<bool> livesSample_{false};
  platform::Published<std::uint64_t> revision_{0};
  bool startedThisRun_ = false;
  bool sawOpen_ = false, sawClose_ = false, editDone_ = false;
  std::map<std::string, std::string> sizesAtStart_;
  std::set<std::string> shelfAtStart_;
  platform::Signal<> willChange_;
};

}  // namespace halvo
