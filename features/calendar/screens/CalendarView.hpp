#pragma once
// The calendar module of the open notch: a list of the upcoming meetings, or the month
// with its marked days beside the picked day's events, switched in its header and kept
// under "calendarViewMode" ("List", "Month"). The list is the meetings segment the app
// hands in; the month adds and changes through the page's meeting form and, without
// calendar access, shows the access nudge.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "features/calendar/screens/CalendarScreen.hpp"

namespace halvo {

class CalendarViewModel : public platform::Observable {
 public:
  CalendarViewModel(std::shared_ptr<MeetingManager> meetings, std::function<double()> now,
                    platform::UserDefaults* defaults = nullptr);
  // The stored "calendarViewMode" as it stands ("List" or "Month"; anything else reads as
  // the list), shared by every module over the same defaults.
  platform::Published<std::string> mode{"List"};
  // Stores the mode; a change to "Month" reads the month and the day afresh.
  void setMode(const std::string& m);
  void showToday();
  // Steps the month shown; the selection becomes now in the current month, else the
  // month's first day.
  void shiftMonth(int by);
  // Where the add form starts: now + 15 minutes on today, else 9:00 on the selected day.
  double newEventStart() const;
  void openAddForm();
  static constexpr double kTodayStartLead = 900;  // seconds after now a new event on today starts
  // The list mode's body on a notch (the meetings segment); none: the list shows nothing.
  std::function<ui::View(const std::shared_ptr<NotchViewModel>& vm)> upcoming;
  // The meeting form the month adds and edits with (the meetings segment's, which the app
  // builds): started from the event edited or, adding, at `start`; its confirm hands the
  // trimmed title, start, minutes and link on. None: the page's own form.
  using FormAdd = std::function<void(const std::string& title, double start, std::int64_t minutes,
                                     const std::optional<std::string>& link)>;
  std::function<ui::View(const std::optional<MeetingManager::EventInfo>& initial, double start, FormAdd onAdd)> meetingForm;
  // The form's confirm: adds, or changes the edited event; a success shows the month and
  // day of the new start, a refusal keeps the form with the failure sentence.
  void saveFromForm(const std::string& title, double start, std::int64_t minutes, const std::optional<std::string>& link);
  // The form, the picked day and the month's marks, as the page keeps them.
  const std::shared_ptr<CalendarScreenModel>& page() const { return page_; }
  // On screen the month follows calendar changes, in Month mode only; off screen it
  // hears none and lets the notch go, keeping an open form.
  void appeared();
  void disappeared();

 private:
  std::string storedMode() const;
  void modeBecame(const std::string& m);
  std::shared_ptr<CalendarScreenModel> page_;
  platform::Subscription calendarsChanged_;
  platform::UserDefaults* defaults_ = nullptr;
  platform::Subscription modeStored_;
};

// The nudge's heading, sentence and button title for the manager's access state.
struct CalendarNudgeWords {
  std::string heading, explanation, button;
  bool warns = false;
};
CalendarNudgeWords calendarNudgeWords(MeetingManager& meetings);

// The card shown while the calendars cannot be read: why, and the button that asks for
// access or points at the settings. It takes the width it is given.
struct CalendarAccessNudge {
  std::shared_ptr<MeetingManager> meetings;
  ui::View body(ui::Ctx& ctx) const;
};

// One event of the module's day list: its dot, start ("All-day") and title; a click
// changes it when it can be changed.
struct ModuleDayRow {
  MeetingManager::EventInfo event;
  std::function<void()> onEdit;
  ui::View body(ui::Ctx& ctx) const;
};

// The module's month: a weekday header and the days of `shownMonth`, today on the accent,
// the picked day on a light square, a dot under days with events; a click picks a day.
struct CalendarMonthGrid {
  double shownMonth = 0, pickedDay = 0, now = 0;
  std::set<int> marked;
  std::function<void(double day)> onPick;
  ui::View body(ui::Ctx& ctx) const;
};

// The calendar module. Its mode, month, picked day and form are the view's own: made by
// `makeModel` when the view is first mounted, so a view of a new identity starts afresh.
struct CalendarView {
  std::function<std::shared_ptr<CalendarViewModel>()> makeModel;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
