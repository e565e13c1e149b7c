#pragma once
// Codex's usage windows, read from the newest session file under ~/.codex/sessions: the
// newest token_count event that carries rate limits becomes one reading of the Codex
// source. Nothing here throws or logs; every failure is a reading.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "features/agents/Quota.hpp"

namespace halvo {

namespace CodexLimits {

inline constexpr int dayFoldersSearched = 8;             // today and the 7 days before
inline constexpr double staleSeconds = 1'800;
inline constexpr std::uint64_t tailBytes = 1'048'576;
inline constexpr double shortWindowMinutes[2] = {240, 360};    // the 5-hour window, both ends included
inline constexpr double longWindowMinutes[2] = {9'000, 11'000};  // the 7-day window

struct Parsed {
  struct Unrecognised {
    std::string reason{};
    bool operator==(const Unrecognised&) const = default;
  };
  struct AllReset {
    bool operator==(const AllReset&) const = default;
  };
  std::variant<UsageBridge::Limits, Unrecognised, AllReset> value;
  bool operator==(const Parsed&) const = default;
};

// The reading of a session file's text.
QuotaReading reading(const std::string& text, const std::string& path, QuotaDate modified, QuotaDate now);
// One "rate_limits" object as JSON text; a text that is no object is unrecognised.
Parsed parse(const std::string& rateLimitsJson, QuotaDate eventAt, QuotaDate now);

}  // namespace CodexLimits

class CodexLimitsReader {
 public:
  using Dir = std::function<std::filesystem::path()>;
  explicit CodexLimitsReader(Dir dir) : dir_(std::move(dir)) {}

  // Callers must not overlap calls: the cache has no lock.
  QuotaReading read(QuotaDate now);

  struct Newest {
    std::filesystem::path path{};
    QuotaDate modified{};
  };
  // The newest "jsonl" file of the day folders of `now` and the seven days before (local calendar).
  static std::optional<Newest> newestSession(const std::filesystem::path& sessions, QuotaDate now);
  // The file's last `maxBytes` as UTF-8 (bad sequences replaced), its cut first line dropped.
  static std::optional<std::string> readTail(const std::filesystem::path& file, std::uint64_t maxBytes);

 private:
  struct Cached {
    std::string path{};
    std::int64_t size = 0;
    QuotaDate modified{};
    std::string text{};
  };
  Dir dir_;
  std::optional<Cached> cached_;
};

}  // namespace halvo
