#pragma once
// One HTTP/1.1 request as the services read it off a loopback connection, and the answer
// they write back. The decoder takes the bytes read so far and says "more", a request, or
// why the bytes are refused; it never trusts a length it was told.
#include <cstddef>
#include <cstdint>
#include <map>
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

struct ServiceRequest {
  std::string method;
  std::string target;  // path with its query, as sent
  std::string path;    // percent-decoding is left to each field
  std::string query;
  std::map<std::string, std::string> headers;  // names lower-cased; a repeated name keeps its first value
  std::string body;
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

std::string encodeReply(const ServiceReply& reply);
std::string_view reasonPhrase(int status);
std::string percentDecoded(std::string_view text, bool plusIsSpace, bool* ok);

// A JSON refusal {"error":code} (and a "message" sentence when given).
ServiceReply jsonError(int status, std::string_view code, std::string_view message = {});

}  // namespace halvo::services
