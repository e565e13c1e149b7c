// The Chrome extension's presence over in-memory defaults and a scripted desktop: the
// order the facts are read in, what a connection records, the version's limit, the
// installed version read afresh off the loop at each gathering, and what the Chrome
// openers start and say.
#include <gtest/gtest.h>

#include "passwords/models/PasswordsBrowsersLive.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;

namespace {

using C = PasswordsBrowsersStatus::Chrome::Case;

// Rows run from the strongest fact to the weakest: a connection this run, a missing Chrome, an
// opened store tab, a connection in an earlier run, then nothing. Several rows set weaker facts
// too, so swapping two checks in chromeStatus fails one of them: "store tab opened" also carries
// heard-before and must still give waiting.
TEST(PasswordsChromeStatus, FirstMatchingFactWins) {
  using F = PasswordsBrowsersLive::ChromeFacts;
  struct Case {
    const char* name;
    // Filled by position: installed, installed version, heard this run, version heard, heard
    // before, store tab opened. Swapping two of the bools in ChromeFacts would still compile and
    // quietly change what the rows mean.
    F facts;
    PasswordsBrowsersStatus::Chrome chrome;
  };
  // Only on and waiting carry a version. The last two rows know the installed 120.1 and still
  // expect empty text.
  const std::vector<Case> cases{
      {"heard this run, even with Chrome gone", F{false, std::nullopt, true, "121.0", true, false}, {C::on, "121.0"}},
      {"heard with no version: the installed one", F{true, "120.1", true, std::nullopt, false, false}, {C::on, "120.1"}},
      {"heard, no version anywhere", F{true, std::nullopt, true, std::nullopt, false, false}, {C::on, ""}},
      {"not installed, heard before", F{false, std::nullopt, false, std::nullopt, true, true}, {C::notInstalled, ""}},
      {"store tab opened", F{true, "120.1", false, std::nullopt, true, true}, {C::waiting, "120.1"}},
      {"heard in an earlier run only", F{true, "120.1", false, std::nullopt, true, false}, {C::unknown, ""}},
      {"never heard", F{true, "120.1", false, std::nullopt, false, false}, {C::notAdded, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PasswordsBrowsersLive::chromeStatus(c.facts), c.chrome);
  }
}

// A worker that holds what is posted until the test runs it: a reading done on the loop
// instead would show.
struct HeldBrowsersWork : platform::Executor {
  std::vector<std::function<void()>> posted;
  void post(std::function<void()> work) override { posted.push_back(std::move(work)); }
  // The batch is moved out before it runs, so work posted by a running item lands in the emptied
  // vector and waits for the next runAll instead of disturbing this loop.
  void runAll() {
    auto now = std::move(posted);
    posted.clear();
    for (auto& work : now) work();
  }
};

// Members are built in the order they are declared, so clock must stay above loop and defaults
// above heard, which are constructed from them.
struct ChromePresence : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  HeldBrowsersWork work;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  PasswordsChromeHeard heard{*defaults};
  // Having no value means Chrome is not installed. The seam reads this at each call, so a test can
  // change it after make() and the existing object sees the change.
  std::optional<std::string> chromeFile = "/usr/share/applications/google-chrome.desktop";
  // Empty means the launch worked; otherwise the text turns up in the logged line.
  std::optional<std::string> launchError;
  std::string installedVersion = "120.0.6099.109";
  int versionReads = 0, enabled = 0;
  std::vector<std::vector<std::string>> launches;
  std::vector<std::string> lines;

  // The seams capture the fixture itself, so the returned object must not outlive the test body.
  // Without a storeURL there is no listing, which changes what openChromeStore does.
  PasswordsBrowsersLive make(std::optional<std::string> storeURL = std::nullopt) {
    PasswordsBrowsersLive::Seams s;
    s.chromeFile = [this] { return chromeFile; };
    s.version = [this](const std::string&) -> std::optional<std::string> {
      ++versionReads;
      return installedVersion;
    };
    s.launch = [this](const std::string& file, const std::vector<std::string>& uris) {
      auto args = uris;
      // The desktop file goes first and the addresses after it, so an entry with one element means
      // Chrome was started with no address.
      args.insert(args.begin(), file);
      launches.push_back(args);
      return launchError;
    };
    s.enableChromium = [this] { ++enabled; };
    s.chromeStoreURL = std::move(storeURL);
    s.log = [this](const std::string& l) { lines.push_back(l); };
    return PasswordsBrowsersLive(heard, work, std::move(s));
  }
};

TEST_F(ChromePresence, AConnectionCountsOnlyFromChrome) {
  auto live = make();
  EXPECT_EQ(live.statusNow().chrome.kind, C::notAdded) << "installed, never heard, no listing";
  // These report a version as well, so a connection wrongly credited to Chrome would show as on
  // instead of notAdded.
  for (auto other : {PasswordsBrowser::edge, PasswordsBrowser::brave, PasswordsBrowser::chromium, PasswordsBrowser::other})
    heard.heard(other, "99");
  EXPECT_EQ(live.statusNow().chrome.kind, C::notAdded);
  EXPECT_FALSE(defaults->object(PasswordsChromeHeard::heardKey)) << "no key for another browser";

  heard.heard(PasswordsBrowser::chrome, "");
  EXPECT_EQ(live.statusNow().chrome, (PasswordsBrowsersStatus::Chrome{C::on, "120.0.6099.109"}))
      << "an empty reported version shows the installed one";
  EXPECT_EQ(defaults->boolForKey(PasswordsChromeHeard::heardKey), true);
  heard.heard(PasswordsBrowser::chrome, "121.2");
  heard.heard(PasswordsBrowser::chrome, "");
  EXPECT_EQ(live.statusNow().chrome.version, "121.2") << "an empty version keeps the last one heard";

  // The next run: the key survives, nothing was heard yet.
  PasswordsChromeHeard nextRun{*defaults};
  PasswordsBrowsersLive::Seams s;
  s.chromeFile = [this] { return chromeFile; };
  // A second object over the same defaults plays the restarted program: only what was saved under
  // heardKey carries over, while the version 121.2 heard above does not make it on.
  PasswordsBrowsersLive later(nextRun, work, s);
  EXPECT_EQ(later.statusNow().chrome.kind, C::unknown);
  chromeFile.reset();
  EXPECT_EQ(later.statusNow().chrome.kind, C::notInstalled) << "heard before, then uninstalled";
  const auto status = later.statusNow();
  EXPECT_EQ(status.safari.kind, PasswordsBrowsersStatus::Safari::Case::unknown) << "no Safari here";
  EXPECT_EQ(status.autoFill, PasswordsBrowsersStatus::AutoFill::unavailable) << "no system AutoFill here";
}

TEST_F(ChromePresence, EachGatheringReadsTheInstalledVersionAfreshOffTheLoop) {
  auto live = make();
  // The empty version matters: a reported one would be shown in place of the installed one, and
  // the updates below could not be seen.
  heard.heard(PasswordsBrowser::chrome, "");
  // One gathering in steps. The loop runs until idle, which leaves the version reading held in
  // work and got still empty; runAll then does the reading, and the second runUntilIdle lets the
  // result reach got. Merging the steps would lose the proof that the loop itself reads nothing.
  auto gather = [&]() -> std::optional<PasswordsBrowsersStatus> {
    std::optional<PasswordsBrowsersStatus> got;
    // Compared as a difference because the count keeps growing over the three gatherings.
    const int readsBefore = versionReads;
    platform::spawn(loop, live.status(), [&got](std::optional<PasswordsBrowsersStatus> s) { got = std::move(s); });
    loop.runUntilIdle();
    EXPECT_FALSE(got) << "the loop does not wait on Chrome's answer";
    EXPECT_EQ(versionReads, readsBefore) << "nor reads it";
    work.runAll();
    loop.runUntilIdle();
    EXPECT_EQ(versionReads, readsBefore + 1);
    return got;
  };
  auto first = gather();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->chrome, (PasswordsBrowsersStatus::Chrome{C::on, "120.0.6099.109"}));
  installedVersion = "121.0.6167.85";
  auto second = gather();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->chrome, (PasswordsBrowsersStatus::Chrome{C::on, "121.0.6167.85"})) << "Chrome updated meanwhile";
  // One character too many, so the limit is shown to hold for the installed version and not just
  // for one reported by the extension.
  installedVersion = std::string(kMaxReportedVersionChars + 1, '7');
  auto third = gather();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->chrome.version, std::string(kMaxReportedVersionChars, '7')) << "kept to the version's limit";
}

TEST_F(ChromePresence, AReportedVersionIsKeptToItsLimit) {
  const std::string atLimit(kMaxReportedVersionChars, '9');
  EXPECT_EQ(keptVersionText(atLimit), atLimit);
  EXPECT_EQ(keptVersionText(atLimit + "9"), atLimit);
  // Cut between whole characters: 63 digits and a two-byte letter stay, the next goes.
  const std::string wide = std::string(kMaxReportedVersionChars - 1, '1') + "\u00e9\u00e9";
  // The result is 64 characters but 65 bytes, so the limit counts characters; a byte limit would
  // have dropped the first accented letter too.
  EXPECT_EQ(keptVersionText(wide), std::string(kMaxReportedVersionChars - 1, '1') + "\u00e9");
  // The cut happens on the way in: now() already returns the shortened text.
  heard.heard(PasswordsBrowser::chrome, atLimit + "overflowing");
  EXPECT_EQ(heard.now().heardVersion, atLimit);
}

TEST_F(ChromePresence, OpenersStartChromeAndSayWhatDidNotOpen) {
  auto live = make();
  EXPECT_FALSE(live.chromeStoreLive());
  // The result tells whether the store tab opened, not whether Chrome did: here Chrome starts and
  // the answer is still false.
  EXPECT_FALSE(live.openChromeStore()) << "no listing: no store tab";
  EXPECT_EQ(enabled, 1) << "the host manifests are written again first";
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0], std::vector<std::string>{*chromeFile}) << "Chrome itself, no address";
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Passwords: opened Chrome, not the store (no Chrome Web Store listing yet; "
                                            "add the extension by hand)"});
  EXPECT_NE(live.statusNow().chrome.kind, C::waiting) << "nothing to wait on without a listing";

  // Cleared so that comparing the whole vector sees just the lines of the next call.
  lines.clear();
  launchError = "Failed to execute child process";
  live.openChrome();
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Passwords: Chrome did not open (Failed to execute child process)"});

  lines.clear();
  launches.clear();
  chromeFile.reset();
  live.openChrome();
  EXPECT_FALSE(live.openChromeStore());
  EXPECT_TRUE(launches.empty());
  // One line from each of the two openers. With no desktop file the launch seam is not called at
  // all.
  EXPECT_EQ(lines, std::vector<std::string>(2, "Halvo Passwords: Chrome did not open (no Chrome on this Mac)"));
}

TEST_F(ChromePresence, WithAListingTheStoreTabIsWaitedOn) {
  // A per-user path, to show that the file launched is the one the seam found and not a fixed
  // system path.
  chromeFile = "/home/u/.local/share/applications/google-chrome.desktop";
  auto live = make("https://chromewebstore.google.com/detail/halvo");
  EXPECT_TRUE(live.chromeStoreLive());
  EXPECT_TRUE(live.openChromeStore());
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0], (std::vector<std::string>{*chromeFile, "https://chromewebstore.google.com/detail/halvo"}));
  EXPECT_EQ(live.statusNow().chrome, (PasswordsBrowsersStatus::Chrome{C::waiting, "120.0.6099.109"}));
  // A connection outranks the opened store tab, and its version ending in 200 replaces the
  // installed one ending in 109.
  heard.heard(PasswordsBrowser::chrome, "120.0.6099.200");
  EXPECT_EQ(live.statusNow().chrome, (PasswordsBrowsersStatus::Chrome{C::on, "120.0.6099.200"}));
}

}  // namespace
