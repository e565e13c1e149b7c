/*
 * Fits the notch's window around the island and keeps the areas that take clicks and hovers in
 * step with it. Changes of the model's body lead to settle(), which grows the window at once but
 * leaves shrinking to shrinkNow(), run when the body rests or a timer fires. Both go through
 * apply(), and applyRects() then derives the areas from the window's actual size. Island
 * coordinates have x = 0 on the centre line and y running down from the top; window coordinates
 * start at the left edge, and screen coordinates run upward.
 */
#include "notch/ShellWindowKeeper.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "notch/ClosedLayout.hpp"
#include "notch/ShellSurface.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace {
using platform::Rect;

void windowLine(const std::string& text) { platform::Log::line("Halvo window: " + text); }

std::string rectText(const Rect& r) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%.1f, %.1f, %.1f, %.1f)", r.minX(), r.minY(), r.width(), r.height());
  return buf;
}

// An empty rectangle is skipped rather than joined, as its origin would otherwise stretch the
// result towards (0, 0).
Rect unite(const Rect& a, const Rect& b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
  const double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

// All the island draws (its outline, the glow's band, a sweep showing) with every spring
// at its target or at its current value: the window must not clip the glow.
Rect keeperDrawnBounds(const IslandModel& model, IslandModel::Reading reading) {
  return model.frameAt(model.loop()->driver().now(), reading, true, model.frame.peek().sweep).drawnBounds();
}

double openHeight() { return ShellSurface::tallPageHeight() + ShellWindowKeeper::kOpenBottomPt; }
}  // namespace

// The hooks are set after construction because a weak pointer needs the shared owner to exist.
// They hold the keeper weakly: the keeper owns the model, so a strong capture would make a cycle
// that frees neither.
std::shared_ptr<ShellWindowKeeper> ShellWindowKeeper::make(Window window, std::shared_ptr<IslandModel> model,
                                                           std::shared_ptr<NotchViewModel> vm, std::string displayName,
                                                           platform::RunLoop& loop) {
  std::shared_ptr<ShellWindowKeeper> k(
      new ShellWindowKeeper(std::move(window), std::move(model), std::move(vm), std::move(displayName), loop));
  std::weak_ptr<ShellWindowKeeper> weak = k;
  k->model_->onBodyRest = [weak] {
    if (auto s = weak.lock()) s->shrinkNow(false);
  };
  // settle() can return without touching the rects when the frame already fits, so they are
  // applied again here to follow the new target.
  auto follow = [weak] {
    if (auto s = weak.lock()) {
      s->settle();
      s->applyRects();
    }
  };
  k->model_->onBodyWake = follow;
  k->model_->onBodyRetarget = follow;
  return k;
}

ShellWindowKeeper::ShellWindowKeeper(Window window, std::shared_ptr<IslandModel> model,
                                     std::shared_ptr<NotchViewModel> vm, std::string displayName,
                                     platform::RunLoop& loop)
    : window_(std::move(window)),
      model_(std::move(model)),
      vm_(std::move(vm)),
      displayName_(std::move(displayName)),
      loop_(loop) {}

ShellWindowKeeper::~ShellWindowKeeper() { shrink_.cancel(); }

// Clears the model's hooks whoever set them, so detach one keeper before making another for the
// same model.
void ShellWindowKeeper::detach() {
  shrink_.cancel();
  shrink_ = {};
  model_->onBodyRest = nullptr;
  model_->onBodyWake = nullptr;
  model_->onBodyRetarget = nullptr;
}

// The extra height of the detail sheet under the closed island. It is 0 in the other panel states,
// and a negative or non-finite height also reads as 0.
double ShellWindowKeeper::sheetHeight() const {
  if (vm_->state() != NotchViewModel::PanelState::closed || !vm_->activityDetailOpen.peek()) return 0;
  const double h = vm_->activityDetailHeight.peek();
  return std::isfinite(h) && h >= 0 ? h : 0;
}

// Grows a rectangle by m left, right and below, and by e only below; the top is pinned to 0 so the
// area reaches the screen's edge. A body from -100 to 100, 32 high, with m = 4 and e = 60 gives x
// = -104, width 208 and height 96. An empty one still yields a strip 8 wide and 4 high.
Rect ShellWindowKeeper::hitRect(const Rect& r, double m, double e) {
  const Rect b = r.isEmpty() ? Rect{} : r;
  const double extra = std::isfinite(e) && e >= 0 ? e : 0;
  return {b.minX() - m, 0, b.width() + 2 * m, std::max(b.maxY(), 0.0) + m + extra};
}

// Subtracting the height from maxY pins the window's top to the screen's top: a screen top at 900
// and a height of 700 put the origin at y = 200. The size does not depend on the surface shown, so
// a change of pane leaves the window alone.
Rect ShellWindowKeeper::openFrame(const Rect& s) {
  const double h = openHeight();
  return {s.midX() - kOpenWidth / 2, s.maxY() - h, kOpenWidth, h};
}

// The target bounds alone are where the island will end; includeCurrent adds where its springs are
// now, so that nothing still drawn is cut.
Rect ShellWindowKeeper::closedFrame(bool includeCurrent) const {
  Rect bounds = keeperDrawnBounds(*model_, IslandModel::Reading::target);
  if (includeCurrent) bounds = unite(bounds, keeperDrawnBounds(*model_, IslandModel::Reading::value));
  if (bounds.isEmpty())
    bounds = {};
  else {
    // Never under the housing's footprint: the closed window keeps it, and so does the
    // area other programs' menus are checked against.
    const auto housing = model_->housing.peek();
    // The window has to be symmetric, since toWindow() places the centre line at half its width.
    // Bounds from -90 to 130 therefore take 130 on both sides, 260 in all, even with a single
    // bubble on the right.
    const double half = std::max({bounds.maxX(), -bounds.minX(), std::max(housing.width - 14, 0.0) / 2});
    bounds = {-half, 0, 2 * half, std::max({bounds.maxY(), housing.height, 0.0})};
  }
  const double width = fittedWidth(bounds.width());
  const double height = std::ceil(bounds.maxY() + kClosedMargin + sheetHeight());
  const auto& s = vm_->geometry().screenFrame;
  return {s.midX() - width / 2, s.maxY() - height, width, height};
}

void ShellWindowKeeper::apply(const Rect& frame) {
  if (window_.frame() == frame) return;
  window_.setFrame(frame);
  // The frame is read back because the window system may grant another one. applyRects() below
  // measures the granted size, so the areas fit the real window.
  const auto got = window_.frame();
  if (!(got == frame))
    windowLine("asked for " + rectText(frame) + " on '" + displayName_ + "', AppKit gave " + rectText(got) +
               "; the notch will sit off centre");
  applyRects();
}

// Covers the glow and the side circles as well as the body, because closedFrame() is measured from
// all that is drawn.
bool ShellWindowKeeper::springsMoving() const {
  for (const auto* s : {&model_->widthSpring(), &model_->heightSpring(), &model_->radiusSpring(), &model_->shapeSpring(),
                        &model_->glowSpring(), &model_->dipSpring(), &model_->leanLeftSpring(), &model_->leanRightSpring(),
                        &model_->leanHeightSpring()})
    if (!s->isIdle()) return true;
  for (auto side : allIslandSides)
    if (!model_->sideSprings(side).gap->isIdle() || !model_->sideSprings(side).radius->isIdle()) return true;
  return false;
}

void ShellWindowKeeper::settle() {
  // Dropping the pending timer first means there is at most one, and each retarget that gets as
  // far as the timer below starts the wait afresh.
  shrink_.cancel();
  shrink_ = {};
  // A peek also takes the full open frame, so going from peek to open needs no resize.
  if (vm_->state() != NotchViewModel::PanelState::closed) {
    apply(openFrame(vm_->geometry().screenFrame));
    return;
  }
  const auto frame = closedFrame(true);
  const auto current = window_.frame();
  if (frame == current) return;
  // Each dimension keeps the larger value: a current 300 × 60 and a wanted 260 × 90 give 300 × 90.
  // The width left over goes when the springs rest.
  if (springsMoving()) {
    // A growing island is never clipped; a smaller frame waits for the rest.
    if (frame.width() > current.width() || frame.height() > current.height())
      apply(Rect{std::min(frame.minX(), current.minX()), frame.minY() < current.minY() ? frame.minY() : current.minY(),
                 std::max(frame.width(), current.width()), std::max(frame.height(), current.height())});
    std::weak_ptr<ShellWindowKeeper> weak = weak_from_this();
    // A fallback for a rest that is never reported; the body's rest normally calls shrinkNow()
    // first, which cancels this timer.
    shrink_ = loop_.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(kShrinkAfter)),
                          [weak] {
                            if (auto s = weak.lock()) s->shrinkNow(true);
                          });
    return;
  }
  apply(frame);
}

void ShellWindowKeeper::shrinkNow(bool timedOut) {
  shrink_.cancel();
  shrink_ = {};
  // The open frame is settle()'s business, so a late rest or timer must not cut it to the closed
  // size.
  if (vm_->state() != NotchViewModel::PanelState::closed) {
    applyRects();
    return;
  }
  if (timedOut)
    windowLine("no frame settled the island on '" + displayName_ +
               "' in 1.5 s; cutting the closed window to its target");
  // After a rest the current shape still counts. After a timeout only the target does, as springs
  // that never settle would otherwise hold the window large.
  apply(closedFrame(!timedOut));
  // Needed even after apply(), which returns early when the frame is already right.
  applyRects();
}

// Only x moves, as both systems count y down from the top: in a window 400 wide, x = -104 becomes
// 96.
Rect ShellWindowKeeper::toWindow(const Rect& r, double w) const {
  if (r.isEmpty()) return {};
  return {w / 2 + r.minX(), r.minY(), r.width(), r.height()};
}

void ShellWindowKeeper::applyRects() {
  const auto size = window_.frame().size;
  // The areas use the target shape, so they jump to the final place at once instead of trailing
  // the springs.
  const auto target = model_->frameAt(model_->loop()->driver().now(), IslandModel::Reading::target, false, std::nullopt);
  Rect b = target.isEmpty ? Rect{} : target.islandPath().bounds();
  const auto housing = model_->housing.peek();
  Rect interactive, hover;
  using S = NotchViewModel::PanelState;
  switch (vm_->state()) {
    case S::closed: {
      interactive = hitRect(b, 4, sheetHeight());
      hover = interactive;
      bool sides = false;
      for (const auto& s : target.sides) sides = sides || s.radius > 0.4;
      // A bare island can be narrower than its housing, so hover is widened to the housing. With a
      // housing 200 wide it spans -104 to 104, while clicks keep to the drawn body. The half point
      // absorbs small differences in the sizes.
      const bool resting = !vm_->activityShowing() && !sides &&
                           target.width <= std::max(housing.width - 14, 0.0) + 0.5 &&
                           target.bodyHeight <= housing.height + 0.5;
      if (resting)
        hover = {-housing.width / 2 - 4, 0, housing.width + 8,
                 housing.height + target.top + (target.top > 0 ? 4 : 0)};
      break;
    }
    case S::peek:
      interactive = hover = hitRect(b, 4, 0);
      break;
    case S::open:
      // Keeps the area at least as tall as the tallest module plus the strips showing, even when
      // the body's target is shorter.
      if (vm_->liveStageHeight.peek()) {
        const double least = DS::Layout::tallestPanel() + (vm_->showsMeetingStrip() ? kMeetingStripPt : 0) +
                             (vm_->showsAlertStrip() ? kAlertStripPt : 0);
        if (b.height() < least) b.size.height = least;
      }
      interactive = hover = hitRect(b, 8, 0);
      break;
  }
  const auto newInteractive = toWindow(interactive, size.width);
  const auto newHover = toWindow(hover, size.width);
  // A missing hover area, as on the first pass, counts as a change.
  const bool changed = !(newInteractive == interactive_) || !hover_ || !(*hover_ == newHover);
  // Both areas are stored before the callbacks run, so a callback that asks for them reads the new
  // ones.
  interactive_ = newInteractive;
  hover_ = newHover;
  if (changed && window_.rectsDidChange) window_.rectsDidChange();
  // Runs on each pass, unlike rectsDidChange, which waits for a real change.
  if (onRectsApplied) onRectsApplied();
}

// applyRects() writes the same 4 and 8 as literals; change them together, or the areas and the
// exact hit test disagree.
double ShellWindowKeeper::hitMargin() const { return vm_->state() == NotchViewModel::PanelState::open ? 8 : 4; }

// The exact test for a point in window coordinates, made against the shape drawn now rather than
// the target. Body, side circles and the sheet's band are tried in turn. There is no upper bound,
// so a point above the top edge counts.
bool ShellWindowKeeper::contains(platform::Point p) const {
  const auto size = window_.frame().size;
  const double x = p.x - size.width / 2, y = p.y;
  const double m = hitMargin();
  const double e = sheetHeight();
  const auto ext = model_->drawnExtent();
  if (ext.left - m <= x && x <= ext.right + m && y <= ext.bottom + m) return true;
  if (model_->sideCircle({x, y}, m)) return true;
  return e > 0 && ext.left - m <= x && x <= ext.right + m && y <= ext.bottom + e + m;
}

// The area of contains() as rectangles in window coordinates: one for the body with the sheet
// under it, then thin rows for each side circle.
std::vector<Rect> ShellWindowKeeper::hitRegion() const {
  const double mid = window_.frame().width() / 2;
  const double m = hitMargin();
  const double e = sheetHeight();
  const auto ext = model_->drawnExtent();
  std::vector<Rect> out;
  const double bottom = ext.bottom + m + (e > 0 ? e : 0);
  if (ext.right - ext.left + 2 * m > 0 && bottom > 0)
    out.push_back({mid + ext.left - m, 0, ext.right - ext.left + 2 * m, bottom});
  // The side circles as `IslandModel::sideCircle` finds them: none on a body without size,
  // nor below a radius of 4; each row of one point cut to the circle's chord at its middle.
  if (model_->widthSpring().value() <= 0 || model_->heightSpring().value() <= 0) return out;
  const auto current = model_->frameAt(model_->loop()->driver().now(), IslandModel::Reading::value, true, std::nullopt);
  for (const auto& side : current.sides) {
    if (side.radius < 4) continue;
    // A radius of 10 with a margin of 4 reaches 14. With the centre at (100, 16) the first row is
    // y = 2: its middle is 13.5 away, the half chord is about 3.7, and the row runs from 96 to
    // 104.
    const double reach = side.radius + m, cx = mid + side.centre.x, cy = side.centre.y;
    for (double y = std::max(std::floor(cy - reach), 0.0); y < cy + reach; y += 1) {
      const double dy = y + 0.5 - cy;
      // Past the reach the square root below would be of a negative number.
      if (std::abs(dy) >= reach) continue;
      const double half = std::sqrt(reach * reach - dy * dy);
      const double x0 = std::round(cx - half), x1 = std::round(cx + half);
      if (x1 > x0) out.push_back({x0, y, x1 - x0, 1});
    }
  }
  return out;
}

// Joins the shape drawn now with the stored target area, so the result covers both ends of a
// running animation. It is then flipped to screen coordinates: an area 36 high, outset by 2, under
// a window top at 900 gives y = 862 and height 40.
Rect ShellWindowKeeper::islandScreenRect() const {
  const auto frame = window_.frame();
  const double m = hitMargin();
  Rect r;
  const auto& f = model_->frame.peek();
  if (!f.isEmpty) r = toWindow(hitRect(f.islandPath().bounds(), m, sheetHeight()), frame.width());
  r = unite(r, interactive_);
  if (r.isEmpty()) return {};
  r = r.outset(2);
  return {frame.minX() + r.minX(), frame.maxY() - r.maxY(), r.width(), r.height()};
}

}  // namespace halvo
