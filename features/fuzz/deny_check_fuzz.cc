// libFuzzer target: a deny check as any local process may write it (its name and its
// payload), and a tool call against rules made from the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/agents/TeamDenyResponder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto name = TeamDenyResponder::parseCheckName(text)) {
    if (name->key.find('/') != std::string::npos) __builtin_trap();  // an answer stays in the folder
  }
  const std::string pattern = text.substr(0, text.size() / 3);
  const std::vector<TeamRule> rules = {{"r", TeamRule::Action::deny, TeamRule::Tool::any, pattern},
                                       {"s", TeamRule::Action::deny, TeamRule::Tool::shell, "rm *"}};
  if (auto hit = TeamDenyResponder::firstDenyingRule(text, rules)) {
    if (hit->subject.texts.empty()) __builtin_trap();
    (void)TeamDenyResponder::denyOutput(AgentKind::codex, "perm", hit->rule);
  }
  (void)TeamDenyResponder::projectOf(text);
  const auto subject = TeamRules::subject("Bash", text);
  (void)TeamRules::decide(subject, false, TeamPolicy{rules, {}}, false);
  (void)TeamRules::matches(pattern, text);
  (void)TeamRules::patchPaths(text);
  return 0;
}
