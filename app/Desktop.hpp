#pragma once
// The desktop session: the X11 services and the notches shown on them.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/KeyNames.hpp"
#include "notch/ClosedToasts.hpp"
#include "notch/NotchOpeners.hpp"
#include "notch/SpacesStore.hpp"
#include "app/TourWiring.hpp"
#include "tiles/PeekReading.hpp"
#include "notch/WindowManager.hpp"
#include "pager/AppIconImages.hpp"
#include "pager/SeatGrid.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/x11/X11Display.hpp"
#include "platform/Result.hpp"
#include "settings/PermissionState.hpp"

namespace halvo {
class AgentsWiring;
class PowerMonitor;
class AccountSignIn;
class QuorvoReviewCardModel;
class AskStripGivesWay;
class ClipboardManager;
class TerminalJumperQueue;
class NotificationFollow;
class PermissionGuide;
class DeviceBatteryManager;
class VidloRecMonitor;
class ParloRecMonitor;
class ParloAutoRecord;
class ActivityFaceTable;
class CloudStore;
class CloudScreenLive;
class CodesModel;
class DropStore;
class CopilotStore;
class TodoJotFocus;
class HostsStore;
class AppDelegate;
class LiveActivityCoordinator;
class LiveCodesCardGate;
class LiveDesktopFiles;
class PasswordsModel;
class PasswordsEditorSessions;
class SetupSession;
class FirstRunSession;
class TourSession;
class WeatherPlaceRequest;
class DropNav;
class CaptureShield;
class OutboundDrag;
class FileIcons;
class PasswordsWidgetModel;
class PasswordsPairingPrompt;
class PasswordsFirstRunLive;
class SettingsStore;
class LoginItemService;
class MenuTracking;
class NotesMirror;
class ShelfDesk;
class ShelfDesktop;
class ShelfManager;
class MusicManager;
class MeetingManager;
class RemindersStore;
class FocusActivity;
class WeatherService;
class QuickNotesStore;
class JotModeStore;
class ShortcutBook;
class ClipboardSearchFocus;
class CameraCheck;
class UpdateChecker;
class WindowSnapper;
namespace platform {
class AudioOutput;
class DBus;
class SoundPlayer;
}
}  // namespace halvo

namespace halvo::app {

class CaptureSlot;

// What the notches take of the application's long-lived services.
struct DesktopServices {
  // The notches read their settings through it, and the activities follow its switches.
  std::shared_ptr<SettingsStore> settings;
  // The one coordinator of live activities the closed notches show.
  std::shared_ptr<LiveActivityCoordinator> activities;
  // Its status feeds the panels' update-available flag.
  UpdateChecker* updater = nullptr;
  std::function<void(const std::vector<DisplayInfo>&)> noteConnectedDisplays;
  // The agent monitor's side: whether prompts wait, and the openers' callbacks.
  AgentsWiring* agents = nullptr;
  // Adds the music's faces, hooks and scrolling to every notch's services.
  std::function<void(NotchServices&)> music;
  // The system's reduce-motion setting, read at each use.
  std::function<bool()> reduceMotion;
  // A module kind's own screen (the music screen); none: the screen host's least one.
  std::function<std::optional<ui::View>(WidgetKind)> screen;
  // The passwords page's model; none: the shell's least passwords screen.
  std::function<std::shared_ptr<PasswordsModel>()> passwordsModel;
  // The dashboard's passwords widget model; none: the widget reads as not started.
  std::function<std::shared_ptr<PasswordsWidgetModel>()> passwordsWidget;
  // A module's own body on the stage (the Now playing view); none: the stage's least one.
  std::function<std::optional<ui::View>(NotchTab, const std::shared_ptr<NotchViewModel>&)> moduleBody;
  // The browser pairing question the passwords page shows; none: no card.
  std::function<std::shared_ptr<PasswordsPairingPrompt>()> pairingPrompt;
  // What the stage's now-playing reading takes of the music; none: nothing playing.
  std::function<PeekReading::MusicState()> musicReading;
  // The now-playing service the dashboard's music widget shows; none: its least face.
  std::function<std::shared_ptr<MusicManager>()> musicManager = nullptr;
  // A module's own tile face on the stage (the Now playing tile); none: the plain face.
  std::function<std::optional<ui::View>(NotchTab, TileSize, const std::shared_ptr<NotchViewModel>&)> tileFace = nullptr;
  // The to-do page's jot-field requests the reminders face's "New to-do" raises.
  std::shared_ptr<TodoJotFocus> todoFocus = nullptr;
  // The sound server's outputs for the stage's audio output tile; none: no outputs.
  platform::AudioOutput* audio = nullptr;
  // The system bus (BlueZ's accessories for the devices tile); none: no Bluetooth levels.
  platform::DBus* systemBus = nullptr;
  // The session bus, where the family's siblings speak (the recorders' tiles); none: silent.
  platform::DBus* sessionBus = nullptr;
  // The Cloud store once Cloud is wired (the drop bay's Keep in Cloud tile).
  std::function<CloudStore*()> cloud = nullptr;
  // The features' faces of their records on the closed notches (none: no feature's rows).
  std::shared_ptr<const ActivityFaceTable> faces = nullptr;
  // The shelf and the clipboard history; none: openDesktop makes them.
  std::shared_ptr<ShelfManager> shelf = nullptr;
  std::shared_ptr<ClipboardManager> clipboard = nullptr;
  // The Drop store once Drop runs (the drop bay's Send tile and its faces).
  std::function<DropStore*()> drop = nullptr;
  // The Cloud screen's live side once Cloud is wired (the Cloud widget); none: its least face.
  std::function<std::shared_ptr<CloudScreenLive>()> cloudScreen = nullptr;
  // The passwords first run's gate and card (none: no first run).
  std::shared_ptr<PasswordsFirstRunLive> passwordsFirstRun = nullptr;
  // The how-found question's gate and the review nudge with its ask (none: neither card shows).
  std::shared_ptr<HowFoundGate> howFound = nullptr;
  std::shared_ptr<ReviewNudger> reviewNudger = nullptr;
  std::shared_ptr<QuorvoReviewAsk> reviewAsk = nullptr;
  // Each review event goes to the reviews service through this (none: events stay here).
  std::shared_ptr<ReviewEventSender> reviewEvents = nullptr;
  // A fresh model for each showing of the review card; none: the review card shows empty.
  std::function<std::shared_ptr<QuorvoReviewCardModel>()> reviewModel = nullptr;
  // The process's codes model for the codes widget and screen; none: neither has codes.
  std::function<std::shared_ptr<CodesModel>()> codesModel = nullptr;
  // The SSH hosts the stage's tile, the hosts page and screen read; none: a store over nothing.
  std::shared_ptr<HostsStore> hosts = nullptr;
  // The one queue a session's terminal comes forward on (the agents tile's jumps and the
  // developer screens'); none: the desktop makes its own.
  TerminalJumperQueue* terminalJumps = nullptr;
  // Puts the live developer actions (connect a host, open a page) over a widget's face;
  // none: the faces' actions refuse, as outside the launched application.
  std::function<ui::View(const ui::View&)> withDevActs = nullptr;
  // The process's meetings model; none: the stage's bare one (no calendars).
  std::shared_ptr<MeetingManager> meetings = nullptr;
  // The to-dos and quick notes; none: the stage's bare ones.
  std::shared_ptr<RemindersStore> reminders = nullptr;
  std::shared_ptr<QuickNotesStore> quickNotes = nullptr;
  // The notes' Markdown mirror and its folder while it is on; none: the notes foot says nothing of it.
  std::shared_ptr<NotesMirror> notesMirror = nullptr;
  std::function<std::optional<std::filesystem::path>()> notesMirrorFolder = nullptr;
  // The jot shortcut's mode and its requests for the notes screen's keyboard.
  std::shared_ptr<JotModeStore> jotMode = nullptr;
  // The global shortcuts' bindings (the notes screen names the jot shortcut); none: built-in keys.
  std::shared_ptr<ShortcutBook> shortcuts = nullptr;
  // How the screens name the shortcuts' keys (the running layout's names); none: the tables'.
  std::function<KeyNames()> keyNames = nullptr;
  // Where slow file work runs (the Shelf page's batches); none: inline.
  platform::Executor* background = nullptr;
  // The whole quit, through the ordered tear-down (a relaunch ends this copy with it).
  std::function<void()> quit = nullptr;
  // The permission guide the launch made and started at its early wiring, and the slot its
  // Accessibility check finds the window snapper through; none: the desktop makes its own.
  std::shared_ptr<PermissionGuide> permissionGuide = nullptr;
  std::shared_ptr<std::weak_ptr<WindowSnapper>> snapperSlot = nullptr;
  // The desktop's event sounds (the focus timer's chime); none: the timer is silent.
  platform::SoundPlayer* sounds = nullptr;
  // The one weather model (the stage's tile and readings); none: a bare one that fetches nothing.
  std::shared_ptr<WeatherService> weather = nullptr;
  // The clipboard shortcut's asks for the clipboard page's search field; none: the page takes none.
  std::shared_ptr<ClipboardSearchFocus> clipboardFocus = nullptr;
  // Keep-awake as the system answered: a refused hold (refusals so far, sentence) and
  // asking again; none: the controls read the setting alone.
  std::function<std::optional<std::pair<int, std::string>>()> keepAwakeRefused = nullptr;
  std::function<void()> askKeepAwakeAgain = nullptr;
  // The process's account sign-in (its flow, e-mail and origins); none: signed out, no sign-in form.
  AccountSignIn* account = nullptr;
  // The system's Increase Contrast and Reduce Transparency, for the notch's look; none: off.
  std::function<bool()> increasedContrast = nullptr;
  std::function<bool()> reduceTransparency = nullptr;
  // The power monitor made before the launch with the eager services; none: the feeds make one.
  std::shared_ptr<PowerMonitor> power = nullptr;
  // Where every menu of the program tells when it opens and closes, so that any one holds
  // the notches open; none: each notch follows its own menus alone.
  MenuTracking* menus = nullptr;
  // The desktop's one file chooser (the shelf's folders, the assistant's files); none: neither
  // shows a panel.
  LiveDesktopFiles* files = nullptr;
  // Where the passwords page keeps its login editors; none: the desktop makes its own.
  std::shared_ptr<PasswordsEditorSessions> passwordsEditors = nullptr;
  // The program's setup, which the welcome card, the agent check and every notch's hooks
  // share; none: the desktop makes one.
  std::shared_ptr<SetupSession> setup = nullptr;
  // The program's one first run and one tour, which every notch and the tour's wiring share;
  // none: the desktop makes its own.
  std::shared_ptr<FirstRunSession> firstRun = nullptr;
  std::shared_ptr<TourSession> tour = nullptr;
  // The camera check every notch shows and the meeting rows open; none: no check.
  std::shared_ptr<CameraCheck> camera = nullptr;
  // The weather widget's ask for the weather screen's place card; none: the desktop makes one.
  std::shared_ptr<WeatherPlaceRequest> weatherPlace = nullptr;
  // The Drop page's navigation, which the Drop widget sets; none: the desktop makes one.
  std::shared_ptr<DropNav> dropNav = nullptr;
  // The feedback capture's shield every notch blanks its secrets under; none: none blank.
  std::shared_ptr<CaptureShield> captureShield = nullptr;
  // The record of a drag out of the notches, which every notch's drag sources mark and
  // drop targets read; none: the desktop makes one.
  std::shared_ptr<OutboundDrag> outboundDrag = nullptr;
};

struct Desktop {
  // Threads for a desktop opened without the program's pool (in tests); first, so every
  // queue over it goes before it.
  std::unique_ptr<platform::WorkerPool> ownWork;
  // The files let go on the Zeruzi tile are read here, in the order let go; before the notches.
  std::unique_ptr<platform::SerialQueue> zeruziReads;
  std::unique_ptr<platform::X11Display> display;
  // The process's one file-icon cache, which every notch and the tour's coach draw from;
  // before the notches.
  std::shared_ptr<FileIcons> fileIcons;
  // The process's one cache of icons by file type, for Drop's and Cloud's files; before the notches.
  std::shared_ptr<FileIcons> typeIcons;
  // The app other than ours that was last active, watched for the process from before the first notch.
  std::unique_ptr<WindowQueries::AppActivationWatcher> appActivations;
  // The assistant's one settings store (context files, model), shared with the settings window.
  std::shared_ptr<CopilotStore> copilot;
  std::shared_ptr<HomeGridStore> grid;
  std::shared_ptr<ModeStore> modes;
  std::unique_ptr<SpacesStore> spaces;
  // The agent monitor's side of the openers. Declared before the notches, which hold a
  // subscription to it.
  std::unique_ptr<AgentNotchHooks> agents;
  platform::Subscription agentPrompts;
  // The closed notches' toasts, one per screen position; before the notches, which say on them.
  std::unique_ptr<ClosedToastsRegistry> closedToasts;
  std::shared_ptr<WindowManager> notches;
  platform::Subscription screensChanged;
  // The program coming to the front reads Accessibility trust again (the user may come back
  // from granting it).
  platform::Subscription trustOnActivation;
  platform::Subscription codesHooks;
  // A notch panel opening takes the place of the assistant's ask strip.
  std::shared_ptr<AskStripGivesWay> askStripGivesWay;
  std::unique_ptr<TourWiring> tour;  // made by wireTour
  // The tour the notches were given, which wireTour drives.
  std::shared_ptr<TourSession> tourSession;
  // The snapper's moves, one at a time off the loop on a connection of their own; the queue
  // goes after the snapper and before the mover its work uses.
  std::unique_ptr<platform::WindowMover> snapWritesMover;
  std::unique_ptr<platform::SerialQueue> snapWrites;
  // Drags other programs' windows onto the notch's layouts; after the notches, before the display goes.
  std::shared_ptr<WindowSnapper> snapper;
  // The one shelf and clipboard history every notch's drops, faces and tiles use.
  // The shelf pages' menus, folder chooser and programs; goes before the display.
  std::shared_ptr<ShelfDesktop> shelfDesktop;
  // The Shelf page's desk: its Prepare to Share runs are stopped at quit.
  std::shared_ptr<ShelfDesk> shelfDesk;
  std::shared_ptr<ShelfManager> shelf;
  std::shared_ptr<ClipboardManager> clipboard;
  // The screenshots and recordings of the capture menu, the shelf pages and the shortcut,
  // made on the first use.
  std::shared_ptr<CaptureSlot> capture;
  // Follows the desktop's notifications into the stage's mirror while "mirrorNotifications" is on.
  std::shared_ptr<NotificationFollow> notificationFollow;
  // The accessories' batteries the stage reads: started by the launch, stopped at sleep and
  // quit, started on wake.
  std::shared_ptr<DeviceBatteryManager> deviceBatteries;
  // The desktop portal's setting changes, announced by the desktop's settings (the dark
  // switch follows them); none without a session bus.
  platform::Subscription desktopSettingsFollow;
  // The stage's power monitor, started by the launch.
  std::shared_ptr<PowerMonitor> power;
  // The assistant's listening activity, started by the launch (none without the assistant).
  std::function<void()> startListening;
  // The recorders' monitors, started by the launch.
  std::shared_ptr<VidloRecMonitor> vidloRec;
  std::shared_ptr<ParloRecMonitor> parloRec;
  // The meetings' auto-record the launch makes, for Parlo's screens' countdown.
  std::shared_ptr<std::shared_ptr<ParloAutoRecord>> parloAuto = std::make_shared<std::shared_ptr<ParloAutoRecord>>();
  // The hosts list the stage's hosts tile reads; the team's hosts go there too.
  std::shared_ptr<HostsStore> hosts;
  // The app chips' icons, read from the desktop's icon theme once each.
  std::shared_ptr<AppIconImages> appIcons;
  // The one memory of the permissions asked for, which the settings' fixes act through too.
  std::shared_ptr<PermissionGuide> permissionGuide;
  // A running focus round on the closed notch.
  std::shared_ptr<FocusActivity> focusActivity;
};

// Opens $DISPLAY and puts a notch on every screen the display choice covers;
// HALVO_SIMULATED_NOTCH ("200x32") puts a notch on built-in screens.
// Each panel gets the codes card's hooks from the shared card gate, the codes model
// reaches the notches through its codes-page hooks, and the program-wide openers
// (pages, the codes, Drop, Passwords and Cloud screens) act on these notches.
platform::Result<Desktop, platform::X11OpenError> openDesktop(platform::RunLoop& loop, platform::UserDefaults& defaults,
                                                             LiveCodesCardGate& codesCard,
                                                             DesktopServices services = {});
// From the launch's observers step: a second after the screens last changed, the notches
// are placed again when the covered screens changed.
void watchScreenChanges(Desktop& d, platform::RunLoop& loop);
// The one memory of the permissions asked for, whichever screen asks. Until the snapper is
// in its slot, Accessibility reads as granted, as this desktop's snapper answers. The other
// kinds are granted when their permission state, read over `permissions`, is (none: over a
// system where every store and device reads as missing).
std::shared_ptr<PermissionGuide> makePermissionGuide(platform::RunLoop& loop, platform::UserDefaults& defaults,
                                                     std::shared_ptr<std::weak_ptr<WindowSnapper>> snapper,
                                                     std::function<void()> quit,
                                                     std::function<PermissionState::System()> permissions);
// What openDesktop gives every notch of the application's services.
void addDesktopServices(NotchServices& services, const DesktopServices& given);
// The glance's calendar: the meetings model's access and its timed events.
void addGlanceCalendar(GlanceFacts& facts, const MeetingManager& meetings);

// What the application delegate asks of these notches: the displays, whether a notch
// covers the pointer's screen, the setup started again on that notch, and the
// process-wide hooks that open the codes and passwords screens. All are taken back when
// the subscription goes.
[[nodiscard]] platform::Subscription connectDelegate(Desktop& desktop, AppDelegate& delegate);

// Registers the codes model's notch hooks over these notches: the codes screen comes up
// on the notch under the pointer, and every notch open on it steps aside for a system
// panel. Both hooks are taken away again when the subscription goes. While
// `shownElsewhere` answers true another page already shows the codes' flow (the passwords
// page adding a code), and the codes screen is not brought up over it.
[[nodiscard]] platform::Subscription registerCodesNotchHooks(const WindowManager& notches,
                                                             std::function<bool()> shownElsewhere = nullptr);

// The tour's wiring: its coach window beside the notch under the pointer, looked at
// again on tour and settings changes (`settingsWillChange`, may be none).
// The tour's wiring over these notches: its seams, watches and coach window.
struct TourWiringGiven {
  platform::UserDefaults& defaults;
  std::shared_ptr<SettingsStore> settings;
  LoginItemService* loginItems = nullptr;
  std::filesystem::path applicationSupport;
  std::filesystem::path executable;
  std::function<bool()> approvalHookInstalled;
  platform::DBus* sessionBus = nullptr;  // the file manager's reveals; none: folders open
  std::function<bool()> reduceMotion = {};  // the system's reduce-motion flag; none: off
};
void wireTour(Desktop& desktop, platform::RunLoop& loop, TourWiringGiven given);

}  // namespace halvo::app
