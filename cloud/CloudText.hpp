#pragma once
// How every Cloud model, sentence and log line words sizes, counts, days and items.
// Pure; time zones are IANA names, the empty name meaning this computer's own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvo {

inline constexpr std::int64_t kCloudDayMilliseconds = 86'400'000;

// 1,234 with en_US grouping.
std::string formatCount(std::int64_t n);
// Decimal units, rounding half away from zero: "999 bytes", "2 KB", "9.9 MB", "10 MB",
// "1.0 GB", "1.0 TB".
std::string formatByteCount(std::int64_t n);
// "1 of 2 MB", or "%.1f of %.1f GB" from a total of 10^9; done held within 0...total.
std::string formatBytesOfTotal(std::int64_t done, std::int64_t total);
// "EEE d MMM" in en_GB in the zone.
std::string formatDayFromEpochMs(std::int64_t ms, std::string_view timeZone);
// The first four hex digits of a base64url item id; "????" when it does not decode.
std::string cloudItemLogTag(std::string_view itemId);
// Log lines' sizes: "n bytes" under 10^6, "%.1f MB", "%.2f GB"; negatives read 0.
std::string cloudBytesText(std::int64_t n);
// "H:mm" in en_US_POSIX in the zone (the computer's own when empty).
std::string cloudClockText(std::int64_t ms, std::string_view timeZone = {});
// The longest start of the text of at most `graphemes` user-perceived characters and at
// most `maxBytes` bytes.
std::string cloudGraphemePrefix(std::string_view text, std::size_t graphemes, std::size_t maxBytes);
// "H:mm" in en_GB.
std::string cloudTimeText(std::int64_t ms, std::string_view timeZone);

}  // namespace halvo
