// libFuzzer target: one line of Zeruzi Code's events file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/agents/AgentEvents.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto e = AgentEvents::parseLine(line); e && e->transcriptPath.empty()) __builtin_trap();
  (void)AgentEvents::tidyMessage(line);
  return 0;
}
