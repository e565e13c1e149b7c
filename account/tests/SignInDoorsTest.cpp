#include <gtest/gtest.h>

#include <unordered_set>

#include "account/tests/ViewTestSupport.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "account/AccountControls.hpp"
#include "account/SignInDoors.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

using namespace halvo;
using namespace halvo::ui;
using namespace halvo::ui::test;
using halvo::test::onPanel;
using halvo::test::writeArtifact;
using namespace halvo::quorvo;
using namespace std::chrono_literals;

namespace {

platform::Task<signin::ExchangeResult> signInDoorsAnswerWith(signin::ExchangeResult r) { co_return r; }
platform::Task<QuorvoSignInFlow::Finish> finishWith(QuorvoSignInFlow::Finish f) { co_return f; }

struct Doors : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  signin::MemorySignInVault vault;
  signin::PendingStore store{vault, [this] { return clock.wallNow(); }, [](const std::string&) {}};
  std::vector<std::string> opened;
  std::vector<std::string> exchanged;
  std::shared_ptr<QuorvoSignInFlow> flow = makeFlow();
  int emails = 0;

  std::shared_ptr<QuorvoSignInFlow> makeFlow() {
    QuorvoSignInFlow::Config c;
    c.api = "https://account.halvo.app";
    c.accountPage = "halvo.app/account";
    c.siteDomain = "halvo.app";
    c.open = [this](const std::string& u) {
      opened.push_back(u);
      return true;
    };
    c.exchange = [this](std::string code, std::string, std::string) {
      exchanged.push_back(code);
      return signInDoorsAnswerWith(signin::Exchanged{"s", "ann@x.com"});
    };
    c.log = [](const std::string&) {};
    c.finish = [](std::string, std::string email) {
      return finishWith({QuorvoSignInFlow::Finish::Kind::signedIn, "Signed in as " + email + "."});
    };
    return QuorvoSignInFlow::make(c, store, loop);
  }
  void pump(Harness& h) {
    h.settle();
    loop.runUntilIdle();
    h.settle();
  }
};

// Doors key sets and maps: equal doors hash alike, and the three doors stay apart.
TEST(SignInDoor, EqualDoorsHashAlikeAndEachDoorIsItsOwnKey) {
  using Door = SettingsSignInDoors::Door;
  const Door browser{std::nullopt}, google{signin::Provider::google}, apple{signin::Provider::apple};
  const std::hash<Door> hash;
  EXPECT_EQ(hash(Door{std::nullopt}), hash(browser));
  EXPECT_EQ(hash(Door{signin::Provider::google}), hash(google));
  const std::unordered_set<Door> doors{browser, google, apple, Door{signin::Provider::google}};
  EXPECT_EQ(doors.size(), 3u);
  EXPECT_NE(hash(google), hash(apple));
  EXPECT_NE(hash(browser), hash(google));
}

TEST_F(Doors, TheDoorsInOneRowOrTwoAndUseEmailLast) {
  Harness wide{onPanel(View(SettingsSignInDoors{false, {}, flow, [this] { ++emails; }, {}, &loop, "account.halvo.app"})),
               {720, 120}};
  auto browser = wide.get(byLabel("Continue in browser")).frame();
  auto apple = wide.get(byLabel("Continue with Apple")).frame();
  auto email = wide.get(byLabel("Use email")).frame();
  EXPECT_NEAR(browser.minY(), apple.minY(), 0.5);
  EXPECT_GT(email.minX(), apple.minX());
  EXPECT_EQ(wide.get(byLabel("Continue in browser")).helpText(),
            "Opens account.halvo.app. If your browser is signed in there already, one click signs Halvo in.");
  writeArtifact(wide, "doors-idle");
  wide.tap(byLabel("Use email"));
  EXPECT_EQ(emails, 1);

  Harness narrow{onPanel(View(SettingsSignInDoors{false, {}, flow, {}, {}, &loop, "account.halvo.app"})), {320, 140}};
  // The arrangement that does not fit stays in the tree unplaced; the column is the second.
  auto b = narrow.findAll(byLabel("Continue in browser")).back().frame();
  auto g = narrow.findAll(byLabel("Continue with Google")).back().frame();
  EXPECT_GT(g.minY(), b.minY());
  EXPECT_FALSE(narrow.exists(byLabel("Use email")));
}

TEST_F(Doors, WaitingThenThePasteFieldAfterNinetySeconds) {
  Harness h{onPanel(View(SettingsSignInDoors{false, {}, flow, {}, {}, &loop, "account.halvo.app"})), {560, 220}};
  h.tap(byLabel("Continue with Google"));
  pump(h);
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_TRUE(h.exists(byText("Finish signing in in your browser, then press Open Halvo on the page.")));
  EXPECT_FALSE(h.exists(byText("Browser didn't bring you back? Paste the code")));
  writeArtifact(h, "doors-waiting");

  clock.advance(90s);
  h.advance(5);
  pump(h);
  ASSERT_TRUE(h.exists(byText("Browser didn't bring you back? Paste the code")));
  EXPECT_LT(h.get(byLabel("Sign in")).opacity(), 0.5);  // nothing typed
  h.tap(byLabel("Sign-in code"));
  h.type("   ");
  h.key(Key::returnKey);
  pump(h);
  EXPECT_TRUE(exchanged.empty());
  h.type("halvo://auth?code=tPastedCode_123");
  writeArtifact(h, "doors-paste-field");
  h.key(Key::returnKey);
  pump(h);
  EXPECT_EQ(exchanged, std::vector<std::string>{"tPastedCode_123"});
  EXPECT_FALSE(flow->waiting());
  EXPECT_EQ(flow->outcome()->sentence, "Signed in as ann@x.com.");
}

// The paste heading has no ink of its own: it takes the colour around it.
TEST_F(Doors, ThePasteHeadingIsDrawnInTheColourAroundIt) {
  ASSERT_FALSE(flow->begin(signin::Provider::google));
  clock.advance(90s);
  Harness h{onPanel(View(SettingsSignInDoors{false, {}, flow, {}, {}, &loop, "account.halvo.app"})
                        .foregroundColor(Color::rgb255(255, 40, 40))),
            {560, 240}};
  h.advance(5);
  pump(h);
  auto f = h.get(byText("Browser didn't bring you back? Paste the code")).frame();
  bool red = false;
  for (double y = f.minY(); y < f.maxY() && !red; y += 1)
    for (double x = f.minX(); x < f.maxX() && !red; x += 1) {
      const Color c = h.pixel(x, y);
      red = c.r > 0.7 && c.g < 0.5;
    }
  EXPECT_TRUE(red);
}

// A paste of nothing but white space, of any script, leaves "Sign in" inert and Return idle in
// both looks: no refusal is published for it.
TEST_F(Doors, ABlankPasteSubmitsNothingInEitherLook) {
  ASSERT_FALSE(flow->begin(signin::Provider::google));
  clock.advance(90s);
  const std::string blanks[] = {"   ", "\n\t\r\n", "\u00A0", "\u3000 \u2028", "\u0085\u2029"};
  for (bool notch : {false, true}) {
    for (const auto& blank : blanks) {
      View look = notch ? View(ProviderSignInRow{false, HAlign::center, {}, std::nullopt, false, false, flow, &loop,
                                                 "account.halvo.app"})
                        : View(SettingsSignInDoors{false, {}, flow, {}, {}, &loop, "account.halvo.app"});
      Harness h{onPanel(std::move(look)), {560, 240}};
      h.advance(5);
      pump(h);
      ASSERT_TRUE(h.exists(byLabel("Sign-in code"))) << notch;
      h.tap(byLabel("Sign-in code"));
      h.type(blank);
      h.tap(byLabel("Sign in"));
      h.key(Key::returnKey);
      pump(h);
      EXPECT_FALSE(flow->outcome()) << (notch ? "notch: " : "settings: ") << flow->outcome()->sentence;
      EXPECT_TRUE(flow->waiting());
    }
  }
}

TEST_F(Doors, TheOutcomeLineShowsForAQuarterOfAnHour) {
  Harness h{onPanel(View(SettingsSignInOutcome{std::nullopt, flow})), {400, 60}};
  flow->publish({QuorvoSignInFlow::Finish::Kind::failed, "That sign-in took too long or was interrupted. Try again."});
  h.settle();
  ASSERT_TRUE(h.exists(byText("That sign-in took too long or was interrupted. Try again.")));
  clock.advance(900s);
  h.advance(60);
  EXPECT_TRUE(h.exists(byText("That sign-in took too long or was interrupted. Try again.")));
  clock.advance(60s);
  h.advance(60);
  EXPECT_FALSE(h.exists(byText("That sign-in took too long or was interrupted. Try again.")));
}

TEST(SignInOutcomeText, BesideAnIdentityRow) {
  struct Case {
    std::string sentence;
    std::optional<std::string> beside;
    std::optional<std::string> shown;
  } cases[] = {
      {"Signed in as a@b.", "a@b", std::nullopt},
      {"Signed in as a@b. Your codes sync now.", "a@b", "Your codes sync now."},
      {"Signed in as a@b on this Mac.", "a@b", "Signed in as a@b on this Mac."},
      {"Signed in as a@b.c.", "a@b", "Signed in as a@b.c."},
      {"Signed in as c@d.", "a@b", "Signed in as c@d."},
      {"Signed in as a@b.", "", "Signed in as a@b."},
      {"Signed in as a@b.", std::nullopt, "Signed in as a@b."},
  };
  for (const auto& c : cases) EXPECT_EQ(signInOutcomeText(c.sentence, c.beside), c.shown) << c.sentence;
}

TEST_F(Doors, TheNotchRowsStartButtonsAreDisabledWithTheRow) {
  int starts = 0;
  Harness h{onPanel(View(ProviderSignInRow{true, HAlign::center, [&] { ++starts; }, std::nullopt, false, true, flow, &loop,
                                           "account.halvo.app"})),
            {420, 120}};
  for (const char* door : {"Continue in browser", "Continue with Google", "Continue with Apple"}) {
    EXPECT_DOUBLE_EQ(h.get(byLabel(door)).opacity(), 1.0) << door << ": disabled, yet drawn as it always is";
    h.tap(byLabel(door));
  }
  writeArtifact(h, "notch-row-disabled");
  pump(h);
  EXPECT_EQ(starts, 0);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(flow->waiting());
}

TEST_F(Doors, TheNotchRowCompactWaitingAndTheIdentityRow) {
  bool other = false;
  Harness h{onPanel(View(VStack(HAlign::center, 8,
                                {View(ProviderSignInRow{false, HAlign::center, {}, ProviderSignInRow::OtherDoor{"Use email and password", [&] { other = true; }},
                                                        true, false, flow, &loop, "account.halvo.app"}),
                                 View(AccountIdentityRow{"ann@x.com", "Sign out", "Signs this Mac out", [] {}})}))),
            {420, 160}};
  EXPECT_FALSE(h.exists(byLabel("Continue in browser")));
  h.tap(byLabel("Continue with Apple"));
  pump(h);
  clock.advance(120s);
  h.advance(5);
  EXPECT_TRUE(h.exists(byLabel("Open again")));
  EXPECT_TRUE(h.exists(byLabel("Use email and password")));
  EXPECT_FALSE(h.exists(byText("Browser didn't bring you back? Paste the code")));
  EXPECT_TRUE(h.exists(byText("Signed in as ann@x.com")));
  h.tap(byLabel("Use email and password"));
  EXPECT_TRUE(other);
  writeArtifact(h, "notch-row-waiting");
}

}  // namespace
