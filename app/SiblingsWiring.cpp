#include "app/SiblingsWiring.hpp"

#include "app/AppPlatform.hpp"
#include "tiles/recorders/SiblingRecorders.hpp"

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
  if (!sessionBus || notesInbox_) return;
  notesInbox_ = std::make_shared<QuorvoNotesInbox>(core_.delegate.quickNotes());
  QuorvoBus bus(*sessionBus);
  notesInbox_->start(bus, core_.loop, [&loop = core_.loop] {
    return std::chrono::duration<double>(loop.clock().wallNow().time_since_epoch()).count();
  });
}

}  // namespace halvo::app
