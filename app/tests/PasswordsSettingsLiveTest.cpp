// The passwords settings section's model as the launch makes it: counts and browsers from
// the live readings, the Chrome openers of this desktop, and its doors.
#include <gtest/gtest.h>

#include "app/PasswordsScreenWiring.hpp"
#include "passwords/models/PasswordsSettingsModel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

using C = PasswordsBrowsersStatus::Chrome::Case;

// Drives the settings model that makeLivePasswordsSettings returns, with a manual clock, in-memory
// defaults and closures that record into the fixture's own fields. The closures capture the
// fixture and read chromeFile and counts when called, so a test changes a field and refreshes to
// present another state. Members are destroyed in reverse order: the fixture lets go of the model
// before the browsers object it was given by raw pointer, and of that before the heard, loop and
// defaults beneath it.
struct SettingsLive : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  PasswordsChromeHeard heard{*defaults};
  std::optional<std::string> chromeFile = "/usr/share/applications/google-chrome.desktop";
  std::vector<std::string> lines, launched;
  std::vector<bool> imports;
  int screens = 0;
  std::optional<PasswordsCounts> counts;
  std::unique_ptr<PasswordsBrowsersLive> browsers;
  std::shared_ptr<PasswordsSettingsModel> model;

  void SetUp() override {
    PasswordsBrowsersLive::Seams b;
    b.chromeFile = [this] { return chromeFile; };
    b.version = [](const std::string&) -> std::optional<std::string> { return "120.0.1"; };
    // Records the file and starts no process. The empty optional counts as a launch that worked:
    // the tests below then expect "opened Chrome" lines.
    b.launch = [this](const std::string& file, const std::vector<std::string>&) -> std::optional<std::string> {
      launched.push_back(file);
      return std::nullopt;
    };
    // Shares one list with the model's log further down, so a test sees the lines of both in the
    // order they were written.
    b.log = [this](const std::string& l) { lines.push_back(l); };
    browsers = std::make_unique<PasswordsBrowsersLive>(heard, loop, std::move(b));
    PasswordsSettingsLiveParts parts;
    parts.counts = [this] { return counts; };
    parts.browsers = browsers.get();
    parts.openImport = [this](bool show) { imports.push_back(show); };
    parts.openScreen = [this] { ++screens; };
    parts.log = [this](const std::string& l) { lines.push_back(l); };
    model = makeLivePasswordsSettings(std::move(parts));
  }
  void refresh() {
    // The refresh runs as a task on the loop. Draining the loop before returning lets a test peek
    // at the results right away.
    platform::spawn(loop, model->refresh());
    loop.runUntilIdle();
  }
};

TEST_F(SettingsLive, DoorsLeadToTheImportOrThePage) {
  for (auto door : PasswordsSettingsModel::allDoors) model->seams.open(door);
  EXPECT_EQ(imports, std::vector<bool>{true}) << "only importPick opens the import, and shows it";
  // Together with the single import this accounts for six doors, so a new entry in allDoors that
  // opens the page raises the number.
  EXPECT_EQ(screens, 5) << "every other door, Recently deleted too, brings up the page";
}

TEST_F(SettingsLive, RefreshReadsTheVaultsCountsAndThisDesktopsBrowsers) {
  refresh();
  EXPECT_FALSE(model->counts.peek()) << "no vault yet";
  ASSERT_TRUE(model->browsers.peek());
  EXPECT_EQ(model->browsers.peek()->chrome.kind, C::notAdded);
  EXPECT_FALSE(model->showsChromeRow()) << "no listing: a Chrome not added has no row";
  EXPECT_FALSE(model->seams.safariHere || model->seams.appleAutoFillHere);
  counts = PasswordsCounts{};
  counts->logins = 3;
  // The later expectation is this heard 121.5, not the 120.0.1 that the version seam answers.
  heard.heard(PasswordsBrowser::chrome, "121.5");
  // Set by hand so that the second refresh has something to clear.
  model->chromeStoreOpened = true;
  refresh();
  ASSERT_TRUE(model->counts.peek());
  EXPECT_EQ(model->counts.peek()->logins, 3);
  EXPECT_EQ(model->browsers.peek()->chrome, (PasswordsBrowsersStatus::Chrome{C::on, "121.5"}));
  EXPECT_FALSE(model->chromeStoreOpened.peek()) << "a Chrome found on forgets its store tab";
}

TEST_F(SettingsLive, AddToChromeWithoutAListingOpensChromeAndWaitsOnNothing) {
  refresh();
  model->openChromeStore();
  EXPECT_FALSE(model->chromeStoreOpened.peek());
  EXPECT_EQ(launched, std::vector<std::string>{*chromeFile}) << "Chrome itself opens";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo Passwords: opened Chrome, not the store (no Chrome Web Store listing yet; add the extension "
                       "by hand)",
                       "Halvo Passwords: opened Chrome, not the store (Chrome, extension not added; no Chrome Web Store tab "
                       "to wait on)"}));
  // Only the lines are emptied; launched keeps its first entry, which is why the next launch makes
  // two.
  lines.clear();
  model->openChrome();
  EXPECT_EQ(launched.size(), 2u);
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Passwords: opened Chrome to check its extension (Chrome, extension not "
                                            "added)"});
  lines.clear();
  model->openSafariSettings();
  model->openAppleAutoFill();
  EXPECT_EQ(model->appleAutoFillOpened.peek(), PasswordsAppleAutoFillOpen::nothing);
  // Compares the first line alone, so anything logged after it is left unchecked.
  EXPECT_EQ(lines.front(), "Halvo Passwords: Safari Settings did not open (no Safari on this computer)");
}

TEST(ChromeVersionAnswer, TheFirstWordStartingWithADigit) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"Google Chrome 120.0.6099.109 \n", "120.0.6099.109"},
      {"Chromium 119.0.6045.159 built on Debian 12", "119.0.6045.159"},
      {"  121.0\n", "121.0"},
      {"Google Chrome", std::nullopt},
      {"", std::nullopt},
  };
  // In the Debian answer 119.0.6045.159 comes before 12, so the earlier word wins; an answer with
  // no such word, or an empty one, gives no version.
  for (const auto& [answer, version] : cases) EXPECT_EQ(versionInAnswer(answer), version) << answer;
}

}  // namespace
}  // namespace halvo
