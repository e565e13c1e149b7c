#include "codes/CodesLaunch.hpp"

#include "account/AccountSignIn.hpp"
#include "codes/CodesModel.hpp"
#include "codes/CodesSyncScreenModel.hpp"
#include "codes/LiveCodesVault.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"

namespace halvo {

namespace {
std::string codesCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " code" : " codes"); }

platform::Task<std::optional<std::int64_t>> resendThroughAccount(AccountSignIn& account, std::string email) {
  auto asking = account.resendVerification(std::move(email));
  const std::optional<int> status = co_await std::move(asking);
  co_return status ? std::optional<std::int64_t>(*status) : std::nullopt;
}
}  // namespace

std::string codesVaultStateText(const CodesVaultState& state) {
  switch (state.kind) {
    case CodesVaultState::Kind::unavailable:
      return "unavailable (" + (state.failure ? state.failure->logKind() : std::string()) + ")";
    case CodesVaultState::Kind::notSetUp: return "not set up";
    case CodesVaultState::Kind::loading: return "still reading the keychain";
    case CodesVaultState::Kind::ready: return "ready";
  }
  return "ready";
}

std::shared_ptr<CodesLaunch> CodesLaunch::make(Seams seams) {
  return std::shared_ptr<CodesLaunch>(new CodesLaunch(std::move(seams)));
}

CodesLaunch::Seams CodesLaunch::liveSeams(platform::RunLoop& loop, platform::UserDefaults& defaults,
                                          std::function<platform::Workspace&()> workspace, AccountSignIn& account) {
  Seams s;
  s.log = [](const std::string& line) { platform::Log::line(line); };
  s.frontmost = [workspace]() -> std::pair<std::optional<std::string>, int> {
    const auto app = workspace ? workspace().frontmostApplication() : std::nullopt;
    if (!app) return {std::nullopt, 0};
    // No bundle identifiers here: the program's path names it.
    return {app->executable.empty() ? std::nullopt : std::optional(app->executable), app->pid};
  };
  s.after = [&loop](double seconds, std::function<void()> work) {
    loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
               std::move(work));
  };
  s.onMain = [&loop](std::function<void()> work) {
    if (loop.isLoopThread())
      work();
    else
      loop.post(std::move(work));
  };
  s.syncOn = [&defaults] { return codesSyncEnabled(defaults); };
  s.offerPrefs = [&defaults] { return CodeOfferPrefs::read(defaults); };
  s.accountEmail = [&account] { return account.accountEmail(); };
  s.resendConfirmation = [&account](std::string email) { return resendThroughAccount(account, std::move(email)); };
  s.watchEmail = [&account](std::function<void(const std::optional<std::string>&)> f) {
    return account.accountEmailValues().connect(std::move(f));
  };
  s.watchDefaults = [&defaults](std::function<void()> f) {
    return defaults.changed().connect([f = std::move(f)](const std::string&) { f(); });
  };
  s.load = [](CodesVault& vault, std::function<void()> done) {
    auto* live = dynamic_cast<LiveCodesVault*>(&vault);
    if (!live) {
      done();
      return;
    }
    live->store()->load(live->currentAccount(), [done](VaultStore::Result<>) { done(); });
  };
  s.storeStatus = [](CodesVault& vault) -> std::optional<VaultStoreStatus> {
    auto* live = dynamic_cast<LiveCodesVault*>(&vault);
    if (!live) return std::nullopt;
    return live->store()->status();
  };
  s.makeOffer = [](const std::shared_ptr<LiveActivityCoordinator>&) {
    return std::make_shared<UnavailableCodeOfferProvider>();
  };
  return s;
}

std::optional<VaultAccount> CodesLaunch::account() const {
  const auto email = s_.accountEmail ? s_.accountEmail() : std::nullopt;
  if (!email) return std::nullopt;
  return VaultAccount::fromEmail(*email);
}

std::shared_ptr<CodesVault> CodesLaunch::startVault(
    const std::function<std::shared_ptr<CodesVault>()>& make,
    const std::function<void(const std::shared_ptr<CodesVault>&)>& onVault) {
  if (vault_) return vault_;
  vault_ = make();
  std::weak_ptr<CodesLaunch> weak = weak_from_this();
  if (!afterVaultLoad_)
    afterVaultLoad_ = [weak](const std::shared_ptr<CodesVault>& vault) {
      auto self = weak.lock();
      if (!self) return;
      self->applySync(
          vault, std::nullopt,
          [weak] {
            auto me = weak.lock();
            return me ? me->account() : std::nullopt;
          },
          self->s_.makeSync, [weak](std::shared_ptr<VaultCodesSync> adapter) {
            currentCodesSync() = std::move(adapter);
            // The sync screens' model follows the new sync from now on, also while no
            // screen shows: a Mac asking to join brings the codes screen up.
            auto me = weak.lock();
            if (me && currentCodesSync()) CodesSyncModel::current(me->s_.model);
          });
    };
  if (onVault) onVault(vault_);
  s_.after(0, [weak] {
    if (auto self = weak.lock()) self->load("launch");
  });
  // The current e-mail counts as the first value: only later changes read again.
  if (s_.watchEmail) {
    auto last = std::make_shared<std::optional<std::string>>(s_.accountEmail ? s_.accountEmail() : std::nullopt);
    watching_.push_back(s_.watchEmail([weak, last](const std::optional<std::string>& email) {
      if (email == *last) return;
      *last = email;
      if (auto self = weak.lock()) self->reload(email ? "sign-in" : "sign-out");
    }));
  }
  if (s_.watchUnlock)
    unlockObserver_ = s_.watchUnlock([weak] {
      if (auto self = weak.lock()) self->screenUnlocked();
    });
  gateWasOn_ = s_.syncOn();
  if (s_.watchDefaults)
    gateObserver_ = s_.watchDefaults([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->s_.onMain([weak] {
        if (auto me = weak.lock()) me->syncGateChanged();
      });
    });
  return vault_;
}

void CodesLaunch::load(const std::string& reason) {
  if (!vault_) return;
  std::weak_ptr<CodesLaunch> weak = weak_from_this();
  auto vault = vault_;
  s_.load(*vault, [weak, vault, reason] {
    auto self = weak.lock();
    if (!self) return;
    self->log("Halvo Codes: vault read (" + reason + "): " + codesVaultStateText(vault->state()) + ", " +
              codesCount(vault->items().size()));
    if (self->afterVaultLoad_) self->afterVaultLoad_(vault);
  });
}

void CodesLaunch::reload(const std::string& reason) {
  if (!vault_) return;
  std::weak_ptr<CodesLaunch> weak = weak_from_this();
  s_.after(0, [weak, reason] {
    if (auto self = weak.lock()) self->load(reason);
  });
}

void CodesLaunch::screenUnlocked() {
  if (!vault_) return;
  const auto state = vault_->state();
  if (state.kind == CodesVaultState::Kind::unavailable && state.failure &&
      state.failure->kind == CodesFailure::Kind::keychainLocked)
    reload("the Mac unlocked");
}

void CodesLaunch::syncGateChanged() {
  const bool on = s_.syncOn();
  if (gateWasOn_ && *gateWasOn_ == on) return;
  gateWasOn_ = on;
  if (vault_ && afterVaultLoad_) afterVaultLoad_(vault_);
}

void CodesLaunch::stopSync(const std::string& why, const std::function<void(std::shared_ptr<VaultCodesSync>)>& onSync) {
  if (!sync_) return;
  sync_->engine->stop();
  sync_.reset();
  if (onSync) onSync(nullptr);
  log("Halvo Codes: sync stopped (" + why + ")");
}

void CodesLaunch::applySync(const std::shared_ptr<CodesVault>& vault, std::optional<bool> explicitOn,
                            const std::function<std::optional<VaultAccount>()>& accountOf,
                            const SyncFactory& makeSync,
                            const std::function<void(std::shared_ptr<VaultCodesSync>)>& onSync) {
  const bool on = explicitOn ? *explicitOn : s_.syncOn();
  if (!on) return stopSync("sync gate off", onSync);
  const auto account = accountOf ? accountOf() : std::nullopt;
  if (!account) return stopSync("signed out", onSync);
  using C = VaultStoreStatus::Case;
  const auto status = s_.storeStatus ? s_.storeStatus(*vault) : std::nullopt;
  if (!status || !(status->is(C::notSetUp) || status->is(C::ready) || status->is(C::keysMissing)))
    return stopSync("vault " + (status ? status->description() : std::string("store missing")), onSync);
  if (sync_ && sync_->account == account->id) {
    sync_->engine->poke();
    return;
  }
  if (sync_) {
    sync_->engine->stop();
    sync_.reset();
  }
  auto engine = makeSync ? makeSync(*account, *vault) : nullptr;
  if (!engine) {
    // No sync engine on this build: the codes stay on this Mac.
    if (onSync) onSync(nullptr);
    if (!syncUnavailableSaid_) log("Halvo Codes: sync not started (this build has no sync engine)");
    syncUnavailableSaid_ = true;
    return;
  }
  auto adapter = std::make_shared<VaultCodesSync>();
  adapter->engine = engine;
  adapter->setCore(engine->syncEngine());
  auto email = s_.accountEmail;
  adapter->email = [email] { return email ? email() : std::nullopt; };
  adapter->resend = s_.resendConfirmation;
  sync_ = Sync{account->id, engine, adapter};
  if (onSync) onSync(adapter);
  engine->start();
  log("Halvo Codes: sync started (" + codesCount(vault->items().size()) + " on this Mac)");
}

void CodesLaunch::startOffer(const std::shared_ptr<LiveActivityCoordinator>& coordinator,
                             std::function<void()> closeNotch) {
  if (offer_) return;
  auto model = s_.model ? s_.model() : nullptr;
  offer_ = s_.makeOffer ? s_.makeOffer(coordinator) : nullptr;
  if (!offer_) offer_ = std::make_shared<UnavailableCodeOfferProvider>();
  model_ = model;
  closeNotch_ = std::move(closeNotch);
  applyOfferSettings();
  std::weak_ptr<CodesLaunch> weak = weak_from_this();
  if (s_.watchDefaults)
    defaultsObserver_ = s_.watchDefaults([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->s_.onMain([weak] {
        if (auto me = weak.lock()) me->applyOfferSettings();
      });
    });
}

void CodesLaunch::applyOfferSettings() {
  if (!offer_) return;
  const CodeOfferPrefs prefs = s_.offerPrefs ? s_.offerPrefs() : CodeOfferPrefs{};
  if (auto model = model_.lock()) {
    if (prefs.fills && !model->seams.fill && closeNotch_) {
      std::weak_ptr<CodesLaunch> weak = weak_from_this();
      model->seams.fill = [weak](const std::string& itemID) {
        if (auto self = weak.lock()) self->fill(itemID);
      };
    } else if (!prefs.fills && model->seams.fill) {
      model->seams.fill = nullptr;
    }
  }
  if (prefs.offers && !offerRunning_) {
    offerRunning_ = true;
    offer_->start();
    log("Halvo Codes: code offer started");
  } else if (!prefs.offers && offerRunning_) {
    offerRunning_ = false;
    offer_->stop();
    log("Halvo Codes: code offer stopped (switched off in Settings)");
  }
}

void CodesLaunch::fill(const std::string& itemID) {
  if (!offer_) return;
  const auto [bundleID, pid] = s_.frontmost ? s_.frontmost() : std::pair<std::optional<std::string>, int>{};
  if (closeNotch_) closeNotch_();
  std::weak_ptr<CodesLaunch> weak = weak_from_this();
  s_.after(0.25, [weak, itemID, bundleID, pid] {
    auto self = weak.lock();
    if (!self || !self->offer_) return;
    self->offer_->fillFromCodesScreen(itemID, bundleID, pid, [weak, itemID](std::optional<CodeOfferProblem> problem) {
      if (!problem) return;
      auto me = weak.lock();
      if (!me) return;
      me->s_.onMain([weak, itemID] {
        auto again = weak.lock();
        auto model = again ? again->model_.lock() : nullptr;
        if (model) model->copyCode(itemID);
      });
    });
  });
}

}  // namespace halvo
