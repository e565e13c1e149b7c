#pragma once
// The one model behind everything Halvo shows about meetings: the desktop's calendars,
// the meetings Halvo keeps on its own ("meetings.json"), the calendar access, the upcoming
// list and the current meeting the closed notch announces (the "meeting" live activity,
// raised with a chime at its start). Main thread only; the calendar reads run on the
// background executor and come back through the loop. Times are seconds since 1970.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "activity/ActivityPayloads.hpp"
#include "activity/LiveActivity.hpp"
#include "features/calendar/ManualMeetings.hpp"
#include "kit/style/Palette.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "ui/Geometry.hpp"

namespace halvo {

class LiveActivityCoordinator;
namespace platform {
class SoundPlayer;
}

class MeetingManager : public platform::Observable, public std::enable_shared_from_this<MeetingManager> {
 public:
  enum class CalendarAccess { unknown, granted, denied };
  using Meeting = halvo::Meeting;
  using ManualMeeting = halvo::ManualMeeting;

  struct EventInfo {
    std::string id, title;
    double start = 0, end = 0;
    std::optional<std::string> joinURL;
    ui::Color color = Palette::amber;
    bool isAllDay = false;
    bool isManual = false;
    std::optional<std::string> ekID = std::nullopt;
    bool ekDeletable = false;
    std::optional<std::string> location = std::nullopt;
    std::optional<PaletteColor> colour = std::nullopt;
    bool operator==(const EventInfo&) const = default;
  };

  // What the manager works over; each one absent is simply not there (no calendars, no
  // activity, no chime), so screens can hold a bare manager in tests.
  struct Services {
    std::shared_ptr<LiveActivityCoordinator> coordinator;
    platform::CalendarStore* store = nullptr;
    // Held by the manager when given: a read still running on a worker never outlives its store.
    std::shared_ptr<platform::CalendarStore> ownedStore = nullptr;
    platform::RunLoop* loop = nullptr;         // the main loop; none: results apply at once
    platform::Executor* background = nullptr;  // where the calendars are read; none: inline
    platform::SoundPlayer* sounds = nullptr;
    // The stored "meetingChime", if any.
    std::function<std::optional<bool>()> chimeSetting;
    std::function<bool()> launchFinished;
    std::function<double()> now;  // none: the system's wall clock
    std::function<void(const std::string&)> log;
  };

  // Seconds a meeting shows ahead of its start.
  static constexpr double kLeadTime = 900;
  // A meeting is "starting" (raised, chimed, joinable) from this many seconds before its start.
  static constexpr double kStartingLead = 120;
  // The refresh reads this far back and ahead.
  static constexpr double kReadBack = 3600, kReadAhead = 1209600;
  // Seconds between the refreshes of a running manager. The 3 s a timer may be held back
  // to share a wake-up with others is an allowance; this loop fires it on time.
  static constexpr double kRefreshInterval = 15;
  // Halvo-only meetings go this many seconds after their end.
  static constexpr double kManualKeep = 604800;
  static constexpr std::size_t kMaxUpcoming = 50;
  static constexpr int kMinimumEventMinutes = 5;
  // The freedesktop theme has no "Glass"; its instant-message sound is the nearest short chime.
  static constexpr const char* kChimeSound = "message-new-instant";

  // A bare manager: no calendars, no file, nothing posted (tests and least screens).
  MeetingManager() = default;
  // The application's: loads the Halvo-only meetings from `manualStoreURL` (none: nothing
  // kept) and registers for the "meeting" activity's actions.
  static std::shared_ptr<MeetingManager> make(Services services, std::optional<std::filesystem::path> manualStoreURL);

  platform::Published<std::optional<Meeting>> current;
  platform::Published<std::vector<EventInfo>> upcomingEvents;
  platform::Published<std::vector<ManualMeeting>> manualMeetings;
  platform::Published<CalendarAccess> calendarAccess{CalendarAccess::unknown};
  platform::Published<bool> accessRequestFailed{false};
  platform::Published<std::optional<std::string>> accessRequestError;
  // "Open Privacy Settings" was pressed and, this desktop having no such pane, opened nothing.
  platform::Published<bool> privacySettingsUnopened{false};
  std::optional<std::string> publishedKey, joinChimedKey;
  bool running = false;
  std::filesystem::path manualStoreURL;
  // Opens a join address; the application hands it to the desktop.
  std::function<void(const std::string&)> openURL;
  // A manager over a fixed list of events instead of the calendars; a sandboxed one takes
  // additions into that list.
  std::optional<std::vector<EventInfo>> statedEvents;
  bool sandboxed = false;

  // The calendars changed (another program, a sync, a write); the screens read their
  // month and day again. On the loop.
  platform::Signal<> calendarsChanged;

  void refreshAccess();
  // The calendars are kept from Halvo by a restriction (not a refusal).
  bool accessRestricted() const;
  void requestAccess();
  void start();
  void stop();
  void refresh();
  void joinCurrent();

  // Calendar writes: true when the calendar took it; why not goes to the log.
  bool addEvent(const std::string& title, double start, std::int64_t duration, const std::optional<std::string>& link);
  bool changeEvent(const std::string& ekID, double occurrenceStart, const std::string& title, double start,
                   std::int64_t duration, const std::optional<std::string>& link);
  bool deleteEvent(const std::string& ekID, double start);
  std::optional<platform::CalendarEvent> findEvent(const std::string& ekID, double start) const;
  // Into a calendar when one takes it, else kept as a Halvo-only meeting.
  void addMeeting(const std::string& title, double start, std::int64_t duration, const std::optional<std::string>& link);
  // No desktop here has a privacy pane for calendars: says so in the log and raises
  // `privacySettingsUnopened`, which the access panels show beside their button.
  void openCalendarPrivacySettings();
  static inline const std::string privacyUnopenedSentence =
      "Nothing opened: this computer has no privacy settings for Calendar.";

  void addManualMeeting(const std::string& title, double start, std::int64_t duration,
                        const std::optional<std::string>& link);
  void changeManualMeeting(const platform::Uuid& id, const std::string& title, double start, std::int64_t duration,
                           const std::optional<std::string>& link);
  void removeManualMeeting(const platform::Uuid& id);
  void saveManualMeetings();

  // The month's days (1...31) with an event, and one day's events, all-day first; answered
  // on the loop.
  void markedDays(double inMonth, std::function<void(std::set<int>)> completion);
  void events(double onDay, std::function<void(std::vector<EventInfo>)> completion);
  std::set<int> eventDays(double inMonth, const std::vector<ManualMeeting>& manual) const;
  std::vector<EventInfo> loadEvents(double onDay, const std::vector<ManualMeeting>& manual) const;

  // The calendars' events around `at` as rows (no all-day ones, only those not ended).
  std::vector<EventInfo> loadCalendarEvents(double at) const;
  void applyRefresh(const std::vector<EventInfo>& events, double at, std::uint64_t generation);
  void publishMeeting(const std::optional<Meeting>& meeting);
  ActivityOutcome handleMeetingAction(const ActivityAction& action, const LiveActivity& activity);
  std::optional<Meeting> shownMeeting() const;

  static EventInfo info(const platform::CalendarEvent& event, bool keepAllDay);
  static EventInfo info(const ManualMeeting& meeting);
  // "<whole seconds since 2001>" of a start.
  static std::string startKey(double start);
  double nowSeconds() const;

 private:
  void log(const std::string& line) const;
  bool storeHasFullAccess() const;
  void chime();

  Services services_;
  platform::WorkItem timer_;  // the repeating refresh, while running
  platform::Subscription storeChanged_;
  std::uint64_t generation_ = 0, appliedGeneration_ = 0;
  bool manualLoadFailed_ = false;
};

}  // namespace halvo
