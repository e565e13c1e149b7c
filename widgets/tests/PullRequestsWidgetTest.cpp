// The pull-requests widget over a monitor of the environment and a scripted GitHub: its
// state cards and their buttons, the list face with its count, check line and dots at each
// size, and the watcher each shown widget holds (two dashboards: the refresh stops only
// when both are gone).
#include <gtest/gtest.h>

#include <chrono>

#include "features/tests/GitHubAnswers.hpp"
#include "kit/controls/KitHover.hpp"
#include "platform/ScriptedHttp.hpp"
#include "widgets/dev/PullRequestsWidget.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using testing::WidgetsFixture;
using LoadKind = CodeHostMonitor::LoadState::Kind;

// The empty TestBody makes the class concrete, so a test can create fixtures as plain local
// objects. GoogleTest calls no SetUp or TearDown on those, so the setup here belongs in the
// constructor and the cleanup in the destructor.
struct PullRequestsFixture : WidgetsFixture {
  void TestBody() override {}
  platform::ScriptedHttp http;
  std::string token = "github_pat_T";
  std::shared_ptr<CodeHostMonitor> monitor;
  std::vector<std::optional<std::string>> settings;

  PullRequestsFixture() {
    KitHooks::appIsLive = [] { return true; };
    // The monitor gets the token's address, not a copy. Clearing the token after this line, as the
    // needs-token case does, is therefore seen at the next ask.
    monitor = halvo::test::scriptedMonitor(http, loop, &token);
    vm->openSettingsWindow = [this](std::optional<std::string> section) { settings.push_back(section); };
  }
  ~PullRequestsFixture() override { KitHooks::appIsLive = nullptr; }

  // `count` pull requests of t/a, each one's checks a conclusion of the list in turn
  // ("running": one in progress; "": none).
  void script(int count, const std::vector<std::string>& conclusions) {
    // `conclusions` must hold at least one entry when count is above zero, since its size is the
    // divisor below.
    std::vector<halvo::test::GitHubHit> hits;
    for (int n = 1; n <= count; ++n) {
      halvo::test::GitHubHit hit;
      hit.number = 100 + n;
      hit.repo = "t/a";
      // Only #101 has a title long enough to wrap, which the list test needs for its line checks.
      hit.title = n == 1 ? "Make the cold start faster on every machine we know of" : "Docs";
      hits.push_back(hit);
      std::string sha = "s";
      sha += std::to_string(hit.number);
      http.answer("GET", halvo::test::pullPath("t/a", hit.number), 200, halvo::test::detailAnswer(sha));
      // With five pull requests and five words each gets its own; with the single word "success"
      // the index is 0 each time and all of them pass.
      const auto& c = conclusions[std::size_t(n - 1) % conclusions.size()];
      std::vector<std::pair<std::string, std::optional<std::string>>> runs;
      if (c == "running") runs.push_back({"in_progress", std::nullopt});
      else if (!c.empty()) runs.push_back({"completed", c});
      http.answer("GET", halvo::test::checkRunsPath("t/a", sha), 200, halvo::test::checkRunsAnswer(runs));
    }
    http.answer("GET", "/search/issues", 200, halvo::test::searchAnswer(hits));
  }
  // The widget in its card with the monitor in the environment.
  std::unique_ptr<ui::test::Harness> card(WidgetSize size, std::shared_ptr<platform::Published<bool>> shown = nullptr) {
    // Without a flag of its own the card follows the fixture's `mounted`. Passing separate flags
    // lets a test hide one of two cards and keep the other.
    if (!shown) shown = mounted;
    auto root = ui::View(Root{WidgetKind::prs, size, services, seams, vm, editing, visible, shown, std::nullopt})
                    .env(codehostenv::codeHost, monitor);
    // The window is 20 points larger than the card in both directions, leaving a margin around it.
    auto harness = std::make_unique<ui::test::Harness>(root, ui::Size{width(size) + 20, height(size) + 20});
    // Search, details and check runs arrive one after another, so loop and view take turns a few
    // times before the entrance is played out.
    for (int i = 0; i < 3; ++i) {
      loop.runUntilIdle();
      harness->settle();
    }
    harness->advance(0.6);
    return harness;
  }
  void shot(ui::test::Harness& harness, const std::string& name) {
    std::string file = "prs-";
    file += name;
    file += ".png";
    ASSERT_TRUE(harness.writePNG(testing::artifactIn("developer", file)));
  }
  std::size_t searches() const {
    std::size_t n = 0;
    // Only searches count as refreshes; the requests that follow for each pull request are left
    // out.
    for (const auto& r : http.requests())
      if (r.path.starts_with("/search/issues")) ++n;
    return n;
  }
};

// Adds nothing; it gives the TEST_F cases a suite name apart from the plain TEST suite below, as
// GoogleTest does not allow both kinds in one suite.
struct PullRequestsWidgetFace : PullRequestsFixture {};

TEST(PullRequestsWidget, StateCardsAndWhatTheirButtonsDo) {
  struct Case {
    const char* name;
    // Runs after the fixture is built and before the card mounts, so the first ask already meets
    // the arranged answer.
    std::function<void(PullRequestsFixture&)> arrange;
    std::string sentence;
    std::optional<std::string> button;
  };
  // The "failed" message is padded with spaces on purpose: "  Server Error " must read "Server
  // Error" in the sentence.
  const std::vector<Case> cases{
      {"needs-token", [](PullRequestsFixture& f) { f.token.clear(); }, "GitHub isn't connected.", "Connect GitHub"},
      {"asking", [](PullRequestsFixture& f) { f.http.hold("GET", "/search/issues"); },
       "Asking GitHub for your pull requests.", std::nullopt},
      {"none-open", [](PullRequestsFixture& f) { f.http.answer("GET", "/search/issues", 200, R"({"items":[]})"); },
       "No open pull requests involve you.", std::nullopt},
      {"token-refused",
       [](PullRequestsFixture& f) { f.http.answer("GET", "/search/issues", 401, R"({"message":"Bad credentials"})"); },
       "GitHub didn't accept your access token.", "Open Settings"},
      {"failed",
       [](PullRequestsFixture& f) { f.http.answer("GET", "/search/issues", 502, R"({"message":"  Server Error "})"); },
       "Couldn't reach GitHub: Server Error", "Try again"},
  };
  for (const auto& c : cases) {
    for (const auto size : {WidgetSize::small, WidgetSize::medium}) {
      // A new fixture for each case and size, so no token, answer, request count or recorded tap
      // carries over.
      PullRequestsFixture f;
      c.arrange(f);
      auto h = f.card(size);
      EXPECT_TRUE(h->exists(ui::test::byText(c.sentence))) << c.name;
      std::string name = c.name;
      name += "-";
      name += testing::sizeName(size);
      f.shot(*h, name);
      // The small size is checked for its sentence and picture only; buttons are tapped at medium.
      if (!c.button || size != WidgetSize::medium) continue;
      h->tap(ui::test::byText(*c.button));
      for (int i = 0; i < 3; ++i) f.loop.runUntilIdle();
      if (*c.button == "Try again") {
        // One search came from mounting the card, the second from the button.
        EXPECT_EQ(f.searches(), 2u) << "a forced refresh";
      } else {
        ASSERT_EQ(f.settings.size(), 1u) << c.name;
        EXPECT_EQ(f.settings[0], std::optional<std::string>("agents"));
      }
    }
  }
}

TEST_F(PullRequestsWidgetFace, TheListFaceCountsChecksAndShowsTwoRows) {
  // One failure, two running, one passed and one without checks: the failure wins the check line
  // over the running ones.
  script(5, {"failure", "running", "running", "success", ""});
  for (const auto size : {WidgetSize::small, WidgetSize::medium, WidgetSize::large, WidgetSize::wide}) {
    auto face = card(size);
    ASSERT_EQ(monitor->prs.peek().size(), 5u);
    EXPECT_TRUE(face->exists(ui::test::byText("5")));
    EXPECT_TRUE(face->exists(ui::test::byText("CI failed on 1")));
    // Both sides are compared as booleans: the second row must be there at each size but small,
    // and must be missing at small.
    EXPECT_EQ(face->exists(ui::test::byLabel("#102 Docs")), size != WidgetSize::small) << testing::sizeName(size);
    EXPECT_FALSE(face->exists(ui::test::byLabel("#103 Docs"))) << "two rows at most";
    std::string name = "list-";
    name += testing::sizeName(size);
    shot(*face, name);
    // The label and the check line read whole, clear of the rows and their dots.
    for (const char* words : {"Pull requests", "CI failed on 1"}) {
      const auto t = face->drawn(words);
      ASSERT_TRUE(t) << words;
      EXPECT_TRUE(t->whole()) << words;
      if (size == WidgetSize::small) continue;
      const auto row = face->get(ui::test::byLabel("#102 Docs")).frame();
      // The 10 points to the left of the row are kept free for its dot.
      EXPECT_LT(t->ink().maxX(), row.minX() - 10) << words << " runs under the rows' dots";
    }
    if (size != WidgetSize::small) {
      // A long title breaks at the rows' width; what a third line would hold joins the
      // second, which is cut at its tail.
      std::vector<ui::DrawnText> rowLines;
      for (const auto& t : face->drawnTexts())
        if (t.box.minX() > face->get(ui::test::byLabel("#102 Docs")).frame().minX() - 1 && !t.text.starts_with("#102")) rowLines.push_back(t);
      ASSERT_EQ(rowLines.size(), 2u);
      EXPECT_TRUE(rowLines[0].text.starts_with("#101 "));
      EXPECT_TRUE(rowLines[0].whole());
      // The first line ends above the second; half a point of overlap is allowed for rounding.
      EXPECT_LT(rowLines[0].box.maxY(), rowLines[1].box.minY() + 0.5);
    }
    // The check line's dot: failure red.
    const auto line = face->get(ui::test::byText("CI failed on 1")).frame();
    // From the text's left edge, 5 points of gap and 3 more to the middle of the dot.
    const auto c = face->pixel(line.minX() - 5 - 3, line.midY());
    EXPECT_NEAR(c.r * 255, 255, 14);
    EXPECT_NEAR(c.g * 255, 69, 14);
    EXPECT_NEAR(c.b * 255, 58, 14);
  }
  // All passed: the green dot.
  PullRequestsFixture f;
  f.script(2, {"success"});
  auto face = f.card(WidgetSize::medium);
  const auto line = face->get(ui::test::byText("CI passed")).frame();
  const auto c = face->pixel(line.minX() - 5 - 3, line.midY());
  EXPECT_NEAR(c.r * 255, 48, 14);
  EXPECT_NEAR(c.g * 255, 209, 14);
  EXPECT_NEAR(c.b * 255, 88, 14);
}

TEST_F(PullRequestsWidgetFace, EachShownWidgetWatchesTheMonitor) {
  script(1, {"success"});
  // Two flags stand for two dashboards over the one monitor.
  auto one = std::make_shared<platform::Published<bool>>(true), two = std::make_shared<platform::Published<bool>>(true);
  auto first = card(WidgetSize::medium, one);
  auto second = card(WidgetSize::small, two);
  EXPECT_EQ(monitor->watcherCount(), 2u);
  // The second card joins the refresh already under way and adds no search of its own.
  EXPECT_EQ(searches(), 1u) << "the first watcher starts the refresh";
  one->set(false);
  first->settle();
  EXPECT_TRUE(monitor->autoRefreshRunning()) << "one dashboard is left";
  // Long enough for one more automatic refresh and too short for two, as the count of 2 shows.
  clock.advance(90s);
  loop.runUntilIdle();
  EXPECT_EQ(searches(), 2u);
  two->set(false);
  second->settle();
  EXPECT_FALSE(monitor->autoRefreshRunning());
  // More than three times the step that brought a refresh before, and the count must stand still
  // now that no watcher is left.
  clock.advance(300s);
  loop.runUntilIdle();
  EXPECT_EQ(searches(), 2u);
}

}  // namespace
}  // namespace halvo
