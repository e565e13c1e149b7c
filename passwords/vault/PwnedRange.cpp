/*
 * Turns passwords into breach counts by hashing each one, asking the transport once per digest
 * prefix and matching the remaining digits locally. PwnedRangeClient::counts hands its work to
 * lookUp, which uses sha1Hex for the digests and suffixes to parse each answer. Both sides of the
 * match are put in upper case, so the string comparison holds whichever case the service answers
 * in.
 */
#include "passwords/vault/PwnedRange.hpp"

#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/crypto/Hash.hpp"

namespace halvo {

namespace {

// Together they make up the 40 hexadecimal digits of a SHA-1: the first 5 are sent, the other 35
// are looked for in the answer.
constexpr std::size_t prefixDigits = 5, suffixDigits = 35;
constexpr std::int64_t httpOK = 200;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The service writes its digests in upper case; a lower-case answer is the same digest.
std::string upperHex(std::string_view hex) {
  std::string out(hex);
  for (auto& c : out)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Copies of the transport and the agent in the frame: the look-up does not lean on the
// client that started it.
platform::Task<platform::Result<PwnedRangeCounts, PwnedRangeError>> lookUp(std::shared_ptr<PwnedRangeTransport> transport,
                                                                          std::string userAgent,
                                                                          std::vector<PwnedRangeEntry> entries) {
  // Tested before the entries, so an empty list without a transport fails too; with one, it sends
  // nothing and gives empty counts.
  if (!transport) co_return std::unexpected(PwnedRangeError::transport("no transport"));
  // Each entry's digest, the prefixes in the order they first appear.
  std::vector<std::string> digests;
  std::vector<std::string> prefixes;
  std::map<std::string, std::map<std::string, std::int64_t>> answered;
  for (const auto& entry : entries) {
    digests.push_back(PwnedRangeClient::sha1Hex(entry.password));
    auto prefix = digests.back().substr(0, prefixDigits);
    // Only the first sight of a prefix inserts its slot and queues a request: digests starting
    // ABCDE, 12345, ABCDE lead to two requests, ABCDE then 12345.
    if (answered.try_emplace(prefix).second) prefixes.push_back(std::move(prefix));
  }
  for (const auto& prefix : prefixes) {
    auto sent = transport->send(PwnedRangeRequest{prefix, userAgent});
    auto answer = co_await std::move(sent);
    // An early return drops the answers already gathered, so a caller gets counts for all its
    // entries or an error, never a part.
    if (!answer) co_return std::unexpected(answer.error());
    if (answer->status != httpOK) co_return std::unexpected(PwnedRangeError::http(answer->status));
    auto read = PwnedRangeClient::suffixes(answer->body);
    if (!read) co_return std::unexpected(read.error());
    answered[prefix] = std::move(*read);
  }
  PwnedRangeCounts counts;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // digests runs parallel to entries, and every prefix has its parsed answer by now. If two
    // entries share a key, the later one's count stands.
    const auto& known = answered[digests[i].substr(0, prefixDigits)];
    auto found = known.find(digests[i].substr(prefixDigits));
    counts[entries[i].key] = found == known.end() ? 0 : found->second;
  }
  co_return counts;
}

}  // namespace

std::string PwnedRangeError::description() const {
  switch (kind) {
    case Case::offline: return "offline (" + text + ")";
    case Case::transport: return "transport failed (" + text + ")";
    case Case::http: return "http " + std::to_string(status);
    case Case::badBody: return "answer did not parse (" + text + ")";
  }
  // Reached only if kind holds a value outside the enumerators.
  return "transport failed (" + text + ")";
}

platform::Task<platform::Result<PwnedRangeCounts, PwnedRangeError>> PwnedRangeClient::counts(
    std::vector<PwnedRangeEntry> entries) const {
  return lookUp(transport, userAgent, std::move(entries));
}

std::string PwnedRangeClient::sha1Hex(const std::string& password) {
  const auto bytes = platform::digest(platform::HashFunction::sha1, platform::bytesOf(password));
  return upperHex(platform::toHex(bytes));
}

platform::Result<std::map<std::string, std::int64_t>, PwnedRangeError> PwnedRangeClient::suffixes(const std::string& body) {
  std::map<std::string, std::int64_t> out;
  std::size_t start = 0, number = 0;
  while (start < body.size()) {
    auto end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    std::string_view line(body.data() + start, end - start);
    start = end + 1;
    // Blank lines are numbered as well, so the number in an error matches the line's place in the
    // body.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const auto colon = line.find(':');
    const auto suffix = line.substr(0, colon == std::string_view::npos ? line.size() : colon);
    const auto count = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    // At most 18 digits keeps the count below the 64-bit limit of about 9.2 * 10^18, so std::stoll
    // cannot throw. A line without a colon has an empty count and fails here.
    bool good = suffix.size() == suffixDigits && !count.empty() && count.size() <= 18;
    for (char c : suffix) good = good && isHexDigit(c);
    for (char c : count) good = good && c >= '0' && c <= '9';
    // One malformed line rejects the whole answer, so a damaged body is not read as zero counts.
    if (!good) return std::unexpected(PwnedRangeError::badBody("line " + std::to_string(number) + " is not SUFFIX:COUNT"));
    // A suffix listed twice keeps its last count.
    out[upperHex(suffix)] = std::stoll(std::string(count));
  }
  return out;
}

}  // namespace halvo
