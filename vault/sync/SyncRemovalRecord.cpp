/*
 * Turns a vault's binding and the failure shown for it into a small JSON file and back. make fills
 * a record, encoded and save put it on disk, and read brings it back through decode. decode judges
 * the JSON's types and the epoch's range; the version, the id lengths and the file name are judged
 * in read. Raw bytes are stored as base64 text. A record that breaks a rule comes back as nothing,
 * so a default value isn't mistaken for a required field that was absent.
 */
#include "vault/sync/SyncRemovalRecord.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/crypto/Base64.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncStepFiles.hpp"

namespace halvo {

namespace fs = std::filesystem;

namespace {
VaultJSON b64(const Bytes& b) { return VaultJSON::text(platform::base64Encode(b)); }
}  // namespace

SyncRemovalRecord SyncRemovalRecord::make(const VaultBinding& binding, const SyncFailure& failure,
                                           std::optional<Bytes> localVaultId, std::optional<Bytes> localDeviceId) {
  SyncRemovalRecord r;
  r.account = binding.account;
  r.vaultId = binding.vaultId;
  r.deviceId = binding.deviceId;
  r.epoch = binding.epoch;
  r.row = failure.row;
  r.sentence = failure.sentence;
  // Stored as the title text, not the enum value, so decode takes it as plain text and doesn't
  // check it against the known actions.
  if (failure.action) r.action = std::string(toString(*failure.action));
  r.what = failure.what;
  r.why = failure.why;
  r.tail = failure.tail;
  // The local vault id decides: with it, both as given; without it, neither.
  if (localVaultId) {
    r.localVaultId = std::move(localVaultId);
    r.localDeviceId = std::move(localDeviceId);
  }
  return r;
}

std::string SyncRemovalRecord::fileName(platform::ByteView vaultId) {
  return "sync-removal-" + hexString(vaultId) + ".json";
}

std::string SyncRemovalRecord::encoded() const {
  VaultJSON::Object o{{"account", VaultJSON::text(account)},
                      {"deviceId", b64(deviceId)},
                      {"epoch", VaultJSON::integer(epoch)},
                      {"row", VaultJSON::integer(row)},
                      {"sentence", VaultJSON::text(sentence)},
                      {"tail", VaultJSON::text(tail)},
                      {"v", VaultJSON::integer(v)},
                      {"vaultId", b64(vaultId)},
                      {"what", VaultJSON::text(what)},
                      {"why", VaultJSON::text(why)}};
  if (action) o.emplace_back("action", VaultJSON::text(*action));
  if (localVaultId) o.emplace_back("localVaultId", b64(*localVaultId));
  if (localDeviceId) o.emplace_back("localDeviceId", b64(*localDeviceId));
  // The optional members were appended after the fixed ones, so they get their places here: action
  // lands between account and deviceId, localDeviceId and localVaultId between epoch and row.
  std::ranges::sort(o, {}, &VaultJSON::Member::first);
  return VaultJSON::object(std::move(o)).encodedString();
}

std::optional<SyncRemovalRecord> SyncRemovalRecord::decode(platform::ByteView bytes) {
  auto json = VaultJSON::parse(bytes);
  if (!json || !json->asObject()) return std::nullopt;
  // The readers below note a fault here and let the parsing run on; the one test after the last
  // field then drops the whole record.
  bool failed = false;
  // Absent and null count as the same: a fault for a required key, plain nothing for an optional
  // one. A value of another type is a fault either way, so an action of 5 fails the record instead
  // of being ignored.
  auto text = [&](const char* key, bool required) -> std::optional<std::string> {
    const VaultJSON* m = json->member(key);
    if (!m || m->isNull()) {
      failed |= required;
      return std::nullopt;
    }
    if (!m->asString()) failed = true;
    return m->asString() ? std::optional(*m->asString()) : std::nullopt;
  };
  auto integer = [&](const char* key) -> std::int64_t {
    const VaultJSON* m = json->member(key);
    auto n = m ? m->asInt() : std::nullopt;
    if (!n) failed = true;
    return n.value_or(0);
  };
  // Builds on text, so a missing optional id gives nothing, while one that is present but doesn't
  // decode as base64 fails the record.
  auto data = [&](const char* key, bool required) -> std::optional<Bytes> {
    auto t = text(key, required);
    if (!t) return std::nullopt;
    auto b = platform::base64Decode(*t);
    if (!b) failed = true;
    return b;
  };
  SyncRemovalRecord r;
  r.v = integer("v");
  r.account = text("account", true).value_or("");
  r.vaultId = data("vaultId", true).value_or(Bytes{});
  r.deviceId = data("deviceId", true).value_or(Bytes{});
  // Kept in 64 bits until the range test below: 4294967296 narrowed at once would become epoch 0
  // and pass.
  const std::int64_t epoch = integer("epoch");
  r.row = integer("row");
  r.sentence = text("sentence", true).value_or("");
  r.action = text("action", false);
  r.what = text("what", true).value_or("");
  r.why = text("why", true).value_or("");
  r.tail = text("tail", true).value_or("");
  r.localVaultId = data("localVaultId", false);
  r.localDeviceId = data("localDeviceId", false);
  if (failed || epoch < 0 || epoch > std::int64_t(UINT32_MAX)) return std::nullopt;
  r.epoch = static_cast<std::uint32_t>(epoch);
  return r;
}

std::optional<SyncRemovalRecord> SyncRemovalRecord::read(SyncLogDisk& disk, const fs::path& folder,
                                                         const std::string& name) {
  auto bytes = readWholeFile(disk, folder / name);
  if (!bytes) return std::nullopt;
  auto r = decode(*bytes);
  if (!r || r->v != 1 || r->vaultId.size() != 16 || r->deviceId.size() != 16) return std::nullopt;
  // The name is rebuilt from the vault id inside, so a record copied to another vault's file name
  // is refused.
  if (name != fileName(r->vaultId)) return std::nullopt;
  // A local device id comes only with its local vault's id; the vault's may come alone.
  if (r->localDeviceId && (!r->localVaultId || r->localDeviceId->size() != 16)) return std::nullopt;
  if (r->localVaultId && (r->localVaultId->size() != 16 || *r->localVaultId == r->vaultId)) return std::nullopt;
  return r;
}

std::vector<std::pair<std::string, std::optional<SyncRemovalRecord>>> SyncRemovalRecord::readAll(
    SyncLogDisk& disk, const fs::path& folder) {
  std::vector<std::pair<std::string, std::optional<SyncRemovalRecord>>> out;
  // A file that read refuses keeps its name in the list with an empty record, so a caller can tell
  // a bad record from none.
  for (const auto& name : syncRecordNames(disk, folder, "sync-removal-")) out.emplace_back(name, read(disk, folder, name));
  return out;
}

SyncDiskResult<> SyncRemovalRecord::save(SyncLogDisk& disk, const fs::path& folder) const {
  const fs::path at = folder / fileName(vaultId);
  if (disk.exists(at)) return {};
  if (!disk.exists(folder)) {
    // The write below needs the folder, so a failed creation is returned and nothing is written.
    if (auto made = syncFolderCreate(disk, folder); !made) return made;
  }
  const std::string text = encoded();
  return writeFileAtomically(disk, viewOf(text), at);
}

}  // namespace halvo
