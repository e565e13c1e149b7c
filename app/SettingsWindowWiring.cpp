/*
 * Puts the settings window behind three hooks on the app delegate, so callers open it without
 * holding the window or its controller. The first opening builds the controller from a set of
 * seams, many of which look up the delegate, the settings or the screen when called; later
 * openings reuse it. Page content stands on one bundle, unless a pane builder was given. A tracked
 * read of the team's config then tells the navigation when a team comes or goes.
 */
#include "app/SettingsWindowWiring.hpp"

#include "account/TeamRules.hpp"
#include "app/AppDelegate.hpp"
#include "kit/style/SystemFlags.hpp"
#include "settings/sections/SettingsPane.hpp"
#include "codes/CodesSyncScreenModel.hpp"
#include "notch/WindowManager.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

// The delegate must be set beforehand: it is dereferenced here with no check. The closures hold
// this, so the wiring has to stay at one address until its destructor takes them back.
SettingsWindowWiring::SettingsWindowWiring(Services services) : services_(std::move(services)) {
  AppDelegate& d = *services_.delegate;
  d.openSettingsWindow = [this](const SettingsOpenOrigin& origin) {
    if (auto* c = make()) c->logOpening(origin);
  };
  d.presentSettingsWindow = [this](std::optional<SettingsSection> section, const std::string& row) {
    if (auto* c = make()) c->present(section, row);
  };
  // Asking whether the window is open doesn't build it: before the first opening the answer is
  // false.
  d.settingsWindowOpen = [this] { return controller_ && controller_->isOpen(); };
}

SettingsWindowWiring::~SettingsWindowWiring() {
  if (AppDelegate* d = services_.delegate) {
    d->openSettingsWindow = nullptr;
    d->presentSettingsWindow = nullptr;
    d->settingsWindowOpen = nullptr;
  }
}

void SettingsWindowWiring::connectNotches(WindowManager& notches) {
  AppDelegate* d = services_.delegate;
  // Holds the delegate, not this: a link reaches the window through the delegate's own opening
  // calls.
  notches.setOpenSettingsWindow([d](std::optional<std::string> section) {
    if (section) d->openSettingsFromLink(*section);
    else d->openSettings(SettingsOpenOrigin::notchLink(std::nullopt));
  });
}

SettingsWindowController* SettingsWindowWiring::make() {
  // Once a controller exists, each opening gets the same one. With no window system controller_
  // stays empty, so the next opening tries again.
  if (controller_) return controller_.get();
  platform::WindowSystem* windows = services_.windows ? services_.windows() : nullptr;
  if (!windows) {
    platform::Log::line("Halvo settings: opening the window failed (no display to show it on)");
    return nullptr;
  }
  AppDelegate* d = services_.delegate;
  auto settings = d->settings();
  SettingsWindowController::Seams seams;
  seams.windows = windows;
  seams.loop = services_.loop;
  seams.pointer = services_.pointer ? services_.pointer() : nullptr;
  seams.menus = services_.menus;
  seams.pasteboard = services_.pasteboard ? services_.pasteboard() : nullptr;
  seams.store = {[settings]() -> std::optional<std::string> {
                   return settings->defaults().stringForKey(SettingsNavigation::kSectionKey);
                 },
                 [settings](const std::string& raw) {
                   // ownWrite takes the value first and the key second, the reverse of
                   // UserDefaults::set below.
                   settings->ownWrite(platform::PlistValue(raw), SettingsNavigation::kSectionKey);
                 }};
  seams.onTeam = [d] { return d->team && d->team->config.get().has_value(); };
  seams.codesSyncAvailable = [d] { return CodesSyncModel::current([d] { return d->codesModel(); }) != nullptr; };
  // Halvo's own motion setting, or the system's reduce-motion flag.
  seams.reducedMotion = [settings, d] {
    return settings->reducedMotion() || (d->systemFlags() && d->systemFlags()->reduceMotion());
  };
  seams.settingsChanged = &settings->objectWillChange();
  // The screen is asked for at each call; with no source or no answer the frame is 1280 by 800 at
  // the origin.
  seams.screenFrame = [screen = services_.screen] {
    auto s = screen ? screen() : std::nullopt;
    return s.value_or(platform::Rect{0, 0, 1280, 800});
  };
  platform::UserDefaults* defaults = services_.defaults;
  const std::string frameKey(SettingsWindowController::kFrameName);
  seams.readFrame = [defaults, frameKey]() -> std::optional<std::string> {
    return defaults ? defaults->stringForKey(frameKey) : std::nullopt;
  };
  seams.writeFrame = [defaults, frameKey](const std::string& frame) {
    if (defaults) defaults->set(frameKey, platform::PlistValue(frame));
  };
  seams.doubleClickPreference = services_.doubleClickPreference;
  // A given pane builder stands alone: the pinned part stays empty and the window doesn't make
  // bundle_.
  if (services_.pane) {
    seams.pages = [pane = services_.pane] { return SettingsPages{pane, {}}; };
  } else {
    seams.pages = [this] { return pages(); };
  }
  controller_ = std::make_unique<SettingsWindowController>(std::move(seams));
  // Has to follow the assignment above, as watchTeam returns at once while controller_ is empty.
  watchTeam();
  return controller_.get();
}

// A bundle made now over the delegate's long-lived services and the wiring's own; each
// call makes a new one.
std::shared_ptr<SettingsServices> SettingsWindowWiring::makeBundle() const {
  auto bundle = std::make_shared<SettingsServices>(services_.delegate->makeSettingsServices());
  if (services_.modes) bundle->modes = services_.modes();
  if (services_.spaces) bundle->spaces = services_.spaces();
  if (services_.runningApps) bundle->runningApps = services_.runningApps;
  if (services_.appsChanged) bundle->appsChanged = services_.appsChanged;
  if (services_.installedApp) bundle->installedApp = services_.installedApp;
  if (services_.appIcon) bundle->appIcon = services_.appIcon;
  return bundle;
}

// The bundle is made at the window's first build and kept for the controller's life: a
// close drops the pages, not the bundle they stand on.
SettingsPages SettingsWindowWiring::pages() {
  if (!bundle_) bundle_ = makeBundle();
  auto bundle = bundle_;
  SettingsPages pages;
  // The closures share ownership of the bundle, since the pane gets only a bare pointer to it. An
  // empty parloInstalled counts as not installed.
  pages.pane = [bundle](SettingsSection section, SettingsNavigation&) {
    const bool parlo = bundle->parloInstalled && bundle->parloInstalled();
    return ui::View(SettingsPane{section, bundle.get(), parlo});
  };
  pages.pinned = [bundle](SettingsSection section, SettingsNavigation&) {
    return SettingsPane::pinnedBar(section, bundle.get());
  };
  return pages;
}

// A team that goes away takes the window off its page.
void SettingsWindowWiring::watchTeam() {
  AppDelegate* d = services_.delegate;
  if (!d->team || !controller_) return;
  // This get is run for the tracking to record; its value is dropped.
  teamWatch_ = platform::track([d] { (void)d->team->config.get(); },
                               [this] {
                                 // The config is read on a later turn of the loop, not inside the
                                 // change notice. Calling watchTeam again then replaces teamWatch_
                                 // with a fresh tracking.
                                 services_.loop->post([this] {
                                   AppDelegate* del = services_.delegate;
                                   if (controller_) controller_->navigation().teamChanged(del->team->config.peek().has_value());
                                   watchTeam();
                                 });
                               });
}

}  // namespace halvo
