#include "app/PasswordsBridgeWiring.hpp"

#include <future>
#include <map>
#include <thread>

#include "activity/LiveActivityCoordinator.hpp"
#include "desktop/CodesModelLive.hpp"
#include "desktop/PasswordsAccessibilitySwitch.hpp"
#include "features/controls/SettingsPanels.hpp"
#include "desktop/SecretPasteboard.hpp"
#include "codes/CodesLock.hpp"
#include "codes/CodesModel.hpp"
#include "codes/VaultCodesLookup.hpp"
#include "codes/offer/KeyEventCodeTyper.hpp"
#include "codes/offer/AtspiReader.hpp"
#include "codes/offer/CodeOfferEngine.hpp"
#include "passwords/offer/SteppedLoginTyper.hpp"
#include "platform/SerialQueue.hpp"
#include "notch/NotchOpeners.hpp"
#include "passwords/bridge/PasswordsBridgeRouter.hpp"
#include "passwords/offer/PasswordsLidWatch.hpp"
#include "passwords/offer/PasswordsOfferProvider.hpp"
#include "passwords/widget/PasswordsWidgetModel.hpp"
#include "passwords/bridge/PasswordsChromiumHostManifests.hpp"
#include "passwords/bridge/PasswordsChromiumPairing.hpp"
#include "passwords/bridge/PasswordsPairingPrompt.hpp"
#include "passwords/bridge/PasswordsBridgeServer.hpp"
#include "passwords/bridge/PasswordsBridgeWire.hpp"
#include "passwords/models/PasswordsBrowsersLive.hpp"
#include "passwords/models/PasswordsSettingsStore.hpp"
#include "passwords/import/PasswordsGenerator.hpp"
#include "passwords/vault/PasswordsLockBridge.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/Random.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "vault/VaultStore.hpp"
#include "settings/store/SettingsStore.hpp"

namespace halvo {

namespace {

// How long the extension may keep a counter-based code, which has no end of its own.
constexpr auto counterCodeHold = std::chrono::seconds(30);

// One-time codes of the vault's linked codes, read for a fill on the page's site.
class VaultCodeSource final : public PasswordsBridgeCodeSource {
 public:
  explicit VaultCodeSource(std::shared_ptr<PasswordsVaultLive> vault) : vault_(std::move(vault)) {}
  platform::Task<PasswordsResult<PasswordsBridgeCode>> code(std::string loginID, std::string site, bool forCopy) override {
    auto reason = forCopy ? PasswordsUnlockReason::copy(site) : PasswordsUnlockReason::fill(site);
    const auto at = std::chrono::system_clock::now();
    auto reading = co_await vault_->code(loginID, at, std::move(reason));
    if (!reading) co_return std::unexpected(reading.error());
    co_return passwordsBridgeCodeOf(*reading, at);
  }

 private:
  std::shared_ptr<PasswordsVaultLive> vault_;
};

platform::Task<bool> copyToPasteboard(std::function<std::shared_ptr<SecretPasteboard>()> pasteboard, std::string secret) {
  auto board = pasteboard ? pasteboard() : nullptr;
  const bool copied = board && board->copy(secret, "Passwords") == SecretPasteboard::Outcome::copied;
  std::fill(secret.begin(), secret.end(), '\0');
  co_return copied;
}

// The focused field of the program in front, read afresh from the accessibility bus.
platform::Task<std::optional<FocusedCodeField>> readFrontField(std::shared_ptr<AtspiReader> reader, int pid) {
  if (!reader || pid <= 0) co_return std::nullopt;
  reader->setFrontPid(pid);
  // Named: built inside the co_await, g++ 12 destroyed it twice and released the reader once too often.
  auto refresh = [reader, pid](platform::Completion<bool> done, const std::stop_token&) {
    reader->refresh(pid, [done]() mutable { done(true); });
  };
  co_await platform::awaitCompletion<bool>(std::move(refresh));
  co_return reader->evidence(pid);
}

// One look at the focus before typing, asked of the bus on the reader's queue so that
// the loop never waits on a browser; no reader yet: not focused.
platform::Task<bool> lookFocusThroughReader(std::shared_ptr<AtspiReader> reader, CodeFieldTarget target) {
  if (!reader) co_return false;
  // Named, as in readFrontField.
  auto look = [reader, target](platform::Completion<bool> done, const std::stop_token&) {
    reader->lookFocused(target, [done](bool focused) mutable { done(focused); });
  };
  co_return co_await platform::awaitCompletion<bool>(std::move(look));
}

// The page in front through the accessibility reader, once the bus is found.
class OfferAddressReader final : public BrowserAddressReader {
 public:
  explicit OfferAddressReader(std::function<std::shared_ptr<AtspiReader>()> reader) : reader_(std::move(reader)) {}
  void read(const CodeOfferBrowser& browser, int pid, std::function<void(BrowserAddressReading)> done) override {
    auto r = reader_();
    if (!r) return done(BrowserAddressReading::refused());
    r->read(browser, pid, std::move(done));
  }
  std::optional<bool> isAllowed(const CodeOfferBrowser& browser) override {
    auto r = reader_();
    return r ? r->isAllowed(browser) : std::optional<bool>(false);
  }

 private:
  std::function<std::shared_ptr<AtspiReader>()> reader_;
};

// The login offer's place among the notch's activities.
constexpr int kOfferPriority = 86;

platform::Task<std::optional<PasswordsDate>> unlockedAt(std::weak_ptr<PasswordsLockBridge> gate) {
  auto g = gate.lock();
  co_return g ? g->unlockedAt() : std::nullopt;
}

}  // namespace

bool codesAskTouchID(platform::UserDefaults& defaults, platform::RunLoop& loop) {
  return SettingsStore::make(defaults, loop)->value(Settings::codesAskTouchID);
}

PasswordsBridgeCode passwordsBridgeCodeOf(const CodesReading& reading, PasswordsDate at) {
  return {reading.current, reading.validUntil.value_or(at + counterCodeHold)};
}

std::optional<std::string> PasswordsLaunchMaker::make(std::optional<int> length, bool words) {
  auto made = words ? PasswordsGenerator::words(5, "-", false, false, source_)
                    : PasswordsGenerator::characters(length.value_or(20), true, true, source_);
  if (!made) {
    if (log_)
      log_("Halvo Passwords: could not make a password (the secure random source failed, status " +
           std::to_string(made.error().status) + ")");
    return std::nullopt;
  }
  return made->password;
}

PasswordsOfferProvider::Repeating passwordsOfferRepeating(platform::RunLoop& loop) {
  return [&loop](double seconds, std::function<void()> work) {
    const auto interval =
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds));
    // A third of the interval late is fine for a poll, so it rides on other wake-ups.
    auto item = loop.every(interval, interval / 3, std::move(work));
    return PasswordsOfferProvider::Cancel([item]() mutable { item.cancel(); });
  };
}

PasswordsOfferSurroundings passwordsOfferSurroundings(const std::vector<LiveActivity>& activities, bool leftButtonDown,
                                                      platform::Clock::WallTime now) {
  PasswordsOfferSurroundings around;
  // A drag under way (a file carried toward the notch): the offer does not drop below it.
  around.dragging = leftButtonDown;
  for (const auto& a : activities) {
    // A call while the meeting runs: one that ends this very moment is over.
    if (const auto* m = a.content.as<Meeting>(); m && m->inProgress(now)) around.onCall = true;
    if (const auto* r = a.content.as<ActivityContent::QuorvoRecording>();
        r && r->app == ActivityContent::QuorvoRecording::App::parlo)
      around.onCall = true;
    const auto kind = a.content.kind();
    if (kind == ActivityContent::Kind::volume || kind == ActivityContent::Kind::brightness) around.hud = true;
  }
  return around;
}

PasswordsSurroundingsWatch::PasswordsSurroundingsWatch(platform::RunLoop& loop,
                                                       std::function<PasswordsOfferSurroundings()> read,
                                                       std::function<void()> cleared)
    : loop_(loop), read_(std::move(read)), cleared_(std::move(cleared)) {}

PasswordsSurroundingsWatch::~PasswordsSurroundingsWatch() { timer_.cancel(); }

void PasswordsSurroundingsWatch::arm() {
  if (timer_.isPending()) return;
  timer_ = loop_.every(checkEvery, [this] { check(); });
}

void PasswordsSurroundingsWatch::check() {
  if (!read_().clear()) return;
  timer_.cancel();
  cleared_();
}

std::unique_ptr<PasswordsBridgeWiring> PasswordsBridgeWiring::start(PasswordsBridgeParts parts) {
  std::unique_ptr<PasswordsBridgeWiring> w(new PasswordsBridgeWiring(std::move(parts)));
  auto& p = w->parts_;
  auto log = p.log;
  w->pairing_ = std::make_shared<PasswordsChromiumPairing>(
      std::make_shared<PasswordsChromiumPairing::KeychainPairs>(*p.keychain, log),
      [] { return std::chrono::system_clock::now(); },
      [] { return platform::randomBytes(16); }, log);
  PasswordsBridgeRouter::Config config;
  config.pairing = w->pairing_;
  config.halvoVersion = p.version;
  config.pinnedExtensions = {p.defaults->stringForKey(extensionIDKey).value_or(defaultExtensionID)};
  config.log = log;
  w->router_ = std::make_shared<PasswordsBridgeRouter>(std::move(config));
  auto* defaults = p.defaults;
  PasswordsBridgeServer::Seams seams;
  auto check = std::make_shared<PasswordsBridgePeerCheck>(PasswordsBridgePeerCheck::liveSeams(p.helpersFolder.string(), log));
  seams.peerCheck = [check](int fd) {
    auto begun = check->begin(fd);
    return std::function<PasswordsBridgePeerCheck::Result()>([check, begun] { return check->finish(begun); });
  };
  // A Chromium host's check may ask the package database for its browser's version.
  seams.checks = p.work;
  seams.main = p.loop;
  seams.log = log;
  w->server_ = std::make_unique<PasswordsBridgeServer>(w->router_, std::move(seams));
  PasswordsBridgeServer* server = w->server_.get();
  w->pairing_->setOnPaired([server](const PasswordsChromiumPairing::KeyHash& h) {
    server->broadcast(PasswordsBridgePush::paired(h));
  });
  w->router_->onChromiumConnected = [log, heard = p.chromeHeard](const PasswordsBridgePeer& peer) {
    if (heard && peer.browser) heard->heard(*peer.browser, peer.browserVersion.value_or(""));
    if (log)
      log("Halvo Passwords: " + PasswordsChromiumPairing::browserName(peer.browser.value_or(PasswordsBrowser::chromium)) +
          " extension connected (native host started, " + peer.label() + ")");
  };
  // On the bridge's thread: asking a copy already at the socket whether it answers waits on it.
  w->server_->launch(PasswordsBridgeWire::socketPath(p.paths->groupContainer()));
  // The launch chores: the browsers' host manifests follow the Chromium setting.
  w->manifests_ = std::make_unique<PasswordsChromiumHostManifests>(
      PasswordsChromiumHostManifests::liveSeams(
          p.helpersFolder,
          [defaults] { return defaults->boolForKey(std::string(PasswordsChromiumHostManifests::enabledKey)).value_or(true); },
          log),
      defaults->stringForKey(extensionIDKey).value_or(defaultExtensionID));
  w->manifests_->apply();
  return w;
}

void PasswordsBridgeWiring::startVault(const std::function<void()>& makeModels) {
  if (vault_) return;
  auto store = parts_.store ? parts_.store() : nullptr;
  if (!store) {
    // The codes vault is made in the launch before this start; without it nothing here can
    // work until the next launch, so this is said once and not tried again. The server
    // still answers, "not ready", and no pairing is asked.
    if (parts_.log) parts_.log("Halvo Passwords: not started (the Codes vault is not registered yet)");
    return;
  }
  auto* defaults = parts_.defaults;
  PasswordsLockBridge::Seams gateSeams;
  gateSeams.policy = [defaults] { return PasswordsSettingsStore::storedUnlockPolicy(*defaults).policy; };
  auto log = parts_.log;
  gateSeams.authenticate = [log](std::string reason) {
    return CodesLock::liveAuthenticate(liveOwnerAuthentication(), log, std::move(reason));
  };
  gateSeams.now = [] { return std::chrono::system_clock::now(); };
  gateSeams.log = log;
  // One lock with the codes: hiding them locks the passwords, their Touch ID opens them.
  if (auto codes = parts_.codesModel ? parts_.codesModel() : nullptr; codes && codes->lock)
    gateSeams.codes = PasswordsLockBridge::Codes{
        codes->lock, [defaults, loop = parts_.loop] { return codesAskTouchID(*defaults, *loop); }};
  gate_ = PasswordsLockBridge::make(std::move(gateSeams), *parts_.loop);
  if (parts_.sessionEvents) gate_->startObserving(*parts_.sessionEvents);
  vault_ = std::make_shared<PasswordsVaultLive>(store, gate_, PasswordsVaultLive::Seams{{}, log});
  // The router's services; the login offer joins them when it starts.
  PasswordsBridgeRouter::Services s;
  s.reader = vault_;
  s.writer = vault_;
  s.gate = vault_;
  s.codes = std::make_shared<VaultCodeSource>(vault_);
  s.maker = std::make_shared<PasswordsLaunchMaker>(log);
  s.isLookalike = PasswordsBridgeRouter::vaultLookalike(vault_);
  auto pasteboard = parts_.pasteboard;
  s.copySecret = [pasteboard](std::string secret) { return copyToPasteboard(pasteboard, std::move(secret)); };
  std::weak_ptr<PasswordsLockBridge> weakGate = gate_;
  s.unlockedSince = [weakGate] { return unlockedAt(weakGate); };
  router_->setServices(std::move(s));
  // The pairing's question, on the Passwords page the notch opens to.
  PasswordsPairingPrompt::Seams prompt;
  prompt.open = [] { return NotchOpeners::openPasswordsScreen && NotchOpeners::openPasswordsScreen(); };
  prompt.authenticate = [log](std::string reason) {
    return CodesLock::liveAuthenticate(liveOwnerAuthentication(), log, std::move(reason));
  };
  prompt.now = [] { return std::chrono::system_clock::now(); };
  prompt.log = log;
  prompt.main = parts_.loop;
  prompt_ = PasswordsPairingPrompt::make(pairing_, std::move(prompt));
  std::weak_ptr<PasswordsPairingPrompt> weakPrompt = prompt_;
  pairing_->setOnRequest([weakPrompt](const PasswordsChromiumPairing::Request& r) {
    if (auto shown = weakPrompt.lock()) shown->deliverRequest(r);
  });
  if (makeModels) makeModels();
  PasswordsBridgeServer* server = server_.get();
  lockWatch_ = gate_->lockChanges().connect([server](bool locked) { server->broadcast(PasswordsBridgePush::lockChanged(locked)); });
  if (log) log("Halvo Passwords: vault and browser bridge started");
}

void PasswordsBridgeWiring::startOffer(PasswordsWidgetModel* widget) {
  if (offer_) return;
  if (!vault_) {
    if (parts_.log) parts_.log("Halvo Passwords: login offer not started (the vault is not started)");
    return;
  }
  auto store = parts_.store ? parts_.store() : nullptr;
  if (!store || !parts_.activities) return;
  makeOffer();
  auto services = router_->services();
  services.offer = offer_;
  router_->setServices(std::move(services));
  if (widget) wireWidget(*widget);
  // The offer follows the program in front once the vault's launch read is done: a browser
  // already in front is then watched with the logins the vault holds (an empty vault polls
  // no browser, so watched before the read it would wait for its next activation).
  if (!store->status().is(VaultStoreStatus::Case::loading)) {
    startOfferSwitch();
  } else {
    std::weak_ptr<VaultStore> weakStore = store;
    storeRead_ = store->changes().connect([this, weakStore] {
      auto read = weakStore.lock();
      if (offerStartPosted_ || !read || read->status().is(VaultStoreStatus::Case::loading)) return;
      // After the read's own line, from the loop rather than inside the store's change (a post,
      // not a timer: an idle program wakes for no timer of its own).
      offerStartPosted_ = true;
      parts_.loop->post([this, alive = std::weak_ptr<bool>(offerStartAlive_)] {
        if (alive.lock()) startOfferSwitch();
      });
    });
  }
}

void PasswordsBridgeWiring::makeOffer() {
  std::weak_ptr<LiveActivityCoordinator> weak = parts_.activities;
  auto log = parts_.log;
  PasswordsOfferProvider::Seams o;
  o.vault = vault_;
  o.show = [weak](const PasswordsOffer& offer) {
    auto c = weak.lock();
    if (!c) return;
    LiveActivity a;
    a.id = "passwords.offer";
    a.priority = kOfferPriority;
    a.content = offer;
    a.pinned = true;
    c->post(a);
  };
  o.end = [weak] {
    if (auto c = weak.lock()) c->end("passwords.offer", false);
  };
  PasswordsBridgeServer* server = server_.get();
  // Safari's extension cannot be asked here; a Chromium browser's is on while a paired
  // connection of it is open, else unknown.
  o.extensionOff = [server](const std::optional<std::string>& bundleID) -> std::optional<bool> {
    const auto browser = passwordsBrowserForProgram(bundleID);
    if (!browser || *browser == PasswordsBrowser::safari) return std::nullopt;
    if (server->hasSubscriber(*browser)) return false;
    return std::nullopt;
  };
  o.handFill = [server, log](const std::string& id, const std::optional<std::string>& bundleID) {
    const auto browser = passwordsBrowserForProgram(bundleID);
    const std::string name = bundleID.value_or("no browser");
    if (!browser) {
      if (log) log("Halvo Passwords: Fill in not handed to an extension (" + name + " has none)");
      return false;
    }
    PasswordsBridgeServer::Target target{*browser == PasswordsBrowser::safari ? PasswordsBridgeServer::Target::Case::safari
                                                                              : PasswordsBridgeServer::Target::Case::browser,
                                         *browser};
    if (server->push(PasswordsBridgePush::offerPicked(id), target)) return true;
    if (log) log("Halvo Passwords: Fill in not handed to the extension (no paired " + name + " port is open)");
    return false;
  };
  o.openExtensionSettings = [log](const std::optional<std::string>& bundleID) {
    if (log) log("Halvo Passwords: no extension settings to open (" + bundleID.value_or("no browser") + ")");
  };
  o.now = [] { return std::chrono::system_clock::now(); };
  auto* loop = parts_.loop;
  o.schedule = [loop](double seconds, std::function<void()> work) {
    auto item = loop->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                            std::move(work));
    return PasswordsOfferProvider::Cancel([item]() mutable { item.cancel(); });
  };
  auto* defaults = parts_.defaults;
  o.prefs = [defaults] { return PasswordsOfferPrefs::read(*defaults); };
  auto leftButtonDown = parts_.leftButtonDown;
  auto readSurroundings = [weak, leftButtonDown] {
    auto c = weak.lock();
    return passwordsOfferSurroundings(c ? c->activities() : std::vector<LiveActivity>{},
                                      leftButtonDown && leftButtonDown(), std::chrono::system_clock::now());
  };
  // While something holds the offer back it is read again, so that a page held for it is
  // decided once it clears (Activities changing are heard below as well).
  surroundingsWatch_ = std::make_unique<PasswordsSurroundingsWatch>(*loop, readSurroundings, [this] {
    if (offer_) offer_->retryHeld();
  });
  o.surroundings = [readSurroundings, watch = surroundingsWatch_.get()] {
    const auto around = readSurroundings();
    if (!around.clear()) watch->arm();
    return around;
  };
  o.trusted = [this] { return a11y_->trusted(); };
  if (parts_.systemBus) lid_ = std::make_unique<PasswordsLidWatch>(*parts_.systemBus);
  o.lidClosed = [this] { return lid_ && lid_->lidClosed(); };
  o.openURL = parts_.openURL;
  // Here "allowed in Accessibility" is the accessibility bus being on and reachable:
  // the fix switches it on and connects again.
  o.openAccessibility = [this] {
    if (auto why = fixAccessibility(); why && parts_.log)
      parts_.log("Halvo Passwords: the Accessibility settings did not open (" + *why + ")");
  };
  o.log = log;
  o.main = loop;
  // The browser's version for log lines: its package's, asked of dpkg once per package on
  // the work pool; until the answer is in, the line names the browser alone.
  o.version = [versions = std::make_shared<std::map<std::string, std::optional<std::string>>>(), loop,
               work = parts_.work](int pid) -> std::string {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    const auto row = ec ? std::nullopt : PasswordsBridgePeerCheck::knownBrowser(exe.string());
    if (!row) return {};
    if (auto it = versions->find(row->package); it != versions->end()) return it->second.value_or("");
    (*versions)[row->package] = std::nullopt;  // asked once
    if (work)
      work->post([versions, loop, package = row->package] {
        auto full = PasswordsBridgePeerCheck::liveSeams({}, nullptr).packageVersion(package);
        auto version = full ? offerBrowserVersion(*full) : std::nullopt;
        loop->post([versions, package, version] { (*versions)[package] = version; });
      });
    return {};
  };
  // Typing: the accessibility bus's reader checks the field before every key.
  typing_ = std::make_unique<platform::SerialQueue>("app.halvo.passwords.type", *parts_.work);
  a11y_->connect(false);
  // The page in front, read through the same reader once it is there.
  o.reader = std::make_shared<OfferAddressReader>([this] { return a11y_->reader(); });
  o.fieldEvidence = [this](int pid) { return a11y_->reader() ? a11y_->reader()->evidence(pid) : std::nullopt; };
  o.repeating = passwordsOfferRepeating(*loop);
  o.frontmost = parts_.frontApp;
  o.watchFront = parts_.watchFront;
  SteppedLoginTyper::Seams t;
  auto isLive = parts_.isLive;
  t.allowed = [this, isLive] { return isLive && isLive() && a11y_->trusted(); };
  SteppedLoginTyper::postOnLoop(t, *loop, parts_.keys);
  // The program in front asked afresh before each key; the reader's own check of the
  // front then holds the same one (after a Tab into another program's field too).
  auto frontPid = parts_.frontPid;
  SteppedLoginTyper::frontOnLoop(t, *loop, [this, frontPid] {
    const int pid = frontPid ? frontPid() : 0;
    if (auto reader = a11y_->reader(); reader && pid > 0) reader->setFrontPid(pid);
    return pid;
  });
  t.stillFocused = [this](const CodeFieldTarget& target) { return a11y_->reader() && a11y_->reader()->isStillFocused(target); };
  t.focused = [this, loop](int pid) -> std::optional<FocusedCodeField> {
    auto done = std::make_shared<std::promise<std::optional<FocusedCodeField>>>();
    auto result = done->get_future();
    loop->post([this, pid, done] {
      if (!a11y_->reader()) return done->set_value(std::nullopt);
      auto reader = a11y_->reader();
      reader->refresh(pid, [reader, pid, done] { done->set_value(reader->evidence(pid)); });
    });
    if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return std::nullopt;
    return result.get();
  };
  auto* typing = typing_.get();
  t.run = [typing](std::function<void()> w) { typing->post(std::move(w)); };
  t.main = [loop](std::function<void()> w) { loop->post(std::move(w)); };
  t.pause = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
  o.typer = std::make_shared<SteppedLoginTyper>(std::move(t));
  o.focusedField = [this, frontPid](int pid) { return readFrontField(a11y_->reader(), pid > 0 ? pid : frontPid ? frontPid() : 0); };
  o.stillFocused = [this](const CodeFieldTarget& target) { return a11y_->reader() && a11y_->reader()->isStillFocused(target); };
  o.lookFocus = [this](CodeFieldTarget target) { return lookFocusThroughReader(a11y_->reader(), std::move(target)); };
  o.keys = parts_.offerKeys;
  // The code that follows a login: the codes vault, typed like the code offer types it.
  auto codesModel = parts_.codesModel ? parts_.codesModel() : nullptr;
  o.codes = std::make_shared<VaultCodesLookup>(VaultCodesLookup::registeredVault(), codesModel ? codesModel->lock : nullptr);
  auto keysOf = parts_.keys;
  o.codeTyper = std::make_shared<KeyEventCodeTyper>(
      *loop, *parts_.work, KeyEventCodeTyper::Seams{[this, isLive] { return isLive && isLive() && a11y_->trusted(); },
                                      keysOf, nullptr});
  std::weak_ptr<CodesModel> weakCodes = codesModel;
  o.codePasteboard = std::make_shared<SecretCodePasteboard>([weakCodes]() -> std::shared_ptr<CodesSecretPasteboard> {
    auto m = weakCodes.lock();
    return m ? m->pasteboard : nullptr;
  });
  o.picks = std::make_shared<CodeOfferPicks>(*defaults);
  o.handoff = parts_.offerHandoff;
  o.pause = [loop](double seconds) -> platform::Task<bool> {
    co_return co_await platform::sleepFor(
        *loop, std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
  };
  if (parts_.fillMotion) o.fillMotion = parts_.fillMotion();
  offer_ = PasswordsOfferProvider::make(std::move(o));
  parts_.activities->registerProvider<PasswordsOfferProvider>(
      {"passwords.offer"}, offer_, [](PasswordsOfferProvider& p, const ActivityAction& a, const LiveActivity&) {
        const auto* pw = std::get_if<ActivityAction::Passwords>(&a.value);
        if (!pw) return ActivityOutcome::refused("a login offer has no " + std::string(a.logName()));
        p.perform(*pw->action);
        return ActivityOutcome::acted();
      });
  offerSwitch_ = std::make_unique<PasswordsOfferSwitch>(offer_, [defaults] { return PasswordsOfferPrefs::read(*defaults); }, log);
  // A page that waited for the notch is decided again when the notch's activities change.
  std::weak_ptr<PasswordsOfferProvider> weakOffer = offer_;
  activitiesWatch_ = parts_.activities->activitiesChanged().connect([weakOffer, loop] {
    loop->post([weakOffer] {
      if (auto p = weakOffer.lock()) p->retryHeld();
    });
  });
}

void PasswordsBridgeWiring::startOfferSwitch() {
  storeRead_ = {};
  offerSwitch_->apply();
  defaultsWatch_ = parts_.defaults->changed().connect([this](const std::string&) { offerSwitch_->apply(); });
}

bool PasswordsBridgeWiring::lidClosed() const { return lid_ && lid_->lidClosed(); }

void PasswordsBridgeWiring::wireWidget(PasswordsWidgetModel& model) {
  std::weak_ptr<PasswordsOfferProvider> weak = offer_;
  auto frontApp = parts_.frontApp;
  auto log = parts_.log;
  model.seams.frontPage = [weak, frontApp]() -> platform::Task<std::optional<PasswordsFrontPage>> {
    auto p = weak.lock();
    if (!p || !frontApp) co_return std::nullopt;
    const auto [bundle, pid] = frontApp();
    auto reading = p->frontPage(bundle, pid);
    co_return co_await std::move(reading);
  };
  model.seams.fill = [weak, frontApp, log](PasswordsCredential credential,
                                           PasswordsFrontPage page) -> platform::Task<bool> {
    auto p = weak.lock();
    if (!p) {
      if (log) log("Halvo Passwords: widget fill not started (the login offer is gone)");
      co_return false;
    }
    const auto [bundle, pid] = frontApp ? frontApp() : std::pair<std::optional<std::string>, int>{std::nullopt, 0};
    auto filling = p->fillFromWidget(std::move(credential), page.url, page.browser, bundle, pid);
    co_return co_await std::move(filling);
  };
}

void PasswordsBridgeWiring::previewOffer(const std::string& address) {
  auto page = PasswordsPage::make(address);
  if (!offer_ || !page) {
    if (parts_.log) parts_.log(std::string("Halvo Passwords: notch offer preview not shown (") + (offer_ ? "no website" : "no login offer") + ")");
    return;
  }
  platform::spawn(*parts_.loop, offer_->decide(std::move(*page), PasswordsPageKind::signin, std::nullopt, 0, std::nullopt,
                                               PasswordsOfferProvider::Source::fromExtension, std::nullopt));
}

std::optional<std::string> PasswordsBridgeWiring::fixAccessibility() {
  a11y_->connect(true);
  const controls::SettingsPanels panels(controls::SettingsPanels::onPath, controls::SettingsPanels::startDetached,
                                        nullptr);
  return panels.openOrWhy(controls::SettingsPanel::accessibility);
}

bool PasswordsBridgeWiring::typingAllowed() const { return a11y_->trusted(); }

void PasswordsBridgeWiring::enableChromiumHosts() {
  parts_.defaults->set(PasswordsChromiumHostManifests::enabledKey, platform::PlistValue(true));
  if (manifests_) (void)manifests_->apply();  // each browser's report is logged by the writer
}

PasswordsBridgeWiring::PasswordsBridgeWiring(PasswordsBridgeParts parts)
    : parts_(std::move(parts)),
      a11y_(std::make_unique<PasswordsAccessibilitySwitch>(
          PasswordsAccessibilitySwitch::Seams{parts_.loop, parts_.work, parts_.session, nullptr, parts_.log})) {}

PasswordsBridgeWiring::~PasswordsBridgeWiring() {
  typing_.reset();  // waits for a run under way
  surroundingsWatch_.reset();
  storeRead_ = {};
  offerStartAlive_.reset();
  defaultsWatch_ = {};
  if (offer_) offer_->stopWatching();
  if (server_) server_->stop();
  if (router_) router_->setServices({});
}

}  // namespace halvo
