/*
 * Draws a pane that springs from one frame to another and fades in and out over a single screen.
 * The model's five springs run on one loop; each frame copies their values into two published
 * fields, which the face reads to draw. Model and window are built on the first show or holdClock.
 * The panel is ordered out once the pane is still at opacity 0 and no clock hold remains, by
 * onHidden or by releaseClock.
 */
#include "notch/SnapGlassOverlay.hpp"

#include <algorithm>

#include "kit/style/Palette.hpp"
#include "platform/Panel.hpp"
#include "ui/PanelHost.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

const SpringConfig kMove{0.46, 0.84};
const SpringConfig kFade{0.3, 0.84};

class PanelGlassWindow final : public SnapGlassWindow {
 public:
  PanelGlassWindow(std::unique_ptr<PanelHost> host, std::function<void()> raiseAbove,
                   std::function<void(platform::Rect)> movedTo)
      : host_(std::move(host)), raiseAbove_(std::move(raiseAbove)), movedTo_(std::move(movedTo)) {
    host_->panel().setIgnoresMouseEvents(true);
  }
  platform::Rect frame() const override { return host_->panel().frame(); }
  void setFrame(platform::Rect f) override {
    host_->setFrame(f);
    if (movedTo_) movedTo_(f);
  }
  bool isVisible() const override { return host_->panel().isVisible(); }
  void orderFront() override {
    host_->panel().orderFront();
    // Must come second: raised before the panel, the windows it lifts would end up beneath it.
    if (raiseAbove_) raiseAbove_();
  }
  void orderOut() override { host_->panel().orderOut(); }
  PanelHost& host() { return *host_; }

 private:
  std::unique_ptr<PanelHost> host_;
  std::function<void()> raiseAbove_;
  std::function<void(platform::Rect)> movedTo_;
};

}  // namespace

// ---- Model

std::shared_ptr<SnapGlassModel> SnapGlassModel::make(std::unique_ptr<FrameDriver> driver, bool reduceMotion) {
  auto m = std::shared_ptr<SnapGlassModel>(new SnapGlassModel());
  m->loop = MotionLoop::make(std::move(driver));
  m->x = MotionSpring::make(0, kMove, rectRest, reduceMotion);
  m->y = MotionSpring::make(0, kMove, rectRest, reduceMotion);
  m->w = MotionSpring::make(0, kMove, rectRest, reduceMotion);
  m->h = MotionSpring::make(0, kMove, rectRest, reduceMotion);
  m->o = MotionSpring::make(0, kFade, opacityRest, reduceMotion);
  for (const auto& s : {m->x, m->y, m->w, m->h, m->o}) m->loop->add(s);
  std::weak_ptr<SnapGlassModel> weak = m;
  m->loop->addRender(std::weak_ptr<const void>(m), [weak](double) {
    if (auto self = weak.lock()) self->frameStep();
  });
  return m;
}

bool SnapGlassModel::still() const { return x->isIdle() && y->isIdle() && w->isIdle() && h->isIdle() && o->isIdle(); }

// Values are clamped on the way out, since a spring may run past its target: a width of -2 is
// published as 0, an opacity of 1.03 as 1. Unchanged values are not set again.
void SnapGlassModel::frameStep() {
  const platform::Rect r{x->value(), y->value(), std::max(w->value(), 0.0), std::max(h->value(), 0.0)};
  if (r != rect.peek()) rect.set(r);
  const double a = std::clamp(o->value(), 0.0, 1.0);
  if (a != opacity.peek()) opacity.set(a);
  // Tests the raw spring, not the clamped value: at -0.01 the pane already draws as transparent
  // but does not yet count as hidden.
  if (o->value() == 0 && still() && onHidden) onHidden();
}

// At opacity 0.04 the springs jump to `from` before they head for `to`. At 0.3 the pane is in
// view, so `from` is ignored and it turns towards `to` from where it is.
void SnapGlassModel::show(platform::Rect from, platform::Rect to) {
  if (o->value() < 0.05) {
    x->jump(from.minX());
    y->jump(from.minY());
    w->jump(from.width());
    h->jump(from.height());
  }
  x->animate(to.minX());
  y->animate(to.minY());
  w->animate(to.width());
  h->animate(to.height());
  o->animate(1);
}

void SnapGlassModel::setReduceMotion(bool on) {
  for (const auto& s : {x, y, w, h, o}) s->setReduceMotion(on);
}

// ---- Glass

std::shared_ptr<SnapGlassOverlay> SnapGlassOverlay::make(Build build) {
  return std::shared_ptr<SnapGlassOverlay>(new SnapGlassOverlay(std::move(build)));
}

// Flips the y axis by measuring from the screen's top edge. On a screen {0, 0, 1440, 900}, {100,
// 500, 400, 300} has its top at 800 and becomes {100, 100, 400, 300}.
platform::Rect SnapGlassOverlay::local(platform::Rect r, platform::Rect screen) {
  return {r.minX() - screen.minX(), screen.maxY() - r.maxY(), r.width(), r.height()};
}

const SnapGlassOverlay::Parts& SnapGlassOverlay::ensureParts() {
  if (!parts_) {
    parts_ = build_();
    std::weak_ptr<SnapGlassOverlay> weakGlass = weak_from_this();
    // Weak, because in the live build the window owns the host, whose face holds the model; a
    // strong window in the model's callback would close that circle.
    std::weak_ptr<SnapGlassWindow> weakWindow = parts_->second;
    parts_->first->onHidden = [weakGlass, weakWindow] {
      auto window = weakWindow.lock();
      if (!window) return;
      auto glass = weakGlass.lock();
      if (glass && glass->clockHolds_ > 0) return;
      if (window->isVisible()) window->orderOut();
    };
  }
  return *parts_;
}

void SnapGlassOverlay::cover(platform::Rect screen) {
  const auto& [model, window] = ensureParts();
  if (screen != screen_) {
    screen_ = screen;
    // A pane never slides across screens: it fades in anew on this one.
    model->o->jump(0);
  }
  if (window->frame() != screen) window->setFrame(screen);
  if (!window->isVisible()) window->orderFront();
}

void SnapGlassOverlay::show(platform::Rect from, platform::Rect to, platform::Rect screen, bool reduceMotion) {
  // Goes first: it builds the parts, and on a new screen it zeroes the opacity, which makes the
  // model start at `from`.
  cover(screen);
  const auto& model = parts_->first;
  model->setReduceMotion(reduceMotion);
  model->show(local(from, screen), local(to, screen));
}

void SnapGlassOverlay::hide() {
  if (!parts_) return;
  auto& o = parts_->first->o;
  if (!(o->isIdle() && o->value() == 0)) o->animate(0);
}

std::shared_ptr<MotionLoop> SnapGlassOverlay::holdClock(platform::Rect screen) {
  cover(screen);
  ++clockHolds_;
  return parts_->first->loop;
}

// Each holdClock needs one call of this; of two holds, the first release only lowers the count. If
// the pane is still fading at the last one, a later frame's onHidden takes the panel down.
void SnapGlassOverlay::releaseClock() {
  clockHolds_ = std::max(clockHolds_ - 1, 0);
  if (clockHolds_ > 0 || !parts_) return;
  const auto& [model, window] = *parts_;
  if (!model->still() || model->loop->jobCount() > 0) return;
  if (model->o->value() == 0 && window->isVisible()) window->orderOut();
}

// ---- Views

View SnapGlassPane::body(Ctx&) const {
  const auto shape = Shape::roundedRect(radius);
  std::vector<View> layers;
  // No behind-window material here: a dark frost stands in for the blur.
  if (blursBehind) layers.push_back(shape.fill(Color{0.16, 0.16, 0.18, 0.55}));
  layers.push_back(shape.fill(Palette::snapWhite12));
  layers.push_back(shape.strokeBorder(Palette::snapWhite42, 1));
  return ZStack(std::move(layers)).compositingGroup().shadow(Palette::black30, 30, 0, 20);
}

View SnapGlassFace::body(Ctx&) const {
  const platform::Rect r = model ? model->rect.get() : platform::Rect{};
  const double a = model ? model->opacity.get() : 0;
  // The outer frame fills the panel and aligns to its top left corner, so the offset counts from
  // the same origin as the model's rect.
  return View(SnapGlassPane{true})
      .frame(r.width(), r.height())
      .opacity(a)
      .offset(r.minX(), r.minY())
      .allowsHitTesting(false)
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
}

SnapGlassOverlay::Build liveSnapGlassBuild(platform::WindowSystem& windows, platform::RunLoop& loop,
                                           std::function<bool()> reduceMotion, std::function<void()> raiseAbove,
                                           std::function<double(platform::Rect screen)> refreshRateOf) {
  // Both references are kept, so the window system and the run loop must outlive the returned
  // build.
  return [&windows, &loop, reduceMotion, raiseAbove, refreshRateOf]() -> SnapGlassOverlay::Parts {
    platform::PanelOptions options;
    options.frame = {-30000, -30000, 10, 10};
    options.name = "Halvo snapping";
    auto host = std::make_unique<PanelHost>(windows, options, View(EmptyView()), loop);
    // The loop's frames come at the refresh rate of the screen the panel covers, on the main loop.
    auto driver = std::make_unique<DisplayLinkDriver>(loop, 60);
    // The model's loop takes over the driver, so this raw pointer is used only after weakModel
    // locks.
    auto* frames = driver.get();
    auto model = SnapGlassModel::make(std::move(driver), reduceMotion && reduceMotion());
    host->host().setRoot(View(SnapGlassFace{model}));
    std::weak_ptr<SnapGlassModel> weakModel = model;
    auto movedTo = [weakModel, frames, refreshRateOf](platform::Rect screen) {
      if (refreshRateOf && weakModel.lock()) frames->setRefreshRate(refreshRateOf(screen));
    };
    auto window = std::make_shared<PanelGlassWindow>(std::move(host), raiseAbove, std::move(movedTo));
    return {model, window};
  };
}

}  // namespace halvo
