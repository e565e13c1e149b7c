#pragma once
// This Mac's copy of one vault's signed log on disk: a manifest naming append-only
// segment files of length-prefixed entry frames. New entries go into a stage file that is
// made durable and then published under a new manifest generation; loading re-folds every
// entry and compares the head with the pin. Two writers of one folder are kept apart by the
// manifest's generation, not by a lock: whoever publishes second is refused as superseded.
// A sweep removes every stage, also one a writer still fills: that writer's publish then
// fails on the missing file and says so.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncLogDisk.hpp"
#include "vault/sync/SyncLogState.hpp"

namespace halvo {

inline constexpr std::uint32_t kSyncLogFrameMaxBytes = 11'503;
inline constexpr std::int64_t kSyncLogManifestVersion = 2;

struct SyncLogStoreError {
  enum class Case { disk, frameTooLarge, newerFormat, superseded, unreadableManifest };
  Case kind = Case::disk;
  SyncLogDiskError disk;
  std::int64_t number = 0;  // frameTooLarge's length, newerFormat's version
  std::string description() const;
  static SyncLogStoreError of(SyncLogDiskError e) { return {Case::disk, std::move(e), 0}; }
  bool operator==(const SyncLogStoreError&) const = default;
};

template <class T = void>
using SyncLogStoreResult = platform::Result<T, SyncLogStoreError>;

struct SyncLogManifest {
  struct Segment {
    std::string name;
    std::uint64_t first = 0, last = 0;
    platform::Bytes lastHash;
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    bool operator==(const Segment&) const = default;
  };
  std::int64_t v = kSyncLogManifestVersion;
  platform::Bytes vaultId;
  std::uint64_t generation = 0;
  std::vector<Segment> segments;
  std::optional<std::string> setAside;
  std::string encoded() const;
  bool operator==(const SyncLogManifest&) const = default;
};

// What an evidence housekeeping run left undone; its marker stays, so the next run retries.
struct SyncLogEvidenceWarning {
  struct Failure {
    std::string step;
    std::string path;  // relative to the log folder
    std::optional<std::string> to;
    std::int32_t code = 0;
    // "<step> <path>[ -> <to>] failed (errno <code>)".
    std::string description() const;
    bool operator==(const Failure&) const = default;
  };
  std::string vaultHash;
  std::vector<Failure> failures;
  std::int64_t moved = 0;
  std::string description() const;
  bool operator==(const SyncLogEvidenceWarning&) const = default;
};

struct SyncLogStage {
  std::filesystem::path path;
  std::uint64_t baseGeneration = 0;
  std::optional<int> fd;
  std::optional<std::uint64_t> first, last;
  platform::Bytes lastHash;
  std::int64_t count = 0;
  std::int64_t bytes = 0;
};

struct SyncLogStoreLoad {
  enum class Case { verified, integrity, updateRequired, newerFormat, storage, empty };
  Case kind = Case::empty;
  std::optional<SyncLogState> state;  // verified
  SyncLogIntegrity integrity;
  std::string text;  // updateRequired
  std::int64_t version = 0;  // newerFormat
  SyncLogStoreError error;    // storage
};

// The disk work on one log folder, done where it is called; only its store's lane calls it.
class SyncLogFolder {
 public:
  SyncLogFolder(std::filesystem::path parent, platform::Bytes vaultId, std::shared_ptr<SyncLogDisk> disk);

  const std::filesystem::path& folder() const { return folder_; }
  const platform::Bytes& vaultId() const { return vaultId_; }

  SyncLogStoreLoad load(const std::optional<SyncHead>& pin);
  SyncLogStoreResult<std::optional<SyncLogManifest>> readManifest();
  SyncLogStoreResult<SyncLogStage> stage(std::optional<std::uint64_t> expectedGeneration);
  SyncLogStoreResult<> appendEntries(const std::vector<SyncLogEntry>& entries, SyncLogStage& stage);
  SyncLogStoreResult<> appendFrame(platform::ByteView body, std::uint64_t seq, std::optional<platform::Bytes> hash,
                                   SyncLogStage& stage);
  SyncLogStoreResult<> publish(SyncLogStage& stage, bool replacing);
  // Drops a stage that will not be published: its descriptor closed, its file removed.
  void abandon(SyncLogStage& stage);
  void sweepStrayFiles();
  SyncLogStoreResult<> removeFolder();
  // Replaces the manifest by an empty one naming the reason; the old segments move into an
  // "aside-<UUID>" folder beside a copy of the old manifest and a pending marker, both made
  // durable before the live manifest stops listing the segments.
  SyncLogStoreResult<std::optional<SyncLogEvidenceWarning>> setAside(const SyncLogIntegrity& reason);
  // Finishes the moves of every aside folder that still holds its pending marker.
  std::optional<SyncLogEvidenceWarning> housekeepEvidence();

 private:
  SyncLogStoreResult<> writeManifest(const SyncLogManifest& manifest);
  SyncLogStoreResult<> ensureFolder();
  std::optional<SyncLogStoreError> migrateV1();
  void removeFiles(const std::vector<std::filesystem::path>& files);
  SyncDiskResult<> markHousekeeping(const std::filesystem::path& aside);

  std::filesystem::path folder_;
  platform::Bytes vaultId_;
  std::shared_ptr<SyncLogDisk> disk_;
};

// One vault's log store: every operation runs on the store's serial lane, one at a time,
// and its result comes back to the caller's executor, so the fold of a whole log and the
// flushes of a publish never hold up the caller's loop. No lane: in place, on the caller.
// A stage handed to an operation is the caller's and must outlive the awaited call.
class SyncLogStore {
 public:
  SyncLogStore(std::filesystem::path parent, platform::Bytes vaultId, std::shared_ptr<SyncLogDisk> disk,
               platform::Executor* lane);

  const std::filesystem::path& folder() const { return folder_->folder(); }
  const platform::Bytes& vaultId() const { return folder_->vaultId(); }

  platform::Task<SyncLogStoreLoad> load(std::optional<SyncHead> pin);
  platform::Task<SyncLogStoreResult<std::optional<SyncLogManifest>>> readManifest();
  platform::Task<SyncLogStoreResult<SyncLogStage>> stage(std::optional<std::uint64_t> expectedGeneration);
  platform::Task<SyncLogStoreResult<>> appendEntries(std::vector<SyncLogEntry> entries, SyncLogStage& stage);
  platform::Task<SyncLogStoreResult<>> publish(SyncLogStage& stage, bool replacing);
  platform::Task<> abandon(SyncLogStage& stage);
  platform::Task<> sweepStrayFiles();
  platform::Task<SyncLogStoreResult<>> removeFolder();
  platform::Task<SyncLogStoreResult<std::optional<SyncLogEvidenceWarning>>> setAside(SyncLogIntegrity reason);
  platform::Task<std::optional<SyncLogEvidenceWarning>> housekeepEvidence();

 private:
  template <class F>
  platform::Task<std::invoke_result_t<F&>> onLane(F work);

  std::shared_ptr<SyncLogFolder> folder_;
  platform::Executor* lane_ = nullptr;
};

}  // namespace halvo
