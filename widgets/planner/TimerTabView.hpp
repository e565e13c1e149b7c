#pragma once
// The focus timer's tab of the open notch. Idle: a Pomodoro / Timer switch, the mode's dial
// and start (a cycle, or a countdown of one's own length set with presets and slim
// steppers) and the focus targets for the next run, typed or picked from the open
// reminders. Running: the time left cut to whole seconds, the state, a gauge that turns
// amber in the last minute, the run's targets or what comes next, and Pause/Resume, Skip
// (cycles only) and Cancel.
#include <memory>
#include <string>
#include <vector>

#include "ui/View.hpp"

namespace halvo {

class TimerManager;
class RemindersStore;

// A two-digit number field with a unit letter and stacked arrows.
struct SlimStepper {
  std::string label;
  int lowest = 0, highest = 59;
  ui::Binding<int> value;
  ui::View body(ui::Ctx& ctx) const;
  int clamped(int n) const { return n < lowest ? lowest : n > highest ? highest : n; }
};

struct TimerTabView {
  struct Preset {
    std::string label;
    int minutes = 0;
  };
  static const std::vector<Preset>& presets();
  static constexpr int kMostTasks = 12;  // open reminders listed
  std::shared_ptr<TimerManager> timer;
  std::shared_ptr<RemindersStore> reminders;
  ui::View body(ui::Ctx& ctx) const;

  // The chip a length selects: the first preset of its minutes with no hours or seconds.
  static std::string presetLabel(int hours, int minutes, int seconds);
  // The checklist's height for n targets: 3.5 rows show, the rest scroll.
  static double checklistHeight(std::size_t n);
  // The amber of the last minute: running, more than 0 and at most 60 s left.
  static bool lastMinute(bool paused, double remaining);
};

}  // namespace halvo
