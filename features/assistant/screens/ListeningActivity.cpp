#include "features/assistant/screens/ListeningActivity.hpp"

#include "activity/LiveActivityCoordinator.hpp"
#include "features/assistant/ZeruziSession.hpp"
#include "platform/RunLoop.hpp"
#include "notch/NotchTab.hpp"

namespace halvo {

namespace {
constexpr const char* kListeningId = "zeruzi.listening";
constexpr const char* kDoneId = "zeruzi.done";
}  // namespace

LiveActivity ListeningActivityProvider::listeningActivity() {
  LiveActivity a;
  a.id = kListeningId;
  a.priority = 50;
  a.content = ActivityContent::Listening{};
  return a;
}

LiveActivity ListeningActivityProvider::doneActivity(bool planReady) {
  LiveActivity a;
  a.id = kDoneId;
  a.priority = 70;
  a.content = ActivityContent::ZeruziDone{planReady};
  a.urgentTab = NotchTab::quickAI;
  a.hold = kDoneHold;
  return a;
}

ListeningActivityProvider::ListeningActivityProvider(platform::RunLoop& loop,
                                                     std::shared_ptr<LiveActivityCoordinator> coordinator,
                                                     std::shared_ptr<ZeruziSession> session)
    : loop_(loop), coordinator_(coordinator), session_(session) {
  if (!session) return;
  running_ = session->running.peek();
  // The current voice mode is told at once; a run already going is not an ending.
  voiceMode_ = session->voiceMode.peek();
  if (voiceMode_ && coordinator) coordinator->post(listeningActivity());
  follow();
}

void ListeningActivityProvider::follow() {
  auto s = session_.lock();
  if (!s) return;
  std::weak_ptr<bool> weak = alive_;
  tracking_ = platform::track(
      [&] {
        (void)s->voiceMode.get();
        (void)s->running.get();
      },
      [this, weak] {
        if (!weak.expired()) noticed();
      });
}

// Each new value is taken as it is written and handed on with itself, and the next write is
// watched at once: a run that starts and ends in one turn is still seen ending.
void ListeningActivityProvider::noticed() {
  auto s = session_.lock();
  if (!s) return;
  std::weak_ptr<bool> weak = alive_;
  if (const bool voice = s->voiceMode.peek(); voice != voiceMode_) {
    voiceMode_ = voice;
    loop_.post([this, weak, voice] {
      if (!weak.expired()) voiceChanged(voice);
    });
  }
  if (const bool running = s->running.peek(); running != running_) {
    running_ = running;
    // Told on the loop: the session finishes its run's fields before they are read.
    loop_.post([this, weak, running] {
      if (!weak.expired()) runningChanged(running);
    });
  }
  follow();
}

void ListeningActivityProvider::voiceChanged(bool voice) {
  auto c = coordinator_.lock();
  if (!c) return;
  if (voice)
    c->post(listeningActivity());
  else
    c->end(kListeningId, false);
}

void ListeningActivityProvider::runningChanged(bool running) {
  auto s = session_.lock();
  auto c = coordinator_.lock();
  if (running || !s || !c) return;
  const bool somethingToShow = !s->answer.peek().empty() || !s->pendingActions.peek().empty() ||
                               s->actionResults.peek().has_value() || s->errorText.peek().has_value();
  if (somethingToShow && s->watchers == 0) c->post(doneActivity(!s->pendingActions.peek().empty()));
}

}  // namespace halvo
