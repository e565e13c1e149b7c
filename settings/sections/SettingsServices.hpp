#pragma once
// The bundle of services and actions the settings window reads and acts through. The
// delegate's factory builds a fresh one each time it is asked; the window asks once and
// keeps it for the run. The fields of subsystems that are not built yet stay empty
// functions until they are.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ChangelogEntry.hpp"
#include "desktop/Diagnostics.hpp"
#include "desktop/Keychain.hpp"
#include "account/AccountServices.hpp"
#include "settings/store/SettingsStore.hpp"
#include "desktop/UpdateChecker.hpp"
#include "codes/CodesModelSeams.hpp"
#include "features/agents/AgentPromptSwitch.hpp"
#include "notch/DisplayChoice.hpp"
#include "notch/NotchGeometry.hpp"
#include "pager/AppIconImages.hpp"
#include "platform/Signal.hpp"
#include "settings/PermissionState.hpp"

namespace halvo {

class AccountSecurityStore;
class AccountSignIn;
class CloudExportCenter;
class CloudStore;
class CodesModel;
class CodesSyncModel;
class DropNav;
class DropStore;
class FeedbackModel;
class FeedbackNotchCapture;
class CopilotStore;
class ModeStore;
class PasswordsSettingsModel;
class PasswordsSettingsStore;
class SpacesStore;
class SpacesPagesBlockState;
class ShortcutCenter;
class NotesMirrorState;
class TeamConfigStore;
namespace platform {
class CalendarStore;
class RunLoop;
}

struct AutoUpdates {
  std::function<bool()> isOn;
  std::function<void(bool)> set;
  std::function<double()> checkInterval;
  // Without an updater: off, and checks every 6 hours.
  static constexpr double noUpdaterInterval = 21600;  // seconds
  // The sentence under the automatic-updates switch, for an interval in seconds.
  static std::string checkSentence(double every);
};

// One of the system's reminder lists.
struct ReminderListChoice {
  std::string id;
  std::string title;
  bool operator==(const ReminderListChoice&) const = default;
};

// The task lists as the to-do row offers them, by title whatever its case (lists of one
// title keep the store's order); none without full access to the store.
std::optional<std::vector<ReminderListChoice>> reminderListChoices(const platform::CalendarStore& store);

// A running or installed application as the modes see it.
struct ModeAppEntry {
  std::string bundleID;
  std::string name;
  std::string icon = {};  // the desktop entry's Icon; empty: the generic one
  bool operator==(const ModeAppEntry&) const = default;
};

// Opens the notch on a page just made, for arranging its widgets; false (with its log
// line) when no notch could open on it.
bool editPageOnNotch(const std::string& pageID);

struct SettingsActions {
  std::function<void()> quit;
  std::function<void()> runSetupAgain;  // optional
  std::function<void()> takeTour;       // optional
  std::function<bool(const std::string& url)> open;
  // The desktop's settings panel for a privacy anchor; false: none opened (and a line says why).
  std::function<bool(const std::string& anchor)> openPrivacyPane;
  std::function<void(PermissionKind)> requestPermission;
  std::function<void(const PermissionFix&, PermissionKind)> performPermissionFix;
  // The desktop's folder chooser for the notes' Markdown copies, opened at `start` (empty:
  // the chooser's own first folder); `chosen` gets the folder, none when cancelled, later
  // on the main loop.
  std::function<void(const std::string& start, std::function<void(std::optional<std::string>)> chosen)> chooseFolder;
  std::function<void()> mirrorNotesNow;
  std::function<AgentPromptSwitch::Outcome(bool on)> setAgentPrompts;
  std::function<void(bool on)> setMirrorNotifications;
  // Window snapping's trust read again; while snapping is on and still not trusted, the
  // desktop's own prompt and a watch until it is.
  std::function<void()> refreshSnappingTrust;
  std::function<void(bool on)> setReplaceSystemHUD;
  std::function<LaunchAtLogin()> launchAtLogin;
  std::function<bool(bool on)> setLaunchAtLogin;
  std::function<void()> openLoginItems;
  std::function<void()> checkForUpdates;
  std::function<void()> installUpdate;
  // Gathers the report off the loop and copies it; `done` gets the outcome later, on the loop.
  std::function<void(std::function<void(DiagnosticsCopy)> done)> copyDiagnostics;
  std::function<bool(const std::string& pageID)> editPage = editPageOnNotch;
  // The settings window at a section by its raw name; and Cloud's "Write to us".
  std::function<void(const std::string& section)> openSection;
  std::function<void()> cloudWriteToUs;
};

// What the account section draws over: the one signed-in account and its security.
struct SettingsAccount {
  AccountSignIn* signIn = nullptr;
  std::shared_ptr<AccountSecurityStore> security;
  AccountOrigins origins;
  platform::RunLoop* loop = nullptr;
};

struct SettingsServices {
  std::shared_ptr<SettingsStore> store;
  ModeStore* modes = nullptr;
  SpacesStore* spaces = nullptr;
  TeamConfigStore* team = nullptr;
  UpdateChecker* updater = nullptr;
  AutoUpdates autoUpdates;
  std::function<std::string()> installID;
  std::function<AgentHookStatus()> agentHooks;
  // Starts following the coding agents again (nothing when already following them).
  std::function<void()> watchAgents;
  std::function<std::vector<PermissionState>()> permissions;
  std::function<PermissionState(PermissionKind)> permission;
  std::function<bool()> parloInstalled;
  std::function<std::optional<std::vector<ReminderListChoice>>()> reminderLists;
  // Whether window snapping may move other programs' windows; none before the snapper runs.
  std::function<std::optional<bool>()> snappingTrusted;
  std::function<std::vector<DisplayInfo>()> displays;
  // Calls its argument at each change of the screens, while the subscription lives.
  std::function<platform::Subscription(std::function<void()>)> watchDisplays;
  // The kind of a connected screen's top edge; none for a screen no longer listed.
  std::function<std::optional<DisplayKind>(const DisplayInfo&)> displayKind;
  bool isLaptop = false;
  std::string homeFolder;  // written "~" where a folder is shown
  std::string downloadsFolder;
  platform::RunLoop* loop = nullptr;  // the main loop, for the rows that read the system again and again
  // The Markdown copy of the notes; absent: the notes have no mirror, so no status shows.
  std::shared_ptr<NotesMirrorState> notesMirror;
  IntegrationsStore* integrations = nullptr;
  const Keychain* keychain = nullptr;  // where the code-hosting token is kept
  CopilotStore* copilot = nullptr;
  // A volume or brightness key's change was not shown on the notch; none: never.
  std::function<bool()> mediaKeysFellBack;
  // A notch is on a screen, so the setup and the tour have somewhere to run; none: yes.
  std::function<bool()> notchOnScreen;
  // Calls its argument each time the notches are placed anew, while the subscription lives.
  std::function<platform::Subscription(std::function<void()>)> watchNotches;
  // The media keys' interceptor was refused the keys; none: never.
  std::function<bool()> mediaKeysNeedAccessibility;
  // The global shortcuts the keyboard section records and the key rows show; none: those
  // rows show their titles only.
  std::shared_ptr<ShortcutCenter> shortcutCenter;
  // The name an app seen playing shows under; none: its desktop entry's, else its id's.
  std::function<std::string(const std::string& bundleID)> musicSourceName;
  std::function<std::vector<ModeAppEntry>()> runningApps;
  // Calls back each time a program comes or goes, while the subscription is held.
  std::function<platform::Subscription(std::function<void()>)> appsChanged;
  std::function<std::optional<ModeAppEntry>(const std::string& bundleID)> installedApp;
  AppIconSource appIcon = {};  // the app chips' icons; none: plain marks
  std::string version;
  const std::vector<ChangelogEntry>* changelog = nullptr;
  SettingsActions actions;
  SettingsAccount account;
  // The feedback section's model; none: the section shows its rows' titles.
  std::shared_ptr<FeedbackModel> feedback;
  // The feedback form's capture of the notch; gone: its menu item says it cannot.
  std::weak_ptr<FeedbackNotchCapture> feedbackNotchCapture;
  // The feature models the codes, Drop and Cloud sections show; each none until its
  // service started.
  std::function<std::shared_ptr<CodesModel>()> codes;
  std::function<std::shared_ptr<CodesSyncModel>()> codesSync;
  std::function<DropStore*()> drop;
  // The Drop page's navigation, which "Open Drop" and the name's "Change…" set.
  DropNav* dropNav = nullptr;
  std::function<CloudStore*()> cloud;
  std::function<CloudExportCenter*()> cloudExports;
  // Where the Cloud service is, as the Cloud wiring decides it.
  std::function<std::string()> cloudOrigin;
  // The passwords section's model and options, shown in the Codes section in place of
  // its codes rows; none until the passwords started.
  std::function<std::shared_ptr<PasswordsSettingsModel>()> passwordsSettings;
  std::function<std::shared_ptr<PasswordsSettingsStore>()> passwordsSettingsStore;
};

// Whether this machine runs on a battery of its own.
bool macHasInternalBattery();
// Whether the sound system offers an audio capture device.
bool audioCaptureSourcePresent();
// Whether the kernel (and so BlueZ) has a Bluetooth adapter.
bool bluetoothAdapterPresent();

}  // namespace halvo
