#pragma once
// The system monitor's readings as the views show them: byte counts, percents, cores,
// network rates and chart scales, and the per-interface counters of /proc/net/dev with
// the rates between two of their readings.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvo::controls::SystemReadings {

inline constexpr std::size_t kHistory = 32;      // samples each history keeps
inline constexpr double kSampleSeconds = 2.0;    // between samples while watched
inline constexpr double kSampleToleranceSeconds = 0.5;  // how late a sample may come, so wake-ups coalesce
inline constexpr double kChartFloorPercent = 60;  // the least a chart's top reaches

struct Rate {
  std::string value, unit;  // "999" "KB/s", "1.0" "MB/s"
  bool operator==(const Rate&) const = default;
};
struct Share {
  std::string value, rest;  // "8.2" and "of 16 GB"
  bool operator==(const Share&) const = default;
};

// Memory counts in binary units, file sizes in decimal ones.
enum class CountStyle { memory, file };
// One count in MB, GB or TB: one decimal below 10 (dropped when it is 0), none above,
// written with the given decimal separator (the views give the user's number format's).
std::string byteCount(std::int64_t bytes, CountStyle style, std::string_view decimalSeparator);
// "8.2 of 16 GB", or "900 MB of 16 GB" when the units differ; negatives count as 0.
std::string usageText(std::int64_t used, std::int64_t total, CountStyle style, std::string_view decimalSeparator);
Share share(const std::string& usage);
// "42%"; none for none or not a number; capped at 100 %, negatives "0%".
std::optional<std::string> percentText(std::optional<double> fraction);
std::string coresText(int count);
// KiB per second: whole "KB/s" below 1000, then MiB with one decimal below 10, written
// with the given decimal separator (the views give the user's number format's).
Rate rate(double kibPerSecond, std::string_view decimalSeparator);
// The top of a chart of fractions, in percent: the largest value rounded up, at least 60.
double chartTop(const std::vector<double>& values);
std::vector<std::pair<double, double>> chartPoints(const std::vector<double>& values, double width, double height,
                                                   double top);
// Appends and drops the oldest beyond kHistory.
void appendCapped(std::vector<double>& history, double value);

// Received and sent bytes per interface, the loopback left out; lines that do not read
// as counters are skipped.
using Counters = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;
Counters interfaceCounters(const std::string& netDev);
// KiB per second down and up between two readings `seconds` apart; a counter that went
// back (reset, wrapped) or an interface new since adds nothing. None when no time passed.
std::optional<std::pair<double, double>> rates(const Counters& before, const Counters& after, double seconds);

}  // namespace halvo::controls::SystemReadings
