// The catalogue of the window's rows and the search over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "quorvokit/QuorvoInstallID.hpp"
#include "settings/SettingsCatalogue.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using ID = SettingsEntryID;

// Checks the fixed catalogue of settings rows and the search that runs over it. The first tests
// compare the catalogue with the lists of ids and sections, then spot-check some rows in full. The
// search tests turn each result into pairs of section and row ids, so that both which rows match
// and their order are compared. Two flags, being on a team and having codes sync, decide whether
// certain rows can be found at all.
std::vector<ID> ids(const std::vector<SettingsEntry>& entries) {
  std::vector<ID> out;
  for (const auto& e : entries) out.push_back(e.id);
  return out;
}

TEST(SettingsCatalogue, AnIdIsMadeOnlyFromItsExactName) {
  EXPECT_EQ(settingsEntryIDFromString("notchGlow"), ID::notchGlow);
  // The lookup does no trimming, case folding or prefix matching; each of these differs from a
  // real name in just one such way.
  for (const char* other : {"NotchGlow", "notchglow", " notchGlow", "notchGlow ", "", "notch"})
    EXPECT_EQ(settingsEntryIDFromString(other), std::nullopt) << "'" << other << "'";
}

TEST(SettingsCatalogue, HoldsEveryRowOnceInSectionRunsInDeclarationOrder) {
  const auto& all = SettingsEntry::all();
  ASSERT_EQ(all.size(), 115u);
  // Both sizes must be fatal checks, since the loop below uses one index for the two lists.
  ASSERT_EQ(allSettingsEntryIDs().size(), 115u);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].id, allSettingsEntryIDs()[i]);
    EXPECT_EQ(SettingsEntry::entry(all[i].id), all[i]);
    // insert gives false for a name already in the set, which is how two rows sharing a name are
    // caught.
    EXPECT_TRUE(names.insert(toString(all[i].id)).second) << toString(all[i].id);
    EXPECT_EQ(settingsEntryIDFromString(toString(all[i].id)), all[i].id);
    EXPECT_FALSE(all[i].title.empty()) << toString(all[i].id);
    // A row without a detail holds nullopt, so code that shows one need not test for empty text.
    EXPECT_TRUE(!all[i].detail || !all[i].detail->empty()) << "no empty detail: " << toString(all[i].id);
  }
  // Each section's entries are one unbroken run, in the sections' declaration order.
  std::vector<SettingsSection> runs;
  // A section is added only when it differs from the one before. A split section would give, say,
  // team, general, team and so fail the comparison, as would a section with no rows.
  for (const auto& e : all)
    if (runs.empty() || runs.back() != e.section) runs.push_back(e.section);
  EXPECT_EQ(runs, allSettingsSections());
}

TEST(SettingsCatalogue, RowsAsTheWindowShowsThem) {
  struct Case {
    ID id;
    SettingsSection section;
    std::string title;
    std::optional<std::string> detail;
    std::vector<std::string> keys;
    std::vector<std::string> aliases;
  } cases[] = {
      {ID::teamRules, SettingsSection::team, "Your team's rules", std::nullopt, {std::string(Settings::teamRulesSwitchedOffKey)},
       {"team", "never allow", "always allow", "approval log"}},
      {ID::generalKeepAwake, SettingsSection::general, "Keep your Mac awake",
       "The display stays on until you switch this off", {std::string(Settings::keepAwake.key)}, {"sleep", "caffeine", "coffee"}},
      {ID::generalInstallCount, SettingsSection::general, std::string(QuorvoInstallID::settingTitle),
       "Update checks send a random id, whether agent hooks are installed, what became of the Authenticator card and "
       "whether Halvo was installed with Homebrew, so we can count Macs, never linked to you.",
       {std::string(Settings::quorvoShareInstallCount.key)}, {"privacy", "analytics", "install id"}},
  };
  // Whole lists are compared, so the order of keys and aliases counts too.
  for (const auto& c : cases) {
    const auto& e = SettingsEntry::entry(c.id);
    EXPECT_EQ(e.section, c.section) << toString(c.id);
    EXPECT_EQ(e.title, c.title) << toString(c.id);
    EXPECT_EQ(e.detail, c.detail) << toString(c.id);
    EXPECT_EQ(e.keys, c.keys) << toString(c.id);
    EXPECT_EQ(e.aliases, c.aliases) << toString(c.id);
  }
  // The table above takes this title from the same constant, so only this literal would notice a
  // change of wording.
  EXPECT_EQ(QuorvoInstallID::settingTitle, "Share anonymous install count");
  EXPECT_EQ(ids(SettingsEntry::entries(SettingsSection::team)), std::vector<ID>{ID::teamRules});
  EXPECT_EQ(ids(SettingsEntry::entries(SettingsSection::cloud)), std::vector<ID>{ID::cloudHeader});
  const auto shelf = ids(SettingsEntry::entries(SettingsSection::shelf));
  // Fatal, because the next check steps back three places from the end.
  ASSERT_GE(shelf.size(), 3u);
  EXPECT_EQ(std::vector<ID>(shelf.end() - 3, shelf.end()), (std::vector<ID>{ID::clipHistory, ID::clipLimit, ID::clipNeverKept}));
  EXPECT_EQ(SettingsEntry::entry(ID::notchPeekDelay).detail, std::nullopt);
  EXPECT_EQ(SettingsEntry::entry(ID::musicStyle).detail, std::nullopt);
  // The section title search further down expects these same counts, 11 and 13, so a new row in
  // either section changes both tests.
  EXPECT_EQ(SettingsEntry::entries(SettingsSection::music).size(), 11u);
  EXPECT_EQ(SettingsEntry::entries(SettingsSection::notch).size(), 13u);
}

// The fields are filled by position, so their order is part of each case below.
struct SearchCase {
  std::string query;
  bool onTeam = false;
  bool codesSync = false;
  std::vector<std::pair<SettingsSection, std::vector<ID>>> hits;
};

// Reads only the query and the two flags; hits is the expectation, and callers that just want the
// result pass it empty.
std::vector<std::pair<SettingsSection, std::vector<ID>>> hitsOf(const SearchCase& c) {
  std::vector<std::pair<SettingsSection, std::vector<ID>>> out;
  for (const auto& hit : SettingsEntry::search(c.query, c.onTeam, c.codesSync)) out.push_back({hit.section, ids(hit.entries)});
  return out;
}

TEST(SettingsSearch, FindsRowsByEveryWordBlindToCaseAndAccents) {
  const std::vector<ID> equaliser{ID::musicRight, ID::musicEqualiser, ID::musicEqualiserColour};
  // Words may come in any order but each must match: "colour album" narrows the three equaliser
  // rows to one, and adding "quiet" leaves none. Off a team the team section's own row drops out
  // of "team", while the agents row stays.
  const SearchCase cases[] = {
      {"", false, false, {}},
      {" \n\t ", false, false, {}},
      {"equaliser", false, false, {{SettingsSection::music, equaliser}}},
      {"\u00C9qualiser", false, false, {{SettingsSection::music, equaliser}}},  // an accented capital
      {"E\u0301QUALISER  ", false, false, {{SettingsSection::music, equaliser}}},  // combining accent, capitals
      {"colour album", false, false, {{SettingsSection::music, {ID::musicEqualiserColour}}}},
      {"\u00a0\u3000\u2028", false, false, {}},
      {"\u3000colour\u00a0album\u2028", false, false, {{SettingsSection::music, {ID::musicEqualiserColour}}}},  // wide spaces part words
      {"album colour quiet", false, false, {}},
      {"recovery key", false, true, {{SettingsSection::codes, {ID::codesSync}}}},
      {"recovery key", false, false, {}},
      {"team", true, false, {{SettingsSection::team, {ID::teamRules}}, {SettingsSection::agents, {ID::agentsTeamRules}}}},
      {"team", false, false, {{SettingsSection::agents, {ID::agentsTeamRules}}}},
      {"displayChoice", false, false, {}},  // keys are never searched
  };
  for (const auto& c : cases) EXPECT_EQ(hitsOf(c), c.hits) << "[" << c.query << "]";
}

TEST(SettingsSearch, ASectionsTitleListsItWithAllItsRows) {
  // A match on the section's title brings all 11 rows, not just those that hold the word
  // themselves.
  auto music = hitsOf({"Music", false, false, {}});
  ASSERT_EQ(music.size(), 1u);
  EXPECT_EQ(music[0].first, SettingsSection::music);
  EXPECT_EQ(music[0].second.size(), 11u);
  // AND is an ordinary word of the title here, not an operator. Other sections may follow, so only
  // the first hit is checked.
  auto notch = hitsOf({"notch AND feel", false, false, {}});
  ASSERT_FALSE(notch.empty());
  EXPECT_EQ(notch[0].first, SettingsSection::notch);
  EXPECT_EQ(notch[0].second.size(), 13u);
  EXPECT_EQ(hitsOf({"NOTCH", false, false, {}}), hitsOf({"notch", false, false, {}}));
}

}  // namespace
}  // namespace halvo
