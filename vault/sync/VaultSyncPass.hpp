#pragma once
// One pass of the sync engine, a type of its own: what it found of this Mac's standing and
// the outcome it builds, and its steps in order. A removal left unfinished is carried out
// first and ends the pass; a device of a vault settles the log, pushes and pulls, folds its
// own codes in, moves old rows to the current key, reads the pending reset and lists the new
// Macs' requests; a Mac outside a vault goes on with its stored recovery, its request to
// join or its creation. Only the engine's own files include this header.
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "vault/VaultStore.hpp"
#include "vault/sync/SyncStepFiles.hpp"
#include "vault/sync/VaultSyncEngine.hpp"

namespace halvo {

// What the passes remember from one to the next.
struct VaultSyncEngine::PassMemory {
  std::set<std::string> unreadableRemovals;  // file names already said
  // Leftover pending joins whose clearing failed or did not take: left alone until a relaunch,
  // so a keychain that refuses the delete is not asked again every pass.
  std::set<std::string> leftoverJoinsReported;
  // Served rows that did not open, by item id: shown on every pass until a copy opens.
  platform::BytesMap<SyncUnopenedRow> unopened;
};

class VaultSyncEngine::Pass {
 public:
  // What the log step found: stop the pass with a failure, this Mac is no longer in the
  // vault (with the failure to show, if any), or carry on over the settled log.
  struct LogVerdict {
    enum class Case { stop, left, carryOn };
    Case kind = Case::carryOn;
    std::optional<SyncFailure> failure;
    static LogVerdict stop(std::optional<SyncFailure> f) { return {Case::stop, std::move(f)}; }
    static LogVerdict left(std::optional<SyncFailure> f) { return {Case::left, std::move(f)}; }
    static LogVerdict carryOn() { return {}; }
  };

  Pass(VaultSyncEngine& engine, VaultSyncCycle& out) : engine_(engine), memory_(*engine.passMemory_), out_(out) {}

  // The whole pass.
  platform::Task<void> run();
  // The sync of a device of the account's vault; rotateInPass: the key-rotation step may run
  // (a recovery runs its own).
  platform::Task<void> syncWithAccount(const Context& context, bool rotateInPass = true);
  // The log step alone: the verified log read for this Mac's place (reset, removed, left by
  // its own entry), an append left pending finished, the Macs it trusts and the epochs it
  // holds taken, and a rotation it awaits appended; after an append the step runs again.
  platform::Task<LogVerdict> settleLog(Context context, SyncSession s, SyncLogState state);

 private:
  // The pass's first steps: the removals left unfinished, the waits, and where this Mac stands.
  platform::Task<std::optional<std::optional<SyncFailure>>> carryOutRemovals();
  bool waitsThisPass();
  platform::Task<void> locate();
  // A device of a vault: its pause record, the leftovers of its joins, then the sync.
  platform::Task<void> syncAsMember(const Context& context);
  platform::Task<void> clearLeftoverJoins();
  // A Mac outside a vault: a stored recovery, a request to join, a creation a relaunch
  // stopped, else whether the account has a vault to join.
  platform::Task<void> outsideVault();
  platform::Task<bool> continueRecovery();
  platform::Task<bool> continueEnrollment();
  platform::Task<void> continueVaultCreate(Context context);

  // The log step's parts.
  platform::Task<std::optional<LogVerdict>> finishStoredAppend(const Context& context, const SyncSession& s,
                                                               const SyncLogState& state);
  platform::Task<LogVerdict> settleAgain(Context context, SyncSession s);
  std::optional<SyncFailure> trustSigners(const SyncLogState& state);
  platform::Task<std::optional<SyncFailure>> takeLogEpoch(const Context& context, const SyncLogState& state);

  // The sync's steps after the log: what each stopping step answers is whether the pass goes on.
  platform::Task<std::optional<bool>> pushAndPull(const VaultBinding& binding, const SyncSession& s);
  platform::Task<void> foldStep(const VaultBinding& binding, bool pulledToEnd);
  platform::Task<bool> rotateStep(const SyncSession& s);
  platform::Task<void> readPendingReset(const VaultBinding& binding, const SyncSession& s);
  platform::Task<void> listApprovals(const VaultBinding& binding, const SyncSession& s, const SyncLogState& state);

  // This Mac removed, or a write the service refused.
  platform::Task<void> recordRemoval(SyncFailure removed, VaultBinding binding);
  platform::Task<std::optional<SyncFailure>> handleRefusedWrite(SyncFailure refusal, VaultBinding binding);

  // This Mac's own vault folded into the joined one.
  struct FoldOutcome {
    std::optional<SyncFailure> problem;
    bool broughtIn = false;  // some record's plan had anything to write
    void keep(SyncFailure f) {  // the first problem stays the one shown
      if (!problem) problem = std::move(f);
    }
  };
  // One fold record not yet merged: its codes brought in and the record marked merged.
  enum class BringIn { merged, next, stop };
  platform::Task<BringIn> bringCodesIn(SyncFoldRecord& record, const std::filesystem::path& file,
                                       const VaultBinding& binding, FoldOutcome& outcome);
  platform::Task<std::optional<SyncFailure>> removeOwnVault(SyncFoldRecord record);
  platform::Task<FoldOutcome> foldOwnVault(VaultBinding binding);

  VaultSyncEngine& engine_;
  PassMemory& memory_;
  VaultSyncCycle& out_;
  // Where this Mac stands as the pass found it: the store's status, and a context only from
  // a store whose keys could be read or asked for.
  VaultStoreStatus status_;
  std::optional<Context> context_;
};

// A key the store takes up as its newest epoch.
platform::Task<VaultStore::Result<>> adoptSyncEpoch(std::shared_ptr<VaultStore> store, VaultKey key);

}  // namespace halvo
