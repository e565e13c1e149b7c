#include "app/ControlsWiring.hpp"

#include "app/AppPlatform.hpp"
#include "app/SoundWiring.hpp"
#include "platform/Backlight.hpp"
#include "platform/IdleInhibitor.hpp"

namespace halvo::app {

// The delegate sets keep-awake at launch and after each settings change, and a refusal is
// asked again then. The keys come from the desktop once it is open; until then (or
// without one) none.
ControlsWiring::ControlsWiring(AppCore& core, SoundWiring& sound)
    : core_(core),
      idleInhibitor_(platform::makeLogindIdleInhibitor(core.systemBus.get(), core.platform.sessionBus.get())),
      keepAwake_(*idleInhibitor_, AppCore::log),
      mediaKeyWork_("halvo.media-keys", core.background),
      backlight_(platform::makeLogindBacklight(core.systemBus.get())),
      mediaKeys_(core.loop, mediaKeyWork_, sound.audio(), *backlight_, AppCore::log) {
  auto& delegate = core.delegate;
  delegate.keepAwake = [this](bool on) { keepAwake_.set(on); };
  delegate.keepAwakeRefused = [this]() -> std::optional<std::pair<int, std::string>> {
    const auto& problem = keepAwake_.problem.get();
    const int count = keepAwake_.refusals.get();
    if (!problem) return std::nullopt;
    return std::pair{count, problem->sentence};
  };
  delegate.askKeepAwakeAgain = [this] { keepAwake_.set(true); };
  delegate.quitHooks[QuitStep::keepAwake] = QuitSequence::now([this] {
    core_.delegate.keepAwake = nullptr;
    core_.delegate.keepAwakeRefused = nullptr;
    core_.delegate.askKeepAwakeAgain = nullptr;
    keepAwake_.set(false);
  });
  delegate.hooks[LaunchStep::mediaKeys] = [this] { startMediaKeys(); };
  delegate.quitHooks[QuitStep::mediaKeys] = QuitSequence::now([this] {
    core_.delegate.replaceSystemHUD = nullptr;
    core_.delegate.mediaKeysFellBack = nullptr;
    core_.delegate.mediaKeysNeedAccessibility = nullptr;
    mediaKeys_.stop();
    mediaKeys_.attach(nullptr);
  });
}

ControlsWiring::~ControlsWiring() = default;

void ControlsWiring::startMediaKeys() {
  auto& delegate = core_.delegate;
  mediaKeys_.onVolume = [&delegate](bool muted, float level) { return delegate.volumeKey(muted, level); };
  mediaKeys_.onBrightness = [&delegate](float level) { return delegate.brightnessKey(level); };
  if (auto* d = core_.display()) mediaKeys_.attach(&d->mediaKeys());
  if (delegate.settings()->replaceSystemHUD()) mediaKeys_.start();
  delegate.replaceSystemHUD = [this](bool on) { on ? mediaKeys_.start() : mediaKeys_.stop(); };
  delegate.mediaKeysFellBack = [this] { return mediaKeys_.fellBack(); };
  delegate.mediaKeysNeedAccessibility = [this] { return mediaKeys_.needsAccessibility(); };
}

}  // namespace halvo::app
