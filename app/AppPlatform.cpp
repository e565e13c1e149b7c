/*
 * Turns the process's arguments and environment into either an exit status or a running
 * application. An optional int carries that choice through the early steps: a number ends the
 * program, an empty one lets the start go on. AppPlatform holds the loop, stores and session bus;
 * AppCore builds the services, delegate and settings window over it; SessionEvents and AfterLaunch
 * then attach bus events, links and test extras. The single-instance claim has to come before
 * AppCore is made, because the core's initialisers take the raw session bus pointer as it stands.
 * The display is looked up at each call, since the desktop may open later.
 */
#include "app/AppPlatform.hpp"

#include <cstdlib>
#include <system_error>

#include "desktop/HalvoLogRing.hpp"
#include "app/PagerWiring.hpp"
#include "settings/SettingsWindowChrome.hpp"
#include "settings/sections/SettingsServices.hpp"
#include "notch/samples/SampleActivities.hpp"
#include "codes/CodesSelfTest.hpp"
#include "desktop/SimulatedSound.hpp"
#include "features/agents/HookPayload.hpp"
#include "kit/views/KitGallery.hpp"
#include "music/MediaAdapter.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/Log.hpp"
#include "platform/SoundPlayer.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo::app {

// Both helper modes return before the home is settled, so they run even where a full start would
// be refused. A flag counts only as the first argument; in any later place it is ignored here.
std::optional<int> runWithoutDesktop(int argc, char** argv) {
  // The media adapter is a mode of this program, run as a child of the music.
  if (argc > 1 && std::string_view(argv[1]) == kMediaAdapterFlag) {
    // This mode is a process of its own: its work runs on a pool it makes and ends with.
    platform::WorkerPool pool;
    // The range skips the program name and the flag: with argc 4 the helper gets argv[2] and
    // argv[3], with argc 2 an empty list. The pool is a local, so it lasts until the helper has
    // returned its status.
    return runMediaAdapter(std::vector<std::string>(argv + 2, argv + argc), pool);
  }
  // The coding agents' hook scripts hand their payloads here to be read as JSON.
  if (argc > 1 && std::string_view(argv[1]) == kHookPayloadFlag)
    return runHookPayload(std::vector<std::string>(argv + 2, argv + argc));
  // A relative HALVO_HOME stands on the working folder; when that cannot be worked out
  // the program does not start rather than write into the user's own folders.
  if (auto settled = platform::Paths::settleHalvoHome(); !settled) {
    platform::Log::error("App", "not starting: " + settled.error().sentence());
    return 1;
  }
  HalvoLogRing::prepareEnvironment();
  return std::nullopt;
}

// Members are built in the order the class declares them: paths, keychain, main, then defaults.
// The key store needs the paths and defaults needs the loop inside main, so moving a declaration
// can break this list.
AppPlatform::AppPlatform(int argc, char** argv)
    : paths(platform::Paths::fromEnvironment()),
      keychain(platform::makeKeychainStore(paths)),
      defaults(platform::UserDefaults::standard(paths, main.loop())),
      arguments(argv, argv + argc) {}

std::optional<std::string> AppPlatform::environment(std::string_view key) {
  // The key is copied because getenv needs a terminated string, which a string_view does not
  // promise. A variable set to nothing comes back as an empty string, not as none.
  const char* v = std::getenv(std::string(key).c_str());
  return v ? std::optional<std::string>(v) : std::nullopt;
}

std::optional<int> AppPlatform::claimSingleInstance() {
  // The self-test is a run of its own.
  if (CodesSelfTest::isRequested(environment, arguments)) return std::nullopt;
  if (auto bus = platform::DBus::connect(main.loop(), platform::DBusBusKind::session)) sessionBus = std::move(*bus);
  else platform::Log::line("Halvo: no session bus (" + bus.error().sentence() + "); running without the one-instance check");
  if (!sessionBus) return std::nullopt;
  // The halvo:: prefix is needed: without it the name would find this member function, which takes
  // no arguments.
  const auto claim = halvo::claimSingleInstance(main.loop(), *sessionBus, arguments,
                                                [](const std::string& l) { platform::Log::line(l); });
  // A handed-over launch is a success for whoever started it, so it ends with 0; a hand-over that
  // failed ends with 1.
  if (claim == InstanceClaim::forwarded) return 0;
  if (claim == InstanceClaim::forwardFailed) return 1;
  // Dropping the connection makes the rest of the program act as if there were no bus: no
  // application object is made and no status item is installed.
  if (claim == InstanceClaim::noBus) sessionBus.reset();
  return std::nullopt;
}

namespace {
std::unique_ptr<platform::DBus> connectSystemBus(platform::RunLoop& loop, std::string& failure) {
  auto bus = platform::DBus::connect(loop, platform::DBusBusKind::system);
  if (bus) return std::move(*bus);
  failure = bus.error().sentence();
  return nullptr;
}

std::filesystem::path selfExecutable() {
  std::error_code ec;
  // The error_code form does not throw. On failure the path is empty, and AfterLaunch tests for
  // that before it registers the links.
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

// The home an autostart entry starts: HALVO_HOME when set (made absolute at the launch's
// settle), none for the default home.
std::optional<std::filesystem::path> launchHome() {
  auto home = platform::Paths::halvoHome();
  if (!home || home->empty()) return std::nullopt;
  return home;
}
}  // namespace

// Declaration order rules here too. noSystemBus comes before systemBus, so connectSystemBus writes
// its reason into a string that already exists, and the delegate comes after the hooks, files and
// audio it is handed.
AppCore::AppCore(AppPlatform& p)
    : platform(p),
      loop(p.main.loop()),
      systemBus(connectSystemBus(loop, noSystemBus)),
      home(std::getenv("HOME")),
      executable(selfExecutable()),
      loginItems(AutostartLoginItems::defaultFolder(), executable, launchHome()),
      background(*new platform::WorkerPool()),
      accountKeychain(*new platform::SerialQueue("account keychain", background)),
      sounds(platform::makeCanberraSoundPlayer(background, [](const std::string& line) { platform::Log::line(line); })),
      audio(CodesSelfTest::isRequested(AppPlatform::environment, p.arguments) ? nullptr
                                                                              : makeSoundOutput(loop, background)),
      files({.loop = &loop,
             .bus = p.sessionBus.get(),
             .work = &background,
             .openURL = [this](const std::string& url) { return openURL(url); },
             .log = log,
             .findProgram = {},
             .parentWindow = [] { return portalParentOf(notchPanelWindowHook() ? notchPanelWindowHook()() : std::nullopt); }}),
      delegate({
          .loop = loop,
          .paths = p.paths,
          .defaults = *p.defaults,
          .keychain = *p.keychain,
          .hooks = hooks,
          .codesCard = codesCard,
          .pasteboard = [&p]() -> platform::Pasteboard& {
            // Chosen afresh at each call. A reference kept from before the desktop opened would go
            // on naming the in-memory pasteboard.
            return p.desktop && p.desktop->display ? p.desktop->display->pasteboard() : p.noPasteboard;
          },
          .workspace = [this]() -> platform::Workspace& { return workspace(); },
          .environment = AppPlatform::environment,
          .arguments = p.arguments,
          .bundleIdentifier = "com.pelk27w.halvo",
          .executable = executable,
          .home = home ? home : "",
          .folderExists = {},
          .startLogCapture = {},
          .loginItems = &loginItems,
          .sessionBus = p.sessionBus.get(),
          .systemBus = systemBus.get(),
          .desktopSettings = &desktopSettings,
          .sounds = sounds.get(),
          .background = &background,
          .files = &files,
          // Every run has its music stack; the self-test's has no sound output to reach.
          .music = AppDelegate::Platform::MusicGround{http, audio.get(), background},
      }),
      settingsWindow({
          .delegate = &delegate,
          .loop = &loop,
          .defaults = p.defaults.get(),
          .windows = [this]() -> platform::WindowSystem* { return display() ? &display()->windows() : nullptr; },
          .pointer = [this]() -> platform::PointerMonitor* { return display() ? &display()->pointer() : nullptr; },
          .menus = &p.menus,
          .pasteboard = [this]() -> platform::Pasteboard* { return display() ? &display()->pasteboard() : nullptr; },
          .screen = [this] { return firstVisibleFrame(); },
          .pane = nullptr,
          .modes = [&p]() -> ModeStore* { return p.desktop ? p.desktop->modes.get() : nullptr; },
          .spaces = [&p]() -> SpacesStore* { return p.desktop ? p.desktop->spaces.get() : nullptr; },
          .runningApps = [this] {
            std::vector<ModeAppEntry> out;
            if (!display()) return out;
            for (const auto& app : ModeApps::running([&] { return runningAppCandidates(display()->workspace()); })) {
              const auto entry = display()->workspace().appEntry(app.bundle);
              out.push_back({app.bundle, app.name, entry ? entry->icon : app.icon});
            }
            return out;
          },
          .appsChanged = [this](std::function<void()> changed) {
            // Without a display the subscription is empty, and a display that opens later is not
            // connected to it; the caller has to ask again.
            return display() ? display()->workspace().applicationsChanged().connect(std::move(changed)) : platform::Subscription{};
          },
          // The desktop's installed applications (the XDG data folders' entries) and their
          // icons through the icon theme, for every row and editor that names an app.
          .installedApp = [this](const std::string& bundleID) -> std::optional<ModeAppEntry> {
            const auto entry = installedAppEntry(workspace(), bundleID);
            if (!entry) return std::nullopt;
            return ModeAppEntry{entry->bundle, entry->name, entry->icon};
          },
          .appIcon = [this](const std::string& icon) -> std::shared_ptr<const ui::ImageBitmap> {
            if (!platform.desktop || !platform.desktop->appIcons) return nullptr;
            return platform.desktop->appIcons->image(icon);
          },
          // The desktop's own choice for a double-click on a title bar.
          .doubleClickPreference = [this] {
            return titleBarPreferenceFromDesktop(
                desktopSettings.string("org.gnome.desktop.wm.preferences", "action-double-click-titlebar"));
          },
      }) {}

// Defined here because the header only forward-declares the sound types, and a unique_ptr needs
// the complete type to delete its object.
AppCore::~AppCore() = default;

platform::X11Display* AppCore::display() const {
  return platform.desktop && platform.desktop->display ? platform.desktop->display.get() : nullptr;
}

platform::Workspace& AppCore::workspace() const {
  return display() ? display()->workspace() : platform.noWorkspace;
}

std::optional<platform::Rect> AppCore::firstVisibleFrame() const {
  if (!display()) return std::nullopt;
  const auto all = display()->screens().screens();
  // front() on an empty list is undefined, so this test has to come first.
  if (all.empty()) return std::nullopt;
  return all.front().visibleFrame;
}

void AppCore::log(const std::string& line) { platform::Log::line(line); }

// The callbacks hold the delegate by reference, so this object must not outlive the core.
SessionEvents::SessionEvents(AppCore& core) {
  auto& delegate = core.delegate;
  if (core.platform.sessionBus)
    applicationObject_.emplace(*core.platform.sessionBus,
                               ApplicationObject::Actions{
                                   .activate = [&delegate] { (void)delegate.applicationShouldHandleReopen(); },
                                   .open = [&delegate](std::vector<std::string> urls) { delegate.applicationOpenURLs(urls); },
                               });
  // Sleep and wake are observed from the launch's observers step on, after what the step
  // already runs.
  auto before = std::move(delegate.hooks[LaunchStep::statusItem]);
  // The earlier hook is kept inside the new one and runs first, so taking over the slot loses
  // nothing. This must be set before the launch reaches the step, and the object must stay in
  // place until then, as the hook holds its address.
  delegate.hooks[LaunchStep::statusItem] = [this, &core, before = std::move(before)] {
    if (before) before();
    watchSleep(core);
  };
}

void SessionEvents::watchSleep(AppCore& core) {
  auto& delegate = core.delegate;
  if (core.systemBus) {
    sleepWatch_ = core.systemBus->match({.interface = "org.freedesktop.login1.Manager", .member = "PrepareForSleep"},
                                        [&delegate](const platform::DBusMessage& m) {
                                          // The result is an optional bool, hence two tests: a
                                          // signal without a readable argument is ignored, while a
                                          // present false means the machine woke.
                                          auto going = m.boolArg(0);
                                          if (!going) return;
                                          if (*going) delegate.workspaceWillSleep();
                                          else delegate.workspaceDidWake();
                                        });
  } else {
    platform::Log::line("Halvo: no system bus (" + core.noSystemBus + "); sleep and wake are not watched");
  }
}

AfterLaunch::AfterLaunch(AppCore& core) {
  // Links of the halvo scheme come here: the desktop entry names this program.
  if (core.home && *core.home && !core.executable.empty()) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // An empty XDG_DATA_HOME counts as unset. With HOME at /home/me the entry then goes to
    // /home/me/.local/share/applications.
    const auto folder = (dataHome && *dataHome ? std::filesystem::path(dataHome)
                                               : std::filesystem::path(core.home) / ".local" / "share") / "applications";
    if (auto written = writeSchemeHandlerEntry(folder, core.executable); !written)
      platform::Log::line("Halvo: the halvo:// links are not registered (" + written.error().sentence() + ")");
  }
  // The links the program was started with, after the launch.
  core.delegate.applicationOpenURLs(urlArguments(core.platform.arguments));
  if (const char* sample = std::getenv("HALVO_POST_ACTIVITIES"); sample && *sample)
    postSampleActivities(sample, *core.delegate.liveActivities(), core.loop.clock().wallNow());
  // Launch tests: a window of the kit's settings controls.
  auto* d = core.display();
  // The gallery is placed by the first screen's frame, so it needs both a display and a non-empty
  // screen list.
  if (const char* g = std::getenv("HALVO_KIT_GALLERY"); g && *g && d && !d->screens().screens().empty())
    kitGallery_ = std::make_unique<KitGallery>(d->windows(), core.loop, &d->pointer(), d->screens().screens().front().frame);
}

AfterLaunch::~AfterLaunch() {
  // Reset by hand because members are destroyed only after this body, which would be after the log
  // capture had stopped.
  kitGallery_.reset();
  HalvoLogRing::stopCapture();
}

}  // namespace halvo::app
