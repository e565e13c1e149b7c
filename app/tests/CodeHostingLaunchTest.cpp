// Pull requests in the launched program, its GitHub API on a loopback stand-in, each road
// from an empty home: without a token the code-hosting tab asks for one and its button
// opens the settings window at the coding agents' section; with the token in the key store
// the tab lists the pull requests with their CI dots, and a row opens its page through the
// desktop's opener (a stand-in xdg-open on PATH records it).
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/Keychain.hpp"
#include "features/tests/GitHubAnswers.hpp"
#include "pager/HomeGridStore.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LoopbackHttpServer.hpp"
// Xlib's macros last.
#include "app/tests/HalvoLaunch.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class CodeHostingLaunch : public test::LaunchSuite {
 protected:
  void SetUp() override {
    test::LaunchSuite::SetUp();
    fs::create_directories(bin());
    std::ofstream(bin() / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened().string() << "'\n";
    fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
    scriptGitHub();
  }
  fs::path bin() const { return home.path / "bin"; }
  fs::path opened() const { return home.path / "opened.txt"; }
  std::string openedText() const {
    std::ifstream in(opened());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Two pull requests, the first with a failed check and the second passed.
  void scriptGitHub() {
    test::GitHubHit failing, passing;
    failing.number = 41;
    failing.title = "Faster cold start";
    passing.number = 42;
    passing.title = "Docs for the hosts page";
    failing.api = passing.api = github.origin();
    github.answer("GET", "/search/issues", 200, test::searchAnswer({failing, passing}));
    github.answer("GET", test::pullPath("team/app", 41), 200, test::detailAnswer("s41"));
    github.answer("GET", test::pullPath("team/app", 42), 200, test::detailAnswer("s42"));
    github.answer("GET", test::checkRunsPath("team/app", "s41"), 200, test::checkRunsAnswer({{"completed", "failure"}}));
    github.answer("GET", test::checkRunsPath("team/app", "s42"), 200, test::checkRunsAnswer({{"completed", "success"}}));
  }
  // `onTheWelcome`: a first launch, whose welcome is the road to the stage.
  std::unique_ptr<LaunchedHalvo> launch(bool onTheWelcome = false) {
    const char* path = std::getenv("PATH");
    std::string searchPath = bin().string();
    searchPath += ":";
    searchPath += path ? path : "/usr/bin:/bin";
    LaunchedHalvo::Options o{server->display, home.path, {{"PATH", searchPath}, {"HALVO_GITHUB_API_ORIGIN", github.origin()}}};
    if (onTheWelcome) o.firstLaunch = LaunchedHalvo::Options::FirstLaunch::welcomeOwed;
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
  void quit(LaunchedHalvo& halvo) {
    desk->moveTo(640, 700);
    const auto result = halvo.endWith(SIGTERM);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0) << halvo.standardError();
  }
  // Home's stage with the code-hosting tile first, opened by the roads a user has, then
  // the tile's title zooms the module open.
  void openTheTab() {
    IslandProbe island{*desk};
    ASSERT_TRUE(openOnHomeStage(island));
    ASSERT_TRUE(settled(stageX(), stageX() + 360, kStageY, kStageY + 40)) << "the tile's title never came to rest";
    const std::size_t stage = printOf(stageX(), stageX() + 723, kStageY, kStageY + 300);
    desk->clickAt(stageX() + 40, kStageY + 18);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return printOf(stageX(), stageX() + 723, kStageY, kStageY + 300) != stage; }, kChange))
        << "the tile's title opened no module";
    ASSERT_TRUE(stageAtRest()) << "the opened module never came to rest";
  }
  // The page area under the stage's header at rest.
  bool stageAtRest() const { return settled(stageX(), stageX() + 723, kStageY, kStageY + 300); }
  // The token, as the settings' GitHub row stores it: the key store's "githubToken".
  ::testing::AssertionResult seedToken() const {
    const auto support = platform::Paths(home.path).applicationSupport();
    fs::create_directories(support);
    platform::FileKeychainStore store(support / "keychain.json");
    const std::string token = "github_pat_LAUNCHED";
    if (store.write(Keychain::serviceFor("com.pelk27w.halvo"), "githubToken",
                    platform::ByteView(reinterpret_cast<const std::uint8_t*>(token.data()), token.size())) !=
        platform::KeychainStatus::success)
      return ::testing::AssertionFailure() << "the key store took no token";
    return ::testing::AssertionSuccess();
  }
  // Home's stage holds the code-hosting tile first (Home's page: the pull-requests widget).
  void seedHome() const {
    home.setDefaults({{"mode.manual", "home"},
                      {Settings::openOnHoverKey, false},
                      {HomeGridStore::key("home"), platform::PlistValue(HomeGridStore::encodeRack(
                                                       {{NotchTab::codeHosting, {2, 1}}, {NotchTab::notes, {1, 1}}}))}});
  }
  std::optional<std::string> storedSection() const {
    platform::RunLoop loop;
    auto defaults = platform::UserDefaults::standard(platform::Paths(home.path), loop);
    return defaults->stringForKey(Settings::windowSectionKey);
  }
  // The first pixel of the page area that passes `test`, top to bottom (y < 0: none).
  std::pair<int, int> find(const std::function<bool(unsigned)>& test) const {
    for (int y = kStageY + 30; y < kStageY + 300; ++y)
      for (int x = stageX(); x < stageX() + 724; ++x)
        if (test(desk->pixelAt(x, y))) return {x, y};
    return {-1, -1};
  }
  static bool near(unsigned p, int r, int g, int b) {
    const int pr = int((p >> 16) & 0xFF), pg = int((p >> 8) & 0xFF), pb = int(p & 0xFF);
    return std::abs(pr - r) < 14 && std::abs(pg - g) < 14 && std::abs(pb - b) < 14;
  }
  int stageX() const { return desk->width() / 2 - 362; }
  static constexpr int kStageY = 44;

  test::LoopbackHttpServer github;
};

TEST_F(CodeHostingLaunch, WithoutATokenTheTabAsksForOneAndOpensTheGitHubSettings) {
  seedHome();
  auto halvo = launch(true);
  ASSERT_NO_FATAL_FAILURE(openTheTab());
  // No token: the notice and its amber button.
  auto amber = [](unsigned p) { return near(p, 245, 176, 65) || near(p, 255, 179, 64); };
  std::pair<int, int> pill{-1, -1};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return (pill = find(amber)).second > 0; }, kChange))
      << "the tab showed no Connect GitHub in Settings";
  ASSERT_TRUE(stageAtRest()) << "the notice never came to rest";
  desk->screenshot("code-hosting-needs-token-launched", 420);
  EXPECT_EQ(github.requestCount(), 0u) << "nothing is asked without a token";
  desk->clickAt(pill.first + 30, pill.second + 6);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return windowNamed("Halvo Settings") != 0; }, kChange))
      << "Connect GitHub in Settings opened no settings window";
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return storedSection() == std::optional<std::string>("agents"); }, kChange))
      << "the settings did not open at the coding agents' section";
  (void)settled(0, desk->width() - 1, 0, 799);
  desk->screenshot("code-hosting-settings-at-github", 800);
  ASSERT_NO_FATAL_FAILURE(quit(*halvo));
}

TEST_F(CodeHostingLaunch, WithATokenTheTabListsThePullRequestsAndARowOpensItsPage) {
  seedHome();
  ASSERT_TRUE(seedToken());
  auto halvo = launch(true);
  ASSERT_NO_FATAL_FAILURE(openTheTab());
  auto red = [](unsigned p) { return near(p, 232, 83, 74); };
  auto green = [](unsigned p) { return near(p, 61, 196, 110); };
  std::pair<int, int> failed{-1, -1};
  const bool listed =
      DesktopDriver::waitFor([&] { return (failed = find(red)).second > 0 && find(green).second > 0; }, kChange);
  (void)stageAtRest();
  desk->screenshot("code-hosting-list-launched", 420);
  ASSERT_TRUE(listed) << "the tab listed no pull requests with their dots (" << github.requestCount() << " requests)\n"
                      << halvo->standardError();
  const auto searches = github.requestsTo("GET", "/search/issues");
  ASSERT_FALSE(searches.empty());
  EXPECT_EQ(searches[0].header("authorization"), "Bearer github_pat_LAUNCHED");

  // The first row opens its pull request's page.
  ASSERT_TRUE(stageAtRest()) << "the list never came to rest";
  failed = find(red);
  desk->clickAt(failed.first + 80, failed.second);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return openedText().find('\n') != std::string::npos; }, kChange))
      << "the row opened nothing";
  EXPECT_EQ(openedText(), "https://github.com/team/app/pull/41\n");
  ASSERT_NO_FATAL_FAILURE(quit(*halvo));
}

TEST_F(CodeHostingLaunch, WithATokenHomesWidgetShowsTheListAndItsScreenOpensARow) {
  seedHome();
  ASSERT_TRUE(seedToken());
  auto halvo = launch();
  IslandProbe island{*desk};
  ASSERT_TRUE(openIslandWithClick(island));
  // Home's page: the pull-requests widget's rows, a red dot for the failed check and a
  // green one for the passed.
  auto red = [](unsigned p) { return near(p, 255, 69, 58); };
  auto green = [](unsigned p) { return near(p, 48, 209, 88); };
  const int left = desk->width() / 2 - 265;
  auto inWidget = [&](const std::function<bool(unsigned)>& test) { return anyIn(left + 14, left + 14 + 250, 44, 44 + 120, test); };
  const bool shown = DesktopDriver::waitFor([&] { return inWidget(red) && inWidget(green); }, kChange);
  (void)settled(left, left + 529, 0, 419);
  desk->screenshot("prs-widget-launched", 420);
  ASSERT_TRUE(shown) << "Home's pull-requests widget showed no list (" << github.requestCount() << " requests)";

  // Its plate opens the pull requests in the place of the pages; a row opens its page.
  desk->clickAt(left + 14 + 24, 44 + 60);
  desk->moveTo(desk->width() / 2, 120);
  auto pageRed = [](unsigned p) { return near(p, 232, 83, 74); };
  std::pair<int, int> row{-1, -1};
  auto findRow = [&] {
    for (int y = 60; y < 360; ++y)
      for (int x = desk->width() / 2 - 380; x < desk->width() / 2 + 380; ++x)
        if (pageRed(desk->pixelAt(x, y))) return std::pair<int, int>{x, y};
    return std::pair<int, int>{-1, -1};
  };
  const bool opened = DesktopDriver::waitFor([&] { return (row = findRow()).second > 0; }, kChange);
  // The screen comes to rest before the row is read again and pressed.
  const bool still = settled(desk->width() / 2 - 380, desk->width() / 2 + 380, 44, 360);
  desk->screenshot("prs-widget-screen-launched", 420);
  ASSERT_TRUE(opened) << "the widget opened no list of pull requests";
  ASSERT_TRUE(still) << "the list of pull requests never came to rest";
  row = findRow();
  desk->clickAt(row.first + 80, row.second);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return openedText().find('\n') != std::string::npos; }, kChange))
      << "the row opened nothing";
  EXPECT_EQ(openedText(), "https://github.com/team/app/pull/41\n");
  ASSERT_NO_FATAL_FAILURE(quit(*halvo));
}

}  // namespace
}  // namespace halvo
