/*
 * Runs a screen's back swipe through the page judge as page 1 of 2, so landing on index 0 means
 * going back. Moves that the judge follows restart a stall timer, and either a release or that
 * timer leads to settle, which asks for the decision and acts on it. The timer needs
 * weak_from_this, so the object must be owned by a shared_ptr, which make provides.
 */
#include "pager/ScreenSwipeBack.hpp"

#include <cmath>

namespace halvo {

namespace {
// Rounds halves away from zero, so -12.5 reads as "-13".
std::string whole(double v) { return std::to_string(static_cast<long long>(std::llround(v))); }
}  // namespace

std::shared_ptr<ScreenSwipeBack> ScreenSwipeBack::make(WidgetKind k, std::function<void()> b,
                                                       std::function<void(const std::string&)> s,
                                                       platform::RunLoop& loop, const platform::Clock& clock) {
  // Plain new is used because make_shared cannot reach the private constructor.
  return std::shared_ptr<ScreenSwipeBack>(new ScreenSwipeBack(k, std::move(b), std::move(s), loop, clock));
}

ScreenSwipeBack::ScreenSwipeBack(WidgetKind k, std::function<void()> b, std::function<void(const std::string&)> s,
                                 platform::RunLoop& loop, const platform::Clock& clock)
    : kind(k), back(std::move(b)), say(std::move(s)), loop_(loop), clock_(clock) {}

// The timer holds this object weakly; a late firing finds it gone.
ScreenSwipeBack::~ScreenSwipeBack() = default;

bool ScreenSwipeBack::feed(const PagerSwipe::Input& input) {
  // Wheel input is refused before it reaches the judge, so it leaves a swipe in progress as it
  // was. The result tells the caller whether the input was consumed.
  if (input.stage == PagerSwipe::Stage::wheel) return false;
  const auto reaction = swipe.feed(input, 1, 2, kWidth, input.time, 0);
  const std::string where = "screen '" + std::string(toString(kind)) + "'";
  for (const auto& note : swipe.notes)
    if (note.kind != PagerSwipe::Note::Kind::swallowedGlide && say) say(note.describe(where, "screen"));
  using K = PagerSwipe::Reaction::Kind;
  switch (reaction.kind) {
    case K::follow: {
      // Cancelling first makes the 0.8 s count from the latest followed move, not from the start
      // of the swipe.
      stall_.cancel();
      std::weak_ptr<ScreenSwipeBack> weak = weak_from_this();
      stall_ = commonModesTimer(loop_, kStall, [weak] {
        if (auto self = weak.lock()) self->settle("the lift never came in 0.8 s");
      });
      return true;
    }
    case K::release: settle("the fingers lifted"); return true;
    case K::pass: return false;
    // Consumed, but a stall timer already set keeps running.
    case K::locked:
    case K::swallowed: return true;
  }
  return false;
}

void ScreenSwipeBack::settle(const std::string& reason) {
  stall_.cancel();
  stall_ = {};
  // With no drag, no offset and no phased swipe begun there is nothing to decide, so it ends
  // without a line or a call.
  if (swipe.drag == 0 && swipe.shown == 0 && (!swipe.phased || !swipe.startedAt)) return;
  // Read before the judge settles, so the lines below report the drag that led to the decision.
  const double d = swipe.drag;
  const double now = std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
  const auto settled = swipe.settle(now, 1, 2);
  const std::string detail = "moved " + whole(d) + " pt, " + whole(settled.velocity) + " pt/s";
  const std::string k(toString(kind));
  if (settled.moved && settled.index == 0) {
    if (say) say("swipe on screen '" + k + "' went back to the page (" + reason + "; " + detail + ")");
    // Nothing in this object is used after the call, because back may take the screen down.
    if (back) back();
    return;
  }
  if (say)
    say("swipe on screen '" + k + "' stayed: " +
        (d < 0 ? "the other way has nowhere to go" : "not far or fast enough") + " (" + reason + "; " + detail + ")");
}

// Abandons the swipe without judging it: no line is said and back is not called.
void ScreenSwipeBack::reset() {
  stall_.cancel();
  stall_ = {};
  swipe.reset();
}

}  // namespace halvo
