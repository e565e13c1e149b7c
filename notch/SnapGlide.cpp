/*
 * Glides one window to its landing frame in small steps, then places it there. start sets the
 * springs going; each frame of the loop reaches render, which queues one rounded frame, and
 * stepAnswered takes the reply and renders again. The phase goes from gliding to landing to over,
 * and the callbacks check it, so a late frame, step or deadline does nothing. However the glide
 * ends, stop gives the clock back.
 */
#include "notch/SnapGlide.hpp"

#include <cmath>

#include "platform/Log.hpp"

namespace halvo {

namespace {

const SpringConfig kGlide{0.46, 0.84};

std::string placedAtOnce(std::string_view reason) {
  std::string line = "Halvo snapping: the window was placed at once (";
  line.append(reason).append(")");
  return line;
}

}  // namespace

std::string_view toString(SnapGlide::Phase phase) {
  switch (phase) {
    case SnapGlide::Phase::gliding: return "gliding";
    case SnapGlide::Phase::landing: return "landing";
    case SnapGlide::Phase::over: return "over";
  }
  return "over";
}

// `top` is the upper edge, with y up; the lower edge follows from the rounded top and height. Left
// 10.4, top 800.6, width 400.2 and height 299.7 give {10, 501, 400, 300}, whose top is 801.
platform::Rect SnapGlide::springFrame(double left, double top, double width, double height) {
  const double w = std::max(std::round(width), 1.0), h = std::max(std::round(height), 1.0);
  return {std::round(left), std::round(top) - h, w, h};
}

std::shared_ptr<SnapGlide> SnapGlide::make(SnapWindow window, std::shared_ptr<MotionLoop> loop,
                                           std::weak_ptr<SnapMac> mac, std::function<void()> freeClock,
                                           std::function<void(SnapPlacement)> answer, platform::Rect from,
                                           platform::Rect landing) {
  auto g = std::shared_ptr<SnapGlide>(new SnapGlide());
  g->window_ = window;
  g->landing_ = landing;
  g->loop_ = std::move(loop);
  g->mac_ = std::move(mac);
  g->freeClock_ = std::move(freeClock);
  g->answer_ = std::move(answer);
  g->start(from);
  return g;
}

SnapGlide::~SnapGlide() { stop(); }

void SnapGlide::start(platform::Rect from) {
  frame_ = from;
  left_ = MotionSpring::make(from.minX(), kGlide, restThreshold);
  top_ = MotionSpring::make(from.maxY(), kGlide, restThreshold);
  width_ = MotionSpring::make(from.width(), kGlide, restThreshold);
  height_ = MotionSpring::make(from.height(), kGlide, restThreshold);
  for (const auto& s : {left_, top_, width_, height_}) loop_->add(s);
  std::weak_ptr<SnapGlide> weak = weak_from_this();
  render_ = loop_->addRender(std::weak_ptr<const void>(weak_from_this()), [weak](double) {
    if (auto self = weak.lock()) self->onFrame();
  });
  // Without a timer from the system the glide has no deadline and relies on its springs coming to
  // rest or on a failed or slow step.
  if (auto mac = mac_.lock(); mac && mac->system().after)
    deadline_ = mac->system().after(deadlineSeconds, [weak] {
      if (auto self = weak.lock())
        self->land("the glide ran past 1.5 s: its frames stopped or the app fell behind");
    });
  left_->animate(landing_.minX());
  top_->animate(landing_.maxY());
  width_->animate(landing_.width());
  height_->animate(landing_.height());
}

bool SnapGlide::resting() const {
  return left_->isIdle() && top_->isIdle() && width_->isIdle() && height_->isIdle();
}

void SnapGlide::onFrame() {
  if (phase_ != Phase::gliding) return;
  if (resting()) return land(std::nullopt);
  render();
}

// While a step is out, frames are skipped rather than queued; its answer calls render again with
// the springs' values of that moment, so a slow app gets fewer steps, not a backlog. A frame that
// rounds to the last one written is not sent.
void SnapGlide::render() {
  if (phase_ != Phase::gliding || stepping_) return;
  auto mac = mac_.lock();
  if (!mac) return;
  const platform::Rect r = springFrame(left_->value(), top_->value(), width_->value(), height_->value());
  if (r == frame_) return;
  stepping_ = true;
  const auto& sys = mac->system();
  const auto top = sys.primaryTop ? sys.primaryTop() : std::nullopt;
  std::weak_ptr<SnapGlide> weak = weak_from_this();
  if (!top) {
    stepAnswered(SnapStep{false, 0, "no display to measure from"}, r);
    return;
  }
  // The queued work holds copies of the functions and values, not the glide; a glide that is gone
  // just misses the answer.
  sys.write([step = sys.step, answer = sys.answer, window = window_, r, top = *top, weak] {
    SnapStep s = step ? step(window, r, top) : SnapStep{false, 0, std::nullopt};
    answer([weak, s, r] {
      if (auto self = weak.lock()) self->stepAnswered(s, r);
    });
  });
}

void SnapGlide::stepAnswered(const SnapStep& step, platform::Rect written) {
  stepping_ = false;
  if (phase_ != Phase::gliding) return;
  if (!step.moved) {
    std::string reason = "a step failed: ";
    reason.append(step.why.value_or("the app gave no reason"));
    return land(reason);
  }
  // Recorded before the speed check, as the window did move. A step of 0.08 s is then over
  // slowestStep and lands with "80 ms" in the log.
  frame_ = written;
  if (step.took > slowestStep) {
    std::string reason = "the app took ";
    reason.append(std::to_string(static_cast<long long>(std::round(step.took * 1000))))
        .append(" ms to move its window, too slow to glide");
    return land(reason);
  }
  if (resting()) return land(std::nullopt);
  render();
}

void SnapGlide::land(std::optional<std::string> reason) {
  if (phase_ != Phase::gliding) return;
  if (reason) platform::Log::line(placedAtOnce(*reason));
  // Changes before stop runs freeClock, so a call back into land from there returns at once.
  phase_ = Phase::landing;
  stop();
  auto mac = mac_.lock();
  if (!mac) {
    phase_ = Phase::over;
    return;
  }
  const auto& sys = mac->system();
  const auto top = sys.primaryTop ? sys.primaryTop() : std::nullopt;
  // The landing holds the glide until its placement answers: a session that lets go of it
  // (a second window let go) still hears how the first was placed.
  auto self = shared_from_this();
  if (!top) {
    const SurfaceFailure f = snapNoDisplay();
    platform::Log::line(f.logLine());
    sys.answer([self, f] { self->finish(SnapPlacement::failed(f)); });
    return;
  }
  sys.write([place = sys.place, answer = sys.answer, window = window_, landing = landing_, top = *top, self] {
    SnapPlacement p = place ? place(window, landing, top) : SnapPlacement::gone();
    answer([self, p] { self->finish(p); });
  });
}

// An abandoned glide is already over, so its placement is dropped here. frame_ takes the landing
// frame only when the window was placed; otherwise it keeps the last step that moved.
void SnapGlide::finish(const SnapPlacement& placement) {
  if (phase_ != Phase::landing) return;
  auto keep = shared_from_this();  // the answer may let go of the glide
  phase_ = Phase::over;
  if (placement.kind == SnapPlacement::Kind::placed) frame_ = landing_;
  // A snapper that is gone hears nothing.
  if (answer_ && !mac_.expired()) answer_(placement);
}

// A placement already queued by land still runs; only its answer is dropped.
void SnapGlide::abandon() {
  phase_ = Phase::over;
  stop();
}

void SnapGlide::stop() {
  if (deadline_) deadline_->cancel();
  deadline_.reset();
  if (render_ && loop_) loop_->removeRender(render_);
  render_.reset();
  if (loop_)
    for (const auto& s : {left_, top_, width_, height_})
      if (s) loop_->remove(s);
  // Comes last, so that an owner such as SnapGlassOverlay::releaseClock, which looks at the loop's
  // jobs, no longer finds this glide's springs. The exchange empties freeClock_ before the call,
  // so repeated stops free the clock once.
  if (auto free = std::exchange(freeClock_, nullptr)) free();
}

}  // namespace halvo
