#pragma once
// The client of a password-breach range service: it asks which passwords occur in known
// breaches without sending them. Only the first 5 hexadecimal digits of each password's
// SHA-1 leave; the service answers every suffix it knows under that prefix with its count,
// and the client finds each password's own suffix among them here.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Result.hpp"
#include "platform/Task.hpp"

namespace halvo {

struct PwnedRangeError {
  enum class Case { offline, transport, http, badBody };
  Case kind = Case::transport;
  std::string text;         // offline, transport, badBody: why
  std::int64_t status = 0;  // http: the status the service answered instead of success

  static PwnedRangeError offline(std::string why) { return {Case::offline, std::move(why), 0}; }
  static PwnedRangeError transport(std::string why) { return {Case::transport, std::move(why), 0}; }
  static PwnedRangeError http(std::int64_t status) { return {Case::http, {}, status}; }
  static PwnedRangeError badBody(std::string why) { return {Case::badBody, std::move(why), 0}; }

  // For the log: "offline (no network)", "http 503".
  std::string description() const;
  bool operator==(const PwnedRangeError&) const = default;
};

// One request to the service: the prefix and the agent that asks.
struct PwnedRangeRequest {
  std::string prefix;  // 5 upper-case hexadecimal digits
  std::string userAgent;
  bool operator==(const PwnedRangeRequest&) const = default;
};

// What the service answered: its status and, on success, lines of "SUFFIX:COUNT".
struct PwnedRangeAnswer {
  std::int64_t status = 0;
  std::string body;
};

// The means by which a request reaches the service (a network client, or an in-memory
// one in tests). It reports the offline and transport failures itself; a status that is
// not success is the client's to judge.
class PwnedRangeTransport {
 public:
  virtual ~PwnedRangeTransport() = default;
  virtual platform::Task<platform::Result<PwnedRangeAnswer, PwnedRangeError>> send(PwnedRangeRequest request) = 0;
};

// A password to look up, under a key of the caller's (a login's identifier): the key, not
// the password, names it in the result.
struct PwnedRangeEntry {
  std::string key;
  std::string password;
};

// Key -> how many times the password occurs in known breaches (0: not known).
using PwnedRangeCounts = std::map<std::string, std::int64_t>;

struct PwnedRangeClient {
  std::shared_ptr<PwnedRangeTransport> transport;
  std::string userAgent;

  // One request per distinct prefix, in the order the prefixes first appear; the first
  // failure ends the look-up with it.
  platform::Task<platform::Result<PwnedRangeCounts, PwnedRangeError>> counts(std::vector<PwnedRangeEntry> entries) const;

  // The password's SHA-1 in upper-case hexadecimal (40 digits).
  static std::string sha1Hex(const std::string& password);
  // The counts an answer gives for its prefix, by the 35 upper-case digits after it.
  static platform::Result<std::map<std::string, std::int64_t>, PwnedRangeError> suffixes(const std::string& body);
};

}  // namespace halvo
