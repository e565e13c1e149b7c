#include "app/SiblingsWiring.hpp"

#include "app/AppPlatform.hpp"
#include "tiles/recorders/SiblingRecorders.hpp"
#include "app/DesktopBuild.hpp"
#include "tiles/recorders/RecorderTransports.hpp"

namespace halvo::app {

SiblingsWiring::SiblingsWiring(AppCore& core) : core_(core) {
  auto& delegate = core.delegate;
  auto& desktop = core.platform.desktop;
  delegate.hooks[LaunchStep::siblings] = [&desktop] {
    if (desktop && desktop->vidloRec) desktop->vidloRec->start();
    if (desktop && desktop->parloRec) desktop->parloRec->start();
  };
  delegate.hooks[LaunchStep::parloAuto] = [this] { startAutoRecord(); };
  delegate.quitHooks[QuitStep::meetingAutoRecord] = QuitSequence::now([this] {
    if (parloAuto_) parloAuto_->stop();
  });
  // The delegate's notes inbox listens from its launch step.
  delegate.hooks[LaunchStep::notesInbox] = [this] { startNotesInbox(); };
}

SiblingsWiring::~SiblingsWiring() = default;

void SiblingsWiring::startAutoRecord() {
  auto& delegate = core_.delegate;
  auto& desktop = core_.platform.desktop;
  if (!desktop || !desktop->parloRec || parloAuto_) return;
  parloAuto_ = makeParloAutoRecord(desktop->parloRec, delegate.liveActivities(), delegate.meetings(),
                                   *core_.platform.defaults, core_.loop);
  parloAuto_->start();
  *desktop->parloAuto = parloAuto_;
  if (auto settings = delegate.settings())
    autoRecordSetting_ = settings->objectWillChange().connect([this] {
      core_.loop.post([this] {
        if (parloAuto_) parloAuto_->settingChanged();
      });
    });
}

void SiblingsWiring::startNotesInbox() {
  auto& sessionBus = core_.platform.sessionBus;
  if (!sessionBus) return;
  QuorvoBus bus(*sessionBus);
  core_.delegate.quorvoNotes()->start(bus, core_.loop, [&loop = core_.loop] {
    return std::chrono::duration<double>(loop.clock().wallNow().time_since_epoch()).count();
  });
}

void wireRecorderScreens(DesktopBuild& b) {
  auto& d = b.d;
  auto& seams = b.seams;
  if (!seams.moduleFeeds) return;
  auto* files = &d.display->workspace();
  auto recorders = std::make_shared<const RecorderScreens>(RecorderScreens{
      d.vidloRec, d.parloRec, seams.moduleFeeds->meetings, d.parloAuto,
      app::liveQuorvoDoors(b.given.sessionBus, [files](const std::string& url) { return files->open(url); }, &b.defaults)});
  b.recorders = recorders;
  // The gallery's previews of the recorders' widgets follow an install or removal.
  seams.refreshSiblings = recorders->doors.refresh;
  seams.moduleBody = [inner = seams.moduleBody, recorders](NotchTab tab,
                                                           const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (auto screen = recorders->module(tab)) return screen;
    return inner ? inner(tab, vm) : std::nullopt;
  };
}

}  // namespace halvo::app
