/*
 * Turns the lines the Notification hook appends into events and keeps their file from growing
 * without end. read takes the file whole, cuts it down when it is past the size bound, and hands
 * the lines one by one to parseLine, which checks the time and the payload and passes the message
 * through tidyMessage. A line that does not parse is dropped silently, and a file that cannot be
 * read gives an empty list.
 */
#include "features/agents/AgentEvents.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/DurableFile.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace AgentEvents {

namespace {
// In nanoseconds 9e9 s is 9e18, just under the 9.22e18 a signed 64-bit count holds, so the cast in
// parseLine cannot overflow.
constexpr double maxSeconds = 9e9;  // the clock counts nanoseconds from 1970

}  // namespace

std::string tidyMessage(std::string_view message) {
  std::string t(platform::trimmed(message));
  if (t.size() >= 7) {
    std::string head = t.substr(0, 7);
    head = platform::asciiLowered(head);
    if (head == "zeruzi ") {
      t = t.substr(7);
      if (!t.empty()) {
        // The first letter in any script: "zeruzi été" reads "Été".
        std::size_t first = 1;
        while (first < t.size() && (static_cast<unsigned char>(t[first]) & 0xC0) == 0x80) ++first;
        t = platform::uppercased(std::string_view(t).substr(0, first)) + t.substr(first);
      }
    }
  }
  return t;
}

std::optional<AgentEvent> parseLine(std::string_view line) {
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos || blank == 0) return std::nullopt;
  const std::string stamp(line.substr(0, blank));
  // Digits and dots alone keep out forms strtod would take, such as "-1", "1e5", "inf" and "0x10";
  // the end check below then refuses "1.2.3", of which strtod reads just "1.2".
  for (char c : stamp)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(stamp.c_str(), &end);
  if (end != stamp.c_str() + stamp.size() || !std::isfinite(seconds) || seconds >= maxSeconds) return std::nullopt;
  const auto body = line.substr(blank + 1);
  auto o = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (!o.is_object()) return std::nullopt;
  auto tp = o.find("transcript_path");
  if (tp == o.end() || !tp->is_string() || tp->get_ref<const std::string&>().empty()) return std::nullopt;
  auto m = o.find("message");
  AgentEvent e;
  e.ts = platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(seconds)));
  e.transcriptPath = tp->get<std::string>();
  e.message = tidyMessage(m != o.end() && m->is_string() ? m->get_ref<const std::string&>() : "Waiting for your input");
  return e;
}

std::vector<AgentEvent> read(const std::filesystem::path& file) {
  auto bytes = platform::readFile(file);
  if (!bytes) return {};
  const std::string text(bytes->begin(), bytes->end());
  if (!platform::isValidUTF8(text)) return {};
  std::vector<std::string_view> lines;
  for (std::size_t i = 0; i < text.size();) {
    auto j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    if (j > i) lines.emplace_back(text.data() + i, j - i);
    i = j + 1;
  }
  // The views in lines point into text, not the file, so this call still returns the events of
  // lines cut here. With 250 lines the copy starts at index 150.
  if (text.size() > eventsFileLimitBytes) {
    std::string kept;
    for (std::size_t k = lines.size() > eventsFileKeptLines ? lines.size() - eventsFileKeptLines : 0; k < lines.size(); ++k)
      kept.append(lines[k]).push_back('\n');
    (void)platform::writeDurably(file, platform::ByteView(reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size()));
  }
  std::vector<AgentEvent> out;
  for (auto l : lines)
    if (auto e = parseLine(l)) out.push_back(std::move(*e));
  return out;
}

}  // namespace AgentEvents

}  // namespace halvo
