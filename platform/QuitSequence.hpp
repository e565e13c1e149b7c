#pragma once
// The tear-down at the end of the process: its steps run in their fixed order, each
// finished before the next begins, on the main loop (the ones that wait, such as the
// Drop pause with its own 1 s limit, wait there). The whole tear-down is capped: at the
// cap the process goes on to exit and one line names the step it did not finish.
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace halvo::platform {
class RunLoop;
}

namespace halvo {

enum class QuitStep {
  keepAwake, music, screenRecording, globalShortcuts, clipboard, shelf, meetings, meetingAutoRecord, downloads,
  deviceBattery, agents, dueAlerts, hud, mediaKeys, tourCoach, notificationMirror, cloud, dropPause, displayResume,
};
inline constexpr int kQuitStepCount = 19;
std::string_view toString(QuitStep step);

class QuitSequence {
 public:
  using Done = std::function<void()>;
  // A step calls done when it has finished, at once or later on the loop.
  using Step = std::function<void(Done done)>;
  // The whole tear-down's limit.
  static constexpr std::chrono::seconds kCap{3};

  // A step that is over when it returns.
  static Step now(std::function<void()> work);
  // Runs the given steps in QuitStep order (missing ones are skipped) and calls
  // `finished` once: after the last step, or at the cap.
  static void run(platform::RunLoop& loop, std::map<QuitStep, Step> steps,
                  std::function<void(const std::string&)> log, Done finished);
};

}  // namespace halvo
