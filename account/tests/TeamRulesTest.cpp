/*
 * Checks how team rules are worded, ordered and switched, first through static functions that
 * return plain values, then through views drawn in a Harness. The views and the test share one
 * TeamConfigStore, so a test sets the store's values, settles the harness and queries what is
 * drawn, while a tap is read back from the store itself. Log lines from the store are collected
 * through the callback it is built with.
 */
#include <gtest/gtest.h>

#include "account/tests/ViewTestSupport.hpp"

#include <filesystem>

#include "account/AccountControls.hpp"
#include "account/TeamRules.hpp"
#include "account/TeamSettingsView.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

using namespace halvo;
using namespace halvo::ui;
using namespace halvo::ui::test;
using halvo::test::onPanel;
using halvo::test::writeArtifact;

namespace {

// A text as the screen shows it: a text of its own, or a settings row's wrapping text.
Query teamShown(std::string text) { return byText(text) | byLabel(text); }

TeamConfig team(std::vector<TeamRule> rules, bool log = true) {
  return TeamConfig{.name = "Night Shift", .role = TeamConfig::Role::manager, .rules = std::move(rules), .logEnabled = log};
}

TEST(TeamRows, NeverAllowFirstWithTheirCaptions) {
  // The input order is allow, deny, allow. The expected rows are d1, a1, a2, so a deny moves to
  // the front and the allows keep their own order.
  std::vector<TeamRule> rules{{"a1", TeamRule::Action::allow, TeamRule::Tool::shell, "npm test"},
                              {"d1", TeamRule::Action::deny, TeamRule::Tool::fetch, "*.internal"},
                              {"a2", TeamRule::Action::allow, TeamRule::Tool::any, "git *"}};
  auto rows = TeamSettingsView::rows(rules, {"a2"});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].phrase, "never fetch *.internal");
  EXPECT_TRUE(rows[0].locked);
  EXPECT_EQ(rows[0].caption, "Set by your team");
  EXPECT_EQ(rows[1].phrase, "always run npm test");
  EXPECT_EQ(rows[1].caption, "Allowed without asking you");
  EXPECT_EQ(rows[2].phrase, "always allow git *");
  EXPECT_EQ(rows[2].caption, "Off for you: you're asked instead");
  EXPECT_FALSE(rows[2].applies);
  EXPECT_EQ(TeamRulesSummaryRow::countText(0), "None set by your team");
  EXPECT_EQ(TeamRulesSummaryRow::countText(1), "1 set by your team");
  EXPECT_EQ(TeamRulesSummaryRow::countText(12), "12 set by your team");
  // The footer is three sentences in a fixed order: the constant one, the log's one chosen by
  // logEnabled, and the passed problem at the end.
  EXPECT_EQ(TeamRulesBlock::footer(team({}, false), "The last refresh failed."),
            "Team rules apply while Halvo is running. Your team's approval log is off, so Halvo sends your team "
            "nothing about your prompts. The last refresh failed.");
}

TEST(TeamBlock, RulesWithSwitchesAndLocks) {
  std::vector<std::string> lines;
  // The callback holds lines by reference, so lines is declared first and outlives the store.
  auto store = std::make_shared<TeamConfigStore>([&](const std::string& l) { lines.push_back(l); });
  store->config.set(team({{"a1", TeamRule::Action::allow, TeamRule::Tool::shell, "npm test"},
                          {"d1", TeamRule::Action::deny, TeamRule::Tool::edit, "/etc/*"}}));
  // Set before the harness is built, so the first drawing already shows a1 as off.
  store->switchedOff.set({"a1"});
  Harness h{onPanel(View(TeamRulesBlock{store})), {560, 300}};
  EXPECT_TRUE(h.exists(teamShown("Night Shift")));
  EXPECT_TRUE(h.exists(teamShown("You manage this team")));
  auto name = h.get(teamShown("Night Shift")).frame();
  // The sample point is measured from the team name's frame, 31 left of it and 2 below it. A
  // change to the header's spacing or icon size moves what is read here.
  auto tint = h.pixel(name.minX() - 31, name.maxY() + 2);  // the header icon's ground, in the team colour
  EXPECT_NEAR(tint.r, 224 / 255.0, 0.02);  // the settings section's orange
  EXPECT_NEAR(tint.g, 111 / 255.0, 0.02);
  EXPECT_NEAR(tint.b, 59 / 255.0, 0.02);
  auto never = h.get(teamShown("never edit /etc/*")).frame();
  auto always = h.get(teamShown("always run npm test")).frame();
  EXPECT_LT(never.minY(), always.minY());
  EXPECT_TRUE(h.exists(byLabel("Set by your team")));
  // The row's switch carries the row's phrase too, after the row's title.
  auto theSwitch = [&] { return h.findAll(byLabel("always run npm test")).back(); };
  // The lambda queries again on each call, so this value and the one after the tap each come from
  // the tree as it is then.
  EXPECT_EQ(theSwitch().value(), "Off");
  writeArtifact(h, "team-rules");
  const auto at = theSwitch().frame();
  h.tapAt({at.midX(), at.midY()});
  h.settle();
  EXPECT_TRUE(store->switchedOff.peek().empty());
  EXPECT_EQ(theSwitch().value(), "On");
  // Neither call may switch anything: a deny rule's id and an unknown id are each answered with
  // their own log line.
  store->setAllowRule("d1", false);
  EXPECT_EQ(lines.back(), "Halvo team: rule d1 is a never-allow rule, set by the team; it has no personal switch");
  store->setAllowRule("zz", false);
  EXPECT_EQ(lines.back(), "Halvo team: no rule zz to switch");
}

TEST(TeamBlock, WithoutATeamAndWithoutRules) {
  auto store = std::make_shared<TeamConfigStore>([](const std::string&) {});
  Harness h{onPanel(View(TeamRulesBlock{store})), {560, 120}};
  EXPECT_TRUE(h.exists(teamShown("This Mac isn't on a team any more")));
  writeArtifact(h, "team-none");
  // The same harness goes from no configuration to a team with an empty rule list, so the block
  // must redraw when the store changes.
  store->config.set(team({}));
  h.settle();
  EXPECT_TRUE(h.exists(teamShown("Your team hasn't set any rules for coding agents.")));
  Harness summary{onPanel(View(TeamRulesSummaryRow{"Team rules", std::nullopt, store})), {400, 60}};
  EXPECT_TRUE(summary.exists(teamShown("None set by your team")));
}

}  // namespace
