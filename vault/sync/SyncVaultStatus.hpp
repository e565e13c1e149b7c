#pragma once
// The account's vault as the service reports it, and the two one-shot requests of a reset
// by e-mail: asking for the e-mail and cancelling a waiting reset. A one-shot request is
// stored before it is sent, so a relaunch resends it under the same op id.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "vault/KeyStoreName.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncStoredRequest.hpp"

namespace halvo {

struct SyncSession;

struct SyncVaultStatus {
  enum class Case { active, reset, none };
  struct Active {
    platform::Bytes vaultId;
    SyncHead head;
    std::uint32_t epoch = 1;
    std::vector<std::uint32_t> liveEpochs;
    std::int64_t rows = 0;
    bool awaitingRotation = false;
    std::optional<std::int64_t> recoveringUntil;
    std::optional<SyncPendingReset> pendingReset;
    bool operator==(const Active&) const = default;
  };
  Case kind = Case::none;
  std::optional<Active> active;
  platform::Bytes resetVaultId;  // reset
  bool resetSigned = false;      // reset
  std::int64_t resetAt = 0;      // reset

  static std::optional<SyncVaultStatus> fromJSON(const VaultJSON& json);
  bool operator==(const SyncVaultStatus&) const = default;
};

platform::Task<platform::Result<SyncVaultStatus, SyncFailure>> vaultStatus(const SyncSession& session);

struct SyncOneShotRecord {
  static constexpr std::string_view kindLabel = "stored request";
  SyncStoredRequest request;
  std::optional<std::string> recordJSON() const;
  static std::optional<SyncOneShotRecord> fromRecordJSON(std::string_view text);
  std::optional<std::string> problem() const;
  bool operator==(const SyncOneShotRecord&) const = default;
};

// Kind pendingRequest; slot "reset-email" or "reset-cancel".
KeyStoreName syncResetEmailName(const std::string& account, platform::ByteView vaultId, platform::ByteView deviceId);
KeyStoreName syncResetCancelName(const std::string& account, platform::ByteView vaultId, platform::ByteView deviceId);

// Sends the stored request (made by make when none is stored) as the flight of name; the
// record goes once the service has dealt with it. The body of an ok answer.
platform::Task<platform::Result<VaultJSON, SyncFailure>> sendOnce(const SyncSession& session, KeyStoreName name,
                                                                  std::string what,
                                                                  std::function<SyncStoredRequest()> make);

struct SyncResetEmailAnswer {
  std::optional<std::string> sentTo;
  bool alreadyPending = false;
  bool operator==(const SyncResetEmailAnswer&) const = default;
};
platform::Task<platform::Result<SyncResetEmailAnswer, SyncFailure>> requestResetEmail(const SyncSession& session,
                                                                                      KeyStoreName name);
// True when a waiting reset was cancelled.
platform::Task<platform::Result<bool, SyncFailure>> cancelReset(const SyncSession& session, KeyStoreName name,
                                                                platform::Bytes deviceId);

}  // namespace halvo
