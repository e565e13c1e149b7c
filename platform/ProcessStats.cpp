#include "platform/ProcessStats.hpp"

#include <algorithm>
#include <sstream>
#include <string>

#include "platform/IntegerText.hpp"

namespace halvo::platform {

std::optional<CpuTicks> cpuTicks(std::string_view procStat) {
  std::istringstream in{std::string(procStat)};
  std::string label;
  if (!(in >> label) || label != "cpu") return std::nullopt;
  std::uint64_t v[8] = {};
  for (auto& x : v)
    if (!(in >> x)) return std::nullopt;
  const std::uint64_t idle = v[3] + v[4];
  CpuTicks t;
  for (auto x : v) t.total += x;
  t.busy = t.total - idle;
  return t;
}

std::optional<double> cpuLoad(const CpuTicks& before, const CpuTicks& after) {
  if (after.total <= before.total) return std::nullopt;
  // Idle ticks can fall back (a CPU's iowait is not monotonic), so the share is held to 0...1.
  const double busy = static_cast<double>(after.busy) - static_cast<double>(before.busy);
  return std::clamp(busy / static_cast<double>(after.total - before.total), 0.0, 1.0);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> memoryInUse(std::string_view meminfo) {
  std::istringstream in{std::string(meminfo)};
  std::string key;
  std::uint64_t value = 0;
  std::optional<std::uint64_t> total, available;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    if (!(l >> key >> value)) continue;
    if (key == "MemTotal:") total = value * 1024;
    else if (key == "MemAvailable:") available = value * 1024;
  }
  if (!total || !available || *available > *total) return std::nullopt;
  return std::pair{*total, *total - *available};
}

std::optional<std::uint64_t> processStartTicks(std::string_view pidStat) {
  // The name in parentheses may hold spaces and parentheses: fields count from the last ")".
  const auto close = pidStat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::istringstream fields{std::string(pidStat.substr(close + 1))};
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return std::nullopt;
  const auto v = readInteger<std::uint64_t>(field);
  if (!v) return std::nullopt;
  return *v;
}

std::optional<std::uint64_t> processPssBytes(std::string_view smapsRollup) {
  std::istringstream in{std::string(smapsRollup)};
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    std::uint64_t kb = 0;
    std::string unit;
    if (!(fields >> kb >> unit) || unit != "kB") return std::nullopt;
    return kb * 1024;
  }
  return std::nullopt;
}

std::optional<unsigned> processRealUid(std::string_view pidStatus) {
  std::istringstream in{std::string(pidStatus)};
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    long long uid = -1;
    if (!(fields >> uid) || uid < 0) return std::nullopt;
    return unsigned(uid);
  }
  return std::nullopt;
}

}  // namespace halvo::platform
