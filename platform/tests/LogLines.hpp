#pragma once
// Collects the log lines written while it lives, and keeps them off stderr meanwhile.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Log.hpp"

namespace halvo::platform::testing {

struct LogLines {
  std::vector<std::string> lines;
  Subscription sub = Log::addSink([this](LogLevel, std::string_view line) { lines.emplace_back(line); });
  LogLines() { Log::setStderr(false); }
  ~LogLines() { Log::setStderr(true); }
  bool mention(std::string_view text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace halvo::platform::testing
