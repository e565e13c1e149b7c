#include "onboarding/cards/AgentDetector.hpp"

#include <unistd.h>

#include <sstream>

#include "platform/RunLoop.hpp"

namespace halvo {

std::vector<std::filesystem::path> ZeruziFinder::searchFolders(const std::string& path, const std::filesystem::path& home) {
  std::vector<std::filesystem::path> out;
  std::stringstream in(path);
  for (std::string part; std::getline(in, part, ':');)
    if (!part.empty()) out.emplace_back(part);
  for (const auto& extra : {home / ".local" / "bin", std::filesystem::path("/usr/local/bin"), std::filesystem::path("/usr/bin")})
    if (std::find(out.begin(), out.end(), extra) == out.end()) out.push_back(extra);
  return out;
}

std::optional<std::filesystem::path> ZeruziFinder::inFolders() const {
  for (const auto& folder : seams_.folders) {
    const auto candidate = folder / "zeruzi";
    if (seams_.isExecutable && seams_.isExecutable(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> ZeruziFinder::find() {
  if (auto found = inFolders()) return found;
  const auto now = seams_.now ? seams_.now() : platform::Clock::MonoTime{};
  {
    std::lock_guard lock(mutex_);
    if (missedAt_ && now - *missedAt_ < kMissRemembered) return std::nullopt;
  }
  std::optional<std::filesystem::path> found;
  if (seams_.askLoginShell)
    if (auto line = seams_.askLoginShell(); line && line->starts_with("/")) found = std::filesystem::path(*line);
  std::lock_guard lock(mutex_);
  if (found)
    missedAt_.reset();
  else
    missedAt_ = now;
  return found;
}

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
    const bool zeruzi = seams.zeruzi && (seams.zeruzi->inFolders() || seams.zeruzi->find());
    post(answer(zeruzi, others), true);
  };
  if (seams_.worker)
    seams_.worker->post(std::move(work));
  else
    work();
}

}  // namespace halvo
