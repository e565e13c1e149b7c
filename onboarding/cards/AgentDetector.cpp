#include "onboarding/cards/AgentDetector.hpp"

#include "platform/RunLoop.hpp"

namespace halvo {

void AgentDetector::detect(const std::weak_ptr<FirstRunSession>& session) {
  if (auto s = session.lock()) s->detecting = true;
  detect([session](const AgentDetection& d, bool final) {
    if (auto s = session.lock()) s->agentCheckArrived(d, final);
  });
}

void AgentDetector::detect(std::function<void(const AgentDetection&, bool final)> arrived) {
  auto seams = seams_;
  auto work = [seams, arrived = std::move(arrived)] {
    std::vector<std::string> others;
    if (seams.codexPresent && seams.codexPresent()) others.emplace_back(FirstRunFlow::displayName(FirstRunFlow::AgentCLI::codex));
    if (seams.copilotPresent && seams.copilotPresent())
      others.emplace_back(FirstRunFlow::displayName(FirstRunFlow::AgentCLI::copilot));
    const auto answer = [](bool zeruzi, const std::vector<std::string>& rest) {
      AgentDetection d;
      if (zeruzi) d.names.emplace_back(FirstRunFlow::displayName(FirstRunFlow::AgentCLI::zeruzi));
      d.names.insert(d.names.end(), rest.begin(), rest.end());
      d.kind = d.names.empty() ? AgentDetection::Case::none : AgentDetection::Case::found;
      return d;
    };
    const auto post = [&](AgentDetection d, bool final) {
      if (seams.main)
        seams.main->post([arrived, d = std::move(d), final] { arrived(d, final); });
    };
    // Codex and Copilot are known at once; Zeruzi Code may take the login shell seconds.
    // With neither of them there is nothing to say early.
    if (!others.empty()) post(answer(false, others), false);
    const bool zeruzi = seams.zeruziPresent && seams.zeruziPresent();
    post(answer(zeruzi, others), true);
  };
  if (seams_.worker)
    seams_.worker->post(std::move(work));
  else
    work();
}

}  // namespace halvo
