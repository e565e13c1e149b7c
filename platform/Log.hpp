#pragma once
// The system-log stand-in. Every line has the house form
// "Halvo <Area>: <what happened> (<why>)" and goes to stderr and to every registered
// sink (the in-memory log ring is one); debug lines go nowhere. Never log a secret.
#include <functional>
#include <string>
#include <string_view>

#include "platform/Signal.hpp"

namespace halvo::platform {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view toString(LogLevel level);

// A name from the outside world inside a log line or message: between ‹ and ›, with a ‹
// or › inside it written as < or >, so the log ring and the diagnostics can redact it.
std::string quotedName(std::string_view name);

class Log {
 public:
  using Sink = std::function<void(LogLevel, std::string_view line)>;

  // Writes "Halvo <area>: <message>".
  static void write(LogLevel level, std::string_view area, std::string_view message);
  static void debug(std::string_view area, std::string_view message) { write(LogLevel::debug, area, message); }
  static void info(std::string_view area, std::string_view message) { write(LogLevel::info, area, message); }
  static void notice(std::string_view area, std::string_view message) { write(LogLevel::notice, area, message); }
  static void error(std::string_view area, std::string_view message) { write(LogLevel::error, area, message); }
  static void fault(std::string_view area, std::string_view message) { write(LogLevel::fault, area, message); }

  // Writes a line that is already whole ("Halvo: launched ...", "Halvo Drop: ...").
  static void writeLine(LogLevel level, std::string_view line);
  static void line(std::string_view line) { writeLine(LogLevel::notice, line); }

  static std::string format(std::string_view area, std::string_view message);

  [[nodiscard]] static Subscription addSink(Sink sink);

  // Tests turn the stderr copy off to keep their output readable.
  static void setStderr(bool on);
  // With the header on, stderr lines start as the system log's copies do:
  // "yyyy-MM-dd HH:mm:ss.SSS halvo[<pid>:<0xtid>] " (the log ring parses that).
  static void setStderrHeader(bool on);
};

}  // namespace halvo::platform
