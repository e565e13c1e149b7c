#pragma once
// The calendar page of the open notch: the upcoming events and Halvo-only meetings with
// Join, a click on a row to change it, and the meeting form to add, change and delete.
// The page holds the notch open while its form is open. Writes go through the meetings
// model only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/calendar/MeetingManager.hpp"
#include "features/calendar/screens/MeetingDraft.hpp"
#include "kit/views/SurfaceState.hpp"
#include "platform/Observation.hpp"
#include "ui/Views.hpp"

namespace halvo {

class NotchViewModel;

// The sentence and action a page shows while the calendars cannot be read.
SurfaceState calendarAccessState(MeetingManager& meetings);

class CalendarScreenModel : public platform::Observable {
 public:
  CalendarScreenModel(std::shared_ptr<MeetingManager> meetings, std::function<double()> now);

  platform::Published<bool> formOpen{false};
  platform::Published<MeetingDraft> draft;
  platform::Published<std::optional<std::string>> failure;
  // Says a sentence on the page's toasts; none: the log.
  std::function<void(const std::string&)> say;

  const std::shared_ptr<MeetingManager>& meetings() const { return meetings_; }
  double now() const { return now_(); }
  // The notch the page shows on: held open while the form is.
  void holdOn(const std::shared_ptr<NotchViewModel>& vm);

  void newMeeting();
  void edit(const MeetingManager::EventInfo& event);
  void closeForm();
  void saveDraft();
  void deleteDraftEvent();
  void join(const MeetingManager::EventInfo& event);
  // A row's delete: a Halvo-only meeting goes, a calendar event when its calendar lets it.
  void remove(const MeetingManager::EventInfo& event);
  // The page left the screen: the form closes and the notch is let go.
  void screenDisappeared();

 private:
  void openForm(MeetingDraft d);
  void release();
  std::shared_ptr<MeetingManager> meetings_;
  std::function<double()> now_;
  std::weak_ptr<NotchViewModel> vm_;
  bool holding_ = false;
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
  double now = 0;
  std::function<void()> onCancel, onSave, onDelete;
  ui::View body(ui::Ctx& ctx) const;
};

struct CalendarScreen {
  std::shared_ptr<CalendarScreenModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
