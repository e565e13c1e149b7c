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

// What the least face shows: the closed layout's activity, as wings when closed and as
// its peek at peek depth; actions go to the performer.
struct FaceSource : platform::Observable {
  platform::Published<ClosedLayout> layout;
  NotchWindow::ActivityPerformer perform;
};

namespace {

constexpr double kPanelWidth = 880;
constexpr double kHoverSlop = 6;

struct IslandFace {
  std::shared_ptr<IslandModel> model;
  std::shared_ptr<NotchViewModel> vm;
  std::shared_ptr<FaceSource> face;
  bool operator==(const IslandFace&) const = default;
  ui::View body(ui::Ctx&) const;
};

// Draws the island from the model's frame (reading it makes every new frame redraw the
// view), with a clear box over where the island is heading: the only part of the panel
// that takes clicks.
struct IslandRootView {
  std::shared_ptr<IslandModel> model;
  std::shared_ptr<NotchViewModel> vm;
  std::shared_ptr<FaceSource> face;
  ui::View body(ui::Ctx&) const {
    IslandCanvas canvas;
    canvas.frame = model->frame.get();
    canvas.fill = Palette::islandGrey08;
    const auto r = islandRect(*model);
    std::vector<ui::View> layers{canvas.view().allowsHitTesting(false)};
    if (!r.isEmpty())
      layers.push_back(ui::View(ui::Color::clear())
                           .frame(r.width(), r.height())
                           .contentShape(ui::Shape::rect())
                           .padding(ui::EdgeInsets{r.minY(), r.minX(), 0, 0}));
    // The face stays inside the island's outline while the island grows toward it.
    const auto outline = canvas.frame.islandPath();
    layers.push_back(ui::View(IslandFace{model, vm, face}).clipShape(ui::Shape::custom([outline](ui::Rect box) {
      return outline.transformed(1, 1, box.minX() + kPanelWidth / 2, box.minY());
    })));
    return ui::ZStack(ui::Alignment::topLeading(), std::move(layers));
  }
  // The body alone, without the side circles: where a face lays its content.
  static platform::Rect bodyRect(const IslandModel& model) {
    const auto target = model.frameAt(0, IslandModel::Reading::target, false, std::nullopt);
    if (target.isEmpty) return {};
    const auto b = target.bodyPath().bounds();
    return {kPanelWidth / 2 + b.minX(), 0, b.width(), std::max(b.maxY(), 0.0)};
  }
  static platform::Rect islandRect(const IslandModel& model) {
    // Sized from where the island is heading, so a growing island takes clicks at once.
    const auto target = model.frameAt(0, IslandModel::Reading::target, false, std::nullopt);
    if (target.isEmpty) return {};
    const auto b = target.islandPath().bounds();
    return {kPanelWidth / 2 + b.minX(), 0, b.width(), std::max(b.maxY(), 0.0)};
  }
};

ui::View IslandFace::body(ui::Ctx&) const {
  const auto state = vm->state();
  const auto& wings = face->layout.get().wings;
  const auto housing = model->housing.get();
  if (state == NotchViewModel::PanelState::open || wings.kind != ClosedLayout::Wings::Kind::activity ||
      !wings.activity)
    return ui::EmptyView();
  const auto r = IslandRootView::bodyRect(*model);
  if (r.isEmpty()) return ui::EmptyView();
  const LiveActivity activity = *wings.activity;
  auto src = face;
  ActivityFire fire = [src, activity](const ActivityAction& action) {
    return src->perform ? src->perform(action, activity) : ActivityOutcome::refused("nothing takes the action");
  };
  ui::View content = state == NotchViewModel::PanelState::peek
                         ? ui::View(ActivityPeek{activity, housing, r.width(), FocusIn::Change::first, fire})
                         : ui::View(ActivityWings{activity, housing, FocusIn::Change::first, fire});
  return content.frame(r.width(), r.height(), ui::Alignment::top())
      .padding(ui::EdgeInsets{r.minY(), r.minX(), 0, 0})
      .id(activity.id);
}

}  // namespace

platform::Rect NotchWindow::panelFrame(const platform::Rect& screen) {
  const double height = std::max(DS::Layout::tallestPanel() + 50, 622.0) + 60;
  return {screen.midX() - kPanelWidth / 2, screen.maxY() - height, kPanelWidth, height};
}

NotchWindow::NotchWindow(platform::WindowSystem& windows, platform::RunLoop& loop, const platform::Screen& screen,
                         std::shared_ptr<NotchViewModel> vm, bool reduceMotion,
                         std::shared_ptr<HoverBus> hoverBus)
    : vm_(std::move(vm)), face_(std::make_shared<FaceSource>()), swipes_(std::make_shared<SwipeMonitorHub>(&loop)) {
  const auto& g = vm_->geometry();
  island_ = std::make_unique<ShellIsland>(std::make_unique<DisplayLinkDriver>(loop, screen.refreshRate),
                                          reduceMotion, g.notchWidth, g.notchHeight);
  director_ = std::make_unique<ShellDirector>(vm_, island_->model());
  platform::PanelOptions options;
  options.frame = panelFrame(screen.frame);
  options.name = "Halvo notch";
  // The kit's controls in this panel follow the notch's hover bus, not the panel's own
  // pointer events (which the controller turns off).
  ui::EnvValues environment;
  environment.setObject(swipes_);
  if (hoverBus) {
    environment.set(kitenv::kitHoverBus, hoverBus);
    environment.setObject(hoverBus);
  }
  host_ = std::make_unique<ui::PanelHost>(windows, options, ui::View(IslandRootView{island_->model(), vm_, face_}), loop,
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
  face_->layout.set(vm_->closedLayout());
  layoutObserver_ = vm_->closedLayoutDidChange().connect([this] {
    face_->layout.set(vm_->closedLayout());
    applyState();
  });
  island_->model()->onBodyRest = [this] { updateRegion(); };
  island_->model()->onBodyWake = [this] { updateRegion(); };
  island_->model()->onBodyRetarget = [this] { updateRegion(); };
  updateRegion();
  p.orderFront();
}

NotchWindow::~NotchWindow() { close(); }

platform::Panel& NotchWindow::panel() { return host_->panel(); }

platform::Rect NotchWindow::interactiveRect() const { return IslandRootView::islandRect(*island_->model()); }

platform::Rect NotchWindow::hoverRect() const {
  const auto r = interactiveRect();
  return r.isEmpty() ? r : r.outset(kHoverSlop);
}

bool NotchWindow::typing() { return panel().isKey() && host_->host().core().focused() != nullptr; }

bool NotchWindow::hitShape(platform::Point p) const {
  const auto target = island_->model()->frameAt(0, IslandModel::Reading::target, false, std::nullopt);
  if (target.isEmpty) return false;
  return target.islandPath().contains({p.x - kPanelWidth / 2, p.y});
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
  // The hosting view lays the click box out again; draw the new region now.
  if (closed_) return;
  host_->renderNow();
  if (onRectsApplied) onRectsApplied();
}

void NotchWindow::setActivityPerformer(ActivityPerformer perform) { face_->perform = std::move(perform); }

void NotchWindow::applyState() {
  director_->judge();
  updateRegion();
}

void NotchWindow::setDirector(std::unique_ptr<ShellDirector> director) {
  if (director) director_ = std::move(director);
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
  island_->model()->invalidate();
  if (auto* d = dynamic_cast<DisplayLinkDriver*>(&island_->driver())) d->invalidate();
  host_->panel().orderOut();
}

}  // namespace halvo
