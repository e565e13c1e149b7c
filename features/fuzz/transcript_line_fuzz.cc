// libFuzzer target: one transcript line through the three agents' readers and the clip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/agents/AgentSessions.hpp"
#include "features/agents/TranscriptReader.hpp"
#include "platform/UnicodeText.hpp"

// Bad bytes are replaced before any parser runs, so the parsers see valid UTF-8, and each one
// fills a state that is checked afterwards.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const auto line = platform::withEachBadByteReplaced(std::string_view(reinterpret_cast<const char*>(data), size));
  ZeruziParseState z;
  parseZeruziLine(line, z);
  // Reading the line again into the same state must still leave one ID per step.
  parseZeruziLine(line, z);
  if (z.steps.size() > zeruziStepsKept || z.steps.size() != z.stepIDs.size()) __builtin_trap();
  AgentLogState codex, copilot;
  parseCodexLine(line, codex);
  parseCopilotLine(line, copilot);
  if (copilot.skip) __builtin_trap();
  (void)clipLine(line);
  return 0;
}
