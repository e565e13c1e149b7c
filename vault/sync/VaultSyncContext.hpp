#pragma once
// What a flow of the sync engine (turning on, recovery, joining, removing another Mac, the
// reset e-mail, leaving) reaches of the engine: its services and the steps it shares with
// the pass loop. A flow lives inside its engine; each of its steps holds `hold()` while it
// runs, so neither the engine nor the flow goes while a step still has a suspension ahead.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vault/sync/SyncRemovalRecord.hpp"
#include "vault/sync/VaultSyncEngine.hpp"

namespace halvo {

// An approved or recovery join whose material is in hand, with this Mac's own vault that
// stays beside it (prepared before the join was sent).
struct VaultSyncStoredJoin {
  SyncJoinMaterial join;
  std::optional<VaultBinding> own;
};

class VaultSyncSteps {
 public:
  using Context = VaultSyncEngine::Context;
  using VerifiedLogStep = VaultSyncEngine::VerifiedLogStep;

  virtual ~VaultSyncSteps() = default;
  // The engine, kept alive by whoever holds the answer.
  virtual std::shared_ptr<const void> hold() = 0;
  virtual void poke() = 0;
  virtual SyncSession session(const VaultBinding& binding) = 0;
  virtual SyncSession accountSession() = 0;
  virtual platform::Task<std::optional<Context>> loadContext() = 0;
  // The context of a Mac that holds its device token, else "sync is not on for this Mac".
  virtual platform::Task<platform::Result<Context, SyncFailure>> tokenHoldingContext() = 0;
  virtual platform::Task<std::optional<SyncFailure>> keychainRefusal(std::string step) = 0;
  virtual platform::Task<bool> holdsKey(KeyStoreName name) = 0;
  virtual platform::Task<std::optional<SyncDeviceKeys>> deviceKeys(VaultBinding binding) = 0;
  virtual bool checkPauseRecord(const VaultBinding& binding) = 0;
  virtual platform::Task<platform::Result<SyncLogState, SyncFailure>> launchLog(VaultBinding binding,
                                                                               SyncSession session, bool force) = 0;
  virtual void askLoginSwitch(SyncItems& items, const SyncSession& session) const = 0;
  virtual platform::Task<platform::Result<std::monostate, SyncFailure>> onVerifiedLog(VerifiedLogStep step) = 0;
  virtual platform::Task<std::optional<SyncFailure>> appendToVaultLog(VaultBinding binding, SyncDeviceKeys keys,
                                                                      SyncLogState state,
                                                                      std::optional<SyncAppendPrefix> prefix,
                                                                      std::uint8_t mode) = 0;
  virtual SyncFailure syncHeld(const VaultStoreError& error, const std::string& step) = 0;
  virtual platform::Task<SyncRemovalOutcome> clearStoredJoin(SyncRemovalRecord record) = 0;
  virtual platform::Task<platform::Result<JoinWay, SyncFailure>> joinReadiness(std::string step,
                                                                               std::optional<platform::Bytes> joining) = 0;
  virtual platform::Task<platform::Result<std::optional<VaultBinding>, SyncFailure>> prepareOwnVault(
      std::string step, std::optional<platform::Bytes> joining, bool keepOwn) = 0;
  virtual platform::Task<std::vector<platform::Bytes>> pendingJoinVaults(std::string slot) = 0;
  virtual KeyStoreName joinLaneName(const std::string& slot, const platform::Bytes& vaultId) const = 0;
  // The joined vault stored here, and the log coordinator of the vault before it dropped.
  virtual platform::Task<platform::Result<std::monostate, SyncFailure>> storeJoinMaterial(
      SyncJoinMaterial material, std::optional<VaultBinding> own) = 0;
  // The pass's sync with the account; rotateInPass: the key-rotation step may run.
  virtual platform::Task<void> syncWithAccount(const Context& context, VaultSyncCycle& out, bool rotateInPass) = 0;

  // The state the screens follow; each setter sends on changes only when the value moved.
  virtual const std::optional<VaultSyncFlow>& flow() const = 0;
  virtual void setFlow(std::optional<VaultSyncFlow> flow) = 0;
  virtual const VaultSyncPhase& phase() const = 0;
  virtual void setPhase(VaultSyncPhase phase) = 0;
  virtual const std::optional<SyncFailure>& problem() const = 0;
  virtual void setProblem(std::optional<SyncFailure> problem) = 0;
  // Returns the number of codes the arrival names.
  virtual std::int64_t setArrival(VaultSyncArrival::Case kind) = 0;
  virtual void setAccountVault(std::optional<SyncVaultStatus::Active> vault) = 0;
  virtual void setPendingReset(std::optional<SyncPendingReset> reset) = 0;
  // This Mac synced its vault now, trusting these Macs (this one first).
  virtual void syncedWith(std::vector<platform::Bytes> trusted) = 0;
  // This Mac is in no vault any more: what the last pass verified forgotten, sync off.
  virtual void leftVault() = 0;
};

// The engine's services a flow uses, by reference; the steps it shares, through `steps`.
struct VaultSyncContext {
  platform::RunLoop& loop;
  const VaultSyncEnvironment& env;
  const std::shared_ptr<VaultStore>& store;
  SyncLanes& lanes;
  SyncFlightGate& gate;
  platform::Signal<>& changes;
  VaultSyncSteps& steps;
  // One line to the engine's ledger and the environment's log.
  std::function<void(const std::string&)> log;
  void write(const std::string& line) const { log(line); }
};

}  // namespace halvo
