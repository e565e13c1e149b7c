// libFuzzer target: the folder calendars' .ics reader over any file another program may
// leave in a calendar folder; every occurrence it answers lies in the asked window.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/CalendarStore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double from = 1772442000, to = from + 15 * 86400;
  for (const auto& e : readCalendarText(text, CalendarInfo{"fuzz", "Fuzz", std::nullopt, true}, from, to)) {
    const bool inside = e.end > e.start ? (e.start < to && e.end > from) : (e.start >= from && e.start < to);
    if (!inside) __builtin_trap();
  }
  return 0;
}
