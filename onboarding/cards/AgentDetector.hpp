#pragma once
// Which coding agents this computer has, for the first run's agents step. The look runs on
// a worker; Codex and the Copilot CLI answer at once, and Zeruzi Code is looked for by the
// assistant's own search, which may ask the login shell for seconds: the early answer says
// so, the final one follows.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "notch/FirstRunSession.hpp"

namespace halvo {

namespace platform {
class Executor;
}

class AgentDetector {
 public:
  struct Seams {
    // The assistant's search for its tool (its cache, its minute between misses); any thread,
    // may take seconds. None: Zeruzi Code is never found.
    std::function<bool()> zeruziPresent;
    std::function<bool()> codexPresent, copilotPresent;
    platform::Executor* worker = nullptr;
    platform::Executor* main = nullptr;
  };
  explicit AgentDetector(Seams seams) : seams_(std::move(seams)) {}
  // Looks once per call; the answers go to the session on the main loop, while it lives.
  void detect(const std::weak_ptr<FirstRunSession>& session);
  // Looks once; each answer, and whether it is the final one, goes to `arrived` on the main loop.
  void detect(std::function<void(const AgentDetection&, bool final)> arrived);

 private:
  Seams seams_;
};

}  // namespace halvo
