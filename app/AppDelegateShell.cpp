// The application delegate's menus, links, reopen and tear-down.
#include "app/AppDelegate.hpp"
#include "features/clipboard/ClipboardSearchFocus.hpp"
#include "features/notes/JotModeStore.hpp"
#include "features/notes/DueAlertMonitor.hpp"
#include "features/notes/QuickNotesStore.hpp"

#include "features/calendar/MeetingManager.hpp"
#include "kit/KeyNames.hpp"
#include "kit/ShortcutBook.hpp"
#include "platform/Workspace.hpp"
#include "desktop/DesktopShortcuts.hpp"
#include "desktop/OpenedUrls.hpp"
#include "desktop/StatusItem.hpp"
#include "notch/TourSession.hpp"

#include <unistd.h>
#include "notch/NotchViewModel.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/BatterySource.hpp"
#include "tiles/ModuleFeeds.hpp"

namespace halvo {

namespace {
void logLine(const std::string& line) { platform::Log::line(line); }
}  // namespace

void AppDelegate::togglePanel(double closeAfter) {
  auto vm = viewModelUnderPointer ? viewModelUnderPointer() : nullptr;
  if (!vm) return;
  if (vm->state() == NotchViewModel::PanelState::open) {
    vm->close();
    return;
  }
  vm->open(std::nullopt);
  if (vm->state() == NotchViewModel::PanelState::open) vm->scheduleClose(closeAfter);
}

void AppDelegate::openSettings(const SettingsOpenOrigin& origin) {
  if (openSettingsWindow) openSettingsWindow(origin);
  else logLine("Halvo: the settings window is not built here (opened from " + std::string(origin.logText()) + ")");
}

bool AppDelegate::applicationShouldHandleReopen() {
  const bool windowOpen = settingsWindowOpen && settingsWindowOpen();
  const bool iconShown = settings_->showMenuBarIcon();
  if (windowOpen) {
    // The open window comes to the front on the section it shows; no line for that.
    p_.loop.post([this] {
      if (presentSettingsWindow) presentSettingsWindow(std::nullopt, {});
    });
  } else if (!iconShown) {
    p_.loop.post([this] { openSettings(SettingsOpenOrigin::reopen()); });
  } else if (auto vm = viewModelUnderPointer ? viewModelUnderPointer() : nullptr) {
    if (vm->state() != NotchViewModel::PanelState::open) {
      vm->open(std::nullopt);
      vm->scheduleClose(kMenuCloseAfter);
    }
  }
  return false;
}

void AppDelegate::applicationOpenURLs(const std::vector<std::string>& urls) {
  UrlRouter router{
      .post = [this](std::function<void()> work) { p_.loop.post(std::move(work)); },
      .openPasswords = [this] { return p_.hooks.openPasswords; },
      .handleSignInReturn = [this](const std::string& url) {
        if (handleSignInReturn) handleSignInReturn(url);
      },
      .log = logLine,
  };
  router.routeOpenedURLs(urls);
}

void AppDelegate::installStatusItem() {
  if (statusItem_ || !p_.sessionBus) return;
  StatusItem::Actions actions;
  actions.togglePanel = [this] { togglePanel(kMenuCloseAfter); };
  auto settingsFrom = [this](SettingsOpenOrigin origin) {
    return [this, origin] {
      p_.loop.post([this, origin] { openSettings(origin); });
    };
  };
  actions.openSettings = settingsFrom(SettingsOpenOrigin::menu());
  actions.openFeedback = settingsFrom(SettingsOpenOrigin::menuBar());
  actions.takeTour = [this] {
    p_.loop.post([this] {
      const auto& tour = tour_;
      if (tour->isRunning() && tour->startedThisRun()) {
        tour->leave("the menu bar");
        return;
      }
      startTour("the menu bar");
    });
  };
  actions.toggleLaunchAtLogin = [this] {
    const bool enabled = p_.loginItems && p_.loginItems->status() == LaunchAtLogin::on;
    (void)settings_->setLaunchAtLogin(!enabled);
  };
  actions.quit = [this] {
    if (quit) quit();
  };
  actions.launchAtLoginEnabled = [this] { return p_.loginItems && p_.loginItems->status() == LaunchAtLogin::on; };
  actions.tourRunningThisRun = [tour = tour_] {
    return tour->isRunning() && tour->startedThisRun();
  };
  statusItem_ = std::make_unique<StatusItem>(*p_.sessionBus, std::move(actions), logLine, int(::getpid()));
  applyMenuBarIconVisibility();
  if (statusItem_->visible()) statusItem_->setVisible(true);  // on the bus now
  // Tinted while approvals wait: a prompt that came before the item shows on it at once.
  statusItem_->setAttention(agents()->promptsWaiting());
}

void AppDelegate::startTour(const std::string& origin) {
  auto vm = viewModelUnderPointer ? viewModelUnderPointer() : nullptr;
  const auto tour = vm ? TourSession::of(vm.get()) : tour_;
  const DisplayKind kind = vm ? vm->geometry().kind : DisplayKind::notched;
  if (tour->isOffered()) {
    tour->showMeAround(kind);
  } else if (!tour->start(origin, kind)) {
    if (tour->isYoureSet()) tour->seams().openYoureSet();
    return;
  }
  // The tour's first step is opening the notch: it begins from a closed one.
  if (vm && vm->state() != NotchViewModel::PanelState::closed) vm->close();
}

void AppDelegate::watchSettingsChanges() {
  // Settings changes, once they settle; with or without a session bus for the status item.
  cancellables_.push_back(settings_->objectWillChange().connect([this] {
    settingsSettle_.cancel();
    settingsSettle_ = p_.loop.after(kSettingsSettle, [this] { settingsSettled(); });
  }));
}

void AppDelegate::applyMenuBarIconVisibility() {
  if (!statusItem_) return;
  const bool shown = settings_->showMenuBarIcon();
  if (shown == statusItem_->visible()) return;
  statusItem_->setVisible(shown);
  logLine(std::string("Halvo: menu bar icon ") + (shown ? "shown" : "hidden") + " (Settings > General)");
}

void AppDelegate::settingsSettled() {
  if (placeIfCoverageChanged) placeIfCoverageChanged();
  if (keepAwake) keepAwake(settings_->wrapped(Settings::keepAwake));
  if (enforceClipboardLimit) enforceClipboardLimit();
  applyMenuBarIconVisibility();
}

void AppDelegate::wireGlobalShortcuts() {
  hotkey_->onToggle = [this] { togglePanel(kShortcutCloseAfter); };
  hotkey_->onScreenshot = [this] {
    if (!settings_->wrapped(Settings::screenshotHotkey)) return;
    if (!takeScreenshot) {
      logLine("Halvo Capture: no screen to capture here; the screenshot shortcut did nothing");
      return;
    }
    takeScreenshot();
  };
  // The jot and to-do keys open the quick capture under the notch; an open notch takes
  // them on its own page, and without access to the task lists the to-do key opens the
  // to-do page of the notch under the pointer.
  auto routes = [this] {
    JotPresenter::HotKeyRoutes r;
    r.openOnOpenNotch = [this](JotPresenter::Destination d) {
      auto vm = openViewModel ? openViewModel() : nullptr;
      if (!vm) return false;
      vm->open(d == JotPresenter::Destination::notes ? NotchTab::notes : NotchTab::todo);
      // The panel takes the keys; the presenter asks the page for its field (once per press).
      if (vm->requestKey) vm->requestKey();
      return true;
    };
    r.openTodoPage = [this] {
      auto vm = viewModelUnderPointer ? viewModelUnderPointer() : nullptr;
      if (!vm) return;
      vm->open(NotchTab::todo);
      vm->scheduleClose(kShortcutCloseAfter);
    };
    return r;
  };
  hotkey_->onJot = [this, routes] { jot()->hotKey(JotPresenter::Destination::notes, routes()); };
  hotkey_->onTodoJot = [this, routes] { jot()->hotKey(JotPresenter::Destination::todo, routes()); };
  // The clipboard screen toggles on the panel that is open, else on the one under the
  // pointer, and opens with the keyboard in its search field.
  hotkey_->onClipboard = [this] {
    auto vm = openViewModel ? openViewModel() : nullptr;
    const bool wasOpen = vm != nullptr;
    if (!vm && viewModelUnderPointer) vm = viewModelUnderPointer();
    if (!vm) return;
    if (wasOpen && vm->screen() == WidgetKind::clipboard) {
      vm->close();
      return;
    }
    if (!wasOpen) vm->open(std::nullopt);
    if (vm->openTab(WidgetKind::clipboard) != OpenWidgetOutcome::screen) return;
    // The page puts the caret in its search field, now or once it is built.
    clipboardFocus_->request();
    if (vm->requestKey) vm->requestKey();
  };
  hotkey_->onCodes = [this] {
    if (auto& hook = p_.hooks.openCodes) (void)hook();
  };
  hotkey_->onPasswords = [this] {
    if (auto& hook = p_.hooks.openPasswords) (void)hook();
  };
  // Key names follow the running layout, read on the loop's thread only.
  KeyNames names = KeyNames::withLayout(
      [this](std::uint32_t code) -> std::optional<std::string> {
        platform::HotKeys* keys = hotKeys ? hotKeys() : nullptr;
        return keys ? keys->typedOnKey(static_cast<std::uint16_t>(code)) : std::nullopt;
      },
      [this] { return p_.loop.isLoopThread(); });
  hotkey_->setNames(names);
  keyNamesFollowing_ = KeyNames::follow(names);
  const platform::DesktopSettings* desktop = p_.desktopSettings;
  shortcutCenter_ = std::make_shared<ShortcutCenter>(ShortcutCenter::Seams{
      settings_.get(), &*hotkey_, shortcutBook_, [desktop] { return readDesktopShortcuts(desktop, logLine); },
      logLine, names, &p_.loop});
  p_.loop.post([this] { shortcutCenter_->start(); });
}

std::shared_ptr<HUDManager> AppDelegate::hud() {
  if (!hud_) {
    auto source = makeVolumeSource ? makeVolumeSource() : nullptr;
    if (!source) source = std::make_unique<platform::MemoryVolumeChangeSource>();
    hud_ = std::make_shared<HUDManager>(p_.loop, liveActivities_, std::move(source));
    hud_->readVolume = readVolume;
  }
  return hud_;
}

MediaKeyInterceptor::Reason AppDelegate::volumeKey(bool muted, float level) {
  auto h = hud();
  // Recorded first, so the watch does not flash the same change again.
  h->lastVolume = level;
  h->lastMuted = muted;
  h->showVolume(level, muted);
  return HUDManager::notchAnswer("hud.volume", liveActivities_->activities(), anyPanelVisible && anyPanelVisible());
}

MediaKeyInterceptor::Reason AppDelegate::brightnessKey(float level) {
  hud()->showBrightness(level);
  return HUDManager::notchAnswer("hud.brightness", liveActivities_->activities(), anyPanelVisible && anyPanelVisible());
}

// The device batteries' and the downloads' hooks come after the agents and due alerts.
void AppDelegate::workspaceWillSleep() {
  if (hud_) hud_->stopVolumeWatch();
  if (agents_) agents_->monitor().stopWatching();
  if (dueAlerts_) dueAlerts_->stop();
  for (auto& hook : sleepHooks)
    if (hook) hook();
}

void AppDelegate::screensDidWake() {
  hud()->startVolumeWatch();
  if (agents_) agents_->monitor().startWatching();
  if (dueAlerts_) dueAlerts_->start();
  for (auto& hook : wakeHooks)
    if (hook) hook();
  // The power monitor reads again; its plug events follow from that reading.
  if (power_ && power_->reread) power_->reread();
}

void AppDelegate::workspaceDidWake() {
  screensDidWake();
  scheduleScreenRebuild();
}

void AppDelegate::watchScreenPower() {
  screenPowerCheck_.cancel();
  screensAwake_ = p_.workspace().screensAwake();
  // A display without power states never sleeps: nothing to look at every 2 s.
  if (!p_.workspace().screensPowerReadable()) return;
  screenPowerCheck_ = p_.loop.every(kScreenPowerCheck, [this] {
    const auto now = p_.workspace().screensAwake();
    if (!now || !screensAwake_ || *now == *screensAwake_) {
      if (now) screensAwake_ = now;
      return;
    }
    screensAwake_ = now;
    if (*now) screensDidWake();
    else screensDidSleep();
  });
}

void AppDelegate::scheduleScreenRebuild() {
  screenRebuildWork_.cancel();
  // After a wake the notches are placed afresh, whatever the screens look like now.
  screenRebuildWork_ = p_.loop.after(kScreenRebuildDelay, [this] {
    if (placeControllers) placeControllers();
  });
}

void AppDelegate::applicationWillTerminate(std::function<void()> finished) {
  auto steps = quitHooks;
  // The delegate's own: the shortcuts and the agent monitor.
  if (!steps.count(QuitStep::globalShortcuts))
    steps[QuitStep::globalShortcuts] = QuitSequence::now([this] { hotkey_->stop(); });
  if (!steps.count(QuitStep::hud))
    steps[QuitStep::hud] = QuitSequence::now([this] {
      if (hud_) hud_->stopVolumeWatch();
    });
  if (!steps.count(QuitStep::meetings))
    steps[QuitStep::meetings] = QuitSequence::now([this] {
      if (meetings_) meetings_->stop();
      // A note typed in the last 0.4 s is written before the loop ends.
      if (quickNotes_) quickNotes_->flushOnTerminate();
    });
  if (!steps.count(QuitStep::dueAlerts))
    steps[QuitStep::dueAlerts] = QuitSequence::now([this] {
      if (dueAlerts_) dueAlerts_->stop();
      // The jot panel goes with its island before the display does.
      if (jot_) {
        jot_->dismiss(true);
        jot_->teardown();
      }
    });
  if (!steps.count(QuitStep::agents))
    steps[QuitStep::agents] = QuitSequence::now([this] {
      if (agents_) agents_->monitor().stopWatching();
    });
  QuitSequence::run(p_.loop, std::move(steps), logLine, std::move(finished));
}

}  // namespace halvo
