#include "app/ClipboardWiring.hpp"

#include "app/AppPlatform.hpp"
#include "features/clipboard/ClipboardManager.hpp"
#include "tiles/NotificationFollow.hpp"
#include "tiles/NotificationsScreen.hpp"
#include "tiles/NotificationsView.hpp"
#include "app/DesktopBuild.hpp"
#include "features/clipboard/screens/ClipboardScreen.hpp"
#include "kit/ShortcutBook.hpp"
#include "features/shelf/screens/ShelfActivity.hpp"
#include "activity/LiveActivityCoordinator.hpp"
#include "pager/PagerState.hpp"
#include "platform/DBus.hpp"
#include "platform/Paths.hpp"
#include "settings/store/SettingsStore.hpp"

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

std::shared_ptr<ClipboardManager> makeDesktopClipboard(platform::X11Display& display, platform::UserDefaults& defaults,
                                                       platform::RunLoop& loop, platform::Executor* background) {
  // The history keeps clipboard.json and ClipboardImages beside the shelf's list.
  auto history = std::make_shared<ClipboardManager>(display.pasteboard(), &defaults, loop.clock(),
                                                    platform::Paths::fromEnvironment().applicationSupport());
  history->later = [&loop](double seconds, std::function<void()> work) {
    return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                      std::move(work));
  };
  if (background)
    history->offMain = [background](std::function<void()> work) { background->post(std::move(work)); };
  history->backOnMain = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
  auto* workspace = &display.workspace();
  history->frontmostApp = [workspace]() -> std::optional<std::string> {
    if (auto id = workspace->frontmostIdentity(); id && !id->displayName.empty()) return id->displayName;
    if (auto app = workspace->frontmostApplication(); app && !app->name.empty()) return app->name;
    return std::nullopt;
  };
  return history;
}

std::function<void()> turnOnClipboardHistory(std::weak_ptr<SettingsStore> settings) {
  return [settings = std::move(settings)] {
    auto s = settings.lock();
    if (!s) return;
    s->set(Settings::clipboardHistory, true);
  };
}

void wireClipboardScreen(DesktopBuild& b, ShowShelfMenu showMenu) {
  auto& given = b.given;
  std::weak_ptr<LiveActivityCoordinator> fileActivities = given.activities;
  b.seams.screen = [inner = b.seams.screen, shortcuts = given.shortcuts, keyNames = given.keyNames,
                    clipboardFocus = given.clipboardFocus, clipboard = given.clipboard,
                    settings = std::weak_ptr<SettingsStore>(given.settings), fileActivities, showMenu,
                    clock = &b.loop.clock()](WidgetKind kind) -> std::optional<ui::View> {
    if (kind != WidgetKind::clipboard || !clipboard) return inner ? inner(kind) : std::nullopt;
    ClipboardScreen page;
    page.clipboard = clipboard;
    page.focus = clipboardFocus;
    page.keys = KeyNames::caps(shortcuts ? shortcuts->binding(Hotkey::clipboard) : defaultBinding(Hotkey::clipboard),
                               keyNames ? keyNames() : KeyNames::current());
    page.say = [](const std::string& text) { sayOnToasts(text, {}); };
    page.turnOn = turnOnClipboardHistory(settings);
    page.droppedOut = [fileActivities] {
      if (auto c = fileActivities.lock()) dismissFileActivities(*c);
    };
    page.showMenu = showMenu;
    page.now = [clock] { return clock->wallNow(); };
    return ui::View(page);
  };
}

void wireNotificationsSwitch(DesktopBuild& b) {
  auto mirrorSlot = b.mirrorSlot;
  b.mirrorActions = [mirrorSlot, settingsOf = std::weak_ptr<SettingsStore>(b.given.settings)] {
    auto turn = [settingsOf, mirrorSlot](bool on) {
      return [settingsOf, mirrorSlot, on] {
        if (auto s = settingsOf.lock()) {
          s->set(Settings::mirrorNotifications.key, platform::PlistValue(on));
        }
        if (auto f = mirrorSlot->follow.lock()) on ? f->start() : f->stop();
      };
    };
    return NotificationsActions{turn(true), turn(false)};
  };
  // Showing the page or the widget starts a mirror that is off while its setting is on; the
  // notch's notifications view also tries again a mirror that failed (start acts from off
  // and failed alone).
  auto startIfOn = [mirrorSlot, settingsOf = std::weak_ptr<SettingsStore>(b.given.settings)](bool alsoFailed) {
    auto s = settingsOf.lock();
    auto m = mirrorSlot->mirror.lock();
    if (!s || !m || !s->wrapped(Settings::mirrorNotifications)) return;
    if (!alsoFailed && m->state.peek().kind != NotificationMirror::State::Kind::off) return;
    if (auto f = mirrorSlot->follow.lock()) f->start();
  };
  b.startOffMirrorIfOn = [startIfOn] { startIfOn(false); };
  b.startMirrorIfOn = [startIfOn] { startIfOn(true); };
}

void wireNotificationsPages(DesktopBuild& b) {
  auto& seams = b.seams;
  auto* clock = &b.loop.clock();
  // The notifications page's switch: the setting first, then the mirror.
  auto mirrorPage = [mirrorSlot = b.mirrorSlot, mirrorActions = b.mirrorActions, clock,
                     startOffMirrorIfOn = b.startOffMirrorIfOn]() -> std::optional<ui::View> {
    auto mirror = mirrorSlot->mirror.lock();
    if (!mirror) return std::nullopt;
    NotificationsScreen page{mirror, mirrorActions(),
                             [clock] { return std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count(); },
                             startOffMirrorIfOn, nullptr};  // no hit map on this desktop
    return ui::View(page);
  };
  // The notifications tab's plainer view.
  auto mirrorView = [mirrorSlot = b.mirrorSlot, mirrorActions = b.mirrorActions,
                     startMirrorIfOn = b.startMirrorIfOn]() -> std::optional<ui::View> {
    auto mirror = mirrorSlot->mirror.lock();
    if (!mirror) return std::nullopt;
    return ui::View(NotificationsView{mirror, mirrorActions(), startMirrorIfOn});
  };
  seams.screen = [inner = seams.screen, mirrorPage](WidgetKind kind) -> std::optional<ui::View> {
    if (kind == WidgetKind::notifications)
      if (auto page = mirrorPage()) return page;
    return inner ? inner(kind) : std::nullopt;
  };
  seams.moduleBody = [inner = seams.moduleBody, mirrorView](
                         NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (tab == NotchTab::notifications)
      if (auto view = mirrorView()) return view;
    return inner ? inner(tab, vm) : std::nullopt;
  };
}

void followNotifications(DesktopBuild& b, platform::Workspace& workspace) {
  auto& d = b.d;
  auto& loop = b.loop;
  auto& feeds = b.seams.moduleFeeds;
  // The mirror watches the session bus on a connection of its own: a monitor sends nothing.
  if (feeds)
    d.notificationFollow = std::make_shared<NotificationFollow>(feeds->notifications, loop, [&loop] {
      return platform::DBus::connect(loop, platform::DBusBusKind::session);
    });
  if (feeds) *b.mirrorSlot = {feeds->notifications, d.notificationFollow};
  auto* desktopWorkspace = &workspace;
  // A notification's app icon: its desktop entry's, through the icon theme.
  if (feeds && feeds->notifications)
    feeds->notifications->iconLookup = [desktopWorkspace, icons = d.appIcons](const std::string& id)
        -> std::shared_ptr<const ui::ImageBitmap> {
      const auto entry = installedAppEntry(*desktopWorkspace, id);
      if (!entry || entry->icon.empty() || !icons) return nullptr;
      return icons->image(entry->icon);
    };
  // Its name: the desktop entry's, as the workspace gives it.
  if (feeds && feeds->notifications)
    feeds->notifications->nameLookup = [desktopWorkspace](const std::string& id) -> std::optional<std::string> {
      const auto entry = desktopWorkspace->appEntry(id);
      if (!entry || entry->name.empty()) return std::nullopt;
      return entry->name;
    };
}

void wireNotificationsWidget(DesktopBuild& b) {
  auto& seams = b.seams;
  seams.widgetContent = [inner = std::move(seams.widgetContent), mirrorSlot = b.mirrorSlot, mirrorActions = b.mirrorActions,
                         startOffMirrorIfOn = b.startOffMirrorIfOn, &loop = b.loop,
                         acts = b.given.withDevActs](WidgetKind kind, WidgetSize size) -> std::optional<ui::View> {
    if (kind == WidgetKind::notifications)
      if (auto mirror = mirrorSlot->mirror.lock())
        return ui::View(NotificationsWidget{size, mirror, mirrorActions(),
                                            [&loop] {
                                              return std::chrono::duration<double>(loop.clock().wallNow().time_since_epoch()).count();
                                            },
                                            startOffMirrorIfOn, nullptr});  // no hit map on this desktop
    auto face = inner ? inner(kind, size) : std::nullopt;
    if (face && acts) return acts(*face);
    return face;
  };
}

}  // namespace halvo::app
