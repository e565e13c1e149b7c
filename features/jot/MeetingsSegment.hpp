#pragma once
// The calendar module's list of meetings: the next two weeks of calendar events and
// Halvo-only meetings under "Upcoming", each row with its time label, Join and delete;
// Add opens the meeting form, a click on a row edits it. The notch stays open while a
// form is. Writes go through the meetings model. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/calendar/MeetingManager.hpp"
#include "kit/controls/MonthGrid.hpp"
#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

// One listed meeting: icon, title (with "Halvo only" for Halvo's own), the time label,
// delete under the pointer, the edit chevron and Join.
struct EventRow {
  std::shared_ptr<MeetingManager> meetings;
  MeetingManager::EventInfo event;
  std::function<void()> onEdit;  // none: the row cannot be edited
  GridCalendar calendar = GridCalendar::current();
  std::string locale;

  // Seconds before its start a meeting counts as on now.
  static constexpr double nowLeadSeconds = MeetingManager::kStartingLead;
  // Seconds between redraws of the time label.
  static constexpr double redrawSeconds = 30;

  static bool isNow(const MeetingManager::EventInfo& e, double at);
  // "Now", "Ended", "in 12m", else the start's short clock time.
  static std::string timeLabel(const MeetingManager::EventInfo& e, double at, bool isNow, const GridCalendar& calendar,
                               const std::string& locale);
  // Deletes the calendar occurrence or removes the Halvo-only meeting; a refusal is the
  // model's to log, and the row stays.
  void remove() const;

  ui::View body(ui::Ctx& ctx) const;
};

class MeetingsSegmentModel : public platform::Observable, public std::enable_shared_from_this<MeetingsSegmentModel> {
 public:
  struct Services {
    std::shared_ptr<MeetingManager> meetings;
    std::weak_ptr<NotchViewModel> vm;
    std::function<bool()> parloInstalled;  // none: not installed
    std::function<double()> now;           // wall seconds since 1970
    std::function<void(const std::string&)> log;
    GridCalendar calendar = GridCalendar::current();
    std::string locale;
  };

  struct Composer {
    enum class Kind { editing, closed, adding };
    Kind kind = Kind::closed;
    std::string id;  // editing only
    bool operator==(const Composer&) const = default;
    static Composer closed() { return {}; }
    static Composer adding() { return {Kind::adding, {}}; }
    static Composer editing(std::string id) { return {Kind::editing, std::move(id)}; }
  };

  static std::shared_ptr<MeetingsSegmentModel> make(Services services);

  platform::Published<Composer> composer;
  // The calendar refused the edit being saved; the form stays with its values.
  platform::Published<std::optional<std::string>> editRefusal;

  const Services& services() const { return s_; }
  MeetingManager& meetings() const { return *s_.meetings; }
  double now() const { return s_.now ? s_.now() : 0; }
  bool parloInstalled() const { return s_.parloInstalled && s_.parloInstalled(); }
  // Halvo's own meetings and calendar events with an identifier.
  static bool editable(const MeetingManager::EventInfo& e) { return e.isManual || e.ekID.has_value(); }
  // The listed event the editor is open on.
  std::optional<MeetingManager::EventInfo> editingEvent() const;

  void toggleComposer();
  void edit(const MeetingManager::EventInfo& e);
  void saveNew(const std::string& title, double start, std::int64_t minutes, const std::optional<std::string>& link);
  void saveEdit(const MeetingManager::EventInfo& e, const std::string& title, double start, std::int64_t minutes,
                const std::optional<std::string>& link);
  void openParloRecorder();
  // The segment left the screen: the notch is let go.
  void disappeared();

 private:
  explicit MeetingsSegmentModel(Services s) : s_(std::move(s)) {}
  void setComposer(Composer c);
  void pin(bool on) const;
  Services s_;
};

// Made once each time it comes on screen, so its composer starts closed.
struct MeetingsSegment {
  MeetingsSegmentModel::Services services;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
