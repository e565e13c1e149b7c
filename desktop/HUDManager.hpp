#pragma once
// The notch's stand-in for the desktop's on-screen bubble: output volume changes (whoever
// made them), brightness keys, the charger plugged in or out and new screenshots become
// short live activities ("flashes") on the closed notch. It draws nothing itself; the
// coordinator decides whether a flash shows. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "activity/ActivityPayloads.hpp"
#include "activity/LiveActivity.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/BatterySource.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/VolumeWatch.hpp"

namespace halvo {

class LiveActivityCoordinator;

class HUDManager : public std::enable_shared_from_this<HUDManager> {
 public:
  // The charger plugged in or out, with the battery's percent then.
  struct PowerEvent {
    int percent = 0;
    bool pluggedIn = false;
  };
  static constexpr double kSettleSeconds = 1.0;   // volume changes right after a start are only recorded
  static constexpr double kChangeThreshold = 0.001;  // of full scale
  static constexpr double kLevelHold = 1.3, kBatteryHold = 2.8, kScreenshotHold = 3.2;  // seconds

  HUDManager(platform::RunLoop& loop, std::shared_ptr<LiveActivityCoordinator> coordinator,
             std::unique_ptr<platform::VolumeChangeSource> source);
  ~HUDManager();
  HUDManager(const HUDManager&) = delete;
  HUDManager& operator=(const HUDManager&) = delete;

  // Whether a notch panel is on screen (the delegate installs its own).
  std::function<bool()> notchOnScreen = [] { return false; };
  // Reads the default output and answers on the loop (none: unreadable).
  std::function<void(std::function<void(std::optional<platform::AudioLevel>)>)> readVolume;

  std::optional<float> lastVolume;
  std::optional<bool> lastMuted;

  // Battery and screenshot flashes from these signals (either may be missing here).
  void start(platform::Signal<PowerEvent>* power, platform::Signal<std::optional<ActivityImage>>* screenshots);
  void startVolumeWatch();
  void stopVolumeWatch();
  bool isWatchingVolume() const { return watching_; }

  void showVolume(float level, bool muted);
  void showBrightness(float level);
  void showBattery(const PowerEvent& event);
  void showScreenshot(const std::optional<ActivityImage>& thumbnail);

  // Why the notch did not show the flash just posted; none when it did.
  static std::optional<std::string> notchAnswer(const std::string& id, const std::vector<LiveActivity>& activities,
                                                bool notchOnScreen);
  // The volume check, run for each change notice. Nothing polls: without events (a
  // server refusing them) the level is read on wake and set by the keys.
  void checkVolume();

 private:
  void post(LiveActivity activity);
  platform::RunLoop& loop_;
  std::shared_ptr<LiveActivityCoordinator> coordinator_;
  std::unique_ptr<platform::VolumeChangeSource> source_;
  platform::Clock::MonoTime settleUntil_ = platform::Clock::MonoTime::max();
  bool watching_ = false;
  platform::Subscription power_, screenshots_;
};

// The charger's plug events from battery readings: one event per change of mains power,
// never for the first reading. A reading without a battery leaves the last plug state as
// it was, so an unplug across it is still told; one whose charge cannot be read moves the
// plug state but tells nothing (there is no percent to tell).
class PowerPlugEvents {
 public:
  platform::Signal<HUDManager::PowerEvent> events;
  void reading(const platform::BatteryState& state);

 private:
  std::optional<bool> lastPlugState_;
};

}  // namespace halvo
