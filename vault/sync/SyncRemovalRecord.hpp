#pragma once
// The durable marker of this Mac's removal from a synced vault: written before the
// clearing starts, it holds what the person is told meanwhile and where the codes were
// kept, and it goes only once everything is cleared, so an interrupted removal is taken
// up again. One file per vault, "sync-removal-<hex vault id>.json", in the sync folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncLogDisk.hpp"

namespace halvo {

struct VaultBinding;

struct SyncRemovalRecord {
  std::int64_t v = 1;
  std::string account;
  platform::Bytes vaultId;
  platform::Bytes deviceId;
  std::uint32_t epoch = 1;
  std::int64_t row = 0;
  std::string sentence;
  std::optional<std::string> action;  // the action's title
  std::string what;
  std::string why;
  std::string tail;
  std::optional<platform::Bytes> localVaultId;
  std::optional<platform::Bytes> localDeviceId;

  // The local vault id decides: with it, both ids as given (the device id may be absent);
  // without it, neither, so a lone device id is dropped.
  static SyncRemovalRecord make(const VaultBinding& binding, const SyncFailure& failure,
                                std::optional<platform::Bytes> localVaultId,
                                std::optional<platform::Bytes> localDeviceId);

  static std::string fileName(platform::ByteView vaultId);  // "sync-removal-<hex>.json"
  std::string encoded() const;                             // keys sorted
  static std::optional<SyncRemovalRecord> decode(platform::ByteView bytes);
  // Nothing when the file does not read, fails a check or lies under another name.
  static std::optional<SyncRemovalRecord> read(SyncLogDisk& disk, const std::filesystem::path& folder,
                                               const std::string& name);
  static std::vector<std::pair<std::string, std::optional<SyncRemovalRecord>>> readAll(
      SyncLogDisk& disk, const std::filesystem::path& folder);
  // Writes the file unless one is there already; an earlier record stays as it is.
  SyncDiskResult<> save(SyncLogDisk& disk, const std::filesystem::path& folder) const;
  bool operator==(const SyncRemovalRecord&) const = default;
};

}  // namespace halvo
