#pragma once
// A joined vault made durable on this Mac before anything else happens: its verified
// signed log on disk, the codes store switched to it with its keys (this Mac's own vault
// kept beside when it holds codes), and the store told which Macs' signatures to trust.
// Shared by an approved enrollment and a recovery; it sends nothing.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncFailure.hpp"

namespace halvo {

class SyncLogDisk;
class VaultStore;

// The log is written on the log store's lane (logLane; none: in place).
// Failures are "join not stored" with why "log: …" or "keys: …", logged before they return.
platform::Task<platform::Result<std::monostate, SyncFailure>> storeSyncJoin(
    std::shared_ptr<VaultStore> store, SyncJoinMaterial material, std::filesystem::path logRoot,
    std::shared_ptr<SyncLogDisk> disk, platform::Executor* logLane, std::function<void(const std::string&)> log,
    std::optional<VaultBinding> own);

}  // namespace halvo
