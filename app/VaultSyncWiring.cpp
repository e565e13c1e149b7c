/*
 * Builds the sync engine over a live codes vault's store and hands it back behind a small start,
 * stop and poke interface. The wiring keeps one transport and one log queue between calls, and the
 * engine gets both as plain pointers, so the wiring has to outlive the engines it makes. While
 * started, the adapter compares the store's count of unsent changes with the last count it saw and
 * wakes the engine on a rise.
 */
#include "app/VaultSyncWiring.hpp"

#include <chrono>

#include "codes/LiveCodesVault.hpp"
#include "passwords/vault/PasswordsSyncSwitch.hpp"
#include "platform/Random.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"
#include "vault/SyncHTTP.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncLogDisk.hpp"
#include "vault/sync/SyncOrigin.hpp"
#include "vault/sync/SyncTransport.hpp"
#include "vault/sync/VaultSyncEngine.hpp"

namespace halvo {

namespace {

// The service's login switch asked through a pass's client; both held until it answers.
platform::Task<bool> askLoginSwitch(std::shared_ptr<PasswordsSyncSwitch> loginSwitch, std::shared_ptr<const SyncHTTP> http) {
  co_return co_await loginSwitch->refresh(*http);
}

// The codes start-up's start, stop and poke on the engine.
class EngineVaultSync final : public VaultSync {
 public:
  explicit EngineVaultSync(std::shared_ptr<VaultSyncEngine> engine) : engine_(std::move(engine)) {}
  void start() override {
    engine_->start();
    // A change made on this Mac goes up at once, not at the next timed pass: the engine
    // is woken whenever more changes wait than before. Its own passes only lower the
    // count, so a pass that fails offline does not wake the next one early.
    const auto& store = engine_->store();
    // The baseline is read before the watch connects, so changes already waiting are not taken for
    // new ones. Starting at 3, a rise to 4 pokes the engine, a pass that brings it to 0 does not,
    // and the next change, to 1, pokes again.
    waiting_ = store->unsentChangeCount();
    std::weak_ptr<VaultSyncEngine> weak = engine_;
    std::weak_ptr<VaultStore> weakStore = store;
    watch_ = store->changes().connect([this, weak, weakStore] {
      auto engine = weak.lock();
      auto watched = weakStore.lock();
      if (!engine || !watched) return;
      const std::int64_t now = watched->unsentChangeCount();
      if (now > waiting_) engine->poke();
      waiting_ = now;
    });
  }
  void stop() override {
    // The watch goes first, so a change that lands during the stop cannot poke the engine.
    watch_.reset();
    engine_->stop();
  }
  void poke() override { engine_->poke(); }
  std::shared_ptr<VaultSyncEngine> syncEngine() const override { return engine_; }

 private:
  std::shared_ptr<VaultSyncEngine> engine_;
  std::int64_t waiting_ = 0;
  platform::Subscription watch_;
};

}  // namespace

VaultSyncWiring::VaultSyncWiring(VaultSyncWiringDeps deps) : deps_(std::move(deps)) {}

VaultSyncWiring::~VaultSyncWiring() = default;

std::shared_ptr<VaultSync> VaultSyncWiring::make(const VaultAccount& account, CodesVault& vault) {
  auto* live = dynamic_cast<LiveCodesVault*>(&vault);
  // The result is also null without a loop, an HTTP client or a store in the live vault, so
  // callers have to check it.
  if (!live || !live->store() || !deps_.loop || !deps_.http) return nullptr;
  const SyncOrigin origin = syncServiceOrigin(deps_.log);
  if (!transport_) transport_ = std::make_unique<HttpSyncTransport>(*deps_.http, origin, kSyncTransportCeilingBytes);
  // Without a work pool the queue stays null, and the engine is given that null.
  if (!logQueue_ && deps_.background) logQueue_ = std::make_unique<platform::SerialQueue>("codes sync log", *deps_.background);
  // An empty log function becomes one that does nothing, so it can be called below without a
  // check.
  auto log = deps_.log ? deps_.log : [](const std::string&) {};
  platform::RunLoop* loop = deps_.loop;
  VaultSyncEnvironment env;
  env.keyStore = live->store()->keyStore();
  env.transport = transport_.get();
  env.config = SyncConfig{origin, clientVersionString(), std::chrono::seconds(30)};
  env.session = deps_.session;
  env.logRoot = deps_.logRoot;
  env.logDisk = std::make_shared<PosixSyncLogDisk>();
  env.logQueue = logQueue_.get();
  env.now = [loop] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(loop->clock().wallNow().time_since_epoch()).count();
  };
  env.random = [](std::size_t n) { return randomData(n); };
  env.unit = [] { return syncUnitFraction([](std::size_t n) { return randomData(n); }); };
  env.log = log;
  env.account = account;
  env.deviceModel = macModelName();
  env.sleep = syncLoopSleeper(*loop);
  auto engine = VaultSyncEngine::make(*loop, std::move(env), live->store());
  if (deps_.defaults) {
    // Both closures share this one switch object, which lives as long as the engine keeps either
    // of them.
    auto loginSwitch = std::make_shared<PasswordsSyncSwitch>(*deps_.defaults, log);
    engine->setLoginSwitch([loginSwitch] { return loginSwitch->isOn(); });
    engine->setLoginSwitchAsk([loginSwitch](std::shared_ptr<const SyncHTTP> http) {
      return askLoginSwitch(loginSwitch, std::move(http));
    });
  }
  return std::make_shared<EngineVaultSync>(std::move(engine));
}

}  // namespace halvo
