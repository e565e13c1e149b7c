// libFuzzer target: the "meetings.json" reader; whatever reads must write and read back
// the same meetings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/calendar/ManualMeetings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const auto read = decodeManualMeetings(std::string_view(reinterpret_cast<const char*>(data), size));
  // Refusing the bytes is a fine outcome for this target; only input that the reader accepted goes
  // on to the round trip.
  if (!read) return 0;
  const auto again = decodeManualMeetings(encodeManualMeetings(*read));
  // The sizes must agree before the loop runs, because it indexes both lists by the first one's
  // length.
  if (!again || again->size() != read->size()) __builtin_trap();
  for (std::size_t i = 0; i < read->size(); ++i)
    if ((*again)[i].id != (*read)[i].id || (*again)[i].title != (*read)[i].title ||
        (*again)[i].durationMinutes != (*read)[i].durationMinutes || (*again)[i].link != (*read)[i].link)
      __builtin_trap();
  return 0;
}
