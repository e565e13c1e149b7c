/*
 * Registers a log sink that appends each line to a vector, turns stderr output off, and counts
 * lines by the text they contain.
 */
#pragma once
// Collects the whole log lines a test provokes.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/Log.hpp"

namespace halvo::pagertest {

struct LogLines {
  std::vector<std::string> lines;
  // Declared after lines, so the vector is built before the sink can append.
  platform::Subscription sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) {
    lines.emplace_back(l);
  });
  LogLines() { platform::Log::setStderr(false); }
  int count(const std::string& part) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
};

}  // namespace halvo::pagertest
