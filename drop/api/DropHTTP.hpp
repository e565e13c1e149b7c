#pragma once
// The one client of the Drop API: an operation becomes one request against the Drop
// origin with the session, client and device headers, and whatever comes back is sorted
// into a DropReply. It never throws and never retries.
#include <chrono>
#include <cstdint>
#include <expected>

#include "platform/Result.hpp"
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/CallResult.hpp"
#include "platform/Task.hpp"
#include "vault/sync/SyncOrigin.hpp"
#include "vault/sync/SyncStoredRequest.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo {

class VaultJSON;

inline constexpr std::int64_t kDropJsonAnswerMaxBytes = 2'097'152;
inline constexpr std::int64_t kDropChunkAnswerMaxBytes = 8'454'172;  // one sealed chunk + 64 KiB
inline constexpr std::int64_t kDropTransportCeilingBytes = kDropChunkAnswerMaxBytes;

// A JSON scalar that may come as a number or a string; its text.
struct DropLoose {
  std::string text;
  bool operator==(const DropLoose&) const = default;
};

// A count that may come as a number or as a list.
struct DropLooseList {
  std::int64_t count = 0;
  bool operator==(const DropLooseList&) const = default;
};

struct DropEmpty {
  bool operator==(const DropEmpty&) const = default;
};

struct DropErrorFields {
  std::optional<std::string> error;
  std::optional<std::string> detail;
  std::optional<std::int64_t> max;
  std::optional<std::int64_t> used;
  std::optional<std::int64_t> resetsAt;
  std::optional<std::int64_t> retryAfter;
  std::optional<std::string> pid;
  std::optional<std::string> name;
  std::optional<DropLoose> tag;
  std::optional<DropLoose> version;
  std::optional<std::string> needs;
  std::optional<std::string> minimum;
  std::optional<std::string> capability;
  std::optional<std::string> state;
  std::optional<std::int64_t> endedAt;
  std::optional<std::int64_t> index;
  std::optional<std::int64_t> expected;
  std::optional<std::vector<std::int64_t>> missing;
  std::optional<std::int64_t> count;
  std::optional<std::vector<std::string>> pids;
  bool operator==(const DropErrorFields&) const = default;

  // None when the body is not a JSON object or a listed key has the wrong type.
  static std::optional<DropErrorFields> decode(std::string_view body);
};

enum class DropServerCode {
  update_required, unauthorized, auth_unavailable, email_unverified, capability_off, device_unknown,
  no_profile, name_invalid, tag_invalid, invite_invalid, not_friends, not_member, group_full,
  recipient_outdated, recipient_no_devices, devices_changed, device_list_stale, device_conflict,
  too_large, quota_month, quota_live, capacity_paused, drop_id_reused, chunk_size, chunk_index,
  checksum_mismatch, chunk_conflict, chunks_missing, drop_state, already_saved, storage_unavailable,
  not_found, gone, link_busy, rate_limited, op_missing, op_reused, invalid, method_not_allowed,
  server_error, blocked, self,
};
std::optional<DropServerCode> dropServerCodeFromRaw(std::string_view raw);
std::string_view toString(DropServerCode code);

// A refusal of the Drop service, with the answer's body as it came.
struct DropServerError : platform::CallRefusal<DropServerCode, DropErrorFields, dropServerCodeFromRaw> {
  std::string body;
  bool operator==(const DropServerError&) const = default;
};

// A failed call as the layers above keep it: refused, no answer, or bad.
using DropCallFailure = platform::CallFailure<DropServerError>;

// What a good answer keeps: its body as it came, and whether the service replayed it.
struct DropAnswer {
  std::string body;
  bool replayed = false;
  bool operator==(const DropAnswer&) const = default;
};

using DropReply = platform::CallReply<DropCallFailure, DropAnswer>;

struct DropAPIConfig {
  SyncOrigin origin;
  std::string clientHeader;
  std::chrono::milliseconds timeout{30'000};
  std::chrono::milliseconds chunkTimeout{300'000};
  // The version part of the client header ("macos/1.4.2 (812)" gives "1.4.2").
  std::string appVersion() const;
};

using DropHeaders = std::vector<std::pair<std::string, std::string>>;

// Draws random bytes (the engine environment's source); a write's operation id is drawn from it.
using DropOpRandom = std::function<platform::Bytes(std::size_t count)>;
inline constexpr std::size_t kDropOpIdBytes = 16;  // bytes of a write's operation id

struct DropCall {
  std::string method = "GET";
  std::string path;
  std::optional<std::string> body;
  DropHeaders headers;
  bool deviceAuth = false;
  std::int64_t limitBytes = kDropJsonAnswerMaxBytes;
  bool raw = false;
  std::optional<std::chrono::milliseconds> timeout;  // none: the configuration's
};

// The account's bearer session, read afresh for each request, so a sign-out holds from the
// next one; none when signed out. It is awaited: the keychain behind it may be slow, and
// the loop never waits on it.
using DropSessionSource = std::function<platform::Task<std::optional<std::string>>()>;
// A source whose answer is at hand (a session held in memory); `now` is asked at each read.
DropSessionSource dropSessionAtHand(std::function<std::optional<std::string>()> now);
// This Mac's Drop device id as the "Halvo-Device" header carries it; none when this Mac has
// no Drop device. Awaited like the session: its keys live in the keychain.
using DropDeviceSource = std::function<platform::Task<std::optional<std::string>>()>;
// A device source whose answer is at hand (an id already read); `now` is asked at each read.
DropDeviceSource dropDeviceAtHand(std::function<std::optional<std::string>()> now);

class DropHTTP {
 public:
  using Provider = DropDeviceSource;
  DropHTTP(DropAPIConfig config, SyncTransport& transport, DropSessionSource session, Provider deviceId)
      : config_(std::move(config)), transport_(&transport), session_(std::move(session)), deviceId_(std::move(deviceId)) {}

  const DropAPIConfig& config() const { return config_; }

  platform::Task<DropReply> send(DropCall call) const;
  // What came back, sorted into a reply: 2xx JSON objects (or anything when raw), refusals
  // with their code, no answer, or bad.
  static DropReply sortAnswer(SyncTransportResult result, bool raw);
  platform::Task<DropReply> sendStored(SyncStoredRequest request, DropHeaders headers = {}) const;
  platform::Task<DropReply> putChunk(std::string dropId, std::int64_t index, platform::Bytes data) const;

  // A JSON POST record with a fresh operation id drawn from `random` (the engine's source,
  // so tests can drive it); the body is written with sorted keys.
  // A body with a text that is not UTF-8 does not encode: `bad`, status 0, nothing made.
  static platform::Result<SyncStoredRequest, DropReply> postRequest(std::string path, const VaultJSON& body, bool deviceAuth,
                                                                    const DropOpRandom& random);

 private:
  DropAPIConfig config_;
  SyncTransport* transport_;
  DropSessionSource session_;
  Provider deviceId_;
};

// Sets a header, replacing one of the same name in any case.
void setDropHeader(DropHeaders& headers, std::string name, std::string value);
// A path with each piece of 22 characters as ":id" (the text of a 16-byte id) and each
// other piece made only of numeric characters as ":n".
inline constexpr std::size_t kDropLogIdCharacters = 22;
std::string dropLogPath(std::string_view path);

}  // namespace halvo
