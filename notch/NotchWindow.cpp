#include "notch/NotchWindow.hpp"

#include <algorithm>

#include "kit/IslandCanvas.hpp"
#include "kit/controls/KitHover.hpp"
#include "notch/ClosedLayout.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "ui/PanelHost.hpp"
#include "ui/detail/HostCore.hpp"
#include "platform/Observation.hpp"

namespace halvo {

namespace {
platform::Rect frameOnScreen(const platform::Screen& screen) { return ShellWindowKeeper::openFrame(screen.frame); }
}  // namespace

platform::Rect NotchWindow::panelFrame(const platform::Rect& screen) { return ShellWindowKeeper::openFrame(screen); }

NotchWindow::NotchWindow(platform::WindowSystem& windows, platform::RunLoop& loop, const platform::Screen& screen,
                         std::shared_ptr<NotchViewModel> vm, bool reduceMotion,
                         std::shared_ptr<HoverBus> hoverBus)
    : vm_(std::move(vm)), shell_(std::make_shared<ShellEnvironment>()), swipes_(std::make_shared<SwipeMonitorHub>(&loop)) {
  const auto& g = vm_->geometry();
  island_ = std::make_unique<ShellIsland>(std::make_unique<DisplayLinkDriver>(loop, screen.refreshRate),
                                          reduceMotion, g.notchWidth, g.notchHeight);
  director_ = std::make_shared<ShellDirector>(vm_, island_->model());
  shell_->loop = &loop;
  shell_->clock = &loop.clock();
  shell_->reduceMotion = reduceMotion;
  shell_->panelWidth = [this] { return host_ ? host_->panel().frame().width() : ShellWindowKeeper::kOpenWidth; };
  platform::PanelOptions options;
  options.frame = frameOnScreen(screen);
  options.name = "Halvo notch";
  // The kit's controls in this panel follow the notch's hover bus, not the panel's own
  // pointer events (which the controller turns off).
  ui::EnvValues environment;
  environment.setObject(swipes_);
  if (hoverBus) {
    environment.set(kitenv::kitHoverBus, hoverBus);
    environment.setObject(hoverBus);
  }
  host_ = std::make_unique<ui::PanelHost>(windows, options, ui::View(ShellRootView{vm_, director_, shell_}), loop,
                                          screen.refreshRate, std::move(environment));
  // Swipe monitors see every scroll of the window before the views under the pointer.
  host_->host().setScrollMonitor([hub = swipes_](const ui::ScrollEvent& e) { return hub->handle(e); });
  auto& p = host_->panel();
  hostPointer_ = p.onPointer;
  p.onPointer = [this](const platform::PointerEvent& e) { pointer(e); };
  hostScroll_ = p.onScroll;
  p.onScroll = [this](const platform::ScrollEvent& e) {
    if (onScroll) onScroll(e.location);
    if (hostScroll_) hostScroll_(e);
  };
  hostKey_ = p.onKey;
  p.onKey = [this](const platform::KeyEvent& e) {
    if (e.down && onKey)
      if (auto key = KeyRouter::key(e.keyCode, e.charactersIgnoringModifiers, e.modifiers & 0xFFFF0000u))
        if (onKey(*key)) return true;
    return hostKey_ ? hostKey_(e) : false;
  };
  layoutObserver_ = vm_->closedLayoutDidChange().connect([this] { applyState(); });
  keeper_ = ShellWindowKeeper::make(
      {[this] { return host_->panel().frame(); }, [this](const platform::Rect& r) { host_->setFrame(r); },
       [this] { updateRegion(); }},
      island_->model(), vm_, screen.localizedName, loop);
  keeper_->onRectsApplied = [this] {
    if (!closed_ && onRectsApplied) onRectsApplied();
  };
  // The window takes clicks on the island's interactive rect only.
  host_->setInputRegionOverride([this] {
    const auto r = keeper_->interactiveRect();
    return r.isEmpty() ? std::vector<platform::Rect>{} : std::vector<platform::Rect>{r};
  });
  keeper_->settle();
  keeper_->applyRects();
  p.orderFront();
}

NotchWindow::~NotchWindow() { close(); }

platform::Panel& NotchWindow::panel() { return host_->panel(); }

platform::Rect NotchWindow::interactiveRect() const { return keeper_->interactiveRect(); }

platform::Rect NotchWindow::hoverRect() const { return keeper_->hoverRect().value_or(keeper_->interactiveRect()); }

bool NotchWindow::typing() { return panel().isKey() && host_->host().core().focused() != nullptr; }

bool NotchWindow::hitShape(platform::Point p) const {
  const auto target = island_->model()->frameAt(0, IslandModel::Reading::target, false, std::nullopt);
  if (target.isEmpty) return false;
  return target.islandPath().contains({p.x - host_->panel().frame().width() / 2, p.y});
}

platform::Rect NotchWindow::toScreen(const platform::Rect& r) {
  if (r.isEmpty()) return {};
  const auto f = panel().frame();
  return {f.minX() + r.minX(), f.maxY() - r.maxY(), r.width(), r.height()};
}

platform::Point NotchWindow::toScreen(platform::Point p) {
  const auto f = panel().frame();
  return {f.minX() + p.x, f.maxY() - p.y};
}

platform::Point NotchWindow::toPanel(platform::Point s) {
  const auto f = panel().frame();
  return {s.x - f.minX(), f.maxY() - s.y};
}

void NotchWindow::updateRegion() {
  // The keeper moved the click rect: draw and apply the new region now.
  if (closed_) return;
  host_->renderNow();
}

void NotchWindow::setActivityPerformer(ActivityPerformer perform) { shell_->perform = std::move(perform); }

void NotchWindow::applyState() {
  if (closed_) return;
  director_->judge();
  keeper_->settle();
  keeper_->applyRects();
}

void NotchWindow::setDirector(std::unique_ptr<ShellDirector> director) {
  if (!director) return;
  director_ = std::shared_ptr<ShellDirector>(std::move(director));
  host_->host().setRoot(ui::View(ShellRootView{vm_, director_, shell_}));
}

void NotchWindow::pointer(const platform::PointerEvent& e) {
  using Phase = platform::PointerPhase;
  if (hoverFromTrackingAreas) {
    const bool inside = e.phase != Phase::exited && hoverRect().contains(e.location);
    if (inside && !inside_) {
      inside_ = true;
      if (onMouseEntered) onMouseEntered();
    } else if (!inside && inside_) {
      inside_ = false;
      if (onMouseExited) onMouseExited();
    }
    if (inside && onMouseMoved) onMouseMoved(e.location);
  }
  if (e.phase == Phase::down && onAnyPress) onAnyPress(e.location);
  if (hostPointer_) hostPointer_(e);
  if (e.phase == Phase::down && e.button == platform::MouseButton::left && interactiveRect().contains(e.location) &&
      onPress)
    onPress(e.location);
  if (e.phase == Phase::up && onRelease) onRelease();
}

void NotchWindow::close() {
  if (closed_) return;
  closed_ = true;
  keeper_->detach();
  island_->model()->invalidate();
  if (auto* d = dynamic_cast<DisplayLinkDriver*>(&island_->driver())) d->invalidate();
  host_->panel().orderOut();
}

}  // namespace halvo
