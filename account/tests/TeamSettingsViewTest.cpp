// The team section's body over a team store: the rules' order and locks, a personal switch
// that goes through the store, the approval log's sentence and the store's problem last.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "account/TeamRules.hpp"
#include "account/TeamSettingsView.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

using namespace halvo;
using namespace halvo::ui;
using namespace halvo::ui::test;

namespace {

using A = TeamRule::Action;
using T = TeamRule::Tool;

// Fixture for the tests below: one store per test, with the view drawn over it on demand. lines
// comes before store because the store's callback writes into it through this.
struct TeamView : ::testing::Test {
  std::vector<std::string> lines;
  std::shared_ptr<TeamConfigStore> store =
      std::make_shared<TeamConfigStore>([this](const std::string& l) { lines.push_back(l); });

  // Role and log default to a member with the log on, so a test names only what it varies.
  static TeamConfig team(std::vector<TeamRule> rules, TeamConfig::Role role = TeamConfig::Role::member, bool log = true) {
    return TeamConfig{.name = "Night Shift", .role = role, .rules = std::move(rules), .logEnabled = log};
  }
  // Draws the view at the given size and settles it before handing it over, so callers can query
  // at once. The harness shares the fixture's store, so a later change to the store needs only
  // another settle, not a new harness. The black ground matters to ink(), which looks for the
  // brightest pixel and would read a lighter ground as text.
  std::unique_ptr<Harness> show(Size size = {360, 320}) {
    auto h = std::make_unique<Harness>(View(TeamSettingsView{store})
                                           .padding(10)
                                           .frame(FrameSpec{}.maxWidth(10000).maxHeight(10000).alignment(Alignment::topLeading()))
                                           .background(Shape::rect().fill(Color::black())),
                                       size);
    h->settle();
    return h;
  }
  // build/release/artifacts/agents/<name>.png (under HALVO_ARTIFACT_DIR when set).
  static void picture(Harness& h, const std::string& name) {
    const auto folder = halvo::platform::testing::artifactFolder("agents");
    EXPECT_TRUE(h.writePNG((folder / (name + ".png")).string()));
  }
  // The brightest ink inside a text's frame: primary reads near 0.92, faint near 0.42.
  static double ink(Harness& h, const std::string& text) {
    // Samples the red channel at steps of one point over the whole frame and keeps the highest
    // value. The maximum is used rather than an average, since most of a text's frame is ground
    // and would hide the difference between strong and faint ink.
    const auto f = h.get(byText(text)).frame();
    double most = 0;
    for (double y = f.minY(); y < f.maxY(); y += 1)
      for (double x = f.minX(); x < f.maxX(); x += 1) most = std::max(most, h.pixel(x, y).r);
    return most;
  }
};

// The store's config is never set here, so the view has to cope with an absent team and not just
// with an empty rule list.
TEST_F(TeamView, WithoutAConfigurationNothingIsDrawn) {
  auto h = show();
  EXPECT_FALSE(h->exists(byTextContaining("team")));
  EXPECT_FALSE(h->exists(byTextContaining("Team")));
}

TEST_F(TeamView, TheRoleLineAndATeamWithoutRules) {
  struct Case {
    TeamConfig::Role role;
    const char* line;
  };
  // Each role gets a fresh harness over the same store, with the config replaced before drawing,
  // so nothing drawn for the previous role can satisfy a check.
  for (const Case& c : {Case{TeamConfig::Role::member, "Your seat is on this team"},
                        Case{TeamConfig::Role::manager, "You manage this team"},
                        Case{TeamConfig::Role::owner, "You own this team"}}) {
    store->config.set(team({}, c.role));
    auto h = show();
    EXPECT_TRUE(h->exists(byText(c.line))) << c.line;
    EXPECT_TRUE(h->exists(byText("Your team hasn't set any rules for coding agents.")));
    EXPECT_TRUE(h->exists(byText("Your team's rules")));
    EXPECT_FALSE(h->exists(byText("0"))) << "no count without rules";
    // Limited to one role because the file name is fixed and each further picture would overwrite
    // the last.
    if (c.role == TeamConfig::Role::owner) picture(*h, "team-settings-no-rules");
  }
}

// Allow a, deny b, allow c (switched off here): b first with its lock, then a and c; c's
// phrase is faint and its switch off; turning it on goes through the store.
TEST_F(TeamView, NeverAllowRulesLeadLockedAndAnAllowRuleIsSwitchedForThisUserOnly) {
  store->config.set(team({{"a", A::allow, T::shell, "git status*"},
                          {"b", A::deny, T::shell, "rm -rf *"},
                          {"c", A::allow, T::fetch, "*.example.com"}},
                         TeamConfig::Role::manager));
  // Personal choices are kept as a set of rule ids beside the config, so the team's own rule c
  // stays an allow rule while it is off for this user.
  store->switchedOff.set({"c"});
  auto h = show();
  EXPECT_TRUE(h->exists(byText("3"))) << "the label counts the rules";
  // The order is read from the top edges on screen. Given as a, b, c, the rules must appear as b,
  // a, c.
  const double b = h->get(byText("never run rm -rf *")).frame().minY();
  const double a = h->get(byText("always run git status*")).frame().minY();
  const double c = h->get(byText("always fetch *.example.com")).frame().minY();
  EXPECT_LT(b, a);
  EXPECT_LT(a, c);
  EXPECT_TRUE(h->exists(byText("Set by your team")));
  EXPECT_TRUE(h->exists(byText("Allowed without asking you")));
  EXPECT_TRUE(h->exists(byText("Off for you: you're asked instead")));
  // The never-allow rule has no switch, only the lock and its reason.
  for (const auto& n : h->findAll(byLabel("never run rm -rf *"))) EXPECT_NE(n.typeName(), "HalvoToggle");
  bool locked = false;
  // More than one icon may be drawn, so a single one carrying the lock's help text is enough.
  for (const auto& n : h->findAll(byTypeName("LucideIcon")))
    locked = locked || n.helpText() == "A never-allow rule always applies. Only a manager can change it.";
  EXPECT_TRUE(locked);
  // The limits lie between the two levels ink() can meet: 0.85 is under primary's 0.92, and 0.5 is
  // over faint's 0.42. A restyled text colour would need new limits.
  EXPECT_GT(ink(*h, "never run rm -rf *"), 0.85);
  EXPECT_GT(ink(*h, "always run git status*"), 0.85);
  EXPECT_LT(ink(*h, "always fetch *.example.com"), 0.5) << "a rule that does not apply is faint";
  EXPECT_EQ(h->get(byLabel("always fetch *.example.com")).value(), "Off");
  EXPECT_FALSE(h->get(byText("Off for you: you're asked instead")).isTruncated()) << "the words take the row before its space";
  EXPECT_EQ(h->get(byLabel("always run git status*")).value(), "On");
  picture(*h, "team-settings-rules");

  // The centre of the labelled control is tapped, and the settle after it lets the store's change
  // reach the drawing before the value is read.
  const auto f = h->get(byLabel("always fetch *.example.com")).frame();
  h->tapAt({f.midX(), f.midY()});
  h->settle();
  // Turning the rule on removes its id, which leaves the set empty. The caption then changes along
  // with the switch, as both follow from the same set.
  EXPECT_TRUE(store->switchedOff.peek().empty());
  EXPECT_EQ(h->get(byLabel("always fetch *.example.com")).value(), "On");
  EXPECT_TRUE(h->exists(byText("Allowed without asking you")));
  EXPECT_FALSE(h->exists(byText("Off for you: you're asked instead")));
  const auto g = h->get(byLabel("always run git status*")).frame();
  h->tapAt({g.midX(), g.midY()});
  h->settle();
  // The whole set is compared, so this also shows that c did not come back when a was switched
  // off.
  EXPECT_EQ(store->switchedOff.peek(), (std::set<std::string>{"a"})) << "switched off for this user";
}

// The approval log's sentence by the team's choice; the store's problem, when there is one,
// comes last, under it.
TEST_F(TeamView, TheApprovalLogLineAndTheProblemLast) {
  const std::string on = "Halvo tells your team what happened (which agent, which project, allowed or denied), never the command.";
  const std::string off = "Your team's approval log is off, so Halvo sends your team nothing about your prompts.";
  const std::string problem = "Your sign-in has expired. Using your team's settings saved 3 min ago.";
  store->config.set(team({{"b", A::deny, T::edit, "/etc/*"}}, TeamConfig::Role::member, true));
  auto h = show();
  EXPECT_TRUE(h->exists(byText(on)));
  EXPECT_FALSE(h->exists(byText(off)));
  EXPECT_TRUE(h->exists(byText("Team rules apply while Halvo is running.")));

  // The rule and role stay the same and only the log flag changes, so the new sentence comes from
  // that flag. The problem is a separate value of the store, and one settle covers both changes.
  store->config.set(team({{"b", A::deny, T::edit, "/etc/*"}}, TeamConfig::Role::member, false));
  store->problem.set(problem);
  h->settle();
  EXPECT_TRUE(h->exists(byText(off)));
  ASSERT_TRUE(h->exists(byText(problem)));
  // The problem's top must be at or below the bottom of the log sentence; the 1 taken off allows
  // for frames that touch or overlap by less than a point.
  EXPECT_GT(h->get(byText(problem)).frame().minY(), h->get(byText(off)).frame().maxY() - 1);
  EXPECT_FALSE(h->get(byText(off)).isTruncated()) << "the sentences wrap, never cut";
  EXPECT_FALSE(h->get(byText(problem)).isTruncated());
  picture(*h, "team-settings-log-off-problem");
}

// A phrase too long for two lines keeps its start and end.
TEST_F(TeamView, ALongPatternIsCutInTheMiddle) {
  std::string pattern = "git push origin";
  // Twelve repeats of 25 characters between a 15-character start and a 6-character end give 321
  // characters, far more than two lines can hold at a width of 300.
  for (int i = 0; i < 12; ++i) pattern += " feature/long-branch-name";
  pattern += " --end";
  store->config.set(team({{"a", A::allow, T::shell, pattern}}));
  auto h = show({300, 240});
  // The query uses the full phrase although the drawing is cut, so the text node keeps the whole
  // string and shortening happens only in layout.
  const auto phrase = h->get(byText("always run " + pattern));
  EXPECT_TRUE(phrase.isTruncated());
  // The bound is 42 points, counting 14 a line, so a third line of that height would fail.
  EXPECT_LT(phrase.frame().height(), 3 * 14) << "at most two lines";
}

}  // namespace
