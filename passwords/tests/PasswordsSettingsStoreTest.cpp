// The password options over the user defaults: what odd stored values read as, and
// which assignments write and log.
#include <gtest/gtest.h>

#include "passwords/models/PasswordsSettingsStore.hpp"

using namespace halvo;
using platform::PlistValue;

namespace {

struct PasswordsSettingsStoreTest : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  std::unique_ptr<PasswordsSettingsStore> make() {
    return std::make_unique<PasswordsSettingsStore>(*defaults, [this](const std::string& l) { lines.push_back(l); });
  }
};

TEST_F(PasswordsSettingsStoreTest, AFreshDomainAndOddValues) {
  auto fresh = make();
  EXPECT_TRUE(fresh->offerCodeNext() && fresh->offerToSave() && fresh->breachCheck());
  EXPECT_EQ(fresh->unlockPolicy(), PasswordsUnlockPolicy::once);
  EXPECT_TRUE(fresh->neverSites().empty());
  EXPECT_TRUE(lines.empty());

  defaults->set(PasswordsSettingsStore::offerToSaveKey, PlistValue("no"));
  defaults->set(PasswordsSettingsStore::unlockPolicyKey, PlistValue("EveryFill"));
  defaults->set(PasswordsSettingsStore::neverSitesKey,
                PlistValue(platform::PlistArray{PlistValue("a.com"), PlistValue(std::int64_t{3})}));
  auto odd = make();
  EXPECT_TRUE(odd->offerToSave()) << "a text is no switch: on";
  EXPECT_EQ(odd->unlockPolicy(), PasswordsUnlockPolicy::once);
  EXPECT_TRUE(odd->neverSites().empty()) << "a list with a number in it reads as empty";
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Passwords: Touch ID choice unreadable, so it asks once (stored value is not once or "
                       "everyFill)"});
  lines.clear();
  odd->setUnlockPolicy(PasswordsUnlockPolicy::once);
  EXPECT_TRUE(lines.empty()) << "picking the policy shown writes nothing";
  EXPECT_EQ(defaults->stringForKey(PasswordsSettingsStore::unlockPolicyKey), "EveryFill");
  odd->setUnlockPolicy(PasswordsUnlockPolicy::everyFill);
  EXPECT_EQ(defaults->stringForKey(PasswordsSettingsStore::unlockPolicyKey), "everyFill");
  EXPECT_EQ(lines.back(), "Halvo Passwords: Touch ID asked on every fill (Settings)");

  defaults->set(PasswordsSettingsStore::neverSitesKey, PlistValue(platform::PlistArray{PlistValue("b.com")}));
  defaults->set(PasswordsSettingsStore::unlockPolicyKey, PlistValue("everyFill"));
  auto again = make();
  EXPECT_EQ(again->neverSites(), std::vector<std::string>{"b.com"});
  EXPECT_EQ(again->unlockPolicy(), PasswordsUnlockPolicy::everyFill);
}

TEST_F(PasswordsSettingsStoreTest, SwitchesWriteWhenTheStoredValueDiffers) {
  defaults->set(PasswordsSettingsStore::offerToSaveKey, PlistValue("no"));
  auto store = make();
  store->setOfferCodeNext(true);
  EXPECT_EQ(defaults->boolForKey(PasswordsSettingsStore::offerCodeNextKey), true) << "absent: written even unchanged";
  EXPECT_EQ(lines.back(), "Halvo Passwords: the code offered after the password on (Settings)");
  const auto logged = lines.size();
  store->setOfferCodeNext(true);
  EXPECT_EQ(lines.size(), logged) << "already stored: nothing written or logged";
  store->setOfferToSave(false);
  EXPECT_EQ(defaults->boolForKey(PasswordsSettingsStore::offerToSaveKey), false);
  EXPECT_EQ(lines.back(), "Halvo Passwords: offers to save new logins off (Settings)");
  store->setBreachCheck(false);
  EXPECT_EQ(lines.back(), "Halvo Passwords: breach check off (Settings; weak and reused checks still run on this Mac)");
  store->setBreachCheck(true);
  EXPECT_EQ(lines.back(), "Halvo Passwords: breach check on (Settings)");
  EXPECT_FALSE(make()->offerToSave()) << "a new store reads what was written";
}

}  // namespace

#include "passwords/models/PasswordsSettingsModel.hpp"
#include "platform/RunLoop.hpp"

namespace {

TEST(PasswordsSettingsModelTest, DoorsAndTheReadingOfCountsAndBrowsers) {
  for (auto door : PasswordsSettingsModel::allDoors) EXPECT_EQ(passwordsSettingsDoorFromString(toString(door)), door);
  EXPECT_EQ(toString(PasswordsSettingsModel::Door::export_), "export");
  EXPECT_FALSE(passwordsSettingsDoorFromString("Export"));

  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto seams = PasswordsSettingsModel::Seams::defaults();
  PasswordsSettingsModel plain(seams);
  platform::spawn(loop, plain.refresh());
  loop.runUntilIdle();
  EXPECT_FALSE(plain.counts());
  EXPECT_EQ(plain.browsers(), PasswordsBrowsersStatus{}) << "not known here, AutoFill unavailable";

  seams.counts = []() -> platform::Task<std::optional<PasswordsCounts>> {
    PasswordsCounts c;
    c.logins = 3;
    co_return c;
  };
  PasswordsSettingsModel counted(seams);
  platform::spawn(loop, counted.refresh());
  loop.runUntilIdle();
  ASSERT_TRUE(counted.counts());
  EXPECT_EQ(counted.counts()->logins, 3);
}

}  // namespace
