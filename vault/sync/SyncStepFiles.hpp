#pragma once
// The two small step files of the sync state folder that keep a multi-step operation
// across relaunches: the pause record (sync turned off on this Mac for a vault) and the
// fold record (this Mac joined an account's vault while holding a vault of its own).
// Readers never move, rewrite or delete a file: a damaged one reads as unreadable.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Bytes.hpp"
#include "vault/sync/SyncLogDisk.hpp"

namespace halvo {

// Deleting a step record file durably: gone (or never there) with its folder flushed, still
// there after the delete, or gone with the folder flush failed.
struct SyncRecordRemoval {
  enum class Case { removed, stayed, folderSyncFailed };
  Case kind = Case::removed;
  std::optional<SyncLogDiskError> error;  // folderSyncFailed
  bool operator==(const SyncRecordRemoval&) const = default;
};
SyncRecordRemoval removeRecordFile(SyncLogDisk& disk, const std::filesystem::path& file);

template <class T>
struct SyncFileRead {
  enum class Case { found, none, unreadable };
  Case kind = Case::none;
  std::optional<T> record;
  bool operator==(const SyncFileRead&) const = default;
};

struct SyncPauseRecord {
  std::int64_t v = 1;
  std::string account;
  platform::Bytes vaultId;
  platform::Bytes deviceId;
  std::int64_t pausedAt = 0;

  static std::string fileName(platform::ByteView vaultId);  // "sync-paused-<hex>.json"
  std::string encoded() const;                             // keys sorted
  static SyncFileRead<SyncPauseRecord> read(SyncLogDisk& disk, const std::filesystem::path& folder,
                                            platform::ByteView vaultId);
  SyncDiskResult<> write(SyncLogDisk& disk, const std::filesystem::path& folder) const;
  bool operator==(const SyncPauseRecord&) const = default;
};

struct SyncFoldRecord {
  std::int64_t v = 1;
  std::string account;
  platform::Bytes localVaultId;
  platform::Bytes localDeviceId;
  std::uint32_t localEpoch = 1;
  platform::Bytes accountVaultId;
  std::optional<platform::Bytes> mergedInto;
  std::int64_t madeAt = 0;

  bool isMerged() const { return mergedInto.has_value(); }
  static std::string fileName(platform::ByteView localVaultId);  // "sync-fold-<hex>.json"
  std::string encoded() const;
  bool isValid(const std::filesystem::path& at) const;
  static SyncFileRead<SyncFoldRecord> read(SyncLogDisk& disk, const std::filesystem::path& at);
  static std::vector<std::pair<std::string, std::optional<SyncFoldRecord>>> readAll(SyncLogDisk& disk,
                                                                                      const std::filesystem::path& folder);
  SyncDiskResult<> write(SyncLogDisk& disk, const std::filesystem::path& folder) const;
  bool operator==(const SyncFoldRecord&) const = default;
};

// The names in the folder that start with the prefix and end in ".json", sorted.
std::vector<std::string> syncRecordNames(SyncLogDisk& disk, const std::filesystem::path& folder, std::string_view prefix);

}  // namespace halvo
