#pragma once
// What every feature of the program is wired over: the platform (folders, key store, loop,
// settings, buses) and the application (its delegate, settings window and HTTP client).
// Made once by main(), in this order, and gone in the reverse one.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppDelegate.hpp"
#include "desktop/AutostartLoginItems.hpp"
#include "desktop/DesktopFiles.hpp"
#include "onboarding/cards/CodesCardGate.hpp"
#include "app/Desktop.hpp"
#include "app/DropWiring.hpp"
#include "desktop/MainLoop.hpp"
#include "kit/controls/MenuTracking.hpp"
#include "desktop/OpenedUrls.hpp"
#include "app/SettingsWindowWiring.hpp"
#include "platform/DBus.hpp"
#include "platform/DesktopSettings.hpp"
#include "platform/Http.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
class KitGallery;
namespace platform {
class AudioOutput;
class SoundPlayer;
class WorkerPool;
}  // namespace platform
}  // namespace halvo

namespace halvo::app {

// The program run as one of its helpers (the media adapter, an agent's hook payload), or,
// when HALVO_HOME cannot be settled, the status it ends with; none: the program runs.
std::optional<int> runWithoutDesktop(int argc, char** argv);

// The process's ground, up to the session bus.
class AppPlatform {
 public:
  AppPlatform(int argc, char** argv);
  AppPlatform(const AppPlatform&) = delete;
  AppPlatform& operator=(const AppPlatform&) = delete;

  // One Halvo per user: a second launch hands its links (or a reopen) to the running one
  // over the session bus. The status to end with when this copy must not run.
  std::optional<int> claimSingleInstance();
  static std::optional<std::string> environment(std::string_view key);

  const platform::Paths paths;
  // Made before the loop and gone after it: work still queued on the loop when it ends
  // may hold the codes vault, whose key store queue finishes its keychain calls then.
  std::unique_ptr<platform::KeychainStore> keychain;
  MainLoop main;
  std::unique_ptr<platform::UserDefaults> defaults;
  platform::MemoryPasteboard noPasteboard;
  platform::MemoryWorkspace noWorkspace;
  // Whether one of the program's menus is tracking: the notches', the settings window's and
  // the shelf's menus tell it, and every notch holds open on it. Before the desktop and
  // the settings window, whose menus tell it until they go.
  MenuTracking menus;
  // Drop, started after the launch; declared first so the notches' bay never outlives it.
  std::unique_ptr<DropRunning> drop;
  std::optional<Desktop> desktop;
  const std::vector<std::string> arguments;
  std::unique_ptr<platform::DBus> sessionBus;
};

// The application over the platform: everything a feature's wiring is handed.
class AppCore {
 public:
  explicit AppCore(AppPlatform& platform);
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // The open desktop's display; none before the launch opens it, or without one.
  platform::X11Display* display() const;
  // The display's workspace, else one that opens nothing.
  platform::Workspace& workspace() const;
  bool openURL(const std::string& url) const { return workspace().open(url); }
  // The first screen's frame less its panels; none without a screen.
  std::optional<platform::Rect> firstVisibleFrame() const;
  static void log(const std::string& line);

  AppPlatform& platform;
  platform::RunLoop& loop;
  // The system bus: power profiles for the system flags (GSettings where no portal runs)
  // and sleep and wake from logind.
  std::string noSystemBus;  // why there is no system bus
  std::unique_ptr<platform::DBus> systemBus;
  platform::GioDesktopSettings desktopSettings;
  const char* home = nullptr;
  std::filesystem::path executable;
  AutostartLoginItems loginItems;
  // The hooks the delegate and the notches call each other through, and the codes card's
  // gate the notches share: one each, owned here.
  ProcessHooks hooks;
  LiveCodesCardGate codesCard{LiveCodesCardGate::Seams{}};
  // The work pool every service here is handed for what it does off the loop. Made here and
  // never destroyed: process-wide instances handed it work on it until the process exits,
  // and a quit must not wait for a worker still in a call.
  platform::WorkerPool& background;
  // The account's keychain calls, one at a time over that pool. Never destroyed, for the same
  // reason: the one account sign-in of the process holds it, and a quit must not wait for a
  // keychain that asks for a password.
  platform::SerialQueue& accountKeychain;
  // The event sounds, played off the loop; one line says so when none can be played.
  std::unique_ptr<platform::SoundPlayer> sounds;
  // Every request through one HTTP client off the main loop. Before the delegate, whose
  // music loads its lyrics through it and whose team store fetches through it.
  platform::CurlHttp http;
  // The sound server's level and outputs, read by the delegate's music from its initialiser
  // on and by the volume keys, the HUD and the camera check; before the delegate, so it
  // outlives them. None in a codes self-test run, which starts no service.
  std::unique_ptr<platform::AudioOutput> audio;
  // The desktop's one file chooser: every feature asks through panels of its own, named for
  // its log lines; the panels over the notch sit on its panel's window.
  LiveDesktopFiles files;
  AppDelegate delegate;
  // The settings window and its openers; made before the launch so every road finds it.
  SettingsWindowWiring settingsWindow;
};

// The running instance's application object (a reopen, or links opened elsewhere) and
// logind's sleep and wake (PrepareForSleep true before, false after), watched from the
// launch's observers step on.
class SessionEvents {
 public:
  explicit SessionEvents(AppCore& core);

 private:
  void watchSleep(AppCore& core);
  std::optional<ApplicationObject> applicationObject_;
  platform::Subscription sleepWatch_;
};

// What follows a finished launch: the halvo:// links registered, the links the program was
// started with, and the launch tests' samples and kit gallery; the log capture ends with it.
class AfterLaunch {
 public:
  explicit AfterLaunch(AppCore& core);
  ~AfterLaunch();

 private:
  std::unique_ptr<KitGallery> kitGallery_;
};

}  // namespace halvo::app
