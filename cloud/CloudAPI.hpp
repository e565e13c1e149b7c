#pragma once
// The client of the Cloud storage service: each operation is one request through the
// Drop transport, ending in its answer record (or raw bytes) or in a CloudCallFailure.
// It keeps no state, never retries and logs nothing; callers do all three.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/ConfirmClient.hpp"
#include "cloud/CloudWire.hpp"
#include "drop/api/DropHTTP.hpp"
#include "platform/Bytes.hpp"
#include "platform/CallResult.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"

namespace halvo {

inline constexpr std::int64_t kCloudJsonAnswerMaxBytes = 2'097'152;
inline constexpr std::int64_t kCloudHeaderAnswerMaxBytes = 65'536;
inline constexpr std::int64_t kCloudPartAnswerMaxBytes = 8'454'172;  // 8 MiB + 64 KiB + 28
inline constexpr std::int64_t kCloudTransportCeilingBytes = kCloudPartAnswerMaxBytes;

// A refusal of the Cloud service.
using CloudRefusal = platform::CallRefusal<CloudServerCode, CloudErrorFields, cloudServerCodeFromRaw>;

// The Cloud service's words: an offline machine is just "offline", a bad answer's why is
// in brackets.
struct CloudCallWords {
  static std::string noAnswer(std::int64_t code, bool offline);
  static std::string bad(std::int64_t status, const std::string& why);
};

// A failed call; offline is a no answer (code 0) with `offline` set.
using CloudCallFailure = platform::CallFailure<CloudRefusal, CloudCallWords>;

template <class T>
using CloudCallResult = platform::Result<T, CloudCallFailure>;

// The answer step: a transport reply read as the record a call expects.
template <class T>
CloudCallResult<T> readCloudAnswer(const DropReply& reply);
CloudCallResult<platform::Bytes> readCloudAnswerBytes(const DropReply& reply);
CloudCallFailure cloudFailureOf(const DropReply& reply);  // a reply that is not ok

// Percent-encodes every byte but ASCII letters, digits, "-", "_" and ".". Used for
// cursors, export ids and every server-given id that goes into a path, so an id can
// only ever be one path segment.
std::string cloudQueryEscape(std::string_view text);

struct CloudAPI {
  DropHTTP http;

  platform::Task<CloudCallResult<CloudWire::Me>> me() const;
  platform::Task<CloudCallResult<CloudWire::KeyAnswer>> putKey(CloudWire::Key key) const;
  platform::Task<CloudCallResult<CloudWire::Items>> items(std::optional<std::string> cursor) const;
  platform::Task<CloudCallResult<CloudWire::ItemFiles>> itemFiles(std::string itemId, std::optional<std::string> cursor) const;
  platform::Task<CloudCallResult<platform::Bytes>> manifest(std::string itemId) const;
  platform::Task<CloudCallResult<platform::Bytes>> fileHeader(std::string fileId) const;
  platform::Task<CloudCallResult<platform::Bytes>> part(std::string fileId, std::int64_t index,
                                                        std::optional<std::string> exportId) const;
  platform::Task<CloudCallResult<CloudWire::PartStored>> putPart(std::string fileId, std::int64_t index,
                                                                 platform::Bytes data) const;
  // The same with the body already in its wire form and its X-Sha256 worked out (the keep
  // does both on its workers, not on the loop).
  platform::Task<CloudCallResult<CloudWire::PartStored>> putSealedPart(std::string fileId, std::int64_t index, std::string body,
                                                                       std::string sha256Hex) const;
  platform::Task<CloudCallResult<CloudWire::Deleted>> deleteNow(std::string itemId, ConfirmToken confirm) const;
  platform::Task<CloudCallResult<CloudWire::LinkJob>> linkJob(std::string linkJob) const;

  // Durable requests sent later through `send`; each carries a fresh op id.
  static SyncStoredRequest trashRequest(std::string_view itemId, const std::vector<std::string>& itemIds);
  static SyncStoredRequest restoreRequest(std::string_view itemId, const std::vector<std::string>& itemIds);
  // A stored POST, with "X-Halvo-Confirm" when a token is given; its raw reply.
  platform::Task<DropReply> sendStored(SyncStoredRequest request, std::optional<ConfirmToken> confirm) const;
  platform::Task<CloudCallResult<CloudWire::Moved>> send(SyncStoredRequest request,
                                                         std::optional<ConfirmToken> confirm) const;
  // A JSON POST with a fresh op id (sorted keys, slashes unescaped); its raw reply.
  platform::Task<DropReply> postReply(std::string path, VaultJSON body) const;

  // The path piece of a server-given id.
  static std::string pathId(std::string_view id) { return cloudQueryEscape(id); }
};

template <class T>
CloudCallResult<T> readCloudAnswer(const DropReply& reply) {
  if (reply.kind != DropReply::Case::ok) return std::unexpected(cloudFailureOf(reply));
  auto record = CloudWire::decode<T>(reply.body);
  if (!record) return std::unexpected(CloudCallFailure::bad(200, "answer is not " + std::string(CloudWire::recordName<T>())));
  return std::move(*record);
}

}  // namespace halvo
