#pragma once
// The focus timer's full screen. Idle: the summary card that starts a run of the stored
// widget length, a length of one's own (presets, steppers, start) and up to five focus
// targets, typed or picked from the open reminders. Running: the ring, the state, the
// meter, what comes next, pause or resume, skip (cycles only) and stop, and the run's
// targets to tick. It holds the panel open while a field is typed into.
#include <memory>

#include "ui/View.hpp"

namespace halvo {

class TimerManager;
class RemindersStore;
struct ControlsSeams;

struct FocusScreen {
  static constexpr int kMostTasks = 12;          // open reminders listed
  static constexpr double kTasksHeight = 130;    // points, the reminders list at most
  static constexpr double kRunningRowHeight = 26;  // points of a running target row
  std::shared_ptr<TimerManager> timer;
  std::shared_ptr<RemindersStore> reminders;
  std::shared_ptr<const ControlsSeams> seams;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
