// The team store as far as this program has it: the policy follows the configuration and
// the personal switches, the approval log's queue keeps only what may be sent, and the
// store lets go of a team when its account signs out or another signs in.
#include <gtest/gtest.h>

#include "account/TeamRules.hpp"

using namespace halvo;

namespace {

const TeamRule kAllowTests{"a1", TeamRule::Action::allow, TeamRule::Tool::shell, "npm test"};
const TeamRule kNeverEtc{"d1", TeamRule::Action::deny, TeamRule::Tool::edit, "/etc/*"};

TeamConfig teamOf(std::string order, std::vector<TeamRule> rules, bool log = true) {
  return TeamConfig{.orderId = std::move(order), .name = "Night Shift", .rules = std::move(rules), .logEnabled = log};
}

ApprovalLogEvent event(std::int64_t at) {
  return {at, AgentKind::zeruziCode, "halvo", TeamSubject::Kind::run, ApprovalLogEvent::Outcome::denied,
          ApprovalLogEvent::By::person, std::nullopt};
}

struct TeamStore : ::testing::Test {
  std::vector<std::string> lines;
  TeamConfigStore store{[this](const std::string& l) { lines.push_back(l); }};
  platform::Signal<std::optional<std::string>> emails;
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST_F(TeamStore, ThePolicyFollowsTheRulesAndThePersonalSwitches) {
  EXPECT_EQ(store.policy.peek(), TeamPolicy{}) << "no team: no rules";
  store.switchedOff.set({"a1", "gone"});
  store.apply(teamOf("o1", {kAllowTests, kNeverEtc}), "ada@example.com");
  EXPECT_EQ(store.switchedOff.peek(), (std::set<std::string>{"a1"})) << "only the new answer's allow rules stay off";
  EXPECT_EQ(store.policy.peek(), (TeamPolicy{{kAllowTests, kNeverEtc}, {"a1"}}));
  store.setRule("a1", true);
  EXPECT_EQ(store.policy.peek(), (TeamPolicy{{kAllowTests, kNeverEtc}, {}}));
  store.setRule("d1", false);
  EXPECT_EQ(store.policy.peek().switchedOff, std::set<std::string>{}) << "a never-allow rule has no switch";
  store.clearTeam();
  EXPECT_EQ(store.policy.peek().rules, std::vector<TeamRule>{});
  EXPECT_TRUE(logged("Halvo team: team settings cleared on this Mac"));
}

TEST_F(TeamStore, TheLogQueuesOnlyWhileSignedInToATeamWhoseLogIsOn) {
  store.record(event(1));
  EXPECT_TRUE(store.logQueue().empty()) << "no team yet";
  store.start(emails, "ada@example.com");
  store.apply(teamOf("o1", {}, false), "ada@example.com");
  store.record(event(2));
  EXPECT_TRUE(store.logQueue().empty()) << "the team's log is off";
  store.apply(teamOf("o1", {}, true), "ada@example.com");
  store.record(event(3));
  store.record(event(4));
  ASSERT_EQ(store.logQueue().size(), 2u);
  EXPECT_EQ(store.logQueue()[0].at, 3);
  // The same team again keeps the queue; another team empties it.
  store.apply(teamOf("o1", {}, true), "ada@example.com");
  EXPECT_EQ(store.logQueue().size(), 2u);
  store.apply(teamOf("o2", {}, true), "ada@example.com");
  EXPECT_TRUE(store.logQueue().empty());
  EXPECT_TRUE(logged("Halvo team log: 2 unsent event(s) cleared, not sent: the team changed"));
  store.record(event(5));
  store.apply(teamOf("o2", {}, false), "ada@example.com");
  EXPECT_TRUE(logged("Halvo team log: 1 unsent event(s) cleared, not sent: your team turned the approval log off"));
}

TEST_F(TeamStore, TheQueueKeepsTheNewestTenThousand) {
  store.start(emails, "ada@example.com");
  store.apply(teamOf("o1", {}), "ada@example.com");
  for (std::int64_t i = 0; i <= static_cast<std::int64_t>(TeamConfigStore::kLogQueueLimit); ++i) store.record(event(i));
  ASSERT_EQ(store.logQueue().size(), TeamConfigStore::kLogQueueLimit);
  EXPECT_EQ(store.logQueue().front().at, 1);
  EXPECT_TRUE(logged("Halvo team log: the queue passed 10000 events while unsent; dropped the oldest 1"));
}

TEST_F(TeamStore, TheStoreFollowsTheAccount) {
  store.start(emails, "ada@example.com");
  store.apply(teamOf("o1", {kNeverEtc}), "ada@example.com");
  store.record(event(1));
  emails.emit(std::optional<std::string>("ada@example.com"));
  EXPECT_TRUE(store.config.peek()) << "the same account again changes nothing";
  // Another account: the last one's team goes.
  emails.emit(std::optional<std::string>("ben@example.com"));
  EXPECT_FALSE(store.config.peek());
  EXPECT_TRUE(store.logQueue().empty());
  EXPECT_TRUE(logged("Halvo team: the signed-in account changed, clearing the last account's team settings"));
  EXPECT_TRUE(logged("Halvo team log: 1 unsent event(s) cleared, not sent: there is no team"));
  // Signed out: cleared, and the line only while there was something to clear.
  store.apply(teamOf("o1", {kNeverEtc}), "ben@example.com");
  emails.emit(std::nullopt);
  EXPECT_FALSE(store.config.peek());
  EXPECT_TRUE(logged("Halvo team: signed out, clearing the team settings"));
  lines.clear();
  emails.emit(std::optional<std::string>("cy@example.com"));
  emails.emit(std::nullopt);
  EXPECT_FALSE(logged("Halvo team: signed out, clearing the team settings")) << "nothing was in force";
  // Signed out, a decision is not kept.
  store.apply(teamOf("o1", {}), std::nullopt);
  store.record(event(2));
  EXPECT_TRUE(store.logQueue().empty());
}

}  // namespace
