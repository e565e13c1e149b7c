/*
 * Puts the two-step sign-in step and the account settings section on a test panel and checks what
 * a person would see there: texts, frames, sampled pixels and the pasteboard. One fixture is built
 * around a sign-in model, the other around a security store, and lambdas stand in for the answers,
 * the browser and the log. Tests set state in the model or store, or tap and type through the
 * harness, then pump harness and run loop so that started tasks finish before the checks. The time
 * zone is fixed to London, so dates in the texts don't follow the machine.
 */
#include <gtest/gtest.h>

#include "account/tests/ViewTestSupport.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "account/AccountControls.hpp"
#include "account/AccountSettingsSection.hpp"
#include "account/TwoStepSignInStep.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"
#include "platform/Result.hpp"

using namespace halvo;
using namespace halvo::ui;
using namespace halvo::ui::test;
using halvo::test::onPanel;
using halvo::test::writeArtifact;
using namespace std::chrono_literals;

namespace {

// A text as the screen shows it: a text of its own, or a settings row's wrapping text.
Query viewsShown(std::string text) { return byText(text) | byLabel(text); }

// The bound on red is what keeps white out, since white has full blue as well.
bool isBlueish(Color c) { return c.b > 0.7 && c.r < 0.3; }
// The kit's primary pill: a light fill (its ink is black).
bool isLightFill(Color c) { return c.r > 0.8 && c.g > 0.8 && c.b > 0.8; }
// Green is bounded to keep white and yellow out; blue is not looked at. The test colour 255, 40,
// 40 passes with red 1 and green about 0.16.
bool isReddish(Color c) { return c.r > 0.7 && c.g < 0.5; }

// The fill of a control, beside its title.
Color centre(Harness& h, const Query& q) {
  // Samples 4 points in from the leading edge at mid height. A pill's rounded end reaches furthest
  // out there, so the point lies in the fill and still short of the title.
  auto f = h.get(q).frame();
  return h.pixel(f.minX() + 4, f.midY());
}

// Whether any point of a control is drawn in red (its ink, when its fill is quiet).
bool drawsReddish(Harness& h, const Query& q) {
  auto f = h.get(q).frame();
  // Walks the frame in steps of one point and stops at the first hit. Whatever is drawn inside the
  // frame counts, not just the control's own ink.
  for (double y = f.minY(); y < f.maxY(); y += 1)
    for (double x = f.minX(); x < f.maxX(); x += 1)
      if (isReddish(h.pixel(x, y))) return true;
  return false;
}

// The result is taken by value, so the coroutine keeps its own copy and can finish after the
// caller's variable has changed or gone.
platform::Task<SignInResult> accountViewsAnswerWith(SignInResult r) { co_return r; }
platform::Task<platform::Result<WallTime, TwoStepFailure>> recoverWith(platform::Result<WallTime, TwoStepFailure> r) {
  co_return r;
}

// Member order matters: the loop is built on the clock, and the view in the harness takes the
// model and the loop. The harness comes last, so it is destroyed first, while what its view refers
// to still exists.
struct StepScreen : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<std::string> lines;
  int backs = 0;
  std::vector<TwoStepAnswer> sent;
  // The answer to a submitted code, copied at the moment of sending. Unless a test changes it,
  // every code is refused as wrong.
  SignInResult next = std::unexpected(SignInError{SignInError::Kind::twostep, std::nullopt,
                                                  TwoStepFailure::of(TwoStepFailure::Kind::wrongCode)});
  // The first lambda records the answer before replying, so tests can count what was sent. The
  // second grants the slow way back with a fixed instant: 1772615100000 ms after the epoch is
  // Wednesday 4 March, 9:05 in London, where no summer time applies yet.
  std::shared_ptr<TwoStepSignInModel> model = std::make_shared<TwoStepSignInModel>(
      TwoStepPending{"h", {}, {"code", "backup"}, std::nullopt}, "a@b",
      [this](TwoStepAnswer a) {
        sent.push_back(a);
        return accountViewsAnswerWith(next);
      },
      [] { return recoverWith(dateFromMillis(1772615100000.0)); }, [](const SignInResult&) {});
  Harness h{onPanel(View(TwoStepSignInStep{model, [this] { ++backs; }, &loop,
                                           [this](const std::string& l) { lines.push_back(l); }, "Europe/London"})),
            {560, 360}};
  // Settles, runs the loop dry, then settles again: the loop's tasks change the model, and the
  // second settle brings those changes to the screen before a test queries it.
  void pump() {
    h.settle();
    loop.runUntilIdle();
    h.settle();
  }
};

TEST_F(StepScreen, ACodeWithABlankIsSentAndAFailureOffersTryAgain) {
  h.tap(byLabel("Two-step code"));
  h.type("123 456");
  h.key(Key::returnKey);
  pump();
  // One answer, not two: the return key submits once. The blank in the typed "123 456" is gone
  // from the sent text.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "123456");
  ASSERT_TRUE(h.exists(viewsShown("That code didn't work. Codes change every 30 seconds, so type the one showing now.")));
  ASSERT_TRUE(h.exists(byLabel("Try again")));
  EXPECT_TRUE(isLightFill(centre(h, byLabel("Continue"))));
  EXPECT_FALSE(h.get(viewsShown("Or a backup code, such as 7VN4-PJ3R")).isTruncated()) << "the hint shows whole";
  writeArtifact(h, "twostep-failure");

  // Sets the backup code in the model without typing it, so the check below is about what Try
  // again clears and not about the field's input.
  model->backup.set("AAAA");
  h.tap(byLabel("Try again"));
  pump();
  EXPECT_EQ(model->backup.peek(), "");
  EXPECT_TRUE(h.exists(byTextContaining("That code didn't work")));

  // The fixture's submit answers only with a wrong code, so the pause is put into the model by
  // hand. Its end is the fixed instant, hence 9:05, and a pause offers no Try again.
  model->failure.set(TwoStepFailure::paused(dateFromMillis(1772615100000.0)));
  pump();
  EXPECT_TRUE(h.exists(byTextContaining("signing in is paused until 9:05")));
  EXPECT_FALSE(h.exists(byLabel("Try again")));
}

TEST_F(StepScreen, LostCodesShowsTheWaysBackThenTheTurnOffDate) {
  h.tap(byLabel("Lost your codes?"));
  pump();
  // Compares the whole list, so opening the ways back must log exactly one line, and nothing may
  // have been logged before it.
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Account: lost two-step codes (shown the ways back: a signed-in Mac, or 7 days by email)"});
  EXPECT_FALSE(h.exists(byLabel("Lost your codes?")));
  ASSERT_TRUE(h.exists(byLabel("Start the 7 days")));
  writeArtifact(h, "twostep-lost-codes");
  h.tap(byLabel("Start the 7 days"));
  pump();
  // The date comes from the recovery lambda's fixed instant, written out in London time.
  EXPECT_TRUE(h.exists(byTextContaining("Two-step sign-in turns off on Wed 4 Mar at 9:05, unless you cancel.")));
  EXPECT_FALSE(h.exists(byLabel("Start the 7 days")));
  // No pump follows, because the back callback has to run within the tap itself.
  h.tap(byLabel("Back to sign in"));
  EXPECT_EQ(backs, 1);
}

TEST_F(StepScreen, WhileBusyContinueReadsCheckingAndSendsNothing) {
  // Busy is set directly and no answer is pending, so the state holds for as long as the test
  // needs it. Sending is blocked meanwhile, but going back must still work.
  model->busy.set(true);
  pump();
  ASSERT_TRUE(h.exists(byLabel("Checking…")));
  EXPECT_LT(h.get(byLabel("Checking…")).opacity(), 0.5);
  h.tap(byLabel("Use the backup code"));
  pump();
  EXPECT_TRUE(sent.empty());
  h.tap(byLabel("Back to sign in"));
  EXPECT_EQ(backs, 1);
}

// However narrow the panel, no button title of the step is wrapped or cut.
TEST_F(StepScreen, ANarrowPanelCutsNoButtonTitle) {
  // Opening the ways back takes the "Lost your codes?" button off the screen, so they must be
  // closed for that title to be found below.
  model->lostOpen.set(false);
  for (double width : {420.0, 380.0}) {
    SCOPED_TRACE(width);
    // A second harness over the fixture's model and loop. Nothing is tapped in it, so empty
    // callbacks are enough.
    Harness narrow{onPanel(View(TwoStepSignInStep{model, [] {}, &loop, {}, "Europe/London"})), {width, 360}};
    narrow.settle();
    for (const char* title : {"Continue", "Use the backup code", "Lost your codes?", "Back to sign in"}) {
      auto b = narrow.get(byLabel(title));
      EXPECT_FALSE(b.isTruncated()) << title;
      EXPECT_EQ(b.text(), title);
    }
  }
}

// The heading has no ink of its own: it takes the colour around it.
TEST_F(StepScreen, TheHeadingIsDrawnInTheColourAroundIt) {
  // The red is set outside the step, so only text without a colour of its own can pick it up. The
  // body text is the counter-check: if it turned red too, the heading's red would prove nothing.
  Harness red{onPanel(View(TwoStepSignInStep{model, [] {}, &loop, {}, "Europe/London"})
                          .foregroundColor(Color::rgb255(255, 40, 40))),
              {560, 360}};
  red.settle();
  EXPECT_FALSE(drawsReddish(red, byText("Two-step sign-in is on for this account. Type the 6-digit code your "
                                        "authenticator app shows.")))
      << "the body keeps its own ink";
  red.settle();
  EXPECT_TRUE(drawsReddish(red, byText("Type the code it shows")));
}

// ---- the account section

struct SectionScreen : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  // The addresses the section asked to open, in order. The opener below records them and reports
  // success, so no browser starts.
  std::vector<std::string> opened;
  // Signed in, but with no transport: a read keeps what is shown.
  std::optional<std::string> session = "s";
  // Called while the fixture is still being built, to initialise the store. The session lambda
  // captures the fixture and reads the member at each call, so a later session.reset() signs the
  // store out.
  AccountSecurityStore::Seams seams() {
    AccountSecurityStore::Seams s;
    s.session = [this] { return session; };
    s.log = [](const std::string&) {};
    s.now = [] { return std::chrono::system_clock::now(); };
    return s;
  }
  std::shared_ptr<AccountSecurityStore> store = std::make_shared<AccountSecurityStore>(seams());
  Harness h{onPanel(View(AccountSettingsSection{store, {"https://account.halvo.app", "https://halvo.app"}, &loop,
                                                [this](const std::string& u) {
                                                  opened.push_back(u);
                                                  return true;
                                                },
                                                "Europe/London"})),
            {640, 620}};
  void pump() {
    h.settle();
    loop.runUntilIdle();
    h.settle();
  }
  // A loaded status with 7 backup codes left and a total of 0. A total of 0 is shown as 10, which
  // is why the row reads "7 of 10 left".
  static AccountSecurityStatus status(bool on) {
    AccountSecurityStatus s;
    s.twostep.on = on;
    s.backup = {7, 0};
    s.providers = std::vector<std::string>{"google", "apple"};
    s.alerts = true;
    return s;
  }
  // Puts a loaded status in place with no read behind it. The pump also runs any read the rows
  // start, and without a transport that leaves the status as it was.
  void show(AccountSecurityStatus s) {
    store->phase.set({AccountSecurityStore::Phase::Kind::loaded, std::move(s), {}});
    pump();
  }
};

TEST_F(SectionScreen, ReadingThenFailedWithTryAgain) {
  session.reset();
  store->phase.set({AccountSecurityStore::Phase::Kind::loading, std::nullopt, {}});
  // Only the harness settles here. A full pump would also run the read on the loop, and the
  // loading state would be over before it could be checked.
  h.settle();
  EXPECT_TRUE(h.exists(viewsShown("Reading your account's sign-in settings from halvo.app")));
  EXPECT_TRUE(h.exists(viewsShown("Account")));
  writeArtifact(h, "section-loading");
  pump();  // the row's read ran: signed out here
  EXPECT_EQ(store->phase.peek().kind, AccountSecurityStore::Phase::Kind::failed);
  ASSERT_TRUE(h.exists(viewsShown("Sign in to your Halvo account on this Mac first.")));
  ASSERT_TRUE(h.exists(byLabel("Try again")));
  writeArtifact(h, "section-failed");
}

TEST_F(SectionScreen, LoadedWithTwoStepOffAndOn) {
  show(status(false));
  // The status lists Google first and Apple second, yet the sentence names Apple: with both
  // present, Apple wins.
  EXPECT_TRUE(h.exists(viewsShown("You sign in with Apple, so Apple's two-step already guards the account.")));
  EXPECT_TRUE(h.exists(byLabel("Turn on…")));
  EXPECT_FALSE(h.exists(viewsShown("Backup codes")));
  EXPECT_TRUE(h.exists(viewsShown("Add or remove passkeys on halvo.app/account")));
  EXPECT_TRUE(isLightFill(centre(h, byLabel("Turn on…"))));
  // "Lock…" is the kit's destructive pill: a quiet fill with red ink, not a red fill.
  EXPECT_FALSE(isReddish(centre(h, byLabel("Lock…"))));
  EXPECT_TRUE(drawsReddish(h, byLabel("Lock…")));
  auto sw = h.findAll(byLabel("Sign-in alerts")).back().frame();  // the switch, after its row's title
  auto knobSide = h.pixel(sw.minX() + 4, sw.midY());
  EXPECT_TRUE(isBlueish(knobSide));  // on: the settings switch's blue track shows at its leading end
  writeArtifact(h, "section-twostep-off");
  // The address opened is the second origin given to the section, with /account added; the first
  // origin is not used for it.
  h.tap(byLabel("Open…"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://halvo.app/account"});

  show(status(true));
  EXPECT_TRUE(h.exists(viewsShown("On. Deleting, sharing and billing need a code or a passkey")));
  EXPECT_TRUE(h.exists(viewsShown("7 of 10 left. Each works once")));
  EXPECT_TRUE(h.exists(byLabel("Turn off…")));
  writeArtifact(h, "section-twostep-on");
}

TEST_F(SectionScreen, LockedPutsLockedFirstAndDropsLock) {
  auto s = status(true);
  // The time itself is not shown; that lockedAt has a value is what makes the account locked.
  s.lockedAt = 1;
  s.passkeys = {{"a", std::nullopt}, {"b", std::nullopt}};
  show(s);
  auto locked = h.get(viewsShown("Locked")).frame();
  auto twoStep = h.get(viewsShown("Two-step sign-in")).frame();
  // A smaller minY is higher on the panel, so this pins the order of the rows.
  EXPECT_LT(locked.minY(), twoStep.minY());
  EXPECT_FALSE(h.exists(viewsShown("Lock the account")));
  EXPECT_TRUE(h.exists(viewsShown("2 saved. Add or remove passkeys on halvo.app/account")));
  EXPECT_TRUE(isLightFill(centre(h, byLabel("Unlock…"))));
  writeArtifact(h, "section-locked");
}

TEST_F(SectionScreen, TheSetupAndCodesSheets) {
  show(status(false));
  // Opens the sheet by setting the store's signal, so neither a confirmation nor a server answer
  // is needed. The ten-character key shows in groups of four, four and two.
  store->sheet.set(AccountSecurityStore::Sheet{AccountSecurityStore::Sheet::Kind::setup, "JBSWY3DPEH", "otpauth://x",
                                               {}, false});
  pump();
  EXPECT_TRUE(h.exists(viewsShown("JBSW Y3DP EH")));
  EXPECT_FALSE(h.exists(byTextContaining("otpauth")));
  // The key can be selected and copied, and typing does not change it.
  h.tap(byId("setup-key"));
  // Select all, cut, copy. Had the cut removed the text, the copy would have nothing to take and
  // the key would no longer show. What is copied includes the blanks between the groups.
  for (const char* c : {"a", "x", "c"}) h.host().key(KeyEvent{Key::character, c, Modifier::control});
  h.type("9");
  pump();
  EXPECT_EQ(h.pasteboard().string(), "JBSW Y3DP EH");
  EXPECT_TRUE(h.exists(viewsShown("JBSW Y3DP EH")));
  EXPECT_FALSE(h.exists(viewsShown("Sign-in alerts")));
  h.key(Key::returnKey);
  h.tap(byLabel("Continue"));
  pump();
  // Fewer than six digits were typed, so the store refuses by itself and the sentence lands in its
  // failure signal.
  EXPECT_EQ(store->failure.peek(), "Type all 6 digits the authenticator app shows.");
  EXPECT_TRUE(h.exists(viewsShown("Type all 6 digits the authenticator app shows.")));
  EXPECT_FALSE(h.exists(byLabel("Try again")));  // inside a sheet, no fix
  writeArtifact(h, "section-setup-sheet");

  store->sheet.set(AccountSecurityStore::Sheet{AccountSecurityStore::Sheet::Kind::codes, {}, std::nullopt,
                                               {"AAAA-1111", "BBBB-2222", "CCCC-3333"}, true});
  // Setting the sheet signal by hand does not clear the failure left from the setup sheet, so that
  // is done here.
  store->failure.set(std::nullopt);
  pump();
  EXPECT_TRUE(h.exists(viewsShown("Two-step sign-in is on")));
  auto a = h.get(viewsShown("AAAA-1111")).frame(), b = h.get(viewsShown("BBBB-2222")).frame(),
       c = h.get(viewsShown("CCCC-3333")).frame();
  // Codes fill rows first: the first two share a row, their columns 130 points apart, and the
  // third starts the next row.
  EXPECT_NEAR(a.minY(), b.minY(), 0.5);  // two columns
  EXPECT_NEAR(b.minX() - a.minX(), 130, 0.5);
  EXPECT_GT(c.minY(), a.minY());
  // The ids count from 0, so backup-code-1 is the second code.
  h.tap(byId("backup-code-1"));
  for (const char* k : {"a", "c"}) h.host().key(KeyEvent{Key::character, k, Modifier::control});
  EXPECT_EQ(h.pasteboard().string(), "BBBB-2222") << "one code copies on its own";
  writeArtifact(h, "section-codes-sheet");
  h.tap(byLabel("Done"));
  pump();
  EXPECT_EQ(store->sheet.peek(), std::nullopt);
  EXPECT_TRUE(h.exists(viewsShown("Sign-in alerts")));
}

TEST(AccountSectionText, KeysAndDetails) {
  struct Case {
    std::string key, grouped;
  } keys[] = {
      {"ABCDEFGHIJ", "ABCD EFGH IJ"},
      {"", ""},
      {"ABCDEFGH", "ABCD EFGH"},
      // Groups of four characters, not bytes: accents and wide letters stay whole.
      {"\u00c9\u00c9\u00c9\u00c9\u00c9", "\u00c9\u00c9\u00c9\u00c9 \u00c9"},
      {"e\u0301BCDE", "e\u0301BCD E"},
      {"\u4e00\u4e8cAB\u4e09", "\u4e00\u4e8cAB \u4e09"},
  };
  for (const auto& c : keys) EXPECT_EQ(AccountSettingsSection::groupedKey(c.key), c.grouped) << c.key;
  // A default status has two-step off and no providers, which gives the plain "Off" sentence. A
  // provider then changes it, and turning two-step on outranks the provider.
  AccountSecurityStatus s;
  EXPECT_EQ(AccountSettingsSection::twoStepDetail(s), "Off. Turn it on so deleting, sharing and billing need a code too");
  s.providers = std::vector<std::string>{"google"};
  EXPECT_EQ(AccountSettingsSection::twoStepDetail(s),
            "You sign in with Google, so Google's two-step already guards the account.");
  s.twostep.on = true;
  EXPECT_EQ(AccountSettingsSection::twoStepDetail(s), "On. Deleting, sharing and billing need a code or a passkey");
}

}  // namespace
