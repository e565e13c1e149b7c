#pragma once
// The live Drop engine as the running program builds it: the Drop origin (HALVO_DROP_ORIGIN
// when usable, else the setting "drop.origin", else the default), the transport bound to
// it, the account session from the keychain item "halvoAccountSession", this Mac's Drop
// keys in the keychain, the journal Drop/engine.json, Downloads from the paths, "Outbox"
// beside the journal, the network and sleep watchers on the system bus, the hint socket,
// and the two Drop settings. Made once by whoever holds the Drop service; it does not
// start the engine.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drop/api/DropHTTP.hpp"
#include "features/shelf/ShelfMenu.hpp"
#include "platform/Signal.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

class ActivityFaceTable;
class DropActivityProvider;
class DropEngine;
class DropStore;
class LiveActivityCoordinator;
struct ActivityAction;
struct DropNotchAction;
class DropJournalFile;
class PosixDropDisk;
class DropSecrets;
class DropThumbnailMaker;
class HttpSyncTransport;
class LwsDropHintTransport;
class SystemDropClockwork;
class SystemDropNetwork;
class WebSocketDropHints;

namespace platform {
class DBus;
class Executor;
class Http;
class KeychainStore;
class Paths;
class ProcessRunner;
class RunLoop;
class Screens;
class UserDefaults;
}  // namespace platform

inline constexpr std::string_view kDropOriginKey = Settings::dropOriginKey;
inline constexpr std::string_view kDropDefaultOrigin = "https://api.halvo.app";
inline constexpr std::string_view kDropOriginEnvironment = "HALVO_DROP_ORIGIN";

struct DropWiringDeps {
  platform::RunLoop* loop = nullptr;
  platform::Executor* worker = nullptr;  // packing, sealing, downloads and the quit's pauses
  const platform::Paths* paths = nullptr;
  platform::UserDefaults* defaults = nullptr;
  platform::Http* http = nullptr;
  platform::KeychainStore* keychain = nullptr;
  std::string keychainService;                          // the application's keychain service
  DropSessionSource session;                            // the account's bearer session
  platform::DBus* systemBus = nullptr;                  // NetworkManager and logind; none: the fallbacks
  std::function<bool()> opensOnArrival;                 // "drop.openOnArrival.v1"
  std::function<bool()> lowDataAsks;                    // "drop.lowDataAsks.v1"
  std::function<void(const std::string&)> log;
  // The account sign-in's published e-mail; a change (not a repeat) is another account.
  platform::Signal<std::optional<std::string>>* accountEmails = nullptr;
  std::optional<std::string> currentEmail;  // the value when the engine is made
};

// The engine's two settings read as stored switches (on when absent) through a settings
// store of Drop's own: made on the first read, kept while either reader lives, and
// reporting a bad value once.
struct DropSettingsReaders {
  std::function<bool()> opensOnArrival;
  std::function<bool()> lowDataAsks;
};
DropSettingsReaders dropSettingsReaders(platform::UserDefaults& defaults, platform::RunLoop& loop);

class DropLiveEngine {
 public:
  static std::unique_ptr<DropLiveEngine> make(DropWiringDeps deps);
  ~DropLiveEngine();
  DropLiveEngine(const DropLiveEngine&) = delete;
  DropLiveEngine& operator=(const DropLiveEngine&) = delete;

  DropEngine& engine() { return *engine_; }
  // The Drop origin's text: the environment's when usable, else the setting's (https), else
  // the default.
  static std::string origin(const platform::UserDefaults& defaults, const std::function<void(const std::string&)>& log);

 private:
  DropLiveEngine() = default;
  std::unique_ptr<HttpSyncTransport> transport_;
  std::unique_ptr<SystemDropNetwork> network_;
  std::unique_ptr<SystemDropClockwork> clockwork_;
  std::unique_ptr<LwsDropHintTransport> socket_;
  std::unique_ptr<WebSocketDropHints> hints_;
  std::unique_ptr<DropSecrets> secrets_;
  std::unique_ptr<DropJournalFile> journal_;
  std::unique_ptr<PosixDropDisk> disk_;
  std::unique_ptr<platform::ProcessRunner> processes_;
  std::unique_ptr<DropThumbnailMaker> thumbnails_;
  std::unique_ptr<DropEngine> engine_;
  platform::Subscription accountWatch_;
  std::optional<std::string> lastEmail_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What the launch needs to make the one Drop store.
struct DropLaunchDeps {
  platform::RunLoop* loop = nullptr;
  platform::Executor* worker = nullptr;
  const platform::Paths* paths = nullptr;
  platform::UserDefaults* defaults = nullptr;
  platform::Http* http = nullptr;
  platform::KeychainStore* keychain = nullptr;
  std::string keychainService;
  DropSessionSource session;
  platform::DBus* systemBus = nullptr;
  platform::Signal<std::optional<std::string>>* accountEmails = nullptr;
  std::optional<std::string> currentEmail;
  std::string bundleIdentifier;
  std::function<std::optional<std::string>(std::string_view)> environment;
  std::function<bool(const std::string&)> copy;
  // Where the Drop activities go; none: Drop shows nothing on the notch.
  std::shared_ptr<LiveActivityCoordinator> coordinator;
  platform::DBus* sessionBus = nullptr;                   // the file manager; none: folders open
  std::function<bool(const std::string&)> openURL;        // the desktop's opener
};

// Opens the first network settings panel the desktop has (the Wi-Fi one first), through
// its desktop entry in `applications` (none: the XDG data folders'); false when none opened.
bool openDesktopNetworkSettings(const std::function<bool(const std::string&)>& openURL,
                                const std::vector<std::filesystem::path>& applications = {});

// What the notch's Drop activities ask of the desktop: a saved file shown in the file
// manager (FileManager1.ShowItems, else its folder opens) and the Downloads folder shown
// in place of the Storage pane this system does not have.
class DropDesktop {
 public:
  struct Deps {
    platform::DBus* bus = nullptr;
    std::function<bool(const std::string&)> openURL;
    std::function<void(const std::string&)> log;
    std::filesystem::path downloads;
    // Where desktop entries are looked for, first wins (none: the XDG data folders').
    std::vector<std::filesystem::path> applications;
  };
  explicit DropDesktop(Deps deps);
  ~DropDesktop();
  DropDesktop(const DropDesktop&) = delete;
  DropDesktop& operator=(const DropDesktop&) = delete;
  void reveal(const std::filesystem::path& file);
  // Opens a URL; the Storage pane's shows the Downloads folder.
  void open(const std::string& url);
  // The desktop's network settings where one is installed (its entry opened), else nothing.
  void openWiFiSettings();

 private:
  // `quiet`: a folder the banner asked for, whose failure is not reported.
  void show(const char* member, const std::filesystem::path& item, const std::filesystem::path& fallback,
            bool quiet = false);
  struct Calls;
  Deps deps_;
  std::shared_ptr<Calls> calls_;
};

// The notch's action as the Drop provider tells them apart.
DropNotchAction dropNotchActionOf(const ActivityAction& action);

// Makes the one Drop activity provider over the store, posting to the coordinator (timers
// on the loop), registers it for "drop.wings" and "drop.arrival" and starts it following
// the store.
struct DropNotchDeps {
  platform::RunLoop* loop = nullptr;
  std::shared_ptr<LiveActivityCoordinator> coordinator;
  std::function<void(const std::filesystem::path&)> reveal;
  std::function<void(const std::string&)> open;
  std::function<void(const std::string&)> log;
};
std::shared_ptr<DropActivityProvider> postDropActivities(DropStore& store, DropNotchDeps deps);
// The activities Drop posts draw with Drop's faces: puts Drop's row in the table.
void addDropFaces(ActivityFaceTable& faces);

// The store with its chosen service, and the live engine when it made one (started).
struct DropRunning {
  DropRunning();
  ~DropRunning();
  DropRunning(const DropRunning&) = delete;
  DropRunning& operator=(const DropRunning&) = delete;
  std::unique_ptr<DropLiveEngine> live;
  std::unique_ptr<DropStore> store;
  std::unique_ptr<DropDesktop> desktop;
  std::shared_ptr<DropActivityProvider> provider;
};
std::unique_ptr<DropRunning> startDrop(DropLaunchDeps deps);
// At quit: the live engine, when it is the service, stops and pauses its uploads (at most 1 s).
void pauseDropForQuit();

// A shelf tile's "Send to": the people and groups Drop sent to lately, and "Copy link";
// none while Drop does not run. Its faces are drawn at the main screen's scale.
std::function<std::optional<ShelfMenuItem>(const std::vector<std::filesystem::path>&)> dropSendTo(
    std::function<DropStore*()> drop, platform::RunLoop& loop, const platform::Screens& screens);

}  // namespace halvo
