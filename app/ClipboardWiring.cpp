#include "app/ClipboardWiring.hpp"

#include "app/AppPlatform.hpp"
#include "features/clipboard/ClipboardManager.hpp"
#include "tiles/NotificationFollow.hpp"

namespace halvo::app {

ClipboardWiring::ClipboardWiring(AppCore& core) : core_(core) {
  auto& delegate = core.delegate;
  auto& desktop = core.platform.desktop;
  // The clipboard history reads its list, then watches the pasteboard while it is on.
  delegate.hooks[LaunchStep::clipboard] = [&delegate, &desktop] {
    if (!desktop || !desktop->clipboard) return;
    auto settings = delegate.settings();
    desktop->clipboard->start(settings ? &settings->objectWillChange() : nullptr);
  };
  // The notifications mirror follows the setting, now and at every change.
  delegate.hooks[LaunchStep::notificationMirror] = [this] {
    syncMirror();
    if (auto settings = core_.delegate.settings())
      mirrorSetting_ = settings->objectWillChange().connect([this] { core_.loop.post([this] { syncMirror(); }); });
  };
  // The settings switch turns the mirror at once, before its write reaches the watch above.
  delegate.mirrorNotifications = [&desktop](bool on) {
    if (!desktop || !desktop->notificationFollow) return;
    on ? desktop->notificationFollow->start() : desktop->notificationFollow->stop();
  };
  delegate.quitHooks[QuitStep::notificationMirror] = QuitSequence::now([&desktop] {
    if (desktop && desktop->notificationFollow) desktop->notificationFollow->stop();
  });
  delegate.enforceClipboardLimit = [&desktop] {
    if (desktop && desktop->clipboard) desktop->clipboard->enforceLimit();
  };
  delegate.quitHooks[QuitStep::clipboard] = QuitSequence::now([&desktop] {
    if (desktop && desktop->clipboard) desktop->clipboard->saveNow();
  });
}

void ClipboardWiring::syncMirror() {
  auto settings = core_.delegate.settings();
  auto& desktop = core_.platform.desktop;
  if (!desktop || !desktop->notificationFollow || !settings) return;
  if (settings->wrapped(Settings::mirrorNotifications)) desktop->notificationFollow->start();
  else desktop->notificationFollow->stop();
}

}  // namespace halvo::app
