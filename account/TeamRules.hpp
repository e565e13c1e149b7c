#pragma once
// This Mac's team: the configuration record, the store that fetches, caches and enforces
// it and keeps the approval log, the rule rows in words, and the settings block.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/agents/TeamRules.hpp"  // the one TeamRule, the agents' own
#include "platform/Http.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Signal.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct TeamConfig {
  enum class Role { member, manager, owner };
  std::string orderId{};
  std::string name{};
  Role role = Role::member;
  std::vector<TeamRule> rules{};
  std::vector<TeamNotice> notices{};
  std::vector<TeamHost> hosts{};
  bool logEnabled = false;
  bool operator==(const TeamConfig&) const = default;
};

// Everything the team store touches outside itself. Without `http` and `loop` nothing is
// fetched or sent (the configuration then comes only through `apply`); without a
// `directory` nothing is cached or queued on disk.
struct TeamStoreEnvironment {
  platform::Http* http = nullptr;
  platform::RunLoop* loop = nullptr;  // the main loop: answers, timers and the clock
  std::function<std::optional<std::string>()> session{};  // the account session token
  std::function<std::optional<std::string>()> account{};  // the signed-in e-mail
  std::filesystem::path directory{};                      // Application Support/Halvo/team
  platform::UserDefaults* defaults = nullptr;
  std::string base{};  // the service origin; "/app/team" is appended
  std::function<void(const std::string&)> log{};
};

// The approval log's unsent events, oldest first, mirrored to a JSON Lines file that
// exists only while events wait. Main thread.
class ApprovalLogQueue {
 public:
  ApprovalLogQueue(std::filesystem::path file, std::function<void(const std::string&)> log)
      : file_(std::move(file)), log_(std::move(log)) {}
  // Events waiting at most; past it the oldest go.
  static constexpr std::size_t kLimit = 10'000;
  void load();
  void add(const ApprovalLogEvent& event);
  void dropFront(std::size_t n);
  void clear();
  const std::vector<ApprovalLogEvent>& events() const { return events_; }
  // One compact JSON object and a line feed; none when the line cannot be read back.
  static std::string encodeLine(const ApprovalLogEvent& event);
  static std::optional<ApprovalLogEvent> decodeLine(std::string_view line);
  // {"events":[...]} with every key sorted.
  static std::string encodeBatch(const std::vector<ApprovalLogEvent>& events);

 private:
  void save();
  void appendLine(const ApprovalLogEvent& event);
  void report(const std::string& problem);
  std::filesystem::path file_;
  std::function<void(const std::string&)> log_;
  std::vector<ApprovalLogEvent> events_;
  std::optional<std::string> lastProblem_;
};

// The one store of the signed-in user's team: fetched from the team endpoint with the
// account session, cached on disk bound to the account (so the rules hold at launch and
// offline), refreshed at start, every 900 s and when the account changes; the policy rule
// matching reads, the user's switched-off allow rules, and the approval log's queue and
// its sending. Main thread.
class TeamConfigStore : public platform::Observable {
 public:
  explicit TeamConfigStore(std::function<void(const std::string&)> log = {});
  explicit TeamConfigStore(TeamStoreEnvironment environment);
  ~TeamConfigStore();
  platform::Published<std::optional<TeamConfig>> config;
  platform::Published<std::set<std::string>> switchedOff;
  platform::Published<TeamPolicy> policy;
  platform::Published<std::optional<platform::Clock::WallTime>> lastChecked;
  platform::Published<std::optional<std::string>> problem;
  // Runs after the switched-off set changed (besides the defaults key).
  std::function<void(const std::set<std::string>&)> onSwitchedOffChange;

  static constexpr std::chrono::seconds kRefreshEvery{900};
  static constexpr std::chrono::seconds kFlushDelay{5};
  static constexpr std::size_t kLogBatchMax = 100;
  static constexpr std::chrono::seconds kLogBackoffFirst{30};
  static constexpr std::chrono::seconds kLogBackoffMax{1800};
  // 30 s after one failure, doubling, at most 1,800 s.
  static std::chrono::seconds logBackoff(int failures);
  // The upload of one batch to base + "/app/team/log"; none for an empty batch, one of
  // more than 100 events or an address that may not carry the bearer.
  static std::optional<platform::HttpRequest> makeLogRequest(const std::string& base, const std::string& session,
                                                             const std::vector<ApprovalLogEvent>& batch);
  // "just now", "3 min ago", "2 h ago", "earlier".
  static std::string savedAgo(std::optional<platform::Clock::WallTime> at, platform::Clock::WallTime now);

  void setAllowRule(const std::string& id, bool on);
  // A configuration in force for `account`; the queue is emptied when it is another team's
  // or its log is off.
  void apply(TeamConfig c, std::optional<std::string> account, std::optional<std::string> etag = std::nullopt);
  // No team: the configuration, its cache file and the queued events go.
  void clearTeam();
  // Queues a decision for the team's approval log while signed in to a team whose log is
  // on, and sends it soon; anything else is dropped silently.
  void record(const ApprovalLogEvent& event);
  const std::vector<ApprovalLogEvent>& logQueue() const { return queue_.events(); }
  // Fetches now, then every 900 s and on each change of the signed-in e-mail (its repeats
  // ignored). Without a service to ask, only follows the account: signing out or another
  // account clears the last account's team.
  void start(platform::Signal<std::optional<std::string>>& accountEmails, std::optional<std::string> current);
  void refresh();
  bool isRefreshing() const { return refreshing_; }
  bool isFlushing() const { return flushing_; }
  // Sends the queued events unless a back-off wait is open; `done` runs once the sending
  // run is over (at once when there is nothing to send now).
  void flushIfDue(std::function<void()> done = {});

 private:
  void write(const std::string& line) const;
  void clearLog(const std::string& reason);
  void recomputePolicy();
  void setSwitchedOff(std::set<std::string> ids);
  void accountChanged(const std::optional<std::string>& email);
  void loadCache();
  void saveCache();
  void setProblem(const std::string& text);
  void markChecked();
  void answered(const platform::HttpResult& result, std::optional<std::string> account);
  void flushLog(std::function<void()> done);
  void sendBatch(std::string token, std::function<void()> done);
  void scheduleFlush(platform::Clock::Duration delay);
  bool signedIn() const;
  platform::Clock::WallTime now() const;
  std::filesystem::path cacheFile() const { return env_.directory / "team.json"; }

  TeamStoreEnvironment env_;
  ApprovalLogQueue queue_;
  std::optional<std::string> account_, cachedAccount_, etag_;
  bool started_ = false;
  bool refreshing_ = false;
  bool flushing_ = false;
  bool flushScheduled_ = false;
  int logFailures_ = 0;
  std::optional<platform::Clock::WallTime> logRetryAt_;
  int logGeneration_ = 0;
  platform::WorkItem timer_, flushTimer_;
  platform::Subscription accountWatch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct TeamRulesBlock {
  std::shared_ptr<TeamConfigStore> team;
  bool operator==(const TeamRulesBlock& o) const { return team == o.team; }
  ui::View body(ui::Ctx& ctx) const;
  static std::string footer(const TeamConfig& config, const std::optional<std::string>& problem);
};

struct TeamRulesSummaryRow {
  std::string title;
  std::optional<std::string> detail;
  std::shared_ptr<TeamConfigStore> team;
  bool operator==(const TeamRulesSummaryRow& o) const { return team == o.team && title == o.title; }
  ui::View body(ui::Ctx& ctx) const;
  static std::string countText(std::size_t rules);
};

// The colour of the settings section "team", as the settings window's section list draws
// it (settings/SettingsSection.cpp, which this library stands below).
inline constexpr ui::Color kTeamSectionTint = ui::Color::rgb255(224, 111, 59);

}  // namespace halvo
