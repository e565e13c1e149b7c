#include "app/StageFeeds.hpp"

#include "music/MusicManager.hpp"
#include "tiles/FocusTile.hpp"
#include "tiles/ModuleFeeds.hpp"

namespace halvo::app {

std::shared_ptr<PeekReading::Sources> makeStageFeeds(StageFeedsGiven given) {
  auto s = std::make_shared<PeekReading::Sources>();
  s->music = std::move(given.music);
  s->timer = std::move(given.timer);
  s->agents = std::move(given.agents);
  s->meetings = std::make_shared<MeetingManager>();
  s->power = std::make_shared<PowerMonitor>();
  s->deviceBattery = std::make_shared<DeviceBatteryManager>();
  s->shelf = std::make_shared<ShelfManager>();
  s->vidloRec = std::make_shared<VidloRecMonitor>();
  s->parloRec = std::make_shared<ParloRecMonitor>();
  s->system = std::make_shared<SystemMonitor>();
  s->reminders = std::make_shared<RemindersStore>();
  s->toggles = std::make_shared<QuickTogglesStore>();
  s->notes = std::make_shared<QuickNotesStore>();
  s->weather = std::make_shared<WeatherService>();
  s->hosts = std::make_shared<HostsStore>();
  s->audio = std::make_shared<AudioSwitcherStore>();
  s->notifications = std::make_shared<NotificationMirror>();
  s->zeruzi = std::make_shared<ZeruziSession>();
  s->copilot = std::make_shared<CopilotStore>();
  s->batteryHealth = std::make_shared<BatteryHealthStore>();
  return s;
}

PeekReading::MusicState musicReadingOf(const MusicManager& music) {
  PeekReading::MusicState m;
  m.hasActiveSession = music.hasActiveSession.get();
  const auto& snapshot = music.snapshot.get();
  m.title = snapshot.title;
  m.isPlaying = snapshot.isPlaying;
  m.artwork = music.artwork.get();
  m.albumAccentColor = music.albumAccentColor.get();
  return m;
}

}  // namespace halvo::app
