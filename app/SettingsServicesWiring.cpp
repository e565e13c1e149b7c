// The settings window's bundle over the delegate's services: its stores and models, what
// the permission rows read, and the actions its rows and buttons take.
#include "app/AppDelegate.hpp"
#include "app/CloudWiring.hpp"
#include "codes/CodesSyncScreenModel.hpp"
#include "desktop/ChangelogEntry.hpp"
#include "desktop/DesktopFiles.hpp"
#include "desktop/Diagnostics.hpp"
#include "desktop/PermissionPanes.hpp"
#include "features/agents/AgentPromptSwitch.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "features/notes/RemindersStore.hpp"
#include "features/notes/NotesMirror.hpp"
#include "features/notes/QuickNotesStore.hpp"
#include "notch/DisplayChoice.hpp"
#include "notch/WindowSnapper.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SpeechRecognizer.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {
void logSettingsLine(const std::string& line) { platform::Log::line(line); }
}  // namespace

PermissionState::System AppDelegate::permissionSystem() {
  PermissionState::System system;
  system.downloadsFolder = p_.paths.downloads();
  // Calendars and task lists live in the one calendar store, so both read its answer.
  auto storeAccess = [this] {
    meetings();
    using K = PermissionState::Status::Kind;
    switch (calendarStore_->authorization()) {
      case platform::CalendarAuthorization::fullAccess: return K::granted;
      case platform::CalendarAuthorization::notDetermined: return K::ask;
      default: return K::off;
    }
  };
  system.calendarAccess = storeAccess;
  system.remindersAccess = storeAccess;
  system.soundServerHasSource = [] { return audioCaptureSourcePresent(); };
  system.bluetoothAdapter = [] { return bluetoothAdapterPresent(); };
  system.speechModelInstalled = [] { return platform::SpeechModel::englishUS().installed(); };
  return system;
}

SettingsServices AppDelegate::makeSettingsServices() {
  SettingsServices services;
  addSettingsModels(services);
  addSettingsPermissions(services);
  addSettingsDesktop(services);
  addSettingsWindowActions(services.actions);
  addSettingsPermissionActions(services);
  addSettingsSwitchActions(services.actions);
  return services;
}

// The stores, models and facts the sections show.
void AppDelegate::addSettingsModels(SettingsServices& services) {
  services.store = settings_;
  services.updater = updater_.get();
  services.shortcutCenter = shortcutCenter_;
  services.installID = [this] {
    auto params = updater_->installID.feedParameters();
    return params.empty() ? std::string() : params.front().at("value");
  };
  services.displays = [this] { return displays ? displays() : std::vector<DisplayInfo>{}; };
  services.watchDisplays = [this](std::function<void()> changed) {
    return watchDisplays ? watchDisplays(std::move(changed)) : platform::Subscription{};
  };
  services.displayKind = [this](const DisplayInfo& d) { return displayKind ? displayKind(d) : std::nullopt; };
  services.agentHooks = [this] { return diagnosticsSources().hooks(); };
  services.watchAgents = [this] {
    if (auto* a = agents()) a->monitor().startWatching();
  };
  services.isLaptop = macHasInternalBattery();
  services.homeFolder = p_.home.string();
  (void)quickNotes();
  services.notesMirror = notesMirrorState_;
  services.downloadsFolder = p_.paths.downloads().string();
  services.loop = &p_.loop;
  services.team = team.get();
  services.account = settingsAccount;
  services.feedback = feedback;
  services.feedbackNotchCapture = feedbackNotchCapture;
  services.codes = [this] { return codesModel(); };
  services.codesSync = [this] { return CodesSyncModel::current([this] { return codesModel(); }); };
  services.passwordsSettings = [this] { return passwordsSettings_; };
  services.passwordsSettingsStore = [this] { return passwordsSettingsStore_; };
  services.drop = dropStore;
  services.dropNav = dropNav_.get();
  services.cloud = cloudStore;
  services.cloudExports = cloudExportCenter;
  services.cloudOrigin = [this] { return CloudServices::origin(p_.defaults, {}); };
  services.autoUpdates.isOn = [] { return false; };  // no updater framework on this desktop
  services.autoUpdates.set = [](bool) {};
  services.autoUpdates.checkInterval = [] { return AutoUpdates::noUpdaterInterval; };
}

// What the permission rows read: the calendar store's access, the guide's phases, the
// calendar's last refusal.
void AppDelegate::addSettingsPermissions(SettingsServices& services) {
  // The task lists and their access come from the calendar store, made on first ask.
  services.reminderLists = [this] {
    meetings();
    return reminderListChoices(*calendarStore_);
  };
  auto permissionSystem = [this] { return this->permissionSystem(); };
  // Accessibility, screen recording and full disk access read as the guide holds them
  // once the notches made it.
  auto guided = [this](PermissionState state) {
    auto guide = permissionGuide ? permissionGuide() : nullptr;
    if (!guide) return state;
    return state.guided([guide](PermissionKind k, bool granted) { return guide->phase(k, granted); });
  };
  // The calendar's last refusal, as the meetings model published it; read where the rows draw.
  auto calendarError = [this]() -> std::optional<std::string> {
    return meetings_ ? meetings_->accessRequestError.get() : std::nullopt;  // recorded: a refusal redraws the rows
  };
  services.permission = [permissionSystem, guided, calendarError](PermissionKind kind) {
    return guided(PermissionState::probe(kind, permissionSystem(), calendarError()));
  };
  services.permissions = [permissionSystem, guided, calendarError] {
    auto all = PermissionState::probeAll(permissionSystem(), calendarError());
    for (auto& state : all) state = guided(state);
    return all;
  };
}

// The integrations, the assistant, the media keys, the keychain and the notches the
// sections read, and the build's version and changes.
void AppDelegate::addSettingsDesktop(SettingsServices& services) {
  services.parloInstalled = [] { return false; };
  services.integrations = &integrations();
  services.copilot = copilotStore ? copilotStore() : nullptr;
  services.mediaKeysFellBack = [this] { return mediaKeysFellBack && mediaKeysFellBack(); };
  services.mediaKeysNeedAccessibility = [this] { return mediaKeysNeedAccessibility && mediaKeysNeedAccessibility(); };
  services.keychain = &keychain();
  // The setup and the tour need a notch on some screen, not the pointer's.
  services.notchOnScreen = [this] { return anyPanelVisible && anyPanelVisible(); };
  services.watchNotches = [this](std::function<void()> changed) {
    return watchNotches ? watchNotches(std::move(changed)) : platform::Subscription();
  };
  services.version = UpdateChecker::currentVersion();
  services.changelog = &ChangelogEntry::all();
}

// The window's own buttons: quit, the setup and the tour again, links out and to other
// sections, the Cloud card's mail.
void AppDelegate::addSettingsWindowActions(SettingsActions& a) {
  a.quit = [this] {
    if (quit) quit();
  };
  a.runSetupAgain = [this] {
    if (!notchUnderPointer || !notchUnderPointer()) {
      logSettingsLine("Halvo settings: running the setup again failed (no notch is on a screen)");
      return;
    }
    if (startSetupAgain) startSetupAgain();
  };
  a.takeTour = [this] { startTour("Settings > General"); };
  a.open = [this](const std::string& url) { return p_.workspace().open(url); };
  // A link from one settings page to another moves the open window, with no line.
  a.openSection = [this](const std::string& name) { presentSettingsSection(name); };
  a.cloudWriteToUs = [this] { cloudCardAction(CloudCardAction::writeToUs); };
}

// The permission rows' buttons and the snapping's trust they read.
void AppDelegate::addSettingsPermissionActions(SettingsServices& services) {
  auto& a = services.actions;
  // A privacy pane is the desktop's settings panel for what the permission covers.
  a.openPrivacyPane = [this](const std::string& anchor) {
    const auto kind = permissionOfAnchor(anchor);
    if (!kind) {
      logSettingsLine("Halvo settings: opening the desktop's settings failed (no panel for the anchor " + anchor + ")");
      return false;
    }
    if (auto guide = permissionGuide ? permissionGuide() : nullptr) guide->noteAsked(*kind);
    return openPermissionPanel(*kind, desktopPanels, "Halvo settings", logSettingsLine);  // a miss is logged there
  };
  a.performPermissionFix = [this](const PermissionFix& fix, PermissionKind kind) {
    auto guide = permissionGuide ? permissionGuide() : nullptr;
    if (!guide) {
      logSettingsLine("Halvo settings: " + fix.title + " for " + std::string(title(kind)) +
                      " did nothing (no permission guide runs before the notches are up)");
      return;
    }
    guide->perform(fix.act, kind);
  };
  services.snappingTrusted = [this]() -> std::optional<bool> {
    auto snapper = windowSnapper ? windowSnapper() : nullptr;
    if (!snapper) return std::nullopt;
    return snapper->accessibilityTrusted();
  };
  a.refreshSnappingTrust = [this] {
    auto snapper = windowSnapper ? windowSnapper() : nullptr;
    if (!snapper) return;
    snapper->refreshAccessibilityTrust();
    const auto& system = snapper->system();
    if (!settings_->wrapped(Settings::windowSnapping) || !system.isTrusted || system.isTrusted()) return;
    if (system.promptForTrust) system.promptForTrust();
    snapper->watchAccessibilityTrust();
  };
  // Calendars and task lists ask the calendar store; accessibility is snapping's trust, then
  // its pane. The X server and the sound server grant the rest without asking.
  a.requestPermission = [this, refresh = a.refreshSnappingTrust, open = a.openPrivacyPane](PermissionKind kind) {
    switch (kind) {
      case PermissionKind::calendar: meetings()->requestAccess(); return;
      case PermissionKind::reminders:
        if (!reminders()->stated) reminders()->refreshAccess();
        return;
      case PermissionKind::accessibility:
        refresh();
        (void)open(std::string(settingsAnchor(kind)));  // a miss is logged there
        return;
      case PermissionKind::screenRecording:
        // Nothing to ask: any program of this display may read its screen.
        if (auto guide = permissionGuide ? permissionGuide() : nullptr) guide->noteAsked(kind);
        return;
      case PermissionKind::microphone:
      case PermissionKind::speech:
        logSettingsLine("Halvo settings: asking for " + std::string(title(kind)) +
                        " asked nothing (this desktop gives it without a prompt)");
        return;
      case PermissionKind::fullDisk:
      case PermissionKind::bluetooth:
      case PermissionKind::downloads:
      case PermissionKind::automation: (void)open(std::string(settingsAnchor(kind))); return;
    }
  };
}

// The switches and folders the sections set, the login item, the updates and the diagnostics.
void AppDelegate::addSettingsSwitchActions(SettingsActions& a) {
  a.setMirrorNotifications = [this](bool on) {
    if (mirrorNotifications) mirrorNotifications(on);
  };
  a.chooseFolder = [this](const std::string& start, std::function<void(std::optional<std::string>)> chosen) {
    if (!folderChooser_ && p_.files) folderChooser_ = p_.files->forCaller({"Halvo settings"});
    if (!folderChooser_) return chosen(std::nullopt);
    folderChooser_->chooseFolder("Halvo saves a Markdown copy of each note here.", "Choose", start,
                                 [chosen = std::move(chosen)](platform::FileChoice folder) {
                                   chosen(folder.file() ? std::optional<std::string>(folder.file()->string()) : std::nullopt);
                                 });
  };
  // Switching the copy on or picking its folder writes the notes there now, not at the next save.
  a.mirrorNotesNow = [this] { quickNotes()->syncMirror(); };
  a.setReplaceSystemHUD = [this](bool on) {
    if (replaceSystemHUD) replaceSystemHUD(on);
  };
  // Answering on the notch: on installs every agent hook, and the team's enforcement
  // follows either way.
  a.setAgentPrompts = [this](bool on) {
    std::weak_ptr<TeamConfigStore> weakTeam = team;
    auto sw = AgentPromptSwitch::standard(
        agents()->paths(), [this](bool stored) { p_.defaults.set(Settings::answerPromptsOnNotch.key, stored); },
        [this] { return settings_->answerPromptsOnNotch(); },
        [weakTeam] { return weakTeam.lock() ? weakTeam.lock()->policy.peek() : TeamPolicy{}; },
        [this] { agents()->monitor().hooksChanged(); });
    return sw.set(on);
  };
  a.launchAtLogin = [this] { return p_.loginItems ? p_.loginItems->status() : LaunchAtLogin::off; };
  a.setLaunchAtLogin = [this](bool on) { return settings_->setLaunchAtLogin(on); };
  // The autostart entry is this desktop's login item: there is no pane to open.
  a.openLoginItems = [] {
    logSettingsLine("Halvo settings: opening Login Items failed (this desktop starts Halvo from its autostart entry)");
  };
  a.checkForUpdates = [this] { updater_->checkForUpdates(); };
  a.installUpdate = [this] { updater_->installUpdate(); };
  a.copyDiagnostics = [this](std::function<void(DiagnosticsCopy)> done) {
    const bool glass = Settings::read(p_.defaults, Settings::look) == NotchLook::glass;
    auto gathering = gatherDiagnosticsOffLoop(offLoop(), *updater_, macHasInternalBattery(), glass,
                                              DisplayChoice::read(p_.defaults), keychain(), diagnosticsSources());
    platform::spawn(p_.loop, std::move(gathering), [this, done = std::move(done)](DiagnosticsGathered gathered) {
      const auto copied = copyDiagnostics(gathered, p_.pasteboard());
      if (done) done(copied);
    });
  };
}

}  // namespace halvo
