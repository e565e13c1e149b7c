#pragma once
// Drop's short texts: amounts, byte counts and progress in decimal units, hours as
// hours, days or years, the time of day and the day of a date in a locale, the 24-hour
// clock of log lines, and the folder a sender's arrivals are saved under.
#include <cstdint>
#include <string>
#include <string_view>

#include "drop/model/DropRecords.hpp"

namespace halvo {

// The locale of every date in a Drop log line.
inline constexpr std::string_view kDropLogLocale = "en_GB";

std::string dropAmountText(double amount);
std::string dropByteCountText(std::int64_t bytes);
std::string dropByteProgressText(std::int64_t done, std::int64_t total);
std::string dropHoursText(std::int64_t hours);
// `locale` an ICU locale id ("en_GB"), `timeZone` an Olson id ("Europe/London"); empty
// texts mean the process's own.
std::string dropTimeText(DropDate date, std::string_view locale, std::string_view timeZone);
std::string dropDayText(DropDate date, std::string_view locale, std::string_view timeZone);
// The month, abbreviated, and the year: "Mar 2026".
std::string dropMonthYearText(DropDate date, std::string_view locale, std::string_view timeZone);
// "9:05": hour without a leading zero, minute in two digits, 24-hour clock.
std::string dropClockText(DropDate date, std::string_view timeZone);
// The same calendar day as `now` (0), the day before (-1), or another day (none), in the zone.
std::optional<int> dropDayOffset(DropDate date, DropDate now, std::string_view timeZone);
std::string dropSenderFolderName(std::string_view senderName);

}  // namespace halvo
