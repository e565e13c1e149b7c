#include "app/ControlsWiring.hpp"

#include "app/AppPlatform.hpp"
#include "app/SoundWiring.hpp"
#include "platform/Backlight.hpp"
#include "platform/IdleInhibitor.hpp"

#include <chrono>
#include <filesystem>
#include <map>

#include "app/DesktopBuild.hpp"
#include "app/WidgetsWiring.hpp"
#include "features/controls/DesktopSwitches.hpp"
#include "features/controls/RunningAppsLive.hpp"
#include "features/controls/Shortcuts.hpp"
#include "features/system/devices/AudioDevicesCard.hpp"
#include "features/system/devices/BatteryHealthCard.hpp"
#include "features/system/pages/GlancesPage.hpp"
#include "features/system/pages/SystemScreen.hpp"
#include "onboarding/PermissionGuide.hpp"
#include "platform/DesktopSettings.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "settings/store/SettingsStore.hpp"
#include "tiles/recorders/RecorderTransports.hpp"
#include "widgets/planner/FocusScreen.hpp"
#include "widgets/planner/TimerTabView.hpp"
#include "widgets/system/BatteriesScreen.hpp"
#include "widgets/system/ControlsScreen.hpp"
#include "widgets/system/QuickTogglesPage.hpp"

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

void wireKeepAwakeSeams(DesktopBuild& b) {
  if (auto store = b.given.settings) {
    std::weak_ptr<SettingsStore> weakStore = store;
    b.seams.keepAwake = [weakStore] { auto s = weakStore.lock(); return s && s->wrapped(Settings::keepAwake); };
    b.seams.setKeepAwake = [weakStore](bool on) { if (auto s = weakStore.lock()) s->setWrapped(Settings::keepAwake, on); };
  }
}

std::shared_ptr<ControlsSeams> desktopControlsSeams(DesktopBuild& b) {
  auto& defaults = b.defaults;
  auto& given = b.given;
  auto& seams = b.seams;
  auto controls = controlsSeamsOver(seams.moduleFeeds.get(), defaults,
                                    controls::SettingsPanels(controls::SettingsPanels::onPath,
                                                             controls::SettingsPanels::startDetached,
                                                             [](const std::string& l) { platform::Log::line(l); }));
  // The guide is made with the notches below; a fix before then says so.
  controls->permissionFix = [guide = b.guideSlot](const PermissionFix& fix, PermissionKind kind) {
    if (auto g = guide->lock()) {
      g->perform(fix.act, kind);
      return;
    }
    platform::Log::line("Halvo pages: " + fix.title + " for " + std::string(title(kind)) +
                        " did nothing (no permission guide runs before the notches are up)");
  };
  controls->makeBluetooth = b.makeBluetooth;
  controls->keepAwake = seams.keepAwake;
  controls->setKeepAwake = seams.setKeepAwake;
  // The store announces its own writes and each outside change of its watched keys.
  if (auto store = given.settings)
    controls->watchKeepAwake = [weakStore = std::weak_ptr<SettingsStore>(store)](std::function<void()> changed) {
      auto s = weakStore.lock();
      return s ? s->objectWillChange().connect(std::move(changed)) : platform::Subscription{};
    };
  if (auto refused = given.keepAwakeRefused)
    controls->keepAwakeRefused = [refused]() -> std::optional<KeepAwakeRefusal> {
      auto r = refused();
      if (!r) return std::nullopt;
      return KeepAwakeRefusal{r->first, r->second};
    };
  controls->askKeepAwakeAgain = given.askKeepAwakeAgain;
  return controls;
}

// The pinned Shortcuts and the runner: halvo-shortcuts beside the program, over the
// "Shortcuts" folder of the application support; each run off the loop.
void addDesktopShortcutsRunner(DesktopBuild& b, ControlsSeams& controls) {
  auto& loop = b.loop;
  controls.loop = &loop;
  controls.shortcuts = std::make_shared<controls::ShortcutsStore>(b.defaults);
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  controls::ShortcutsRunner::Tool tool{
      nullptr, self.parent_path() / "halvo-shortcuts",
      {{"HALVO_SHORTCUTS_DIR", (platform::Paths::fromEnvironment().applicationSupport() / "Shortcuts").string()}}};
  auto* lp = &loop;
  auto* background = b.given.background;
  controls.runner = std::make_shared<controls::ShortcutsRunner>(
      [tool, lp, background](const std::string& name, auto done) {
        auto run = [tool, lp, name, done = std::move(done)]() mutable {
          auto [result, listed] = controls::ShortcutsRunner::invoke(tool, name);
          lp->post([done = std::move(done), result, listed] { done(result, listed); });
        };
        // Without a background executor (a test's desktop) the run waits here.
        if (background) background->post(std::move(run));
        else run();
      },
      [lp](double seconds, std::function<void()> work) {
        (void)lp->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                        std::move(work));
      },
      [](const std::string& l) { platform::Log::line(l); });
  // The pickers' listing, off the loop like the runs.
  controls.listShortcuts = [tool, lp, background](auto done) {
    auto list = [tool, lp, done = std::move(done)]() mutable {
      auto [names, sentence] = controls::ShortcutsRunner::list(tool, [](const std::string& l) { platform::Log::line(l); });
      lp->post([done = std::move(done), names, sentence] { done(names, sentence); });
    };
    if (background) background->post(std::move(list));
    else list();
  };
}

std::function<std::shared_ptr<controls::RunningAppsModel>()> wireControlsPages(DesktopBuild& b,
                                                                               const std::shared_ptr<ControlsSeams>& controls) {
  auto& seams = b.seams;
  auto& desktopSettings = desktopGioSettings();
  // The quick toggles' tab opens its page, the Controls and Batteries widgets their screens.
  std::shared_ptr<const ControlsSeams> controlsSeams = controls;
  seams.moduleBody = [inner = seams.moduleBody, controlsSeams, feeds = seams.moduleFeeds](
                         NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (tab == NotchTab::quickToggles) return ui::View(QuickTogglesPage{controlsSeams});
    if (tab == NotchTab::timer && feeds && feeds->timer) return ui::View(TimerTabView{feeds->timer, feeds->reminders});
    if (tab == NotchTab::batteryHealth && feeds) return ui::View(BatteryHealthCard{feeds->batteryHealth});
    if (tab == NotchTab::audioSwitcher && feeds) return ui::View(AudioDevicesCard{feeds->audio});
    return inner ? inner(tab, vm) : std::nullopt;
  };
  // The Glances page's switches write the asked value through the guarded desktop switches.
  auto glanceSwitches = std::make_shared<GlanceSwitches>();
  if (b.given.sessionBus) {
    auto desk = std::make_shared<controls::DesktopSwitches>(desktopSettings, [] { return isLiveApp.load(); },
                                                            [](const std::string& l) { platform::Log::line(l); });
    glanceSwitches->isDark = [desk] { return desk->isDark(); };
    glanceSwitches->setDark = [desk](bool on) { return desk->setDark(on); };
    glanceSwitches->iconsAvailable = [desk] { return desk->desktopIconsAvailable(); };
    glanceSwitches->iconsHidden = [desk] { return desk->desktopIconsHidden(); };
    glanceSwitches->setIconsHidden = [desk](bool on) { return desk->setDesktopIconsHidden(on); };
    glanceSwitches->nightShift = [desk] { return desk->nightShift(); };
    glanceSwitches->setNightShift = [desk](bool on) { return desk->setNightShift(on); };
    glanceSwitches->appearanceChanged = [](std::function<void()> changed) {
      return desktopGioSettings().changed().connect([changed](const std::string& schema, const std::string& key) {
        if (schema == controls::DesktopSwitches::kInterface && key == "color-scheme") changed();
      });
    };
    // The Controls screen's Hide icons is the desktop's own key where it has one; True
    // Tone answers nothing, so its switch stays away.
    controls->readSwitch = [desk](ControlSwitch sw) -> std::optional<bool> {
      if (sw == ControlSwitch::desktopIcons && desk->desktopIconsAvailable()) return desk->desktopIconsHidden();
      return std::nullopt;
    };
    controls->writeSwitch = [desk](ControlSwitch sw, bool on) {
      return sw == ControlSwitch::desktopIcons && desk->setDesktopIconsHidden(on) && desk->desktopIconsHidden() == on;
    };
  }
  // Each page that lists the running apps makes its own model over the desktop.
  auto* appsWorkspace = &b.d.display->workspace();
  auto* liveLoop = &b.loop;
  // The apps' icons from their desktop entries, each read from the icon theme once.
  struct RunningIcons {
    std::optional<platform::IconTheme> theme;
    std::map<std::string, std::shared_ptr<const platform::RgbaPicture>> made;
  };
  auto runningIcons = std::make_shared<RunningIcons>();
  controls::RunningAppIcon iconOf = [appsWorkspace, runningIcons](const std::string& appID)
      -> std::shared_ptr<const platform::RgbaPicture> {
    const auto entry = appsWorkspace->appEntry(appID);
    if (!entry || entry->icon.empty()) return nullptr;
    if (const auto it = runningIcons->made.find(entry->icon); it != runningIcons->made.end()) return it->second;
    if (!runningIcons->theme) runningIcons->theme = platform::IconTheme::desktop(desktopGioSettings());
    std::shared_ptr<const platform::RgbaPicture> out;
    // Twice the 22-point tile, sharp on a doubled screen.
    if (auto picture = platform::appIconPicture(entry->icon, 44, *runningIcons->theme))
      out = std::make_shared<const platform::RgbaPicture>(std::move(*picture));
    runningIcons->made[entry->icon] = out;  // a miss is kept too: the disk is not asked again
    return out;
  };
  std::function<std::shared_ptr<controls::RunningAppsModel>()> makeApps = [appsWorkspace, liveLoop, iconOf] {
    return std::make_shared<controls::RunningAppsModel>(controls::liveRunningAppsActions(
        *appsWorkspace, *liveLoop, [](const std::string& l) { platform::Log::line(l); }, "/proc", iconOf));
  };
  seams.moduleBody = [inner = seams.moduleBody, feeds = seams.moduleFeeds, glanceSwitches, makeApps, liveLoop](
                         NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (tab == NotchTab::glances && feeds)
      return ui::View(GlancesPage{feeds->system, feeds->weather, feeds->power, glanceSwitches, makeApps, liveLoop});
    return inner ? inner(tab, vm) : std::nullopt;
  };
  seams.screen = [inner = seams.screen, controlsSeams, feeds = seams.moduleFeeds, recorders = b.recorders,
                  makeApps](WidgetKind kind) -> std::optional<ui::View> {
    if (kind == WidgetKind::controls) return ui::View(ControlsScreen{controlsSeams});
    if (kind == WidgetKind::system && feeds) return ui::View(SystemScreen{feeds->system, makeApps});
    if (kind == WidgetKind::batteries) return ui::View(BatteriesScreen{feeds, controlsSeams, {}});
    if (kind == WidgetKind::focus && feeds && feeds->timer) return ui::View(FocusScreen{feeds->timer, feeds->reminders, controlsSeams});
    if (recorders)
      if (auto page = recorders->page(kind)) return page;
    return inner ? inner(kind) : std::nullopt;
  };
  return makeApps;
}

}  // namespace halvo::app
