#include "platform/Log.hpp"

#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace halvo::platform {

namespace {
std::atomic<bool> toStderr{true};
std::atomic<bool> toSyslog{false};
std::atomic<int> minimum{static_cast<int>(LogLevel::info)};
std::mutex stderrMutex;

Signal<LogLevel, std::string_view>& sinks() {
  static Signal<LogLevel, std::string_view> s;
  return s;
}

int syslogPriority(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
  }
  return LOG_INFO;
}
}  // namespace

std::string_view toString(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
  }
  return "info";
}

std::string Log::format(std::string_view area, std::string_view message) {
  std::string line = "Halvo ";
  line += area;
  line += ": ";
  line += message;
  return line;
}

void Log::write(LogLevel level, std::string_view area, std::string_view message) {
  if (static_cast<int>(level) < minimum.load()) return;
  const std::string line = format(area, message);
  if (toStderr.load()) {
    std::lock_guard lock(stderrMutex);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  if (toSyslog.load()) ::syslog(syslogPriority(level), "%s", line.c_str());
  sinks().emit(level, line);
}

Subscription Log::addSink(Sink sink) { return sinks().connect(std::move(sink)); }
void Log::setStderr(bool on) { toStderr = on; }
void Log::setSyslog(bool on) { toSyslog = on; }
void Log::setMinimumLevel(LogLevel level) { minimum = static_cast<int>(level); }

}  // namespace halvo::platform
