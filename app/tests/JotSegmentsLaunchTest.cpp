// The notes, tasks and meetings segments in the launched program from a fresh home whose
// Home stage seats their modules: the dock's Notes module takes a typed note into
// notes.json and shows it as a card; the dock's Todo module makes the list "Home" (none
// exists yet) and files "Pay rent" due tomorrow into it as a VTODO file; the calendar
// module's list adds "Sync" with a pasted Meet link and lists it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/tests/HalvoLaunch.hpp"
#include "pager/HomeGridStore.hpp"
#include "platform/Paths.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

std::string segmentFileText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The VTODO files of every task list folder, with the folder's display name.
std::vector<std::pair<std::string, std::string>> calendarTodoFiles(const std::filesystem::path& calendars) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (const auto& list : std::filesystem::directory_iterator(calendars, ec)) {
    if (!list.is_directory()) continue;
    const std::string name = segmentFileText(list.path() / "displayname");
    for (const auto& entry : std::filesystem::directory_iterator(list.path(), ec))
      if (entry.path().extension() == ".ics" && segmentFileText(entry.path()).find("BEGIN:VTODO") != std::string::npos)
        out.emplace_back(name, segmentFileText(entry.path()));
  }
  return out;
}

class JotSegmentsLaunch : public test::LaunchSuite {
 protected:
  void typeText(const std::string& text) {
    for (char c : text) {
      if (c >= 'A' && c <= 'Z')
        desk->chord({XK_Shift_L, static_cast<KeySym>(c - 'A' + 'a')});
      else if (c == ':')
        desk->chord({XK_Shift_L, XK_semicolon});
      else
        desk->chord({static_cast<KeySym>(c == ' '   ? XK_space
                                         : c == '-' ? XK_minus
                                         : c == '/' ? XK_slash
                                         : c == '.' ? XK_period
                                                    : c)});
      rest(kKeystrokeGap);
    }
  }
  // The pace of a person's typing, key after key.
  static constexpr std::chrono::milliseconds kKeystrokeGap{40};
  void shot(const std::string& name) const { desk->screenshot(name, 420, "jot"); }
  int stageX() const { return desk->width() / 2 - 362; }
  // The stage's column down to what a picture shows: its pixels in one read, and whether
  // it stands.
  std::vector<unsigned> stagePixels() const {
    std::vector<unsigned> px;
    (void)countIn(stageX() - 10, stageX() + 734, 0, 419, [&](unsigned rgb) {
      px.push_back(rgb);
      return false;
    });
    return px;
  }
  bool stageAtRest() const { return settled(stageX() - 10, stageX() + 734, 0, 419); }
  // A click that changes the stage by more than a field's blinking caret, which then comes
  // to rest; false when nothing changed.
  bool clickChangesStage(int x, int y) {
    const auto before = stagePixels();
    desk->clickAt(x, y);
    const auto changed = [&] {
      const auto now = stagePixels();
      std::size_t differ = 0;
      for (std::size_t i = 0; i < now.size() && i < before.size(); ++i) differ += now[i] != before[i];
      return now.size() == before.size() && differ > 200;
    };
    return DesktopDriver::waitFor(changed, kChange) && stageAtRest();
  }
  // The top of a module's body: under the strip and the module's title row.
  static constexpr int kBodyY = 80;
  // The meetings list under the calendar's mode switch: the heading's Add, and the form's
  // title, link and control rows (from the body's top), Add at the form's right end.
  static constexpr int kHeadingY = 40, kTitleY = 75, kLinkY = 109, kControlsY = 145;
  static constexpr int kRowY = 84;
  // The meeting banner: its height, and its Join's middle under the strip.
  static constexpr int kBannerPt = 50, kBannerJoinY = 66;
  static constexpr int kAddX = 700, kConfirmX = 690;
  // Amber ink (bars, Join) across the list's right end, `half` rows either side of `y`.
  bool amberIn(int y, int half) const {
    return anyIn(stageX() + 640, stageX() + 724, y - half, y + half, [](unsigned rgb) {
      const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
      return r > 200 && g > 130 && g < 205 && b < 110;
    });
  }
  // Clicks until `state` holds, a few seconds between tries (a module still coming in
  // misses the first click).
  bool clickUntil(int x, int y, const std::function<bool()>& state) {
    for (int i = 0; i < 5; ++i) {
      desk->clickAt(x, y);
      if (DesktopDriver::waitFor(state, 3s)) return true;
    }
    return false;
  }
  int panelBottom() const {
    int y = 60;
    while (y < desk->height() && desk->darkAt(stageX() - 3, y)) ++y;
    return y;
  }
};

TEST_F(JotSegmentsLaunch, ANoteAndATaskInANewListFromAFreshHome) {
  home.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {HomeGridStore::key("home"),
                     platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::notes, {2, 1}}, {NotchTab::todo, {2, 1}}}))}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo(onTheWelcome({server->display, home.path}));
  ASSERT_TRUE(openOnHomeStage(island));
  const auto support = platform::Paths(home.path).applicationSupport();
  ASSERT_TRUE(stageAtRest()) << "the stage never came to rest";
  shot("home-stage");

  // The dock's Notes module, its first seated one: a note typed into the jot field.
  ASSERT_TRUE(clickChangesStage(stageX() + 58, panelBottom() - 25)) << "the dock's Notes opened nothing";
  shot("notes-module");
  desk->clickAt(stageX() + 200, kBodyY + 15);
  typeText("Buy oat milk");
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] { return segmentFileText(support / "notes.json").find("Buy oat milk") != std::string::npos; }, kChange))
      << "the note never reached notes.json";
  ASSERT_TRUE(stageAtRest()) << "the note's row never came to rest";
  shot("notes-module-row");

  // The dock's Todo module.
  const int bottom = panelBottom();
  ASSERT_TRUE(clickChangesStage(stageX() + 58 + 32, bottom - 25)) << "the dock's Todo opened nothing";
  shot("todo-module");

  // The add row's chip opens the list-and-due panel; New names a list that does not exist yet.
  const int row = kBodyY + 15;
  ASSERT_TRUE(clickChangesStage(stageX() + 724 - 45, row)) << "the chip opened no list-and-due panel";
  shot("todo-panel");
  ASSERT_TRUE(clickChangesStage(stageX() + 140, kBodyY + 57)) << "New opened no name field";
  typeText("Home");
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        std::error_code ec;
        for (const auto& l : std::filesystem::directory_iterator(support / "calendars", ec))
          if (segmentFileText(l.path() / "displayname").find("Home") != std::string::npos) return true;
        return false;
      },
      kChange))
      << "no list folder named Home";
  ASSERT_TRUE(stageAtRest()) << "the panel with Home never came to rest";
  shot("todo-panel-home");
  ASSERT_TRUE(clickChangesStage(stageX() + 183, kBodyY + 86)) << "Tomorrow was not picked";
  desk->clickAt(stageX() + 200, row);
  typeText("Pay rent");
  shot("todo-typed");
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        for (const auto& [list, text] : calendarTodoFiles(support / "calendars"))
          if (list.find("Home") != std::string::npos && text.find("SUMMARY:Pay rent") != std::string::npos &&
              text.find("DUE") != std::string::npos)
            return true;
        return false;
      },
      kChange))
      << "Pay rent was not filed into Home with a due date";
  ASSERT_TRUE(stageAtRest()) << "the filed task never came to rest";
  shot("todo-filed");

  EXPECT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

// Every file under `folder` (recursively) whose text holds all of `needles`.
bool anyFileHolds(const std::filesystem::path& folder, const std::vector<std::string>& needles) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = segmentFileText(entry.path());
    if (std::all_of(needles.begin(), needles.end(), [&](const std::string& n) { return text.find(n) != std::string::npos; }))
      return true;
  }
  return false;
}

TEST_F(JotSegmentsLaunch, AMeetingWithAPastedLinkInTheCalendarListFromAFreshHome) {
  home.setDefaults({{"mode.manual", "home"},
                    {Settings::openOnHoverKey, false},
                    {HomeGridStore::key("home"),
                     platform::PlistValue(HomeGridStore::encodeRack({{NotchTab::calendar, {2, 1}}}))}});
  IslandProbe island{*desk};
  LaunchedHalvo halvo(onTheWelcome({server->display, home.path}));
  ASSERT_TRUE(openOnHomeStage(island));
  const auto support = platform::Paths(home.path).applicationSupport();

  // The dock's calendar module opens on its list: "Upcoming" with Add at its right; Add
  // opens the form, its Close marked by the amber bar.
  desk->clickAt(stageX() + 58, panelBottom() - 25);
  ASSERT_TRUE(clickUntil(stageX() + kAddX, kBodyY + kHeadingY, [&] { return amberIn(kBodyY + kHeadingY + 4, 12); }))
      << "the list's Add never opened the form";
  // The form fades in: its title row's icon is drawn.
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] { return anyIn(stageX() + 14, stageX() + 32, kBodyY + kTitleY - 6, kBodyY + kTitleY + 6,
                         [](unsigned rgb) { return !DesktopDriver::dark(rgb); }); },
      kChange))
      << "the form never showed";
  // It slides down from the top: a click on its title lands once it is at rest.
  ASSERT_TRUE(settled(stageX(), stageX() + 440, kBodyY, kBodyY + kControlsY + 24)) << "the form never came to rest";
  shot("meetings-form");
  desk->clickAt(stageX() + 200, kBodyY + kTitleY);
  typeText("Sync");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return amberIn(kBodyY + kControlsY + 12, 12); }, kChange))
      << "a typed title never made Add ready";
  desk->clickAt(stageX() + 200, kBodyY + kLinkY);
  typeText("Join at https://meet.google.com/abc-defg-hij");
  shot("meetings-typed");
  desk->clickAt(stageX() + kConfirmX, kBodyY + kControlsY);
  // Into a calendar folder when one takes it, else among Halvo's own meetings: either way
  // with the Meet link alone.
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] { return anyFileHolds(support, {"Sync", "https://meet.google.com/abc-defg-hij"}) &&
                   !anyFileHolds(support, {"Join at"}); },
      kChange))
      << "Sync was not saved with its link";
  // Sync starts within the quarter hour: the panel's meeting banner comes under the strip
  // with its own Join, and the module, its row's amber Join where the form's title was
  // among it, moves down by the banner.
  const bool joined =
      DesktopDriver::waitFor([&] { return amberIn(kBannerJoinY, 10) && amberIn(kBodyY + kBannerPt + kRowY, 24); }, kChange);
  shot("meetings-listed");
  ASSERT_TRUE(joined) << "no banner over a row with Join";

  EXPECT_TRUE(halvo.running());
  ASSERT_TRUE(halvo.endWith(SIGTERM));
}

}  // namespace
}  // namespace halvo
