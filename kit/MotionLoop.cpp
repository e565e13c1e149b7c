/*
 * Turns driver callbacks into animation frames. The first wake starts the driver, whose onFrame
 * leads to frame(), which steps the moving springs, runs the jobs, calls the draw callbacks and
 * drains the after-frame queue, in that order. At its end the frame decides whether to go on or to
 * stop the driver, so code that starts motion has to go through wake(). The flag inFrame_ is
 * shared by these paths: while it is set, wakes are recorded, cancelled jobs are marked but kept,
 * and after-frame work is queued.
 */
#include "kit/MotionLoop.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "kit/Keyframes.hpp"
#include "platform/DisplayLink.hpp"

namespace halvo {

namespace {
// The longest time step handed to springs and jobs, in seconds. After a stall of 0.3 s the motion
// advances by 0.05 s, twelve spring sub-steps, and does not leap ahead.
constexpr double kMaxStep = 0.05;
}

// Display-link driver

DisplayLinkDriver::DisplayLinkDriver(platform::RunLoop& loop, double refreshRate)
    : runLoop_(loop), link_(std::make_unique<platform::DisplayLink>(loop, refreshRate)) {
  // Frames wait for start(), which the loop calls on its first wake.
  link_->setPaused(true);
  link_->onFrame = [this](double t) {
    // The loop clears onFrame in its destructor, so it is tested at each callback.
    if (onFrame) onFrame(t);
  };
}

DisplayLinkDriver::~DisplayLinkDriver() { invalidate(); }

double DisplayLinkDriver::now() const {
  return std::chrono::duration<double>(runLoop_.clock().now().time_since_epoch()).count();
}

void DisplayLinkDriver::setRate(FrameRate rate) {
  if (rate == rate_) return;
  // Remembered even without a link, so rate() keeps answering what was last asked for after
  // invalidate().
  rate_ = rate;
  if (link_) link_->setReduced(rate == FrameRate::ambient);
}

void DisplayLinkDriver::start() {
  running_ = true;
  if (link_) link_->setPaused(false);
}

void DisplayLinkDriver::stop() {
  running_ = false;
  if (link_) link_->setPaused(true);
}

void DisplayLinkDriver::setRefreshRate(double hz) {
  if (link_) link_->setRefreshRate(hz);
}

// May run more than once: the destructor calls it again, and with the link gone just the flag is
// cleared.
void DisplayLinkDriver::invalidate() {
  if (link_) {
    link_->invalidate();
    link_.reset();
  }
  running_ = false;
}

// Manual driver

void ManualFrameDriver::deliver() {
  ++framesDelivered;
  if (onFrame) onFrame(nowValue);
}

int ManualFrameDriver::run(double dt, int frames) {
  int delivered = 0;
  // Tested before each frame, because the callback may stop the driver. If the loop comes to rest
  // in the third of ten frames, the result is 3.
  while (delivered < frames && running) {
    // Time moves before delivery, so a loop woken at the old time sees a step of dt in its first
    // frame and not zero.
    nowValue += dt;
    deliver();
    ++delivered;
  }
  return delivered;
}

// Loop

std::shared_ptr<MotionLoop> MotionLoop::make(std::unique_ptr<FrameDriver> driver) {
  // The constructor is private, which rules out make_shared. Shared ownership is required, since
  // frame() calls shared_from_this().
  std::shared_ptr<MotionLoop> loop(new MotionLoop(std::move(driver)));
  // The loop owns the driver and the driver owns this callback, so a strong pointer here would be
  // a cycle that keeps both alive.
  std::weak_ptr<MotionLoop> weak = loop;
  loop->driver_->onFrame = [weak](double t) {
    if (auto self = weak.lock()) self->frame(t);
  };
  return loop;
}

MotionLoop::MotionLoop(std::unique_ptr<FrameDriver> driver) : driver_(std::move(driver)) {}

MotionLoop::~MotionLoop() {
  if (driver_) driver_->onFrame = nullptr;
}

bool MotionLoop::anySpringMoving() const {
  for (auto& weak : springs_)
    if (auto s = weak.lock(); s && !s->isIdle()) return true;
  return false;
}

bool MotionLoop::hasUnfinishedJob() const {
  return std::any_of(jobs_.begin(), jobs_.end(), [](auto& j) { return !j->isDone; });
}

// Ambient needs at least one unfinished job, all unfinished jobs ambient, and no spring moving.
// With no unfinished job the answer is full, whether springs move or not.
bool MotionLoop::needsFullRate() const {
  bool anyJob = false;
  for (auto& j : jobs_) {
    if (j->isDone) continue;
    anyJob = true;
    if (j->rate == FrameRate::full) return true;
  }
  return !anyJob || anySpringMoving();
}

void MotionLoop::updateRate() {
  const FrameRate wanted = needsFullRate() ? FrameRate::full : FrameRate::ambient;
  if (driver_->rate() != wanted) driver_->setRate(wanted);
}

void MotionLoop::wake() {
  if (!running_) {
    running_ = true;
    // Time spent at rest must not count as motion: without this the first frame's step would span
    // the whole pause, up to the cap.
    last_ = driver_->now();
    updateRate();
    driver_->start();
    return;
  }
  // The end of the running frame decides whether to continue, so the wake is noted for it and the
  // driver is left alone.
  if (inFrame_) {
    wokeInFrame_ = true;
    updateRate();
    return;
  }
  // At the low rate the last frame may lie well back. Restarting the clock keeps that gap out of
  // the first step of the motion that now needs the full rate.
  if (driver_->rate() == FrameRate::ambient && needsFullRate()) last_ = driver_->now();
  updateRate();
}

// Drops expired entries along with the given spring. A null argument matches nothing, as a locked
// pointer that passed the first test is not null.
void MotionLoop::pruneSprings(const MotionSpring* also) {
  std::erase_if(springs_, [also](const std::weak_ptr<MotionSpring>& w) {
    auto s = w.lock();
    return !s || s.get() == also;
  });
}

void MotionLoop::add(const std::shared_ptr<MotionSpring>& spring) {
  if (!spring) return;
  // Adding a spring again moves it to the back. A duplicate entry would be stepped twice per
  // frame.
  pruneSprings(spring.get());
  springs_.push_back(spring);
  spring->loop_ = weak_from_this();
  // A spring at rest costs no frames; its own animate, kick or jump wakes the loop later through
  // loop_.
  if (!spring->isIdle()) wake();
}

void MotionLoop::remove(const std::shared_ptr<MotionSpring>& spring) {
  if (!spring) return;
  pruneSprings(spring.get());
  // The spring may have been added to another loop since, and that link must survive.
  if (spring->loop_.lock().get() == this) spring->loop_.reset();
}

std::shared_ptr<MotionJob> MotionLoop::add(std::shared_ptr<MotionJob> job) {
  jobs_.push_back(job);
  wake();
  return job;
}

std::shared_ptr<MotionJob> MotionLoop::addJob(MotionJob::Run run, FrameRate rate) {
  return add(std::make_shared<MotionJob>(std::move(run), rate));
}

void MotionLoop::cancel(const std::shared_ptr<MotionJob>& job) {
  if (!job) return;
  job->isDone = true;
  // During a frame the job is just marked, because erasing would shift the indexes the job pass is
  // counting through. The frame erases it after the pass.
  if (!inFrame_) std::erase_if(jobs_, [](auto& j) { return j->isDone; });
}

void MotionLoop::pruneRenders() {
  std::erase_if(renders_, [](auto& r) { return r->isDead(); });
}

// Registering a callback does not wake the loop: it draws when something else causes a frame. It
// lives until removed or until its owner expires.
std::shared_ptr<MotionRender> MotionLoop::addRender(std::weak_ptr<const void> owner, std::function<void(double)> draw) {
  pruneRenders();
  auto render = std::make_shared<MotionRender>();
  render->draw = std::move(draw);
  render->owner = std::move(owner);
  // Tells an expired owner from none at all, since an empty weak pointer also reports expired.
  render->hasOwner = true;
  renders_.push_back(render);
  return render;
}

std::shared_ptr<MotionRender> MotionLoop::addRender(std::function<void(double)> draw) {
  pruneRenders();
  auto render = std::make_shared<MotionRender>();
  render->draw = std::move(draw);
  renders_.push_back(render);
  return render;
}

void MotionLoop::removeRender(const std::shared_ptr<MotionRender>& render) {
  std::erase_if(renders_, [&](auto& r) { return r == render || r->isDead(); });
}

void MotionLoop::runAfterFrame(std::function<void()> work) {
  if (inFrame_)
    afterFrame_.push_back(std::move(work));
  else if (work)
    work();
}

void MotionLoop::frame(double now) {
  // A callback may release the last outside reference; this one keeps the loop alive to the end of
  // the frame.
  auto keep = shared_from_this();
  double dt = now - last_;
  if (dt < 0) dt = 0;
  // Takes the real time, before the cap below, so time beyond the cap is dropped and not caught up
  // in later frames.
  last_ = now;
  inFrame_ = true;
  wokeInFrame_ = false;
  pruneSprings();
  dt = std::min(dt, kMaxStep);

  const auto springs = springs_;
  for (auto& weak : springs) {
    auto spring = weak.lock();
    if (!spring || spring->isIdle()) continue;
    spring->step(dt);
    spring->settle();
  }

  // Counts by index against the live size, because a job may add jobs and make the vector
  // reallocate. A job added here runs in this same frame.
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    auto job = jobs_[i];
    if (job->isDone) continue;
    if (!job->run(now, dt)) job->isDone = true;
  }
  std::erase_if(jobs_, [](auto& j) { return j->isDone; });

  // Draws from a copy, so callbacks may change the list; one added while drawing waits for the
  // next frame.
  const auto renders = renders_;
  for (auto& render : renders) {
    if (render->isDead()) continue;
    if (render->draw) render->draw(now);
  }
  pruneRenders();

  // Work queued by this work lands in afterFrame_ again, as inFrame_ is still set, and is run by a
  // further pass of the same frame.
  while (!afterFrame_.empty()) {
    auto pass = std::move(afterFrame_);
    afterFrame_.clear();
    for (auto& work : pass)
      if (work) work();
  }
  inFrame_ = false;

  // A wake during the frame earns one more even when nothing moves, so a spring that jumped while
  // drawing still gets its new value drawn.
  if (hasUnfinishedJob() || anySpringMoving() || wokeInFrame_) {
    updateRate();
  } else {
    running_ = false;
    driver_->stop();
  }
}

void MotionLoop::animateProgress(double response, double damping, std::function<bool()> reduceMotion,
                                 std::function<void(double)> apply, std::function<void()> completion) {
  // Reduced motion at the start skips the animation: the end value and the completion arrive
  // before this call returns.
  if (reduceMotion && reduceMotion()) {
    if (apply) apply(1.0);
    if (completion) completion();
    return;
  }
  // Not added to the loop's springs: the job below steps it, and adding it as well would advance
  // it twice per frame.
  auto spring = MotionSpring::make(0, SpringConfig{response, damping}, 0.0008, false);
  spring->animate(1);
  std::weak_ptr<MotionLoop> weak = weak_from_this();
  addJob(
      [spring, weak, reduceMotion = std::move(reduceMotion), apply = std::move(apply),
       completion = std::move(completion)](double, double dt) mutable {
        // Asked every frame, so a change of the setting halfway retunes the spring from its
        // present value and velocity.
        const bool r = reduceMotion ? reduceMotion() : false;
        spring->setReduceMotion(r);
        spring->step(dt);
        const bool settled = spring->settle();
        if (apply) apply(spring->value());
        // Settling has snapped the value, so apply has just received exactly 1. The completion is
        // deferred until the draw callbacks have shown it.
        if (settled && completion) {
          auto done = std::move(completion);
          completion = nullptr;
          if (auto loop = weak.lock())
            loop->runAfterFrame(std::move(done));
          else
            done();
        }
        return !settled;
      },
      FrameRate::full);
}

namespace {

// One coordinate of the curve at parameter t, with the end points fixed at 0 and 1; p1 and p2 are
// that coordinate of the two control points.
double motionLoopBezier(double t, double p1, double p2) {
  const double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

}  // namespace

// The island's own curve: Newton's method, then halving [0, 1] to a 1e-7 bracket. Kept
// apart from CubicBezier, whose bisection restarts from x and runs to a 1e-9 error.
double timingCurve(double x, double x1, double y1, double x2, double y2) {
  // Written as a negation so that a value that is not a number also gives 0.
  if (!(x > 0)) return 0;
  if (x >= 1) return 1;
  double t = x;
  for (int i = 0; i < 8; ++i) {
    const double err = motionLoopBezier(t, x1, x2) - x;
    // With control points (0,0) and (1,1), x = 0.5 starts at t = 0.5, where the curve's x is 0.375
    // + 0.125 = 0.5, so y = 0.5 returns at once.
    if (std::abs(err) < 1e-7) return motionLoopBezier(t, y1, y2);
    const double u = 1 - t;
    const double d = 3 * u * u * x1 + 6 * u * t * (x2 - x1) + 3 * t * t * (1 - x2);
    // A nearly flat tangent would throw the next guess far away, so halving takes over.
    if (std::abs(d) < 1e-6) break;
    t -= err / d;
  }
  double lo = 0, hi = 1, m = 0.5;
  // Relies on the curve's x rising with t, as it does for x1 and x2 within 0...1. The bracket
  // passes the limit after 24 halvings.
  do {
    m = (lo + hi) / 2;
    if (motionLoopBezier(m, x1, x2) < x)
      lo = m;
    else
      hi = m;
  } while (hi - lo > 1e-7);
  return motionLoopBezier(m, y1, y2);
}

}  // namespace halvo
