/*
 * Turns the state of a sync engine into a short text report in two steps. codesSyncReportFacts
 * copies the engine's phase, counts, flags and current failure into a plain struct, and
 * codesSyncReport lays that struct out as lines. The text step reads only the struct, so it needs
 * no engine and can be given facts filled in by hand. The time goes through codesSyncISOTime and
 * so prints in UTC.
 */
#include "codes/CodesSyncDiagnostics.hpp"

#include <vector>

#include "codes/CodesSyncFailure.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/VaultSyncEngine.hpp"

namespace halvo {

namespace {

std::string phaseText(const CodesSyncReportFacts& f) {
  using P = CodesSyncReportFacts::Phase;
  const std::string row = std::to_string(f.phaseRow.value_or(0));
  switch (f.phase) {
    case P::paused: return "paused (row " + row + ")";
    case P::removed: return "removed (row " + row + ", copy " + (f.copyCleared ? "cleared" : "kept") + ")";
    case P::notStarted: return "not started";
    case P::off: return "off";
    case P::on: return "on";
  }
  return "on";
}

}  // namespace

std::string codesSyncReport(const CodesSyncReportFacts& f) {
  // codesSyncISOTime takes seconds, so a lastSyncedMs of 1500 is divided to 1.5 and prints as
  // 1970-01-01T00:00:01Z.
  std::vector<std::string> lines{
      "Halvo Codes sync diagnostics",
      "phase: " + phaseText(f),
      "trusted devices: " + std::to_string(f.trustedDevices),
      "approval requests: " + std::to_string(f.approvalRequests),
      "changes waiting: " + std::to_string(f.changesWaiting),
      "last synced: " + (f.lastSyncedMs ? codesSyncISOTime(static_cast<double>(*f.lastSyncedMs) / 1000.0) : "never"),
      "failed cycles in a row: " + std::to_string(f.failedCycles),
      std::string("turned off on this Mac: ") + (f.turnedOffHere ? "yes" : "no"),
  };
  if (f.problem) lines.push_back("problem: row " + std::to_string(f.problem->row) + ": " + f.problem->logLine());
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

CodesSyncReportFacts codesSyncReportFacts(const VaultSyncEngine& e) {
  using P = CodesSyncReportFacts::Phase;
  CodesSyncReportFacts f;
  using E = VaultSyncPhase::Case;
  switch (e.phase().kind) {
    case E::paused: f.phase = P::paused; break;
    case E::removed: f.phase = P::removed; break;
    case E::notStarted: f.phase = P::notStarted; break;
    case E::off: f.phase = P::off; break;
    case E::on: f.phase = P::on; break;
  }
  // The report prints a row only for these two phases; for the others phaseRow stays empty.
  if (f.phase == P::paused || f.phase == P::removed) f.phaseRow = e.phase().failure.row;
  f.copyCleared = e.phase().cleared;
  f.trustedDevices = static_cast<std::int64_t>(e.trustedDevices().size());
  f.approvalRequests = static_cast<std::int64_t>(e.approvals().size());
  // Without a store the count is 0, which reads the same as nothing waiting.
  f.changesWaiting = e.store() ? e.store()->unsentChangeCount() : 0;
  f.lastSyncedMs = e.lastSyncedAt();
  f.failedCycles = e.backoff().failures;
  f.turnedOffHere = e.pausedHere();
  f.problem = e.problem();
  return f;
}

}  // namespace halvo
