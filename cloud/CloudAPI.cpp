/*
 * Builds the request for each Cloud operation, awaits it on the DropHTTP member and turns the
 * reply into a typed result. Plain reads start from getCall or rawCall, writes fill in a DropCall
 * themselves, and trash and restore are built as stored requests to be sent later. JSON answers
 * pass through readCloudAnswer and raw ones through readCloudAnswerBytes, and both hand a reply
 * that is not ok to cloudFailureOf. sendStored and postReply skip that step and return the reply
 * itself. The coroutines take their arguments by value, because a reference could dangle once they
 * suspend.
 */
#include "cloud/CloudAPI.hpp"

#include "platform/Random.hpp"
#include "platform/crypto/Hash.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {

std::string CloudCallWords::noAnswer(std::int64_t code, bool offline) {
  return offline ? "offline" : "no answer (" + std::to_string(code) + ")";
}

std::string CloudCallWords::bad(std::int64_t status, const std::string& why) {
  return "bad answer " + std::to_string(status) + " (" + why + ")";
}

// Meant for replies that are not ok. Each reply case maps to one kind of failure, with bad and
// rejected both becoming bad.
CloudCallFailure cloudFailureOf(const DropReply& reply) {
  switch (reply.kind) {
    case DropReply::Case::refused: {
      CloudRefusal refusal;
      refusal.status = reply.server.status;
      refusal.rawCode = reply.server.rawCode;
      // The refusal's details come from the server's body. When that cannot be decoded, the raw
      // code stands in as the error, so the refusal still says what the server answered.
      auto fields = CloudErrorFields::decode(reply.server.body);
      if (fields) {
        refusal.fields = std::move(*fields);
      } else {
        refusal.fields.error = reply.server.rawCode;
      }
      return CloudCallFailure::refused(std::move(refusal));
    }
    case DropReply::Case::noAnswer:
      // An offline reply is given code 0, whatever code it carried.
      return reply.offline ? CloudCallFailure::noAnswer(0, true) : CloudCallFailure::noAnswer(reply.code);
    case DropReply::Case::bad:
    case DropReply::Case::rejected:
      return CloudCallFailure::bad(reply.status, reply.why);
    case DropReply::Case::ok:
      break;
  }
  // Reached when a caller passes an ok reply: it gets a failure that names the misuse instead of
  // undefined behaviour.
  return CloudCallFailure::bad(200, "answer is not a failure");
}

// The body is not inspected, so an empty one is a success with no bytes.
CloudCallResult<platform::Bytes> readCloudAnswerBytes(const DropReply& reply) {
  if (reply.kind != DropReply::Case::ok) return std::unexpected(cloudFailureOf(reply));
  return platform::bytesOf(reply.body);
}

std::string cloudQueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Only a lower bound, since an escaped byte takes three characters.
  out.reserve(text.size());
  // The bytes are read as unsigned: a negative char from 0x80 up would make c >> 4 index before
  // the start of kHex. "a/b" becomes "a%2Fb", and a two-byte UTF-8 letter such as C3 A9 becomes
  // "%C3%A9".
  for (unsigned char c : text) {
    // Written as explicit ASCII ranges, so the result does not depend on the locale as isalnum
    // would.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 c == '.';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

namespace {

DropCall getCall(std::string path, std::int64_t limit) {
  DropCall call;
  call.method = "GET";
  call.path = std::move(path);
  call.limitBytes = limit;
  return call;
}

// A GET whose answer is read by readCloudAnswerBytes rather than decoded as a record.
DropCall rawCall(std::string path, std::int64_t limit) {
  DropCall call = getCall(std::move(path), limit);
  call.headers = {{"Accept", "application/octet-stream"}};
  call.raw = true;
  return call;
}

// Shared by trash and restore, which differ only in the last path segment: item "a/b" with "trash"
// gives "/v1/cloud/items/a%2Fb/trash".
SyncStoredRequest movedRequest(std::string_view itemId, const std::vector<std::string>& itemIds, std::string_view verb) {
  CloudWire::ItemIds body;
  // An empty list leaves the field as it was instead of setting it to an empty list.
  if (!itemIds.empty()) body.itemIds = itemIds;
  SyncStoredRequest request;
  // Sixteen random bytes, drawn when the request is built and not when it is sent, so a kept copy
  // holds the same id.
  request.opId = randomData(16);
  request.method = "POST";
  request.path = "/v1/cloud/items/" + CloudAPI::pathId(itemId) + "/" + std::string(verb);
  request.body = body.json().encoded();
  request.deviceAuth = false;
  return request;
}

}  // namespace

platform::Task<CloudCallResult<CloudWire::Me>> CloudAPI::me() const {
  DropReply reply = co_await http.send(getCall("/v1/cloud/me", kCloudJsonAnswerMaxBytes));
  co_return readCloudAnswer<CloudWire::Me>(reply);
}

// Sets neither an answer limit nor a timeout, so DropCall's defaults apply.
platform::Task<CloudCallResult<CloudWire::KeyAnswer>> CloudAPI::putKey(CloudWire::Key key) const {
  DropCall call;
  call.method = "PUT";
  call.path = "/v1/cloud/key";
  call.headers = {{"Content-Type", "application/json"}};
  call.body = key.json().encodedString();
  DropReply reply = co_await http.send(std::move(call));
  co_return readCloudAnswer<CloudWire::KeyAnswer>(reply);
}

platform::Task<CloudCallResult<CloudWire::Items>> CloudAPI::items(std::optional<std::string> cursor) const {
  std::string path = "/v1/cloud/items";
  // Escaped because a cursor may hold characters with a meaning in a query: "a+b=" is sent as
  // "a%2Bb%3D". Without a cursor the path has no query at all.
  if (cursor) path += "?cursor=" + cloudQueryEscape(*cursor);
  DropReply reply = co_await http.send(getCall(std::move(path), kCloudJsonAnswerMaxBytes));
  co_return readCloudAnswer<CloudWire::Items>(reply);
}

platform::Task<CloudCallResult<CloudWire::ItemFiles>> CloudAPI::itemFiles(std::string itemId,
                                                                          std::optional<std::string> cursor) const {
  std::string path = "/v1/cloud/items/" + pathId(itemId);
  if (cursor) path += "?cursor=" + cloudQueryEscape(*cursor);
  DropReply reply = co_await http.send(getCall(std::move(path), kCloudJsonAnswerMaxBytes));
  co_return readCloudAnswer<CloudWire::ItemFiles>(reply);
}

platform::Task<CloudCallResult<platform::Bytes>> CloudAPI::manifest(std::string itemId) const {
  // The same path as itemFiles; only the query asks for the manifest. The bytes come back raw but
  // are held to the JSON answer limit.
  DropReply reply = co_await http.send(rawCall("/v1/cloud/items/" + pathId(itemId) + "?manifest=1", kCloudJsonAnswerMaxBytes));
  co_return readCloudAnswerBytes(reply);
}

platform::Task<CloudCallResult<platform::Bytes>> CloudAPI::fileHeader(std::string fileId) const {
  DropReply reply = co_await http.send(rawCall("/v1/cloud/files/" + pathId(fileId) + "/header", kCloudHeaderAnswerMaxBytes));
  co_return readCloudAnswerBytes(reply);
}

platform::Task<CloudCallResult<platform::Bytes>> CloudAPI::part(std::string fileId, std::int64_t index,
                                                               std::optional<std::string> exportId) const {
  // The path can end in "?" because a purpose always follows. File "f1", index 3 and no export id
  // give "/v1/cloud/files/f1/parts/3?purpose=getback".
  std::string path = "/v1/cloud/files/" + pathId(fileId) + "/parts/" + std::to_string(index) + "?";
  path += exportId ? "purpose=export&exportId=" + cloudQueryEscape(*exportId) : std::string("purpose=getback");
  DropCall call = rawCall(std::move(path), kCloudPartAnswerMaxBytes);
  // A part can be over 8 MiB, so it gets the chunk timeout, as the uploads do.
  call.timeout = http.config().chunkTimeout;
  DropReply reply = co_await http.send(std::move(call));
  co_return readCloudAnswerBytes(reply);
}

platform::Task<CloudCallResult<CloudWire::PartStored>> CloudAPI::putPart(std::string fileId, std::int64_t index,
                                                                         platform::Bytes data) const {
  // The hash and the body must both be taken before data is emptied below.
  std::string sha = sha256Hex(data);
  std::string body = platform::stringOf(data);
  data = {};
  co_return co_await putSealedPart(std::move(fileId), index, std::move(body), std::move(sha));
}

// The caller must pass the hash of exactly this body; it is sent on as given and not compared
// here.
platform::Task<CloudCallResult<CloudWire::PartStored>> CloudAPI::putSealedPart(std::string fileId, std::int64_t index,
                                                                               std::string body, std::string sha256Hex) const {
  DropCall call;
  call.method = "PUT";
  call.path = "/v1/cloud/files/" + pathId(fileId) + "/parts/" + std::to_string(index);
  // Content-Length is read here, before the body is moved into the call; after the move its size
  // could no longer be relied on.
  call.headers = {{"Content-Type", "application/octet-stream"},
                  {"X-Sha256", std::move(sha256Hex)},
                  {"Content-Length", std::to_string(body.size())}};
  call.body = std::move(body);
  call.limitBytes = kCloudJsonAnswerMaxBytes;
  call.timeout = http.config().chunkTimeout;
  DropReply reply = co_await http.send(std::move(call));
  co_return readCloudAnswer<CloudWire::PartStored>(reply);
}

// The token is a required argument here, while sendStored takes an optional one.
platform::Task<CloudCallResult<CloudWire::Deleted>> CloudAPI::deleteNow(std::string itemId, ConfirmToken confirm) const {
  DropCall call;
  call.method = "DELETE";
  call.path = "/v1/cloud/items/" + pathId(itemId) + "?now=1";
  call.headers = {{"X-Halvo-Confirm", confirm.token}};
  DropReply reply = co_await http.send(std::move(call));
  co_return readCloudAnswer<CloudWire::Deleted>(reply);
}

platform::Task<CloudCallResult<CloudWire::LinkJob>> CloudAPI::linkJob(std::string linkJob) const {
  DropReply reply = co_await http.send(getCall("/v1/cloud/links/" + pathId(linkJob), kCloudJsonAnswerMaxBytes));
  co_return readCloudAnswer<CloudWire::LinkJob>(reply);
}

SyncStoredRequest CloudAPI::trashRequest(std::string_view itemId, const std::vector<std::string>& itemIds) {
  return movedRequest(itemId, itemIds, "trash");
}

SyncStoredRequest CloudAPI::restoreRequest(std::string_view itemId, const std::vector<std::string>& itemIds) {
  return movedRequest(itemId, itemIds, "restore");
}

platform::Task<DropReply> CloudAPI::sendStored(SyncStoredRequest request, std::optional<ConfirmToken> confirm) const {
  DropHeaders headers;
  // The token travels as an extra header at send time and is not written into the stored request.
  if (confirm) headers.emplace_back("X-Halvo-Confirm", confirm->token);
  DropReply reply = co_await http.sendStored(std::move(request), std::move(headers));
  co_return reply;
}

platform::Task<CloudCallResult<CloudWire::Moved>> CloudAPI::send(SyncStoredRequest request,
                                                                 std::optional<ConfirmToken> confirm) const {
  DropReply reply = co_await sendStored(std::move(request), std::move(confirm));
  co_return readCloudAnswer<CloudWire::Moved>(reply);
}

platform::Task<DropReply> CloudAPI::postReply(std::string path, VaultJSON body) const {
  auto request = DropHTTP::postRequest(std::move(path), body, false, platform::randomBytes);
  // If the request cannot be built, nothing is sent and the error is returned as the reply, so
  // callers handle a single type.
  if (!request) co_return request.error();
  DropReply reply = co_await http.sendStored(std::move(*request), {});
  co_return reply;
}

}  // namespace halvo
