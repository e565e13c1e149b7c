#pragma once
// The agents' usage windows: the status-line bridge's readings of Zeruzi Code's
// 5-hour and 7-day windows, their log lines, the short history of 5-hour readings that
// gives the pace of use, and the warnings: a 7-day window at 85 % or a pace that runs
// the 5-hour window out within the hour, each once per window, across relaunches.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.hpp"

namespace halvo {

using QuotaDate = platform::Clock::WallTime;

namespace UsageBridge {
struct Window {
  int percent = 0;
  QuotaDate resetsAt{};
  bool operator==(const Window&) const = default;
};
struct Limits {
  std::optional<Window> fiveHour{};
  std::optional<Window> sevenDay{};
  bool isEmpty() const { return !fiveHour && !sevenDay; }
  bool operator==(const Limits&) const = default;
};
}  // namespace UsageBridge

enum class QuotaSource { zeruzi, codex };
std::string_view displayName(QuotaSource source);  // "Zeruzi", "Codex"
std::string_view rawValue(QuotaSource source);     // "zeruzi", "codex"

struct QuotaReading {
  enum class Kind { fresh, stale, malformed, noLimitData, allReset, missing };
  Kind kind = Kind::missing;
  UsageBridge::Limits limits{};  // fresh
  double age = 0;                // stale, seconds
  std::string path{};
  std::string reason{};          // malformed
  std::string logKey() const;
  bool operator==(const QuotaReading&) const = default;
};

namespace UsageBridge {
// Reads "rate-limits.json"; 1,800 s or older is stale.
QuotaReading read(const std::filesystem::path& file, QuotaDate now);
// One window of the file's text (a JSON object's member), or none.
std::optional<Window> windowFromJson(const std::string& json, QuotaDate now);
}  // namespace UsageBridge

class QuotaLog {
 public:
  explicit QuotaLog(std::function<void(const std::string&)> write) : write_(std::move(write)) {}
  bool note(const QuotaReading& reading, QuotaSource source);
  static std::string line(const QuotaReading& reading, QuotaSource source);
  static std::string summary(const UsageBridge::Limits& limits);

 private:
  std::map<QuotaSource, std::string> said_;
  std::function<void(const std::string&)> write_;
};

struct QuotaWarning {
  enum class Kind { weekly, pace };
  QuotaSource source = QuotaSource::zeruzi;
  Kind kind = Kind::weekly;
  int percent = 0;
  QuotaDate resetsAt{};
  std::optional<double> secondsLeft{};
  std::optional<double> paceSpan{};

  std::string key() const;  // "zeruzi.weekly" ...
  std::string shortText() const;
  std::string title() const;
  std::string detail() const;  // in the local time zone
  // The same with the reset time in the caller's words: `when` writes a time, with its
  // abbreviated weekday when asked (the weekly limit's reset).
  std::string detail(const std::function<std::string(QuotaDate, bool withWeekday)>& when) const;
  std::string logLine() const;
  static std::string durationText(const std::string& prefix, double seconds);
  bool operator==(const QuotaWarning&) const = default;
};

struct QuotaWatch {
  struct Sample {
    QuotaDate at{};
    int percent = 0;
    QuotaDate resetsAt{};
    bool operator==(const Sample&) const = default;
  };
  std::map<std::string, QuotaDate> warned{};
  std::map<QuotaSource, std::vector<Sample>> samples{};

  struct Estimate {
    double secondsLeft = 0;
    double span = 0;
  };
  static std::optional<Estimate> paceEstimate(const std::vector<Sample>& samples, int percent, QuotaDate now);
  std::vector<QuotaWarning> step(const std::optional<UsageBridge::Limits>& limits, QuotaSource source, QuotaDate now);
  bool operator==(const QuotaWatch&) const = default;
};

class QuotaWarner {
 public:
  enum class Gate { on, switchedOff, notWatched };
  struct Seams {
    std::function<bool()> enabled;
    std::function<bool(QuotaSource)> watches;
    std::function<QuotaDate()> now;
    std::function<void(const std::string&)> log;
    // The stored warned map: key → until, seconds since 1970 (none when not stored as such).
    std::function<std::optional<std::map<std::string, double>>()> loadWarned;
    std::function<void(const std::map<std::string, double>&)> saveWarned;
    std::function<void(const QuotaWarning&)> post;
  };
  explicit QuotaWarner(Seams seams);
  void update(const std::optional<UsageBridge::Limits>& limits, QuotaSource source);
  Gate gate(QuotaSource source) const;
  static std::string gateLine(Gate gate, QuotaSource source);
  const QuotaWatch& watch() const { return watch_; }

 private:
  Seams seams_;
  QuotaWatch watch_;
  std::map<QuotaSource, Gate> saidGate_;
};

}  // namespace halvo
