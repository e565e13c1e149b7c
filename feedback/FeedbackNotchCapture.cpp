/*
 * Counts down on one-second loop timers, then turns the shield on, asks for one frame and attaches
 * it to the model. Once a countdown has begun, frame, timeout and missing capture seam all end in
 * finish(), which lifts the shield and brings the settings window back. The held model doubles as
 * the busy mark.
 */
#include "feedback/FeedbackNotchCapture.hpp"

#include "feedback/FeedbackModel.hpp"
#include "feedback/FeedbackWords.hpp"
#include "kit/views/CaptureShield.hpp"
#include "platform/Log.hpp"

namespace halvo {

FeedbackNotchCapture::FeedbackNotchCapture(Seams seams) : seams_(std::move(seams)) {}

FeedbackNotchCapture::~FeedbackNotchCapture() {
  *alive_ = false;
  timer_.cancel();
  // A capture cut short must not leave the secrets blanked.
  if (seams_.shield) seams_.shield->active.set(false);
}

void FeedbackNotchCapture::log(const std::string& line) const {
  if (seams_.log) seams_.log(line);
  else platform::Log::line(line);
}

void FeedbackNotchCapture::start(std::shared_ptr<FeedbackModel> model) {
  if (busy() || !model || !seams_.loop) return;
  if (!seams_.showCountdown || !seams_.showCountdown(kCountdownSeconds)) {
    log("Halvo Feedback: notch capture not started (no screen to capture)");
    return;
  }
  // Taken only once the countdown shows, so a refused start leaves busy() false.
  model_ = std::move(model);
  secondsLeft_ = kCountdownSeconds;
  log("Halvo Feedback: notch capture in 5 seconds (Settings steps aside)");
  if (seams_.stepAside) seams_.stepAside();
  std::weak_ptr<bool> alive = alive_;
  timer_ = seams_.loop->after(std::chrono::seconds(1), [this, alive] {
    if (alive.lock()) tick();
  });
}

void FeedbackNotchCapture::tick() {
  --secondsLeft_;
  std::weak_ptr<bool> alive = alive_;
  // start() showed 5; four ticks show 4 to 1, and the fifth reaches 0 and goes on.
  if (secondsLeft_ > 0) {
    if (seams_.showCountdown) (void)seams_.showCountdown(secondsLeft_);
    timer_ = seams_.loop->after(std::chrono::seconds(1), [this, alive] {
      if (alive.lock()) tick();
    });
    return;
  }
  if (seams_.hideCountdown) seams_.hideCountdown();
  if (seams_.shield) seams_.shield->active.set(true);
  // finish() raises the round again, so a late answer is dropped even while a newer capture is
  // busy: the first frame holds 1, the next capture's 3.
  const std::uint64_t round = ++round_;
  // A frame that never comes ends the capture empty instead of keeping secrets blanked.
  timer_ = seams_.loop->after(kFrameWait, [this, alive, round] {
    if (alive.lock() && round == round_ && busy()) finish(std::nullopt);
  });
  if (!seams_.captureFrame) return finish(std::nullopt);
  seams_.captureFrame([this, alive, round](std::optional<platform::Bytes> png) {
    if (alive.lock() && round == round_ && busy()) finish(std::move(png));
  });
}

void FeedbackNotchCapture::finish(std::optional<platform::Bytes> png) {
  timer_.cancel();
  ++round_;
  // Moved out first, so busy() is already false when the seams below run.
  auto model = std::move(model_);
  model_ = nullptr;
  secondsLeft_ = 0;
  if (seams_.shield) seams_.shield->active.set(false);
  if (seams_.stepBack) seams_.stepBack();
  if (!png) {
    log("Halvo Feedback: notch capture came back empty (no notch was on screen)");
    return;
  }
  const auto now = seams_.loop->clock().wallNow();
  model->attachData(*png, feedbackPictureFileName(true, now, model->env().zone));
}

}  // namespace halvo
