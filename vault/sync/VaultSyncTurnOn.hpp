#pragma once
// Turning sync on from this Mac: the recovery key to show, then the creation of the
// account's vault from this Mac's own. Holds the key shown until Done ends or the person
// drops the turn on.
#include <optional>
#include <vector>

#include "vault/sync/VaultSyncContext.hpp"

namespace halvo {

// What turning on calls of the engine.
class VaultSyncTurnOnSteps : public VaultSyncHold {
 public:
  virtual void poke() = 0;
  virtual SyncSession session(const VaultBinding& binding) = 0;
  virtual platform::Task<std::optional<VaultSyncEngine::Context>> loadContext() = 0;
  virtual platform::Task<std::optional<SyncFailure>> keychainRefusal(std::string step) = 0;
  virtual platform::Task<bool> holdsKey(KeyStoreName name) = 0;
  virtual bool checkPauseRecord(const VaultBinding& binding) = 0;
  virtual platform::Task<platform::Result<SyncLogState, SyncFailure>> launchLog(VaultBinding binding,
                                                                               SyncSession session, bool force) = 0;
  virtual void askLoginSwitch(SyncItems& items, const SyncSession& session) const = 0;
  // The state the screens follow; each setter sends on changes only when the value moved.
  virtual const std::optional<VaultSyncFlow>& flow() const = 0;
  virtual void setFlow(std::optional<VaultSyncFlow> flow) = 0;
  virtual void setPhase(VaultSyncPhase phase) = 0;
  virtual void setAccountVault(std::optional<SyncVaultStatus::Active> vault) = 0;
  virtual void setPendingReset(std::optional<SyncPendingReset> reset) = 0;
  // This Mac synced its vault now, trusting these Macs (this one first).
  virtual void syncedWith(std::vector<platform::Bytes> trusted) = 0;
};

class VaultSyncTurnOn {
 public:
  using TurnOnStart = VaultSyncEngine::TurnOnStart;

  VaultSyncTurnOn(VaultSyncContext context, VaultSyncTurnOnSteps& steps) : context_(std::move(context)), steps_(steps) {}

  // The recovery key to show, or why not. Sends nothing.
  platform::Task<platform::Result<TurnOnStart, SyncFailure>> begin();
  // Done: the creation with the key shown, in the creation record's lane.
  platform::Task<platform::Result<std::monostate, SyncFailure>> confirm();
  // The creation's body; without a key only a stored request can go on.
  platform::Task<platform::Result<std::monostate, SyncFailure>> create(std::optional<RecoveryKey> key);
  // The pass's resume of a stored creation, in its lane; one that cannot go on with the
  // key shown drops the key.
  platform::Task<platform::Result<std::monostate, SyncFailure>> resumeInPass(VaultBinding bound);
  // The key (and the turning-on flow) dropped; nothing was sent.
  void cancel();
  // The key dropped alone, as a creation set aside by a start again no longer needs it.
  void dropKey() { key_.reset(); }
  bool keyHeld() const { return key_.has_value(); }

 private:
  // The turning-on flow with its progress, or ended (when it is the one showing).
  void setTurningOn(std::optional<CodesTurnOnProgress> progress);

  VaultSyncContext context_;
  VaultSyncTurnOnSteps& steps_;
  std::optional<RecoveryKey> key_;
};

}  // namespace halvo
