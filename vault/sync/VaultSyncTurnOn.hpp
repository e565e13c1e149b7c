#pragma once
// Turning sync on from this Mac: the recovery key to show, then the creation of the
// account's vault from this Mac's own. Holds the key shown until Done ends or the person
// drops the turn on.
#include <optional>

#include "vault/sync/VaultSyncContext.hpp"

namespace halvo {

class VaultSyncTurnOn {
 public:
  using TurnOnStart = VaultSyncEngine::TurnOnStart;

  explicit VaultSyncTurnOn(VaultSyncContext context) : context_(std::move(context)) {}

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
  std::optional<RecoveryKey> key_;
};

}  // namespace halvo
