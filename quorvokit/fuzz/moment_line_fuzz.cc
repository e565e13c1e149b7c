// libFuzzer target: one line of another app's moments stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quorvokit/Moment.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto moment = Moment::fromJsonLine(line);
  if (!moment) return 0;
  // Whatever reads writes a line that reads back and writes again to the same text.
  auto written = moment->jsonLine();
  if (!written) std::abort();
  auto again = Moment::fromJsonLine(*written);
  if (!again) std::abort();
  auto rewritten = again->jsonLine();
  if (!rewritten || *rewritten != *written) std::abort();
  if (moment->retracts && !again->retracts) std::abort();
  return 0;
}
