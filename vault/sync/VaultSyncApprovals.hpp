#pragma once
// On a trusted Mac: the new Macs' requests to join as the last pass listed them, and the
// steps of reviewing one (accept, then the words), approving or denying it. Each step runs
// in the lane of the record it works on, so a pass and a button never reach one at once.
#include <optional>
#include <string>
#include <vector>

#include "vault/sync/VaultSyncContext.hpp"

namespace halvo {

// What approving calls of the engine.
class VaultSyncApprovalSteps : public VaultSyncHold {
 public:
  virtual void poke() = 0;
  virtual SyncSession session(const VaultBinding& binding) = 0;
  // This Mac's context, refused unless sync is on here, and the log verified afresh.
  virtual platform::Task<platform::Result<VaultSyncEngine::VerifiedLog, SyncFailure>> verifiedLog() = 0;
  // The context of a Mac that holds its device token, else "sync is not on for this Mac".
  virtual platform::Task<platform::Result<VaultSyncEngine::Context, SyncFailure>> tokenHoldingContext() = 0;
  virtual platform::Task<platform::Result<SyncLogState, SyncFailure>> launchLog(VaultBinding binding,
                                                                               SyncSession session, bool force) = 0;
  // The log as a step left it, the one the next pass starts from.
  virtual void verified(SyncLogState state) = 0;
};

// The lane of the approval records of a binding: review, approval, denial and the pass's
// refresh of the list take it, so no two of them meet.
KeyStoreName approvalsLaneOf(const VaultBinding& binding);

class VaultSyncApprovals {
 public:
  VaultSyncApprovals(VaultSyncContext context, VaultSyncApprovalSteps& steps)
      : context_(std::move(context)), steps_(steps) {}

  const std::vector<SyncApprovalView>& views() const { return views_; }
  // The words to compare once the new Mac revealed, else none.
  platform::Task<platform::Result<std::optional<std::vector<std::string>>, SyncFailure>> review(platform::Bytes requestId);
  platform::Task<platform::Result<std::monostate, SyncFailure>> approve(platform::Bytes requestId);
  platform::Task<platform::Result<std::monostate, SyncFailure>> deny(platform::Bytes requestId);
  // The requests listed, those under review here accepted on the head (stored accepts sent
  // again) and compared once the new Mac revealed, the list published when it changed; the
  // first accept that failed, or the listing's or a compare's failure. Callers hold the
  // approvals' lane.
  platform::Task<std::optional<SyncFailure>> refresh(VaultBinding binding, SyncSession s, SyncLogState state);
  // The list dropped, as this Mac left the vault or paused: true when there was one. The
  // caller sends on changes.
  bool forget();

 private:
  platform::Task<platform::Result<std::optional<std::vector<std::string>>, SyncFailure>> reviewStep(
      platform::Bytes requestId, VaultSyncEngine::VerifiedLog frame);
  platform::Task<platform::Result<std::monostate, SyncFailure>> approveStep(platform::Bytes requestId,
                                                                            VaultSyncEngine::VerifiedLog frame);
  platform::Task<platform::Result<std::monostate, SyncFailure>> denyStep(platform::Bytes requestId,
                                                                         VaultBinding binding);

  VaultSyncContext context_;
  VaultSyncApprovalSteps& steps_;
  std::vector<SyncApprovalView> views_;
};

}  // namespace halvo
