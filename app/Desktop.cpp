#include "app/Desktop.hpp"

#include <algorithm>

#include "features/assistant/AskZeruziAbout.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "features/calendar/screens/CalendarScreen.hpp"
#include "features/calendar/screens/CalendarView.hpp"

#include "features/assistant/screens/ZeruziHooks.hpp"
#include "tiles/recorders/SiblingRecorders.hpp"
#include "features/siblings/ParloAutoRecord.hpp"
#include "features/system/camera_check/screens/CameraCheckViews.hpp"
#include "features/controls/RunningAppsLive.hpp"
#include "features/system/pages/GlancesPage.hpp"
#include "features/system/pages/SystemScreen.hpp"
#include "features/system/devices/AudioDevicesCard.hpp"
#include "features/system/devices/BatteryHealthCard.hpp"
#include "features/controls/DesktopSwitches.hpp"

#include "tiles/BluetoothView.hpp"
#include "tiles/FocusTile.hpp"

#include "app/PagerWiring.hpp"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <cstdlib>

#include "account/AccountSignIn.hpp"
#include "account/AccountSignInForm.hpp"
#include "onboarding/cards/SetupCard.hpp"
#include "app/AgentsWiring.hpp"
#include "app/AppDelegate.hpp"
#include "onboarding/cards/CodesCardGate.hpp"
#include "onboarding/cards/CodesCardNotice.hpp"
#include "desktop/CodesDesktopFiles.hpp"
#include "features/assistant/CopilotStore.hpp"
#include "onboarding/cards/FirstRunCard.hpp"
#include "onboarding/cards/PasswordsFirstRunLive.hpp"
#include "app/CodesScreenWiring.hpp"
#include "app/PasswordsScreenWiring.hpp"
#include "passwords/models/PasswordsModel.hpp"
#include "settings/store/SettingsStore.hpp"
#include "desktop/CaptureService.hpp"
#include "desktop/ScreenshotTaker.hpp"
#include "desktop/SharedHelpers.hpp"
#include "app/StageFeeds.hpp"
#include "app/ZeruziWiring.hpp"
#include "features/assistant/PrompterPresenter.hpp"
#include "pager/WidgetKind.hpp"
#include "features/focus/FocusActivity.hpp"
#include "platform/SoundPlayer.hpp"
#include "app/WidgetsWiring.hpp"
#include "onboarding/cards/FirstRunLive.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"
#include "notch/faces/FileIcons.hpp"
#include "notch/NotchWindow.hpp"
#include "notch/SnapGlassOverlay.hpp"
#include "notch/SnapPicker.hpp"
#include "notch/WindowSnapper.hpp"
#include "notch/NotchOpeners.hpp"
#include "activity/LiveActivityCoordinator.hpp"
#include "notch/faces/FileDrag.hpp"
#include "features/agents/TerminalJumper.hpp"
#include "platform/WorkerPool.hpp"
#include "tiles/music/StageTiles.hpp"
#include "tiles/recorders/RecorderTransports.hpp"
#include "codes/CodesModel.hpp"
#include "codes/CodesModelSeams.hpp"
#include "codes/CodesSyncScreenModel.hpp"
#include "kit/style/BackdropMeter.hpp"
#include "platform/DesktopSettings.hpp"
#include "features/clipboard/ClipboardManager.hpp"
#include "features/clipboard/screens/ClipboardScreen.hpp"
#include "tiles/NotificationFollow.hpp"
#include "tiles/NotificationsScreen.hpp"
#include "tiles/NotificationsView.hpp"
#include "features/controls/Shortcuts.hpp"
#include "widgets/planner/FocusScreen.hpp"
#include "widgets/planner/TimerTabView.hpp"
#include "widgets/system/BatteriesScreen.hpp"
#include "widgets/system/ControlsScreen.hpp"
#include "widgets/system/QuickTogglesPage.hpp"
#include "desktop/ShelfDesktop.hpp"
#include "app/TodoPageWiring.hpp"
#include "features/jot/AddMeetingForm.hpp"
#include "features/jot/JotModules.hpp"
#include "features/notes/RemindersStore.hpp"
#include "features/notes/screens/NotesScreen.hpp"
#include "cloud/CloudDesktop.hpp"
#include "drop/store/DropStore.hpp"
#include "features/shelf/screens/DropShelfMenu.hpp"
#include "features/shelf/ShelfDesk.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "features/shelf/screens/ShelfActivity.hpp"
#include "features/shelf/screens/ShelfScreen.hpp"
#include "features/shelf/screens/ShelfView.hpp"
#include "notch/DesktopNotchServices.hpp"
#include "notch/FirstRunSession.hpp"
#include "notch/NoticeCard.hpp"
#include "notch/TourSession.hpp"
#include "notch/agents/AgentCards.hpp"
#include "pager/PagerState.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/Trash.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Result.hpp"

namespace halvo::app {

namespace {

// A premultiplied ARGB icon as the shelf's premultiplied RGBA rows.
ShelfManager::Picture shelfPictureOf(const ui::ImageBitmap& icon) {
  platform::RgbaPicture out;
  out.width = icon.width;
  out.height = icon.height;
  out.rgba.reserve(icon.pixels.size() * 4);
  for (std::uint32_t p : icon.pixels) {
    out.rgba.push_back(std::uint8_t(p >> 16));
    out.rgba.push_back(std::uint8_t(p >> 8));
    out.rgba.push_back(std::uint8_t(p));
    out.rgba.push_back(std::uint8_t(p >> 24));
  }
  return std::make_shared<const platform::RgbaPicture>(std::move(out));
}

// The first run's and the setup card's Connect keep the team's rules and tell the monitor,
// as the settings switch does.
AgentSwitchTies agentSwitchTies(AgentsWiring* agents) {
  if (!agents) return {};
  return {[agents] { return agents->monitor().teamPolicy; }, [agents] { agents->monitor().hooksChanged(); }};
}
}  // namespace

std::shared_ptr<PermissionGuide> makePermissionGuide(platform::RunLoop& loop, platform::UserDefaults& defaults,
                                                     std::shared_ptr<std::weak_ptr<WindowSnapper>> snapper,
                                                     std::function<void()> quit) {
  return std::make_shared<PermissionGuide>(
      PermissionGrantMemory{defaults},
      livePermissionHooks(
          [snapper](PermissionKind kind) {
            auto s = snapper->lock();
            if (kind == PermissionKind::accessibility) return !s || s->accessibilityTrusted();
            return kind == PermissionKind::screenRecording || kind == PermissionKind::fullDisk;
          },
          loop, std::move(quit), [] { return isLiveApp.load(); }),
      [](const std::string& line) { platform::Log::line(line); }, isLiveApp.load());
}

platform::Result<Desktop, platform::X11OpenError> openDesktop(platform::RunLoop& loop, platform::UserDefaults& defaults,
                                                             LiveCodesCardGate& codesCard,
                                               DesktopServices given) {
  platform::X11Options options;
  if (const char* notch = std::getenv("HALVO_SIMULATED_NOTCH")) {
    if (auto n = platform::SimulatedNotch::fromString(notch)) options.notch = *n;
    else platform::Log::notice("App", "HALVO_SIMULATED_NOTCH is not of the form 200x32 or 200x32@output; no notch is simulated");
  }
  auto display = platform::X11Display::open(loop, options);
  if (!display) return std::unexpected(display.error());
  Desktop d;
  d.display = std::move(*display);
  if (!given.background) d.ownWork = std::make_unique<platform::WorkerPool>(2);
  platform::Executor& offLoop = given.background ? *given.background : *d.ownWork;
  if (!given.shelf) {
    given.shelf = std::make_shared<ShelfManager>(appSupportFolder(platform::Paths::fromEnvironment()), loop.clock());
    // The shelf's pictures are made off the main thread (none given: on the loop); each
    // answer comes back on the loop.
    platform::Executor* pictureWork = given.background ? given.background : &loop;
    given.shelf->pictures = [&loop, pictureWork](const std::string& path, int width, int height,
                                                 std::function<void(ShelfManager::Picture)> answer) {
      pictureWork->post([&loop, path, width, height, answer = std::move(answer)]() mutable {
        auto made = platform::pictureThumbnail(path, width, height);
        ShelfManager::Picture picture;
        if (made) picture = std::make_shared<const platform::RgbaPicture>(std::move(*made));
        // No picture of its own: the file's icon, as the file manager shows it, square in the box.
        if (!picture)
          if (auto icon = readDesktopFileIcon(path, std::min(width, height))) picture = shelfPictureOf(*icon);
        loop.post([answer = std::move(answer), picture] { answer(picture); });
      });
    };
  }
  if (!given.clipboard) {
    // The history keeps clipboard.json and ClipboardImages beside the shelf's list.
    auto history = std::make_shared<ClipboardManager>(d.display->pasteboard(), &defaults, loop.clock(),
                                                      appSupportFolder(platform::Paths::fromEnvironment()));
    history->later = [&loop](double seconds, std::function<void()> work) {
      return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                        std::move(work));
    };
    if (auto* background = given.background)
      history->offMain = [background](std::function<void()> work) { background->post(std::move(work)); };
    history->backOnMain = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
    auto* workspace = &d.display->workspace();
    history->frontmostApp = [workspace]() -> std::optional<std::string> {
      if (auto id = workspace->frontmostIdentity(); id && !id->displayName.empty()) return id->displayName;
      if (auto app = workspace->frontmostApplication(); app && !app->name.empty()) return app->name;
      return std::nullopt;
    };
    const auto home = platform::Paths::halvoHome();
    history->trashHome = home ? *home / "share" : platform::xdgDataHome();
    given.clipboard = std::move(history);
  }
  {
    // Saves wait on the loop's clock; the expiry sweep waits for its calendar moment, so time
    // asleep counts and setting the system clock moves it. The keep choice is read at each use.
    auto& shelf = *given.shelf;
    if (!shelf.later)
      shelf.later = [&loop](double seconds, std::function<void()> work) {
        return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                          std::move(work));
      };
    if (!shelf.atWall)
      shelf.atWall = [&loop](platform::Clock::WallTime when, std::function<void()> work) {
        return loop.atWall(when, std::move(work));
      };
    if (shelf.trashHome.empty()) {
      const auto home = platform::Paths::halvoHome();
      shelf.trashHome = home ? *home / "share" : platform::xdgDataHome();
    }
    std::weak_ptr<SettingsStore> keepFrom = given.settings;
    if (!shelf.keep)
      shelf.keep = [keepFrom] {
        auto s = keepFrom.lock();
        return s ? s->shelfKeep() : ShelfKeep::forever;
      };
    if (!shelf.autoScreenshots)
      shelf.autoScreenshots = [keepFrom] {
        auto s = keepFrom.lock();
        return !s || s->wrapped(Settings::autoShelfScreenshots);
      };
    if (!shelf.screenshotFlash)
      shelf.screenshotFlash = [keepFrom] {
        auto s = keepFrom.lock();
        return !s || s->wrapped(Settings::screenshotFlash);
      };
    if (!shelf.pasteboard) {
      shelf.pasteboard = &d.display->pasteboard();
      std::weak_ptr<ClipboardManager> history = given.clipboard;
      auto* pasteboard = shelf.pasteboard;
      shelf.afterPasteboardWrite = [history, pasteboard] {
        if (auto h = history.lock()) h->changeCount = pasteboard->changeCount();
      };
    }
  }
  d.shelf = given.shelf;
  d.clipboard = given.clipboard;
  // The backdrop behind glass and toasts: this desktop's picture and windows.
  static platform::GioDesktopSettings desktopSettings;
  installDesktopBackdrop(d.display->screens(), d.display->workspace(), desktopSettings, loop,
                         given.background ? *given.background : static_cast<platform::Executor&>(loop), [] {
    return desktopSettings.string("org.gnome.desktop.interface", "color-scheme") == "prefer-dark";
  });
  d.appIcons = std::make_shared<AppIconImages>([] { return platform::IconTheme::desktop(desktopSettings); });
  d.modes = std::make_shared<ModeStore>(defaults);
  d.grid = std::make_shared<HomeGridStore>(defaults, d.modes->modes.peek());
  d.spaces = std::make_unique<SpacesStore>(defaults, *d.modes, [](const std::string& line) { platform::Log::line(line); });
  auto& gate = codesCard;
  SpacesStore* spaces = d.spaces.get();
  gate.setSpaces([spaces](const NotchViewModel&) { return spaces; });
  auto services = desktopNotchServices(*d.display, defaults, d.grid, d.modes);
  d.appActivations = std::make_unique<WindowQueries::AppActivationWatcher>(d.display->workspace(),
                                                                            static_cast<int>(::getpid()));
  services.appActivations = d.appActivations.get();
  PagerSeams seams;
  seams.swipeDirection = [settingsOf = std::weak_ptr<SettingsStore>(given.settings)] {
    auto s = settingsOf.lock();
    return s ? s->swipeDirection() : PageSwipeDirection::natural;
  };
  std::shared_ptr<std::function<void()>> closeOpenPanels;
  // The notifications mirror and its follower, once the stage's feeds are made, for the page.
  struct MirrorSlot {
    std::weak_ptr<NotificationMirror> mirror;
    std::weak_ptr<NotificationFollow> follow;
  };
  auto mirrorSlot = std::make_shared<MirrorSlot>();
  // The notifications surfaces' switch: the setting first, then the mirror.
  auto mirrorActions = [mirrorSlot, settingsOf = std::weak_ptr<SettingsStore>(given.settings)] {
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
  // Showing a notifications surface starts a mirror whose setting is on.
  auto startMirrorIfOn = [mirrorSlot, settingsOf = std::weak_ptr<SettingsStore>(given.settings)] {
    auto s = settingsOf.lock();
    auto m = mirrorSlot->mirror.lock();
    if (!s || !m || !s->wrapped(Settings::mirrorNotifications)) return;
    if (m->state.peek().kind != NotificationMirror::State::Kind::off) return;
    if (auto f = mirrorSlot->follow.lock()) f->start();
  };
  // The Parlo feed, once the stage's feeds are made, for the calendar page's recorder door.
  auto parloSlot = std::make_shared<std::weak_ptr<ParloRecMonitor>>();
  if (given.reduceMotion) services.reduceMotion = given.reduceMotion;
  services.increasedContrast = given.increasedContrast;
  services.reduceTransparency = given.reduceTransparency;
  seams.reduceMotion = services.reduceMotion;
  seams.screen = given.screen;
  seams.moduleBody = given.moduleBody;
  // The capture service: its screenshots land on the shelf from its own folder.
  {
    auto* screens = d.display.get();
    d.capture = std::make_shared<CaptureService>([screens] { return &screens->screenCapture(); }, given.shelf,
                                                 capturesFolder(platform::Paths::fromEnvironment()), loop);
    d.capture->picker = [screens] { return &screens->windowPicker(); };
    const char* grabbed = std::getenv("DISPLAY");
    d.capture->startRecorder = app::ffmpegRecorder(loop, grabbed ? grabbed : ":0");
    d.capture->coordinator = given.activities;
    CaptureService::handleActivity(d.capture);
    seams.capture = d.capture;
    std::weak_ptr<CaptureService> capture = d.capture;
    auto take = [capture](bool interactive) {
      if (auto c = capture.lock()) {
        c->problem.set(std::nullopt);
        c->takeScreenshot(interactive);
      }
    };
    auto record = [capture] {
      if (auto c = capture.lock()) c->startRecording();
    };
    auto recording = [capture] {
      auto c = capture.lock();
      return c && c->isRecording.get();
    };
    // The shelf's page, as the shelf tab's body (its Screenshot closes the panel first) and
    // as the shelf widget's screen.
    std::weak_ptr<SettingsStore> settings = given.settings;
    auto automatic = [settings] {
      auto s = settings.lock();
      return !s || s->wrapped(Settings::autoShelfScreenshots);
    };
    auto shelf = given.shelf;
    auto clipboard = given.clipboard;
    auto* clock = &loop.clock();
    auto now = [clock] { return clock->wallNow(); };
    // The calendar page over the process's meetings model: each page on screen makes its own
    // state (view, form, picked day), read from the stored choice when it is mounted.
    std::function<std::shared_ptr<CalendarScreenModel>()> calendarPage;
    std::function<bool()> recorderInstalled;
    // Each calendar module view makes its own state with this, set up below.
    std::function<std::shared_ptr<CalendarViewModel>()> calendarModule;
    if (given.meetings) {
      auto wallNow = [clock] { return std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count(); };
      // The recorder door shows while Parlo is installed (its feed is made with the stage's feeds below).
      recorderInstalled = [slot = parloSlot] {
        auto feed = slot->lock();
        return feed && feed->installed && feed->installed();
      };
      calendarPage = [meetings = given.meetings, wallNow, defaults = &defaults, recorderInstalled] {
        auto page = std::make_shared<CalendarScreenModel>(meetings, wallNow, defaults);
        page->recorderInstalled = recorderInstalled;
        return page;
      };
      calendarModule = [meetings = given.meetings, wallNow, defaults = &defaults] {
        return std::make_shared<CalendarViewModel>(meetings, wallNow, defaults);
      };
    }
    // The to-do page over the process's reminders store; each page is new, the segment chosen
    // last is the process's.
    std::function<std::shared_ptr<RemindersScreenBody>()> todoPage;
    if (given.reminders)
      todoPage = [page = TodoPageGiven{given.reminders, given.settings, given.todoFocus, spaces, &d.display->pasteboard(),
                                       &d.display->workspace(), services.reduceMotion, given.activities,
                                       &d.display->pointer(), std::make_shared<std::optional<RemindersStore::SmartList>>()},
                  &loop] { return makeTodoPage(page, loop); };
    // The Shelf page acts through the one desk of this shelf.
    auto desk = shelf ? std::make_shared<ShelfDesk>(shelf, clipboard) : nullptr;
    if (desk) {
      if (auto* background = given.background)
        desk->offMain = [background](std::function<void()> work) { background->post(std::move(work)); };
      desk->backOnMain = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
      auto* workspace = &d.display->workspace();
      desk->openFile = [workspace](const std::filesystem::path& file) { return workspace->open(file.string()); };
      auto* pasteboard = &d.display->pasteboard();
      desk->copyFiles = [pasteboard](const std::vector<std::filesystem::path>& files) {
        std::vector<platform::PasteboardItem> out;
        for (const auto& f : files)
          if (auto url = fileURLOfPath(f.string())) out.push_back(platform::PasteboardItem::fileURL(*url));
        pasteboard->clearContents();
        return pasteboard->writeObjects(out);
      };
      desk->pasteboardChangeCount = [pasteboard] { return pasteboard->changeCount(); };
      desk->shareDoors = PrepareToShare::liveDoors();
      // No Storage settings pane here: the file manager opens the folder the zips are made in.
      desk->openStorage = [workspace, drops = shelf->dropsFolder()] { (void)workspace->open(drops.string()); };
      d.shelfDesktop = std::make_shared<ShelfDesktop>(ShelfDesktop::Deps{&loop, &d.display->windows(), &d.display->pointer(),
                                                                          workspace, given.sessionBus, &d.display->screens()});
      d.shelfDesktop->bind(*desk);
      d.shelfDesk = desk;
    }
    ShowShelfMenu showMenu = d.shelfDesktop ? d.shelfDesktop->menus() : ShowShelfMenu{};
    // A tile's "Send to": the people and groups Drop sent to lately, and "Copy link".
    auto sendTo = [dropOf = given.drop, &loop](const std::vector<std::filesystem::path>& files) -> std::optional<ShelfMenuItem> {
      DropStore* store = dropOf ? dropOf() : nullptr;
      if (!store) return std::nullopt;
      return DropShelfMenu::items(files, *store, DropShelfMenu::startOnMain(loop));
    };
    std::weak_ptr<LiveActivityCoordinator> fileActivities = given.activities;
    auto notesFiles = std::make_shared<CloudDesktop>(CloudDesktop::Deps{
        given.sessionBus, [files = &d.display->workspace()](const std::string& url) { return files->open(url); },
        [](const std::string& line) { platform::Log::line(line); }, {}});
    // The notifications page's switch: the setting first, then the mirror.
    auto mirrorPage = [mirrorSlot, mirrorActions, clock, startMirrorIfOn]() -> std::optional<ui::View> {
      auto mirror = mirrorSlot->mirror.lock();
      if (!mirror) return std::nullopt;
      NotificationsScreen page{mirror, mirrorActions(),
                               [clock] { return std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count(); },
                               startMirrorIfOn, nullptr};  // no hit map on this desktop
      return ui::View(page);
    };
    // The notifications tab's plainer view.
    auto mirrorView = [mirrorSlot, mirrorActions, startMirrorIfOn]() -> std::optional<ui::View> {
      auto mirror = mirrorSlot->mirror.lock();
      if (!mirror) return std::nullopt;
      return ui::View(NotificationsView{mirror, mirrorActions(), startMirrorIfOn});
    };
    seams.screen = [inner = given.screen, notesFiles, shortcuts = given.shortcuts, keyNames = given.keyNames, clipboardFocus = given.clipboardFocus, shelf, clipboard, settings, automatic, mirrorPage, desk, take, record, recording,
                    fileActivities, calendarPage, todoPage, showMenu, sendTo, notes = given.quickNotes,
                    notesMirror = given.notesMirror, notesMirrorFolder = given.notesMirrorFolder,
                    pasteboard = &d.display->pasteboard(), clock, jotMode = given.jotMode](WidgetKind kind) -> std::optional<ui::View> {
      if (kind == WidgetKind::shelf) {
        ShelfScreen page;
        page.shelf = shelf;
        page.clipboard = clipboard;
        page.desk = desk;
        page.autoScreenshots = automatic;
        page.screenshot = take;  // the page closes its own panel first
        page.record = record;
        page.isRecording = recording;
        page.say = [](const std::string& text) { sayOnToasts(text, {}); };
        page.droppedOut = [fileActivities] {
          if (auto c = fileActivities.lock()) dismissFileActivities(*c);
        };
        page.showMenu = showMenu;
        page.sendTo = sendTo;
        return ui::View(page);
      }
      if (kind == WidgetKind::clipboard && clipboard) {
        ClipboardScreen page;
        page.clipboard = clipboard;
        page.focus = clipboardFocus;
        page.keys = KeyNames::caps(shortcuts ? shortcuts->binding(Hotkey::clipboard) : defaultBinding(Hotkey::clipboard),
                                   keyNames ? keyNames() : KeyNames::current());
        page.say = [](const std::string& text) { sayOnToasts(text, {}); };
        page.turnOn = [settings] {
          auto s = settings.lock();
          if (!s) return;
          s->set(Settings::clipboardHistory, true);
        };
        page.droppedOut = [fileActivities] {
          if (auto c = fileActivities.lock()) dismissFileActivities(*c);
        };
        page.showMenu = showMenu;
        page.now = [clock] { return clock->wallNow(); };
        return ui::View(page);
      }
      if (kind == WidgetKind::notifications)
        if (auto page = mirrorPage()) return page;
      if (kind == WidgetKind::calendar && calendarPage) return ui::View(CalendarScreen{nullptr, calendarPage});
      if (kind == WidgetKind::reminders && todoPage) return ui::View(RemindersScreen{nullptr, todoPage});
      if (kind == WidgetKind::notes && notes)
        return ui::View(NotesScreen{notes,
                                    [clock] { return std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count(); },
                                    [pasteboard](const std::string& text) {
                                      pasteboard->clearContents();
                                      const std::vector<platform::PasteboardItem> items{platform::PasteboardItem::text(text)};
                                      return pasteboard->writeObjects(items);
                                    },
                                    [](const std::string& text) { sayOnToasts(text, {}); }, jotMode,
                                    // Shown selected in the file manager (its folder opens when none answers).
                                    [notesFiles](const std::filesystem::path& path) { notesFiles->reveal(path); },
                                    notesMirrorFolder, notesMirror, platform::Paths::homeFolder().string(), {},
                                    shortcuts});
      return inner ? inner(kind) : std::nullopt;
    };
    // The notes and todo tabs' bodies: the notes and tasks segments over the shared stores.
    const JotModules jotModules = makeJotModules(
        {given.quickNotes, given.jotMode, given.notesMirror, given.notesMirrorFolder,
         [notesFiles](const std::filesystem::path& path) { notesFiles->reveal(path); }, given.reminders, given.todoFocus,
         &d.display->pasteboard(), given.meetings, recorderInstalled},
        loop);
    if (calendarModule) {
      calendarModule = [make = std::move(calendarModule), upcoming = jotModules.meetings] {
        auto module = make();
        module->upcoming = upcoming;
        // The month adds and edits with the meetings segment's form, the link field shown.
        module->meetingForm = [page = std::weak_ptr<CalendarScreenModel>(module->page())](
                                  const std::optional<MeetingManager::EventInfo>& initial, double start,
                                  CalendarViewModel::FormAdd onAdd) {
          AddMeetingForm form;
          form.initial = initial;
          form.suggestedStart = start;
          form.showsLink = true;
          form.now = [page] {
            auto p = page.lock();
            return p ? p->now() : 0.0;
          };
          form.onAdd = std::move(onAdd);
          return ui::View(form);
        };
        return module;
      };
    }
    // The calendar tab's body is the calendar module: the meetings list or the month.
    seams.moduleBody = [inner = given.moduleBody, shelf, clipboard, desk, automatic, now, take, record, recording,
                        calendarModule, showMenu, mirrorView, jotModules](
                           NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
      if (auto jotBody = jotModules.body(tab)) return jotBody;
      if (tab == NotchTab::notifications)
        if (auto view = mirrorView()) return view;
      if (tab == NotchTab::calendar && calendarModule) return ui::View(CalendarView{calendarModule});
      if (tab != NotchTab::shelf) return inner ? inner(tab, vm) : std::nullopt;
      std::weak_ptr<NotchViewModel> weakVm = vm;
      ShelfView page;
      page.shelf = shelf;
      page.clipboard = clipboard;
      page.desk = desk;
      page.closePanel = [weakVm] {
        if (auto v = weakVm.lock()) v->close();
      };
      page.screenshot = take;
      page.record = record;
      page.isRecording = recording;
      page.autoScreenshots = automatic;
      page.now = now;
      page.showMenu = showMenu;
      return ui::View(page);
    };
  }
  seams.detachedDefaults = [&loop] {
    return platform::UserDefaults::standard(platform::Paths::fromEnvironment(), loop, SpacesStore::kDetachedDomain);
  };
  if (auto store = given.settings) {
    std::weak_ptr<SettingsStore> weakStore = store;
    seams.keepAwake = [weakStore] { auto s = weakStore.lock(); return s && s->wrapped(Settings::keepAwake); };
    seams.setKeepAwake = [weakStore](bool on) { if (auto s = weakStore.lock()) s->setWrapped(Settings::keepAwake, on); };
  }
  // The widgets that exist draw themselves on their page plates: the codes widget, whose
  // buttons open the codes page first.
  // One focus timer for every notch's stage, on the loop's wall clock (the readings' time).
  {
    TimerManager::Sources timer{[&loop] { return std::chrono::duration<double>(loop.clock().wallNow().time_since_epoch()).count(); },
                                &loop};
    // The freedesktop theme's completion sound stands for the end-of-part chime.
    if (auto* sounds = given.sounds)
      timer.chime = [sounds] {
        if (isLiveApp) sounds->play("complete");
      };
    seams.focusTimer = std::make_shared<TimerManager>(std::move(timer));
  }
  if (given.activities) d.focusActivity = std::make_shared<FocusActivity>(seams.focusTimer, given.activities);
  {
    StageFeedsGiven feeds;
    feeds.timer = seams.focusTimer;
    feeds.agents = given.agents ? given.agents->sharedMonitor() : nullptr;
    feeds.music = given.musicReading;
    feeds.loop = &loop;
    auto* desktopWorkspace = &d.display->workspace();
    seams.runningApps = [desktopWorkspace] {
      return ModeApps::running([desktopWorkspace] { return runningAppCandidates(*desktopWorkspace); });
    };
    seams.appsChanged = [desktopWorkspace](std::function<void()> changed) {
      return desktopWorkspace->applicationsChanged().connect(std::move(changed));
    };
    seams.installedApp = [desktopWorkspace](const std::string& id) { return installedAppEntry(*desktopWorkspace, id); };
    seams.appIcon = AppIconImages::source(d.appIcons);
    feeds.openURL = [desktopWorkspace](const std::string& url) { desktopWorkspace->open(url); };
    feeds.meetings = given.meetings;
    feeds.reminders = given.reminders;
    feeds.quickNotes = given.quickNotes;
    feeds.audio = given.audio;
    feeds.isLive = [] { return isLiveApp.load(); };
    // The desktop's settings are written through its settings service on the session bus:
    // without one the switches read off (and no bus is started on their behalf).
    if (given.sessionBus) feeds.desktopSettings = &desktopSettings;
    feeds.systemBus = given.systemBus;
    feeds.sessionBus = given.sessionBus;
    feeds.shelf = given.shelf;
    feeds.clipboard = given.clipboard;
    feeds.hosts = given.hosts;
    // A session's terminal comes forward through the program's one jump queue; a desktop
    // opened without one (in tests) makes its own, its window raised on the loop.
    std::shared_ptr<TerminalJumperQueue> ownJumper;
    if (!given.terminalJumps) {
      TerminalJumper::Seams jumps;
      jumps.tmuxPath = [] { return TerminalJumper::findTmux(); };
      jumps.activate = [desktopWorkspace, &loop](int pid) {
        if (!TerminalJumper::processRuns(pid)) return false;  // said as "is not running"
        loop.post([desktopWorkspace, pid] { desktopWorkspace->activate(pid); });
        return true;
      };
      jumps.log = [](const std::string& line) { platform::Log::line(line); };
      ownJumper = std::make_shared<TerminalJumperQueue>(std::move(jumps), offLoop);
    }
    feeds.jumpToSession = [ownJumper, jumper = given.terminalJumps ? given.terminalJumps : ownJumper.get()](
                              const AgentSession& session) {
      if (session.termTarget) jumper->jump(*session.termTarget);
    };
    feeds.background = given.background;
    // The batteries' connect and low notices on the closed notch.
    if (std::weak_ptr<LiveActivityCoordinator> coordinator = given.activities; !coordinator.expired()) {
      feeds.postDeviceActivity = [coordinator](const DeviceBatteryManager::Activity& a) {
        if (auto c = coordinator.lock()) c->post(deviceLiveActivity(a));
      };
      feeds.endDeviceActivity = [coordinator](const std::string& id) {
        if (auto c = coordinator.lock()) c->end(id, false);
      };
    }
    feeds.weather = given.weather;
    feeds.activities = given.activities;
    feeds.autoRecordArmed = [&defaults] { return ParloAutoRecord::armedSetting(defaults); };
    seams.moduleFeeds = makeStageFeeds(std::move(feeds));
    if (seams.moduleFeeds) *parloSlot = seams.moduleFeeds->parloRec;
    if (seams.moduleFeeds) d.deviceBatteries = seams.moduleFeeds->deviceBattery;
    if (seams.moduleFeeds) d.power = seams.moduleFeeds->power;
    if (seams.moduleFeeds) d.vidloRec = seams.moduleFeeds->vidloRec, d.parloRec = seams.moduleFeeds->parloRec;
    if (seams.moduleFeeds) d.hosts = seams.moduleFeeds->hosts;
    // The mirror watches the session bus on a connection of its own: a monitor sends nothing.
    if (seams.moduleFeeds)
      d.notificationFollow = std::make_shared<NotificationFollow>(seams.moduleFeeds->notifications, loop, [&loop] {
        return platform::DBus::connect(loop, platform::DBusBusKind::session);
      });
    if (seams.moduleFeeds) *mirrorSlot = {seams.moduleFeeds->notifications, d.notificationFollow};
    // A notification's app icon: its desktop entry's, through the icon theme.
    if (seams.moduleFeeds && seams.moduleFeeds->notifications)
      seams.moduleFeeds->notifications->iconLookup = [desktopWorkspace, icons = d.appIcons](const std::string& id)
          -> std::shared_ptr<const ui::ImageBitmap> {
        const auto entry = installedAppEntry(*desktopWorkspace, id);
        if (!entry || entry->icon.empty() || !icons) return nullptr;
        return icons->image(entry->icon);
      };
    // Its name: the desktop entry's, as the workspace gives it.
    if (seams.moduleFeeds && seams.moduleFeeds->notifications)
      seams.moduleFeeds->notifications->nameLookup = [desktopWorkspace](const std::string& id) -> std::optional<std::string> {
        const auto entry = desktopWorkspace->appEntry(id);
        if (!entry || entry->name.empty()) return std::nullopt;
        return entry->name;
      };
    // The assistant's one context store: the Zeruzi tile's and the drop bay's.
    if (seams.moduleFeeds) services.copilot = seams.moduleFeeds->copilot;
    if (seams.moduleFeeds) d.copilot = seams.moduleFeeds->copilot;
  }
  // The assistant's session asks the zeruzi tool; its widget's screen shows the session.
  // The notches, once made: the assistant's file panel pins the open one.
  auto zeruziNotches = std::make_shared<std::weak_ptr<WindowManager>>();
  std::shared_ptr<ZeruziWiring> zeruziForWidget;
  std::weak_ptr<PrompterPresenter> zeruziPrompter;
  if (seams.moduleFeeds && seams.moduleFeeds->zeruzi) {
    if (!closeOpenPanels) closeOpenPanels = std::make_shared<std::function<void()>>();
    // Kept by the screen seam, which the notches hold: it goes with them, before the display.
    ZeruziWiring::Desk zeruziDesk;
    zeruziDesk.windows = d.display ? &d.display->windows() : nullptr;
    zeruziDesk.screens = d.display ? &d.display->screens() : nullptr;
    zeruziDesk.pointer = d.display ? &d.display->pointer() : nullptr;
    zeruziDesk.closePanels = closeOpenPanels;
    zeruziDesk.pasteboard = d.display ? &d.display->pasteboard() : nullptr;
    zeruziDesk.defaults = &defaults;
    zeruziDesk.scriptsFile = appSupportFolder(platform::Paths::fromEnvironment()) / "prompter-scripts.json";
    if (d.display) {
      auto* workspace = &d.display->workspace();
      zeruziDesk.openURL = [workspace](const std::string& url) { (void)workspace->open(url); };
      // The desktop's open panel; the open notch stays open while it is up.
      LiveCodesDesktopFiles::Deps files;
      files.loop = &loop;
      files.bus = given.sessionBus;
      files.work = given.background;
      files.log = [](const std::string& l) { platform::Log::line(l); };
      files.parentWindow = [] { return codesPortalParent(codesPanelWindowHook() ? codesPanelWindowHook()() : std::nullopt); };
      files.logName = "Halvo Zeruzi";
      auto chooser = std::make_shared<LiveCodesDesktopFiles>(std::move(files));
      zeruziDesk.chooseFiles = [chooser, notches = zeruziNotches](ZeruziWiring::Desk::Chosen done) {
        auto n = notches->lock();
        auto c = n ? n->openController() : nullptr;
        std::shared_ptr<NotchViewModel> vm = c ? c->vm() : nullptr;
        const bool pinned = vm && vm->pinnedOpen.peek();
        if (vm) vm->pinnedOpen.set(true);
        CodesFileFilter documents{"Documents", {}};
        for (auto ext : kCopilotPickExtensions) documents.patterns.push_back("*." + std::string(ext));
        for (auto type : kCopilotPickMediaTypes) documents.mimeTypes.emplace_back(type);
        chooser->chooseFiles(
            std::string(kCopilotPickMessage), std::string(kCopilotPickButton),
            [vm, pinned, done](std::vector<std::filesystem::path> chosen) {
              if (vm) vm->pinnedOpen.set(pinned);
              done(std::move(chosen));
            },
            {std::move(documents)});
      };
    }
    // The answer's widgets open on the notch that shows the assistant's screen.
    zeruziDesk.openerHere = [notches = zeruziNotches]() -> std::function<void(const std::string&)> {
      auto n = notches->lock();
      if (!n) return nullptr;
      std::shared_ptr<NotchViewModel> showing;
      for (const auto& vm : n->allViewModels()())
        if (vm->shellSurface() == ShellSurface::screen(WidgetKind::zeruzi)) showing = vm;
      if (!showing) return nullptr;
      return [weak = std::weak_ptr<NotchViewModel>(showing)](const std::string& id) {
        auto vm = weak.lock();
        const auto kind = widgetKindFromString(id);
        if (vm && kind) (void)vm->openTab(*kind);
      };
    };
    zeruziDesk.activities = given.activities;
    if (auto* agents = given.agents)
      zeruziDesk.usage = [agents] {
        (void)agents->monitor().revision();  // read, so the screen draws again when it changes
        return agents->monitor().usage();
      };
    auto zeruziWiring = std::make_shared<ZeruziWiring>(
        loop, offLoop, seams.moduleFeeds->zeruzi, seams.moduleFeeds->copilot,
        ZeruziWiring::Stores{given.reminders, given.quickNotes, given.meetings}, std::move(zeruziDesk));
    zeruziPrompter = zeruziWiring->prompter();
    zeruziForWidget = zeruziWiring;
    d.startListening = [weak = std::weak_ptr<ZeruziWiring>(zeruziWiring)] {
      if (auto w = weak.lock()) w->startListening();
    };
    seams.screen = [inner = seams.screen, zeruzi = zeruziWiring](WidgetKind kind) -> std::optional<ui::View> {
      if (kind == WidgetKind::zeruzi) return zeruzi->screen();
      return inner ? inner(kind) : std::nullopt;
    };
    // Both assistant tabs show the assistant's page; its Go covert and Present close its own notch.
    seams.moduleBody = [inner = seams.moduleBody, zeruzi = zeruziWiring, reduce = services.reduceMotion](
                           NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
      if (tab != NotchTab::quickAI && tab != NotchTab::prompter) return inner ? inner(tab, vm) : std::nullopt;
      std::function<void()> close;
      if (vm)
        close = [weak = std::weak_ptr<NotchViewModel>(vm)] {
          if (auto v = weak.lock()) v->close();
        };
      return zeruzi->quickAI(std::move(close), reduce && reduce());
    };
  }
  // The recorders' transports and pages over their monitors, the auto-record and the doors.
  std::shared_ptr<const RecorderScreens> recorders;
  if (seams.moduleFeeds) {
    auto* files = &d.display->workspace();
    recorders = std::make_shared<const RecorderScreens>(RecorderScreens{
        d.vidloRec, d.parloRec, seams.moduleFeeds->meetings, d.parloAuto,
        app::liveQuorvoDoors(given.sessionBus, [files](const std::string& url) { return files->open(url); }, &defaults)});
    // The gallery's previews of the recorders' widgets follow an install or removal.
    seams.refreshSiblings = recorders->doors.refresh;
    seams.moduleBody = [inner = seams.moduleBody, recorders](NotchTab tab,
                                                             const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
      if (auto screen = recorders->module(tab)) return screen;
      return inner ? inner(tab, vm) : std::nullopt;
    };
  }
  // Each screen that lists the paired devices makes its own manager over the system bus.
  const BluetoothManager::Factory makeBluetooth = [bus = given.systemBus, lp = &loop] {
    return BluetoothManager::make({bus, lp, {}});
  };
  // The Bluetooth tab's screen over its own Bluetooth manager and the shared batteries.
  if (seams.moduleFeeds && seams.moduleFeeds->deviceBattery)
    seams.moduleBody = [inner = seams.moduleBody, batteries = seams.moduleFeeds->deviceBattery, makeBluetooth](
                           NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
      if (tab != NotchTab::bluetooth) return inner ? inner(tab, vm) : std::nullopt;
      BluetoothView view;
      view.makeBluetooth = makeBluetooth;
      view.deviceBattery = batteries;
      return ui::View(view);
    };
  // The stage's tiles: the music's own, then those over the stage's feeds.
  seams.tileFace = [own = given.tileFace, feeds = seams.moduleFeeds](NotchTab tab, TileSize size,
                                                                     const std::shared_ptr<NotchViewModel>& vm) {
    if (own)
      if (auto v = own(tab, size, vm)) return v;
    return feeds ? stageTileFace(tab, size, *feeds, vm) : std::nullopt;
  };
  // The permission guide, once the notches below made it.
  auto guideSlot = std::make_shared<std::weak_ptr<PermissionGuide>>();
  // The automatic modes read the stage's meetings and focus timer.
  auto meetings = seams.moduleFeeds ? seams.moduleFeeds->meetings : nullptr;
  auto focusTimer = seams.focusTimer;
  {
    // Every page widget draws its own face in its card, over the desktop's services.
    auto widgets = std::make_shared<WidgetServices>();
    widgets->feeds = seams.moduleFeeds;
    widgets->music = given.musicManager ? given.musicManager() : nullptr;
    widgets->shelf = given.shelf;
    widgets->clipboard = given.clipboard;
    widgets->activities = given.activities;
    widgets->turnOnClipboardHistory = [settings = std::weak_ptr<SettingsStore>(given.settings)] {
      auto s = settings.lock();
      if (!s) return;
      s->set(Settings::clipboardHistory, true);
    };
    widgets->drop = given.drop;
    widgets->cloud = given.cloudScreen;
    if (recorders) widgets->recorderDoors = std::make_shared<const QuorvoDoors>(recorders->doors);
    widgets->loop = &loop;
    widgets->codes = given.codesModel;
    widgets->openCodesScreen = []() -> std::optional<bool> {
      if (!NotchOpeners::openCodesScreen) return std::nullopt;
      return NotchOpeners::openCodesScreen();
    };
    widgets->passwords = given.passwordsWidget;
    widgets->todoFocus = given.todoFocus;
    auto* appsWorkspace = &d.display->workspace();
    auto controls = controlsSeamsOver(seams.moduleFeeds.get(), defaults,
                                      controls::SettingsPanels(controls::SettingsPanels::onPath,
                                                               controls::SettingsPanels::startDetached,
                                                               [](const std::string& l) { platform::Log::line(l); }));
    // The guide is made with the notches below; a fix before then says so.
    controls->permissionFix = [guide = guideSlot](const PermissionFix& fix, PermissionKind kind) {
      if (auto g = guide->lock()) {
        g->perform(fix.act, kind);
        return;
      }
      platform::Log::line("Halvo pages: " + fix.title + " for " + std::string(title(kind)) +
                          " did nothing (no permission guide runs before the notches are up)");
    };
    controls->makeBluetooth = makeBluetooth;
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
    // The Controls screen's capture buttons drive the one capture service.
    if (std::weak_ptr<CaptureService> capture = d.capture; !capture.expired()) {
      auto& c = controls->capturing;
      c.screenshot = [capture](bool interactive) {
        if (auto s = capture.lock()) s->takeScreenshot(interactive);
      };
      c.toggleRecording = [capture] {
        if (auto s = capture.lock()) s->toggleRecording();
      };
      c.isRecording = [capture] {
        auto s = capture.lock();
        return s && s->isRecording.get();
      };
      c.recordingStartedAt = [capture]() -> std::optional<double> {
        auto s = capture.lock();
        if (!s || !s->recordingStartedAt.get()) return std::nullopt;
        return std::chrono::duration<double>(s->recordingStartedAt.get()->time_since_epoch()).count();
      };
      c.problem = [capture]() -> std::optional<std::string> {
        auto s = capture.lock();
        return s ? s->problem.get() : std::nullopt;
      };
      c.clearProblem = [capture] {
        if (auto s = capture.lock()) s->problem.set(std::nullopt);
      };
      // The Controls widget's strip shows the running recording and stops it.
      widgets->recordingStartedAt = [capture]() -> std::optional<double> {
        auto s = capture.lock();
        if (!s || !s->isRecording.get() || !s->recordingStartedAt.get()) return std::nullopt;
        return std::chrono::duration<double>(s->recordingStartedAt.get()->time_since_epoch()).count();
      };
      widgets->stopRecording = [capture] {
        if (auto s = capture.lock()) s->stopRecording();
      };
    }
    // The pinned Shortcuts and the runner: halvo-shortcuts beside the program, over the
    // "Shortcuts" folder of the application support; each run off the loop.
    controls->loop = &loop;
    controls->shortcuts = std::make_shared<controls::ShortcutsStore>(defaults);
    {
      std::error_code ec;
      const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
      controls::ShortcutsRunner::Tool tool{
          nullptr, self.parent_path() / "halvo-shortcuts",
          {{"HALVO_SHORTCUTS_DIR", (platform::Paths::fromEnvironment().applicationSupport() / "Shortcuts").string()}}};
      auto* lp = &loop;
      auto* background = given.background;
      controls->runner = std::make_shared<controls::ShortcutsRunner>(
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
      controls->listShortcuts = [tool, lp, background](auto done) {
        auto list = [tool, lp, done = std::move(done)]() mutable {
          auto [names, sentence] = controls::ShortcutsRunner::list(tool, [](const std::string& l) { platform::Log::line(l); });
          lp->post([done = std::move(done), names, sentence] { done(names, sentence); });
        };
        if (background) background->post(std::move(list));
        else list();
      };
    }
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
    if (given.sessionBus) {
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
        return desktopSettings.changed().connect([changed](const std::string& schema, const std::string& key) {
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
    auto* liveLoop = &loop;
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
      if (!runningIcons->theme) runningIcons->theme = platform::IconTheme::desktop(desktopSettings);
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
    widgets->makeRunningApps = makeApps;
    seams.moduleBody = [inner = seams.moduleBody, feeds = seams.moduleFeeds, glanceSwitches, makeApps, liveLoop](
                           NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
      if (tab == NotchTab::glances && feeds)
        return ui::View(GlancesPage{feeds->system, feeds->weather, feeds->power, glanceSwitches, makeApps, liveLoop});
      return inner ? inner(tab, vm) : std::nullopt;
    };
    seams.screen = [inner = seams.screen, controlsSeams, feeds = seams.moduleFeeds, recorders,
                    makeApps](WidgetKind kind) -> std::optional<ui::View> {
      if (kind == WidgetKind::controls) return ui::View(ControlsScreen{controlsSeams});
      if (kind == WidgetKind::system && feeds) return ui::View(SystemScreen{feeds->system, makeApps});
      if (kind == WidgetKind::batteries) return ui::View(BatteriesScreen{feeds, controlsSeams, {}});
      if (kind == WidgetKind::focus && feeds && feeds->timer) return ui::View(FocusScreen{feeds->timer, feeds->reminders, controlsSeams});
      if (recorders)
        if (auto page = recorders->page(kind)) return page;
      return inner ? inner(kind) : std::nullopt;
    };
    seams.widgetContent = widgetFaceContent(std::move(widgets), std::move(controls));
  }
  // The assistant widget over the assistant's own session and desk.
  if (zeruziForWidget)
    seams.widgetContent = [inner = std::move(seams.widgetContent), zeruzi = std::weak_ptr<ZeruziWiring>(zeruziForWidget)](
                              WidgetKind kind, WidgetSize size) -> std::optional<ui::View> {
      if (kind == WidgetKind::zeruzi)
        if (auto z = zeruzi.lock()) return z->widget(size);
      return inner ? inner(kind, size) : std::nullopt;
    };
  // The notifications widget draws the mirror the page shows.
  seams.widgetContent = [inner = std::move(seams.widgetContent), mirrorSlot, mirrorActions, startMirrorIfOn, &loop,
                         acts = given.withDevActs](WidgetKind kind, WidgetSize size) -> std::optional<ui::View> {
    if (kind == WidgetKind::notifications)
      if (auto mirror = mirrorSlot->mirror.lock())
        return ui::View(NotificationsWidget{size, mirror, mirrorActions(),
                                            [&loop] {
                                              return std::chrono::duration<double>(loop.clock().wallNow().time_since_epoch()).count();
                                            },
                                            startMirrorIfOn, nullptr});  // no hit map on this desktop
    auto face = inner ? inner(kind, size) : std::nullopt;
    if (face && acts) return acts(*face);
    return face;
  };
  // The snapper comes after the notches it opens; the picker, the first run and the setup card find it through this.
  auto snapper = given.snapperSlot ? given.snapperSlot : std::make_shared<std::weak_ptr<WindowSnapper>>();
  if (given.settings) {
    SetupCardHost setupHost{.settings = given.settings,
                            .snapper = [snapper]() -> SnapMac* { return snapper->lock().get(); },
                            .defaults = &defaults,
                            .accountEmail = [account = given.account]() -> std::optional<std::string> {
                              return account ? account->accountEmail() : std::nullopt;
                            },
                            .agents = given.agents ? std::optional(given.agents->paths()) : std::nullopt,
                            .ties = agentSwitchTies(given.agents)};
    seams.welcomeBody = setupWelcomeBody(SetupSession::shared(), std::move(setupHost));
  }
  // Whoever is signed out meets the account's sign-in form on the welcome: the one sign-in
  // of the process, the panel kept open while they type, the welcome gone once signed in.
  if (d.display && given.account) {
    auto* workspace = &d.display->workspace();
    seams.welcomeSignIn = [&loop, workspace, &account = *given.account](
                              const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
      auto flow = account.signInFlow();
      if (!flow || account.accountEmail()) return std::nullopt;
      std::weak_ptr<NotchViewModel> weak = vm;
      return ui::View(AccountSignInForm{[weak](bool on) {
                                          if (auto v = weak.lock()) v->pinnedOpen.set(on);
                                        },
                                        flow, {},
                                        [weak] {
                                          if (auto v = weak.lock()) v->setWelcomeCard(false);
                                        },
                                        &account, &loop, account.origins(),
                                        [workspace](const std::string& url) { return workspace->open(url); },
                                        std::nullopt});
    };
  }
  // The display's pasteboard outlives the notches that show the codes.
  std::shared_ptr<platform::Pasteboard> pasteboard(&d.display->pasteboard(), [](platform::Pasteboard*) {});
  seams.panelScreen = withCodesScreen(std::move(seams.panelScreen), given.codesModel, pasteboard);
  seams.bandBeat = codesBandBeat(given.codesModel);
  // A zoomed module (or a tile that shows it whole) is the same screen the panel shows.
  seams.moduleBody = withModuleScreens(
      std::move(seams.moduleBody), seams.panelScreen, seams.screen,
      withPasswordsScreen(nullptr, given.passwordsModel, given.pairingPrompt,
                          [codes = given.codesModel] { return CodesSyncModel::current(codes); }));
  services.openView = pagerOpenView(*d.modes, *d.spaces, loop, defaults, std::move(seams));
  services.openView = withPasswordsScreen(std::move(services.openView), given.passwordsModel, given.pairingPrompt,
                                          [codes = given.codesModel] { return CodesSyncModel::current(codes); });
  if (given.passwordsFirstRun) services.features.passwordsFirstRun = given.passwordsFirstRun;
  services.features.howFound = given.howFound;
  services.features.reviewNudger = given.reviewNudger;
  services.features.reviewAsk = given.reviewAsk;
  services.features.reviewEvents = given.reviewEvents;
  // One memory of the permissions asked for, whichever screen asks; it reads the last
  // launches' at once.
  auto permissionGuide = given.permissionGuide;
  if (!permissionGuide) {
    permissionGuide = makePermissionGuide(loop, defaults, snapper, given.quit);
    permissionGuide->start();
  }
  d.permissionGuide = permissionGuide;
  *guideSlot = permissionGuide;
  // Typing answers asks for Accessibility like snapping does: the guide remembers both.
  if (given.agents)
    given.agents->monitor().accessibilityAsked = [guide = std::weak_ptr<PermissionGuide>(permissionGuide)] {
      if (auto g = guide.lock()) g->noteAsked(PermissionKind::accessibility);
    };
  FirstRunLiveDeps firstRunLive;
  if (given.agents) firstRunLive.agents = given.agents->paths();
  firstRunLive.defaults = &defaults;
  firstRunLive.snapper = snapper;
  firstRunLive.guide = permissionGuide;
  firstRunLive.worker = given.background;
  firstRunLive.main = &loop;
  firstRunLive.ties = agentSwitchTies(given.agents);
  firstRunLive.panels = std::make_shared<const controls::SettingsPanels>(
      controls::SettingsPanels::onPath, controls::SettingsPanels::startDetached,
      [](const std::string& l) { platform::Log::line(l); });
  auto agentCheck = liveAgentCheck(firstRunLive);
  SetupSession::shared()->detector = liveSetupAgentCheck(firstRunLive);
  services.openView = withFirstRunCard(
      std::move(services.openView), [spaces, settings = std::weak_ptr<SettingsStore>(given.settings), firstRunLive,
                                     agentCheck, meetings = std::weak_ptr<MeetingManager>(given.meetings),
                                     reminders = std::weak_ptr<RemindersStore>(given.reminders),
                                     userDefaults = &defaults, workspace = &d.display->workspace()](
                                        const std::shared_ptr<NotchViewModel>&) {
        FirstRunCardSeams card;
        card.applier.buildHome = [spaces](const std::set<WidgetKind>& picks) { return spaces->buildFirstRunHome(picks); };
        // The picked widgets' access is asked for once, while nothing has been answered yet.
        card.applier.askForPicks = [meetings, reminders](const std::set<WidgetKind>& picks) {
          std::vector<std::string> asked;
          if (!isLiveApp.load()) return asked;
          if (picks.contains(WidgetKind::calendar)) {
            auto m = meetings.lock();
            if (!m || m->calendarAccess.peek() == MeetingManager::CalendarAccess::unknown) {
              if (m) m->requestAccess();
              else platform::Log::line("Halvo first run: asking for Calendar failed (no meetings store is up yet); the Calendar widget offers it");
              asked.emplace_back(title(PermissionKind::calendar));
            }
          }
          if (picks.contains(WidgetKind::reminders))
            if (auto r = reminders.lock(); r && r->access.peek() == RemindersStore::Access::unknown) {
              if (!r->stated) r->refreshAccess();
              asked.emplace_back(title(PermissionKind::reminders));
            }
          return asked;
        };
        card.applier.codesOffered = [userDefaults] {
          LiveCodesCardGate::firstRunOffered(*userDefaults, [](const std::string& line) { platform::Log::line(line); });
        };
        addLiveAgentsApplier(card.applier, firstRunLive);
        card.detectAgents = agentCheck;
        card.snappingOn = [settings] {
          auto st = settings.lock();
          return st && st->wrapped(Settings::windowSnapping);
        };
        // The setup's own switch: turning it on also reads trust again and asks for it.
        card.setSnapping = liveFirstRunSnapping(
            settings,
            [slot = firstRunLive.snapper]() -> std::shared_ptr<SnapMac> { return slot ? slot->lock() : nullptr; },
            *userDefaults);
        // Halvo's own window coming to the front is what its becoming active is here.
        card.becameActive = [workspace](std::function<void()> became) {
          const int own = static_cast<int>(::getpid());
          return workspace->frontmostChanged().connect(
              [own, became = std::move(became)](const std::optional<platform::RunningApp>& app) {
                if (app && app->pid == own) became();
              });
        };
        card.handOverToTour = [](const std::shared_ptr<NotchViewModel>& vm) {
          const auto& tour = TourSession::shared();
          if (tour->tourAvailable)
            (void)tour->offerAfterFirstRun(vm->geometry().kind);
          else
            (void)tour->youreSetAfterFirstRun(vm->geometry().kind, "the tour is off in this build");
        };
        card.homeRebuilt = [] { TourSession::shared()->homeRebuilt("the first run's Build my Home"); };
        return card;
      });
  addDesktopServices(services, given);
  if (auto feeds = seams.moduleFeeds)
    services.glance = [calendar = services.glance, weather = std::weak_ptr<WeatherService>(feeds->weather),
                       power = std::weak_ptr<PowerMonitor>(feeds->power)] {
      GlanceFacts facts = calendar ? calendar() : GlanceFacts{};
      addGlanceSkyAndPower(facts, weather.lock().get(), power.lock().get());
      return facts;
    };
  d.zeruziReads = std::make_unique<platform::SerialQueue>("halvo.ask-zeruzi-about", offLoop);
  services.askZeruzi = [reads = d.zeruziReads.get(), &loop](std::vector<std::string> paths,
                                                            std::function<void(AskZeruziAbout::Reading)> done) {
    AskZeruziAbout::read(std::move(paths), *reads, loop, std::move(done));
  };
  // The shelf peek's Copy: the files as a file manager copies them, so they paste there too.
  services.copyFiles = [pasteboard = &d.display->pasteboard()](const std::vector<std::string>& paths) {
    auto items = platform::copiedFiles(paths);
    if (items.empty()) return false;
    pasteboard->clearContents();
    return pasteboard->writeObjects(items);
  };
  // The agents' cards: the open notch shows a waiting prompt's card, and peeks on it.
  std::shared_ptr<AgentCardServices> agentCards;
  if (given.agents && given.activities) {
    agentCards = std::make_shared<AgentCardServices>();
    agentCards->agents = given.agents->sharedMonitor();
    agentCards->activities = given.activities;
    agentCards->say = [](const std::string& text) { sayOnToasts(text, {}); };
    agentCards->reduceMotion = services.reduceMotion;
    if (const char* h = std::getenv("HOME")) agentCards->home = h;
    if (auto store = given.settings) {
      std::weak_ptr<SettingsStore> weakStore = store;
      agentCards->storedBool = [weakStore](const std::string& key) -> std::optional<bool> {
        auto st = weakStore.lock();
        return st ? st->storedBool(key) : std::nullopt;
      };
      auto glow = std::make_shared<AgentGlowSettings>();
      auto read = [weakStore, g = glow.get()] {
        if (auto st = weakStore.lock()) g->values = AgentGlowSettings::Values{st->storedBool(Settings::glow.key), st->storedBool(Settings::waitGlow.key)};
      };
      read();
      glow->watch = store->changeNotice().connect(read);
      agentCards->glowSettings = std::move(glow);
    }
    auto inner = services.openView;
    services.openView = [inner, agentCards](const ShellSurface& surface,
                                            const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
      if (surface.kind == ShellSurface::Kind::card && (surface.cardKind == "allow" || surface.cardKind == "question" ||
                                                       surface.cardKind == "working"))
        return ui::View(AgentCard{agentCards, vm, surface.id, surface.cardKind});
      return inner ? inner(surface, vm) : std::nullopt;
    };
  }
  // The notice cards the open notch lands on, with what they reach outside.
  auto notices = std::make_shared<NoticeSeams>();
  notices->reviewModel = given.reviewModel;
  notices->main = &loop;
  if (auto howFound = given.howFound) {
    notices->howFoundShown = [howFound] { howFound->shown(); };
    notices->answerHowFound = [howFound](const HowFoundGate::Reply& reply) { return howFound->reply(reply); };
  }
  notices->appCard = [&gate, live = given.passwordsFirstRun](NoticeKind kind, const std::shared_ptr<NotchViewModel>& vm)
      -> std::optional<ui::View> {
    if (kind == NoticeKind::codesCard) return ui::View(CodesCardNotice{&gate, vm});
    if (kind == NoticeKind::passwordsFirstRun) return ui::View(PasswordsFirstRunNotice{live, vm});
    return std::nullopt;
  };
  services.openView = [inner = services.openView, notices](const ShellSurface& surface,
                                                           const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (surface.kind == ShellSurface::Kind::notice)
      if (auto kind = noticeKindFromKey(surface.id)) return ui::View(NoticeCard{*kind, vm, nullptr, notices});
    return inner ? inner(surface, vm) : std::nullopt;
  };
  // The camera check's pane over the one engine, while the check is presented.
  services.openView = [inner = services.openView](const ShellSurface& surface,
                                                  const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (surface.kind == ShellSurface::Kind::cameraCheck)
      if (const auto& check = CameraCheck::shared()) return ui::View(CameraCheckPane{check, nullptr});
    return inner ? inner(surface, vm) : std::nullopt;
  };
  auto* modes = d.modes.get();
  services.pageWidgets = [spaces, modes](const std::string& pageID) {
    auto mode = modes->mode(pageID);
    return mode ? spaces->widgets(*mode) : std::vector<SpaceWidget>{};
  };
  auto* workspace = &d.display->workspace();
  auto* agentMonitor = given.agents;
  services.panelMade = [&gate, modes, workspace, &loop, agentCards, meetings, focusTimer,
                        agentMonitor](const std::shared_ptr<NotchViewModel>& vm) -> std::shared_ptr<void> {
    // The codes card waits while a coding agent's question waits on the notch.
    gate.install(vm, [agentMonitor] { return agentMonitor && agentMonitor->promptsWaiting(); });
    // Its automatic mode engine, fed by the app in front, and its tour watch (opens,
    // closes, page turns, the end of arranging) end with the panel's controller.
    struct PanelWatches {
      AutoModes autoModes;
      std::shared_ptr<void> tour;
    };
    auto watches = std::make_shared<PanelWatches>();
    watches->autoModes = installAutoModes(vm, *modes, *workspace, loop, meetings, focusTimer);
    watches->tour = watchPanelForTour(vm, loop);
    if (agentCards)
      vm->peekSurfaceProvider = [weak = std::weak_ptr<NotchViewModel>(vm), agentCards]() -> std::optional<ShellSurface> {
        auto v = weak.lock();
        if (!v) return std::nullopt;
        return AgentCardSurfaces::peekSurface(*v, *agentCards->agents, agentCards->activities->currentActivity());
      };
    return watches;
  };
  // Where an opening notch lands: the controller's landing asks the first run, the agents'
  // cards and the pager through these.
  services.landing.firstRunStep = [](const NotchViewModel& v) -> std::optional<int> {
    const auto run = firstRunSurface(v);
    return run ? std::optional(run->step) : std::nullopt;
  };
  if (agentCards)
    services.landing.agentCard =
        [agentCards](const NotchViewModel& v) -> std::optional<std::pair<std::string, std::string>> {
      const auto card = AgentCardSurfaces::openSurface(v, *agentCards->agents);
      if (!card) return std::nullopt;
      return std::pair{card->id, card->cardKind};
    };
  services.landing.pager = [](const NotchViewModel& v) { return landingSurface(v); };
  services.features.camera = CameraCheck::shared();
  services.features.signedIn = [account = given.account] { return account && account->accountEmail().has_value(); };
  // The welcome and the tour's closing card give way while a sign-in is under way.
  services.features.signInBusy = [account = given.account] {
    const auto flow = account ? account->signInFlow() : nullptr;
    return flow && flow->isBusy();
  };
  services.snapSession = [snapper]() -> std::shared_ptr<SnapSession> {
    auto s = snapper->lock();
    return s ? s->sharedSession() : nullptr;
  };
  d.notches = WindowManager::make(loop, d.display->screens(), services);
  if (closeOpenPanels)
    *closeOpenPanels = [weak = std::weak_ptr<WindowManager>(d.notches)] {
      if (auto n = weak.lock())
        for (const auto& c : n->controllers())
          if (c->vm()->state() == NotchViewModel::PanelState::open) c->vm()->close();
    };
  d.notches->placeControllers();
  *zeruziNotches = d.notches;
  // The assistant's doors into the notch and its prompter's ask strip.
  if (seams.moduleFeeds && seams.moduleFeeds->zeruzi) {
    wireZeruziHooks(*seams.moduleFeeds->zeruzi, d.notches->viewModelUnderPointer(), d.notches->allViewModels(),
                    zeruziPrompter);
    d.askStripGivesWay = std::make_shared<AskStripGivesWay>(loop, d.notches->allViewModels(), zeruziPrompter);
  }
  // The passwords page adding a code shows the codes' own flow: a found code stays there.
  d.codesHooks = registerCodesNotchHooks(*d.notches, [passwords = given.passwordsModel, all = d.notches->allViewModels()] {
    auto model = passwords ? passwords() : nullptr;
    if (!model || model->route().kind != PasswordsModel::Route::Case::addCode) return false;
    for (const auto& vm : all())
      if (vm->state() == NotchViewModel::PanelState::open && vm->screen() == WidgetKind::passwords) return true;
    return false;
  });
  d.agents = std::make_unique<AgentNotchHooks>();
  AgentsWiring* agentsWiring = given.agents;
  d.agents->pendingIsEmpty = [agentsWiring] { return !agentsWiring || !agentsWiring->promptsWaiting(); };
  if (agentsWiring) {
    AgentNotchHooks* hooks = d.agents.get();
    // The approval pills on the screens without a notch follow the waiting prompts.
    std::weak_ptr<WindowManager> notches = d.notches;
    d.agentPrompts = agentsWiring->pendingEmptyChanged().connect([hooks, notches](bool empty) {
      hooks->pendingEmptyChanged.emit(empty);
      if (auto n = notches.lock()) n->showApprovalPills(!empty);
    });
    // The openers fill these in when they are wired below.
    agentsWiring->monitor().onRequestGlanceOpen = [hooks] {
      if (hooks->onRequestGlanceOpen) hooks->onRequestGlanceOpen();
    };
    agentsWiring->monitor().notchIsOpen = [hooks] { return hooks->notchIsOpen && hooks->notchIsOpen(); };
    agentsWiring->monitor().onRequestOpen = agentsWiring->monitor().onRequestGlanceOpen;
    agentsWiring->startTyping(d.display->keyPoster(), d.display->workspace(), loop, offLoop);
  }
  d.notches->wireOpeners(*d.agents);
  {
    WindowSnapper::Services s;
    s.loop = &loop;
    s.defaults = &defaults;
    s.pointer = &d.display->pointer();
    s.workspace = &d.display->workspace();
    s.mover = &d.display->windowMover();
    if (auto own = d.display->openOffLoopWindowMover()) {
      d.snapWritesMover = std::move(*own);
      d.snapWrites = std::make_unique<platform::SerialQueue>("app.halvo.snapping.writes", offLoop);
      s.writes = d.snapWrites.get();
      s.writesMover = d.snapWritesMover.get();
    } else {
      platform::Log::line("Halvo snapping: windows are moved on the main connection (" + own.error().sentence() + ")");
    }
    s.dragCount = [drags = &d.display->dragSource()] { return drags->changeCount(); };
    s.targets = [weak = std::weak_ptr<WindowManager>(d.notches)] {
      std::vector<std::shared_ptr<SnapTarget>> out;
      if (auto wm = weak.lock())
        for (const auto& c : wm->controllers()) out.push_back(c);
      return out;
    };
    s.insideNotch = [weak = std::weak_ptr<WindowManager>(d.notches)](platform::Point p) {
      if (auto wm = weak.lock())
        for (const auto& c : wm->controllers())
          if (c->vm()->state() != NotchViewModel::PanelState::closed && c->window() &&
              c->window()->panel().frame().contains(p)) return true;
      return false;
    };
    s.systemReducesMotion = given.reduceMotion;
    if (given.settings) {
      s.motionReduced = [settings = std::weak_ptr<SettingsStore>(given.settings)] {
        auto st = settings.lock();
        return st && st->reducedMotion();
      };
      s.storedHold = [settings = std::weak_ptr<SettingsStore>(given.settings)]() -> std::optional<double> {
        auto st = settings.lock();
        return st ? st->storedDouble(Settings::snappingHoldKey) : std::nullopt;
      };
    }
    // The notch panels stay over the glass, as the picker the pointer is on must show.
    auto raiseNotches = [weak = std::weak_ptr<WindowManager>(d.notches)] {
      if (auto wm = weak.lock())
        for (const auto& c : wm->controllers())
          if (c->window() && c->window()->panel().isVisible()) c->window()->panel().orderFront();
    };
    s.glass = [windows = &d.display->windows(), &loop, reduce = given.reduceMotion, raiseNotches] {
      return std::shared_ptr<SnapGlass>(SnapGlassOverlay::make(liveSnapGlassBuild(*windows, loop, reduce, raiseNotches)));
    };
    s.accessibilityAsked = [guideSlot] {
      if (auto g = guideSlot->lock()) g->noteAsked(PermissionKind::accessibility);
    };
    s.ownPid = static_cast<int>(::getpid());
    // Its pointer watch starts at the launch's snapper step (DesktopWiring).
    d.snapper = WindowSnapper::make(std::move(s));
    *snapper = d.snapper;
    d.trustOnActivation = d.display->workspace().frontmostChanged().connect(
        [weakSnapper = std::weak_ptr<WindowSnapper>(d.snapper), own = static_cast<int>(::getpid())](
            const std::optional<platform::RunningApp>& app) {
          if (!app || app->pid != own) return;
          if (auto sn = weakSnapper.lock()) sn->refreshAccessibilityTrust();
        });
  }
  // A burst of screen changes is looked at once, a second after the last; the notches are
  // placed again when the covered screens, the display choice or a covered frame changed.
  auto pending = std::make_shared<platform::WorkItem>();
  std::weak_ptr<WindowManager> weak = d.notches;
  d.screensChanged = d.display->screens().changed().connect([&loop, pending, weak] {
    pending->cancel();
    *pending = loop.after(std::chrono::seconds(1), [weak] {
      if (auto wm = weak.lock()) wm->placeIfCoverageChanged();
    });
  });
  return d;
}

void addGlanceCalendar(GlanceFacts& facts, const MeetingManager& meetings) {
  using A = MeetingManager::CalendarAccess;
  const auto access = meetings.calendarAccess.get();
  facts.calendarAccess = access == A::granted  ? GlanceFacts::Access::granted
                         : access == A::denied ? GlanceFacts::Access::denied
                                               : GlanceFacts::Access::unknown;
  auto wall = [](double seconds) {
    return platform::Clock::WallTime(
        std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(seconds)));
  };
  for (const auto& e : meetings.upcomingEvents.get())
    if (!e.isAllDay) facts.events.push_back({e.title, wall(e.start), wall(e.end)});
}

void addDesktopServices(NotchServices& services, const DesktopServices& given) {
  services.numberSeparators = numberSeparatorsOf();
  services.noteConnectedDisplays = given.noteConnectedDisplays;
  services.settings = given.settings;
  services.activities = given.activities;
  if (auto store = given.settings) {
    std::weak_ptr<SettingsStore> weak = store;
    services.idleStyle = [weak](DisplayKind kind) {
      auto s = weak.lock();
      return s ? s->externalNotchStyle(kind == DisplayKind::builtInNotchHidden) : ExternalNotchStyle::pill;
    };
    services.motionReduced = [weak] {
      auto s = weak.lock();
      return s && s->motionPreference() == MotionPreference::reduced;
    };
  }
  // Files let go on the closed notch go to the Shelf.
  services.shelf = given.shelf;
  if (auto shelf = given.shelf) services.shelfClear = [shelf] { shelf->clear(); };
  if (auto shelf = given.shelf)
    services.shelfDrop = [shelf](const std::vector<std::string>& files) {
      ShelfDrop drop;
      drop.files = files;
      return shelf->handleDrop(drop);
    };
  services.cloud = given.cloud;
  if (!services.copilot) services.copilot = std::make_shared<CopilotStore>();
  services.drop = given.drop;
  // The glance greets the user by the first name of the account's full name (gecos).
  // Its next meeting and the calendar's access are the meetings model's, as the calendar shows them.
  services.glance = [meetings = std::weak_ptr<MeetingManager>(given.meetings)] {
    GlanceFacts facts;
    if (const auto* pw = ::getpwuid(::getuid()); pw && pw->pw_gecos) {
      std::string gecos = pw->pw_gecos;
      facts.firstName = greetingName(gecos.substr(0, gecos.find(',')));
    }
    if (auto m = meetings.lock()) addGlanceCalendar(facts, *m);
    return facts;
  };
  if (given.music) given.music(services);
  if (auto* agents = given.agents) services.agentPromptsWaiting = [agents] { return agents->promptsWaiting(); };
  if (auto* updater = given.updater)
    services.updateAvailable = {[updater] { return updateAvailable(updater->status()); }, &updater->changed()};
  // The open panel's meeting strip follows the meetings model's current meeting.
  if (auto meetings = given.meetings) {
    struct CurrentMeetingWatch {
      std::weak_ptr<MeetingManager> meetings;
      platform::Signal<> changed;
      platform::Tracking tracking;
      void follow() {
        auto m = meetings.lock();
        if (!m) return;
        tracking = platform::track([m] { (void)m->current.get(); }, [this] {
          changed.emit();
          follow();
        });
      }
    };
    auto watch = std::make_shared<CurrentMeetingWatch>();
    watch->meetings = meetings;
    watch->follow();
    services.meetingActive = {[watch] {
                                auto m = watch->meetings.lock();
                                return m && m->current.peek().has_value();
                              },
                              &watch->changed};
  }
}

platform::Subscription registerCodesNotchHooks(const WindowManager& notches, std::function<bool()> shownElsewhere) {
  auto opener = NotchOpeners::screenOpener(WidgetKind::codes, "Halvo Codes: opening the codes screen failed (no notch is on a screen)",
                                           notches.viewModelUnderPointer(), notches.allViewModels());
  codesSurfaceHook() = [opener = std::move(opener), shownElsewhere = std::move(shownElsewhere)] {
    return (shownElsewhere && shownElsewhere()) || opener();
  };
  codesStepAsideHook() = NotchOpeners::screenCloser(WidgetKind::codes, notches.allViewModels());
  // The system panels sit over the open notch's panel, else the first notch's.
  std::weak_ptr<const WindowManager> weak = notches.weak_from_this();
  codesPanelWindowHook() = [weak]() -> std::optional<std::uint64_t> {
    auto manager = weak.lock();
    if (!manager) return std::nullopt;
    auto controller = manager->openController();
    if ((!controller || !controller->window()) && !manager->controllers().empty()) controller = manager->controllers().front();
    if (!controller || !controller->window()) return std::nullopt;
    const std::uint64_t id = controller->window()->panel().nativeId();
    return id ? std::optional<std::uint64_t>(id) : std::nullopt;
  };
  return platform::Subscription([] {
    codesSurfaceHook() = nullptr;
    codesStepAsideHook() = nullptr;
    codesPanelWindowHook() = nullptr;
  });
}

platform::Subscription connectDelegate(Desktop& desktop, AppDelegate& delegate) {
  if (!desktop.display || !desktop.notches) return {};
  std::weak_ptr<WindowManager> weak = desktop.notches;
  auto* display = desktop.display.get();
  delegate.displays = [display] {
    std::vector<DisplayInfo> out;
    for (const auto& s : display->screens().screens()) out.push_back(DisplayInfo::fromScreen(s));
    return out;
  };
  delegate.watchDisplays = [display](std::function<void()> changed) {
    return display->screens().changed().connect(std::move(changed));
  };
  delegate.displayKind = [display](const DisplayInfo& info) -> std::optional<DisplayKind> {
    for (const auto& s : display->screens().screens())
      if (DisplayInfo::fromScreen(s).id() == info.id()) return NotchGeometry::of(s).kind;
    return std::nullopt;
  };
  // The notch whose screen the pointer is on; none when that screen shows no notch.
  auto covering = [weak, display]() -> std::shared_ptr<NotchController> {
    auto wm = weak.lock();
    if (!wm) return nullptr;
    const auto at = display->pointer().location();
    for (const auto& c : wm->controllers())
      if (c->display().frame.contains(at)) return c;
    return nullptr;
  };
  delegate.notchUnderPointer = [covering] { return covering() != nullptr; };
  delegate.permissionGuide = [guide = std::weak_ptr<PermissionGuide>(desktop.permissionGuide)] { return guide.lock(); };
  delegate.windowSnapper = [snapper = std::weak_ptr<WindowSnapper>(desktop.snapper)] { return snapper.lock(); };
  delegate.startSetupAgain = [covering, spaces = desktop.spaces.get()] {
    auto c = covering();
    if (!c) return;
    // A run from Settings, built from the widgets now on Home.
    std::vector<SpaceWidget> home;
    if (spaces) {
      auto homeMode = HalvoMode::home();
      for (const auto& mode : spaces->pageModes())
        if (mode.id == "home") homeMode = mode;
      home = spaces->widgets(homeMode);
    }
    // A run from Settings lives in memory only, so the shared first run takes it when the
    // launch handed none to the set-up.
    auto& setup = *SetupSession::shared();
    if (!setup.firstRun) setup.firstRun = FirstRunSession::shared();
    FirstRun::startAgain(setup, home);
    platform::Log::line("Halvo: showing the first-run setup");
    c->vm()->open(std::nullopt);
  };
  std::weak_ptr<HostsStore> hostsList = desktop.hosts;
  delegate.hostsStore = [hostsList] { return hostsList.lock().get(); };
  auto& hooks = delegate.processHooks();
  hooks.openCodes = [] { return NotchOpeners::openCodesScreen && NotchOpeners::openCodesScreen(); };
  hooks.openPasswords = [] { return NotchOpeners::openPasswordsScreen && NotchOpeners::openPasswordsScreen(); };
  AppDelegate* d = &delegate;
  return platform::Subscription([d, &hooks] {
    d->displays = nullptr;
    d->watchDisplays = nullptr;
    d->displayKind = nullptr;
    d->notchUnderPointer = nullptr;
    d->permissionGuide = nullptr;
    d->windowSnapper = nullptr;
    d->startSetupAgain = nullptr;
    d->hostsStore = nullptr;
    hooks.openCodes = nullptr;
    hooks.openPasswords = nullptr;
  });
}

void wireTour(Desktop& desktop, platform::RunLoop& loop, TourWiringGiven given) {
  if (!desktop.display || desktop.tour || !desktop.spaces || !desktop.modes) return;
  std::weak_ptr<WindowManager> weak = desktop.notches;
  auto* display = desktop.display.get();
  auto panels = [weak] {
    auto wm = weak.lock();
    return wm ? wm->controllers() : std::vector<std::shared_ptr<NotchController>>{};
  };
  // The tour starts from the notch under the pointer; its coach card stands beside it.
  auto focused = [weak, display]() -> std::shared_ptr<NotchController> {
    auto wm = weak.lock();
    return wm ? wm->controller(display->pointer().location()) : nullptr;
  };
  auto files = std::make_shared<CloudDesktop>(CloudDesktop::Deps{
      given.sessionBus, [workspace = &display->workspace()](const std::string& url) { return workspace->open(url); },
      [](const std::string& line) { platform::Log::line(line); }, {}});
  auto tourReveal = [files](const std::filesystem::path& file) { files->reveal(file); };
  TourWiringDeps deps{.session = TourSession::shared(),
                      .loop = loop,
                      .windows = display->windows(),
                      .screens = display->screens(),
                      .defaults = given.defaults,
                      .spaces = *desktop.spaces,
                      .modes = *desktop.modes,
                      .shelf = desktop.shelf,
                      .settings = std::move(given.settings),
                      .loginItems = given.loginItems,
                      .workspace = &display->workspace(),
                      .revealFile = tourReveal,
                      .drags = &display->dragSource(),
                      .applicationSupport = std::move(given.applicationSupport),
                      .executable = std::move(given.executable),
                      .approvalHookInstalled = std::move(given.approvalHookInstalled),
                      .panels = std::move(panels),
                      .focused = std::move(focused)};
  desktop.tour = std::make_unique<TourWiring>(std::move(deps));
}

}  // namespace halvo::app
