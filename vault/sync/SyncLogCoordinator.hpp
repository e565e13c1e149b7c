#pragma once
// This Mac's verified view of one vault's log: opens the stored log against the pin kept
// in the vault's binding item, catches up with the service's copy, publishes what it
// verified and only then moves the pin forward. What it knows is one health value.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Task.hpp"
#include "vault/CodesKeyStore.hpp"
#include "vault/sync/SyncLogStream.hpp"

namespace halvo {

struct SyncLogHealth {
  enum class Case { healthy, setAside, tampered, updateRequired, storage, unknown };
  Case kind = Case::unknown;
  std::optional<SyncLogState> state;   // healthy
  std::optional<SyncFailure> failure;  // every other case but unknown
  static SyncLogHealth healthy(SyncLogState s) { return {Case::healthy, std::move(s), std::nullopt}; }
  static SyncLogHealth failed(Case c, SyncFailure f) { return {c, std::nullopt, std::move(f)}; }
  bool operator==(const SyncLogHealth&) const = default;
};

class SyncLogCoordinator {
 public:
  SyncLogCoordinator(std::shared_ptr<SyncLogStore> store, std::shared_ptr<CodesKeyStore> keyStore, KeyStoreName bindingName,
                     SyncLogReader reader, std::function<void(const std::string&)> log)
      : store_(std::move(store)),
        keyStore_(std::move(keyStore)),
        bindingName_(std::move(bindingName)),
        reader_(std::move(reader)),
        log_(std::move(log)) {}

  const SyncLogHealth& health() const { return health_; }
  std::optional<std::uint64_t> generation() const { return generation_; }
  // What the last evidence housekeeping left undone.
  const std::optional<SyncLogEvidenceWarning>& evidenceWarning() const { return evidenceWarning_; }

  platform::Task<SyncLogHealth> loadVerified();
  platform::Task<SyncLogHealth> catchUp(bool retryOnRace);
  // A copy set aside, checked again with the service: its log is read from seq 0, every
  // entry verified as it is folded, and published in place of the set-aside copy only
  // when it holds the pinned entry, so a log forked from the pinned one never replaces
  // it. Any other health is answered unchanged.
  platform::Task<SyncLogHealth> recheckAside();

 private:
  platform::Task<SyncLogHealth> reloadAfterRace(bool retryOnRace);
  platform::Task<> abandon(SyncLogStage& stage);
  platform::Task<std::variant<VaultBinding, SyncFailure>> readBinding();
  platform::Task<std::optional<SyncFailure>> savePin(SyncHead head);
  void fail(SyncLogHealth::Case kind, SyncFailure failure);
  void noteEvidenceWarning(std::optional<SyncLogEvidenceWarning> warning);
  SyncFailure storeFailed(const SyncLogStoreError& e) const;

  std::shared_ptr<SyncLogStore> store_;
  std::shared_ptr<CodesKeyStore> keyStore_;
  KeyStoreName bindingName_;
  SyncLogReader reader_;
  std::function<void(const std::string&)> log_;
  SyncLogHealth health_;
  std::optional<std::uint64_t> generation_;
  std::optional<SyncLogEvidenceWarning> evidenceWarning_;
};

}  // namespace halvo
