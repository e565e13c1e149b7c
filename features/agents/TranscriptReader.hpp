#pragma once
// The agents' transcripts are JSON lines other programs keep appending to, some of them
// many megabytes long. One reader follows them: each call takes only the complete lines
// written since the last one, and the first read of a large file takes its first line and
// its tail instead of the whole history.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.hpp"

namespace halvo {

// One listed transcript.
struct TranscriptFile {
  std::filesystem::path path{};
  platform::Clock::WallTime modified{};
  std::uint64_t size = 0;  // bytes, when listed
  bool operator==(const TranscriptFile&) const = default;
};

inline constexpr std::uint64_t transcriptReadLimitBytes = 2'097'152;  // the tail read on a first meeting
inline constexpr std::uint64_t transcriptHeadBytes = 1'048'576;       // searched for the first line then
inline constexpr std::size_t clipLineCharacters = 70;                  // user-perceived characters

struct TranscriptLines {
  // Present: apply them in order, then store `offset`. Absent: change nothing.
  std::optional<std::vector<std::string>> lines{};
  std::uint64_t offset = 0;
};

// The complete lines after `offset`; `size` (from the listing) only decides whether a
// first read (offset 0) takes the tail of a file over `limit`. Never throws; an
// unopenable file gives nothing, bad UTF-8 becomes U+FFFD.
TranscriptLines readNewLines(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t size,
                             std::uint64_t limit = transcriptReadLimitBytes);

// One line for actions and steps: line feeds to blanks, trimmed of blanks and tabs, at
// most 70 characters and then "…".
std::string clipLine(std::string_view text);

}  // namespace halvo
