#pragma once
// Answers the hook scripts' deny checks in the approvals folder: a tool call the agent runs
// without asking the notch is tested against the team's never-allow rules, and the answer
// is a deny in the agent's own hook format or empty (the call goes on). The folder is
// watched (a write or a rename) and read once a second besides; all file work runs on the
// responder's own lane "halvo.team.deny". Anything that goes wrong lets the call pass.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "features/agents/TeamRules.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

// The check files the scripts write: "denycheck-<agent>-<phase>-<n>.json".
struct DenyCheckName {
  AgentKind agent = AgentKind::zeruziCode;
  std::string phase;  // "pre" or "perm"
  std::string key;    // "<agent>-<phase>-<n>"
  bool operator==(const DenyCheckName&) const = default;
};

class TeamDenyResponder {
 public:
  // Answers nobody picked up go after this long.
  static constexpr std::chrono::seconds kAnswerKeep{10};
  static constexpr std::chrono::seconds kPollEvery{1};

  // `lane` is the responder's own serial lane ("halvo.team.deny", a loop off the main
  // thread): the folder watch, the once-a-second timer and every pass run there, so a busy
  // main loop delays no answer. `main` gets the denied events.
  TeamDenyResponder(std::filesystem::path directory, platform::RunLoop& lane, platform::Executor& main,
                    std::function<void(const std::string&)> log = {});
  // Waits for a pass running on the lane, and none starts after.
  ~TeamDenyResponder();
  TeamDenyResponder(const TeamDenyResponder&) = delete;
  TeamDenyResponder& operator=(const TeamDenyResponder&) = delete;

  // Keeps the never-allow rules only. Any thread.
  void setRules(const std::vector<TeamRule>& rules);
  // Watching and polling; a second start does nothing. Main thread.
  void start();
  void stop();
  bool running() const { return poll_.isPending(); }
  // One event per denied call, on the main loop.
  std::function<void(const ApprovalLogEvent&)> onDenied;

  // One pass over the folder at `now`; the lane's work, also callable directly by tests.
  void answerPending(platform::Clock::WallTime now);

  static std::optional<DenyCheckName> parseCheckName(const std::string& fileName);
  struct Hit {
    TeamRule rule;
    TeamSubject subject;
  };
  // The first never-allow hit of a hook payload (a JSON object's text), or none.
  static std::optional<Hit> firstDenyingRule(const std::string& payload, const std::vector<TeamRule>& rules);
  // The answer object's JSON text for a denied call.
  static std::string denyOutput(AgentKind agent, const std::string& phase, const TeamRule& rule);
  // The folder's last name from the payload's "cwd": "unknown" when none or "session".
  static std::string projectOf(const std::string& payload);

 private:
  struct Shared;
  // The lane's handlers: a pass, unless the responder is going or the watch is gone.
  static void passOnLane(TeamDenyResponder* self, const std::shared_ptr<Shared>& shared, int watchedFd);

  std::filesystem::path directory_;
  platform::RunLoop& lane_;
  platform::Executor& main_;
  std::function<void(const std::string&)> log_;
  std::shared_ptr<Shared> shared_;
  platform::FdWatch watch_;
  platform::WorkItem poll_;
  platform::WorkItem firstPass_;
};

}  // namespace halvo
