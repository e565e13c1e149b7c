#pragma once
// Joining the account's vault from a new Mac: the request this Mac made, and the
// generation that tells an answer of the request in hand from one given up or joined.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vault/sync/VaultSyncContext.hpp"

namespace halvo {

// What joining the account's vault calls of the engine; recovery, a join of its own, calls
// the same and more.
class VaultSyncJoinSteps : public VaultSyncHold {
 public:
  virtual void poke() = 0;
  virtual SyncSession accountSession() = 0;
  virtual platform::Task<std::optional<VaultSyncEngine::Context>> loadContext() = 0;
  virtual platform::Task<platform::Result<JoinWay, SyncFailure>> joinReadiness(std::string step,
                                                                               std::optional<platform::Bytes> joining) = 0;
  virtual platform::Task<platform::Result<std::optional<VaultBinding>, SyncFailure>> prepareOwnVault(
      std::string step, std::optional<platform::Bytes> joining, bool keepOwn) = 0;
  virtual platform::Task<std::vector<platform::Bytes>> pendingJoinVaults(std::string slot) = 0;
  // The joined vault stored here, and the log coordinator of the vault before it dropped.
  virtual platform::Task<platform::Result<std::monostate, SyncFailure>> storeJoinMaterial(
      SyncJoinMaterial material, std::optional<VaultBinding> own) = 0;
  // The pass's sync with the account; rotateInPass: the key-rotation step may run.
  virtual platform::Task<void> syncWithAccount(const VaultSyncEngine::Context& context, VaultSyncCycle& out,
                                               bool rotateInPass) = 0;
  // The state the screens follow; each setter sends on changes only when the value moved.
  virtual const std::optional<VaultSyncFlow>& flow() const = 0;
  virtual void setFlow(std::optional<VaultSyncFlow> flow) = 0;
  virtual const VaultSyncPhase& phase() const = 0;
  virtual void setPhase(VaultSyncPhase phase) = 0;
  virtual void setAccountVault(std::optional<SyncVaultStatus::Active> vault) = 0;
  // Returns the number of codes the arrival names.
  virtual std::int64_t setArrival(VaultSyncArrival::Case kind) = 0;
};

class VaultSyncJoin {
 public:
  VaultSyncJoin(VaultSyncContext context, VaultSyncJoinSteps& steps) : context_(std::move(context)), steps_(steps) {}

  // Asking answers none when the account has no vault to join.
  platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> ask();
  platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> check();
  platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> confirmWords();
  platform::Task<platform::Result<std::monostate, SyncFailure>> cancel();
  // The request and its flow go at once; the service is told after, without holding the caller.
  void giveUp();
  // The pass's look at the request to join the vault, storing the join once approved.
  platform::Task<void> continueInPass(platform::Bytes vaultId, VaultSyncCycle& out);
  // A damaged request started again: an answer to the old one that comes now is not taken.
  void restarted(platform::Bytes vaultId) {
    ++generation_;
    vault_ = std::move(vaultId);
  }
  const std::optional<platform::Bytes>& enrollingVault() const { return vault_; }

 private:
  platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> askStep();
  platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> checkStep();
  platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> confirmWordsStep();
  platform::Task<void> abandon(std::optional<platform::Bytes> vault);
  platform::Task<platform::Result<std::monostate, SyncFailure>> storeApproved(platform::Bytes vaultId,
                                                                             VaultSyncCycle& out);
  void endEnrollingFlow();

  VaultSyncContext context_;
  VaultSyncJoinSteps& steps_;
  std::optional<platform::Bytes> vault_;
  std::uint64_t generation_ = 0;  // moves when the person asks to join or gives up, and when the join is stored
};

}  // namespace halvo
