// The screen-style pull-requests view over a scripted monitor: the state cards (asking with
// its spinner, a refused token's Open Settings), the list with each CI word, and the banner
// under a kept list with its forced Try again.
#include <gtest/gtest.h>

#include <array>

#include "features/tests/GitHubAnswers.hpp"
#include "kit/controls/KitHover.hpp"
#include "notch/modules/DevActs.hpp"
#include "platform/ScriptedHttp.hpp"
#include "widgets/dev/PullRequestsScreen.hpp"
#include "widgets/dev/PullRequestsWidget.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

namespace q = ui::test;

// Tests drive the real monitor over scripted HTTP: script() sets the answers, show() mounts the
// screen, and run() lets fetch and view catch up. http and token come before monitor because
// members are built in declaration order and the monitor is given both.
struct ScreenFixture : testing::WidgetsFixture {
  platform::ScriptedHttp http;
  std::string token = "github_pat_T";
  std::shared_ptr<CodeHostMonitor> monitor = halvo::test::scriptedMonitor(http, loop, &token);
  std::vector<std::optional<std::string>> settings;
  std::vector<std::string> opened;

  ScreenFixture() {
    // The hook is static, so it outlives the fixture; the destructor clears it again to keep it
    // out of later tests.
    KitHooks::appIsLive = [] { return true; };
    vm->openSettingsWindow = [this](std::optional<std::string> section) { settings.push_back(section); };
  }
  ~ScreenFixture() override { KitHooks::appIsLive = nullptr; }

  void script(int count) {
    // The words go round by (n - 1) % 4: #41 failure, #42 running, #43 success, #44 no checks.
    // script(4) thus gives exactly one failure.
    const std::vector<std::string> ci{"failure", "running", "success", ""};
    std::vector<halvo::test::GitHubHit> hits;
    for (int n = 1; n <= count; ++n) {
      halvo::test::GitHubHit hit;
      hit.number = 40 + n;
      hit.title = n == 1 ? "Fix login" : "Docs";
      hits.push_back(hit);
      // The sha links two answers: the detail of #41 names "s41", and the check runs are then
      // asked for under that same sha.
      std::string sha = "s";
      sha += std::to_string(hit.number);
      http.answer("GET", halvo::test::pullPath("team/app", hit.number), 200, halvo::test::detailAnswer(sha));
      const auto& c = ci[std::size_t(n - 1) % ci.size()];
      std::vector<std::pair<std::string, std::optional<std::string>>> runs;
      // A run in progress has no conclusion yet; an empty word adds no run at all.
      if (c == "running") runs.push_back({"in_progress", std::nullopt});
      else if (!c.empty()) runs.push_back({"completed", c});
      http.answer("GET", halvo::test::checkRunsPath("team/app", sha), 200, halvo::test::checkRunsAnswer(runs));
    }
    http.answer("GET", "/search/issues", 200, halvo::test::searchAnswer(hits));
  }
  void show() {
    // The old view tree goes before a new one is built over the same monitor and view model.
    h.reset();
    DevActs acts = DevActs::refusing();
    // Only opening a URL is replaced, by a recorder; the other acts stay as refusing() made them.
    acts.open = [this](const std::string& url) { opened.push_back(url); };
    auto screen = ui::View(PullRequestsScreen{})
                      .env(codehostenv::codeHost, monitor)
                      .env(devenv::devActs, acts)
                      .environmentObject(vm)
                      .padding(18)
                      .frame(560, std::nullopt);
    // The opaque ground behind the screen gives the pixel checks a fixed backdrop.
    h = std::make_unique<ui::test::Harness>(
        ui::ZStack(ui::Alignment::topLeading(), {ui::View(ui::Color{0.07, 0.07, 0.07, 1}), screen}), ui::Size{560, 620});
    run();
  }
  void run() {
    // One pass is not enough: the search answer leads to detail and check-run requests, and the
    // view has to settle on what they bring.
    for (int i = 0; i < 3; ++i) {
      loop.runUntilIdle();
      h->settle();
    }
    // Runs entrances and other transitions to their end, so this helper is unfit for looking at a
    // half-done animation.
    h->advance(0.6);
  }
  void picture(const std::string& name) {
    std::string file = "prs-screen-";
    file += name;
    file += ".png";
    ASSERT_TRUE(h->writePNG(testing::artifactIn("developer", file)));
  }
  std::size_t searches() const {
    std::size_t n = 0;
    // Counts refreshes, since detail and check-run requests have other paths. The prefix match
    // lets a query string follow.
    for (const auto& r : http.requests())
      if (r.path.starts_with("/search/issues")) ++n;
    return n;
  }
};

TEST_F(ScreenFixture, StateCardsAskingAndARefusedToken) {
  // Held before the screen mounts, because mounting starts the search; otherwise the asking card
  // would be gone by the time it is looked at.
  http.hold("GET", "/search/issues");
  show();
  EXPECT_TRUE(shows("Asking GitHub for your pull requests."));
  picture("asking");
  // The refusal is scripted while the request still waits, so release() delivers the 401.
  http.answer("GET", "/search/issues", 401, R"({"message":"Bad credentials"})");
  http.release();
  run();
  EXPECT_TRUE(shows("GitHub didn't accept your access token."));
  picture("token-refused");
  h->tap(q::byText("Open Settings"));
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0], std::optional<std::string>("agents"));
}

TEST_F(ScreenFixture, TheListItsCIWordsAndTheBanner) {
  script(4);
  show();
  ASSERT_EQ(monitor->prs.peek().size(), 4u);
  EXPECT_TRUE(shows("4"));
  EXPECT_TRUE(shows("CI failed on 1"));
  for (const char* word : {"failed", "running", "passed"}) EXPECT_TRUE(shows(word)) << word;
  EXPECT_TRUE(h->exists(q::byLabel("#41 Fix login, team/app \u00b7 dev1")));
  picture("list");
  // The dots, in the middle of the rows' 26-point columns: failure red and success green.
  const std::vector<std::pair<std::string, std::array<int, 3>>> dots{{"#41 Fix login, team/app \u00b7 dev1", {255, 69, 58}},
                                                                      {"#43 Docs, team/app \u00b7 dev1", {48, 209, 88}}};
  for (const auto& [row, rgb] : dots) {
    const auto frame = h->get(q::byLabel(row)).frame();
    // 10 in from the row's left edge to the column, then 13 to its middle. Pixel channels run from
    // 0 to 1, hence the factor of 255 below.
    const auto c = h->pixel(frame.minX() + 10 + 13, frame.midY());
    EXPECT_NEAR(c.r * 255, rgb[0], 12) << row;
    EXPECT_NEAR(c.g * 255, rgb[1], 12) << row;
    EXPECT_NEAR(c.b * 255, rgb[2], 12) << row;
  }
  h->tap(q::byLabel("#41 Fix login, team/app \u00b7 dev1"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://github.com/team/app/pull/41");

  // A failure keeps the list and adds the banner; its Try again forces a fetch.
  http.answer("GET", "/search/issues", 502, R"({"message":"Server Error"})");
  h->tap(q::byLabel("Refresh"));
  run();
  EXPECT_TRUE(shows("Couldn't refresh: Server Error"));
  EXPECT_TRUE(shows("4")) << "the header keeps the kept list's count";
  picture("banner");
  // Counted just before the tap, so the check holds however many searches came earlier.
  const auto before = searches();
  h->tap(q::byText("Try again"));
  run();
  EXPECT_EQ(searches(), before + 1);

}

// The state card enters after its beat: hidden at first, part-way soon after, then whole.
TEST_F(ScreenFixture, TheStateCardEntersAfterItsBeat) {
  http.hold("GET", "/search/issues");
  h.reset();
  auto screen = ui::View(PullRequestsScreen{}).env(codehostenv::codeHost, monitor).environmentObject(vm).frame(560, std::nullopt);
  // Built here and not with show(), whose run() advances 0.6 seconds and would pass the whole
  // entrance.
  h = std::make_unique<ui::test::Harness>(screen, ui::Size{560, 400});
  loop.runUntilIdle();
  h->settle();
  // Looks the card up anew at each call, so every reading is of the current frame.
  const auto card = [&] { return h->get(q::byText("Asking GitHub for your pull requests.")).opacity(); };
  EXPECT_EQ(card(), 0);
  // A moment inside the fade: later than the beat, earlier than the end.
  h->advance(0.06);
  EXPECT_GT(card(), 0.05);
  EXPECT_LT(card(), 0.95) << "the card came in at once";
  h->advance(1);
  EXPECT_NEAR(card(), 1, 1e-6);
}

// A pull request that goes away focuses out while the rest stay.
TEST_F(ScreenFixture, AGoneRowFocusesOut) {
  script(3);
  show();
  ASSERT_EQ(monitor->prs.peek().size(), 3u);
  // The new search answer replaces the old one and lists only #41 and #42, so the next refresh
  // drops #43.
  script(2);
  h->tap(q::byLabel("Refresh"));
  // The passes of run() without its time step, which would finish the row's exit before it can be
  // seen.
  for (int i = 0; i < 3; ++i) {
    loop.runUntilIdle();
    h->settle();
  }
  // The monitor has already dropped the row; what is still drawn from here on is the view's own
  // exit animation.
  ASSERT_EQ(monitor->prs.peek().size(), 2u);
  const auto gone = q::byLabel("#43 Docs, team/app \u00b7 dev1");
  ASSERT_TRUE(h->exists(gone)) << "the row went at once";
  h->advance(0.12);
  ASSERT_TRUE(h->exists(gone));
  EXPECT_LT(h->get(gone).opacity(), 0.95);
  EXPECT_LT(h->get(gone).scale(), 1);
  picture("row-leaving");
  h->advance(1);
  EXPECT_FALSE(h->exists(gone));
  EXPECT_NEAR(h->get(q::byLabel("#42 Docs, team/app \u00b7 dev1")).opacity(), 1, 1e-6);
}

}  // namespace
}  // namespace halvo
