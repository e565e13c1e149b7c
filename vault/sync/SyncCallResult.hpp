#pragma once
// The sync service's error codes, a refused call's error, and what one call ends with.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/CallResult.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/VaultJSONView.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo {

enum class SyncServerErrorCode {
  op_missing, unauthorized, device_unknown, email_unverified, device_removed, limit_items, limit_rows,
  limit_devices, recovery_failed, not_found, no_vault, vault_exists, head_mismatch, rotation_required,
  request_state, recovery_in_progress, vault_reset, request_expired, challenge_expired, resync_required,
  too_large, invalid, op_reused, bulk_unconfirmed, delete_too_soon, update_required, rate_limited,
  server_error, auth_unavailable, state_rebuilding, method_not_allowed
};
std::string_view toString(SyncServerErrorCode code);
// Exact, case-sensitive; an unknown text gives none.
std::optional<SyncServerErrorCode> syncServerErrorCodeFromString(std::string_view text);

// A refusal's body as it came, kept as a tree; its fields are read from it when asked,
// and only integers count.
struct SyncErrorBody {
  VaultJSON body;

  // The body's text "detail"; the refusal's description ends with it.
  std::optional<std::string> detail() const;
  std::optional<std::int64_t> retryAfter() const;
  std::optional<std::int64_t> until() const;
  std::optional<std::int64_t> rowsFreeAt() const;
  std::optional<std::int64_t> horizonSeq() const;
  std::optional<std::int64_t> attemptsLeftThisHour() const;
  bool operator==(const SyncErrorBody&) const = default;
};

struct SyncServerError : platform::CallRefusal<SyncServerErrorCode, SyncErrorBody, syncServerErrorCodeFromString> {
  // A refusal made here, with the body {"error": <code>}.
  static SyncServerError local(std::int64_t status, SyncServerErrorCode code);
  bool operator==(const SyncServerError&) const = default;
};

// An answer's text with the flat view read from it: the view points into the text, so
// both live in one place that never moves.
struct SyncFlatBody {
  std::string text;
  std::optional<VaultJSONView> view;
};

// A failed call: refused, no answer, a bad answer, or rejected by the transport.
using SyncCallFailure = platform::CallFailure<SyncServerError, platform::CallWords, SyncTransportRejection>;

// What a good answer keeps.
struct SyncAnswer {
  VaultJSON body;  // always an object
  // When the call asked for it and the view reads the answer (an object); body is then an
  // empty object and the answer is read from here.
  std::shared_ptr<const SyncFlatBody> flat;
  bool replayed = false;
  std::optional<std::chrono::system_clock::time_point> serverDate;
};

using SyncCallResult = platform::CallReply<SyncCallFailure, SyncAnswer>;

// An RFC 1123 date ("Sun, 06 Nov 1994 08:49:37 GMT") read in the C locale; other forms give none.
std::optional<std::chrono::system_clock::time_point> parseHTTPDate(std::string_view text);

// One transport result reduced to a call result under the call's limit. With flatBody, a
// good answer the flat view reads is kept as its text instead of parsed into a tree.
SyncCallResult interpretSyncTransportResult(const SyncTransportResult& result, std::int64_t limitBytes);
SyncCallResult interpretSyncTransportResult(SyncTransportResult&& result, std::int64_t limitBytes, bool flatBody);

}  // namespace halvo
