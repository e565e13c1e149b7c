/*
 * Keeps two kinds of small JSON record for sync, a pause and a fold, each in a file named after a
 * vault id. Writing encodes the record, creates the folder if needed and replaces the file
 * atomically. Reading parses the file and then checks its fields, so a caller can tell a missing
 * record from a damaged one. Listing and removal work on file names and never look inside.
 */
#include "vault/sync/SyncStepFiles.hpp"

#include <algorithm>

#include "platform/crypto/Base64.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {

namespace fs = std::filesystem;
using platform::Bytes;

namespace {

// None has two meanings, told apart by missing: true when there is no file, false when the file is
// there but can't be read, parsed or taken as an object. Callers must test missing first.
std::optional<VaultJSON> readJSON(SyncLogDisk& disk, const fs::path& path, bool& missing) {
  missing = !disk.exists(path);
  if (missing) return std::nullopt;
  auto bytes = readWholeFile(disk, path);
  if (!bytes) return std::nullopt;
  auto json = VaultJSON::parse(*bytes);
  if (!json || !json->asObject()) return std::nullopt;
  return std::move(*json);
}
std::optional<std::int64_t> integer(const VaultJSON& j, const char* key) {
  const VaultJSON* m = j.member(key);
  return m ? m->asInt() : std::nullopt;
}
std::optional<std::string> text(const VaultJSON& j, const char* key) {
  const VaultJSON* m = j.member(key);
  return m && m->asString() ? std::optional(*m->asString()) : std::nullopt;
}
// None covers an absent member, one that isn't text, and text that doesn't decode.
std::optional<Bytes> bytes(const VaultJSON& j, const char* key) {
  auto t = text(j, key);
  return t ? platform::base64Decode(*t) : std::nullopt;
}
VaultJSON b64(const Bytes& b) { return VaultJSON::text(platform::base64Encode(b)); }

SyncDiskResult<> writeRecord(SyncLogDisk& disk, const fs::path& folder, const std::string& name, const std::string& text) {
  if (!disk.exists(folder)) {
    // A failure here returns before any file is touched.
    if (auto made = syncFolderCreate(disk, folder); !made) return made;
  }
  return writeFileAtomically(disk, viewOf(text), folder / name);
}

}  // namespace

// Each vault gets its own file. Hex keeps the name free of the "/" that base64 text may hold.
std::string SyncPauseRecord::fileName(platform::ByteView vaultId) { return "sync-paused-" + hexString(vaultId) + ".json"; }

std::string SyncPauseRecord::encoded() const {
  return VaultJSON::object({{"account", VaultJSON::text(account)},
                            {"deviceId", b64(deviceId)},
                            {"pausedAt", VaultJSON::integer(pausedAt)},
                            {"v", VaultJSON::integer(v)},
                            {"vaultId", b64(vaultId)}})
      .encodedString();
}

SyncFileRead<SyncPauseRecord> SyncPauseRecord::read(SyncLogDisk& disk, const fs::path& folder, platform::ByteView vaultId) {
  using R = SyncFileRead<SyncPauseRecord>;
  bool missing = false;
  auto json = readJSON(disk, folder / fileName(vaultId), missing);
  if (missing) return {};
  if (!json) return {R::Case::unreadable, std::nullopt};
  SyncPauseRecord r;
  auto v = integer(*json, "v");
  auto account = text(*json, "account");
  auto vault = bytes(*json, "vaultId");
  auto device = bytes(*json, "deviceId");
  auto at = integer(*json, "pausedAt");
  // The vault id inside must equal the one asked for, so a file copied or renamed to another
  // vault's name reads as unreadable and can't pause the wrong vault.
  if (!v || *v != 1 || !account || account->empty() || !vault || !std::ranges::equal(*vault, vaultId) || !device ||
      device->size() != 16 || !at)
    return {R::Case::unreadable, std::nullopt};
  r.account = *account;
  r.vaultId = *vault;
  r.deviceId = *device;
  r.pausedAt = *at;
  return {R::Case::found, r};
}

SyncDiskResult<> SyncPauseRecord::write(SyncLogDisk& disk, const fs::path& folder) const {
  return writeRecord(disk, folder, fileName(vaultId), encoded());
}

std::string SyncFoldRecord::fileName(platform::ByteView localVaultId) {
  return "sync-fold-" + hexString(localVaultId) + ".json";
}

std::string SyncFoldRecord::encoded() const {
  VaultJSON::Object members{{"account", VaultJSON::text(account)},
                            {"accountVaultId", b64(accountVaultId)},
                            {"localDeviceId", b64(localDeviceId)},
                            {"localEpoch", VaultJSON::integer(localEpoch)},
                            {"localVaultId", b64(localVaultId)},
                            {"madeAt", VaultJSON::integer(madeAt)}};
  // Left out when unset, which read accepts as none. It is appended here, with v after it, so that
  // the members stay in name order.
  if (mergedInto) members.emplace_back("mergedInto", b64(*mergedInto));
  members.emplace_back("v", VaultJSON::integer(v));
  return VaultJSON::object(std::move(members)).encodedString();
}

// The rules that tie the fields together: the two vaults must differ, a merge can only be into the
// account's vault, and the file name must match the local vault id. write does not check them, and
// a record that breaks one comes back from read as unreadable.
bool SyncFoldRecord::isValid(const fs::path& at) const {
  return v == 1 && !account.empty() && localVaultId.size() == 16 && localDeviceId.size() == 16 &&
         accountVaultId.size() == 16 && localVaultId != accountVaultId && localEpoch != 0 &&
         (!mergedInto || *mergedInto == accountVaultId) && at.filename().string() == fileName(localVaultId);
}

// Takes the file's path and not a vault id, so readAll can pass it names found on disk; isValid
// then ties the content back to that name.
SyncFileRead<SyncFoldRecord> SyncFoldRecord::read(SyncLogDisk& disk, const fs::path& at) {
  using R = SyncFileRead<SyncFoldRecord>;
  bool missing = false;
  auto json = readJSON(disk, at, missing);
  if (missing) return {};
  if (!json) return {R::Case::unreadable, std::nullopt};
  SyncFoldRecord r;
  auto v = integer(*json, "v");
  auto account = text(*json, "account");
  auto local = bytes(*json, "localVaultId");
  auto device = bytes(*json, "localDeviceId");
  auto epoch = integer(*json, "localEpoch");
  auto accountVault = bytes(*json, "accountVaultId");
  auto made = integer(*json, "madeAt");
  // The epoch's range must be checked before the cast to 32 bits below, where 4294967296 would
  // wrap to 0. A plain 0 passes here and is turned down by isValid.
  if (!v || !account || !local || !device || !epoch || *epoch < 0 || *epoch > 4294967295LL || !accountVault || !made)
    return {R::Case::unreadable, std::nullopt};
  // The member may be absent, but one that is present and doesn't decode spoils the whole record;
  // dropping it would make a merged fold look unmerged.
  if (const VaultJSON* merged = json->member("mergedInto")) {
    auto m = merged->asString() ? platform::base64Decode(*merged->asString()) : std::nullopt;
    if (!m) return {R::Case::unreadable, std::nullopt};
    r.mergedInto = *m;
  }
  r.v = *v;
  r.account = *account;
  r.localVaultId = *local;
  r.localDeviceId = *device;
  r.localEpoch = static_cast<std::uint32_t>(*epoch);
  r.accountVaultId = *accountVault;
  r.madeAt = *made;
  if (!r.isValid(at)) return {R::Case::unreadable, std::nullopt};
  return {R::Case::found, r};
}

std::vector<std::pair<std::string, std::optional<SyncFoldRecord>>> SyncFoldRecord::readAll(SyncLogDisk& disk,
                                                                                             const fs::path& folder) {
  std::vector<std::pair<std::string, std::optional<SyncFoldRecord>>> out;
  // A file that can't be read stays in the list as its name with no record, so the caller still
  // learns that it exists.
  for (const auto& name : syncRecordNames(disk, folder, "sync-fold-")) out.emplace_back(name, read(disk, folder / name).record);
  return out;
}

SyncDiskResult<> SyncFoldRecord::write(SyncLogDisk& disk, const fs::path& folder) const {
  return writeRecord(disk, folder, fileName(localVaultId), encoded());
}

std::vector<std::string> syncRecordNames(SyncLogDisk& disk, const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> out;
  for (auto& name : disk.list(folder))
    if (name.starts_with(prefix) && name.ends_with(".json")) out.push_back(std::move(name));
  // Gives callers the same order each time, whatever order the disk lists the files in.
  std::ranges::sort(out);
  return out;
}

SyncRecordRemoval removeRecordFile(SyncLogDisk& disk, const std::filesystem::path& file) {
  // A file that is already gone counts as removed, so the call can be repeated.
  if (!disk.exists(file)) return {};
  (void)disk.unlink(file);
  // Whether the file is still there decides the outcome, not what unlink returned: an unlink that
  // failed because the file had just vanished still counts as removed.
  if (disk.exists(file)) return {SyncRecordRemoval::Case::stayed, std::nullopt};
  // The folder is flushed so that the removal outlasts a power cut. A failure gets its own case
  // because the file is gone by now but might come back after a crash.
  if (auto flushed = fullSyncFolder(disk, file.parent_path()); !flushed)
    return {SyncRecordRemoval::Case::folderSyncFailed, flushed.error()};
  return {};
}

}  // namespace halvo
