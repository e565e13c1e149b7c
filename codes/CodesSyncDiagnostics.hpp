#pragma once
// The short plain-text report of where codes sync stands, which the person copies into a
// support message: counts, two flags, the phase, one time and the engine's current
// failure, and nothing that names the person, the vault, a device or a code.
#include <cstdint>
#include <optional>
#include <string>

#include "vault/sync/SyncFailure.hpp"

namespace halvo {

class VaultSyncEngine;

struct CodesSyncReportFacts {
  enum class Phase { paused, removed, notStarted, off, on };
  Phase phase = Phase::notStarted;
  std::optional<std::int64_t> phaseRow;  // paused and removed: their failure's row
  bool copyCleared = false;               // removed
  std::int64_t trustedDevices = 0;
  std::int64_t approvalRequests = 0;
  std::int64_t changesWaiting = 0;
  std::optional<std::int64_t> lastSyncedMs;
  std::int64_t failedCycles = 0;
  bool turnedOffHere = false;
  std::optional<SyncFailure> problem;
};

// The lines joined by line feeds, none after the last.
std::string codesSyncReport(const CodesSyncReportFacts& facts);
// The facts as the engine holds them now.
CodesSyncReportFacts codesSyncReportFacts(const VaultSyncEngine& engine);

}  // namespace halvo
