#pragma once
// The prompter: a strip under the top edge of the screen that scrolls a script while the
// user reads it aloud (by itself, by the wheel, or following a progress feed), or holds
// the small ask panel. One per program; the window itself is the program's (a Surface).
// Main thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class SpeechFollower;

class PrompterPresenter : public platform::Observable {
 public:
  enum class Mode { script, ask };
  // The strip's window: shown at a height (or moved there when up), and closed.
  struct Surface {
    std::function<void(double height)> show;
    std::function<void()> hide;
  };

  static constexpr double kWidth = 640;        // points
  static constexpr double kScriptHeight = 260;  // points
  static constexpr double kAskHeight = 360;     // points
  static constexpr double kTicksPerSecond = 30;
  // Points per second: kSlowest at speed 0, kSlowest + kSpeedSpan at speed 1.
  static constexpr double kSlowest = 10, kSpeedSpan = 110;
  // A line-based wheel's notch in points.
  static constexpr double kWheelLine = 12;
  // The share of the remaining way one progress update moves the script.
  static constexpr double kFollowStep = 0.25;

  PrompterPresenter(platform::RunLoop& loop, Surface surface);
  ~PrompterPresenter() override;

  platform::Published<Mode> mode{Mode::script};
  platform::Published<bool> isPresenting{false}, running{true}, voiceFollow{false};
  // 0 is the top of the script, 1 its end, as a share of the scrollable height.
  platform::Published<double> scroll{0};
  platform::Published<double> speed{0.5};
  std::string script;
  // Listens while voice follow is on; none: the script stays where it is.
  std::shared_ptr<SpeechFollower> follower;
  // Turns the assistant's voice mode off (End on the ask strip).
  std::function<void()> closeMic;
  // Set by the script view as it lays out (points).
  double contentHeight = 1, viewportHeight = 1;

  void present(std::string body);
  void presentAsk();
  // With `closingMic` in ask mode the assistant stops listening too; a strip that only
  // gives way passes false.
  void dismiss(bool closingMic = false);
  void toggleRunning();
  void pauseScrolling();
  void setVoiceFollow(bool on);
  // One wheel event over the strip: precise deltas in points, else lines.
  void wheel(double deltaY, bool precise);
  // Where the speaker is in the script (0…1).
  void followProgress(double progress);
  double range() const;

 private:
  void startScrollTimer();
  void startFollowing();
  void stopFollowing();
  void stopScrollTimer();
  void tick();

  platform::RunLoop& loop_;
  Surface surface_;
  platform::WorkItem timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
