#pragma once
// The calendar page of the open notch: the upcoming events and Halvo-only meetings with
// Join, a click on a row to change it, and the meeting form to add, change and delete.
// The page holds the notch open while its form is open. Writes go through the meetings
// model only.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>
#include <string>

#include "features/calendar/CalendarDay.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "features/calendar/screens/MeetingDraft.hpp"
#include "kit/KeyRouter.hpp"
#include "kit/views/SurfaceState.hpp"
#include "platform/Observation.hpp"
#include "ui/Views.hpp"

namespace halvo {

class NotchViewModel;
namespace platform {
class UserDefaults;
}

// What the calendar screens say when a calendar refuses a change or a delete.
namespace CalendarWords {
inline const std::string changeRefused =
    "Couldn't change that event. It may be in a read-only calendar (subscriptions and holidays are).";
inline const std::string deleteRefused = "Couldn't delete that event. It may be in a read-only calendar.";
}  // namespace CalendarWords

// The page's views; stored under "calendar.view.v6" by these texts.
enum class CalendarMode { day, upcoming, month };
std::string_view toString(CalendarMode mode);
std::optional<CalendarMode> calendarModeFrom(std::string_view text);

// The tallest the upcoming list and the month's day panel grow, in points, for a module
// panel height (points): what the panel leaves under the page's header and chrome, the
// upcoming list 42 points less while the recorder door shows above it.
double upcomingCeiling(double modulePanelHeight, bool recorderDoor);
double monthCeiling(double modulePanelHeight);

// The sentence and action a page shows while the calendars cannot be read.
SurfaceState calendarAccessState(MeetingManager& meetings);

class CalendarScreenModel : public platform::Observable {
 public:
  // Reads the view chosen last from `defaults` (none: the day view, nothing stored).
  CalendarScreenModel(std::shared_ptr<MeetingManager> meetings, std::function<double()> now,
                      platform::UserDefaults* defaults = nullptr);

  platform::Published<CalendarMode> view{CalendarMode::day};
  // The month view: the picked day, the month shown, its marked days and the day's events.
  platform::Published<double> pickedDay{0}, shownMonth{0};
  platform::Published<std::set<int>> marked;
  platform::Published<std::vector<MeetingManager::EventInfo>> dayEvents;

  platform::Published<bool> formOpen{false};
  platform::Published<MeetingDraft> draft;
  platform::Published<std::optional<std::string>> failure;
  // Says a sentence on the page's toasts; none: the log.
  std::function<void(const std::string&)> say;
  // The sibling recorder Parlo is installed now; none: it is not.
  std::function<bool()> recorderInstalled;

  const std::shared_ptr<MeetingManager>& meetings() const { return meetings_; }
  double now() const { return now_(); }
  // The notch the page shows on: held open while the form is.
  void holdOn(const std::shared_ptr<NotchViewModel>& vm);

  // Stores the choice; the month view reads its marks and day afresh.
  void setView(CalendarMode mode);
  void pickDay(double day);
  void monthChanged(double monthStart);
  // The month view's "Today": the picked day becomes today, with its month.
  void jumpToToday();
  // Asks the model for the shown month's marks and the picked day's events; a late answer
  // for a month or day no longer shown is dropped.
  void reloadMonthAndDay();
  // The shown month's marks alone.
  void reloadMarks();
  // The picked day's events alone (asked for `day`, the picked one when none).
  void reloadDay(std::optional<double> day = std::nullopt);
  // A new meeting on the day of `pageNow` (the page's last redraw; the clock when none), or
  // on the agenda's day when the agenda has moved on to tomorrow.
  void newMeeting(std::optional<double> pageNow = std::nullopt,
                  const std::optional<CalendarDay::Agenda>& agenda = std::nullopt);
  // A new meeting on the picked day (today: the next quarter hour; another day: 9:00).
  void newMeetingOnPickedDay();
  // A new meeting starting at `start`.
  void newMeetingAt(double start);
  // Lets the notch go without closing the form (the month module going off screen).
  void letGo() { release(); }
  // Calendar changes no longer reload the month and day (the module listens on its own).
  void ignoreCalendarChanges() { calendarsChanged_.reset(); }
  void edit(const MeetingManager::EventInfo& event);
  void closeForm();
  void saveDraft();
  // The draft's start, length and the one it changes, saved with this title and link as
  // they are: a form that cleaned them itself hands them on.
  void saveDraftAs(const std::string& title, const std::optional<std::string>& link);
  // The write alone of saveDraftAs: false when nothing was written (a calendar refused it,
  // or the event has nothing to be found by), the failure sentence set and the form kept.
  bool writeDraft(const std::string& title, const std::optional<std::string>& link);
  void deleteDraftEvent();
  void join(const MeetingManager::EventInfo& event);
  // The recorder door: the notch shows Parlo's screen.
  void openRecorderDoor();
  // A row's delete: a Halvo-only meeting goes, a calendar event when its calendar lets it.
  void remove(const MeetingManager::EventInfo& event);
  // The page came on screen: it takes the open notch's keys and reads its month and day.
  void screenAppeared();
  // The page left the screen: the keys go back while still the page's, the form closes
  // and the notch is let go.
  void screenDisappeared();
  // Escape with the form open closes it; every other key is the notch's.
  bool handleSurfaceKey(const KeyRouter::Key& key);

 private:
  void openForm(MeetingDraft d);
  void release();
  std::shared_ptr<MeetingManager> meetings_;
  std::function<double()> now_;
  platform::UserDefaults* defaults_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  platform::Subscription calendarsChanged_;
  std::weak_ptr<NotchViewModel> vm_;
  bool holding_ = false;
  std::string keysOwnerID_;
};

// One row of the upcoming list.
struct UpcomingRow {
  MeetingManager::EventInfo event;
  double now = 0;
  std::function<void()> onJoin, onEdit, onDelete;
  ui::View body(ui::Ctx& ctx) const;
};

struct MeetingForm {
  ui::Binding<MeetingDraft> draft;
  std::optional<std::string> failure;
  bool savesToCalendar = false;
  // The clock the day pill and the grid's first day read, not the page's last redraw.
  std::function<double()> now;
  std::function<void()> onCancel, onSave, onDelete;
  ui::View body(ui::Ctx& ctx) const;
};

// One row of a picked day's list: its dot, start ("All-day") and title; a click changes it.
struct AgendaRow {
  MeetingManager::EventInfo event;
  std::function<void()> onEdit;
  ui::View body(ui::Ctx& ctx) const;
};

// A day-list row's background: white at 5.5 % under the pointer (the notch's hover
// region), faded in and out in 0.14 s.
struct HoverFillRow {
  bool operator==(const HoverFillRow&) const = default;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
};

// The door to the sibling recorder Parlo, shown above the upcoming list while it is installed.
struct ParloDoor {
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// Each page on screen has a state of its own, made when the page is mounted (two notches'
// pages each keep their view and form); a given model is shared instead (tests).
struct CalendarScreen {
  std::shared_ptr<CalendarScreenModel> model;
  std::function<std::shared_ptr<CalendarScreenModel>()> makeModel = nullptr;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
