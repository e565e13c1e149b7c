#include "app/SnappingWiring.hpp"

#include <unistd.h>

#include "app/DesktopBuild.hpp"
#include "notch/NotchWindow.hpp"
#include "notch/SnapGlassOverlay.hpp"
#include "notch/SnapPicker.hpp"
#include "notch/WindowSnapper.hpp"
#include "onboarding/PermissionGuide.hpp"
#include "platform/Log.hpp"
#include "platform/SerialQueue.hpp"
#include "settings/store/SettingsStore.hpp"

namespace halvo::app {

void wireWindowSnapper(DesktopBuild& b) {
  auto& d = b.d;
  auto& loop = b.loop;
  auto& defaults = b.defaults;
  auto& offLoop = b.offLoop;
  auto& given = b.given;
  auto& guideSlot = b.guideSlot;
  auto& snapper = b.snapper;
  WindowSnapper::Services s;
  s.loop = &loop;
  s.defaults = &defaults;
  s.pointer = &d.display->pointer();
  s.workspace = &d.display->workspace();
  s.mover = &d.display->windowMover();
  if (auto own = d.display->openOffLoopWindowMover()) {
    d.snapWritesMover = std::move(*own);
    d.snapWrites = std::make_unique<platform::SerialQueue>("app.halvo.snapping.writes", offLoop);
    s.writes = d.snapWrites.get();
    s.writesMover = d.snapWritesMover.get();
  } else {
    platform::Log::line("Halvo snapping: windows are moved on the main connection (" + own.error().sentence() + ")");
  }
  s.dragCount = [drags = &d.display->dragSource()] { return drags->changeCount(); };
  s.targets = [weak = std::weak_ptr<WindowManager>(d.notches)] {
    std::vector<std::shared_ptr<SnapTarget>> out;
    if (auto wm = weak.lock())
      for (const auto& c : wm->controllers()) out.push_back(c);
    return out;
  };
  s.insideNotch = [weak = std::weak_ptr<WindowManager>(d.notches)](platform::Point p) {
    if (auto wm = weak.lock())
      for (const auto& c : wm->controllers())
        if (c->vm()->state() != NotchViewModel::PanelState::closed && c->window() &&
            c->window()->panel().frame().contains(p)) return true;
    return false;
  };
  s.systemReducesMotion = given.reduceMotion;
  if (given.settings) {
    s.motionReduced = [settings = std::weak_ptr<SettingsStore>(given.settings)] {
      auto st = settings.lock();
      return st && st->reducedMotion();
    };
    s.storedHold = [settings = std::weak_ptr<SettingsStore>(given.settings)]() -> std::optional<double> {
      auto st = settings.lock();
      return st ? st->storedDouble(Settings::snappingHold.key) : std::nullopt;
    };
  }
  // The notch panels stay over the glass, as the picker the pointer is on must show.
  auto raiseNotches = [weak = std::weak_ptr<WindowManager>(d.notches)] {
    if (auto wm = weak.lock())
      for (const auto& c : wm->controllers())
        if (c->window() && c->window()->panel().isVisible()) c->window()->panel().orderFront();
  };
  auto refreshRateOf = [screens = &d.display->screens()](platform::Rect frame) {
    for (const auto& screen : screens->screens())
      if (screen.frame == frame) return screen.refreshRate;
    return platform::Screen{}.refreshRate;
  };
  s.glass = [windows = &d.display->windows(), &loop, reduce = given.reduceMotion, raiseNotches, refreshRateOf] {
    return std::shared_ptr<SnapGlass>(
        SnapGlassOverlay::make(liveSnapGlassBuild(*windows, loop, reduce, raiseNotches, refreshRateOf)));
  };
  s.accessibilityAsked = [guideSlot] {
    if (auto g = guideSlot->lock()) g->noteAsked(PermissionKind::accessibility);
  };
  s.ownPid = static_cast<int>(::getpid());
  // Its pointer watch starts at the launch's snapper step (DesktopWiring).
  d.snapper = WindowSnapper::make(std::move(s));
  *snapper = d.snapper;
  d.trustOnActivation = d.display->workspace().frontmostChanged().connect(
      [weakSnapper = std::weak_ptr<WindowSnapper>(d.snapper), own = static_cast<int>(::getpid())](
          const std::optional<platform::RunningApp>& app) {
        if (!app || app->pid != own) return;
        if (auto sn = weakSnapper.lock()) sn->refreshAccessibilityTrust();
      });
}

}  // namespace halvo::app
