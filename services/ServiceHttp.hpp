#pragma once
// One HTTP/1.1 request as the services' listener hands it to the routes, and the answer they
// give back. The listener (libmicrohttpd) reads the bytes; this is only what the routes see.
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
inline constexpr std::size_t kMaxFormBodyBytes = 16 * 1024;          // a sign-in's or sign-up's form, no session needed, bytes
inline constexpr std::size_t kMaxReviewBodyBytes = 64 * 1024;        // a review, sent without a session, bytes
inline constexpr std::size_t kMaxStrayBodyBytes = 4 * 1024;          // a body sent to a route that takes none, bytes
// A Cloud commit names every file of its item in its sealed folder list: room for the most
// files an item holds (100,000) at up to 320 bytes each, with its JSON around it.
inline constexpr std::size_t kMaxCloudCommitBodyBytes = 32 * 1024 * 1024;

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
  // The local user the client's connection belongs to (the listener asks the kernel);
  // none when it does not say, or for a request a test builds.
  std::optional<std::uint32_t> peerUser;
  // Set by the listener: a kept file put here is sent as the answer's body straight from
  // the file, the answer's own body left empty.
  std::shared_ptr<const ServiceKeptFile>* sendsFile = nullptr;
  // Taken by the listener as a large body arrived: its SHA-256, and a file holding it in
  // the listener's spool folder, which a route may move to keep (removed after the answer).
  // A route that keeps files (takesBodyFile) gets such a body in the file alone, `body`
  // left empty; every other route gets it read back into `body` as well.
  std::vector<std::uint8_t> bodySha256;
  std::filesystem::path bodyFile;
  std::size_t bodyFileBytes = 0;
  // The body's length, wherever it is.
  std::size_t bodySize() const { return bodyFile.empty() || !body.empty() ? body.size() : bodyFileBytes; }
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

// Who may send a body to a route: no one (a route that takes none), anyone (a sign-in's
// small form, a review), or only a session.
enum class BodyTaker { none, anyone, session };
BodyTaker bodyTakerFor(std::string_view method, std::string_view path);
// The body limit a route's method and path get: uploads of file parts get kMaxUploadBodyBytes,
// a route without a session's form its small limit, one that takes no body kMaxStrayBodyBytes.
std::size_t bodyLimitFor(std::string_view method, std::string_view path);
// The routes that keep an upload's bytes as a file (Drop chunks, Cloud parts): their large
// bodies stay in the spool's file, never read into memory.
bool takesBodyFile(std::string_view method, std::string_view path);

std::string percentDecoded(std::string_view text, bool plusIsSpace, bool* ok);

// Text made safe inside an HTML page's text or a quoted attribute.
std::string htmlEscaped(std::string_view text);

// A JSON refusal {"error":code} (and a "message" sentence when given).
ServiceReply jsonError(int status, std::string_view code, std::string_view message = {});

}  // namespace halvo::services
