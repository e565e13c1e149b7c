#pragma once
// Reset by e-mail: the link sent (once, however often asked), and a pending reset
// cancelled from a trusted Mac. Keeps the notes the screens show of the last reset: where
// its link went and whether this Mac cancelled it.
#include <optional>
#include <string>

#include "vault/sync/VaultSyncContext.hpp"

namespace halvo {

class VaultSyncResetByEmail {
 public:
  explicit VaultSyncResetByEmail(VaultSyncContext context) : context_(std::move(context)) {}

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
  std::optional<std::string> linkSentTo_;
  bool cancelled_ = false;
};

}  // namespace halvo
