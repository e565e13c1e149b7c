/*
 * Builds Cloud from the app's dependencies, joins its parts to each other and to the notch, and
 * takes it apart again. wire() runs connect(), which makes transport, client, key provider, keep
 * engine and store in that order, as later parts hold raw pointers to earlier ones; the download
 * centres, notch providers and launch task follow. The screen and the approvals are made on
 * demand. Two shared objects outlast the services: alive_ tells waiting tasks to stop, and
 * CloudRunning lends out client and keys until the destructor empties it.
 */
#include "app/CloudWiring.hpp"

#include "cloud/screens/CloudFaceRow.hpp"
#include "cloud/screens/CloudScreen.hpp"

#include "app/DropWiring.hpp"

#include "activity/LiveActivityCoordinator.hpp"
#include "cloud/CloudAPI.hpp"
#include "cloud/CloudCentres.hpp"
#include "desktop/FileManager.hpp"
#include "cloud/CloudExport.hpp"
#include "cloud/CloudKeep.hpp"
#include "cloud/CloudItemActs.hpp"
#include "cloud/CloudKeyProvider.hpp"
#include "cloud/CloudLink.hpp"
#include "cloud/CloudList.hpp"
#include "cloud/CloudPartLane.hpp"
#include "cloud/CloudStore.hpp"
#include "cloud/CloudText.hpp"
#include "cloud/CloudWebApproval.hpp"
#include "desktop/CloudDesktopFiles.hpp"
#include "notch/NotchOpeners.hpp"
#include "platform/Http.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SignalWait.hpp"
#include "platform/Trash.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WorkerPool.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncOrigin.hpp"
#include "vault/sync/SyncTransport.hpp"
#include "codes/CodesLaunch.hpp"
#include "codes/VaultSync.hpp"
#include "settings/sections/CodesSyncSettingsRows.hpp"
#include "vault/sync/VaultSyncEngine.hpp"

namespace halvo {

namespace {

// A keep-key source over whatever store the codes vault has now.
class LaunchVault final : public CloudKeyVault {
 public:
  // The source is asked again at each call, so a vault that is created or replaced after the
  // wiring is picked up without telling the key provider. Each method holds the shared pointer it
  // gets for its own duration, which keeps that store alive through the call.
  explicit LaunchVault(std::function<std::shared_ptr<VaultStore>()> source) : source_(std::move(source)) {}
  // No source and no store look the same from outside: `not set up` here, an empty list from
  // cloudKeys() and an error from storeCloudKey(). Callers need no null case.
  VaultStoreStatus status() const override {
    auto s = source_ ? source_() : nullptr;
    return s ? s->status() : VaultStoreStatus::of(VaultStoreStatus::Case::notSetUp);
  }
  std::vector<CloudKey> cloudKeys() const override {
    auto s = source_ ? source_() : nullptr;
    return s ? s->cloudKeys() : std::vector<CloudKey>{};
  }
  // Without a store the error carries the same not-set-up status that status() reports, so the two
  // answers agree.
  platform::Result<CloudKey, VaultStoreError> storeCloudKey(const CloudKey& offered) override {
    auto s = source_ ? source_() : nullptr;
    if (!s) return std::unexpected(VaultStoreError::notReady(VaultStoreStatus::of(VaultStoreStatus::Case::notSetUp)));
    return VaultStoreCloudKeys(*s).storeCloudKey(offered);
  }
  bool present() const { return source_ && source_(); }

 private:
  std::function<std::shared_ptr<VaultStore>()> source_;
};

// How long the journaled keeps wait at launch for a codes vault still opening.
constexpr auto kCloudResumeVaultWait = std::chrono::seconds(30);

// Refreshes the account, then resumes the journaled keeps. The task may wake after the unwiring,
// so the raw engine and the loop reference are used only after *alive has been tested again
// following a wait. The store is locked once and held strongly to the end of the task.
platform::Task<void> launchTask(std::weak_ptr<CloudStore> weakStore, CloudKeep* engine, std::shared_ptr<bool> alive,
                                platform::RunLoop& loop, std::function<std::shared_ptr<VaultStore>()> vault) {
  auto store = weakStore.lock();
  if (!store) co_return;
  co_await store->refreshMe();
  if (!*alive) co_return;
  const auto& me = store->me.peek();
  // With no account read, or a quota below 1 byte, nothing is resumed and this task leaves the
  // journals alone.
  if (!me || me->ent.quotaBytes < 1) co_return;
  // Their Cloud key is in the codes vault: resumed before it has opened, they would find no
  // key and wait for the next launch. The vault says when its open has ended.
  if (auto opening = vault ? vault() : nullptr) {
    // Asks whether the opening has ended, not whether it went well: any status but `loading` lets
    // the task go on, and so does a vault that is gone. A vault that needs 40 seconds runs into
    // the cap, and the keeps are resumed at 30.
    std::weak_ptr<VaultStore> weakVault = opening;
    std::function<bool()> opened = [weakVault] {
      auto v = weakVault.lock();
      return !v || v->status().kind != VaultStoreStatus::Case::loading;
    };
    const bool waited = co_await platform::untilSignalled(opening->changes(), std::move(opened), loop, kCloudResumeVaultWait);
    (void)waited;  // past the cap they are resumed all the same, as before it
    if (!*alive) co_return;
  }
  std::vector<CloudKeepOutcome> resumed = co_await engine->resumeAll();
  (void)resumed;  // each resumed keep has logged its own end
}

// The store is looked up when the task's body runs, so a store that went away since the spawn is
// simply skipped. The locked pointer then keeps it alive until the refresh ends.
platform::Task<void> refreshTask(std::weak_ptr<CloudStore> weakStore) {
  if (auto store = weakStore.lock()) co_await store->refreshMe();
}

// The device id once one has been read; until then each ask reads it again.
platform::Task<std::optional<std::string>> knownDeviceId(DropDeviceSource source,
                                                         std::shared_ptr<std::optional<std::string>> known) {
  // Two asks can overlap, as both may find `known` empty before either read ends; the second test
  // lets the first answer stand. A read that gives nothing leaves `known` empty, so a later ask
  // tries again. Without a source the answer is no id.
  if (!*known && source) {
    auto asking = source();
    std::optional<std::string> read = co_await std::move(asking);
    if (!*known) *known = std::move(read);
  }
  co_return *known;
}

}  // namespace

std::string CloudServices::origin(const platform::UserDefaults& defaults, const std::function<void(const std::string&)>& log) {
  return transportServiceOrigin(kCloudOriginEnvironment, "Halvo Cloud", defaults.stringForKey(kCloudOriginKey), kCloudDefaultOrigin,
                                log);
}

// Journals are looked for here again at the next start, so changing the path leaves earlier keeps
// unresumed. Snapshots go to a sibling folder under the same `Cloud` folder, while the export
// journal lives outside `Codes`.
std::filesystem::path CloudServices::journalsFolder(const platform::Paths& paths) {
  return paths.applicationSupport() / "Codes" / "Cloud" / "keeps";
}

std::filesystem::path CloudServices::exportJournalFile(const platform::Paths& paths) {
  return paths.applicationSupport() / "CloudExport" / "current.json";
}

// A running export is pinned and has no hold, a stopped one has neither, and a finished one is
// unpinned with a hold. The id is fixed, and the hook in wireGettingBack() ends the activity by
// that same id.
LiveActivity CloudServices::exportActivity(const CloudExportProgress& progress) {
  LiveActivity a;
  a.id = std::string(kCloudExportActivity.id);
  a.priority = kCloudExportActivity.priority;
  a.content = CloudActivity{progress};
  const bool done = progress.stage == CloudExportProgress::Stage::done;
  // A stopped export waits for Resume in the sheet; the notch need not hold it.
  a.pinned = !done && !progress.stopped;
  if (done) a.hold = static_cast<double>(kCloudExportDoneHold.count());
  return a;
}

std::filesystem::path CloudServices::scratchFolder(const platform::Paths& paths) {
  return paths.applicationSupport() / "Codes" / "Cloud" / "snapshots";
}

// Pinned until the stage is kept, then unpinned and given a hold instead, so exactly one of the
// two is set here.
LiveActivity CloudServices::keepActivity(const CloudKeepProgress& progress) {
  LiveActivity a;
  a.id = std::string(kCloudKeepActivity.id);
  a.priority = kCloudKeepActivity.priority;
  a.content = CloudActivity{progress};
  const bool kept = progress.stage == CloudKeepProgress::Stage::kept;
  a.pinned = !kept;
  if (kept) a.hold = static_cast<double>(kCloudKeptHold.count());
  return a;
}

LiveActivity CloudServices::lockedActivity(const CloudLockedDrop& drop) {
  LiveActivity a;
  a.id = std::string(kCloudLockedActivity.id);
  a.priority = kCloudLockedActivity.priority;
  a.content = CloudActivity{drop};
  a.hold = static_cast<double>(kCloudLockedHold.count());
  return a;
}

// The pin is not worked out here: the approval controller decides it and the post hook in
// startApprovals() passes it through.
LiveActivity CloudServices::approvalActivity(const CloudApprovalAsk& ask, bool pinned) {
  LiveActivity a;
  a.id = std::string(kCloudApprovalActivity.id);
  a.priority = kCloudApprovalActivity.priority;
  a.content = CloudActivity{ask};
  a.pinned = pinned;
  return a;
}

LiveActivity CloudServices::failedActivity(const CloudKeepFailed& failed) {
  LiveActivity a;
  a.id = std::string(kCloudKeepFailedActivity.id);
  a.priority = kCloudKeepFailedActivity.priority;
  a.content = CloudActivity{failed};
  a.hold = static_cast<double>(kCloudKeepFailedHold.count());
  return a;
}

void CloudServices::runLockedPaneAction(CloudLockedDrop::Action action, const std::function<bool(const std::string&)>& openURL,
                                        const std::function<bool()>& openCloudPage,
                                        const std::function<void(const std::string&)>& log) {
  if (action == CloudLockedDrop::Action::writeToUs &&
      (!openURL || !openURL(std::string(kCloudSupportMail)))) {
    if (log) log("Halvo Cloud: Write to us did not open Mail (no mail app answered)");
  }
  if (openCloudPage) (void)openCloudPage();
}

// Returns nothing when the press was dealt with and a reason when it is refused; connect() turns
// these into acted and refused. A pane without a drop has been answered already, so a late press
// is refused before any action can run.
std::optional<std::string> CloudServices::handleLockedPaneAction(CloudStore& store, const ActivityAction& action,
                                                                 const std::function<void(CloudLockedDrop::Action)>& run,
                                                                 const std::function<void(const std::string&)>& log) {
  if (!store.lockedDrop.get()) return std::string("the locked pane was already answered");
  const auto* plain = std::get_if<ActivityAction::Plain>(&action.value);
  if (plain && *plain == ActivityAction::Plain::openTarget) {
    // The action is copied before answerLocked(), because an answered pane has no drop left to
    // read it from. A pane may carry no action; pressing it still answers it and counts as
    // handled, with nothing run.
    auto pressed = store.lockedDrop.peek()->action;
    (void)store.answerLocked(pressed);
    if (pressed) {
      if (log) log("Halvo Cloud: " + std::string(toString(*pressed)) + " pressed on the locked Keep in Cloud pane (nothing uploaded)");
      if (run) run(*pressed);
    }
    return std::nullopt;
  }
  if (plain && *plain == ActivityAction::Plain::dismiss) {
    (void)store.answerLocked(std::nullopt);
    return std::nullopt;
  }
  return "the locked Keep in Cloud pane has no " + action.logName();
}

// The running client and key provider, read by the list and the item acts at each call and
// emptied when Cloud is unwired: a call after that answers that Cloud is not started.
struct CloudRunning {
  // Both point into what CloudServices owns, and null means unwired. The block itself is shared,
  // so a task that holds it can still look after the services are gone.
  const CloudAPI* api = nullptr;
  CloudKeyProvider* keys = nullptr;
  int waiting = 0;  // calls still waiting on the client or the provider
};

namespace {

// A call waiting on the client or the provider, counted so the unwiring keeps what it reaches.
class CloudRunningCall {
 public:
  // Made after the null test and before the co_await, the guard lives in the coroutine's frame and
  // so spans the wait. The count falls when the coroutine ends or is destroyed. Copying is barred
  // because a copy would count down twice for one count up.
  explicit CloudRunningCall(std::shared_ptr<CloudRunning> running) : running_(std::move(running)) { ++running_->waiting; }
  ~CloudRunningCall() { --running_->waiting; }
  CloudRunningCall(const CloudRunningCall&) = delete;
  CloudRunningCall& operator=(const CloudRunningCall&) = delete;

 private:
  std::shared_ptr<CloudRunning> running_;
};

}  // namespace

CloudServices::CloudServices(CloudWiringDeps deps) : deps_(std::move(deps)) {}

// A missing launch, sync or engine gives nothing rather than an error. The engine is held by a
// shared pointer across the wait, so it stays valid until the answer is in even if sync lets go of
// it meanwhile.
platform::Task<std::optional<platform::Bytes>> CloudServices::syncedRecoveryKey(std::shared_ptr<CodesLaunch> launch) {
  if (!launch || !launch->sync() || !launch->sync()->engine) co_return std::nullopt;
  std::shared_ptr<VaultSyncEngine> engine = launch->sync()->engine->syncEngine();
  if (!engine) co_return std::nullopt;
  auto asking = engine->recoveryPublicKey();
  std::optional<platform::Bytes> key = co_await std::move(asking);
  co_return key;
}

// A missing launch, sync or adapter counts as sync being off. Otherwise the adapter's state at
// this moment decides; nothing is remembered between calls.
bool CloudServices::syncOn(const std::shared_ptr<CodesLaunch>& launch) {
  if (!launch || !launch->sync() || !launch->sync()->adapter) return false;
  return codesSyncActive(launch->sync()->adapter->state());
}

platform::Subscription CloudServices::followAccountEmails(platform::Signal<std::optional<std::string>>& emails,
                                                         std::optional<std::string> present,
                                                         std::function<void(const std::optional<std::string>&)> changed) {
  // Only a change counts: the address present now, or the same one again, is no news.
  auto seen = std::make_shared<std::optional<std::optional<std::string>>>(std::in_place, std::move(present));
  return emails.connect([seen, changed = std::move(changed)](const std::optional<std::string>& email) {
    if (emailChanged(*seen, email) && changed) changed(email);
  });
}

void addCloudFaces(ActivityFaceTable& faces) { faces.add(ActivityContent::Kind::cloud, cloudFaceRow()); }

std::unique_ptr<CloudServices> CloudServices::wire(CloudWiringDeps deps) {
  // The unique pointer owns the object before connect() runs, so if connect() throws, the
  // destructor cleans up a half-wired object. That is one reason the destructor tests its members
  // for null.
  std::unique_ptr<CloudServices> services(new CloudServices(std::move(deps)));
  services->connect();
  return services;
}

// defaults, http, paths and loop are dereferenced without a test and must be set. The coordinator,
// the file chooser, the email signal and the part clients are tested and may be absent. Parts are
// handed on as raw pointers as soon as they exist, so a new part belongs after those it uses.
void CloudServices::connect() {
  // An empty function takes the place of a missing log, so the code below can call it without
  // testing.
  auto log = deps_.log ? deps_.log : [](const std::string&) {};
  // An origin that cannot be parsed is replaced by the built-in https one, so the transport is
  // built in either case.
  auto origin = syncOriginFrom(CloudServices::origin(*deps_.defaults, log)).value_or(SyncOrigin{"https", "api.halvo.app", {}});
  transport_ = std::make_unique<HttpSyncTransport>(*deps_.http, origin, kCloudTransportCeilingBytes);
  DropAPIConfig config{origin, clientVersionString(), std::chrono::milliseconds(30'000), std::chrono::milliseconds(300'000)};
  // The device header carries this computer's Drop device id; it is read once it exists,
  // not from the key store on every call.
  DropDeviceSource deviceId = [source = deps_.deviceId, known = std::make_shared<std::optional<std::string>>()] {
    return knownDeviceId(source, known);
  };
  api_ = std::make_unique<CloudAPI>(CloudAPI{DropHTTP(config, *transport_, deps_.session, deviceId)});
  vaultView_ = std::make_unique<LaunchVault>(deps_.vault);
  CloudKeyProvider::Sources sources;
  // The view, not these services: a key still being made at the unwiring may look again.
  sources.store = [view = static_cast<LaunchVault*>(vaultView_.get())]() -> CloudKeyVault* {
    return view->present() ? view : nullptr;
  };
  sources.recoveryPublicKey = deps_.recoveryPublicKey;
  sources.syncOn = deps_.syncOn;
  sources.api = api_.get();
  sources.log = log;
  sources.random = [](std::size_t n) { return randomData(n); };
  keys_ = std::make_unique<CloudKeyProvider>(std::move(sources));
  // Shared rather than owned alone: the list and the item acts capture this block instead of the
  // services, and the destructor empties it under them.
  running_ = std::make_shared<CloudRunning>(CloudRunning{api_.get(), keys_.get(), 0});
  journals_ = std::make_unique<FileCloudKeepJournals>(journalsFolder(*deps_.paths));

  CloudKeep::Deps engine;
  engine.api = api_.get();
  engine.keys = keys_.get();
  engine.journals = journals_.get();
  engine.random = [](std::size_t n) { return randomData(n); };
  platform::RunLoop* loop = deps_.loop;
  // Wall time comes from the loop's clock, as in the other nowMs hooks made here, so keeps,
  // exports, approvals and the list agree on the time.
  engine.nowMs = [loop] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(loop->clock().wallNow().time_since_epoch()).count();
  };
  engine.log = log;
  engine.clone = [](const std::filesystem::path& from, const std::filesystem::path& to) { return cloudCloneTree(from, to); };
  const std::filesystem::path scratch = scratchFolder(*deps_.paths);
  // Each call draws new random bytes for the name, written as two hex digits a byte, so a second
  // snapshot of the same source asks for a different name than the first.
  engine.scratch = [scratch](const std::filesystem::path& source) {
    return cloudScratchFolder(scratch, source, hexString(randomData(kCloudScratchNameBytes)));
  };
  engine.commitCalls = kCloudCommitCalls;
  engine.loop = deps_.loop;
  // These four kinds of work go to one pool, and the downloads set up in wireGettingBack() use it
  // as well, so they all share its workers.
  engine.sealing = deps_.pool;
  engine.digesting = deps_.pool;
  engine.hashing = deps_.pool;
  engine.headers = deps_.pool;
  engine.scratchRoot = scratch;
  engine.homeFolder = deps_.homeFolder;
  // Parts are sealed as they go out, over lanes that send what the Drop road sends (the
  // same origin check, session and client header), so no part is held sealed in memory.
  for (std::size_t n = 0; n < kCloudPartLaneClients; ++n) {
    platform::Http* client = deps_.http;
    if (deps_.partHttp) {
      laneClients_.push_back(deps_.partHttp());
      client = laneClients_.back().get();
    }
    lanes_.push_back(std::make_unique<CloudPartLane>(*client, config, deps_.session));
    engine.partStreams.push_back(lanes_.back().get());
  }
  engine_ = std::make_unique<CloudKeep>(std::move(engine));

  const std::filesystem::path dataHome = platform::xdgDataHome();
  store_ = std::make_shared<CloudStore>(*deps_.loop, *deps_.defaults, [dataHome, loop](const std::filesystem::path& file) {
    return platform::moveToTrash(file, dataHome, loop->clock().wallNow());
  });
  desktop_ = std::make_unique<FileManager>(FileManager::Deps{deps_.sessionBus, deps_.openURL, log, "Halvo Cloud"});
  if (deps_.files) files_ = deps_.files->forCaller({"Halvo Cloud"});
  store_->api = api_.get();
  store_->engine = engine_.get();
  store_->log = log;
  std::weak_ptr<LiveActivityCoordinator> coordinator = deps_.coordinator;
  // A value posts the activity and an empty one ends it. The coordinator is held weakly, here and
  // in the other post hooks, so a report that comes after the notch has gone does nothing.
  store_->post = [coordinator](const std::optional<CloudKeepProgress>& progress) {
    auto c = coordinator.lock();
    if (!c) return;
    if (!progress) c->end(std::string(kCloudKeepActivity.id), false);
    else c->post(keepActivity(*progress));
  };
  store_->postLocked = [coordinator](const std::optional<CloudLockedDrop>& drop) {
    auto c = coordinator.lock();
    if (!c) return;
    if (!drop) c->end(std::string(kCloudLockedActivity.id), false);
    else c->post(lockedActivity(*drop));
  };
  std::weak_ptr<CloudStore> weakStore = store_;
  // The engine may be kept past the store when the app quits during a keep, so it holds the store
  // weakly and late progress is dropped.
  engine_->onProgress = [weakStore](const std::optional<CloudKeepProgress>& progress) {
    if (auto s = weakStore.lock()) s->receiveProgress(progress);
  };
  if (deps_.coordinator) {
    auto openURL = deps_.openURL;
    auto runHook = [log, openURL](CloudLockedDrop::Action action) {
      runLockedPaneAction(action, openURL, [] { return NotchOpeners::openCloudScreen && NotchOpeners::openCloudScreen(); }, log);
    };
    // handleLockedPaneAction() gives a reason only when it refuses, so no reason maps to acted.
    // The keep and failure activities of the same store are registered under their own ids in
    // wireCloudActivities().
    deps_.coordinator->registerProvider<CloudStore>(
        {std::string(kCloudLockedActivity.id)}, store_,
        [runHook, log](CloudStore& s, const ActivityAction& action, const LiveActivity&) {
          auto reason = handleLockedPaneAction(s, action, runHook, log);
          return reason ? ActivityOutcome::refused(*reason) : ActivityOutcome::acted();
        });
  }
  if (deps_.accountEmails) {
    std::shared_ptr<bool> alive = alive_;
    // Read before connecting, as the baseline for what counts as a change: a signal that repeats
    // this address does not start another refresh beside the one in launchTask().
    const std::optional<std::string> present = deps_.accountEmail ? deps_.accountEmail() : std::nullopt;
    emails_ = followAccountEmails(*deps_.accountEmails, present, [weakStore, loop, log, alive](const std::optional<std::string>& email) {
      auto s = weakStore.lock();
      if (!s || !*alive) return;
      // No address means signed out, and the account is cleared at once without a request. A
      // different address goes to the server through refreshTask().
      if (!email) {
        s->apply(std::nullopt);
        log("Halvo Cloud: signed out, so the bay stops drawing Keep in Cloud");
        return;
      }
      platform::spawn(*loop, refreshTask(weakStore));
    });
  }
  // wireGettingBack() makes the export centre that wireCloudActivities() registers, so these two
  // cannot change places. The launch task goes last because a resumed keep reports through hooks
  // that have to be in place by then.
  wireGettingBack();
  wireCloudActivities();
  platform::spawn(*deps_.loop, launchTask(weakStore, engine_.get(), alive_, *deps_.loop, deps_.vault));
}

namespace {

// The client is looked up when the call runs, not when the list was built, so after the unwiring
// the answer is an empty optional. That is a separate case from whatever the call result itself
// reports. The guard is set before the wait, so the destructor can tell that the client is still
// in use.
platform::Task<std::optional<CloudCallResult<CloudWire::Items>>> listPage(std::shared_ptr<CloudRunning> running,
                                                                          std::optional<std::string> cursor) {
  const CloudAPI* api = running->api;
  if (!api) co_return std::nullopt;
  CloudRunningCall call(running);
  CloudCallResult<CloudWire::Items> page = co_await api->items(std::move(cursor));
  co_return page;
}

platform::Task<std::optional<CloudKeyAnswer>> listKey(std::shared_ptr<CloudRunning> running) {
  CloudKeyProvider* keys = running->keys;
  if (!keys) co_return std::nullopt;
  CloudRunningCall call(running);
  CloudKeyAnswer answer = co_await keys->key();
  co_return answer;
}

// The pointer is raw and the controller may ask after the unwiring, so the shared flag is tested
// before `keys` is touched.
platform::Task<std::optional<CloudKey>> approvalKey(CloudKeyProvider* keys, std::shared_ptr<bool> alive) {
  if (!*alive) co_return std::nullopt;
  CloudKeyAnswer answer = co_await keys->key();
  // Every problem is nothing here; the provider has written its own line.
  if (!answer) co_return std::nullopt;
  co_return *answer;
}

}  // namespace

// Sets up two ways of downloading. The exporter is one lasting engine with a journal on disk, run
// by the export centre; the get-back centre asks for a new engine through its `engine` hook. Both
// centres refresh the account through the same function, and both need store_ and desktop parts
// that connect() has made before.
void CloudServices::wireGettingBack() {
  auto log = deps_.log ? deps_.log : [](const std::string&) {};
  platform::RunLoop* loop = deps_.loop;
  auto nowMs = [loop] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(loop->clock().wallNow().time_since_epoch()).count();
  };
  const CloudAPI* api = api_.get();
  CloudKeyProvider* keys = keys_.get();
  platform::WorkerPool* pool = deps_.pool;
  // A factory and not a single value, because it is called for the exporter and again for every
  // engine the get-back centre asks for. The journal is added to the exporter's copy alone, so
  // getting items back writes nothing into the export's journal.
  auto engineDeps = [api, keys, log, loop, pool, nowMs] {
    CloudExport::Deps d;
    d.api = api;
    d.keys = keys;
    d.log = log;
    d.loop = loop;
    d.pool = pool;
    d.random = [](std::size_t n) { return randomData(n); };
    d.nowMs = nowMs;
    d.room = [](const std::filesystem::path& folder) { return roomFacts(folder); };
    return d;
  };
  exportJournal_ = std::make_unique<FileCloudExportJournal>(exportJournalFile(*deps_.paths));
  CloudExport::Deps all = engineDeps();
  all.journal = exportJournal_.get();
  exporter_ = std::make_unique<CloudExport>(std::move(all));

  std::weak_ptr<CloudStore> weakStore = store_;
  auto refresh = [weakStore, loop] { platform::spawn(*loop, refreshTask(weakStore)); };
  FileManager* desktop = desktop_.get();
  CloudExportCenter::Deps center;
  center.loop = loop;
  center.me = [weakStore]() -> std::optional<CloudWire::Me> {
    auto s = weakStore.lock();
    return s ? s->me.peek() : std::nullopt;
  };
  center.nowMs = nowMs;
  center.log = log;
  center.reveal = [desktop](const std::filesystem::path& target) { desktop->reveal(target); };
  // Without a file chooser `pick` stays unset; `downloads` is given to the centre in either case.
  if (files_)
    center.pick = [files = files_](std::filesystem::path start) {
      return chooseFolderOf(files, std::move(start), cloudDownloadPrompt());
    };
  center.room = [](const std::filesystem::path& folder) { return roomFacts(folder); };
  center.refreshMe = refresh;
  center.downloads = userDownloadsFolder();
  center.openCloudSettings = deps_.openCloudSettings;
  exportCenter_ = std::make_shared<CloudExportCenter>(std::move(center));
  std::weak_ptr<LiveActivityCoordinator> coordinator = deps_.coordinator;
  // The centre gets the exporter as a raw pointer, while the notch is reached weakly: an empty
  // progress ends the activity and a value posts it, as for a keep.
  exportCenter_->attach(exporter_.get(), [coordinator](const std::optional<CloudExportProgress>& progress) {
    auto c = coordinator.lock();
    if (!c) return;
    if (!progress) c->end(std::string(kCloudExportActivity.id), false);
    else c->post(exportActivity(*progress));
  });

  CloudGetBackCenter::Deps back;
  back.loop = loop;
  back.engine = [engineDeps]() { return std::make_unique<CloudExport>(engineDeps()); };
  back.folder = [] { return userDownloadsFolder(); };
  back.desktop = [] { return userDesktopFolder(); };
  back.room = [](const std::filesystem::path& folder) { return roomFacts(folder); };
  back.log = log;
  platform::UserDefaults* defaults = deps_.defaults;
  back.here = [defaults](const std::string& id, const std::filesystem::path& path) { rememberHerePath(id, path, *defaults); };
  back.changed = refresh;
  auto openURL = deps_.openURL;
  auto openSettings = deps_.openCloudSettings;
  // `Write to us` returns after trying the mail link, whether or not it opened, so the settings do
  // not open as well. Any other door leads to the settings, and with no way to open them the press
  // leaves a line in the log.
  back.openDoor = [openURL, openSettings, log](CloudGetBackCenter::Door door) {
    if (door == CloudGetBackCenter::Door::writeToUs) {
      if (!openURL || !openURL(std::string(kCloudSupportMail)))
        log("Halvo Cloud: Write to us did not open Mail (no mail app answered)");
      return;
    }
    if (openSettings) openSettings();
    else log("Halvo Cloud: the Cloud settings did not open (no settings window here)");
  };
  back.openSettingsPane = [log](const std::string&, const std::string& name) {
    log("Halvo Cloud: " + name + " did not open (this system has no such pane)");
  };
  getBackCenter_ = std::make_shared<CloudGetBackCenter>(std::move(back));
}

void CloudServices::presentExportSheet() { exportCenter_->presentSheet(); }

// Needs connect() to have run, since it reads the client's config and borrows the transport. Once
// a controller exists, further calls do nothing. The provider and the hints are joined before
// start(), so the controller can be answered and nudged from its first moment.
void CloudServices::startApprovals() {
  if (approvals_) return;
  auto log = deps_.log ? deps_.log : [](const std::string&) {};
  DropAPIConfig config = api_->http.config();
  approvalHttp_ = std::make_unique<DropHTTP>(config, *transport_, deps_.session, deps_.deviceId);
  CloudWebApprovalController::Deps d;
  d.http = approvalHttp_.get();
  d.loop = deps_.loop;
  std::weak_ptr<LiveActivityCoordinator> coordinator = deps_.coordinator;
  d.post = [coordinator](const std::optional<CloudApprovalAsk>& ask, bool pinned) {
    auto c = coordinator.lock();
    if (!c) return;
    if (!ask) c->end(std::string(kCloudApprovalActivity.id), false);
    else c->post(approvalActivity(*ask, pinned));
  };
  d.confirm = deps_.confirm;
  CloudKeyProvider* keys = keys_.get();
  std::shared_ptr<bool> alive = alive_;
  d.keySource = [keys, alive] { return approvalKey(keys, alive); };
  d.log = log;
  platform::RunLoop* loop = deps_.loop;
  d.nowMs = [loop] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(loop->clock().wallNow().time_since_epoch()).count();
  };
  d.random = [](std::size_t n) { return randomData(n); };
  approvals_ = std::make_shared<CloudWebApprovalController>(std::move(d));
  if (deps_.coordinator) {
    deps_.coordinator->registerProvider<CloudWebApprovalController>(
        {std::string(kCloudApprovalActivity.id)}, approvals_,
        [](CloudWebApprovalController& c, const ActivityAction& action, const LiveActivity&) {
          const auto* plain = std::get_if<ActivityAction::Plain>(&action.value);
          // Starts as `other` with the action's log name, so a press that is neither allow nor
          // deny still reaches the controller by name, and handleAction() decides what to answer.
          CloudApprovalButton button{CloudApprovalButton::Case::other, action.logName()};
          if (plain && *plain == ActivityAction::Plain::allow) button.kind = CloudApprovalButton::Case::allow;
          if (plain && *plain == ActivityAction::Plain::deny) button.kind = CloudApprovalButton::Case::deny;
          auto reason = c.handleAction(button);
          return reason ? ActivityOutcome::refused(*reason) : ActivityOutcome::acted();
        });
  }
  if (deps_.approvalHints) listenForApprovalHints(*deps_.approvalHints);
  approvals_->start();
}

// Takes approvals_ as it is at this moment. Called before startApprovals() the weak pointer is
// empty, and hints connected that way go on doing nothing after the controller is made. hints_
// holds one subscription, so listening to another signal takes the place of the first.
void CloudServices::listenForApprovalHints(platform::Signal<>& hints) {
  std::weak_ptr<CloudWebApprovalController> weak = approvals_;
  hints_ = hints.connect([weak] {
    if (auto c = weak.lock()) c->hint();
  });
}

// A stored origin counts only if isAllowedHttpOrigin() accepts it; an unset or refused one gives
// the built-in origin, with no line in the log.
std::string CloudServices::linkOrigin(const platform::UserDefaults& defaults) {
  if (auto set = defaults.stringForKey(kCloudLinkOriginKey); set && platform::isAllowedHttpOrigin(*set)) return *set;
  return std::string(kCloudDefaultLinkOrigin);
}

// Uses the account facts known at the press and sends no request for them. The client and the keys
// are lent as raw pointers, so the model depends on these services still being wired.
std::shared_ptr<CloudLinkModel> CloudServices::shareLink(CloudShelfItem item) {
  auto log = deps_.log ? deps_.log : [](const std::string&) {};
  return CloudLinkModel::live(std::move(item), store_->me.peek(), api_.get(), keys_.get(), *deps_.loop, deps_.copyText, log,
                              linkOrigin(*deps_.defaults));
}

namespace {

platform::Task<std::optional<CloudCallResult<CloudWire::Moved>>> sendMoved(std::shared_ptr<CloudRunning> running,
                                                                          SyncStoredRequest request,
                                                                          std::optional<ConfirmToken> token) {
  const CloudAPI* api = running->api;
  if (!api) co_return std::nullopt;
  CloudRunningCall call(running);
  CloudCallResult<CloudWire::Moved> sent = co_await api->send(std::move(request), std::move(token));
  co_return sent;
}

// Takes the confirmation token as a plain value, where sendMoved() takes an optional one, so this
// cannot be called without a token. Otherwise it follows the same steps: look up, count, wait,
// answer.
platform::Task<std::optional<CloudCallResult<CloudWire::Deleted>>> deleteForGood(std::shared_ptr<CloudRunning> running,
                                                                                 std::string itemId, ConfirmToken token) {
  const CloudAPI* api = running->api;
  if (!api) co_return std::nullopt;
  CloudRunningCall call(running);
  CloudCallResult<CloudWire::Deleted> deleted = co_await api->deleteNow(std::move(itemId), std::move(token));
  co_return deleted;
}

// After an act on kept items: the list, then the account (its usage moved with them).
platform::Task<void> reloadListAndAccount(std::shared_ptr<CloudList> list, std::weak_ptr<CloudStore> weakStore) {
  co_await list->load();
  if (auto store = weakStore.lock()) co_await store->refreshMe();
}

// Stands in for the confirmation when no hook is given. It answers in the same task form but with
// an error, so no token comes out of a setup that cannot ask the user.
platform::Task<platform::Result<ConfirmToken, ConfirmItsYouError>> notConfirmed() {
  co_return std::unexpected(ConfirmItsYouError::of(ConfirmItsYouError::Kind::signedOut));
}

}  // namespace

// Made at the first ask and returned again afterwards, so the page keeps its list and an open
// sheet between showings. Views may hold the screen longer than these services live; that is why
// the calls to the server go through running_ and not through the client directly.
std::shared_ptr<CloudScreenLive> CloudServices::screenLive() {
  if (screen_) return screen_;
  auto log = deps_.log ? deps_.log : [](const std::string&) {};
  platform::RunLoop* loop = deps_.loop;
  auto nowMs = [loop] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(loop->clock().wallNow().time_since_epoch()).count();
  };
  CloudList::Deps listed;
  std::shared_ptr<CloudRunning> running = running_;
  listed.fetch = [running](std::optional<std::string> cursor) { return listPage(running, std::move(cursor)); };
  listed.key = [running] { return listKey(running); };
  listed.nowMs = nowMs;
  listed.log = log;
  list_ = std::make_shared<CloudList>(*loop, std::move(listed));
  CloudScreenLive::Deps d;
  d.loop = loop;
  d.store = store_.get();
  d.list = list_;
  d.center = getBackCenter_.get();
  // Captures `this`, so it must not run once the services are gone. detach(), called from the
  // destructor, clears this hook.
  d.shareLink = [this](CloudShelfItem item) { return shareLink(std::move(item)); };
  d.nowMs = nowMs;
  d.log = log;
  d.signedIn = deps_.signedIn;
  if (deps_.accountEmail) d.accountSignedIn = [email = deps_.accountEmail] { return email().has_value(); };
  d.accountEmails = deps_.accountEmails;
  d.defaults = deps_.defaults;
  d.calls.send = [running](SyncStoredRequest request, std::optional<ConfirmToken> token)
      -> platform::Task<std::optional<CloudCallResult<CloudWire::Moved>>> {
    return sendMoved(running, std::move(request), std::move(token));
  };
  // Trash and restore build a request without sending it; sending is the work of calls.send.
  // Nothing waits here, so the call is not counted, and the test on `api` just lets an unwired
  // Cloud answer with nothing.
  d.calls.trash = [running](std::string first, std::vector<std::string> all) -> std::optional<SyncStoredRequest> {
    if (!running->api) return std::nullopt;
    return CloudAPI::trashRequest(first, all);
  };
  d.calls.restore = [running](std::string first, std::vector<std::string> all) -> std::optional<SyncStoredRequest> {
    if (!running->api) return std::nullopt;
    return CloudAPI::restoreRequest(first, all);
  };
  d.calls.deleteNow = [running](std::string itemId, ConfirmToken token) {
    return deleteForGood(running, std::move(itemId), std::move(token));
  };
  auto confirm = deps_.confirm;
  // Both branches set the hook, so the item acts can call it without testing. With a real
  // confirmation, the text shown is made from the action and the reason.
  if (confirm)
    d.calls.confirm = [confirm](ConfirmAction action, std::optional<std::string> reason) { return confirm(action, CloudItemActs::confirmText(action, reason)); };
  else
    d.calls.confirm = [](ConfirmAction, std::optional<std::string>) { return notConfirmed(); };
  std::shared_ptr<CloudList> listed2 = list_;
  std::weak_ptr<CloudStore> weakStore = store_;
  d.calls.reload = [listed2, weakStore] { return reloadListAndAccount(listed2, weakStore); };
  d.calls.log = log;
  d.exportCenter = exportCenter_.get();
  FileManager* desktop = desktop_.get();
  d.reveal = [desktop](const std::string& path, std::function<void(bool)> done) { desktop->reveal(path, std::move(done)); };
  d.copyText = deps_.copyText;
  d.openSettings = deps_.openCloudSettings;
  auto openURL = deps_.openURL;
  d.writeToUs = [openURL, log] {
    if (!openURL || !openURL(std::string(kCloudSupportMail)))
      log("Halvo Cloud: Write to us did not open Mail (no mail app answered)");
  };
  if (files_) d.chooseFiles = [files = files_] { return chooseToKeepInCloud(files); };
  d.openURL = deps_.openURL;
  if (deps_.paths) d.dragCache = deps_.paths->caches() / "Dragged out";
  screen_ = std::make_shared<CloudScreenLive>(std::move(d));
  return screen_;
}

namespace {

// Five plain actions have a press of their own. Whatever else comes, other variants included,
// stays `other` and carries the action's log name along.
CloudPeekPress peekPress(const ActivityAction& action) {
  using P = CloudPeekPress::Case;
  CloudPeekPress press{P::other, action.logName()};
  if (const auto* plain = std::get_if<ActivityAction::Plain>(&action.value)) {
    switch (*plain) {
      case ActivityAction::Plain::stop: press.kind = P::stop; break;
      case ActivityAction::Plain::cancel: press.kind = P::cancel; break;
      case ActivityAction::Plain::resume: press.kind = P::resume; break;
      case ActivityAction::Plain::openTarget: press.kind = P::openTarget; break;
      case ActivityAction::Plain::dismiss: press.kind = P::dismiss; break;
      default: break;
    }
  }
  return press;
}

// An answer that holds an error becomes a refusal with that error's own reason, so the three peek
// handlers below report in the same way.
ActivityOutcome outcomeOf(const CloudPeekAnswer& answer) {
  return answer ? ActivityOutcome::acted() : ActivityOutcome::refused(answer.error().reason());
}

}  // namespace

// The openers are set before the coordinator is tested, so the store has them even where there is
// no notch to post to. The failure hook and the three providers need the coordinator and are
// skipped without it.
void CloudServices::wireCloudActivities() {
  // The opener is looked up at each call and not captured now, so one installed after this wiring
  // is still found. With none set the answer is false.
  store_->openCloudScreen = [] { return NotchOpeners::openCloudScreen && NotchOpeners::openCloudScreen(); };
  store_->openCloudSettings = deps_.openCloudSettings;
  store_->openRecoveryKeySettings = deps_.openRecoveryKeySettings;
  store_->openSyncSettings = deps_.openSyncSettings;
  store_->openURL = deps_.openURL;
  store_->openWiFiSettings = [openURL = deps_.openURL] { return openDesktopNetworkSettings(openURL); };
  if (!deps_.coordinator) return;
  std::weak_ptr<LiveActivityCoordinator> coordinator = deps_.coordinator;
  store_->postFailure = [coordinator](const std::optional<CloudKeepFailed>& failed) {
    auto c = coordinator.lock();
    if (!c) return;
    if (!failed) c->end(std::string(kCloudKeepFailedActivity.id), false);
    else c->post(failedActivity(*failed));
  };
  // One store answers for several activities; the id in each registration decides which of its
  // handlers gets the press.
  deps_.coordinator->registerProvider<CloudStore>(
      {std::string(kCloudKeepActivity.id)}, store_,
      [](CloudStore& s, const ActivityAction& action, const LiveActivity&) { return outcomeOf(s.answerKeepPeek(peekPress(action))); });
  deps_.coordinator->registerProvider<CloudStore>(
      {std::string(kCloudKeepFailedActivity.id)}, store_,
      [](CloudStore& s, const ActivityAction& action, const LiveActivity&) { return outcomeOf(s.answerKeepFailure(peekPress(action))); });
  deps_.coordinator->registerProvider<CloudExportCenter>(
      {std::string(kCloudExportActivity.id)}, exportCenter_,
      [](CloudExportCenter& c, const ActivityAction& action, const LiveActivity&) {
        return outcomeOf(c.answerExportPeek(peekPress(action)));
      });
}

namespace {

// What a task still under way at the quit may reach is never freed, and stays held to the
// process's end: a leak checker then finds it kept on purpose, not lost.
template <class T>
void keptForCloudTasksAtQuit(std::unique_ptr<T>& owned) {
  // There is one vector for each type T, and it is never deleted, so its contents are not
  // destroyed at exit either. Ownership moves but the object stays where it is, so raw pointers to
  // it still hold. A null pointer is skipped, which lets several branches of the destructor name
  // the same member: the second finds it already given away.
  static auto* kept = new std::vector<std::shared_ptr<void>>;
  if (owned) kept->push_back(std::shared_ptr<void>(std::move(owned)));
}

}  // namespace

// Cuts the ties first and decides afterwards what to keep. Tasks come to see alive_ as false or
// CloudRunning as empty, and hooks that lead back here are cleared; then the destructor asks
// whether a download, a keep or a counted call is still waiting. Members handed to
// keptForCloudTasksAtQuit() are left null, so the ordinary destruction of members that follows
// frees just the rest.
CloudServices::~CloudServices() {
  // The approval controller stops before the rest is unwired.
  hints_ = {};
  // From here the list and the item acts find no Cloud, also those already under way.
  if (running_) {
    // Calls that start later find null and answer with nothing. Those already past that test hold
    // the raw pointer themselves; `waiting` counts them and is read at the end of this destructor.
    running_->api = nullptr;
    running_->keys = nullptr;
  }
  if (screen_) screen_->detach();
  if (approvals_) approvals_->stop();
  *alive_ = false;
  emails_ = {};
  // A task such as refreshTask() may hold the store beyond this point, so its pointers to the
  // client and the engine are emptied along with its hooks instead of being left to dangle.
  if (store_) {
    store_->postLocked = nullptr;
    store_->api = nullptr;
    store_->engine = nullptr;
    store_->post = nullptr;
    store_->postFailure = nullptr;
    store_->openCloudScreen = nullptr;
    store_->openCloudSettings = nullptr;
    store_->openRecoveryKeySettings = nullptr;
    store_->openSyncSettings = nullptr;
    store_->openURL = nullptr;
    store_->openWiFiSettings = nullptr;
    store_->say = nullptr;
    store_->log = nullptr;
  }
  if (keys_) keys_->forget();
  if (engine_) engine_->stopRetrying();
  if ((exporter_ && exporter_->running) || (getBackCenter_ && getBackCenter_->anyGoing())) {
    // A download is waiting on a request: what it reaches stays; a journal resumes it.
    if (exporter_) exporter_->onProgress = nullptr;
    keptForCloudTasksAtQuit(exporter_);
    keptForCloudTasksAtQuit(exportJournal_);
    keptForCloudTasksAtQuit(keys_);
    keptForCloudTasksAtQuit(api_);
    keptForCloudTasksAtQuit(transport_);
  }
  // connect() gave the engine raw pointers to the client, the keys, the journals and the lanes,
  // and a lane in turn refers to its own client, so these stay together with it. busy() is asked
  // before engine_ is given away, as the pointer is null afterwards.
  if (engine_ && engine_->busy()) {
    // A keep is still waiting on a request: its task may wake once more before the
    // process ends, so what it reaches stays. Its journal resumes it at the next start.
    keptForCloudTasksAtQuit(transport_);
    keptForCloudTasksAtQuit(api_);
    keptForCloudTasksAtQuit(keys_);
    keptForCloudTasksAtQuit(journals_);
    for (auto& lane : lanes_) keptForCloudTasksAtQuit(lane);
    for (auto& client : laneClients_) keptForCloudTasksAtQuit(client);
    keptForCloudTasksAtQuit(engine_);
    keptForCloudTasksAtQuit(vaultView_);
  }
  // Covers the calls that took their pointer before running_ was emptied. The vault view stays
  // with the keys because the provider's store source points at it. Members that an earlier branch
  // has kept are null by now and are passed over.
  if (running_ && running_->waiting > 0) {
    // A list page, a key or an item act is waiting on a request: what it reaches stays.
    keptForCloudTasksAtQuit(transport_);
    keptForCloudTasksAtQuit(api_);
    keptForCloudTasksAtQuit(keys_);
    keptForCloudTasksAtQuit(vaultView_);
  }
}

}  // namespace halvo
