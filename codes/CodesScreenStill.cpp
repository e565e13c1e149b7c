/*
 * Lets the person pick a window or a screen and returns one grey still of it. pick shows the
 * picker and suspends; the observer calls go through answer, which posts to the main loop and
 * completes waiting_, and pick then resumes and captures the chosen content. Only one pick waits
 * at a time, and generation_ tells an older one that a newer pick has taken over the picker.
 */
#include "codes/CodesScreenStill.hpp"

#include <algorithm>

namespace halvo {

namespace {

std::string reasonOf(const char* what, const platform::PickerError& error) {
  return std::string(what) + error.domain + " " + std::to_string(error.code);
}

}  // namespace

CodesScreenStill::CodesScreenStill(Deps deps) : deps_(std::move(deps)) {}

CodesScreenStill::~CodesScreenStill() {
  *alive_ = false;
  if (observing_) deps_.picker->removeObserver(*this);
}

platform::Task<CodesScreenStill::Result> CodesScreenStill::pick() {
  if (waiting_) {
    deps_.log("Halvo Codes: the window picker was shown again before the last one answered; the last one ends as cancelled");
    auto older = std::move(*waiting_);
    // Emptied before the older pick is completed, so whatever that call sets off finds no answer
    // still waiting.
    waiting_.reset();
    older(Answer{});
  }
  const int mine = ++generation_;
  // One window or one screen, never a dragged region: a click on the desktop's background
  // takes that screen. The picker is shared with the screenshots, so it is set on each pick.
  deps_.picker->setAllowsRegion(false);
  // The observer may still be registered from an older pick; adding it again would register it
  // twice.
  if (!observing_) {
    deps_.picker->addObserver(*this);
    observing_ = true;
  }
  deps_.picker->setActive(true);
  auto show = [this](platform::Completion<Answer> done, std::stop_token) {
    waiting_ = std::move(done);
    if (deps_.bringToFront) deps_.bringToFront();
    deps_.picker->present();
  };
  Answer answered = co_await platform::awaitCompletion<Answer>(std::move(show));
  Result result;
  // A cancel matches neither branch, so the default result goes back and nothing is logged.
  if (const auto* chosen = std::get_if<platform::PickedContent>(&answered)) {
    result = capture(*chosen);
  } else if (const auto* error = std::get_if<platform::PickerError>(&answered)) {
    result = Result::failed(CodesFailure::captureFailed(reasonOf("picker failed: ", *error)));
    deps_.log(result.failure.logLine());
  }
  // A newer pick owns the picker: leave it as it is.
  if (generation_ == mine) {
    deps_.picker->removeObserver(*this);
    observing_ = false;
    deps_.picker->setActive(false);
  }
  co_return result;
}

CodesScreenStill::Result CodesScreenStill::capture(const platform::PickedContent& filter) {
  // The cast drops the fraction, 100.5 points at scale 1.5 giving 150 pixels, and an empty
  // rectangle still asks for 1 pixel.
  const int width = std::max(1, static_cast<int>(filter.contentRect.width() * filter.pointPixelScale));
  const int height = std::max(1, static_cast<int>(filter.contentRect.height() * filter.pointPixelScale));
  auto still = deps_.picker->capture(filter, width, height);
  if (!still) {
    Result failed = Result::failed(CodesFailure::captureFailed(reasonOf("SCScreenshotManager: ", still.error())));
    deps_.log(failed.failure.logLine());
    return failed;
  }
  // Uses the size the capture came back with, which need not be the one asked for.
  return Result::still(GrayImage::fromRGB32(still->pixels.data(), still->width, still->height, still->width * 4));
}

void CodesScreenStill::answer(Answer a) {
  deps_.main->post([this, alive = std::weak_ptr<bool>(alive_), a = std::move(a)] {
    // The order matters: this object may be destroyed before the post runs, and the weak pointer
    // is checked before any member is touched. An empty waiting_ means the pick was already
    // answered, so a second answer is dropped.
    if (alive.expired() || !waiting_) return;
    auto done = std::move(*waiting_);
    waiting_.reset();
    done(a);
  });
}

void CodesScreenStill::pickerChose(const platform::PickedContent& content) { answer(content); }
void CodesScreenStill::pickerCancelled() { answer(std::monostate{}); }
void CodesScreenStill::pickerFailedToStart(const platform::PickerError& error) { answer(error); }

}  // namespace halvo
