// The passwords settings section's model as the launch makes it: counts and browsers from
// the live readings, the Chrome openers of this desktop, and its doors.
#include <gtest/gtest.h>

#include "app/PasswordsScreenWiring.hpp"
#include "passwords/models/PasswordsSettingsModel.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

struct SettingsLive : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<std::string> lines, opened;
  std::vector<bool> imports;
  int screens = 0;
  bool browserAnswers = true;
  std::optional<PasswordsCounts> counts;
  PasswordsBrowsersStatus reading;
  std::shared_ptr<PasswordsSettingsModel> model;

  void SetUp() override {
    PasswordsSettingsLiveParts parts;
    parts.counts = [this] { return counts; };
    parts.browsers = [this] { return reading; };
    parts.openURL = [this](const std::string& url) {
      opened.push_back(url);
      return browserAnswers;
    };
    parts.openImport = [this](bool show) { imports.push_back(show); };
    parts.openScreen = [this] { ++screens; };
    parts.log = [this](const std::string& l) { lines.push_back(l); };
    model = makeLivePasswordsSettings(std::move(parts));
  }
  void refresh() {
    platform::spawn(loop, model->refresh());
    loop.runUntilIdle();
  }
};

TEST_F(SettingsLive, DoorsLeadToTheImportOrThePage) {
  for (auto door : PasswordsSettingsModel::allDoors) model->seams.open(door);
  EXPECT_EQ(imports, std::vector<bool>{true}) << "only importPick opens the import, and shows it";
  EXPECT_EQ(screens, 5);
}

TEST_F(SettingsLive, RefreshReadsTheVaultsCountsAndThisDesktopsBrowsers) {
  refresh();
  EXPECT_FALSE(model->counts.peek()) << "no vault yet";
  counts = PasswordsCounts{};
  counts->logins = 3;
  reading.chrome.kind = PasswordsBrowsersStatus::Chrome::Case::on;
  reading.chrome.version = "120";
  model->chromeStoreOpened = true;
  refresh();
  ASSERT_TRUE(model->counts.peek());
  EXPECT_EQ(model->counts.peek()->logins, 3);
  EXPECT_EQ(model->browsers.peek(), reading);
  EXPECT_FALSE(model->chromeStoreOpened.peek()) << "a Chrome found on forgets its store tab";
}

TEST_F(SettingsLive, ChromeOpenersSayWhatDidNotOpen) {
  EXPECT_FALSE(model->seams.openChromeStore());
  EXPECT_EQ(lines.back(), "Halvo Passwords: the Chrome Web Store did not open (the extension has no store page)");
  EXPECT_FALSE(model->seams.chromeStoreLive);
  model->seams.openChrome();
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(lines.size(), 1u) << "an answered open says nothing more";
  browserAnswers = false;
  model->seams.openChrome();
  EXPECT_EQ(lines.back(), "Halvo Passwords: Chrome did not open (no browser answered)");
}

}  // namespace
}  // namespace halvo
