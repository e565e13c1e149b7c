// The code-hosting page over a monitor of its own and a scripted GitHub: each state's
// notice, the list with its CI dots, what the refresh button, Retry, a row and the
// settings button reach, and the page's auto refresh following it on and off the screen.
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "features/tests/GitHubAnswers.hpp"
#include "kit/controls/KitHover.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/modules/DevActs.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "platform/Log.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/CodeHostingView.hpp"
#include "tiles/tests/TilePictures.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using CI = CodeHostMonitor::CIState;
using Kind = CodeHostMonitor::LoadState::Kind;
namespace q = ui::test;

// Shows its page while `on`, so the page can leave the screen inside one harness.
struct Shown : platform::Observable {
  platform::Published<bool> on{true};
};
struct WhileShown {
  std::shared_ptr<Shown> shown;
  ui::View page;
  ui::View body(ui::Ctx&) const { return shown->on.get() ? page : ui::View(ui::Color{0, 0, 0, 0}); }
};

struct PageFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::ScriptedHttp http;
  std::string token = "github_pat_T";
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ModeStore> modes = std::make_shared<ModeStore>(*defaults);
  std::shared_ptr<HomeGridStore> grid = std::make_shared<HomeGridStore>(*defaults, modes->modes.peek());
  std::shared_ptr<NotchViewModel> vm =
      NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  std::shared_ptr<CodeHostMonitor> monitor;
  std::vector<std::string> opened;
  std::vector<std::optional<std::string>> settings;
  std::unique_ptr<ui::test::Harness> h;

  PageFixture() {
    platform::Log::setStderr(false);
    KitHooks::appIsLive = [] { return true; };
    monitor = test::scriptedMonitor(http, loop, &token);
    vm->openSettingsWindow = [this](std::optional<std::string> section) { settings.push_back(section); };
    std::vector<test::GitHubHit> hits;
    const std::vector<std::pair<int, std::string>> four{
        {41, "Faster cold start"}, {42, "Docs for the hosts page"}, {43, "Bump deps"}, {44, "A very long title that goes on past the end of the row"}};
    for (const auto& [number, title] : four) {
      test::GitHubHit hit;
      hit.number = number;
      hit.title = title;
      hits.push_back(hit);
      std::string sha = "s";
      sha += std::to_string(number);
      http.answer("GET", test::pullPath("team/app", number), 200, test::detailAnswer(sha));
    }
    http.answer("GET", "/search/issues", 200, test::searchAnswer(hits));
    http.answer("GET", test::checkRunsPath("team/app", "s41"), 200, test::checkRunsAnswer({{"completed", "failure"}}));
    http.answer("GET", test::checkRunsPath("team/app", "s42"), 200, test::checkRunsAnswer({{"in_progress", std::nullopt}}));
    http.answer("GET", test::checkRunsPath("team/app", "s43"), 200, test::checkRunsAnswer({{"completed", "success"}}));
    http.answer("GET", test::checkRunsPath("team/app", "s44"), 200, test::checkRunsAnswer({}));
  }
  ~PageFixture() override { KitHooks::appIsLive = nullptr; }

  DevActs acts() {
    DevActs a = DevActs::refusing();
    a.open = [this](const std::string& url) { opened.push_back(url); };
    return a;
  }
  std::shared_ptr<Shown> shown = std::make_shared<Shown>();
  void show() {
    if (h) leave();
    h.reset();
    shown->on = true;
    auto page = ui::View(CodeHostingView{vm, monitor}).env(devenv::devActs, acts()).padding(12);
    h = std::make_unique<ui::test::Harness>(
        ui::ZStack(std::vector<ui::View>{ui::View(ui::Color{0.04, 0.04, 0.04, 1}), ui::View(WhileShown{shown, page})}),
        ui::Size{560, 260});
    settle();
  }
  void leave() {
    shown->on = false;
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      loop.runUntilIdle();
      h->settle();
    }
    h->advance(0.5);
  }
  void png(const std::string& name) {
    std::string file = "code-hosting-";
    file += name;
    file += ".png";
    h->writePNG((tilepictures::artifactsIn("developer") / file).string());
  }
  std::size_t searches() const {
    std::size_t n = 0;
    for (const auto& r : http.requests())
      if (r.path.starts_with("/search/issues")) ++n;
    return n;
  }
};

TEST_F(PageFixture, TheListShowsEachCIStateAndARowOpensItsPage) {
  show();
  ASSERT_EQ(monitor->state.peek().kind, Kind::idle);
  ASSERT_EQ(monitor->prs.peek().size(), 4u);
  png("list");
  EXPECT_TRUE(h->exists(q::byText("Faster cold start")));
  EXPECT_TRUE(h->exists(q::byText("team/app #42 \u00b7 dev1")));
  EXPECT_TRUE(h->exists(q::byText("4"))) << "the heading counts an idle list";
  // A long title takes the row's free room before the spacer: whole while the row holds it.
  const auto longTitle = h->drawn("A very long title that goes on past the end of the row");
  ASSERT_TRUE(longTitle);
  EXPECT_TRUE(longTitle->whole());
  // Each row's dot, 6 points wide at the row's leading edge, in its state's colour.
  const std::vector<std::pair<const char*, std::array<int, 3>>> dots{
      {"Faster cold start", {232, 83, 74}}, {"Docs for the hosts page", {245, 176, 65}}, {"Bump deps", {61, 196, 110}}};
  for (const auto& [title, rgb] : dots) {
    const auto frame = h->get(q::byText(title)).frame();
    const auto c = h->pixel(frame.minX() - 9 - 3, frame.maxY());
    EXPECT_NEAR(c.r * 255, rgb[0], 12) << title;
    EXPECT_NEAR(c.g * 255, rgb[1], 12) << title;
    EXPECT_NEAR(c.b * 255, rgb[2], 12) << title;
  }
  h->tap(q::byText("Bump deps"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://github.com/team/app/pull/43");

  // A refresh keeps the rows and only drops the count; the button forces past the throttle.
  http.hold("GET", "/search/issues");
  h->tap(q::byLabel("Refresh"));
  settle();
  EXPECT_EQ(searches(), 2u);
  EXPECT_EQ(monitor->state.peek().kind, Kind::loading);
  EXPECT_TRUE(h->exists(q::byText("Bump deps")));
  EXPECT_FALSE(h->exists(q::byText("4")));
  http.release();
  settle();
}

TEST_F(PageFixture, NoticesForNoTokenNothingOpenAndAFailure) {
  // No token: the notice and the way to the settings, whatever the list holds.
  token.clear();
  show();
  EXPECT_EQ(monitor->state.peek().kind, Kind::needsToken);
  EXPECT_TRUE(h->exists(q::byText("GitHub isn't connected")));
  png("needs-token");
  h->tap(q::byText("Connect GitHub in Settings"));
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0], std::optional<std::string>("agents"));

  // Asking: the spinner and no count.
  token = "t";
  http.hold("GET", "/search/issues");
  show();
  EXPECT_EQ(monitor->state.peek().kind, Kind::loading);
  EXPECT_FALSE(h->exists(q::byText("GitHub isn't connected")));
  png("asking");
  http.failHeld({platform::HttpFailureKind::transport, "refused"});
  settle();

  // A failure with nothing to show: its text and Retry, which fetches (never throttled).
  ASSERT_EQ(monitor->state.peek().kind, Kind::error);
  EXPECT_TRUE(h->exists(q::byText("Couldn't reach GitHub")));
  EXPECT_TRUE(h->exists(q::byText(monitor->state.peek().message)));
  png("failed");
  const auto before = searches();
  h->tap(q::byText("Retry"));
  settle();
  EXPECT_EQ(searches(), before + 1);
  EXPECT_EQ(monitor->prs.peek().size(), 4u);

  // With a list, a failure shows the list alone.
  http.answer("GET", "/search/issues", 502, R"({"message":"Server Error"})");
  monitor->refreshSoon(true, true);
  settle();
  EXPECT_EQ(monitor->state.peek().kind, Kind::error);
  EXPECT_TRUE(h->exists(q::byText("Bump deps")));
  EXPECT_FALSE(h->exists(q::byText("Couldn't reach GitHub")));

  // None open.
  http.answer("GET", "/search/issues", 200, R"({"items":[]})");
  monitor->refreshSoon(true, true);
  settle();
  EXPECT_TRUE(h->exists(q::byText("All clear")));
  EXPECT_TRUE(h->exists(q::byText("No open pull requests right now.")));
  png("none-open");
}

TEST_F(PageFixture, LeavingThePageStopsItsAutoRefresh) {
  show();
  EXPECT_TRUE(monitor->autoRefreshRunning());
  clock.advance(90s);
  settle();
  EXPECT_EQ(searches(), 2u) << "every 90 s while shown";
  leave();
  EXPECT_FALSE(monitor->autoRefreshRunning());
  clock.advance(300s);
  loop.runUntilIdle();
  EXPECT_EQ(searches(), 2u);
}

}  // namespace
}  // namespace halvo
