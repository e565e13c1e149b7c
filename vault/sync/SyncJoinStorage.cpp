/*
 * Carries out a join in a fixed order: the log is staged, written and published, then the store
 * joins the vault with its keys, and last it receives the trusted devices' keys. The first step
 * that fails ends the run with a logged failure, and steps already finished are not undone.
 */
#include "vault/sync/SyncJoinStorage.hpp"

#include "vault/VaultStore.hpp"
#include "vault/sync/SyncLogDisk.hpp"
#include "vault/sync/SyncLogStore.hpp"
#include "platform/BytesOrder.hpp"

namespace halvo {

platform::Task<platform::Result<std::monostate, SyncFailure>> storeSyncJoin(
    std::shared_ptr<VaultStore> store, SyncJoinMaterial material, std::filesystem::path logRoot,
    std::shared_ptr<SyncLogDisk> disk, platform::Executor* logLane, std::function<void(const std::string&)> log,
    std::optional<VaultBinding> own) {
  auto fail = [&](const std::string& why) {
    SyncFailure f = SyncFailure::localSaveFailed("join not stored", why, "");
    if (log) {
      log(f.logLine());
    } else {
      store->log(f.logLine());  // no sink given: the store's own log says it
    }
    return std::unexpected(std::move(f));
  };
  // The whole verified log, from seq 0, as the vault's log folder.
  SyncLogStore logStore(logRoot, material.vaultId, disk ? disk : std::make_shared<PosixSyncLogDisk>(), logLane);
  auto staging = logStore.stage(std::nullopt);
  auto stage = co_await std::move(staging);
  if (!stage) co_return fail("log: " + stage.error().description());
  auto writing = logStore.appendEntries(material.entries, *stage);
  auto written = co_await std::move(writing);
  if (!written) {
    // The caller gets the write's error; what abandoning the stage gives back is not looked at.
    auto dropping = logStore.abandon(*stage);
    co_await std::move(dropping);
    co_return fail("log: " + written.error().description());
  }
  auto publishing = logStore.publish(*stage, true);
  auto published = co_await std::move(publishing);
  if (!published) co_return fail("log: " + published.error().description());

  VaultStore::JoinRequest request;
  request.own = std::move(own);
  request.vaultId = material.vaultId;
  request.vaultKeys = material.vaultKeys;
  request.deviceId = material.deviceId;
  // Without a head in the state the request goes out with no pinned head.
  if (material.state.headSeq) request.pinnedHead = SyncHead{*material.state.headSeq, material.state.headHash};
  const auto agreement = material.keys.agreement.raw();
  const auto signing = material.keys.signing.seed();
  request.deviceAgreement = Bytes(agreement.begin(), agreement.end());
  request.deviceSigning = Bytes(signing.begin(), signing.end());
  auto* raw = store.get();
  // The request is captured by copy and the store by raw pointer; this coroutine's own shared_ptr
  // keeps the store alive until the join answers.
  auto start = [raw, request](platform::Completion<VaultStore::Result<>> done, std::stop_token) {
    raw->joinVault(request, [done](VaultStore::Result<> r) { done(std::move(r)); });
  };
  auto joined = co_await platform::awaitCompletion<VaultStore::Result<>>(std::move(start));
  if (!joined) co_return fail("keys: " + joined.error().description());

  platform::BytesMap<Bytes> trusted;
  for (const auto& [id, device] : material.state.trusted) trusted.emplace(id, device.record.DS);
  // Reached only after the join succeeded, so a failure here is returned although the log is
  // published and the vault already joined.
  if (auto kept = store->trustDeviceKeys(std::move(trusted)); !kept) co_return fail("keys: " + kept.error().description());
  co_return std::monostate{};
}

}  // namespace halvo
