#pragma once
// One HTTP/1.1 request as the services read it off a loopback connection, and the answer
// they write back. The decoder takes the bytes read so far and says "more", a request, or
// why the bytes are refused; it never trusts a length it was told.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Result.hpp"

namespace halvo::services {

inline constexpr std::size_t kMaxRequestHeadBytes = 16 * 1024;       // request line and headers, bytes
inline constexpr std::size_t kMaxRequestBodyBytes = 1024 * 1024;     // a JSON request's body, bytes
inline constexpr std::size_t kMaxUploadBodyBytes = 64 * 1024 * 1024;  // one upload's body (a file part), bytes
inline constexpr std::size_t kMaxRequestHeaders = 64;                // header lines in one request

// A file kept by the services, open, to be sent as an answer's body as it is.
struct ServiceKeptFile {
  int fd = -1;
  std::int64_t size = 0;
  ServiceKeptFile(int open, std::int64_t bytes) : fd(open), size(bytes) {}
  ~ServiceKeptFile();
  ServiceKeptFile(const ServiceKeptFile&) = delete;
  ServiceKeptFile& operator=(const ServiceKeptFile&) = delete;
};

struct ServiceRequest {
  std::string method;
  std::string target;  // path with its query, as sent
  std::string path;    // percent-decoding is left to each field
  std::string query;
  std::map<std::string, std::string> headers;  // names lower-cased; a repeated name keeps its first value
  std::string body;
  // Set by the listener: a kept file put here is sent as the answer's body straight from
  // the file, the answer's own body left empty.
  std::shared_ptr<const ServiceKeptFile>* sendsFile = nullptr;
  // Taken by the listener as a large body arrived: its SHA-256, and a file holding it in
  // the listener's spool folder, which a route may move to keep (removed after the answer).
  std::vector<std::uint8_t> bodySha256;
  std::filesystem::path bodyFile;
  std::string header(const std::string& name) const;
  // The first value of a query field, percent-decoded; nullopt when absent or badly encoded.
  std::optional<std::string> queryValue(std::string_view name) const;
  // The session a "Bearer" authorization names, or empty.
  std::string bearer() const;
};

struct ServiceReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

enum class RequestError {
  malformed,        // no request line, a bad header line or a bad chunk
  headTooLarge,     // the head passed kMaxRequestHeadBytes or kMaxRequestHeaders
  bodyTooLarge,     // a body (declared or sent) past its limit
  lengthRequired,   // a method with a body that gives no length
  badLength,        // a Content-Length that is not a plain number
};
std::string_view sentence(RequestError e);
int statusOf(RequestError e);

// The body limit a route's method and path get: uploads of file parts get kMaxUploadBodyBytes.
std::size_t bodyLimitFor(std::string_view method, std::string_view path);

// nullopt: more bytes are needed. `used` is how many bytes the request took.
struct DecodedRequest {
  ServiceRequest request;
  std::size_t used = 0;
};
platform::Result<std::optional<DecodedRequest>, RequestError> decodeRequest(std::string_view bytes);
// Once the head is in: where a body of a declared length starts and how long it is, so it
// can be read into its own room; nullopt while the head is not in, or for a chunked body.
struct ServiceBodyToCome {
  std::size_t start = 0;
  std::size_t length = 0;
};
platform::Result<std::optional<ServiceBodyToCome>, RequestError> bodyToCome(std::string_view bytes);
// The head alone and the whole body it declares, read apart.
platform::Result<DecodedRequest, RequestError> decodeRequest(std::string_view head, std::string body);

std::string encodeReply(const ServiceReply& reply);
// The status line and headers, for a body of `length` bytes sent after them as it is.
std::string encodeReplyHead(const ServiceReply& reply, std::size_t length);
std::string_view reasonPhrase(int status);
std::string percentDecoded(std::string_view text, bool plusIsSpace, bool* ok);

// Text made safe inside an HTML page's text or a quoted attribute.
std::string htmlEscaped(std::string_view text);

// A JSON refusal {"error":code} (and a "message" sentence when given).
ServiceReply jsonError(int status, std::string_view code, std::string_view message = {});

}  // namespace halvo::services
