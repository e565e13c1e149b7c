#pragma once
// Joining the account's vault from a new Mac: the request this Mac made, and the
// generation that tells an answer of the request in hand from one given up or joined.
#include <cstdint>
#include <optional>

#include "vault/sync/VaultSyncContext.hpp"

namespace halvo {

class VaultSyncJoin {
 public:
  explicit VaultSyncJoin(VaultSyncContext context) : context_(std::move(context)) {}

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
  std::optional<platform::Bytes> vault_;
  std::uint64_t generation_ = 0;  // moves when the person asks to join or gives up, and when the join is stored
};

}  // namespace halvo
