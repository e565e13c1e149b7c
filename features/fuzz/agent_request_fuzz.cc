// libFuzzer target: a hook's request file as the intake reads it, with its questions,
// summary and approval detail.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/agents/AgentRequests.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto request = AgentRequests::readRequest("pending-copilot-s-1.json", text, AgentDate{}, "/home/u");
  if (request && request->id.empty()) __builtin_trap();
  if (request && request->isQuestion() && request->questions()->empty()) __builtin_trap();
  (void)AgentRequests::parseQuestions(text);
  (void)AgentRequests::toolSummary("Bash", text);
  (void)AgentRequests::parseDetail("MultiEdit", text, std::string("/home/u/w"), "/home/u");
  (void)AgentRequests::parseDetail("mcp__x", text, std::nullopt, "/home/u");
  return 0;
}
