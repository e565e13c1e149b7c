#include <gtest/gtest.h>

#include <unordered_set>

#include "account/tests/ViewTestSupport.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "account/AccountControls.hpp"
#include "account/SignInDoors.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Harness.hpp"
#include "ui/detail/Impls.hpp"
#include "ui/detail/Node.hpp"
#include "ui/Shape.hpp"

using namespace halvo;
using namespace halvo::ui;
using namespace halvo::ui::test;
using halvo::test::onPanel;
using halvo::test::writeArtifact;
using namespace halvo::quorvo;
using namespace std::chrono_literals;

namespace {

// The paste field is named by its placeholder.
const std::string kPasteField = "halvo://auth?code=…";
const std::string kPasteOffer = "Browser didn't bring you back? Paste the code";

// Every accessibility label on a control, from the node up to the stack that holds it: a
// label put on around the control's own replaces it for assistive tools.
std::vector<std::string> labelsOn(NodeRef r) {
  std::vector<std::string> out;
  for (const detail::Node* n = r.raw(); n && !n->view->isContainer(); n = n->parent)
    if (auto* a = detail::implAs<detail::A11yImpl>(n->view.get()); a && a->kind == detail::A11yImpl::Kind::label)
      out.push_back(a->text);
  return out;
}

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
  // The views draw on the harness clock and the flow stamps on the loop's: a harness mounted
  // after the loop's time moved is brought to the loop's wall time first.
  void sync(Harness& h) {
    const double behind = std::chrono::duration<double>(clock.wallNow() - h.clock().wallNow()).count();
    if (behind > 0) h.advance(behind);
  }
  // Moves both clocks on together, a second at a time.
  void pass(Harness& h, double seconds) {
    for (double left = seconds; left > 0; left -= 1) {
      const double step = std::min(1.0, left);
      clock.advance(std::chrono::nanoseconds(std::llround(step * 1e9)));
      h.advance(step);
    }
    pump(h);
  }
  // Moves both clocks on until the wall time is `past` seconds beyond a multiple of `mark`.
  void passToMark(Harness& h, double past, double mark) {
    const double wall = std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
    pass(h, std::fmod(past - std::fmod(wall, mark) + mark, mark));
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

  pass(h, 90);
  ASSERT_TRUE(h.exists(byText("Browser didn't bring you back? Paste the code")));
  EXPECT_LT(h.get(byLabel("Sign in")).opacity(), 0.5);  // nothing typed
  h.tap(byLabel(kPasteField));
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

// The waiting panel looks again every 5 s from its own build, judging the paste offer at each
// look's instant: a sign-in begun 3 s past a 5-s mark of the clock gets the paste block at
// 90 s, not at the next 5-s mark of the clock after that, in either look.
TEST_F(Doors, ThePasteBlockComesNinetySecondsAfterAPanelBuiltOffTheMark) {
  for (bool notch : {false, true}) {
    View look = notch ? View(ProviderSignInRow{false, HAlign::center, {}, std::nullopt, false, false, flow, &loop,
                                               "account.halvo.app"})
                      : View(SettingsSignInDoors{false, {}, flow, {}, {}, &loop, "account.halvo.app"});
    Harness h{onPanel(std::move(look)), {560, 240}};
    sync(h);
    passToMark(h, 3, 5);
    h.tap(byLabel("Continue with Google"));
    pump(h);
    ASSERT_TRUE(flow->waiting()) << notch;
    const char* which = notch ? "notch" : "settings";
    struct Step {
      double after;  // seconds since the sign-in began
      bool offered;
    } steps[] = {{5, false}, {85, false}, {89, false}, {90, true}, {92, true}};
    double at = 0;
    for (const auto& step : steps) {
      pass(h, step.after - at);
      at = step.after;
      EXPECT_EQ(h.exists(byText(kPasteOffer)), step.offered) << which << " at " << step.after << " s";
    }
    ASSERT_TRUE(h.exists(byLabel(kPasteField))) << which;
    EXPECT_EQ(labelsOn(h.get(byLabel(kPasteField))), std::vector<std::string>{kPasteField}) << which;
    flow->startOver();
    pump(h);
  }
}

// The paste heading has no ink of its own: it takes the colour around it.
TEST_F(Doors, ThePasteHeadingIsDrawnInTheColourAroundIt) {
  ASSERT_FALSE(flow->begin(signin::Provider::google));
  clock.advance(90s);
  Harness h{onPanel(View(SettingsSignInDoors{false, {}, flow, {}, {}, &loop, "account.halvo.app"})
                        .foregroundColor(Color::rgb255(255, 40, 40))),
            {560, 240}};
  sync(h);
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
      sync(h);
      pump(h);
      ASSERT_TRUE(h.exists(byLabel(kPasteField))) << notch;
      h.tap(byLabel(kPasteField));
      h.type(blank);
      h.tap(byLabel("Sign in"));
      h.key(Key::returnKey);
      pump(h);
      EXPECT_FALSE(flow->outcome()) << (notch ? "notch: " : "settings: ") << flow->outcome()->sentence;
      EXPECT_TRUE(flow->waiting());
    }
  }
}

// The outcome line looks again each minute from when it came, and goes at the first look more
// than 900 s after the outcome: one that came 30 s past a minute of the clock stays until 960 s.
TEST_F(Doors, TheOutcomeLineShowsForAQuarterOfAnHour) {
  const std::string line = "That sign-in took too long or was interrupted. Try again.";
  for (bool notch : {false, true}) {
    flow->clearOutcome();
    View look = notch ? View(SignInOutcomeLine{TextAlignment::center, flow, std::nullopt})
                      : View(SettingsSignInOutcome{std::nullopt, flow});
    Harness h{onPanel(std::move(look)), {400, 60}};
    sync(h);
    passToMark(h, 30, 60);
    flow->publish({QuorvoSignInFlow::Finish::Kind::failed, line});
    h.settle();
    const char* which = notch ? "notch" : "settings";
    ASSERT_TRUE(h.exists(byText(line))) << which;
    struct Step {
      double after;  // seconds since the outcome
      bool shown;
    } steps[] = {{900, true}, {959, true}, {960, false}};
    double at = 0;
    for (const auto& step : steps) {
      pass(h, step.after - at);
      at = step.after;
      EXPECT_EQ(h.exists(byText(line)), step.shown) << which << " at " << step.after << " s";
    }
  }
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
  pass(h, 120);
  EXPECT_TRUE(h.exists(byLabel("Open again")));
  EXPECT_TRUE(h.exists(byLabel("Use email and password")));
  EXPECT_FALSE(h.exists(byText("Browser didn't bring you back? Paste the code")));
  EXPECT_TRUE(h.exists(byText("Signed in as ann@x.com")));
  h.tap(byLabel("Use email and password"));
  EXPECT_TRUE(other);
  writeArtifact(h, "notch-row-waiting");
}

}  // namespace
