// Where the settings window is: the remembered section, the histories, openings and a
// team that goes away; and the lenient lookup of a section by name.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Log.hpp"
#include "settings/SettingsNavigation.hpp"

namespace halvo {
namespace {

using S = SettingsSection;
using Arrival = SettingsNavigation::Arrival;

// Drives the settings navigation without a window and checks the section it is at, its back and
// forward histories, its visit count and what it stores. The fixture lends it a one-value store
// and keeps a list of the writes, so a second make() on the same fixture acts as a relaunch. Moves
// come through go, goBack and goForward, openings through open, and a team's end through
// teamChanged. A closing test covers the lookup of sections by name and the sidebar's list.
struct Navigation : ::testing::Test {
  std::optional<std::string> stored;
  std::vector<std::string> writes;
  std::vector<std::string> lines;
  // Declared after lines, so the subscription is destroyed before the list its callback fills.
  platform::Subscription sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });

  std::unique_ptr<SettingsNavigation> make() {
    return std::make_unique<SettingsNavigation>(SettingsNavigation::Store{[this] { return stored; },
                                                                          [this](const std::string& v) {
                                                                            stored = v;
                                                                            // Kept apart from stored so that a repeated or
                                                                            // needless write shows up.
                                                                            writes.push_back(v);
                                                                          }});
  }
  // Inside a macro argument the commas of a bare braced list would split it; the call's
  // parentheses keep it whole.
  static std::vector<S> v(std::initializer_list<S> s) { return s; }
};

TEST_F(Navigation, StartsAtTheRememberedSectionElseMusic) {
  EXPECT_EQ(make()->section.peek(), S::music);
  stored = "codes";
  EXPECT_EQ(make()->section.peek(), S::codes);
  stored = "widgets";  // a place of another version
  // Cleared first because the unknown name is reported while the navigation is being made.
  lines.clear();
  auto n = make();
  EXPECT_EQ(n->section.peek(), S::music);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Halvo settings: opening the section \"widgets\" failed (no section has that name; a link or "
                          "a remembered place from another version?), so it is ignored"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(stored, "widgets") << "left untouched until the window lands somewhere";
  // No section but a fresh opening: it lands where it already is, which counts as a visit and
  // replaces the unknown name in the store.
  n->open(std::nullopt, false, true);
  EXPECT_EQ(stored, "music");
  EXPECT_TRUE(n->back.peek().empty());
  EXPECT_EQ(n->visit.peek(), (SettingsNavigation::Visit{1, Arrival::opened}));
  EXPECT_EQ(n->query.peek(), "");
}

TEST_F(Navigation, GoBackAndForwardKeepBrowserHistories) {
  stored = "notch";
  auto n = make();
  n->go(S::notch);
  EXPECT_EQ(n->visit.peek().number, 0) << "going where it is changes nothing";
  n->go(S::music);
  n->go(S::drop);
  EXPECT_EQ(n->back.peek(), v({S::notch, S::music}));
  n->goBack();
  EXPECT_EQ(n->section.peek(), S::music);
  EXPECT_EQ(n->forward.peek(), v({S::drop}));
  EXPECT_EQ(n->visit.peek(), (SettingsNavigation::Visit{3, Arrival::changed}));
  n->goForward();
  EXPECT_EQ(n->section.peek(), S::drop);
  n->goBack();
  // Going somewhere new after a step back drops what lay ahead and puts the section just left,
  // music, on the back history.
  n->go(S::codes);
  EXPECT_TRUE(n->forward.peek().empty());
  EXPECT_EQ(n->back.peek(), v({S::notch, S::music}));
  n->goForward();  // nothing ahead
  EXPECT_EQ(n->section.peek(), S::codes);
  // One write per real move: two goes, back, forward, back, then codes. Going to the current
  // section and going forward with nothing ahead write nothing.
  EXPECT_EQ(writes, (std::vector<std::string>{"music", "drop", "music", "drop", "music", "codes"}));

  // A relaunch starts where it was, with no history.
  auto again = make();
  EXPECT_EQ(again->section.peek(), S::codes);
  EXPECT_TRUE(again->back.peek().empty());
}

TEST_F(Navigation, OpeningsLandWithoutTheEntranceAndTeamBecomesGeneralOffATeam) {
  auto n = make();
  // The second argument says whether there is a team, the third whether the opening is fresh. A
  // fresh one empties the history, so music, the starting section, is not left in it.
  n->open(S::team, false, true);
  EXPECT_EQ(n->section.peek(), S::general);
  n->open(S::team, true, false);
  EXPECT_EQ(n->section.peek(), S::team);
  EXPECT_EQ(n->back.peek(), v({S::general}));
  EXPECT_EQ(n->visit.peek().arrival, Arrival::opened);
  const auto before = n->visit.peek();
  n->open(std::nullopt, true, false);
  EXPECT_EQ(n->visit.peek(), before) << "no section, not fresh: nothing";
  // Opening the section already shown counts as a visit, unlike go, but adds nothing to the
  // history.
  n->open(S::team, true, false);
  EXPECT_EQ(n->visit.peek(), (SettingsNavigation::Visit{before.number + 1, Arrival::opened}));
  EXPECT_EQ(n->back.peek(), v({S::general}));
  n->open(S::team, true, true);
  EXPECT_TRUE(n->back.peek().empty());
  // Two more than before: the opening that did nothing was not counted.
  EXPECT_EQ(n->visit.peek().number, before.number + 2);
}

TEST_F(Navigation, LeavingATeamTakesTheWindowOffItsPageAndOutOfTheHistories) {
  auto n = make();
  n->open(S::notch, true, true);
  n->go(S::team);
  n->go(S::notch);
  n->go(S::team);
  EXPECT_EQ(n->back.peek(), v({S::notch, S::team, S::notch}));
  n->teamChanged(true);
  EXPECT_EQ(n->section.peek(), S::team);
  n->teamChanged(false);
  EXPECT_EQ(n->section.peek(), S::general);
  EXPECT_EQ(n->visit.peek().arrival, Arrival::changed);
  // Taking team out of notch, team, notch leaves notch twice in a row, and the pair becomes one,
  // so that a step back does not land on the same section twice.
  EXPECT_EQ(n->back.peek(), v({S::notch}));

  auto m = make();
  m->open(S::general, true, true);
  m->go(S::team);
  EXPECT_EQ(m->back.peek(), v({S::general}));
  // The move goes to general, which is also the last entry; left there, Back would lead nowhere.
  m->teamChanged(false);
  EXPECT_TRUE(m->back.peek().empty()) << "its last entry is the section it moved to";
}

TEST(SettingsSectionNamed, TakesRawNamesAndPanelCategoriesQuietly) {
  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(settingsSectionNamed(std::nullopt), std::nullopt);
  EXPECT_EQ(settingsSectionNamed(""), std::nullopt);
  EXPECT_EQ(settingsSectionNamed("account"), S::account);
  EXPECT_EQ(settingsSectionNamed("openingFeel"), S::notch);
  // Covers the four lookups above, a missing and an empty name among them; the wrongly cased name
  // below is the one that gets reported.
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(settingsSectionNamed("Account"), std::nullopt);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(sidebarSettingsSections(false).front(), S::general);
  EXPECT_EQ(sidebarSettingsSections(true).front(), S::team);
  for (bool team : {false, true}) {
    const auto listed = sidebarSettingsSections(team);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), S::feedback), 0);
  }
}

}  // namespace
}  // namespace halvo
