/*
 * Turns volume, brightness, charger and screenshot news into flashes and posts them to the
 * coordinator; without a coordinator they are dropped. The callbacks handed out hold a weak
 * pointer to the manager, so a shared_ptr must own it before start or startVolumeWatch runs, or
 * they find nothing and do nothing. A volume notice brings no level with it: it leads to
 * checkVolume, which reads the output, compares it with the last reading and flashes on a change.
 */
#include "desktop/HUDManager.hpp"

#include <chrono>
#include <cmath>

#include "activity/LiveActivityCoordinator.hpp"
#include "desktop/MediaKeys.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace {
LiveActivity flash(std::string id, int priority, ActivityContent content, double hold) {
  LiveActivity a;
  a.id = std::move(id);
  a.priority = priority;
  a.content = std::move(content);
  a.hold = hold;
  a.hoverOpens = true;
  return a;
}

std::chrono::steady_clock::duration seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}
}  // namespace

HUDManager::HUDManager(platform::RunLoop& loop, std::shared_ptr<LiveActivityCoordinator> coordinator,
                       std::unique_ptr<platform::VolumeChangeSource> source)
    : loop_(loop), coordinator_(std::move(coordinator)), source_(std::move(source)) {}

HUDManager::~HUDManager() { stopVolumeWatch(); }

void HUDManager::post(LiveActivity activity) {
  if (coordinator_) coordinator_->post(activity);
}

void HUDManager::showVolume(float level, bool muted) {
  post(flash("hud.volume", 96, ActivityContent::Volume{{double(level), muted}}, kLevelHold));
}

void HUDManager::showBrightness(float level) {
  post(flash("hud.brightness", 96, ActivityContent::Brightness{{double(level), false}}, kLevelHold));
}

void HUDManager::showBattery(const PowerEvent& event) {
  post(flash("hud.battery", 90, ActivityContent::Charging{event.percent, event.pluggedIn}, kBatteryHold));
}

void HUDManager::showScreenshot(const std::optional<ActivityImage>& thumbnail) {
  post(flash("hud.screenshot", 95, ActivityContent::Screenshot{thumbnail}, kScreenshotHold));
}

// The panel is checked first, so without one the answer is noPanel even when the id is listed.
std::optional<std::string> HUDManager::notchAnswer(const std::string& id, const std::vector<LiveActivity>& activities,
                                                   bool onScreen) {
  if (!onScreen) return std::string(hud_reasons::noPanel);
  for (const auto& a : activities)
    if (a.id == id) return std::nullopt;
  return std::string(hud_reasons::turnedAway);
}

void HUDManager::start(platform::Signal<PowerEvent>* power, platform::Signal<std::optional<ActivityImage>>* screenshots) {
  std::weak_ptr<HUDManager> weak = weak_from_this();
  if (power)
    power_ = power->connect([weak](const PowerEvent& e) {
      if (auto self = weak.lock()) self->showBattery(e);
    });
  if (screenshots)
    screenshots_ = screenshots->connect([weak](const std::optional<ActivityImage>& image) {
      if (auto self = weak.lock()) self->showScreenshot(image);
    });
}

void PowerPlugEvents::reading(const platform::BatteryState& state) {
  if (!state.present) return;
  // Compared before the old state is overwritten: a reading on mains, then one on battery at 80
  // percent, emits {80, false}.
  const bool changed = lastPlugState_ && *lastPlugState_ != state.onACPower;
  lastPlugState_ = state.onACPower;
  if (changed && state.percent) events.emit(HUDManager::PowerEvent{*state.percent, state.onACPower});
}

void HUDManager::startVolumeWatch() {
  // watching_ stays true even when the source cannot listen, so another start takes effect only
  // after stopVolumeWatch.
  if (watching_) return;
  watching_ = true;
  std::weak_ptr<HUDManager> weak = weak_from_this();
  // This reading sets the baseline and does not flash. An unreadable output clears the baseline,
  // and the next successful check then counts as a change.
  if (readVolume)
    readVolume([weak](std::optional<platform::AudioLevel> got) {
      auto self = weak.lock();
      if (!self) return;
      self->lastVolume = got ? std::optional(float(got->level)) : std::nullopt;
      self->lastMuted = got ? std::optional(got->muted) : std::nullopt;
    });
  settleUntil_ = loop_.clock().now() + seconds(kSettleSeconds);
  const bool listens = source_ && source_->start([weak] {
    if (auto self = weak.lock()) self->checkVolume();
  });
  if (!listens)
    platform::Log::line("Halvo HUD: the sound server's volume events cannot be heard; the volume is read on wake and "
                        "on a media key");
}

void HUDManager::stopVolumeWatch() {
  if (source_) source_->stop();
  watching_ = false;
}

void HUDManager::checkVolume() {
  if (!readVolume) return;
  // Decided when the notice arrives, not when the reading does, so a notice within the settle time
  // stays silent however late its answer comes. Before the first startVolumeWatch the limit is the
  // clock's maximum, and readings are only recorded.
  const bool settled = loop_.clock().now() >= settleUntil_;
  std::weak_ptr<HUDManager> weak = weak_from_this();
  readVolume([weak, settled](std::optional<platform::AudioLevel> got) {
    auto self = weak.lock();
    if (!self || !got) return;
    const float level = float(got->level);
    // With no earlier level, any reading is a change. Going from 0.5 to 0.5005 is recorded
    // silently; going to 0.502, or flipping mute, flashes.
    const bool changed = !self->lastVolume || std::fabs(double(*self->lastVolume) - got->level) > kChangeThreshold + 1e-9 ||
                         (self->lastMuted && *self->lastMuted != got->muted);
    if (settled && changed) self->showVolume(level, got->muted);
    self->lastVolume = level;
    self->lastMuted = got->muted;
  });
}

}  // namespace halvo
