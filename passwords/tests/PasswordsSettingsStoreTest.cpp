// The password options over the user defaults: what odd stored values read as, and
// which assignments write and log.
#include <gtest/gtest.h>

#include "passwords/models/PasswordsSettingsStore.hpp"

using namespace halvo;
using platform::PlistValue;

namespace {

// Each test gets a new fixture, so stored values and captured lines never pass from one test to
// another. Within a test both are shared by every store that make() builds.
struct PasswordsSettingsStoreTest : ::testing::Test {
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  // Calling this again over the same defaults stands in for a relaunch: the new store reads what
  // is stored by then. The log callback captures the fixture, so a store must not outlive the test
  // body.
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

  // The key holds a text where a Bool belongs. These values go in before the next make(), and the
  // checks below read that new store, not the fresh one.
  defaults->set(PasswordsSettingsStore::offerToSaveKey, PlistValue("no"));
  defaults->set(PasswordsSettingsStore::unlockPolicyKey, PlistValue("EveryFill"));
  defaults->set(PasswordsSettingsStore::neverSitesKey,
                PlistValue(platform::PlistArray{PlistValue("a.com"), PlistValue(std::int64_t{3})}));
  auto odd = make();
  EXPECT_TRUE(odd->offerToSave()) << "a text is no switch: on";
  EXPECT_EQ(odd->unlockPolicy(), PasswordsUnlockPolicy::once);
  EXPECT_TRUE(odd->neverSites().empty()) << "a list with a number in it reads as empty";
  // Comparing the whole vector proves that one line was logged and no more: the odd switch and the
  // odd list fall back silently, and only the policy speaks.
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Passwords: Touch ID choice unreadable, so it asks once (stored value is not once or "
                       "everyFill)"});
  lines.clear();
  // The policy setter compares with the policy shown, not with the stored text. "EveryFill"
  // already reads as once, so choosing once changes nothing and the unreadable text stays in the
  // defaults.
  odd->setUnlockPolicy(PasswordsUnlockPolicy::once);
  EXPECT_TRUE(lines.empty()) << "picking the policy shown writes nothing";
  EXPECT_EQ(defaults->stringForKey(PasswordsSettingsStore::unlockPolicyKey), "EveryFill");
  // This differs from the policy shown, so the setter writes the exact spelling over the
  // unreadable text and logs the change.
  odd->setUnlockPolicy(PasswordsUnlockPolicy::everyFill);
  EXPECT_EQ(defaults->stringForKey(PasswordsSettingsStore::unlockPolicyKey), "everyFill");
  EXPECT_EQ(lines.back(), "Halvo Passwords: Touch ID asked on every fill (Settings)");

  // With nothing but texts in it the list is read back, unlike the mixed list above.
  defaults->set(PasswordsSettingsStore::neverSitesKey, PlistValue(platform::PlistArray{PlistValue("b.com")}));
  defaults->set(PasswordsSettingsStore::unlockPolicyKey, PlistValue("everyFill"));
  auto again = make();
  EXPECT_EQ(again->neverSites(), std::vector<std::string>{"b.com"});
  EXPECT_EQ(again->unlockPolicy(), PasswordsUnlockPolicy::everyFill);
}

// A number (a Bool too) stored as the policy reads as its text: not a policy, so it asks
// once and says so; a value with no text at all (a list) reads as absent, without a word.
TEST_F(PasswordsSettingsStoreTest, APolicyStoredAsANumberIsUnreadableAndLogged) {
  const std::string unreadable =
      "Halvo Passwords: Touch ID choice unreadable, so it asks once (stored value is not once or everyFill)";
  // Both outcomes end in once, so the policy alone can't tell an unreadable value from an absent
  // one. The log is what separates them.
  struct Case {
    PlistValue stored;
    bool logged;
  };
  // The list holds a valid policy name on purpose: the reader doesn't look inside it, so it
  // neither yields everyFill nor logs.
  const Case cases[] = {
      {PlistValue(std::int64_t{2}), true},
      {PlistValue(2.5), true},
      {PlistValue(true), true},
      {PlistValue(platform::PlistArray{PlistValue("everyFill")}), false},
  };
  for (const auto& c : cases) {
    // Every pass shares one fixture, so without this the lines of earlier cases would pile up and
    // break the exact comparison below.
    lines.clear();
    defaults->set(PasswordsSettingsStore::unlockPolicyKey, c.stored);
    auto store = make();
    EXPECT_EQ(store->unlockPolicy(), PasswordsUnlockPolicy::once);
    EXPECT_EQ(lines, c.logged ? std::vector<std::string>{unreadable} : std::vector<std::string>{});
  }
}

// The switch setters compare with what is stored, not with the value shown, which is where they
// differ from the policy setter. An absent key therefore gets written even when the switch already
// reads as that value.
TEST_F(PasswordsSettingsStoreTest, SwitchesWriteWhenTheStoredValueDiffers) {
  defaults->set(PasswordsSettingsStore::offerToSaveKey, PlistValue("no"));
  auto store = make();
  store->setOfferCodeNext(true);
  EXPECT_EQ(defaults->boolForKey(PasswordsSettingsStore::offerCodeNextKey), true) << "absent: written even unchanged";
  EXPECT_EQ(lines.back(), "Halvo Passwords: the code offered after the password on (Settings)");
  // The count is what matters here: a repeated line would have the same text, so lines.back()
  // could not reveal a second write.
  const auto logged = lines.size();
  store->setOfferCodeNext(true);
  EXPECT_EQ(lines.size(), logged) << "already stored: nothing written or logged";
  // The text "no" read as on; this replaces it with a real Bool, which is why the new store at the
  // end reads off.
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
  // export is a C++ keyword, so the enumerator carries an underscore that its raw text must not
  // have.
  EXPECT_EQ(toString(PasswordsSettingsModel::Door::export_), "export");

  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto seams = PasswordsSettingsModel::Seams::defaults();
  PasswordsSettingsModel plain(seams);
  // refresh() is a task, so its results are checked after the loop has run until idle. The model
  // has to stay alive until then.
  platform::spawn(loop, plain.refresh());
  loop.runUntilIdle();
  EXPECT_FALSE(plain.counts());
  EXPECT_EQ(plain.browsers(), PasswordsBrowsersStatus{}) << "not known here, AutoFill unavailable";

  // The seam is replaced before the second model is built from it. The lambda captures nothing, so
  // the coroutine depends on no closure state.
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

// A door's raw text reads back only when it is one of the six exactly.
TEST(PasswordsSettingsModelTest, ADoorReadsOnlyFromItsExactRawText) {
  using Door = PasswordsSettingsModel::Door;
  // The six exact texts come first, then near misses: wrong case, a shortened word, the
  // enumerator's own spelling, a space at either end and the empty text. None is trimmed or
  // case-folded into a match.
  const std::vector<std::pair<std::string_view, std::optional<Door>>> cases{
      {"passwords", Door::passwords},
      {"importPick", Door::importPick},
      {"export", Door::export_},
      {"recentlyDeleted", Door::recentlyDeleted},
      {"privacy", Door::privacy},
      {"neverList", Door::neverList},
      {"importpick", std::nullopt},
      {"ImportPick", std::nullopt},
      {"import", std::nullopt},
      {"export_", std::nullopt},
      {" privacy", std::nullopt},
      {"neverList ", std::nullopt},
      {"Passwords", std::nullopt},
      {"recentlydeleted", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [raw, door] : cases) EXPECT_EQ(passwordsDoorFromRawValue(raw), door) << '"' << raw << '"';
  // The round trip ties the two directions together: a door in allDoors whose text the reader
  // doesn't know fails here, even if the table above lacks it.
  for (auto door : PasswordsSettingsModel::allDoors) EXPECT_EQ(passwordsDoorFromRawValue(toString(door)), door);
}

// The versions are filled in for every case, even off or notInstalled. A summary without a number
// therefore leaves it out because of the case, not because the version was empty.
PasswordsBrowsersStatus status(PasswordsBrowsersStatus::Safari::Case safari, PasswordsBrowsersStatus::Chrome::Case chrome,
                               PasswordsBrowsersStatus::AutoFill autoFill = PasswordsBrowsersStatus::AutoFill::off) {
  PasswordsBrowsersStatus s;
  s.safari = {safari, "17.4"};
  s.chrome = {chrome, "124"};
  s.autoFill = autoFill;
  return s;
}

TEST(PasswordsSettingsModelTest, SummariesAndTheChromeRow) {
  using S = PasswordsBrowsersStatus::Safari::Case;
  using C = PasswordsBrowsersStatus::Chrome::Case;
  // No reading at all and a reading of unknown are different inputs. Safari words them alike;
  // Chrome has separate words, as its table below shows.
  EXPECT_EQ(PasswordsSettingsModel::safariSummary(std::nullopt), "Safari's state unread");
  EXPECT_EQ(PasswordsSettingsModel::chromeSummary(std::nullopt), "Chrome's state unread");
  const std::pair<S, std::string> safari[] = {
      {S::on, "Safari 17.4, extension on"}, {S::off, "Safari extension off"}, {S::unknown, "Safari's state unread"}};
  for (const auto& [kind, words] : safari) EXPECT_EQ(PasswordsSettingsModel::safariSummary(status(kind, C::on)), words);
  struct ChromeCase {
    C kind;
    std::string words;
    bool row;
  };
  // The row column is the answer while chromeStoreLive keeps its default. Only notAdded and
  // notInstalled hide the row; unknown still shows it.
  const ChromeCase chrome[] = {{C::on, "Chrome 124", true},
                               {C::waiting, "Chrome 124", true},
                               {C::notAdded, "Chrome, extension not added", false},
                               {C::notInstalled, "no Chrome on this Mac", false},
                               {C::unknown, "Chrome extension not heard from this run", true}};
  for (const auto& c : chrome) {
    EXPECT_EQ(PasswordsSettingsModel::chromeSummary(status(S::on, c.kind)), c.words);
    PasswordsSettingsModel m(PasswordsSettingsModel::Seams::defaults());
    // Assigning the reading directly skips refresh(), so this test needs no run loop.
    m.browsers = status(S::on, c.kind);
    EXPECT_EQ(m.showsChromeRow(), c.row) << c.words;
    // The same model is asked again after the change, so the seam is consulted at call time. A
    // live store shows the row in all five cases, including the two that hid it.
    m.seams.chromeStoreLive = true;
    EXPECT_TRUE(m.showsChromeRow());
  }
  // Without a reading the row stays hidden, whereas a reading of unknown shows it.
  PasswordsSettingsModel unread(PasswordsSettingsModel::Seams::defaults());
  EXPECT_FALSE(unread.showsChromeRow());
}

TEST(PasswordsSettingsModelTest, ActionsRememberWhatOpenedAndLogIt) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  using C = PasswordsBrowsersStatus::Chrome::Case;
  using S = PasswordsBrowsersStatus::Safari::Case;
  std::vector<std::string> lines, calls;
  // The reading is shared so that the test can change what the next refresh finds while the model
  // keeps the same seam.
  auto reading = std::make_shared<PasswordsBrowsersStatus>(status(S::on, C::notAdded));
  auto seams = PasswordsSettingsModel::Seams::defaults();
  seams.log = [&lines](const std::string& l) { lines.push_back(l); };
  // A lambda coroutine reaches its captures through the closure, not its own frame, so the closure
  // must live until the task ends. Running the loop until idle while the model exists ensures
  // that.
  seams.browsers = [reading]() -> platform::Task<std::optional<PasswordsBrowsersStatus>> { co_return *reading; };
  // The seams hold this and the other locals by reference, so flipping it changes the next answer.
  // They are declared before the model and so outlive it.
  bool storeOpens = false;
  seams.openChromeStore = [&] {
    calls.push_back("store");
    return storeOpens;
  };
  auto apple = PasswordsAppleAutoFillOpen::nothing;
  seams.openAppleAutoFill = [&] { return apple; };
  seams.openAutoFillSettings = [&] { calls.push_back("autofill"); };
  PasswordsSettingsModel m(seams);

  // Before any reading the lines say so.
  m.openSafariSettings();
  EXPECT_EQ(lines.back(), "Halvo Passwords: opened Safari Settings \u203a Extensions (from Settings; Safari's state unread)");
  // From here the log lines quote this reading: extension not added, AutoFill off.
  platform::spawn(loop, m.refresh());
  loop.runUntilIdle();
  m.openChromeStore();
  // The mark follows the seam's answer: Chrome opened but the store tab did not, so there is
  // nothing to wait for.
  EXPECT_FALSE(m.chromeStoreOpened());
  EXPECT_EQ(lines.back(),
            "Halvo Passwords: opened Chrome, not the store (Chrome, extension not added; no Chrome Web Store tab to wait on)");
  storeOpens = true;
  m.openChromeStore();
  EXPECT_TRUE(m.chromeStoreOpened());
  EXPECT_EQ(lines.back(), "Halvo Passwords: opened the Chrome Web Store tab (Chrome, extension not added; waiting for the extension)");
  m.openChrome();
  EXPECT_EQ(lines.back(), "Halvo Passwords: opened Chrome to check its extension (Chrome, extension not added)");
  m.openAutoFillSettings();
  // This seam returns no answer, so the mark is set by the call itself.
  EXPECT_TRUE(m.autoFillOpened());
  EXPECT_EQ(lines.back(), "Halvo Passwords: opened System Settings \u203a General \u203a AutoFill & Passwords (AutoFill off)");
  // The store appears twice because the refused attempt also reached the seam. Safari Settings and
  // Chrome were opened through default seams, which record nothing here.
  EXPECT_EQ(calls, (std::vector<std::string>{"store", "store", "autofill"}));

  // pane has to stay last: the final check of the test expects it to be the answer still
  // remembered after both refreshes.
  const std::pair<PasswordsAppleAutoFillOpen, std::string> appleLines[] = {
      {PasswordsAppleAutoFillOpen::nothing,
       "Halvo Passwords: System Settings did not open (both links refused; the card says to open it from the Apple menu)"},
      {PasswordsAppleAutoFillOpen::settingsOnly,
       "Halvo Passwords: opened System Settings, not AutoFill & Passwords (the pane's link was refused; the card says where to go)"},
      {PasswordsAppleAutoFillOpen::pane,
       "Halvo Passwords: opened System Settings \u203a General \u203a AutoFill & Passwords (to turn off Apple's AutoFill)"}};
  for (const auto& [answer, line] : appleLines) {
    apple = answer;
    m.openAppleAutoFill();
    EXPECT_EQ(m.appleAutoFillOpened(), answer);
    EXPECT_EQ(lines.back(), line);
  }

  // A refresh that finds them still off keeps both marks; one that finds them on drops them.
  platform::spawn(loop, m.refresh());
  loop.runUntilIdle();
  EXPECT_TRUE(m.chromeStoreOpened());
  EXPECT_TRUE(m.autoFillOpened());
  *reading = status(S::on, C::on, PasswordsBrowsersStatus::AutoFill::on);
  platform::spawn(loop, m.refresh());
  loop.runUntilIdle();
  EXPECT_FALSE(m.chromeStoreOpened());
  EXPECT_FALSE(m.autoFillOpened());
  EXPECT_EQ(m.appleAutoFillOpened(), PasswordsAppleAutoFillOpen::pane);  // never reset
}

}  // namespace
