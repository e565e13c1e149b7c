#pragma once
// The picture of the notch for a report: the settings window steps aside, a countdown of
// five seconds shows (time to open the notch where the fault is), the shield blanks every
// code and password, and the notch's own next frame becomes the report's picture; then
// the settings window comes back. The frame is ours, so no screen access is needed.
// Main loop only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class CaptureShield;
class FeedbackModel;

class FeedbackNotchCapture {
 public:
  static constexpr int kCountdownSeconds = 5;
  // How long the notch's frame may take once asked for.
  static constexpr std::chrono::seconds kFrameWait{2};

  struct Seams {
    platform::RunLoop* loop = nullptr;
    std::shared_ptr<CaptureShield> shield;
    // Shows the seconds left (5 down to 1); false: there is no screen to show it on.
    std::function<bool(int secondsLeft)> showCountdown;
    std::function<void()> hideCountdown;
    // The settings window goes out of the way, and comes back focused.
    std::function<void()> stepAside;
    std::function<void()> stepBack;
    // The notch's next presented frame as PNG; none when no notch shows.
    std::function<void(std::function<void(std::optional<platform::Bytes>)> done)> captureFrame;
    std::function<void(const std::string&)> log;
  };

  explicit FeedbackNotchCapture(Seams seams);
  ~FeedbackNotchCapture();
  FeedbackNotchCapture(const FeedbackNotchCapture&) = delete;
  FeedbackNotchCapture& operator=(const FeedbackNotchCapture&) = delete;

  // Nothing while a countdown is on screen already.
  void start(std::shared_ptr<FeedbackModel> model);
  // The countdown shows or the frame is awaited.
  bool busy() const { return model_ != nullptr; }
  int secondsLeft() const { return secondsLeft_; }

 private:
  void tick();
  void finish(std::optional<platform::Bytes> png);
  void log(const std::string& line) const;

  Seams seams_;
  std::shared_ptr<FeedbackModel> model_;
  int secondsLeft_ = 0;
  platform::WorkItem timer_;
  std::uint64_t round_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
