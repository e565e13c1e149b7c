#pragma once
// Moves one window onto its landing frame frame by frame as four springs settle, every
// write on the snapper's write queue, at most one step in flight. It gives up gracefully:
// a slow app, a failed step or frames that stop coming place the window at once, with
// the reason logged. Late answers are dropped by phase. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/MotionLoop.hpp"
#include "notch/SnapSeam.hpp"

namespace halvo {

class SnapGlide : public std::enable_shared_from_this<SnapGlide> {
 public:
  enum class Phase { gliding, landing, over };
  // The longest a glide may take, and the slowest step still glided, in seconds.
  static constexpr double deadlineSeconds = 1.5, slowestStep = 0.05;
  static constexpr double restThreshold = 0.1;

  static std::shared_ptr<SnapGlide> make(SnapWindow window, std::shared_ptr<MotionLoop> loop, std::weak_ptr<SnapMac> mac,
                                         std::function<void()> freeClock, std::function<void(SnapPlacement)> answer,
                                         platform::Rect from, platform::Rect landing);
  ~SnapGlide();

  const SnapWindow& window() const { return window_; }
  platform::Rect frame() const { return frame_; }
  platform::Rect landing() const { return landing_; }
  Phase phase() const { return phase_; }
  // The owner abandons a glide: it never answers.
  void abandon();
  // Cuts the glide short: the window is placed at its landing frame at once.
  void land(std::optional<std::string> reason);
  void stop();

  // The rounded frame of spring values (edges on whole points, sizes never below 1).
  static platform::Rect springFrame(double left, double top, double width, double height);

 private:
  SnapGlide() = default;
  void start(platform::Rect from);
  void onFrame();
  bool resting() const;
  void render();
  void stepAnswered(const SnapStep& step, platform::Rect written);
  void finish(const SnapPlacement& placement);

  SnapWindow window_;
  platform::Rect landing_, frame_;
  Phase phase_ = Phase::gliding;
  std::shared_ptr<MotionSpring> left_, top_, width_, height_;
  std::shared_ptr<MotionLoop> loop_;
  std::weak_ptr<SnapMac> mac_;
  std::function<void(SnapPlacement)> answer_;
  std::function<void()> freeClock_;
  std::shared_ptr<MotionRender> render_;
  std::shared_ptr<SnapTimer> deadline_;
  bool stepping_ = false;
};

std::string_view toString(SnapGlide::Phase phase);

}  // namespace halvo
