// The passwords first run's card on screen: every step drawn from a model with scripted
// seams (pictures under passwords-screens/first-run-*), the texts that follow the facts
// and the browsers, and the buttons that drive the model from hello to Ready.
#include "passwords/firstrun/PasswordsFirstRunCard.hpp"

#include <gtest/gtest.h>

#include "passwords/tests/PasswordsArtifacts.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using Step = PasswordsFirstRunModel::Step;

class PasswordsFirstRunCardTest : public ::testing::Test {
 protected:
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<PasswordsFirstRunModel> model;
  std::unique_ptr<test::Harness> h;
  std::vector<std::string> lines, calls;

  static PasswordsFirstRunFacts facts(PasswordsFirstRunSync::Case sync, std::int64_t codes = 3, std::int64_t logins = 0) {
    PasswordsFirstRunFacts f;
    f.counts.codes = codes;
    f.counts.logins = logins;
    f.codeTitles = {"GitHub", "Example", "Figma"};
    f.sync.kind = sync;
    f.sync.thisMac = "Studio";
    if (sync == PasswordsFirstRunSync::Case::on) {
      f.sync.account = "ann@example.test";
      for (const char* name : {"Ann's iPhone", "iPad", "Office Mac", "Pixel", "Old iPhone"})
        f.sync.others.push_back({name, PasswordsFirstRunDevice::kindOf(name), std::nullopt});
    }
    return f;
  }
  void mount(PasswordsFirstRunFacts f) {
    PasswordsFirstRunModel::Seams s;
    auto note = [this](std::string what) { return [this, what] { calls.push_back(what); }; };
    s.openAccessibility = note("accessibility");
    s.openChromeStore = note("store");
    s.openAppleAutoFill = [this] {
      calls.push_back("autofill");
      return PasswordsAppleAutoFillOpen::nothing;
    };
    s.turnOnSync = note("sync");
    s.openImport = note("import");
    s.close = note("close");
    s.log = [this](const std::string& line) { lines.push_back(line); };
    model = std::make_shared<PasswordsFirstRunModel>(PasswordsFirstRunMemory(*defaults), std::move(f), std::move(s));
    View root = ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(PasswordsFirstRunCard{model})});
    h = std::make_unique<test::Harness>(root, Size{480, 720});
    settle();
  }
  void settle() {
    h->settle();
    h->advance(1.0);
    h->settle();
  }
  bool shows(const std::string& text) const { return h->exists(test::byTextContaining(text)); }
  void tap(const std::string& text) {
    h->tap(test::byText(text));
    settle();
  }
  void shot(const std::string& name) {
    ASSERT_TRUE(h->writePNG(testing::passwordsArtifact("first-run-" + name + ".png")));
  }
};

TEST_F(PasswordsFirstRunCardTest, GoesFromHelloToReadyAndFinishes) {
  mount(facts(PasswordsFirstRunSync::Case::off));
  shot("hello");
  EXPECT_TRUE(shows("Your codes are already here."));
  EXPECT_TRUE(shows("3 codes"));
  EXPECT_TRUE(shows("Your passwords"));
  EXPECT_TRUE(shows("1 of 4"));
  EXPECT_TRUE(shows("A strong password when you sign up, saved on this Mac"));
  EXPECT_TRUE(shows("Off now. Turn it on in Settings › Passwords and codes › Security"));
  EXPECT_EQ(defaults->boolForKey(PasswordsFirstRunMemory::shownKey), true) << "drawn: shown";

  tap("Set up Passwords");
  shot("sync-off");
  EXPECT_EQ(model->step.peek(), Step::sync);
  EXPECT_TRUE(shows("Kept on this Mac"));
  EXPECT_TRUE(shows("Nothing leaves this Mac while sync is off."));
  tap("Turn on sync");
  EXPECT_EQ(calls, std::vector<std::string>{"sync"});

  tap("Continue");
  shot("browsers");
  EXPECT_TRUE(shows("Fill in Safari")) << "no store page and Chrome not added: Safari alone";
  EXPECT_FALSE(shows("Chrome"));
  EXPECT_TRUE(shows("Halvo couldn't read Safari's setting."));
  tap("Open Accessibility");
  PasswordsBrowsersStatus reading = PasswordsFirstRunModel::neutralBrowsers();
  reading.chrome = {PasswordsBrowsersStatus::Chrome::Case::waiting, "120"};
  model->updateBrowsers(reading);
  settle();
  shot("browsers-chrome-waiting");
  EXPECT_TRUE(shows("Fill in Safari and Chrome"));
  EXPECT_TRUE(shows("Waiting for you to click Add to Chrome in the tab that opened"));
  tap("Open again");
  EXPECT_EQ(calls, (std::vector<std::string>{"sync", "accessibility", "store"}));

  tap("Continue");
  shot("apple-autofill");
  EXPECT_TRUE(shows("Turn off Apple's AutoFill"));
  tap("Open AutoFill settings");
  shot("apple-autofill-refused");
  EXPECT_TRUE(shows("Halvo couldn't open System Settings. Open it from the Apple menu"));
  EXPECT_TRUE(shows("Try again"));
  tap("Back");
  EXPECT_EQ(model->step.peek(), Step::browsers);
  tap("Continue");
  tap("Skip for now");
  shot("ready");
  EXPECT_EQ(model->step.peek(), Step::done);
  EXPECT_FALSE(shows("of 4")) << "Ready shows no counter";
  EXPECT_TRUE(shows("Bring your passwords in"));
  tap("Done");
  EXPECT_TRUE(model->ended.peek());
  EXPECT_EQ(calls.back(), "close");
  EXPECT_EQ(defaults->stringForKey(PasswordsFirstRunMemory::answerKey), "done");
  EXPECT_EQ(lines.front(), "Halvo Passwords: first run shown (3 codes in the vault, 0 logins)");
  EXPECT_EQ(lines.back(), "Halvo Passwords: set up (offer on, fill on, save on, breach check off)");
}

TEST_F(PasswordsFirstRunCardTest, SyncOnListsTheDevicesAndSpeaksOfSyncing) {
  mount(facts(PasswordsFirstRunSync::Case::on, 1, 1234));
  EXPECT_TRUE(shows("Your code is already here."));
  EXPECT_TRUE(shows("1,234 logins"));
  EXPECT_TRUE(shows("saved and synced"));
  model->go(Step::sync);
  settle();
  shot("sync-on");
  EXPECT_TRUE(shows("Nothing new to write down"));
  EXPECT_TRUE(shows("ann@example.test"));
  EXPECT_TRUE(shows("Office Mac"));
  EXPECT_FALSE(shows("Pixel")) << "three devices, then a count";
  EXPECT_TRUE(shows("And 2 more devices"));
  model->go(Step::done);
  settle();
  EXPECT_TRUE(shows("Bring more passwords in"));
  EXPECT_TRUE(shows("Halvo offers a strong password, then saves and syncs it."));
  tap("Import…");
  EXPECT_EQ(calls, std::vector<std::string>{"import"});
  EXPECT_TRUE(model->ended.peek());
}

TEST_F(PasswordsFirstRunCardTest, NotNowPutsTheRunOffOnce) {
  mount(facts(PasswordsFirstRunSync::Case::signedOut, 0));
  EXPECT_TRUE(shows("Bring your passwords to Halvo."));
  tap("Not now");
  EXPECT_EQ(calls, std::vector<std::string>{"close"});
  EXPECT_EQ(defaults->stringForKey(PasswordsFirstRunMemory::answerKey), "not now");
  h->tap(test::byText("Not now"));
  EXPECT_EQ(calls, std::vector<std::string>{"close"}) << "an ended run does nothing";
}

TEST(PasswordsBrowserRows, ChromeRowsByState) {
  using C = PasswordsBrowsersStatus::Chrome::Case;
  using A = PasswordsBrowserRow::Act;
  using S = PasswordsBrowserRow::Status;
  struct Case {
    C kind;
    std::optional<S> status;
    std::optional<A> act;
  };
  for (const auto& c : {Case{C::on, S::on, std::nullopt}, Case{C::waiting, S::waiting, A::openChromeAgain},
                        Case{C::notAdded, std::nullopt, A::addToChrome}, Case{C::notInstalled, S::notInstalled, std::nullopt},
                        Case{C::unknown, std::nullopt, A::openChrome}}) {
    const auto row = PasswordsBrowserRow::chrome({c.kind, "120"});
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.act, c.act);
  }
  EXPECT_EQ(PasswordsBrowserRow::safari({PasswordsBrowsersStatus::Safari::Case::on, ""}).detail,
            "On for every website · Safari ");
}

}  // namespace
}  // namespace halvo
