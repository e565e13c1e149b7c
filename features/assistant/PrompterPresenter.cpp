/*
 * Moves a script's scroll position, a share from 0 to 1, from three sources: a repeating timer,
 * the wheel and the voice follower's progress. The timer is started only in script mode, with
 * running on and voiceFollow off. The timer's and the follower's callbacks hold a weak pointer to
 * alive_, so one that arrives after the presenter is gone does nothing.
 */
#include "features/assistant/PrompterPresenter.hpp"

#include <algorithm>
#include <chrono>

#include "features/assistant/SpeechFollower.hpp"

namespace halvo {

PrompterPresenter::PrompterPresenter(platform::RunLoop& loop, Surface surface)
    : loop_(loop), surface_(std::move(surface)) {}

// The follower is shared and may outlive the presenter, so its callback is taken off here.
PrompterPresenter::~PrompterPresenter() {
  stopScrollTimer();
  stopFollowing();
}

// At least 1, since tick and wheel divide by it and a short script has nothing to scroll.
double PrompterPresenter::range() const { return std::max(contentHeight - viewportHeight, 1.0); }

void PrompterPresenter::present(std::string body) {
  script = std::move(body);
  scroll.set(0);
  running.set(true);
  mode.set(Mode::script);
  if (surface_.show) surface_.show(kScriptHeight);
  isPresenting.set(true);
  // Reads the mode and running set above; makes no timer when voice follow is on.
  startScrollTimer();
  if (voiceFollow.peek()) startFollowing();
}

void PrompterPresenter::presentAsk() {
  mode.set(Mode::ask);
  stopScrollTimer();
  if (surface_.show) surface_.show(kAskHeight);
  isPresenting.set(true);
}

void PrompterPresenter::dismiss(bool closingMic) {
  stopScrollTimer();
  if (closingMic && mode.peek() == Mode::ask && closeMic) closeMic();
  stopFollowing();
  if (isPresenting.peek() && surface_.hide) surface_.hide();
  isPresenting.set(false);
}

void PrompterPresenter::startScrollTimer() {
  stopScrollTimer();
  if (!running.peek() || voiceFollow.peek() || mode.peek() != Mode::script) return;
  std::weak_ptr<bool> weak = alive_;
  timer_ = loop_.every(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(1 / kTicksPerSecond)),
                       [this, weak] {
                         if (!weak.expired()) tick();
                       });
}

void PrompterPresenter::stopScrollTimer() {
  timer_.cancel();
  timer_ = {};
}

void PrompterPresenter::tick() {
  if (!running.peek()) return;
  // At speed 0.5 this is 65 points a second, about 2.17 a tick; a range of 650 takes 10 seconds.
  // At the end the timer keeps firing and scroll stays at 1.
  scroll.set(std::min(scroll.peek() + (speed.peek() * kSpeedSpan + kSlowest) / kTicksPerSecond / range(), 1.0));
}

void PrompterPresenter::pauseScrolling() {
  if (!running.peek()) return;
  running.set(false);
  stopScrollTimer();
}

void PrompterPresenter::toggleRunning() {
  running.set(!running.peek());
  if (running.peek())
    startScrollTimer();
  else
    stopScrollTimer();
}

void PrompterPresenter::setVoiceFollow(bool on) {
  // Set first, because startScrollTimer and followProgress both read it.
  voiceFollow.set(on);
  if (on) {
    startFollowing();
    stopScrollTimer();
  } else {
    stopFollowing();
    if (running.peek()) startScrollTimer();
  }
}

void PrompterPresenter::startFollowing() {
  double now = 0;  // the follower starts again at the first word
  if (follower) {
    follower->start(script);
    std::weak_ptr<bool> weak = alive_;
    follower->progressChanged = [this, weak](double p) {
      if (!weak.expired()) followProgress(p);
    };
    now = follower->progress.peek();
  }
  followProgress(now);
}

void PrompterPresenter::stopFollowing() {
  if (!follower) return;
  // Taken off before stop, so a last progress change cannot move the script.
  follower->progressChanged = {};
  follower->stop();
}

void PrompterPresenter::wheel(double deltaY, bool precise) {
  if (!isPresenting.peek() || mode.peek() != Mode::script) return;
  pauseScrolling();
  const double delta = precise ? deltaY : deltaY * kWheelLine;
  // A notch of -1 line over a range of 600 is 12 points, so scroll grows by 0.02.
  scroll.set(std::clamp(scroll.peek() - delta / range(), 0.0, 1.0));
}

void PrompterPresenter::followProgress(double progress) {
  if (!voiceFollow.peek()) return;
  // From 0.4 towards 0.8 one update gives 0.5 and the next 0.575, which softens jumps.
  scroll.set(scroll.peek() + (progress - scroll.peek()) * kFollowStep);
}

}  // namespace halvo
