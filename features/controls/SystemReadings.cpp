/*
 * Turns raw system readings into display text, chart coordinates and network rates, keeping no
 * state between calls. Byte counts pass through byteCount into usageText, whose sentence share can
 * split again. Two results of interfaceCounters give rates, and either of those figures fits rate
 * for its text. For charts, appendCapped trims the caller's history and chartPoints scales values
 * by a top such as chartTop gives.
 */
#include "features/controls/SystemReadings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>


namespace halvo::controls::SystemReadings {

std::string byteCount(std::int64_t bytes, CountStyle style, std::string_view decimalSeparator) {
  const double base = style == CountStyle::memory ? 1024.0 : 1000.0;
  // MB is the smallest unit, so 40,000 bytes come out as "0 MB".
  double v = double(std::max<std::int64_t>(bytes, 0)) / (base * base);
  const char* unit = "MB";
  if (v >= base) {
    v /= base;
    unit = "GB";
  }
  if (v >= base) {
    v /= base;
    unit = "TB";
  }
  char buf[32];
  // A decimal shows only when the two roundings differ: 8.2 gives 8.2 against 8 and keeps it,
  // while 9.97 gives 10 both ways and prints "10", not "10.0".
  if (v < 10 && std::round(v * 10) / 10 != std::round(v)) std::snprintf(buf, sizeof buf, "%.1f %s", v, unit);
  else std::snprintf(buf, sizeof buf, "%.0f %s", std::round(v), unit);
  std::string out = buf;
  if (const auto point = out.find('.'); point != std::string::npos) out.replace(point, 1, decimalSeparator);
  return out;
}

std::string usageText(std::int64_t used, std::int64_t total, CountStyle style, std::string_view decimalSeparator) {
  std::string u = byteCount(used, style, decimalSeparator);
  const std::string t = byteCount(total, style, decimalSeparator);
  // The unit keeps its leading space, so cutting " GB" off "8.2 GB" leaves no trailing blank.
  std::string unit(1, ' ');
  unit.append(t, t.rfind(' ') + 1);
  if (u.size() > unit.size() && u.compare(u.size() - unit.size(), unit.size(), unit) == 0) u.resize(u.size() - unit.size());
  u += " of ";
  u += t;
  return u;
}

Share share(const std::string& usage) {
  const auto at = usage.find(" of ");
  if (at == std::string::npos) return {usage, ""};
  std::string rest = "of ";
  rest += usage.substr(at + 4);
  return {usage.substr(0, at), rest};
}

std::optional<std::string> percentText(std::optional<double> fraction) {
  if (!fraction || !std::isfinite(*fraction)) return std::nullopt;
  if (*fraction < 0) return std::string("0%");
  // Capping before the cast keeps a huge fraction within long's range.
  return std::to_string(long(std::round(std::min(*fraction, 1.0) * 100))) + "%";
}

std::string coresText(int count) {
  if (count == 1) return "1 core";
  return std::to_string(std::max(count, 0)) + " cores";
}

Rate rate(double kib, std::string_view decimalSeparator) {
  if (!std::isfinite(kib) || kib < 0) kib = 0;
  if (kib < 1000) return {std::to_string(long(std::round(kib))), "KB/s"};
  const double mb = kib / 1024;
  char buf[32];
  // The switch comes at 1000 but the divisor is 1024, so 1000 KiB/s is 0.977 and prints as "1.0".
  std::snprintf(buf, sizeof buf, mb < 10 ? "%.1f" : "%.0f", mb);
  std::string value = buf;
  if (const auto point = value.find('.'); point != std::string::npos) value.replace(point, 1, decimalSeparator);
  return {value, "MB/s"};
}

double chartTop(const std::vector<double>& values) {
  double top = kChartFloorPercent;
  for (double v : values)
    if (std::isfinite(v)) top = std::max(top, std::ceil(v * 100));
  return top;
}

std::vector<std::pair<double, double>> chartPoints(const std::vector<double>& values, double width, double height,
                                                   double top) {
  std::vector<std::pair<double, double>> out;
  if (values.size() < 2 || !(width > 0) || !(height > 0) || !(top > 0)) return out;
  // Counts the gaps, not the points, so the first point lands on x 0 and the last on the full
  // width.
  const double n = double(values.size() - 1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A non-finite sample is drawn as 0 rather than dropped, so the others keep their x. With y
    // growing downwards, 0.3 at height 30 and top 60 lands on 15.
    const double v = std::isfinite(values[i]) ? std::clamp(values[i], 0.0, 1.0) : 0.0;
    out.emplace_back(width / n * double(i), height - height * (v * 100 / top));
  }
  return out;
}

void appendCapped(std::vector<double>& history, double value) {
  history.push_back(value);
  if (history.size() > kHistory) history.erase(history.begin(), history.end() - std::ptrdiff_t(kHistory));
}

Counters interfaceCounters(const std::string& netDev) {
  Counters out;
  std::istringstream in(netDev);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    // The heading lines of /proc/net/dev hold no colon and end here.
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(" \t"));
    if (name.empty() || name == "lo") continue;
    std::istringstream fields(line.substr(colon + 1));
    std::uint64_t v[9] = {};
    bool ok = true;
    for (auto& f : v)
      if (!(fields >> f)) ok = false;
    // Received bytes come first, sent bytes ninth.
    if (ok) out[name] = {v[0], v[8]};
  }
  return out;
}

std::optional<std::pair<double, double>> rates(const Counters& before, const Counters& after, double seconds) {
  if (!(seconds > 0)) return std::nullopt;
  double down = 0, up = 0;
  for (const auto& [name, now] : after) {
    auto it = before.find(name);
    if (it == before.end()) continue;
    // Compared before subtracting, because the unsigned difference of a counter that went back
    // would wrap to a huge number.
    if (now.first >= it->second.first) down += double(now.first - it->second.first);
    if (now.second >= it->second.second) up += double(now.second - it->second.second);
  }
  return std::pair{down / seconds / 1024, up / seconds / 1024};
}

}  // namespace halvo::controls::SystemReadings
