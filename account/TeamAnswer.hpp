#pragma once
// Reading the team endpoint's answer into a team configuration, defensively: an entry that
// cannot be used is dropped with one problem text, only a broken frame refuses the whole
// answer. Also the configuration's coded form for the cache file.
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "account/TeamRules.hpp"

namespace halvo {

namespace TeamAnswer {

// The identifier form of one value: a trimmed non-empty string, or a number's decimal text.
std::optional<std::string> idText(const nlohmann::json* value);
// Milliseconds since 1970 (above 0), or an internet date-time with or without fractions.
std::optional<platform::Clock::WallTime> readDate(const nlohmann::json* value);
std::optional<TeamRule> readRule(const nlohmann::json& value, std::vector<std::string>& problems);
std::optional<TeamNotice> readNotice(const nlohmann::json& value, std::vector<std::string>& problems);
std::optional<TeamHost> readHost(const nlohmann::json& value, std::vector<std::string>& problems);

// A team answer larger than this is refused whole.
inline constexpr std::size_t kMaxBytes = 1024 * 1024;
inline constexpr std::size_t kPatternMaxChars = 1000;
inline constexpr std::size_t kNoticeMaxChars = 280;
inline constexpr std::size_t kHostMaxChars = 253;

struct NoTeam {
  std::optional<std::string> etag;
  bool operator==(const NoTeam&) const = default;
};
struct Team {
  TeamConfig config;
  std::optional<std::string> etag;
  bool operator==(const Team&) const = default;
};
using Parsed = std::variant<NoTeam, Team>;

// None when the answer is unreadable; `problems` gets one text per dropped entry.
std::optional<Parsed> parse(std::string_view body, std::vector<std::string>& problems);

// The coded form: "orderId", "name", "role", "rules", "notices", "hosts", "logEnabled".
// Points in time as seconds since 2001-01-01 UTC. Decoding fails whole on a missing key or
// an unknown raw value; no answer validation applies.
nlohmann::json encodeConfig(const TeamConfig& config);
std::optional<TeamConfig> decodeConfig(const nlohmann::json& coded);

// Seconds since 2001-01-01 00:00:00 UTC, the cache's time coding.
double referenceSeconds(platform::Clock::WallTime t);
platform::Clock::WallTime fromReferenceSeconds(double seconds);

}  // namespace TeamAnswer

}  // namespace halvo
