#include "app/CaptureWiring.hpp"

#include <chrono>
#include <cstdlib>

#include "app/DesktopBuild.hpp"
#include "desktop/CaptureService.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "platform/Paths.hpp"
#include "widgets/kit/ControlsParts.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo::app {

std::shared_ptr<CaptureService> CaptureSlot::use() {
  if (!service_ && make_) {
    service_ = make_();
    made_ = true;
  }
  return service_;
}

std::shared_ptr<CaptureService> CaptureSlot::ifMade() const {
  (void)made_.get();  // a view that found none redraws once it is made
  return service_;
}

CaptureActions wireCapture(DesktopBuild& b) {
  auto& d = b.d;
  auto& loop = b.loop;
  auto& given = b.given;
  auto* screens = d.display.get();
  d.capture = std::make_shared<CaptureSlot>([screens, shelf = std::weak_ptr<ShelfManager>(given.shelf), &loop,
                                             activities = given.activities] {
    // The capture service writes into the shelf's own folder: a capture the shelf lets go
    // of is deleted as the shelf's other drops are.
    auto drops = ShelfManager::madeDropsFolder(platform::Paths::fromEnvironment().applicationSupport());
    auto service = std::make_shared<CaptureService>([screens] { return &screens->screenCapture(); }, shelf,
                                                    std::move(drops), loop);
    service->picker = [screens] { return &screens->windowPicker(); };
    const char* grabbed = std::getenv("DISPLAY");
    service->startRecorder = app::ffmpegRecorder(loop, grabbed ? grabbed : ":0");
    service->coordinator = activities;
    CaptureService::handleActivity(service);
    return service;
  });
  b.seams.capture = d.capture;
  std::weak_ptr<CaptureSlot> capture = d.capture;
  CaptureActions actions;
  actions.screenshot = [capture](bool interactive) {
    if (auto slot = capture.lock()) {
      auto c = slot->use();
      c->problem.set(std::nullopt);
      c->takeScreenshot(interactive);
    }
  };
  actions.record = [capture] {
    if (auto slot = capture.lock()) slot->use()->startRecording();
  };
  actions.isRecording = [capture] {
    auto slot = capture.lock();
    auto c = slot ? slot->ifMade() : nullptr;
    return c && c->isRecording.get();
  };
  return actions;
}

void wireCaptureControls(const std::shared_ptr<CaptureSlot>& slot, ControlsSeams& controls,
                         WidgetServices& widgets) {
  std::weak_ptr<CaptureSlot> capture = slot;
  if (capture.expired()) return;
  // Buttons make the service; what only shows its state reads it once made.
  auto used = [capture]() -> std::shared_ptr<CaptureService> {
    auto s = capture.lock();
    return s ? s->use() : nullptr;
  };
  auto made = [capture]() -> std::shared_ptr<CaptureService> {
    auto s = capture.lock();
    return s ? s->ifMade() : nullptr;
  };
  auto& c = controls.capturing;
  c.screenshot = [used](bool interactive) {
    if (auto s = used()) s->takeScreenshot(interactive);
  };
  c.toggleRecording = [used] {
    if (auto s = used()) s->toggleRecording();
  };
  c.isRecording = [made] {
    auto s = made();
    return s && s->isRecording.get();
  };
  c.recordingStartedAt = [made]() -> std::optional<double> {
    auto s = made();
    if (!s || !s->recordingStartedAt.get()) return std::nullopt;
    return std::chrono::duration<double>(s->recordingStartedAt.get()->time_since_epoch()).count();
  };
  c.problem = [made]() -> std::optional<SurfaceFailure> {
    auto s = made();
    return s ? s->problem.get() : std::nullopt;
  };
  c.clearProblem = [made] {
    if (auto s = made()) s->problem.set(std::nullopt);
  };
  // The Controls widget's strip shows the running recording and stops it.
  widgets.recordingStartedAt = [made]() -> std::optional<double> {
    auto s = made();
    if (!s || !s->isRecording.get() || !s->recordingStartedAt.get()) return std::nullopt;
    return std::chrono::duration<double>(s->recordingStartedAt.get()->time_since_epoch()).count();
  };
  widgets.stopRecording = [made] {
    if (auto s = made()) s->stopRecording();
  };
}

}  // namespace halvo::app
