#pragma once
// Reset by e-mail: the link sent (once, however often asked), and a pending reset
// cancelled from a trusted Mac. Keeps the notes the screens show of the last reset: where
// its link went and whether this Mac cancelled it.
#include <optional>
#include <string>

#include "vault/sync/VaultSyncContext.hpp"

namespace halvo {

// What the reset e-mail calls of the engine.
class VaultSyncResetSteps : public VaultSyncHold {
 public:
  virtual void poke() = 0;
  virtual SyncSession session(const VaultBinding& binding) = 0;
  virtual SyncSession accountSession() = 0;
  virtual platform::Task<std::optional<VaultSyncEngine::Context>> loadContext() = 0;
  // The context of a Mac that holds its device token, else "sync is not on for this Mac".
  virtual platform::Task<platform::Result<VaultSyncEngine::Context, SyncFailure>> tokenHoldingContext() = 0;
  virtual void setPendingReset(std::optional<SyncPendingReset> reset) = 0;
};

class VaultSyncResetByEmail {
 public:
  VaultSyncResetByEmail(VaultSyncContext context, VaultSyncResetSteps& steps)
      : context_(std::move(context)), steps_(steps) {}

  platform::Task<platform::Result<VaultSyncResetEmail, SyncFailure>> send();
  platform::Task<platform::Result<bool, SyncFailure>> cancel();

  const std::optional<std::string>& linkSentTo() const { return linkSentTo_; }
  bool cancelled() const { return cancelled_; }
  // A note of the last reset goes (a new reset, or the person read it): true when it was
  // there. The caller sends on changes.
  bool forgetLink();
  bool forgetCancelled();

 private:
  // The send alone, in the lane of its one-shot record.
  platform::Task<platform::Result<VaultSyncResetEmail, SyncFailure>> sendStep(KeyStoreName name);
  platform::Task<platform::Result<bool, SyncFailure>> cancelStep(VaultBinding binding);

  VaultSyncContext context_;
  VaultSyncResetSteps& steps_;
  std::optional<std::string> linkSentTo_;
  bool cancelled_ = false;
};

}  // namespace halvo
