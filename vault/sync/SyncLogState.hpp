/*
 * Declares the in-memory state that a replay of the log builds, with the records that carry a
 * change in and back out. A caller hands each entry to `delta`, gets a delta or a refusal, and
 * passes an accepted delta to `apply` along with an undo record. SyncLogFolder::load runs a whole
 * stored log through these two calls and clears the undo steps at each group boundary. Whether a
 * group is open is held in `openGroup` alone. The fields are public and nothing here locks, so one
 * owner has to make these calls in log order.
 */
#pragma once
// The vault state folded from its signed log: who is trusted, who was removed, the
// epochs with their key checks, the recovery key, a reset, and the transaction group the
// log is inside. One pure check per entry (`delta`), one mechanical update (`apply`) that
// records how to revert itself, so a fold can return to its last group boundary.
#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/BytesOrder.hpp"
#include "platform/Result.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncLogEntry.hpp"

namespace halvo {

inline constexpr std::size_t kSyncMaxTrustedDevices = 20;

struct SyncTrustedDevice {
  SyncDeviceRecord record;
  std::uint64_t addedSeq = 0;
  std::uint8_t method = 0;  // 0 the creating Mac, 1 approved, 2 recovery
  std::uint64_t addedAtMs = 0;
  bool operator==(const SyncTrustedDevice&) const = default;
};

struct SyncRemoval {
  std::uint64_t seq = 0;
  std::uint8_t reason = 0;
  platform::Bytes by;
  std::uint64_t atMs = 0;
  bool operator==(const SyncRemoval&) const = default;
};

struct SyncReplacedRecoveryKey {
  platform::Bytes RSK;
  std::uint64_t replacedAtSeq = 0;
  std::uint64_t replacedAtMs = 0;
  bool operator==(const SyncReplacedRecoveryKey&) const = default;
};

struct SyncOpenGroup {
  enum class Case { removal, recoveryChange, recovery };
  enum class Stage { remove, change, rotate };
  Case kind = Case::removal;
  platform::Bytes by;  // removal, recoveryChange; recovery's new device
  std::vector<platform::Bytes> removals;
  std::size_t next = 0;
  Stage stage = Stage::remove;
  bool operator==(const SyncOpenGroup&) const = default;
};

// Carries the outcome of a check as data, so the check can finish before any field changes. `seq`
// and `hash` are present in each delta; the optional members can stay empty.
struct SyncLogDelta {
  std::uint64_t seq = 0;
  platform::Bytes hash;
  std::optional<SyncOpenGroup> openGroup;
  std::optional<SyncTrustedDevice> setTrusted;
  std::optional<SyncDeviceRecord> setEverTrusted;
  std::optional<std::pair<platform::Bytes, SyncRemoval>> removed;
  std::optional<std::pair<platform::Bytes, platform::Bytes>> recoveryKeys;
  std::optional<SyncReplacedRecoveryKey> replaced;
  struct NewEpoch {
    std::uint32_t epoch = 0;
    platform::Bytes KC;
    std::uint64_t startSeq = 0;
  };
  std::optional<NewEpoch> newEpoch;
  // An optional flag has three states: empty, false and true. Test has_value() before reading it,
  // since an explicit false differs from nothing being recorded.
  std::optional<bool> awaitingRotation;
  std::optional<SyncRemoval> reset;
};

class SyncLogState;

struct SyncLogUndo {
  struct Scalars {
    std::optional<std::uint64_t> headSeq;
    platform::Bytes headHash;
    std::optional<platform::Bytes> RK, RSK;
    std::uint32_t epoch = 0;
    bool awaitingRotation = false, closed = false;
    std::optional<SyncRemoval> reset;
    std::optional<SyncOpenGroup> openGroup;
  };
  struct Trusted {
    platform::Bytes id;
    // Empty can stand for an id that had no map entry, which a default-built device could not
    // express. The two structs below use the same shape.
    std::optional<SyncTrustedDevice> was;
  };
  struct EverTrusted {
    platform::Bytes id;
    std::optional<SyncDeviceRecord> was;
  };
  struct Removal {
    platform::Bytes id;
    std::optional<SyncRemoval> was;
  };
  // Holds a length and no contents, so it can describe an earlier state only of a list that grows
  // at its end.
  struct ReplacedCount {
    std::size_t count = 0;
  };
  struct EpochMaps {
    std::uint32_t epoch = 0;
    std::optional<platform::Bytes> keyCheck;
    std::optional<std::uint64_t> startSeq;
  };
  using Step = std::variant<Scalars, Trusted, EverTrusted, Removal, ReplacedCount, EpochMaps>;
  std::vector<Step> steps;
};

class SyncLogState {
 public:
  explicit SyncLogState(platform::Bytes vaultId);

  platform::Bytes vaultId;
  std::optional<std::uint64_t> headSeq;
  // Before the first entry this is 32 zero bytes while `headSeq` is empty, so test `headSeq` to
  // learn whether a head exists.
  platform::Bytes headHash = platform::Bytes(32, 0);
  platform::BytesMap<SyncTrustedDevice> trusted;
  platform::BytesMap<SyncDeviceRecord> everTrusted;
  platform::BytesMap<SyncRemoval> removals;
  std::optional<platform::Bytes> RK, RSK;
  std::vector<SyncReplacedRecoveryKey> replacedRecoveryKeys;
  std::uint32_t epoch = 0;
  std::map<std::uint32_t, platform::Bytes> keyChecks;
  std::map<std::uint32_t, std::uint64_t> epochStartSeq;
  bool awaitingRotation = false;
  bool closed = false;
  std::optional<SyncRemoval> reset;
  std::optional<SyncOpenGroup> openGroup;

  // Const, so a refused entry leaves the state untouched; the caller keeps the refusal and does
  // not call `apply`.
  platform::Result<SyncLogDelta, SyncProtocolRefusal> delta(const SyncLogEntry& entry) const;
  void apply(const SyncLogDelta& delta, SyncLogUndo& undo);
  void undo(const SyncLogUndo& undo);
  // load also uses this at the very end: a log that stops inside a group is not accepted, even
  // when its last hash matches the pin.
  bool atGroupBoundary() const { return !openGroup; }
  // Ascending by unsigned bytes (the map's own order).
  std::vector<platform::Bytes> sortedTrustedIds() const;
  std::optional<SyncHead> head() const;
  // What envelopes need of it.
  SyncLogTrust trust() const { return {everTrusted, keyChecks}; }
  bool operator==(const SyncLogState&) const = default;

  struct Required {
    platform::Bytes key;
    std::optional<platform::Bytes> id;
    bool isTrustedDevice = false;
  };
  platform::Result<std::vector<Required>, SyncProtocolRefusal> requiredSigners(const SyncLogEntry& entry) const;
};

}  // namespace halvo
