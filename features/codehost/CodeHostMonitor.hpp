#pragma once
// The user's open pull requests on GitHub with the combined state of their checks, and
// the load state the views draw from. A monitor fetches when asked and, while started or
// watched, every 90 s; it reads the token at each refresh and talks to GitHub only through
// GitHubClient. Main thread; the CI lookups of one refresh run on the worker executor.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "features/codehost/GitHubPulls.hpp"
#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

// What a monitor reaches: the client, the main loop, the executor of the CI lookups, the
// token source, the API's origin, the live-app flag the automatic passes read, a log.
struct CodeHostServices {
  platform::Http* http = nullptr;
  platform::RunLoop* loop = nullptr;
  platform::Executor* workers = nullptr;  // none: the loop
  std::function<std::string()> token;     // empty: no token stored
  std::string apiBase = std::string(GitHubClient::kDefaultBase);
  std::function<bool()> isLive;
  std::function<void(const std::string&)> log;  // none: the system log

  static constexpr std::string_view kBaseSetting = "gitHubAPIOrigin";
  static constexpr std::string_view kBaseEnvironment = "HALVO_GITHUB_API_ORIGIN";
  // The environment's origin over the stored one over GitHub's; one that is not https (or
  // http on loopback) is passed over with a line.
  static std::string apiBaseFrom(const std::optional<std::string>& stored, const char* environment,
                                 const std::function<void(const std::string&)>& log);
};

class CodeHostMonitor : public platform::Observable, public std::enable_shared_from_this<CodeHostMonitor> {
 public:
  using CIState = PullCIState;
  struct PR {
    long long id = 0, number = 0;
    std::string title, author, repo, url;
    CIState ci = CIState::none;
    bool operator==(const PR&) const = default;
  };
  struct LoadState {
    enum class Kind { idle, loading, needsToken, error } kind = Kind::idle;
    std::string message;  // error: the failure's description
    bool operator==(const LoadState&) const = default;
  };
  // What the pull-requests widget shows.
  struct Reading {
    enum class Kind { needsToken, asking, noneOpen, list, failed } kind = Kind::noneOpen;
    int count = 0;               // list
    CIState ci = CIState::none;  // list
    std::string message;         // failed
    bool tokenRejected = false;  // failed
    bool operator==(const Reading&) const = default;
  };

  static constexpr std::chrono::seconds kAutoRefreshInterval{90};
  static constexpr std::chrono::seconds kThrottle{60};

  // With the services the application installed (none installed: a monitor that never
  // fetches, as outside the live app).
  CodeHostMonitor();
  explicit CodeHostMonitor(std::shared_ptr<const CodeHostServices> services);
  ~CodeHostMonitor() override;
  CodeHostMonitor(const CodeHostMonitor&) = delete;
  CodeHostMonitor& operator=(const CodeHostMonitor&) = delete;

  // The application's services for every monitor made with the plain constructor.
  static void install(std::shared_ptr<const CodeHostServices> services);
  static std::shared_ptr<const CodeHostServices> installed();

  platform::Published<std::vector<PR>> prs;
  platform::Published<LoadState> state;
  platform::Published<std::optional<int>> failureStatus;

  void startAutoRefresh(bool live);
  void stopAutoRefresh();
  bool autoRefreshRunning() const { return autoRefresh_.has_value(); }
  void watch(const platform::Uuid& token);
  void unwatch(const platform::Uuid& token);
  std::size_t watcherCount() const { return watchers_.size(); }
  bool isLoading() const { return loading_; }

  // Never fails; ends when the fetch has ended or was skipped.
  platform::Task<void> refresh(bool force, bool live);
  // The same, started on the loop without waiting (a button's action).
  void refreshSoon(bool force, bool live);

  static CIState overallCI(const std::vector<PR>& prs);
  static std::string ciSummary(const std::vector<PR>& prs);
  static Reading widgetReading(const LoadState& state, const std::vector<PR>& prs, std::optional<int> failureStatus);
  static std::string failureText(const std::string& message, bool tokenRejected);
  static bool isTokenRejected(std::optional<int> status) { return status && (*status == 401 || *status == 403); }

 private:
  const std::shared_ptr<const CodeHostServices>& services();
  void log(const std::string& line);
  bool isLiveNow();
  static platform::Task<void> autoRefreshLoop(std::weak_ptr<CodeHostMonitor> weak, platform::RunLoop* loop,
                                              std::function<bool()> isLive);
  static platform::Task<void> refreshHeld(std::shared_ptr<CodeHostMonitor> self, bool force, bool live);

  std::shared_ptr<const CodeHostServices> services_;
  std::set<platform::Uuid> watchers_;
  bool loading_ = false;
  std::optional<platform::Clock::MonoTime> lastFetch_;
  std::optional<std::stop_source> autoRefresh_;
};

}  // namespace halvo
