#pragma once
// The application delegate: owns the long-lived services and runs the launch sequence
// in its fixed order. Services of subsystems that are not built yet join through the
// launch hooks: each step has a slot its own subsystem fills, and an empty slot is
// skipped (the step still shows in the launch trace, so the order stays checkable).
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/LiveActivityCoordinator.hpp"
#include "codes/CodesSelfTest.hpp"
#include "onboarding/InstallFacts.hpp"
#include "desktop/Keychain.hpp"
#include "desktop/SecretPasteboard.hpp"
#include "settings/sections/SettingsServices.hpp"
#include "features/controls/SettingsPanels.hpp"
#include "platform/Log.hpp"
#include "platform/LoopThread.hpp"
#include "settings/store/SettingsStore.hpp"
#include "settings/SettingsOpenOrigin.hpp"
#include "desktop/UpdateChecker.hpp"
#include "app/AgentsWiring.hpp"
#include "onboarding/cards/FirstLaunch.hpp"
#include "notch/FirstRunSession.hpp"
#include "notch/TourSession.hpp"
#include "notch/notices/HowFoundGateLive.hpp"
#include "feedback/FeedbackModel.hpp"
#include "passwords/models/PasswordsEditor.hpp"
#include "drop/screens/DropNav.hpp"
#include "desktop/GlobalShortcuts.hpp"
#include "desktop/ShortcutCenter.hpp"
#include "desktop/HUDManager.hpp"
#include "features/notes/JotPresenter.hpp"
#include "account/AccountSignIn.hpp"
#include "account/TeamRules.hpp"
#include "desktop/ReadFollower.hpp"
#include "notch/notices/TeamNoticePresenter.hpp"
#include "features/agents/TeamDenyResponder.hpp"
#include "desktop/MediaKeys.hpp"
#include "platform/QuitSequence.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/Screens.hpp"

namespace halvo {

namespace platform {
class AudioOutput;
class Http;
class PasswordPrompt;
class CalendarStore;
class Executor;
class WorkerPool;
class DBus;
class DesktopSettings;
class HotKeys;
class KeyPoster;
class PointerMonitor;
class WindowSystem;
struct Screen;
class KeychainStore;
class Pasteboard;
class Paths;
class RunLoop;
class ScreenCapture;
class Screens;
class SoundPlayer;
class UserDefaults;
class WindowPicker;
class Workspace;
}  // namespace platform
class CodesScreenStill;
class CodesScanOverlay;
class FeedbackNotchCapture;
class MusicWiring;
class PowerMonitor;
class QuorvoNotesInbox;
struct CodeDropLoose;

// Set only when the process runs as the real application; code that changes the state
// of the machine acts only then.
extern std::atomic<bool> isLiveApp;
// Set once the launch has run to its end (never in a codes self-test run): the meeting
// chime waits for it.
extern std::atomic<bool> launchFinished;
// Set as the launch begins, before the services start: the due alerts' sound and the
// notes copy's settings wait for it.
extern std::atomic<bool> appDidLaunch;

// Hooks that their owner sets once and others call; an unset hook does nothing. The
// launch owns the one set and hands it to the delegate and the desktop.
enum class CloudCardAction { exportEverything, writeToUs };

struct ProcessHooks {
  std::function<void()> requestCalendarAccess;
  std::function<bool()> openPasswords;
  std::function<bool()> openCodes;
  // The settings window at a section (by its name); the Cloud card's two actions.
  std::function<void(const std::string& section)> openSettingsSection;
  std::function<void(CloudCardAction)> cloudCardAction;
};
class ClipboardSearchFocus;
class LiveCodesCardGate;
class MeetingManager;
class RemindersStore;
class WindowSnapper;
class QuickNotesStore;
class DueAlertMonitor;
class NotesMirror;
class NotesMirrorState;
namespace platform {
class CalendarStore;
}

// The launch's steps after the early decisions, in their order.
enum class LaunchStep {
  permissionGuide, codesLaunch, installFacts, retiredSettings, registeredDefaults, mainMenu, signals,
  processActivity, windowManager, tourWiring, firstLaunchUpdateCheck,
  passwordsBridge, music, clipboard, shelf, shelfActivity, screenTimeFolder, power, snapper, meetings,
  hud, mediaKeys, hudResume, downloads, deviceBattery, agents, quotaWarner, siblings, parloAuto,
  notesInbox, notificationMirror, agentHooks, approvalCallbacks, reviewNudger, pendingApprovals,
  dueAlerts, zeruziSession, listening,
  teamAccountCodesWiring, globalShortcuts, statusItem, launchLine, welcomeHandOff,
};
std::string_view toString(LaunchStep step);

// The codes, Drop, Cloud and passwords services, started in one block during the team,
// account and codes wiring, in this order.
enum class ServiceStart { codes, drop, cloud, hooks, cloudApprovals, passwords };

class CodesLaunch;
class CodesQuitSave;
struct LivePasswords;
class PasswordsSettingsModel;
class PasswordsSettingsStore;
class PasswordsChromeHeard;
class PasswordsBrowsersLive;
class PasswordsModel;
class PasswordsWidgetModel;
class PasswordsOfferHandoff;
enum class PasswordsWidgetDoor;
class PasswordsPairingPrompt;
class NotchViewModel;
class DesktopFiles;
class LiveDesktopFiles;
class HostsStore;
class StatusItem;
class SystemFlags;
struct DiagnosticsSources;
class CodesVault;
class PasswordsBridgeWiring;
class PasswordsFirstRunLive;
class VaultSync;
struct VaultAccount;
class VaultStore;

class AppDelegate {
 public:
  struct Platform {
    platform::RunLoop& loop;
    const platform::Paths& paths;
    platform::UserDefaults& defaults;
    platform::KeychainStore& keychain;
    ProcessHooks& hooks;
    LiveCodesCardGate& codesCard;
    // Resolved on first use: the desktop opens with the window manager.
    std::function<platform::Pasteboard&()> pasteboard;
    std::function<platform::Workspace&()> workspace;
    std::function<std::optional<std::string>(std::string_view)> environment;
    std::vector<std::string> arguments;
    std::string bundleIdentifier;
    std::filesystem::path executable;
    std::filesystem::path home;
    std::function<bool(const std::filesystem::path&)> folderExists;
    // Replaces standard error by the log ring's pipe (tests keep theirs).
    std::function<void()> startLogCapture;
    LoginItemService* loginItems = nullptr;
    // The session bus for the status item; none: no item.
    platform::DBus* sessionBus = nullptr;
    // Where the system flags come from besides the session bus's portal (power profiles;
    // GSettings where no portal runs). Any may be none: what it would tell reads as off.
    platform::DBus* systemBus = nullptr;
    const platform::DesktopSettings* desktopSettings = nullptr;
    // The desktop's event sounds (the agents' and the codes' chimes); none: silent.
    platform::SoundPlayer* sounds = nullptr;
    // Where slow reads run (calendars, screen scans); none: the calendars are read inline and
    // scans run on the loop.
    platform::Executor* background = nullptr;
    // The desktop's one file chooser (the codes' panels, the notes' folder); none: no panels.
    LiveDesktopFiles* files = nullptr;
    // What the music stack stands on: the client its lyrics load through, the sound output it
    // reads and turns, the pool its album colours are worked out on. Each outlives the
    // delegate. None: no music (a fixture's delegate); a codes self-test run's has no output.
    struct MusicGround {
      platform::Http& http;
      platform::AudioOutput* audio;  // none (the self-test run): the music plays with no output to read
      platform::WorkerPool& pool;
    };
    std::optional<MusicGround> music = std::nullopt;
  };

  enum class Run { selfTest, moving, live };
  struct Launch {
    Run run = Run::live;
    std::optional<int> exitStatus;  // the self-test's verdict
  };

  explicit AppDelegate(Platform platform);
  // The launch's hooks, set by whoever owns each.
  ProcessHooks& processHooks() { return p_.hooks; }
  ~AppDelegate();

  // The launch sequence, once, on the main thread.
  Launch applicationDidFinishLaunching();

  // Slots for the services of other subsystems, by step.
  std::map<LaunchStep, std::function<void()>> hooks;
  // The self-test's vault; the default says the vault is not built.
  std::function<std::unique_ptr<CodesSelfTestVault>()> makeSelfTestVault;
  // AppMover: true when this copy is moving itself and will quit.
  std::function<bool()> checkAppMover = [] { return false; };
  // The power monitor's keep-awake switch, given the setting.
  std::function<void(bool)> keepAwake;
  // A hold the system refused while the setting is on (refusals so far and the sentence),
  // and asking for it again; none before the controls are wired.
  std::function<std::optional<std::pair<int, std::string>>()> keepAwakeRefused;
  std::function<void()> askKeepAwakeAgain;

  const std::vector<LaunchStep>& launchTrace() const { return trace_; }
  // The owners' parts of the services' start block (Drop, Cloud and its browser approvals
  // come from the composition root); the codes, the hooks and the passwords are the
  // delegate's own.
  std::map<ServiceStart, std::function<void()>> serviceStarts;
  void startServices();
  const std::vector<ServiceStart>& servicesTrace() const { return servicesTrace_; }
  bool freshInstall() const { return fresh_; }

  // Eager services.
  const std::shared_ptr<SettingsStore>& settings() const { return settings_; }
  // The music stack (the manager over the desktop's players, its album colours and lyrics);
  // its backends start at the launch's music step. None without its ground.
  MusicWiring* music() const { return music_.get(); }
  // The battery readings the desktop's feeds show; they start at the launch's power step.
  const std::shared_ptr<PowerMonitor>& power() const { return power_; }
  const std::shared_ptr<ShortcutBook>& shortcutBook() const { return shortcutBook_; }
  // The clipboard shortcut's asks for the clipboard page's search field.
  const std::shared_ptr<ClipboardSearchFocus>& clipboardFocus() const { return clipboardFocus_; }
  UpdateChecker& updater() { return *updater_; }
  const std::shared_ptr<LiveActivityCoordinator>& liveActivities() const { return liveActivities_; }
  // The notes the siblings send, filed at the top of the quick notes; it listens from the
  // launch's notes-inbox step.
  const std::shared_ptr<QuorvoNotesInbox>& quorvoNotes() const { return quorvoNotes_; }
  // The process's one meetings model over the desktop's calendars, made on first use.
  const std::shared_ptr<MeetingManager>& meetings();
  // The to-dos over the same calendars' task lists, and the quick notes; made on first use.
  const std::shared_ptr<RemindersStore>& reminders();
  const std::shared_ptr<QuickNotesStore>& quickNotes();
  // The Markdown copies of the quick notes; made with them.
  const std::shared_ptr<NotesMirror>& notesMirror() { return quickNotes(), notesMirror_; }
  // The quick capture the jot and to-do hot keys open, its mode and the to-do module's
  // focus request; made on first use.
  const std::shared_ptr<JotPresenter>& jot();
  const std::shared_ptr<JotModeStore>& jotMode();
  // The to-do field requests the hot key and the reminders face share; made on first use.
  const std::shared_ptr<TodoJotFocus>& todoJotFocus();
  // The due to-dos' peeks on the closed notch: started with the launch and on wake, stopped
  // at sleep and quit; made on first use.
  const std::shared_ptr<DueAlertMonitor>& dueAlerts();
  // The jot panel on the screen under the pointer (the desktop fills it; none: no panel).
  std::function<std::unique_ptr<JotPresenter::Surface>(JotPresenter&)> makeJotSurface;
  // The coding agents' monitor and hooks; made on first use (the window manager).
  AgentsWiring* agents();
  // The system's look and motion flags, read from the launch on; none before.
  SystemFlags* systemFlags() const { return systemFlags_.get(); }

  // The settings window's bundle, made afresh on each call.
  SettingsServices makeSettingsServices();
  // What the permission states read on this desktop, for the settings' rows and the guide.
  PermissionState::System permissionSystem();
  // The account the settings' Account section signs in and shows; set by main.
  SettingsAccount settingsAccount;
  // The feedback model the Feedback section shows; set by main.
  std::shared_ptr<FeedbackModel> feedback;
  std::weak_ptr<FeedbackNotchCapture> feedbackNotchCapture;
  // The diagnostics a report sends, with the lines of its summary: gathered off the loop,
  // `done` runs on the loop with them.
  void feedbackDiagnostics(std::function<void(FeedbackDiagnosticsSnapshot)> done);
  // Where both reports read the screens and the agent hooks.
  DiagnosticsSources diagnosticsSources();
  // The Drop and Cloud services the settings sections show (none before they start).
  std::function<DropStore*()> dropStore;
  // The assistant's settings store (its model choice), once the desktop made it.
  std::function<CopilotStore*()> copilotStore;
  std::function<CloudStore*()> cloudStore;
  std::function<CloudExportCenter*()> cloudExportCenter;
  // Filled by the notch layer: the displays, and whether a notch covers the pointer.
  std::function<std::vector<DisplayInfo>()> displays;
  std::function<platform::Subscription(std::function<void()>)> watchDisplays;
  std::function<std::optional<DisplayKind>(const DisplayInfo&)> displayKind;
  std::function<bool()> notchUnderPointer;
  // Calls its argument after each placing of the notches, while the subscription lives.
  std::function<platform::Subscription(std::function<void()>)> watchNotches;
  std::function<void()> quit;
  // The first run's setup, started again and opened on the notch under the pointer.
  std::function<void()> startSetupAgain;
  // Starts (on) or stops the media keys' interceptor, as "replaceSystemHUD" changes.
  std::function<void(bool on)> replaceSystemHUD;
  // Whether a volume or brightness key's change was not shown on the notch.
  std::function<bool()> mediaKeysFellBack;
  // Whether the media keys' interceptor was refused the keys.
  std::function<bool()> mediaKeysNeedAccessibility;
  // Starts (on) or stops following the desktop's notifications into the mirror.
  std::function<void(bool on)> mirrorNotifications;
  // The window snapper the notches made; none before the desktop is up.
  std::function<std::shared_ptr<WindowSnapper>()> windowSnapper;
  // The one permission guide the notches made; none before the desktop is up.
  std::function<std::shared_ptr<PermissionGuide>()> permissionGuide;
  // The desktop's settings program, where the privacy panes' buttons land.
  controls::SettingsPanels desktopPanels{controls::SettingsPanels::onPath, controls::SettingsPanels::startDetached,
                                         [](const std::string& line) { platform::Log::line(line); }};
  // Makes the calendar store over the calendars folder; none: the folder store. Tests hand
  // in a store whose access they set.
  std::function<std::shared_ptr<platform::CalendarStore>(const std::filesystem::path& folder)> calendarStoreMaker;

  // The main menu: no menu bar here, so its Edit table is the text fields' shortcuts
  // (ui/EditMenu) and its Window items are the settings window's (none until it exists).
  struct MainMenu {
    std::vector<std::string> edit;    // titles, "" for a separator
    std::vector<std::string> window;
  };
  void buildMainMenu();
  const MainMenu& mainMenu() const { return mainMenu_; }

  // Team wiring: the first value of "answerPromptsOnNotch"; the team store's rules to the
  // hook enforcement and its policy to the agent monitor, the monitor's decisions to the
  // store's approval log, its hosts to the hosts store and its notices to the notch, each
  // on every change; the store follows the signed-in account.
  std::shared_ptr<TeamConfigStore> team = std::make_shared<TeamConfigStore>();
  // The hosts store the team's hosts go to (none: not made yet).
  std::function<HostsStore*()> hostsStore;
  // Shows the team's notices on the notch (made by the team wiring at launch).
  const std::shared_ptr<TeamNoticePresenter>& teamNoticePresenter() const { return teamNotices_; }
  void wireTeam();
  // The process's one account sign-in; the account's wiring configures it and reaches it here.
  AccountSignIn& accountSignIn() { return accountSignIn_; }
  // The account as the first launch, the team and the how-found question follow it, handed
  // over by the account's wiring; without it the delegate follows no account.
  std::function<std::optional<std::string>()> accountEmail;
  platform::Signal<std::optional<std::string>>* accountEmails = nullptr;
  // The session of a sign-in the keychain would not keep, held by the account for this run.
  std::function<std::optional<std::string>()> accountSessionThisRun;
  void watchHowFound();
  // Each finished sign-in's outcome, from the account's wiring; the launch watches it so a
  // result lands where it is drawn.
  platform::Signal<std::optional<quorvo::QuorvoSignInFlow::Outcome>>* signInOutcomes = nullptr;
  // The signed-in account's address and its changes, as `accountEmail` and `accountEmails` give them.
  std::optional<std::string> signedInEmail() const;
  platform::Signal<std::optional<std::string>>& accountEmailSignal();
  void watchSignInOutcome();
  // Closes the open panel's welcome card once signed in, and opens Settings at the account
  // when the open panel does not draw the result.
  void routeSignInOutcome(const quorvo::QuorvoSignInFlow::Outcome& outcome);
  // Sends a how-found answer with the session; `done` gets whether the service took it.
  std::function<void(const std::string& id, const std::string& answer, const std::optional<std::string>& detail,
                     const std::string& session, std::function<void(bool)> done)>
      sendHowFound;
  const std::shared_ptr<HowFoundGateLive>& howFound() { return howFound_; }
  // The first-launch guidance, last in the launch; the tour's outcomes are the tour's.
  void startFirstLaunchFlows();
  FirstLaunchFlows::TourOutcomes tourOutcomes;
  FirstLaunchFlows* firstLaunch() const { return firstLaunch_.get(); }
  // An approval notification clicked, or the agents asking: the Developer page of the
  // notch under the pointer, closed again after 30 s.
  static constexpr double kDeveloperCloseAfter = 30;
  void openDeveloperPage();
  // A notch link's settings section: one the settings window does not know is logged
  // and the window opens where it was.
  void openSettingsFromLink(const std::string& name);
  // Shows the settings window at the section of that name, with no opening line.
  void presentSettingsSection(const std::string& name);
  // An opening through the window's opener, logged (with "not built here" when unset).
  void openSettings(const SettingsOpenOrigin& origin);
  // The Cloud card's actions: the export sheet (the Cloud export centre's; none here
  // yet) and a mail to the support address.
  std::function<void()> presentCloudExport;
  static constexpr std::string_view kSupportAddress = "support@halvo.app";
  void cloudCardAction(CloudCardAction action);

  // The should-terminate hook: later while the last codes change is still being saved;
  // the quit save then calls replyToTerminate.
  enum class TerminateReply { now, later };
  TerminateReply applicationShouldTerminate();
  std::function<void()> replyToTerminate;
  // The end of the process: the tear-down steps in order (capped, QuitSequence), then
  // `finished`. The slots are filled by the services' owners; the delegate fills its own.
  void applicationWillTerminate(std::function<void()> finished);
  std::map<QuitStep, QuitSequence::Step> quitHooks;
  // The whole quit (a signal, "Quit Halvo"): asks applicationShouldTerminate, waits for
  // the codes file when it says later, then the tear-down, then `finished`. Once.
  void terminate(std::function<void()> finished);

  // The notches as menus, links and shortcuts reach them (the desktop fills both).
  std::function<std::shared_ptr<NotchViewModel>()> viewModelUnderPointer;
  std::function<std::shared_ptr<NotchViewModel>()> openViewModel;
  // The screenshot shortcut's area shot onto the shelf (the desktop fills it).
  std::function<void()> takeScreenshot;
  // Closes the panel under the pointer when open, else opens it on its home page and
  // asks it to close again after `closeAfter` seconds (unless something keeps it).
  void togglePanel(double closeAfter);
  // "Take the tour" from the status menu or the settings: accepts a waiting offer or starts
  // the tour from `origin`, then closes the notch under the pointer so it begins closed.
  void startTour(const std::string& origin);
  // The status menu's and reopen's delayed close, in seconds.
  static constexpr double kMenuCloseAfter = 8;
  // Reopen (a second bare launch): the open settings window to the front, else its General
  // section while the menu bar icon is hidden, else the notch under the pointer.
  bool applicationShouldHandleReopen();
  // Opened URLs, from the command line or a second launch.
  void applicationOpenURLs(const std::vector<std::string>& urls);
  // The sign-in return's job for one link (the composition root fills it).
  std::function<void(const std::string& url)> handleSignInReturn;
  // The settings window (set by its wiring; an unset one logs): an opening the user asked
  // for, logged with its origin; a bare presentation (to the front, none: where it is);
  // whether it is open now (its content built and not closed since).
  std::function<void(const SettingsOpenOrigin& origin)> openSettingsWindow;
  // At the section (none: where it is) and, when one is named, its row (a view id).
  std::function<void(std::optional<SettingsSection> section, const std::string& row)> presentSettingsWindow;
  std::function<bool()> settingsWindowOpen;

  // The status item and its menu (once, by the launch), and its visibility following
  // "showMenuBarIcon" (also after every settled settings change).
  void installStatusItem();
  void watchSettingsChanges();
  void applyMenuBarIconVisibility();
  StatusItem* statusItem() const { return statusItem_.get(); }
  // The settings changes that concern several services, 300 ms after the last one.
  static constexpr std::chrono::milliseconds kSettingsSettle{300};
  void settingsSettled();
  // Re-places the notches when the display choice or its displays changed (the desktop fills it).
  std::function<void()> placeIfCoverageChanged;
  // Places the notches afresh (the desktop fills it): after a wake a screen may keep its id
  // and still have another size.
  std::function<void()> placeControllers;
  // Applies the clipboard history's "Keep up to" limit once settings settle.
  std::function<void()> enforceClipboardLimit;

  // The global shortcuts: the hot-key manager's callbacks (set at launch) and the
  // desktop's hot keys they register with (none without a display).
  HotkeyManager& hotkey() { return *hotkey_; }
  // What the settings window records and shows of them; made with the shortcuts' wiring.
  const std::shared_ptr<ShortcutCenter>& shortcutCenter() const { return shortcutCenter_; }
  std::function<platform::HotKeys*()> hotKeys;
  // The desktop's key poster (none without a display): the code offer types through it.
  std::function<platform::KeyPoster*()> keyPoster;
  // The desktop's pointer (none without a display): the login offer waits out a drag.
  std::function<platform::PointerMonitor*()> pointer;
  // The desktop's panels and the screen a code drop flies from (none without a display).
  std::function<platform::WindowSystem*()> windowSystem;
  std::function<std::optional<platform::Rect>()> notchedScreen;
  // The refresh rate of the screen with that frame, in hertz (60 when none has it).
  std::function<double(platform::Rect screen)> refreshRateOf;
  // How the display's root pixels map to program coordinates (none without a display).
  std::function<std::optional<platform::ScreenCoordinates>()> screenCoordinates;
  // A shortcut-opened page closes again after this long, in seconds.
  static constexpr double kShortcutCloseAfter = 10;
  void wireGlobalShortcuts();

  // Sleep and wake: the watchers stop before the machine or its screens sleep and start
  // again on wake; a wake of the machine also re-places the notches (1 s later).
  void workspaceWillSleep();
  void screensDidSleep() { workspaceWillSleep(); }
  void screensDidWake();
  void workspaceDidWake();
  // One placing afresh 1 s after the last wake (a screen change re-places only what changed:
  // the desktop's own watch).
  static constexpr std::chrono::seconds kScreenRebuildDelay{1};
  void scheduleScreenRebuild();
  // The screens' power state, read every 2 s from the launch's observers on: lit to dark
  // is a screens-sleep, dark to lit a screens-wake. Not read where the display has none.
  static constexpr std::chrono::seconds kScreenPowerCheck{2};
  void watchScreenPower();
  // Services the sleep stops and the wake starts again, by their owners (the agent
  // monitor is the delegate's own).
  std::vector<std::function<void()>> sleepHooks, wakeHooks;

  // The volume and brightness keys: each posts its flash and answers the reason when
  // the notch did not show it (MediaKeyInterceptor's functions).
  std::function<bool()> anyPanelVisible;  // the desktop fills it
  MediaKeyInterceptor::Reason volumeKey(bool muted, float level);
  MediaKeyInterceptor::Reason brightnessKey(float level);
  // The HUD, made on first use: its volume watch starts at launch and on wake, stops on
  // sleep and at quit.
  std::shared_ptr<HUDManager> hud();
  // What the HUD's watch listens to and how it reads the output (main fills them; none:
  // a source that never tells and an output that cannot be read).
  std::function<std::unique_ptr<platform::VolumeChangeSource>()> makeVolumeSource;
  std::function<void(std::function<void(std::optional<platform::AudioLevel>)>)> readVolume;
  // The shelf's new screenshots, each with its picture or none (the desktop feeds it).
  platform::Signal<std::optional<ActivityImage>> screenshots;
  // The codes vault's store, none before the codes start (read by the quit save).
  std::function<std::shared_ptr<VaultStore>()> codesStore;
  // Makes the one codes vault when the codes start (the live one by default).
  std::function<std::shared_ptr<CodesVault>()> makeCodesVault;
  // Makes the vault sync engine once the codes may sync (none: the codes stay on this Mac).
  std::function<std::shared_ptr<VaultSync>(const VaultAccount&, CodesVault&)> makeVaultSync;
  // Closes every open notch panel (the desktop fills it), before a code is typed elsewhere.
  std::function<void()> closeOpenPanels;
  // The screens' pixels for the codes scan (the desktop fills it; none without a display).
  std::function<platform::ScreenCapture*()> screenCapture;
  // The desktop's window picker for a still of one window (none without a display).
  std::function<platform::WindowPicker*()> windowPicker;
  // The desktop forwards each screen unlock here.
  platform::Signal<>& screenUnlocks() { return screenUnlocks_; }
  const std::shared_ptr<CodesLaunch>& codesLaunch() const { return codesLaunch_; }
  const std::shared_ptr<CodeDropLoose>& codeDropLoose() const { return codeDropLoose_; }
  // The one window-still taker, made with the first codes model that has a picker.
  std::shared_ptr<CodesScreenStill> screenStill;
  // The displays now, for the scan overlay (the desktop fills it; none without a display).
  std::function<std::vector<platform::Screen>()> screensNow;
  // The scan overlay, made with the first live codes model.
  std::shared_ptr<CodesScanOverlay> scanOverlay;
  // The owner check's own window, when no ask-pass program is configured.
  std::shared_ptr<platform::PasswordPrompt> ownerCheckWindow_;

  // Lazy services.
  CodesQuitSave& codesQuitSave();
  Keychain& keychain();
  // The account session every account-bound feature reads: this run's when the keychain
  // refused it; none after a sign-out, also when the keychain kept the item.
  std::optional<std::string> accountSession();
  // The same session for a request, which awaits it: the keychain's item is read off the
  // loop, in the order asked, so the loop never waits on the keychain and requests go out
  // in the order they asked. Read afresh each time: a sign-out holds from the next request.
  platform::Task<std::optional<std::string>> readAccountSession();
  IntegrationsStore& integrations();
  const std::shared_ptr<SecretPasteboard>& secretPasteboard();
  // The one codes model of the process (every notch shows the same codes), made on the first
  // ask; none before the codes start sets its maker. Everything the delegate wires reaches it here.
  std::shared_ptr<CodesModel> codesModel() const;
  // The passwords page's model, made by the passwords start over its vault (or at the
  // first ask once the codes' vault store is there); none before.
  std::shared_ptr<PasswordsModel> passwordsModel();
  // Whether that model is made already, without making it.
  bool passwordsModelMade() const { return passwords_ != nullptr; }
  // The one setup of the program, whichever notch shows it.
  const std::shared_ptr<SetupSession>& setupSession() const { return setup_; }
  // The one first run and the one guided tour of the program, whichever notch shows them.
  const std::shared_ptr<FirstRunSession>& firstRunSession() const { return firstRun_; }
  const std::shared_ptr<TourSession>& tourSession() const { return tour_; }
  // Where the passwords page finds its login editors.
  const std::shared_ptr<PasswordsEditorSessions>& passwordsEditors() const { return passwordsEditors_; }
  // Where the Drop page goes, for its screen, the Drop widget and the settings rows alike.
  const std::shared_ptr<DropNav>& dropNav() const { return dropNav_; }
  // The dashboard's passwords widget model, made with the page's; none before.
  std::shared_ptr<PasswordsWidgetModel> passwordsWidget();
  // The one browser pairing question of the process; none before the bridge starts.
  std::shared_ptr<PasswordsPairingPrompt> pairingPrompt();
  // The passwords first run's gate and card, one per process.
  const std::shared_ptr<PasswordsFirstRunLive>& passwordsFirstRun() const { return passwordsFirstRun_; }
  // Opens the import flow of the passwords page; with `show` the page comes onto a notch.
  void openPasswordsImport(bool show);
  // The passwords settings section's model and the long-lived store of the password
  // options, kept for the run once the passwords started; none before.
  const std::shared_ptr<PasswordsSettingsModel>& passwordsSettings() const { return passwordsSettings_; }
  const std::shared_ptr<PasswordsSettingsStore>& passwordsSettingsStore() const { return passwordsSettingsStore_; }

 private:
  // Followed when no account's changes were handed over: it never sends.
  platform::Signal<std::optional<std::string>> noAccountEmails_;
  // Threads for a delegate made without the program's pool (in tests); first, so every
  // queue over it goes before it.
  std::unique_ptr<platform::WorkerPool> ownWork_;
  platform::Executor& offLoop();
  std::shared_ptr<MeetingManager> meetings_;
  // The desktop's calendars and task lists, shared by the meetings and the to-dos.
  std::shared_ptr<platform::CalendarStore> calendarStore_;
  std::shared_ptr<RemindersStore> reminders_;
  std::shared_ptr<QuickNotesStore> quickNotes_;
  std::shared_ptr<JotModeStore> jotMode_;
  std::shared_ptr<TodoJotFocus> todoJotFocus_;
  std::shared_ptr<JotPresenter> jot_;
  std::shared_ptr<DueAlertMonitor> dueAlerts_;
  std::shared_ptr<NotesMirror> notesMirror_;
  std::shared_ptr<NotesMirrorState> notesMirrorState_;
  void startMeetings();
  // The settings window's bundle in its parts, in their order (app/SettingsServicesWiring.cpp).
  void addSettingsModels(SettingsServices& services);
  void addSettingsPermissions(SettingsServices& services);
  void addSettingsDesktop(SettingsServices& services);
  void addSettingsWindowActions(SettingsActions& a);
  void addSettingsPermissionActions(SettingsServices& services);
  void addSettingsSwitchActions(SettingsActions& a);
  // The constructor's own wirings, in its order.
  void lookUpBrowsers();
  void makeMusic();
  void makeHowFound();
  void wireUpdater();
  void makeCodesLaunch();
  // The passwords widget's places: the passwords page (Watch and Add there too), the
  // codes page, the import.
  void openWidgetDoor(PasswordsWidgetDoor door);
  // A step of the launch: traced, then its slot; an own step of the delegate has no slot.
  void step(LaunchStep s);
  void ownStep(LaunchStep s);
  // The launch's own wirings, each before or after the step it belongs to.
  Launch runCodesSelfTest();
  void becomeTheApplication();
  void wireOwnerCheckWindow();
  void startCodes();
  void removeScreenTimeFolder();
  void startHUD();
  void tintStatusItemWhileApprovalsWait();
  void startPasswordsBridge();
  // The newcomer's side (app/FirstRunWiring.cpp): the install facts, the codes card's seams
  // and the cards told of the launch.
  void installFacts();
  void configureCodesCard();
  void tellCardsOfLaunch();
  void launchLine();

  Platform p_;
  // First, so it outlives whatever here reads the account.
  AccountSignIn accountSignIn_;
  std::shared_ptr<SettingsStore> settings_;
  std::unique_ptr<MusicWiring> music_;
  std::shared_ptr<PowerMonitor> power_;
  // The process's one book of global shortcuts: the shortcut center writes it,
  // the codes and passwords pages read their hints from it.
  std::shared_ptr<ShortcutBook> shortcutBook_;
  std::shared_ptr<ClipboardSearchFocus> clipboardFocus_;
  std::shared_ptr<PasswordsOfferHandoff> offerHandoff_;
  std::unique_ptr<UpdateChecker> updater_;
  std::shared_ptr<LiveActivityCoordinator> liveActivities_;
  std::shared_ptr<HUDManager> hud_;
  PowerPlugEvents plugs_;
  platform::Subscription plugReadings_;
  std::unique_ptr<AgentsWiring> agents_;
  std::shared_ptr<UpdaterDriver> updaterController_;
  std::unique_ptr<SystemFlags> systemFlags_;
  bool kitHooksInstalled_ = false;
  std::unique_ptr<Keychain> keychain_;
  // readAccountSession's reads, made on first use. The delegate's end closes them and
  // waits for none: a read may wait as long as the keychain takes to be found.
  struct SessionReads;
  std::shared_ptr<SessionReads> sessionReads_;
  std::unique_ptr<IntegrationsStore> integrations_;
  // The desktop's folder chooser for the settings' folder rows, made on first use.
  std::shared_ptr<DesktopFiles> folderChooser_;
  std::shared_ptr<SettingsStore> pasteboardSettings_;
  std::shared_ptr<SecretPasteboard> secretPasteboard_;
  std::shared_ptr<CodesQuitSave> codesQuitSave_;
  std::shared_ptr<CodesLaunch> codesLaunch_;
  // The code chip in flight, which the code drop sets and the code and login offers' peeks read.
  std::shared_ptr<CodeDropLoose> codeDropLoose_;
  // The codes model's maker, set as the codes start, and the model it made at the first ask.
  std::function<std::shared_ptr<CodesModel>()> makeCodesModel_;
  mutable std::shared_ptr<CodesModel> codesModel_;
  // What the Chrome extension said, told by the bridge (so it outlives the bridge); the
  // browsers as this desktop reads them, for the settings and the first run alike.
  std::unique_ptr<PasswordsChromeHeard> chromeHeard_;
  std::unique_ptr<PasswordsBrowsersLive> browsersLive_;
  std::unique_ptr<PasswordsBridgeWiring> passwordsBridge_;
  std::shared_ptr<PasswordsFirstRunLive> passwordsFirstRun_;
  void configurePasswordsFirstRun();
  // The passwords settings section's model and options, made with the passwords start-up.
  std::shared_ptr<PasswordsSettingsModel> passwordsSettings_;
  std::shared_ptr<PasswordsSettingsStore> passwordsSettingsStore_;
  const VaultStore* countsStore_ = nullptr;  // the store the settings' counts follow
  platform::Subscription countsWatch_;
  void followPasswordsCounts();
  void startPasswordsSettings();
  void openPasswordsScreen();
  std::shared_ptr<LivePasswords> passwords_;
  const std::shared_ptr<SetupSession> setup_ = std::make_shared<SetupSession>();
  // The process's one first run and one tour: every notch, the launch and the menu reach these.
  const std::shared_ptr<FirstRunSession> firstRun_ = std::make_shared<FirstRunSession>();
  const std::shared_ptr<TourSession> tour_ = std::make_shared<TourSession>();
  // The passwords page's editors, one for the program on every notch; the live start wires
  // their seams.
  const std::shared_ptr<PasswordsEditorSessions> passwordsEditors_ =
      std::make_shared<PasswordsEditorSessions>(PasswordsEditor::Seams::unwired());
  // The process's one Drop navigation.
  const std::shared_ptr<DropNav> dropNav_ = std::make_shared<DropNav>();
  platform::Signal<> screenUnlocks_;
  std::shared_ptr<QuorvoNotesInbox> quorvoNotes_;
  // Made in the initialiser, after the notes inbox.
  std::optional<HotkeyManager> hotkey_;
  std::shared_ptr<ShortcutCenter> shortcutCenter_;
  std::unique_ptr<StatusItem> statusItem_;
  std::vector<platform::Subscription> cancellables_;
  platform::WorkItem settingsSettle_;
  platform::WorkItem screenRebuildWork_;
  platform::WorkItem screenPowerCheck_;
  std::optional<bool> screensAwake_;
  std::vector<LaunchStep> trace_;
  std::vector<ServiceStart> servicesTrace_;
  bool fresh_ = false;
  bool launched_ = false;
  bool terminating_ = false;
  MainMenu mainMenu_;
  std::shared_ptr<HowFoundGateLive> howFound_;
  std::unique_ptr<FirstLaunchFlows> firstLaunch_;
  platform::Subscription howFoundWatch_;
  platform::Subscription signInWatch_;
  std::vector<std::unique_ptr<ReadFollower>> teamWatches_;
  // The team wiring's followers, in its order (app/TeamWiring.cpp).
  void followTeam(std::function<void()> read, std::function<void()> changed);
  void followTeamRules();
  void followTeamPolicy();
  void followTeamHosts();
  void followTeamNotices();
  std::shared_ptr<TeamNoticePresenter> teamNotices_;
  // The deny responder's own lane, off the main thread; before the responder, so it outlives it.
  std::unique_ptr<platform::LoopThread> denyLane_;
  // Answers the hooks' deny checks while the team has never-allow rules.
  std::unique_ptr<TeamDenyResponder> denyResponder_;
  // Every screen names keys by the running layout while this delegate lives; last, so it
  // goes first.
  std::shared_ptr<void> keyNamesFollowing_;
};

}  // namespace halvo
