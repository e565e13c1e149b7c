// The agents widget's face from the monitor's lists: which sessions show and in what order
// at each size, the header's count, the token count's text, the waiting row's fill, and the
// empty face with its answering action.
#include <gtest/gtest.h>

#include "widgets/dev/AgentsWidget.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "ui/detail/Node.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

namespace q = ui::test;

// The id doubles as the repo name, so a test can find a session's row by the text " · " and its
// id. The action is the same for every session, so a lookup by it finds all their lines.
AgentSession session(const std::string& id, AgentStatus status, AgentKind agent, std::int64_t tokens = 0) {
  AgentSession s;
  s.id = id;
  s.repo = id;
  s.status = status;
  s.agent = agent;
  s.tokens = tokens;
  s.action = "Editing files";
  return s;
}

// The content reads `stored` through closures that hold this fixture, so a test sets its switches
// there before it builds a face, and a harness must not outlive the fixture.
struct AgentsFace : testing::WidgetsFixture {
  std::map<std::string, bool> stored;
  int opened = 0;
  std::unique_ptr<ui::test::Harness> face(WidgetSize size, std::vector<AgentSession> sessions) {
    AgentsWidgetContent c;
    c.size = size;
    c.sessions = std::move(sessions);
    // A key that is not stored gives nullopt rather than false, which leaves the default to the
    // content.
    c.storedBool = [this](const std::string& key) -> std::optional<bool> {
      auto it = stored.find(key);
      return it == stored.end() ? std::nullopt : std::optional<bool>(it->second);
    };
    // The one switch has its own read, which reports nothing.
    c.answerPromptsOnNotch = [this] {
      // Here a missing key simply reads as off.
      auto it = stored.find(std::string(Settings::answerPromptsOnNotch.key));
      return it != stored.end() && it->second;
    };
    c.openAgentSettings = [this] { ++opened; };
    auto harness = std::make_unique<ui::test::Harness>(
        ui::ZStack(ui::Alignment::topLeading(), {ui::View(ui::Color{0.07, 0.07, 0.07, 1}), ui::View(c).frame(width(size), halvo::height(size))}),
        ui::Size{width(size), halvo::height(size)});
    harness->settle();
    // Time is moved on after the first layout, so that frames are measured 0.6 seconds in and not
    // at the very start.
    harness->advance(0.6);
    return harness;
  }
  void picture(ui::test::Harness& harness, const std::string& name) {
    std::string file = "agents-";
    file += name;
    file += ".png";
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    ASSERT_TRUE(harness.writePNG(testing::artifactIn("developer", file)));
  }
};

// Three and five wait, one and six run, two and four are idle. The large face has room for both
// waiting sessions and two more, the medium face only for the two waiting ones.
TEST_F(AgentsFace, RowsByStatusAndSize) {
  std::vector<AgentSession> six{session("one", AgentStatus::running, AgentKind::zeruziCode, 999'999),
                                session("two", AgentStatus::idle, AgentKind::codex, 512),
                                session("three", AgentStatus::waiting, AgentKind::zeruziCode),
                                session("four", AgentStatus::idle, AgentKind::copilot),
                                session("five", AgentStatus::waiting, AgentKind::codex),
                                session("six", AgentStatus::running, AgentKind::codex)};
  auto large = face(WidgetSize::large, six);
  picture(*large, "large");
  EXPECT_TRUE(large->exists(q::byText("2 waiting \u00b7 2 working"))) << "the header counts all six";
  // Waiting first, then the first two others in the monitor's order.
  const auto y = [&](const std::string& repo) { return large->get(q::byTextContaining(repo)).frame().minY(); };
  EXPECT_LT(y(" \u00b7 three"), y(" \u00b7 five"));
  EXPECT_LT(y(" \u00b7 five"), y(" \u00b7 one"));
  EXPECT_LT(y(" \u00b7 one"), y(" \u00b7 two"));
  EXPECT_FALSE(large->exists(q::byTextContaining(" \u00b7 four"))) << "four rows";
  // 999,999 tokens are divided by 1000 and rounded to one decimal, giving "1000.0k" with no step
  // to a larger unit; 512 is below 1000 and stays plain.
  EXPECT_TRUE(large->exists(q::byText("1000.0k")));
  EXPECT_TRUE(large->exists(q::byText("512")));

  auto medium = face(WidgetSize::medium, six);
  picture(*medium, "medium");
  EXPECT_FALSE(medium->exists(q::byText("2 waiting \u00b7 2 working"))) << "no header at the medium size";
  EXPECT_TRUE(medium->exists(q::byTextContaining(" \u00b7 five")));
  EXPECT_FALSE(medium->exists(q::byTextContaining(" \u00b7 one"))) << "two rows";

  // A switched-off agent's sessions are not shown.
  stored[std::string(Settings::watchCodex.key)] = false;
  auto watched = face(WidgetSize::large, six);
  EXPECT_FALSE(watched->exists(q::byTextContaining(" \u00b7 five")));
  EXPECT_TRUE(watched->exists(q::byTextContaining(" \u00b7 four")));
}

TEST_F(AgentsFace, AWorkingLineShimmersInTheSameLineStyleAsTheOthers) {
  auto large = face(WidgetSize::large, {session("busy", AgentStatus::running, AgentKind::codex),
                                        session("calm", AgentStatus::idle, AgentKind::codex)});
  const auto lines = large->findAll(q::byText("Editing files"));
  // Stops the test before front() could be called on an empty list. More than two matches are
  // allowed, and each of them is measured below.
  ASSERT_GE(lines.size(), 2u);
  double shortest = lines.front().frame().height(), tallest = shortest;
  for (const auto& l : lines) {
    shortest = std::min(shortest, l.frame().height());
    tallest = std::max(tallest, l.frame().height());
  }
  EXPECT_NEAR(tallest, shortest, 0.5) << "the shimmering line is set at the idle line's size";
  // Size 11 at line height 1.2 is 13.2 points, so heights from 11.7 to 14.7 pass.
  EXPECT_NEAR(shortest, 11 * 1.2, 1.5);
}

// The header's title and summary and a row's token count are each one line exactly their
// size tall, not their font's natural line height.
TEST_F(AgentsFace, TheHeaderAndTokenCountAreSetAtLineHeightOne) {
  auto large = face(WidgetSize::large, {session("busy", AgentStatus::running, AgentKind::codex, 512),
                                        session("calm", AgentStatus::waiting, AgentKind::zeruziCode)});
  // The box a text is laid out in: the first ancestor whose height is not the text's own.
  const auto lineBox = [](ui::NodeRef text) {
    const double own = text.frame().height();
    // Wrappers that fit the text exactly share its height and are passed over. When no ancestor
    // differs by more than 0.01, the text's own height is the answer.
    for (auto* n = text.raw()->parent; n; n = n->parent)
      if (const double box = ui::NodeRef(n).frame().height(); std::abs(box - own) > 0.01) return box;
    return own;
  };
  struct Case {
    const char* text;
    double height;
  };
  // The middle text follows from the two sessions above, one waiting and one running; "512" is the
  // running one's token count.
  const Case cases[] = {{"Agents", 13}, {"1 waiting \u00b7 1 working", 12}, {"512", 10.5}};
  for (const auto& c : cases) {
    const auto text = large->get(q::byText(c.text));
    EXPECT_NEAR(lineBox(text), c.height, 0.01) << c.text;
  }
}

TEST_F(AgentsFace, TheEmptyFaceOffersAnsweringOnlyWhenItIsOff) {
  struct Case {
    std::map<std::string, bool> stored;
    bool offered;
  };
  // The action is offered when answering is off, and also when it is on but both questions and
  // commands are switched off. The third case switches off questions alone, which is not enough to
  // bring the offer back.
  const std::vector<Case> cases{{{}, true},
                                {{{std::string(Settings::answerPromptsOnNotch.key), true}}, false},
                                {{{std::string(Settings::agentQuestionsInNotchKey), false}, {std::string(Settings::answerPromptsOnNotch.key), true}}, false},
                                {{{std::string(Settings::agentQuestionsInNotchKey), false}, {std::string(Settings::agentCommandsInNotchKey), false}, {std::string(Settings::answerPromptsOnNotch.key), true}}, true}};
  for (const auto& c : cases) {
    stored = c.stored;
    auto h2 = face(WidgetSize::medium, {});
    EXPECT_TRUE(h2->exists(q::byText("No agents running.")));
    // Each case stores a different number of keys, 0 to 3, so the count in the message tells which
    // one failed.
    EXPECT_EQ(h2->exists(q::byText("Turn on answering")), c.offered) << c.stored.size();
    // Only the case with nothing stored taps, which is why the counter is exactly 1.
    if (c.offered && c.stored.empty()) {
      picture(*h2, "empty");
      h2->tap(q::byText("Turn on answering"));
      EXPECT_EQ(opened, 1);
    }
  }
}

}  // namespace
}  // namespace halvo
