#pragma once
// The meetings Halvo keeps on its own when no calendar takes them, and their file
// "meetings.json": a compact JSON array, starts in seconds since 2001, slashes escaped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.hpp"
#include "platform/Uuid.hpp"
#include "platform/Clock.hpp"

namespace halvo {

struct ManualMeeting {
  platform::Uuid id;
  std::string title;
  double start = 0;  // seconds since 1970
  std::int64_t durationMinutes = 0;
  std::optional<std::string> link;
  double end() const { return start + static_cast<double>(durationMinutes) * 60; }
  bool operator==(const ManualMeeting&) const = default;
};

using platform::kSecondsFrom1970To2001;  // the file counts dates from 2001
// The longest meeting whose length in seconds still fits a signed 64-bit count; a length
// may be as far below zero (it then ends before it starts).
inline constexpr std::int64_t kMaxMeetingMinutes = INT64_MAX / 60;

// Trimmed; "https://" in front of a link without "://"; none for no link or a blank one.
std::optional<std::string> normalizedLink(const std::optional<std::string>& link);

// What in a meetings file does not read, and in which meeting (counted from 1).
struct MeetingsFileError {
  enum class Kind {
    notJSON, notAList, notAnObject, noId, noTitle, noStart, noDuration, durationNotWhole, durationTooSmall,
    durationTooLarge, linkNotText
  } kind;
  std::size_t meeting = 0;
  std::string sentence() const;
  bool operator==(const MeetingsFileError&) const = default;
};

std::string encodeManualMeetings(const std::vector<ManualMeeting>& meetings);
// All or nothing.
platform::Result<std::vector<ManualMeeting>, MeetingsFileError> decodeManualMeetings(std::string_view text);

}  // namespace halvo
