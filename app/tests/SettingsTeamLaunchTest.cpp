// The settings window's Team section in the launched program, from an empty home signed in
// to a team on the account service's stand-in: the section comes first in the sidebar and
// shows the team's rules block (its name, role and never-allow rule), not a title alone.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

#include "account/TeamRules.hpp"
#include "account/TeamSettingsView.hpp"
#include "settings/sections/SettingsPane.hpp"
#include "app/tests/SettingsLaunchSupport.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Controls.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::DesktopDriver;

constexpr int teamRowY(int i) { return 81 + 31 * i + 15; }
constexpr int kTeamPageX = 224, kTeamPageY = 52, kTeamPageWidth = 780 - 224;

// The Team page laid out offscreen as the window lays it, over the same team.
struct TeamPageProbe {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  TeamConfigStore team;
  SettingsServices services;
  std::unique_ptr<ui::test::Harness> h;
  explicit TeamPageProbe(TeamConfig config) {
    team.config.set(std::move(config));
    services.store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
    services.team = &team;
    const double inf = std::numeric_limits<double>::infinity();
    auto page = ui::View(SettingsPane{SettingsSection::team, &services});
    h = std::make_unique<ui::test::Harness>(
        ui::ScrollView(page.padding(ui::EdgeInsets{0, 22, 26, 22})
                           .frame(ui::FrameSpec().maxWidth(inf).alignment(ui::Alignment::topLeading())))
            .frame(ui::FrameSpec().maxWidth(inf).maxHeight(inf)),
        ui::Size{kTeamPageWidth, 434});
    h->settle();
  }
};

class SettingsTeamLaunch : public test::SettingsLaunchSuite {
 protected:
  // Signed in as a finished sign-in leaves it: the session and the e-mail in the keychain.
  void signIn() const {
    const auto support = platform::Paths(home.path).applicationSupport();
    std::filesystem::create_directories(support);
    platform::FileKeychainStore keychain(support / "keychain.json");
    for (const auto& [item, value] : {std::pair<std::string, std::string>{"halvoAccountSession", "sess-team"},
                                      {"halvoAccountEmail", "ada@example.com"}})
      ASSERT_EQ(keychain.write(keychainService, item, platform::bytesOf(value)), platform::KeychainStatus::success);
  }
  // Ink (anything unlike the page's ground beside it) inside a page rectangle.
  int inkIn(Window w, ui::Rect r) {
    auto f = frameOf(w);
    const int x0 = f[0] + kTeamPageX + static_cast<int>(r.minX()), x1 = f[0] + kTeamPageX + static_cast<int>(r.maxX());
    const int y0 = f[1] + kTeamPageY + static_cast<int>(r.minY()), y1 = f[1] + kTeamPageY + static_cast<int>(r.maxY());
    const unsigned ground = desk->pixelAt(x1 + 2, y1 + 2);
    return countIn(x0, x1, y0, y1, [ground](unsigned rgb) {
      for (int shift : {16, 8, 0})
        if (std::abs(int((rgb >> shift) & 0xFF) - int((ground >> shift) & 0xFF)) > 40) return true;
      return false;
    });
  }
};

TEST_F(SettingsTeamLaunch, ASignedInTeamsSectionShowsItsRulesBlock) {
  const std::string team =
      json{{"team", {{"orderId", "ord-7"},
                     {"name", "Night Shift"},
                     {"logEnabled", true},
                     {"rules", json::array({{{"id", "no-rm"}, {"action", "deny"}, {"tool", "shell"}, {"pattern", "rm -rf *"}}})}}},
           {"etag", "v1"}}
          .dump();
  standIn.answer("GET", "/app/team", 200, team);
  standIn.answer("POST", "/app/team/log", 200, "{}");
  ASSERT_NO_FATAL_FAILURE(signIn());
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launchSignedOut();  // the stand-in's origin; the keychain holds the session
  ASSERT_TRUE(readMenu(menu));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !standIn.requestsTo("GET", "/app/team").empty(); }, kLaunch))
      << "the team was never fetched: " << logOf(*halvo);
  ASSERT_TRUE(menu.click("Settings\u2026"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << logOf(*halvo);
  const Window w = settingsWindow();
  // On a team the sidebar starts with Your team, so Music is the fourth row.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, teamRowY(3)); }, kChange))
      << "the team's section never joined the sidebar: " << logOf(*halvo);
  clickInWindow(w, {static_cast<double>(test::kRowX), static_cast<double>(teamRowY(0))});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, teamRowY(0)); }, kChange)) << "not at Your team";

  TeamConfig config;
  config.orderId = "ord-7";
  config.name = "Night Shift";
  config.logEnabled = true;
  config.rules = {TeamRule{.id = "no-rm", .action = TeamRule::Action::deny, .tool = TeamRule::Tool::shell, .pattern = "rm -rf *"}};
  TeamPageProbe probe(config);
  // The team's name and its rules are settings rows' wrapping texts.
  const auto name = probe.h->get(ui::test::byText("Night Shift") | ui::test::byLabel("Night Shift")).frame();
  const auto rules = probe.h->get(ui::test::byText("Your team's rules")).frame();
  const auto rows = TeamSettingsView::rows(config.rules, {});
  ASSERT_EQ(rows.size(), 1u);
  const auto rule = probe.h->findAll(ui::test::byText(rows[0].phrase) | ui::test::byLabel(rows[0].phrase)).front().frame();
  const std::vector<std::pair<std::string, ui::Rect>> drawn{{"the team's name", name}, {"the rules' label", rules}, {"the rule", rule}};
  for (const auto& [what, where] : drawn)
    EXPECT_TRUE(DesktopDriver::waitFor([&, at = where] { return inkIn(w, at) > 10; }, kChange))
        << what << " is not drawn where the rules block puts it";
  desk->screenshot("settings-team-rules", desk->height());
  logOf(*halvo);
}

}  // namespace
}  // namespace halvo
