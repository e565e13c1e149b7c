/*
 * Sends log lines to stderr and to the registered sinks. The area calls compose their line and
 * join writeLine, which drops low levels, prints if stderr is on, then emits to the sinks on the
 * calling thread. The two switches are atomic, so they can be flipped while other threads log.
 */
#include "platform/Log.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace halvo::platform {

namespace {
std::atomic<bool> toStderr{true};
std::atomic<bool> stderrHeader{false};
// Lines below this level go nowhere, sinks included.
constexpr LogLevel kLowestLoggedLevel = LogLevel::info;
std::mutex stderrMutex;

// Built on first use, so code that logs or adds a sink during static initialisation finds it
// ready.
Signal<LogLevel, std::string_view>& sinks() {
  static Signal<LogLevel, std::string_view> s;
  return s;
}

std::string header() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // Rounding down keeps the remainder between 0 and 999 milliseconds.
  const auto secs = floor<seconds>(now);
  const auto millis = duration_cast<milliseconds>(now - secs).count();
  const std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d halvo[%d:0x%lx] ",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(millis), static_cast<int>(::getpid()),
                static_cast<long>(::syscall(SYS_gettid)));
  return buf;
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

std::string quotedName(std::string_view name) {
  std::string out = "\u2039";
  for (std::size_t i = 0; i < name.size();) {
    if (name.substr(i).starts_with("\u2039")) {
      out += '<';
      // Each mark is three bytes in UTF-8 and is skipped whole: a‹b comes out as ‹a<b›.
      i += 3;
    } else if (name.substr(i).starts_with("\u203A")) {
      out += '>';
      i += 3;
    } else {
      out += name[i++];
    }
  }
  return out + "\u203A";
}

std::string Log::format(std::string_view area, std::string_view message) {
  std::string line = "Halvo ";
  line += area;
  line += ": ";
  line += message;
  return line;
}

void Log::write(LogLevel level, std::string_view area, std::string_view message) {
  // Tested here too, so a dropped line is never composed.
  if (level < kLowestLoggedLevel) return;
  writeLine(level, format(area, message));
}

void Log::writeLine(LogLevel level, std::string_view text) {
  if (level < kLowestLoggedLevel) return;
  const std::string line(text);
  if (toStderr.load()) {
    const std::string prefix = stderrHeader.load() ? header() : std::string();
    std::lock_guard lock(stderrMutex);
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), line.c_str());
  }
  // The stderr lock has ended by now, so a sink may itself log without deadlocking on it. Sinks
  // get the line without the header.
  sinks().emit(level, line);
}

Subscription Log::addSink(Sink sink) { return sinks().connect(std::move(sink)); }
void Log::setStderr(bool on) { toStderr = on; }
void Log::setStderrHeader(bool on) { stderrHeader = on; }

}  // namespace halvo::platform
