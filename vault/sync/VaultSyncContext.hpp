#pragma once
// What a flow of the sync engine (turning on, recovery, joining, removing another Mac, the
// reset e-mail, leaving) reaches of the engine: its services, and through the flow's own
// interface the steps it shares with the pass loop. A flow lives inside its engine; each of
// its steps holds `hold()` while it runs, so neither the engine nor the flow goes while a
// step still has a suspension ahead.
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

// What every flow reaches of the engine: the engine, kept alive by whoever holds the
// answer. Each flow's own interface adds only the steps that flow calls.
class VaultSyncHold {
 public:
  virtual ~VaultSyncHold() = default;
  virtual std::shared_ptr<const void> hold() = 0;
};

// The engine's services a flow uses, by reference; the steps it calls come through the
// flow's own interface beside it.
struct VaultSyncContext {
  platform::RunLoop& loop;
  const VaultSyncEnvironment& env;
  const std::shared_ptr<VaultStore>& store;
  SyncLanes& lanes;
  SyncFlightGate& gate;
  platform::Signal<>& changes;
  // One line to the engine's ledger and the environment's log.
  std::function<void(const std::string&)> log;
  void write(const std::string& line) const { log(line); }
};

}  // namespace halvo
