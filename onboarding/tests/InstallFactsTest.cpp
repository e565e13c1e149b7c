/*
 * Checks what is recorded about an installation: the defaults written into a fresh store, the
 * first-launch moment, the install source, and how a path is sorted into a kind of location. The
 * store tests work on in-memory defaults, and the time, the log sink and the folder check are
 * passed in, so no result depends on the machine. The defaults tests run through one helper that
 * returns both the keys written and the lines logged. The location test needs no store, only a
 * path and a home folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "onboarding/InstallFacts.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

using namespace halvo;

namespace {

const platform::Clock::WallTime kNow{std::chrono::seconds(1'767'000'000)};

// Keeps the table's own order, because the first test compares the written keys as a sequence and
// looks at the last one.
std::vector<std::string> tableKeys() {
  std::vector<std::string> keys;
  for (const auto& [key, value] : InstallFacts::freshInstallDefaults()) keys.push_back(key);
  return keys;
}

struct Applied {
  std::vector<std::string> written;
  std::vector<std::string> lines;
};

// The log callback refers to the local `a`, so it is valid only during this call; lines have to
// arrive before applyFreshInstallDefaults returns.
Applied apply(platform::UserDefaults& defaults) {
  Applied a;
  a.written = InstallFacts::applyFreshInstallDefaults(defaults, kNow, [&](const std::string& l) { a.lines.push_back(l); });
  return a;
}

}  // namespace

TEST(FreshInstallDefaults, ABrandNewStoreGetsTheFourteenKeysAndTheMomentAsSecondsLast) {
  auto defaults = platform::UserDefaults::inMemory();
  EXPECT_TRUE(InstallFacts::recordFreshInstall(*defaults));
  EXPECT_EQ(defaults->boolForKey("install.freshInstall.v1"), true);
  const auto a = apply(*defaults);
  // The moment is not a row of the table, so it is appended by hand: 14 table keys plus
  // install.installedAt.v1 make 15 written keys, in that order.
  auto expected = tableKeys();
  ASSERT_EQ(expected.size(), 14u);
  EXPECT_EQ(expected.back(), "SUAutomaticallyUpdate");
  expected.emplace_back("install.installedAt.v1");
  EXPECT_EQ(a.written, expected);
  // Each value in its own type: Booleans, the two delays as doubles, the guard as a string.
  for (const auto& [key, value] : InstallFacts::freshInstallDefaults()) EXPECT_EQ(defaults->object(key), value) << key;
  EXPECT_TRUE(defaults->object(Settings::openHoverDelay.key)->isDouble());
  EXPECT_EQ(defaults->stringForKey(Settings::fullscreenGuard.key), "longer");
  const auto stamp = defaults->object("install.installedAt.v1");
  ASSERT_TRUE(stamp && stamp->isDouble()) << "the moment is a number, not a date";
  EXPECT_DOUBLE_EQ(*stamp->asDouble(), 1'767'000'000.0);
  // The applied mark is set in the store but is not among the written keys that are reported.
  EXPECT_EQ(defaults->boolForKey("install.freshDefaults.v1"), true);
  ASSERT_EQ(a.lines.size(), 1u);
  // Only the two ends of the line are compared, so the keys in the middle can change without
  // touching this text; the end relies on the table's last key checked above.
  EXPECT_TRUE(a.lines[0].starts_with("Halvo: fresh-install defaults applied (showMusicInNotch, windowSnapping, "));
  EXPECT_TRUE(a.lines[0].ends_with(", SUAutomaticallyUpdate, install.installedAt.v1)")) << a.lines[0];

  // The next launch: nothing written, nothing said.
  const auto again = apply(*defaults);
  // All fifteen keys hold values by now and still no line is logged, whereas a store with those
  // keys set but no applied mark does log one (see "every key already set" in the next test).
  EXPECT_TRUE(again.written.empty());
  EXPECT_TRUE(again.lines.empty());
}

// None of these stores goes through recordFreshInstall first. Without a usable fresh flag,
// hasLaunchedBefore decides: when it is true nothing is written, when it is absent the defaults
// are applied.
TEST(FreshInstallDefaults, StoresThatAreNotFreshOrAlreadySetAreLeftAlone) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, platform::PlistValue>> stored;
    // Counts the table keys and the moment, 15 at most; the applied mark has its own field below.
    std::size_t written;          // keys written
    bool markedApplied;           // "install.freshDefaults.v1" set
    // None means the text is not compared, not that nothing is logged; silence is required only
    // where markedApplied is false.
    std::optional<std::string> line;
  };
  std::vector<std::pair<std::string, platform::PlistValue>> everything;
  // The same false goes under every key, even those whose default is a double or a string, which
  // shows that a stored value of another type still counts as set.
  for (const auto& row : InstallFacts::freshInstallDefaults()) everything.emplace_back(row.first, false);
  everything.emplace_back("install.installedAt.v1", 5.0);
  // Two cases reach 14 by different routes. With the hover delay stored, 13 table keys and the
  // moment remain; with the moment stored as a date, all 14 table keys are written and the date
  // stays.
  const Case cases[] = {
      {"launched before, no fresh flag", {{"hasLaunchedBefore", true}}, 0, false, std::nullopt},
      {"the user set the hover delay", {{std::string(Settings::openHoverDelay.key), 0.3}}, 14, true, std::nullopt},
      {"every key already set", everything, 0, true, "Halvo: fresh-install defaults applied (every key was already set)"},
      {"an earlier build stored the moment as a date", {{"install.installedAt.v1", kNow}}, 14, true, std::nullopt},
      {"a string under the fresh flag reads from hasLaunchedBefore",
       {{"install.freshInstall.v1", "yes"}, {"hasLaunchedBefore", true}}, 0, false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto defaults = platform::UserDefaults::inMemory();
    for (const auto& [k, v] : c.stored) defaults->set(k, v);
    const auto a = apply(*defaults);
    EXPECT_EQ(a.written.size(), c.written) << c.name;
    EXPECT_EQ(defaults->boolForKey("install.freshDefaults.v1").value_or(false), c.markedApplied) << c.name;
    if (c.line) {
      // The whole list is compared, so a second line would fail as well.
      EXPECT_EQ(a.lines, std::vector<std::string>{*c.line}) << c.name;
    }
    if (!c.markedApplied) {
      EXPECT_TRUE(a.lines.empty()) << c.name;
    }
  }
  // A value the user set keeps it and is missing from the list.
  auto defaults = platform::UserDefaults::inMemory();
  defaults->set(Settings::openHoverDelay.key, 0.3);
  const auto a = apply(*defaults);
  EXPECT_EQ(defaults->doubleForKey(Settings::openHoverDelay.key), 0.3);
  EXPECT_EQ(std::count(a.written.begin(), a.written.end(), Settings::openHoverDelay.key), 0);
}

// One key goes through four states in turn, each set replacing the last: absent reads as none, a
// date as its seconds, a number as itself, and text as none.
TEST(FreshInstallDefaults, TheFirstLaunchMomentReadsFromANumberOrAnEarlierDate) {
  auto defaults = platform::UserDefaults::inMemory();
  EXPECT_EQ(InstallFacts::installedAt(*defaults), std::nullopt);
  defaults->set("install.installedAt.v1", kNow);
  EXPECT_DOUBLE_EQ(*InstallFacts::installedAt(*defaults), 1'767'000'000.0);
  defaults->set("install.installedAt.v1", 12.5);
  EXPECT_DOUBLE_EQ(*InstallFacts::installedAt(*defaults), 12.5);
  defaults->set("install.installedAt.v1", "soon");
  EXPECT_EQ(InstallFacts::installedAt(*defaults), std::nullopt);
}

// The rows pin down which rule wins when several fit. AppTranslocation anywhere in the path comes
// before /Applications and /Volumes, and /Volumes comes before an Applications folder inside it.
TEST(InstallFactsLocation, FoldersAreCheckedInOrderOnTheStandardisedPath) {
  struct Case {
    std::string path;
    std::string home;
    InstallLocation want;
  };
  // Paths are tidied before matching: "/home/ana/x/../Applications/./Halvo.app" is treated as
  // "/home/ana/Applications/Halvo.app", and a leading "~" stands for the home passed in. The
  // Applications folder itself is elsewhere, since only something inside it counts. An empty home
  // gives no user folder, and a home of "/" leaves "/Applications/Halvo.app" as applications
  // rather than userApplications.
  const std::vector<Case> cases = {
      {"/Applications/Halvo.app", "/home/ana", InstallLocation::applications},
      {"/Applications", "/home/ana", InstallLocation::elsewhere},
      {"/Applications/", "/home/ana", InstallLocation::elsewhere},
      {"/usr/local/bin/halvo", "/home/ana", InstallLocation::applications},
      {"/home/ana/Applications/Halvo.app", "/home/ana", InstallLocation::userApplications},
      {"/home/ana/.local/bin/halvo", "/home/ana/", InstallLocation::userApplications},
      {"/home/ana/x/../Applications/./Halvo.app", "/home/ana", InstallLocation::userApplications},
      {"/Applications/Halvo.app", "", InstallLocation::applications},
      {"/Applications/Halvo.app", "/", InstallLocation::applications},
      {"//Applications/Halvo.app", "/", InstallLocation::applications},
      {"/home/ana/Applications/Halvo.app", "", InstallLocation::elsewhere},
      {"/x/Applications/Halvo.app", "/", InstallLocation::elsewhere},
      {"/private/var/folders/ab/T/AppTranslocation/1F2E/d/Halvo.app", "/home/ana", InstallLocation::translocated},
      {"/Applications/AppTranslocation/Halvo.app", "/home/ana", InstallLocation::translocated},
      {"/Volumes/Halvo/AppTranslocation/Halvo.app", "/home/ana", InstallLocation::translocated},
      {"/Volumes/Halvo/Halvo.app", "/home/ana", InstallLocation::diskImage},
      {"/Volumes/Other/Applications/Halvo.app", "/home/ana", InstallLocation::diskImage},
      {"~/Downloads/Halvo.app", "/home/ana", InstallLocation::elsewhere},
      {"~/Applications/Halvo.app", "/home/ana", InstallLocation::userApplications},
      {"/home/ana/src/halvo/build/release/halvo", "/home/ana", InstallLocation::elsewhere},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InstallFacts::location(c.path, c.home), c.want) << c.path << " with home " << c.home;
  EXPECT_EQ(InstallFacts::toString(InstallLocation::userApplications), "userApplications");
}

TEST(InstallFactsSource, RecordedOnceFromTheCaskFoldersAndAnUnknownRecordIsKept) {
  struct Case {
    std::string name;
    // None leaves the key absent, the only state in which the Caskroom folders decide the result.
    std::optional<platform::PlistValue> stored;
    std::vector<std::string> existing;
    std::optional<platform::PlistValue> storedAfter;
    // What installSource returns afterwards; none stands for a record that is present but not
    // understood.
    std::optional<InstallSource> reads;
    std::string line;  // empty: none
  };
  const std::string unknown =
      "Halvo install source: the record holds a value this build does not know; it is left as it is and read as unknown";
  // The match on stored text is exact: "brew" reads as homebrew, while "Brew" is unknown and is
  // neither corrected nor overwritten. A stored "other" stays even though a Caskroom folder now
  // exists.
  const std::vector<Case> cases = {
      {"arm cask", std::nullopt, {"/opt/homebrew/Caskroom/halvo"}, platform::PlistValue("brew"), InstallSource::homebrew,
       "Halvo install source: installed with Homebrew (a Caskroom folder for halvo exists); recorded once, never asked again"},
      {"intel cask", std::nullopt, {"/usr/local/Caskroom/halvo"}, platform::PlistValue("brew"), InstallSource::homebrew,
       "Halvo install source: installed with Homebrew (a Caskroom folder for halvo exists); recorded once, never asked again"},
      {"no cask", std::nullopt, {}, platform::PlistValue("other"), InstallSource::other,
       "Halvo install source: not a Homebrew install (no Caskroom folder for halvo); recorded once, never asked again"},
      {"other is never rechecked", platform::PlistValue("other"), {"/opt/homebrew/Caskroom/halvo"},
       platform::PlistValue("other"), InstallSource::other, ""},
      {"a number stays, unknown", platform::PlistValue(3.0), {"/opt/homebrew/Caskroom/halvo"}, platform::PlistValue(3.0),
       std::nullopt, unknown},
      {"a strange string stays, unknown", platform::PlistValue("Brew"), {}, platform::PlistValue("Brew"), std::nullopt,
       unknown},
  };
  for (const auto& c : cases) {
    auto defaults = platform::UserDefaults::inMemory();
    if (c.stored) defaults->set("install.source.v1", *c.stored);
    std::vector<std::string> lines;
    // Takes the place of the disk: a folder exists only if the case lists exactly that path.
    auto exists = [&c](const std::filesystem::path& p) {
      return std::find(c.existing.begin(), c.existing.end(), p.string()) != c.existing.end();
    };
    // Both folders are offered in every case, and one that exists is enough, as the arm and intel
    // rows show.
    InstallFacts::recordInstallSource(*defaults, {"/opt/homebrew/Caskroom/halvo", "/usr/local/Caskroom/halvo"}, exists,
                                      [&lines](const std::string& l) { lines.push_back(l); });
    // The raw record and its reading are checked apart, because they can differ: 3.0 stays in the
    // store while the source reads as none.
    EXPECT_EQ(defaults->object("install.source.v1"), c.storedAfter) << c.name;
    EXPECT_EQ(InstallFacts::installSource(*defaults), c.reads) << c.name;
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.name;
  }
}
