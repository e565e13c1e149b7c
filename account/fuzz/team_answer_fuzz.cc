// libFuzzer target: the team endpoint's answer and the approval log's queue lines, as any
// server or a write cut short may give them. A kept configuration must read back from its
// coded form, and every kept rule must match without fault.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "account/TeamAnswer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  if (auto parsed = TeamAnswer::parse(text, problems)) {
    if (auto* team = std::get_if<TeamAnswer::Team>(&*parsed)) {
      const auto coded = TeamAnswer::encodeConfig(team->config);
      auto back = TeamAnswer::decodeConfig(coded);
      if (!back || back->rules != team->config.rules || back->hosts != team->config.hosts) __builtin_trap();
      for (const auto& rule : team->config.rules) {
        (void)TeamRules::matches(rule.pattern, text.substr(0, 200));
        for (const auto& host : team->config.hosts)
          if (host.sshTarget().starts_with("-")) __builtin_trap();
      }
    }
  }
  if (auto event = ApprovalLogQueue::decodeLine(text)) {
    const std::string line = ApprovalLogQueue::encodeLine(*event);
    if (ApprovalLogQueue::decodeLine(line) != event) __builtin_trap();
  }
  return 0;
}
