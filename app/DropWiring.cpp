/*
 * Assembles the Drop feature and joins it to the notch, the shelf menu and the desktop. startDrop
 * hands the store factories for an in-memory service or a live engine; the live one builds its
 * collaborators first, then an engine that borrows them through raw pointers. Activities go from
 * the store through the provider to the coordinator, and the user's actions come back, translated,
 * to the same provider, which reaches files and folders through DropDesktop. Because so much is
 * borrowed, teardown order matters: provider, store, engine, then what the engine used. Callbacks
 * that can arrive late hold weak pointers or their own copies instead.
 */
#include "app/DropWiring.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include "activity/LiveActivityCoordinator.hpp"
#include "desktop/FileManager.hpp"
#include "features/shelf/screens/DropShelfMenu.hpp"
#include "drop/engine/DropEngine.hpp"
#include "drop/engine/DropEngineText.hpp"
#include "drop/screens/DropFaceRow.hpp"
#include "drop/store/DropActivityProvider.hpp"
#include "drop/store/DropStore.hpp"
#include "drop/watch/DropHintSocket.hpp"
#include "drop/watch/DropThumbnails.hpp"
#include "platform/DBus.hpp"
#include "platform/FileURL.hpp"
#include "platform/Process.hpp"
#include "platform/Http.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/Random.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settings/store/SettingsStore.hpp"
#include "vault/sync/SyncOrigin.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo {

std::string DropLiveEngine::origin(const platform::UserDefaults& defaults, const std::function<void(const std::string&)>& log) {
  return transportServiceOrigin(kDropOriginEnvironment, "Halvo Drop", defaults.stringForKey(kDropOriginKey), kDropDefaultOrigin, log);
}

// Both readers share one Own through a shared pointer, so whichever is called first makes the
// settings store and the other reuses it. Own keeps plain references to the defaults and the loop,
// so both must outlive the readers.
DropSettingsReaders dropSettingsReaders(platform::UserDefaults& defaults, platform::RunLoop& loop) {
  struct Own {
    platform::UserDefaults& defaults;
    platform::RunLoop& loop;
    std::once_flag made;
    std::shared_ptr<SettingsStore> store;
    bool read(const BoolSetting& setting) {
      // The readers may be called from different threads; call_once lets one of them make the
      // store while the others wait. If making it throws, the flag stays unset and the next read
      // tries again.
      std::call_once(made, [this] { store = SettingsStore::make(defaults, loop); });
      return store->value(setting);
    }
  };
  auto own = std::make_shared<Own>(defaults, loop);
  return {[own] { return own->read(Settings::dropOpenOnArrival); }, [own] { return own->read(Settings::dropLowDataAsks); }};
}

// Builds collaborators in dependency order: the hint transport before the hints that use it, the
// journal before the staging path taken from it, and the engine last. The loop, worker, paths,
// defaults, http and keychain are dereferenced or passed on without a check, so the caller must
// set them; the system bus, the log and the account signal may be absent.
std::unique_ptr<DropLiveEngine> DropLiveEngine::make(DropWiringDeps deps) {
  std::unique_ptr<DropLiveEngine> live(new DropLiveEngine());
  auto log = deps.log ? deps.log : [](const std::string& line) { platform::Log::line(line); };
  // An origin text that does not parse falls back to the default. The argument of value_or is
  // evaluated even when it is not needed, so kDropDefaultOrigin itself must parse whatever the
  // settings say.
  const SyncOrigin origin = syncOriginFrom(DropLiveEngine::origin(*deps.defaults, log))
                                .value_or(*syncOriginFrom(std::string(kDropDefaultOrigin)));
  const DropAPIConfig config{origin, clientVersionString(), std::chrono::milliseconds(30'000),
                             std::chrono::milliseconds(300'000)};
  live->transport_ = std::make_unique<HttpSyncTransport>(*deps.http, origin, kDropTransportCeilingBytes);
  live->network_ = std::make_unique<SystemDropNetwork>(*deps.loop, deps.systemBus, "/proc/net/route", log);
  live->clockwork_ = std::make_unique<SystemDropClockwork>(*deps.loop, deps.systemBus);
  live->secrets_ = std::make_unique<KeychainDropSecrets>(*deps.keychain, deps.keychainService, log);
  live->disk_ = std::make_unique<PosixDropDisk>();
  live->journal_ = std::make_unique<DropJournalFile>(DropJournalFile::standardPath(deps.paths->applicationSupport()),
                                                     deps.loop->clock());
  // The hint socket asks for this Mac's device each time it dials, off the loop.
  platform::KeychainStore* keychain = deps.keychain;
  // A copy, because closures below keep the service name after deps has gone. The keychain is
  // captured as a pointer and has to outlive the engine.
  const std::string service = deps.keychainService;
  auto deviceText = DropDeviceKeys::idTextOffLoop(*deps.worker, *keychain, service,
                                                  [](std::size_t n) { return platform::randomBytes(n); }, log);
  live->socket_ = std::make_unique<LwsDropHintTransport>(*deps.loop, *deps.worker);
  live->hints_ = std::make_unique<WebSocketDropHints>(config, deps.session, deviceText, *live->socket_, *deps.loop, log);

  DropEngineEnvironment env;
  env.config = config;
  env.transport = live->transport_.get();
  env.session = deps.session;
  env.secrets = live->secrets_.get();
  env.journal = live->journal_.get();
  env.disk = live->disk_.get();
  env.downloads = deps.paths->downloads();
  // Derived from the journal's own path, so moving the journal moves the staging folder with it.
  env.staging = live->journal_->path().parent_path() / std::string(kDropStagingFolder);
  env.loop = deps.loop;
  env.worker = deps.worker;
  env.offLoop = deps.worker;
  env.log = log;
  env.random = [](std::size_t n) { return platform::randomBytes(n); };
  env.macName = macFamilyName(thisMacModelName());
  env.diskMargin = kDropDiskMarginBytes;
  env.opensOnArrival = deps.opensOnArrival;
  env.lowDataAsks = deps.lowDataAsks;
  // The result of the removal is dropped on purpose: the engine is not told whether the key was
  // there or could be removed.
  env.forgetFileKey = [keychain, service](const std::string& account) { (void)keychain->remove(service, account); };
  env.keychain = keychain;
  env.keychainService = service;
  live->processes_ = std::make_unique<platform::SystemProcessRunner>();
  live->thumbnails_ = std::make_unique<DropThumbnailMaker>(*live->processes_, DropThumbnailMaker::standardCache());
  // The engine's closure holds this raw pointer. It stays valid because the engine is destroyed
  // before the thumbnail maker.
  DropThumbnailMaker* thumbnails = live->thumbnails_.get();
  env.thumbnail = [thumbnails](const std::filesystem::path& file) { return thumbnails->thumbnail(file); };
  // The engine takes the environment by move, so env must not be read after this. The network,
  // hints and clockwork stay owned by live.
  live->engine_ = std::make_unique<DropEngine>(std::move(env), *live->network_, live->hints_.get(), live->clockwork_.get());
  if (deps.accountEmails) {
    // Set before connecting, so a signal that repeats the current e-mail is not taken for a
    // change. Starting from A, the values A, B, B lead to one accountChanged, at the first B. No
    // e-mail is a value of its own, so going from A to none counts too.
    live->lastEmail_ = deps.currentEmail;
    DropLiveEngine* self = live.get();
    platform::RunLoop* loop = deps.loop;
    std::weak_ptr<bool> alive = live->alive_;
    // The signal handler touches nothing of the engine itself; it only posts. Comparing and
    // updating lastEmail_ inside the posted work keeps the values in the order they were posted.
    live->accountWatch_ = deps.accountEmails->connect([self, loop, alive](const std::optional<std::string>& email) {
      // Repeats of the same e-mail are no change; the engine runs on the loop.
      loop->post([self, alive, email] {
        // The alive check comes first because self may already be gone when queued work runs;
        // reading lastEmail_ before it would touch a destroyed object.
        if (!alive.lock() || email == self->lastEmail_) return;
        self->lastEmail_ = email;
        self->engine_->accountChanged();
      });
    });
  }
  return live;
}

// The account watch goes first so that no further account change is queued during teardown. The
// engine is stopped and destroyed while the transport, journal, hints and the rest still exist.
// Work already posted to the loop finds alive_ expired and returns.
DropLiveEngine::~DropLiveEngine() {
  accountWatch_.reset();
  if (engine_) engine_->stop();
  engine_.reset();
}

DropRunning::DropRunning() = default;
// Users go before what they use: the provider refers to the store, and the store may be using the
// live engine as its service. The desktop is destroyed after this body, as a member, since
// closures in the provider and the store's opener hold a raw pointer to it.
DropRunning::~DropRunning() {
  provider.reset();
  store.reset();
  // Cleared only while the slot still names this engine, so an engine put there by another
  // DropRunning is left alone. It happens before the engine is destroyed, so pauseDropForQuit
  // cannot pick up a dangling pointer from here.
  if (live && DropStore::liveEngineSlot() == &live->engine()) DropStore::liveEngineSlot() = nullptr;
  live.reset();
}

// The loop and paths must be set. The live engine is made only if the store calls makeLiveEngine;
// otherwise live stays null.
std::unique_ptr<DropRunning> startDrop(DropLaunchDeps deps) {
  auto running = std::make_unique<DropRunning>();
  // A reference into the heap object, not to a local, so the factory that captures it stays valid
  // after the unique_ptr is returned to the caller.
  std::unique_ptr<DropLiveEngine>& live = running->live;
  auto log = [](const std::string& line) { platform::Log::line(line); };
  platform::UserDefaults* defaults = deps.defaults;
  DropStoreChoice choice;
  choice.environment = deps.environment;
  choice.defaultsBool = [defaults](std::string_view key) { return defaults ? defaults->boolForKey(key) : std::nullopt; };
  choice.bundleIdentifier = deps.bundleIdentifier;
  platform::RunLoop* loop = deps.loop;
  const std::filesystem::path downloads = deps.paths->downloads();
  choice.makeInMemory = [loop, downloads](FakeDropService::Start start) -> std::unique_ptr<DropService> {
    return std::make_unique<FakeDropService>(*loop, start, std::nullopt, std::string(), downloads);
  };
  // Stores the engine's owner in running->live and gives the store a bare pointer, which is why
  // the store must be destroyed before live. It captures deps by value, as the factory can outlive
  // this function's argument.
  choice.makeLiveEngine = [&live, deps, log]() -> DropEngine* {
    DropWiringDeps wiring;
    wiring.loop = deps.loop;
    wiring.worker = deps.worker;
    wiring.paths = deps.paths;
    wiring.defaults = deps.defaults;
    wiring.http = deps.http;
    wiring.keychain = deps.keychain;
    wiring.keychainService = deps.keychainService;
    wiring.session = deps.session;
    wiring.systemBus = deps.systemBus;
    auto settings = dropSettingsReaders(*deps.defaults, *deps.loop);
    wiring.opensOnArrival = std::move(settings.opensOnArrival);
    wiring.lowDataAsks = std::move(settings.lowDataAsks);
    wiring.log = log;
    wiring.accountEmails = deps.accountEmails;
    wiring.currentEmail = deps.currentEmail;
    live = DropLiveEngine::make(std::move(wiring));
    if (!live) return nullptr;
    // Started here, since make leaves the engine idle and the store receives it already running.
    live->engine().start();
    return &live->engine();
  };
  running->store = std::make_unique<DropStore>(std::move(choice), log, deps.copy);
  // The empty last field leaves the application folders unset, so the network settings lookup uses
  // the XDG ones.
  running->desktop = std::make_unique<DropDesktop>(DropDesktop::Deps{deps.sessionBus, deps.openURL, log, deps.paths->downloads(), {}});
  DropDesktop* desktop = running->desktop.get();
  auto openURL = deps.openURL;
  running->store->setOpener(DropFileOpener::onDisk(
      [openURL](const std::filesystem::path& file) { return openURL && openURL(platform::fileURLOfPath(file.string()).value_or(std::string())); },
      [desktop](const std::filesystem::path& file) { desktop->reveal(file); }, platform::Paths::homeFolder()));
  // Without a coordinator the provider stays null and the store works on its own;
  // postDropActivities dereferences the coordinator, so this check is needed.
  if (deps.coordinator) {
    running->provider = postDropActivities(
        *running->store, {.loop = deps.loop,
                          .coordinator = deps.coordinator,
                          .reveal = [desktop](const std::filesystem::path& file) { desktop->reveal(file); },
                          .open = [desktop](const std::string& url) { desktop->open(url); },
                          .log = log});
  }
  return running;
}

// Does nothing when the slot is empty, as when the store runs on the in-memory service.
void pauseDropForQuit() {
  if (DropEngine* engine = DropStore::liveEngineSlot()) engine->pauseForQuit(1.0);
}

// ---- the notch ----

namespace {
// Five seconds, passed as the limit of each file manager call.
constexpr std::chrono::milliseconds kFileManagerCallLimit{5000};
}  // namespace

// The subscriptions of file manager calls still waiting for a reply, keyed by a running number.
// Held by shared pointer so that a reply can tell, through a weak one, whether the DropDesktop
// that asked still exists.
struct DropDesktop::Calls {
  std::uint64_t next = 0;
  std::map<std::uint64_t, platform::Subscription> pending;
};

DropDesktop::DropDesktop(Deps deps) : deps_(std::move(deps)), calls_(std::make_shared<Calls>()) {}
DropDesktop::~DropDesktop() = default;

// The fallback is the parent folder and not the file, because opening the file would launch it
// instead of showing where it is.
void DropDesktop::reveal(const std::filesystem::path& file) { show("ShowItems", file, file.parent_path()); }

void DropDesktop::open(const std::string& url) {
  if (url == kDropStorageSettingsURL) {
    // The banner's "Free up space…": what does not open is not reported.
    show("ShowFolders", deps_.downloads, deps_.downloads, true);
    return;
  }
  if (!deps_.openURL || !deps_.openURL(url)) {
    if (deps_.log) deps_.log("Halvo Drop: " + url + " did not open (no application answered)");
  }
}

namespace {

// The network settings panels of the common desktops, the Wi-Fi one first.
constexpr const char* kNetworkSettingsEntries[] = {"gnome-wifi-panel.desktop", "gnome-network-panel.desktop",
                                                   "kcm_networkmanagement.desktop", "nm-connection-editor.desktop"};

// Lists the user's data folder first and then the system ones, so a user's own entry is found
// before a system entry of the same name. An empty variable counts as unset, and with neither
// XDG_DATA_HOME nor HOME there is no user folder.
std::vector<std::filesystem::path> xdgApplications() {
  std::vector<std::filesystem::path> out;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home) out.push_back(std::filesystem::path(home) / "applications");
  else if (const char* h = std::getenv("HOME"); h && *h) out.push_back(std::filesystem::path(h) / ".local/share/applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  // For "/usr/local/share:/usr/share" (27 characters) the first pass ends at the colon, 16, and
  // the second starts at 17; find then returns npos, which min turns into 27, and start becomes
  // 28, ending the loop. Empty pieces, as in "a::b" or after a trailing colon, are skipped.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    if (end > start) out.push_back(std::filesystem::path(list.substr(start, end - start)) / "applications");
    start = end + 1;
  }
  return out;
}

}  // namespace

bool openDesktopNetworkSettings(const std::function<bool(const std::string&)>& openURL,
                                const std::vector<std::filesystem::path>& applications) {
  if (!openURL) return false;
  const auto folders = applications.empty() ? xdgApplications() : applications;
  // Panels are the outer loop, so the order of panels outweighs the order of folders: a Wi-Fi
  // panel in the last folder is tried before a connection editor in the first.
  for (const char* name : kNetworkSettingsEntries)
    for (const auto& folder : folders) {
      std::error_code ec;
      const auto entry = folder / name;
      // The error_code overload makes an unreadable or absent folder count as no entry instead of
      // throwing.
      if (!std::filesystem::is_regular_file(entry, ec)) continue;
      // A refusal does not end the search; the next folder or panel is tried.
      if (openURL(entry.string())) return true;
    }
  return false;
}

// A desktop without a network settings program opens nothing; the banner closes anyway.
void DropDesktop::openWiFiSettings() { (void)openDesktopNetworkSettings(deps_.openURL, deps_.applications); }

// Asks the file manager over the session bus and opens fallbackFolder when there is no connected
// bus or the reply is an error. It returns before the reply arrives, so the caller learns nothing
// of the outcome.
void DropDesktop::show(const char* member, const std::filesystem::path& item, const std::filesystem::path& fallbackFolder,
                       bool quiet) {
  // Captures copies and not this, so it can still run if the DropDesktop has gone by the time a
  // reply comes. When quiet, the copied log is an empty function, which silences the report but
  // still opens the folder.
  auto fallback = [openURL = deps_.openURL, log = quiet ? decltype(deps_.log){} : deps_.log, fallbackFolder, item](const std::string& why) {
    const bool opened = openURL && openURL(platform::fileURLOfPath(fallbackFolder.string()).value_or(std::string()));
    if (log)
      log("Halvo Drop: no file manager showed " + dropengine::quoted(item.filename().string()) + " (" + why + "); " +
          (opened ? "opened its folder" : "its folder did not open"));
  };
  if (deps_.bus == nullptr || !deps_.bus->isConnected()) {
    fallback("no session bus");
    return;
  }
  // Taken before the call so that the reply's closure knows which entry is its own.
  const std::uint64_t id = calls_->next++;
  std::weak_ptr<Calls> weak = calls_;
  platform::DBusCall call{kFileManagerName, kFileManagerPath, kFileManagerName, member,
                          {platform::DBusValue::array("s", {platform::DBusValue(platform::fileURLOfPath(item.string()).value_or(std::string()))}), platform::DBusValue("")}};
  // Keeping the subscription holds the call until its reply. The closure has only a weak pointer
  // to the table, since a shared one would form a cycle: table, subscription, closure, table.
  calls_->pending.emplace(id, deps_.bus->call(std::move(call), kFileManagerCallLimit, [weak, id, fallback](platform::DBus::Reply reply) {
    // The fallback runs before the erase, because erasing drops the subscription that this closure
    // belongs to.
    if (!reply) fallback(reply.error().sentence());
    if (auto calls = weak.lock()) calls->pending.erase(id);
  }));
}

// Actions Drop has no use for keep the default kind but still carry their log name, so a refusal
// can say which action it was.
DropNotchAction dropNotchActionOf(const ActivityAction& action) {
  using K = DropNotchAction::Kind;
  using P = ActivityAction::Plain;
  DropNotchAction out;
  out.logName = action.logName();
  if (const auto* always = std::get_if<ActivityAction::AlwaysSave>(&action.value)) {
    out.kind = K::alwaysSave;
    out.on = always->on;
  } else if (const auto* plain = std::get_if<P>(&action.value)) {
    switch (*plain) {
      case P::cancel: out.kind = K::cancel; break;
      case P::revealFile: out.kind = K::revealFile; break;
      case P::saveFile: out.kind = K::saveFile; break;
      case P::trashFile: out.kind = K::trashFile; break;
      case P::fixFailure: out.kind = K::fixFailure; break;
      default: break;
    }
  }
  return out;
}

void addDropFaces(ActivityFaceTable& faces) { faces.add(ActivityContent::Kind::drop, dropFaceRow()); }

// The loop and the coordinator must be set. The store is passed by reference and must outlive the
// provider.
std::shared_ptr<DropActivityProvider> postDropActivities(DropStore& store, DropNotchDeps deps) {
  // The board holds the coordinator weakly, so Drop does not keep it alive; once it has gone,
  // posting and ending do nothing.
  std::weak_ptr<LiveActivityCoordinator> weak = deps.coordinator;
  platform::RunLoop* loop = deps.loop;
  DropActivityBoard board;
  board.post = [weak](const std::string& id, int priority, bool pinned, const DropActivity& activity) {
    if (auto coordinator = weak.lock())
      coordinator->post(LiveActivity{id, priority, ActivityContent(activity), std::nullopt, std::nullopt, pinned, std::nullopt, false});
  };
  board.end = [weak](const std::string& id) {
    if (auto coordinator = weak.lock()) coordinator->end(id, false);
  };
  // Takes fractional seconds and cuts them to the clock's tick. The timer's result is discarded,
  // so scheduled work cannot be cancelled through the board.
  board.schedule = [loop](double seconds, std::function<void()> work) {
    (void)loop->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                      std::move(work));
  };
  board.run = [loop](platform::Task<void> action) { platform::spawn(*loop, std::move(action)); };
  board.reveal = deps.reveal;
  board.open = deps.open;
  auto provider = std::make_shared<DropActivityProvider>(store, std::move(board), deps.log);
  // Registered before follow, so the first activity the provider posts already has a handler for
  // its actions.
  deps.coordinator->registerProvider<DropActivityProvider>(
      {std::string(kDropWingsActivity), std::string(kDropArrivalActivity)}, provider,
      [](DropActivityProvider& p, const ActivityAction& action, const LiveActivity& activity) {
        // An activity with other content gives null here and is refused, not dereferenced.
        // Otherwise the provider's answer decides: a text is the reason for a refusal, none means
        // it acted.
        const auto* drop = activity.content.as<DropActivity>();
        if (!drop) return ActivityOutcome::refused("it is not a Drop activity");
        auto refusal = p.handle(dropNotchActionOf(action), *drop);
        return refusal ? ActivityOutcome::refused(*refusal) : ActivityOutcome::acted();
      });
  provider->follow();
  return provider;
}

// The store is looked up on each call, so the item appears or disappears as Drop starts and stops.
// The loop and screens are captured by reference and must outlive the returned function.
std::function<std::optional<ShelfMenuItem>(const std::vector<std::filesystem::path>&)> dropSendTo(
    std::function<DropStore*()> drop, platform::RunLoop& loop, const platform::Screens& screens) {
  return [dropOf = std::move(drop), &loop, &screens](const std::vector<std::filesystem::path>& files) -> std::optional<ShelfMenuItem> {
    DropStore* store = dropOf ? dropOf() : nullptr;
    if (!store) return std::nullopt;
    // The faces at the main screen's scale as it is when the menu is built.
    return DropShelfMenu::items(files, *store, DropShelfMenu::startOnMain(loop), DropShelfMenu::faceScale(screens));
  };
}

}  // namespace halvo
