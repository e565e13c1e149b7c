#pragma once
// Zeruzi Code's Notification events, as its events hook appends them: the time in
// seconds, a blank and the payload. Read back into events; a file grown past its bound
// is cut to its last lines.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.hpp"

namespace halvo {

struct AgentEvent {
  platform::Clock::WallTime ts{};
  std::string message{};
  std::string transcriptPath{};
  bool operator==(const AgentEvent&) const = default;
};

inline constexpr std::size_t eventsFileLimitBytes = 131'072;
inline constexpr std::size_t eventsFileKeptLines = 100;

namespace AgentEvents {
std::optional<AgentEvent> parseLine(std::string_view line);
std::string tidyMessage(std::string_view message);
// Every event of the file in file order; the file is cut to its last 100 lines when it
// holds more than 131,072 bytes.
std::vector<AgentEvent> read(const std::filesystem::path& file);
}  // namespace AgentEvents

}  // namespace halvo
