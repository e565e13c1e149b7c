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

CaptureActions wireCapture(DesktopBuild& b) {
  auto& d = b.d;
  auto& loop = b.loop;
  auto& given = b.given;
  // The capture service writes into the shelf's own folder: a capture the shelf lets go of
  // is deleted as the shelf's other drops are.
  auto* screens = d.display.get();
  auto drops = ShelfManager::madeDropsFolder(platform::Paths::fromEnvironment().applicationSupport());
  d.capture = std::make_shared<CaptureService>([screens] { return &screens->screenCapture(); }, given.shelf,
                                               std::move(drops), loop);
  d.capture->picker = [screens] { return &screens->windowPicker(); };
  const char* grabbed = std::getenv("DISPLAY");
  d.capture->startRecorder = app::ffmpegRecorder(loop, grabbed ? grabbed : ":0");
  d.capture->coordinator = given.activities;
  CaptureService::handleActivity(d.capture);
  b.seams.capture = d.capture;
  std::weak_ptr<CaptureService> capture = d.capture;
  CaptureActions actions;
  actions.screenshot = [capture](bool interactive) {
    if (auto c = capture.lock()) {
      c->problem.set(std::nullopt);
      c->takeScreenshot(interactive);
    }
  };
  actions.record = [capture] {
    if (auto c = capture.lock()) c->startRecording();
  };
  actions.isRecording = [capture] {
    auto c = capture.lock();
    return c && c->isRecording.get();
  };
  return actions;
}

void wireCaptureControls(const std::shared_ptr<CaptureService>& service, ControlsSeams& controls,
                         WidgetServices& widgets) {
  std::weak_ptr<CaptureService> capture = service;
  if (capture.expired()) return;
  auto& c = controls.capturing;
  c.screenshot = [capture](bool interactive) {
    if (auto s = capture.lock()) s->takeScreenshot(interactive);
  };
  c.toggleRecording = [capture] {
    if (auto s = capture.lock()) s->toggleRecording();
  };
  c.isRecording = [capture] {
    auto s = capture.lock();
    return s && s->isRecording.get();
  };
  c.recordingStartedAt = [capture]() -> std::optional<double> {
    auto s = capture.lock();
    if (!s || !s->recordingStartedAt.get()) return std::nullopt;
    return std::chrono::duration<double>(s->recordingStartedAt.get()->time_since_epoch()).count();
  };
  c.problem = [capture]() -> std::optional<SurfaceFailure> {
    auto s = capture.lock();
    return s ? s->problem.get() : std::nullopt;
  };
  c.clearProblem = [capture] {
    if (auto s = capture.lock()) s->problem.set(std::nullopt);
  };
  // The Controls widget's strip shows the running recording and stops it.
  widgets.recordingStartedAt = [capture]() -> std::optional<double> {
    auto s = capture.lock();
    if (!s || !s->isRecording.get() || !s->recordingStartedAt.get()) return std::nullopt;
    return std::chrono::duration<double>(s->recordingStartedAt.get()->time_since_epoch()).count();
  };
  widgets.stopRecording = [capture] {
    if (auto s = capture.lock()) s->stopRecording();
  };
}

}  // namespace halvo::app
