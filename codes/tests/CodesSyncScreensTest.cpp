// The codes page's sync section over a hand-set sync: the swap keys and bands the page
// hands the shell, turning on through its stages and the key pane, the guards while a step
// runs, the recovery key's failed finish and the list's sync foot. Pictures go to
// $HALVO_ARTIFACT_DIR/sync-screens/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "codes/CodesSyncText.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "codes/screen/CodesSyncScreens.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "codes/tests/CodesSyncFake.hpp"
#include "ui/Harness.hpp"
#include "vault/sync/SyncSentences.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
using P = CodesSyncPane::Case;
using RouteCase = CodesSyncRoute::Case;
using Calls = std::vector<std::string>;
using Stage = CodesTurnOnProgress::Stage;
using testing::syncEngineFailure;
using testing::syncRequest;
using testing::syncRoute;

// Callers pass a bare name and the extension is added here. The looping tests build names such as
// "stages-" plus the case's name, so case names end up as file names and have to stay distinct
// within a test.
std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("sync-screens");
  return (base / (name + ".png")).string();
}

// The payload has to be the alternative that belongs to the kind, as nothing here checks the pair.
// That is why callers spell the type out, such as std::int64_t{2} for syncOn or
// std::string("Studio") for approved; a pane without content leaves the monostate.
CodesSyncPane paneOf(P kind, decltype(CodesSyncPane::payload) payload = std::monostate{}) {
  return CodesSyncPane{kind, std::move(payload)};
}

// Most keys depend on the kind alone. The three that split: a request's key carries its id, so A1
// and b7 differ; a cleared pane's key carries the failure's number, 0 for the Touch ID refusal and
// 12 for the engine failure made with 12; and the recovery entry gains ".refused" for a typo or a
// newer key, while an engine failure such as "offline" leaves its key as it was.
TEST(CodesSyncSwapKey, EachPaneHasItsKeyAndTheThreeRulesSplitWithinACase) {
  const auto typo = CodesSyncFailure{CodesSyncFailure::RecoveryKeyTypo{}};
  const auto newer = CodesSyncFailure{CodesSyncFailure::RecoveryKeyNewer{}};
  const auto other = CodesSyncFailure::fromEngine(syncEngineFailure(3, "offline"));
  struct Case {
    CodesSyncPane pane;
    std::optional<CodesSyncFailure> problem;
    std::string key;
  };
  const std::vector<Case> cases{
      {paneOf(P::turnOnStages, CodesTurnOnProgress{}), std::nullopt, "sync.stages"},
      {paneOf(P::turnOnKey, CodesRecoveryKey{}), std::nullopt, "sync.turnOnKey"},
      {paneOf(P::syncOn, std::int64_t{2}), std::nullopt, "sync.on"},
      {paneOf(P::newMac, CodesAccountVault{}), std::nullopt, "sync.newMac"},
      {paneOf(P::waiting, CodesEnrollment{}), std::nullopt, "sync.waiting"},
      {paneOf(P::recoveryStages, CodesRecoveryProgress{}), std::nullopt, "sync.recovering"},
      {paneOf(P::recoveryKey, CodesRecoveryKey{}), std::nullopt, "sync.recoveryKey"},
      {paneOf(P::request, syncRequest("A1", "Studio")), std::nullopt, "sync.request.A1"},
      {paneOf(P::request, syncRequest("b7", "Studio")), std::nullopt, "sync.request.b7"},
      {paneOf(P::approved, std::string("Studio")), std::nullopt, "sync.approved"},
      {paneOf(P::cleared, CodesSyncFailure{CodesSyncFailure::TouchIDRefused{}}), std::nullopt, "sync.cleared.0"},
      {paneOf(P::cleared, CodesSyncFailure::fromEngine(syncEngineFailure(12, "gone"))), std::nullopt,
       "sync.cleared.12"},
      {paneOf(P::unreadable, std::optional<std::string>{}), std::nullopt, "sync.unreadable"},
      {paneOf(P::resetSent, std::string("a•••@x.io")), std::nullopt, "sync.resetSent"},
      {paneOf(P::intro), std::nullopt, "sync.intro"},
      {paneOf(P::recoveryWhy), std::nullopt, "sync.recoveryWhy"},
      {paneOf(P::recoveryEntry), std::nullopt, "sync.recoveryEntry"},
      {paneOf(P::recoveryEntry), other, "sync.recoveryEntry"},
      {paneOf(P::recoveryEntry), typo, "sync.recoveryEntry.refused"},
      {paneOf(P::recoveryEntry), newer, "sync.recoveryEntry.refused"},
      {paneOf(P::setAside), std::nullopt, "sync.setAside"},
      {paneOf(P::resetAsk), std::nullopt, "sync.resetAsk"},
      {paneOf(P::bringCodes), std::nullopt, "sync.bringCodes"},
  };
  for (const auto& c : cases) EXPECT_EQ(codesSyncSwapKey(c.pane, c.problem), c.key) << c.key;
}

// A peek hands on its own two numbers, 400 and 28. A compact band gives just the width of one
// wing, so the island's width is worked out from the notch: 120 + 200 + 120 = 440. Its 17 is not
// in the band either and comes from the conversion.
TEST(CodesSyncScreenBand, BandsBecomeTheShellsWithBackOnlyWhereTitled) {
  using B = CodesSyncBand::Case;
  int backs = 0;
  const auto back = [&backs] { ++backs; };
  struct Case {
    std::string name;
    CodesSyncBand band;
    std::optional<CodesPageBand> want;  // goBack compared by presence
  };
  CodesPageBand module;
  module.back = "Codes";
  module.title = "Sync";
  module.goBack = [] {};
  CodesPageBand titled;
  titled.title = "Authenticator";
  CodesPageBand peek;
  peek.bare = true;
  peek.shape = CodesPageBand::Shape{400, 28};
  CodesPageBand compact;
  compact.bare = true;
  compact.shape = CodesPageBand::Shape{440, 17};
  const std::vector<Case> cases{
      {"module with back", {B::module, "Codes", "Sync"}, module},
      {"module without back", {B::module, std::nullopt, "Authenticator"}, titled},
      {"title only", {B::titleOnly, std::nullopt, "Authenticator"}, titled},
      {"peek", {B::peek, std::nullopt, "", 400, 28}, peek},
      {"compact 120 on 200", {B::compact, std::nullopt, "", 0, 0, 120}, compact},
      {"none", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = codesSyncScreenBand(c.band, 200, back);
    // Checked with ASSERT so that a row where just one side has a band ends the test before c.want
    // is dereferenced below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_TRUE(got->sameLook(*c.want)) << c.name;
    }
  }
  // Calls the handed action through, since the table can tell only whether one is there. The count
  // of 1 also shows that building the bands in the loop above never ran it.
  codesSyncScreenBand({B::module, "Back", "Authenticator"}, 200, back)->goBack();
  EXPECT_EQ(backs, 1);
}

// The codes page over the fixture's model and a fake sync. A test sets fields on the fake
// (stateValue, requestList, deviceList), calls change() so the page hears of it, then reads texts,
// frames and pixels from the harness; taps come back as entries in sync->calls. Setting stepTime
// keeps a step running, which is how the tests hold the screen busy.
class CodesSyncScreensRender : public testing::CodesModelFixture {
 protected:
  std::shared_ptr<testing::FakeCodesSync> sync = std::make_shared<testing::FakeCodesSync>(loop);
  std::shared_ptr<CodesSyncModel> screen;
  // Declared after sync and screen, so it is destroyed before them: the mounted page's closures
  // reach back into this fixture for the screen.
  std::unique_ptr<test::Harness> h;

  // The base's SetUp isn't called from here, so model has to be ready once the fixture is
  // constructed. The screen is built once for each test and outlives a remount, so its route and
  // problem carry over from one mount() to the next.
  void SetUp() override {
    CodesSyncModel::Seams s;
    s.present = [] { return true; };
    s.copyPlain = [](const std::string&) {};
    screen = CodesSyncModel::make(sync, model, s);
  }
  // The band the page last handed the shell, while mounted as the shell's page.
  std::optional<CodesPageBand> handed;
  // Counts the calls, because an empty `handed` can mean either that the page handed no band or
  // that it was never asked. A test that cares sets this to 0 before mounting.
  int handings = 0;
  // `shell`: the page as the notch shows it, its bare bands the shell's to draw.
  void mount(Size size = {540, 420}, bool shell = false) {
    // Each mount builds a new page and replaces the harness, while model, screen and sync keep
    // their state. Tests can therefore set a route first and mount afterwards, or mount again for
    // each case of a table.
    CodesPanel panel;
    panel.sync = [this] { return screen; };
    // The notch width that the tests' arithmetic rests on: a compact band comes to 440 with it,
    // and the right end of a peek's first row must start 100 points past the middle.
    panel.notchWidth = [] { return 200.0; };
    if (shell)
      panel.shellBand = [this](View page, const std::optional<CodesPageBand>& band) {
        // Keeps the band and returns the page as it came, so nothing draws a titled band in these
        // mounts; what the shell would do with it is left to the checks on `handed`.
        handed = band;
        ++handings;
        return page;
      };
    View page = View(CodesScreenPage{model, panel}).frame(size.width, size.height, Alignment::topLeading());
    // The ground is opaque black, so the colour of a translucent ink or plate is its own colour
    // times its opacity. The expected pixel values in the tests are worked out that way.
    h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), size);
    settle();
  }
  // One pane alone, as the router builds it.
  void mountPane(const CodesSyncPane& pane, Size size = {540, 420}) {
    // The pane is fixed when it is mounted. A route or state change doesn't swap it for another,
    // which lets a test go on tapping the same pane's buttons after the route has moved.
    View page = View(CodesSyncPaneView{pane, screen}).frame(size.width, size.height, Alignment::topLeading());
    h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), size);
    settle();
  }
  // Work on the loop can change the model, and drawing the change can queue more work, so the two
  // take turns for three rounds. The second that follows is the harness's time, which ends
  // animations; the fixture's clock has its own advance(), so a step held by stepTime is still
  // running when this returns.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      idle();
      h->settle();
    }
    h->advance(1.0);  // pane swaps end
    idle();
    h->settle();
  }
  // Changing a field of the fake doesn't redraw the page by itself. Set everything the case needs
  // first, then call this once, so the page doesn't pass through a half-set state.
  void change() {
    sync->change();
    settle();
  }
  // An ASSERT in a helper leaves just the helper, so after a failed tap the test carries on and
  // later checks may fail as a result; the printed tree belongs to the first cause. A disabled
  // button still passes the check, as it asks only that the text is there.
  void tap(const std::string& text) {
    ASSERT_TRUE(h->exists(test::byText(text))) << text << "\n" << h->tree();
    h->tap(test::byText(text));
    settle();
  }
  // Matches a whole text, not a part of one. The request test relies on this: "Approve" counts as
  // hidden while a sentence with that word in it is on screen. For a part of a text use
  // byTextContaining or search the tree.
  bool shows(const std::string& text) const { return h->exists(test::byText(text)); }
  void shot(const std::string& name) { ASSERT_TRUE(h->writePNG(artifact(name))); }
  // Whether some pixel inside the rectangle has the colour (0-255), each channel within 10:
  // small type never quite reaches its ink.
  bool inkIn(Rect r, double red, double green, double blue) {
    // Steps through whole points and samples at their centres: a rectangle starting at 10.3 is
    // read at 10.5, 11.5 and so on. An empty rectangle gives false, so a check that a colour is
    // absent means something only with a frame that has a size.
    for (double y = std::floor(r.minY()); y < r.maxY(); y += 1)
      for (double x = std::floor(r.minX()); x < r.maxX(); x += 1) {
        const Color c = h->pixel(x + 0.5, y + 0.5);
        if (std::abs(c.r * 255 - red) <= 10 && std::abs(c.g * 255 - green) <= 10 && std::abs(c.b * 255 - blue) <= 10)
          return true;
      }
    return false;
  }
  // The brightest pixel inside the rectangle, for failure messages.
  std::string brightest(Rect r) {
    // The brightest is the pixel with the largest sum of the three channels, and the first one
    // wins a tie. It is printed on the 0-255 scale that inkIn takes, so a failure message can be
    // held directly against the expected ink.
    Color best{};
    for (double y = std::floor(r.minY()); y < r.maxY(); y += 1)
      for (double x = std::floor(r.minX()); x < r.maxX(); x += 1) {
        const Color c = h->pixel(x + 0.5, y + 0.5);
        if (c.r + c.g + c.b > best.r + best.g + best.b) best = c;
      }
    std::string out = std::to_string(best.r * 255);
    out += ",";
    out += std::to_string(best.g * 255);
    out += ",";
    out += std::to_string(best.b * 255);
    return out;
  }
  // Gives the place of a text that is on screen now. Tests that need a frame after the text has
  // gone, as the fading line does, have to keep it beforehand.
  Rect frameOf(const std::string& text) { return h->get(test::byText(text)).frame(); }
  // Codes are added before unlocking. The id "a1" is the one that the rename and delete routes of
  // the tests name, and "GitHub" is the text that tells the list is showing.
  void twoCodes() {
    addItem("a1", "GitHub");
    addItem("b2", "Acme");
    unlocked();
  }
};

TEST_F(CodesSyncScreensRender, TurningOnWalksIntroStagesAndKeyToSyncOn) {
  twoCodes();
  sync->email = "anna@example.com";
  // The answer to turnOn: a new key of seven groups. The key pane draws each group as its own
  // text, which is why finding "AB12" is enough to know that this key arrived.
  sync->turnOnAnswer = CodesTurnOnStart{CodesTurnOnStart::Case::newKey, {"AB12", "CD34", "EF56", "GH78", "JK9A",
                                                                          "MN2B", "PQ3C"}};
  mount();
  // Sync off: the list's foot offers turning it on.
  ASSERT_TRUE(shows("On this Mac only")) << h->tree();
  shot("foot-off");
  tap("Turn on sync");
  ASSERT_TRUE(shows("Sync your codes")) << h->tree();
  EXPECT_TRUE(shows("Signed in as anna@example.com"));
  shot("intro");

  // The foot's link and the intro's button have the same words. The first tap just opened the
  // intro; this one starts the step, so the calls hold a single "turnOn".
  tap("Turn on sync");
  EXPECT_EQ(sync->calls, Calls{"turnOn"});
  ASSERT_TRUE(shows("Save your recovery key")) << h->tree();
  EXPECT_TRUE(shows("AB12"));
  shot("key-done-disabled");
  // The tap lands on a button that is still held back. The key pane must not finish turning on
  // until the person has ticked that the key is saved, so the calls stay as they were.
  tap("Done");  // held until the tick
  EXPECT_EQ(sync->calls, Calls{"turnOn"});
  tap("I saved my recovery key");
  shot("key-done-enabled");
  tap("Done");
  EXPECT_EQ(sync->calls, (Calls{"turnOn", "finishTurnOn"}));
  EXPECT_TRUE(shows("Sync is on")) << h->tree();
}

TEST_F(CodesSyncScreensRender, TheIntroWithoutAnAddressOnlyTellsOfTheKey) {
  twoCodes();
  screen->setRoute(syncRoute(RouteCase::intro));
  mount();
  EXPECT_TRUE(shows("Next you'll save a recovery key. Keep it somewhere safe, away from this Mac."));
  // Searches the tree instead of asking for a text, since with an address the line goes on after
  // these words and a whole-text match would miss it.
  EXPECT_EQ(h->tree().find("Signed in as"), std::string::npos) << h->tree();
}

// The sync section comes over any pane of the page but a flow the person types into, where
// swapping it in would drop what was typed.
TEST_F(CodesSyncScreensRender, TheSyncSectionWaitsOnlyForAFlowBeingTypedInto) {
  twoCodes();
  screen->setRoute(syncRoute(RouteCase::intro));
  // This sentence stands for the whole sync section: if it is on screen, the section came over the
  // page.
  const std::string intro = "Next you'll save a recovery key. Keep it somewhere safe, away from this Mac.";
  struct Case {
    const char* name;
    CodesModel::Route route;
    bool shown;
  } cases[] = {
      {"the list", CodesModel::Route::list(), true},
      {"recently deleted", CodesModel::Route::trash(), true},
      {"a delete to confirm", CodesModel::Route::confirmDelete("a1"), true},
      {"a code being renamed", CodesModel::Route::edit("a1"), false},
      {"a key being typed in", CodesModel::Route::adding(CodesModel::AddStep::Kind::typeKey), false},
  };
  // The sync route stays at the intro throughout and just the page's own route changes, so the
  // difference between the cases comes from what the sync section would cover.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->setRoute(c.route);
    mount();
    EXPECT_EQ(shows(intro), c.shown) << h->tree();
  }
}

TEST_F(CodesSyncScreensRender, WhileAStepRunsGuardedButtonsAreInertAndDirectOnesAct) {
  twoCodes();
  // Five seconds of the fixture's time, which this test never advances, so the first tap's step is
  // still running at every later check.
  sync->stepTime = std::chrono::seconds(5);
  screen->setRoute(syncRoute(RouteCase::intro));
  mount();
  tap("Turn on sync");
  ASSERT_TRUE(screen->busy.peek());
  tap("Turn on sync");
  EXPECT_EQ(sync->calls, Calls{"turnOn"});
  // Leaving must work while turning on is under way: it goes straight to cancelTurnOn and clears
  // the route. If it went through the same guard as the button above, the person would be stuck
  // until the step ended.
  tap("Not now");
  EXPECT_EQ(sync->calls, (Calls{"turnOn", "cancelTurnOn"}));
  EXPECT_EQ(screen->route(), std::nullopt);
}

TEST_F(CodesSyncScreensRender, StagesFollowTheProgress) {
  twoCodes();
  mount();
  struct Case {
    std::string name;
    CodesTurnOnProgress progress;
    std::vector<std::string> shown, hidden;
  };
  // The numbers are the total, the codes encrypted and the codes uploaded: {10, 10, 3} reads "10
  // of 10" and "3 of 10". A row's detail depends on the stage, so "on this Mac" is absent while
  // keys are made and stands in place of "0 of 1" during encrypting. One code takes the singular,
  // and a total of 0 must still read "0 of 0".
  const std::vector<Case> cases{
      {"creating", {Stage::creatingKeys, 10, 0, 0}, {"Creating your keys", "Encrypting 10 codes"}, {"on this Mac"}},
      {"one-code", {Stage::encrypting, 1, 0, 0}, {"Encrypting 1 code", "on this Mac"}, {"0 of 1"}},
      {"uploading-3-of-10", {Stage::uploading, 10, 10, 3}, {"10 of 10", "3 of 10"}, {"done"}},
      {"uploading-total-0", {Stage::uploading, 0, 0, 0}, {"Encrypting 0 codes", "0 of 0"}, {}},
      {"done", {Stage::done, 4, 4, 4}, {"4 of 4", "done"}, {}},
  };
  for (const auto& c : cases) {
    sync->stateValue = {c.progress};
    change();
    ASSERT_TRUE(shows("Turning on sync")) << c.name << "\n" << h->tree();
    for (const auto& t : c.shown) EXPECT_TRUE(shows(t)) << c.name << ": " << t;
    for (const auto& t : c.hidden) EXPECT_FALSE(shows(t)) << c.name << ": " << t;
    shot("stages-" + c.name);
  }
  // Finished rows carry the green done mark at their leading side.
  const Rect row = frameOf("Creating your keys");
  // Looks in the 40 points left of the row's title, with 4 to spare above and below, so the
  // title's own ink is not in the rectangle. The page still shows the last case, "done", in which
  // creating the keys is finished.
  EXPECT_TRUE(inkIn(Rect{row.minX() - 40, row.minY() - 4, 40, row.size.height + 8}, 48, 209, 88));
  // Stop works while the stages run.
  tap("Stop");
  // The stages were set by hand and not started by a tap, so the cancel is the only call.
  EXPECT_EQ(sync->calls, Calls{"cancelTurnOn"});
}

TEST_F(CodesSyncScreensRender, AFailedRecoveryFinishReturnsToTheEntryWithTheProblem) {
  twoCodes();
  // Failures are keyed by the name of the call. The fake still records a call that fails, so
  // "finishRecovery" is in the calls below although nothing was joined.
  sync->fails.insert_or_assign("finishRecovery", CodesSyncFailure::fromEngine(syncEngineFailure(3, "offline")));
  CodesSyncRoute key = syncRoute(RouteCase::recoveryKey);
  key.key = CodesRecoveryKey{{"AB12", "CD34", "EF56", "GH78", "JK9A", "MN2B", "PQ3C"}};
  screen->setRoute(key);
  mount();
  ASSERT_TRUE(shows("Save your new recovery key")) << h->tree();
  tap("I saved my recovery key");
  tap("Done");
  EXPECT_EQ(sync->calls, Calls{"finishRecovery"});
  // A failed finish can't stay on the key pane: the person goes back to typing the key, and the
  // problem is kept so that the entry can say why.
  EXPECT_EQ(screen->route(), syncRoute(RouteCase::recoveryEntry));
  ASSERT_TRUE(screen->problem.peek().has_value());
  const std::string sentence = screen->problem.peek()->message(0);
  ASSERT_TRUE(shows(sentence)) << h->tree();
  EXPECT_TRUE(inkIn(frameOf(sentence), 255, 138, 130)) << "the problem line is coral " << brightest(frameOf(sentence));
  shot("recovery-finish-failed");
}

// The sync problem line comes and goes by a fade, not at once.
TEST_F(CodesSyncScreensRender, TheSyncProblemLineFadesInAndOut) {
  twoCodes();
  screen->setRoute(syncRoute(RouteCase::recoveryEntry));
  mount();
  const CodesSyncFailure failure = CodesSyncFailure::fromEngine(syncEngineFailure(3, "offline"));
  const std::string sentence = failure.message(0);
  screen->problem.set(failure);
  // Not settle(), which lets a whole second pass and would end the fade before it could be looked
  // at. Just 0.03 s goes by, so the line is in the tree but still short of its full ink.
  idle();
  h->settle();
  h->advance(0.03);
  ASSERT_TRUE(shows(sentence)) << h->tree();
  EXPECT_FALSE(inkIn(frameOf(sentence), 255, 138, 130)) << "the line came in at full ink " << brightest(frameOf(sentence));
  h->advance(1.0);
  h->settle();
  EXPECT_TRUE(inkIn(frameOf(sentence), 255, 138, 130)) << brightest(frameOf(sentence));
  // Kept now, because once the line has faded out there is no text left to ask for a frame, and
  // the last check needs to look at the same spot.
  const Rect line = frameOf(sentence);
  screen->problem.set(std::nullopt);
  idle();
  h->settle();
  h->advance(0.03);
  EXPECT_TRUE(shows(sentence)) << "the line went at once";
  h->advance(1.0);
  h->settle();
  EXPECT_FALSE(shows(sentence));
  EXPECT_FALSE(inkIn(line, 255, 138, 130));
}

TEST_F(CodesSyncScreensRender, ANewMacOffersApprovalOrTheKey) {
  // A Mac with no vault of its own, which is the state in which the page offers to join the
  // account's codes.
  vault->vaultState = {CodesVaultState::Kind::notSetUp, std::nullopt};
  // Three repeats make a name of 99 characters, enough to push the tile's title past two lines.
  std::string longName;
  for (int i = 0; i < 3; ++i) longName += "Anna's MacBook Air in the studio ";
  struct Case {
    std::string name;
    CodesAccountVault account;
    std::string tile, sentence;
  };
  // The tile names the trusted device when the account lists one and otherwise says "another Mac".
  // The count is optional as well, and the sentence has to read properly without it.
  const std::vector<Case> cases{
      {"trusted-name", {std::int64_t{3}, {{std::string(32, 'a'), "Studio", false, {}}}}, "Approve from Studio",
       newMacSentence(3)},
      {"long-trusted-name", {std::int64_t{3}, {{std::string(32, 'a'), longName, false, {}}}}, "Approve from " + longName,
       newMacSentence(3)},
      // Last: the steps below start from it.
      {"no-trusted-name", {std::nullopt, {}}, "Approve from another Mac", newMacSentence(std::nullopt)},
  };
  mount();
  for (const auto& c : cases) {
    sync->stateValue = {CodesSyncState::AccountHasCodes{c.account}};
    change();
    ASSERT_TRUE(shows("Bring your codes to this Mac")) << c.name << "\n" << h->tree();
    EXPECT_TRUE(shows(c.tile)) << c.name;
    EXPECT_TRUE(shows(c.sentence)) << c.name;
    // Another Mac's name is any text: the tile's title wraps over as many lines as it needs.
    const auto title = h->drawn(c.tile);
    ASSERT_TRUE(title) << c.name;
    EXPECT_TRUE(title->whole()) << c.name;
    if (c.name == "long-trusted-name") {
      EXPECT_GT(title->lines.size(), 2u) << "the title stopped at two lines";
    }
    shot("new-mac-" + c.name);
  }
  // rfind with position 0 asks whether the sentence begins with these words; without a count it
  // opens with the encryption and not with a number.
  EXPECT_EQ(newMacSentence(std::nullopt).rfind("Your codes are encrypted.", 0), 0u);

  sync->stepTime = std::chrono::seconds(5);
  tap("Approve from another Mac");
  tap("Approve from another Mac");  // busy: nothing
  EXPECT_EQ(sync->calls, Calls{"startEnrollment"});
  // The way to the recovery key stays open while the request for approval is still running, so
  // someone with no other Mac at hand isn't held up by it.
  tap("Use your recovery key");
  EXPECT_EQ(screen->route(), syncRoute(RouteCase::recoveryWhy));
}

TEST_F(CodesSyncScreensRender, BringingCodesCountsThisMacsCodes) {
  // Zero comes first because the codes added stay in the fixture; the other way round, the empty
  // case would find three codes.
  for (int n : {0, 3}) {
    for (int i = 0; i < n; ++i) {
      std::string id = "c", issuer = "Site ";
      id += std::to_string(i);
      issuer += std::to_string(i);
      addItem(id, issuer);
    }
    unlocked();
    screen->setRoute(syncRoute(RouteCase::bringCodes));
    mount();
    ASSERT_TRUE(shows("Bring this Mac's codes in")) << n << "\n" << h->tree();
    EXPECT_TRUE(shows(accountHasCodesSentence(n))) << n;
    // The capital T and the trailing space matter: the title "Bring this Mac's codes in" is always
    // there and must not count as a match. The phrase belongs on screen only when this Mac has
    // codes to bring.
    EXPECT_EQ(h->tree().find("This Mac's ") != std::string::npos, n > 0) << n;
    shot("bring-codes-" + std::to_string(n));
  }
}

TEST_F(CodesSyncScreensRender, WaitingFollowsTheEnrollmentAndHandsTheWordsBack) {
  twoCodes();
  using S = CodesEnrollment::Step;
  const std::vector<std::string> words{"maple", "river", "stone", "cloud"};
  struct Case {
    std::string name;
    S step;
    std::vector<CodesDevice> devices;
    std::vector<std::string> shown;
  };
  const CodesDevice studio{std::string(32, 'b'), "Studio", false, {}};
  // "joining" has to stay last, as the check after the loop reads the page it leaves behind. A
  // confirmed enrollment keeps its words on screen so they can still be compared, and with no
  // device listed its sentence does without a name.
  const std::vector<Case> cases{
      {"revealed", S::revealed, {studio}, {"maple", "cloud", "They match", "They don't match", "Waiting"}},
      {"confirmed", S::confirmed, {}, {"stone", checkWordsSentence(std::nullopt), "Use your recovery key instead"}},
      {"requested",
       S::requested,
       {},
       {"Your other Mac shows the request on its notch. Press Review there, and four words show on both Macs."}},
      {"joining", S::joining, {studio}, {"Approved", "Downloading your codes"}},
  };
  mount({400, 260}, true);  // the peek as the notch shows it
  for (const auto& c : cases) {
    sync->deviceList = c.devices;
    sync->stateValue = {CodesEnrollment{std::string(32, 'e'), c.step, words, 0}};
    change();
    for (const auto& t : c.shown) EXPECT_TRUE(shows(t)) << c.name << ": " << t << "\n" << h->tree();
    shot("waiting-" + c.name);
  }
  EXPECT_FALSE(shows("Use your recovery key instead"));  // joining offers no way out

  // Goes back to the revealed step, since joining has no buttons with which to answer whether the
  // words match.
  sync->stateValue = {CodesEnrollment{std::string(32, 'e'), S::revealed, words, 0}};
  change();
  sync->stepTime = std::chrono::seconds(5);
  tap("They match");
  tap("They match");  // busy: nothing
  EXPECT_EQ(sync->calls, Calls{"continueEnrollment"});
  // Saying that the words differ must never be swallowed by a step in progress: the first answer
  // is still running, and the mismatch is raised all the same.
  tap("They don't match");  // acts while busy
  ASSERT_TRUE(screen->problem.peek().has_value());
  EXPECT_TRUE(screen->problem.peek()->as<CodesSyncFailure::WordsMismatchOnNew>());
}

TEST(CodesRequestAge, JustNowUnderAMinuteThenWholeMinutes) {
  // The first argument is when the request was made and the second is now, both in seconds.
  // Minutes are cut and not rounded: 125 / 60 gives 2. A request 30 s in the future, as when two
  // Macs' clocks disagree, reads "just now", and 7260 s stays in minutes as 121.
  const std::vector<std::pair<double, std::string>> cases{
      {59, "just now"}, {61, "1 min ago"}, {125, "2 min ago"}, {-30, "just now"}, {7260, "121 min ago"}};
  for (const auto& [ago, text] : cases) EXPECT_EQ(CodesRequestPane::age(1000, 1000 + ago), text) << ago;
}

class CodesSyncRequestRender : public CodesSyncScreensRender {
 protected:
  // A request made 125 s before the fixture's present, so it reads "2 min ago". The time is worked
  // out at each call, so a request asked for after the clock has moved is again 125 s old.
  CodesApprovalRequest asking(CodesApprovalRequest::Step step) {
    auto r = syncRequest(std::string(32, 'c'), "Anna's MacBook Air", step);
    r.requestedAt = std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count() - 125;
    r.words = {"maple", "river", "stone", "cloud"};
    r.at = r.requestedAt;
    return r;
  }
  // Replaces the list with one request and tells the page. The id is the same every time, so going
  // through the steps is one request moving on and not several requests.
  void showing(CodesApprovalRequest::Step step) {
    sync->requestList = {asking(step)};
    change();
  }
  // Counts the log lines that hold the mismatch's reason anywhere in them. The failure is made
  // with an empty name, so the count works only as long as the reason leaves the Mac's name out.
  std::size_t mismatchLines() const {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find(CodesSyncFailure{CodesSyncFailure::WordsMismatchOnTrusted{""}}.logReason()) != std::string::npos;
    }));
  }
};

TEST_F(CodesSyncRequestRender, EachStepShowsItsContent) {
  using S = CodesApprovalRequest::Step;
  twoCodes();
  sync->stateValue = {CodesSyncStatus{}};
  mount({420, 260}, true);  // the peek as the notch shows it
  struct Case {
    std::string name;
    S step;
    std::vector<std::string> shown, hidden;
  };
  // The hidden texts are compared whole. While listed, the short sentence counts as absent because
  // it is only the beginning of a longer text, and "Approve" is absent as a button though the
  // sentence uses the word. Approving is offered only once the words can be compared, and a
  // request already used can be closed but no longer denied.
  const std::vector<Case> cases{
      // The sentence runs on in the same text as the asking Mac's name.
      {"listed", S::listed,
       {"Request", "2 min ago",
        "Anna's MacBook Air wants your codes. Review shows four words here and on that Mac. Approve only if you're "
        "setting up a Mac right now.",
        "Review", "Not me"},
       {"Approve", "Anna's MacBook Air wants your codes."}},
      {"reviewing", S::reviewing, {"Getting the four words", "Not me"}, {"Anna's MacBook Air wants your codes.", "Review"}},
      {"compared", S::compared, {"maple", "cloud", "Approve", "Not me"}, {"Review"}},
      {"used", S::alreadyUsed, {"OK", "Anna's MacBook Air wants your codes."}, {"Not me"}},
      {"changed", S::changed, {"Anna's MacBook Air wants your codes."}, {"Not me", "OK"}},
  };
  for (const auto& c : cases) {
    showing(c.step);
    for (const auto& t : c.shown) EXPECT_TRUE(shows(t)) << c.name << ": " << t << "\n" << h->tree();
    for (const auto& t : c.hidden) EXPECT_FALSE(shows(t)) << c.name << ": " << t;
    shot("request-" + c.name);
  }
  const Rect tag = frameOf("Request");
  // The glyph sits left of the tag, so the 30 points before the tag's text are searched, without
  // the text itself.
  EXPECT_TRUE(inkIn(Rect{tag.minX() - 30, tag.minY() - 4, 30, tag.size.height + 8}, 95, 227, 220)) << "the teal glyph";
  // "OK" closes the pane although the request is still listed.
  showing(S::alreadyUsed);
  tap("OK");
  EXPECT_FALSE(shows("Anna's MacBook Air wants your codes.")) << h->tree();
}

// The request's age counts on while the pane shows, with nothing else changing.
TEST_F(CodesSyncRequestRender, TheRequestsAgeKeepsCountingWhileItShows) {
  twoCodes();
  sync->stateValue = {CodesSyncStatus{}};
  mount({420, 260}, true);
  showing(CodesApprovalRequest::Step::listed);
  ASSERT_TRUE(shows("2 min ago")) << h->tree();
  // The request was 125 s old; with 300 more it is 425 s, and 425 / 60 gives 7 whole minutes. This
  // moves the fixture's clock alone, so the harness's time has to pass as well before the pane
  // draws its age again.
  advance(5 * 60);
  h->advance(CodesRequestPane::kAgeEvery);
  EXPECT_TRUE(shows("7 min ago")) << h->tree();
  EXPECT_FALSE(shows("2 min ago"));
}

TEST_F(CodesSyncRequestRender, NotMeLogsTheMismatchOnlyAfterComparing) {
  using S = CodesApprovalRequest::Step;
  twoCodes();
  sync->stateValue = {CodesSyncStatus{}};
  mount();
  // Before any words were shown there is nothing that could have differed, so turning the request
  // down here is a plain denial. After the comparison the same button means that the words didn't
  // match, and that is what gets logged.
  showing(S::listed);
  tap("Not me");
  EXPECT_EQ(mismatchLines(), 0u);
  showing(S::compared);
  tap("Not me");
  EXPECT_EQ(mismatchLines(), 1u);
  // Both refusals reach the sync with the full request id; the difference between them lies in the
  // log alone.
  EXPECT_EQ(sync->calls, (Calls{"deny " + std::string(32, 'c'), "deny " + std::string(32, 'c')}));
  // No raw request id in the log.
  for (const auto& l : lines) EXPECT_EQ(l.find(std::string(32, 'c')), std::string::npos) << l;
}

TEST_F(CodesSyncRequestRender, ReviewIsGuardedAndApproveAsksTheOwnerFirst) {
  using S = CodesApprovalRequest::Step;
  twoCodes();
  sync->stateValue = {CodesSyncStatus{}};
  mount();
  showing(S::listed);
  sync->stepTime = std::chrono::seconds(5);
  tap("Review");
  tap("Review");  // busy: nothing
  // Turning down is held back here as well, unlike the words' "They don't match" on the new Mac:
  // the review is still running for this very request.
  tap("Not me");  // busy: nothing either
  EXPECT_EQ(sync->calls, Calls{"review " + std::string(32, 'c')});
  // Six seconds outlast the five of the step, so the screen is free again. The step time is then
  // set back to nothing, and from here each step ends within the tap that starts it.
  advance(6);
  sync->stepTime = {};
  sync->calls.clear();

  showing(S::compared);
  // The owner's answer is set before each tap. Cancelling is not a failure, so it sends nothing
  // and shows nothing; a wrong password sends nothing either but leaves a problem on screen; only
  // the allowed answer lets the approval through. The single "approve" in the calls at the end
  // comes from the third tap.
  owner.script(platform::OwnerCheck::cancelled());
  tap("Approve");
  // Has to hold before the next line, since back() on an empty list is undefined.
  ASSERT_FALSE(owner.reasons().empty());
  EXPECT_EQ(owner.reasons().back(), "approve a new Mac for your 2FA codes");
  EXPECT_TRUE(sync->calls.empty());
  EXPECT_FALSE(screen->problem.peek().has_value());
  owner.script({platform::OwnerCheck::Outcome::wrongPassword, 0, {}});
  tap("Approve");
  ASSERT_TRUE(screen->problem.peek().has_value());
  EXPECT_TRUE(screen->problem.peek()->as<CodesSyncFailure::TouchIDRefused>());
  owner.script(platform::OwnerCheck::allowed());
  tap("Approve");
  EXPECT_EQ(sync->calls, Calls{"approve " + std::string(32, 'c')});
}

TEST_F(CodesSyncScreensRender, RecoveryStagesCountDevicesAndMoves) {
  twoCodes();
  mount();
  using S = CodesRecoveryProgress::Stage;
  struct Case {
    std::string name;
    CodesRecoveryProgress progress;
    std::vector<std::string> shown, hidden;
  };
  // The number after the stage is how many devices there are, followed by what has moved and what
  // there is to move. Device counts are grouped, so 1234 reads "1,234". A moved count above the
  // total is shown as it stands, "40 of 0". In the rebuilt case the last value is a present 0,
  // which is not the same as being absent.
  const std::vector<Case> cases{
      {"checking", {S::checkingKey, 2, 0, 0, std::nullopt}, {"Checked your recovery key", "Verified your devices (2)"}, {"0 of 0"}},
      {"moving-40-of-0", {S::moving, 1234, 40, 0, std::nullopt}, {"40 of 0", "Replacing your other devices (1,234)"}, {}},
      {"rebuilt", {S::downloading, 2, 0, 0, std::int64_t{0}},
       {CodesSyncFailure{CodesSyncFailure::RecoveryJoinRebuilt{"", 0}}.message(0)}, {}},
      {"done", {S::done, 2, 8, 8, std::nullopt}, {"8 of 8"}, {}},
  };
  for (const auto& c : cases) {
    sync->stateValue = {c.progress};
    change();
    ASSERT_TRUE(shows("Unlocking your codes")) << c.name << "\n" << h->tree();
    for (const auto& t : c.shown) EXPECT_TRUE(shows(t)) << c.name << ": " << t;
    for (const auto& t : c.hidden) EXPECT_FALSE(shows(t)) << c.name << ": " << t;
    shot("recovery-stages-" + c.name);
  }
}

TEST(CodesKeyEntryBox, TheNextBoxFollowsTheNormalFormAndStopsAtTheSeventh) {
  // The box is the number of key characters divided by four, and never more than 6. Dashes and
  // blanks don't count: "ab-cd ef" has six characters and lands in box 1, while 24 and 40 both
  // land in 6. Three letters with separate accents are six code points but three characters, so
  // they stay in box 0.
  const std::vector<std::pair<std::string, int>> cases{
      {"", 0}, {"abc", 0}, {"ab-cd ef", 1}, {"ABCD-EFGH-JKMN", 3}, {std::string(24, 'A'), 6},
      {std::string(40, 'A'), 6}, {"\u00E9\u00E9\u00E9\u00E9", 1},
      // An accent typed apart is one character with its letter, as the groups count it.
      {"E\u0301E\u0301E\u0301E\u0301", 1}, {"E\u0301E\u0301E\u0301", 0}};
  for (const auto& [typed, box] : cases) EXPECT_EQ(CodesKeyEntry::active(typed), box) << typed;
}

TEST_F(CodesSyncScreensRender, TheKeyEntryFillsItsBoxesAndATypoSaysSoUntilTheNextKeystroke) {
  twoCodes();
  screen->setRoute(syncRoute(RouteCase::recoveryWhy));
  mount();
  ASSERT_TRUE(shows("Use your recovery key")) << h->tree();
  shot("recovery-why");
  tap("Continue");
  ASSERT_TRUE(shows("Enter your recovery key")) << h->tree();
  EXPECT_TRUE(shows("7 groups of 4. You saved it as a file, a print or a copy."));
  shot("entry-empty");

  // The field keeps exactly what was typed, while the boxes show the normal form: upper case, with
  // o read as 0 and l as 1, so "eo1l" becomes "E011".
  h->type("ab12-cd34-eo1l");
  settle();
  EXPECT_EQ(screen->typedKey.peek(), "ab12-cd34-eo1l");
  EXPECT_TRUE(shows("AB12")) << h->tree();
  EXPECT_TRUE(shows("E011"));
  shot("entry-12");
  // 12 + 18 = 30 characters. Six boxes take 24 of them, and the seventh shows the remaining six
  // instead of dropping them, so someone who typed too much can see it.
  h->type(std::string(18, 'x'));  // 30 key characters
  settle();
  shot("entry-30");
  EXPECT_TRUE(shows("XXXXXX")) << h->tree();  // the seventh box holds the rest

  tap("Unlock codes");
  // The refusal isn't there at once: the screen is busy first, and the problem comes only after
  // the fixture's clock has moved. The check is made on this Mac, which is why the calls stay
  // empty.
  EXPECT_TRUE(screen->busy.peek());
  advance(0.8);
  settle();
  ASSERT_TRUE(screen->problem.peek().has_value());
  EXPECT_TRUE(screen->problem.peek()->as<CodesSyncFailure::RecoveryKeyTypo>());
  EXPECT_TRUE(shows("Checked on this Mac. Nothing was sent, so a typo never counts as a try.")) << h->tree();
  EXPECT_TRUE(sync->calls.empty());  // nothing went to the server
  shot("entry-typo");
  {
    // The entry's border, red at 75 % over the white 7 % plate on black.
    const Rect box = frameOf("AB12");
    // A blend of two layers. The plate over black is 0.07 * 255 = 17.85, and a quarter of it shows
    // through the red: 191.25 + 4.46 is about 196, and in the same way green is about 56 and blue
    // about 48.
    const double red = 255 * 0.75 + 0.07 * 255 * 0.25, green = 69 * 0.75 + 0.07 * 255 * 0.25,
                 blue = 58 * 0.75 + 0.07 * 255 * 0.25;
    // A strip from 30 to 10 points left of the first box's text, which is where the entry's left
    // border runs.
    EXPECT_TRUE(inkIn(Rect{box.minX() - 30, box.minY() - 20, 20, box.size.height + 40}, red, green, blue));
  }
  // Any keystroke takes the refusal away, even one that doesn't mend the key, and the usual hint
  // comes back in its place.
  h->type("x");
  settle();
  EXPECT_FALSE(screen->problem.peek().has_value());
  EXPECT_TRUE(shows("7 groups of 4. You saved it as a file, a print or a copy."));
}

TEST_F(CodesSyncScreensRender, TheApprovedWingsNameTheMacInACompactBand) {
  twoCodes();
  screen->approvedName = std::string("Anna's MacBook Air");
  mount({440, 60}, true);  // on a 200-pt notch
  EXPECT_TRUE(shows("Approved")) << h->tree();
  EXPECT_TRUE(shows("Anna's MacBook Air"));
  shot("approved-wings");
}

// On the notch a peek and the approved wings are bare: the island takes the band's size and
// the pane's own band row sits at its top; the page draws no band or margins of its own.
// Every other pane, sync's or the codes', hands the shell nothing and keeps the page's band.
TEST_F(CodesSyncRequestRender, BarePanesHandTheirSizeToTheShellAndSitAtItsTop) {
  using S = CodesEnrollment::Step;
  twoCodes();
  struct Case {
    std::string name;
    std::function<void()> set;
    std::string top;    // a text of the pane's first row
    std::string right;  // the text at the row's right end
    std::optional<CodesPageBand::Shape> shape;
  };
  // The cases run in order and each undoes the one before: the wings need the request gone, the
  // set-aside pane needs the approved name gone, and the list needs the route cleared. Moving a
  // row means moving its clean-up too.
  const std::vector<Case> cases{
      {"waiting",
       [&] { sync->stateValue = {CodesEnrollment{std::string(32, 'e'), S::requested, {}, 0}}; },
       "Waiting", "this Mac", CodesPageBand::Shape{400, 28}},
      {"request",
       [&] {
         sync->stateValue = {CodesSyncStatus{}};
         sync->requestList = {asking(CodesApprovalRequest::Step::listed)};
       },
       "Request", "2 min ago", CodesPageBand::Shape{420, 28}},
      {"approved-wings",
       [&] {
         sync->requestList.clear();
         screen->approvedName = std::string("Anna's MacBook Air");
       },
       "Approved", "Anna's MacBook Air", CodesPageBand::Shape{440, kCodesSyncCompactRadius}},
      {"set-aside",
       [&] {
         screen->approvedName = std::nullopt;
         screen->setRoute(syncRoute(RouteCase::setAside));
       },
       "Nothing is set aside.", "", std::nullopt},
      {"list", [&] { screen->setRoute(std::nullopt); }, "GitHub", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    // The page at the island's width the band asks for.
    const double width = c.shape ? c.shape->width : 580;
    // Set to 0 for each case, so that the check below proves this mount handed something.
    // Otherwise `handed` could still hold the band of the case before.
    handings = 0;
    mount({width, 240}, true);
    ASSERT_TRUE(shows(c.top)) << h->tree();
    ASSERT_GT(handings, 0);
    // True only for a band that is both present and bare: an absent band and a titled one count
    // alike as the page keeping its usual look.
    EXPECT_EQ(handed && handed->bare, c.shape.has_value());
    if (!c.shape) {
      // The shell draws a titled band above its plate: the page adds neither its margin
      // nor its band, which it draws only for a shell without one.
      const double shellTop = frameOf(c.top).minY();
      mount({width, 240}, false);
      // The same page mounted without a shell must have its first text at least 40 points lower,
      // with half a point allowed for rounding. That gap is the band and margin that the page
      // leaves out when a shell draws them.
      EXPECT_LE(shellTop + 40, frameOf(c.top).minY() + 0.5) << "the page draws a band or margin of its own";
      continue;
    }
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->bare);
    EXPECT_EQ(handed->shape, c.shape);
    EXPECT_FALSE(handed->goBack) << "a bare band has no back";
    // The band row is the island's top, its right end inside the island's edge.
    EXPECT_LT(frameOf(c.top).minY(), 37);
    EXPECT_LE(frameOf(c.right).maxX(), width - 10);
    // The notch is 200 points wide and centred. On a 400-point island it ends at 200 + 100 = 300,
    // so the text at the right has to begin there or later.
    EXPECT_GE(frameOf(c.right).minX(), width / 2 + 100 - 0.5) << "the right end runs under the 200-pt notch";
    shot("island-" + c.name);
  }
}

TEST_F(CodesSyncScreensRender, ClearedPanesTitleTheFailureAndOfferItsFixes) {
  twoCodes();
  mount();
  struct Case {
    std::string name;
    CodesSyncFailure failure;
    std::vector<std::string> shown, hidden;
  };
  // Each failure has its own title and foot. A removal names the Mac that did it, in the title and
  // on the button; a failure to read the store offers to try again, and its foot says paused where
  // the other two say hidden.
  const std::vector<Case> cases{
      {"removed", CodesSyncFailure{CodesSyncFailure::Removed{"Studio", 0, 4, ""}},
       {"Studio removed this Mac from sync", "Use recovery key", "Approve from Studio", "Codes hidden on this Mac"},
       {"Approve from another Mac"}},
      {"signed-out", CodesSyncFailure::fromEngine(SyncFailure::signedOut("signed out", "no account")),
       {"Codes hidden on this Mac"}, {"Sync paused until your codes are back"}},
      {"unreadable-store", CodesSyncFailure{CodesSyncFailure::StoreUnreadableOffline{"bad", "x"}},
       {"Halvo couldn't read your codes on this Mac", "Sync paused until your codes are back", "Try now"},
       {"Codes hidden on this Mac"}},
  };
  for (const auto& c : cases) {
    sync->stateValue = {CodesSyncState::Removed{c.failure}};
    change();
    for (const auto& t : c.shown) EXPECT_TRUE(shows(t)) << c.name << ": " << t << "\n" << h->tree();
    for (const auto& t : c.hidden) EXPECT_FALSE(shows(t)) << c.name << ": " << t;
    shot("cleared-" + c.name);
  }
  // The secondary fix comes first.
  sync->stateValue = {CodesSyncState::Removed{cases[0].failure}};
  change();
  EXPECT_LT(h->get(test::byText("Use recovery key")).frame().minX(), h->get(test::byText("Approve from Studio")).frame().minX());

  // The Mac that removed this one names the title: any text, wrapped whole inside the page.
  std::string by;
  for (int i = 0; i < 12; ++i) by += "Anna's MacBook Air in the studio ";
  const CodesSyncFailure removed{CodesSyncFailure::Removed{by, 0, 4, ""}};
  sync->stateValue = {CodesSyncState::Removed{removed}};
  change();
  // Dereferenced unchecked: a removal has to have a title of its own, or there is nothing to look
  // for.
  const std::string title = *removed.clearedTitle();
  ASSERT_TRUE(shows(title)) << h->tree();
  // Three lines of 15-point type at 1.25 are 56.25 points high, so anything above 57.25 needs a
  // fourth line.
  EXPECT_GT(frameOf(title).height(), 3 * 15 * 1.25 + 1) << "the whole name, on more lines than three";
  EXPECT_LE(frameOf(title).maxX(), 540);
  EXPECT_FALSE(h->get(test::byText(title)).isTruncated());
  // Its button holds the whole name and cuts its one line only at the page's edge; the
  // other button keeps its label whole.
  const std::string approve = "Approve from " + by;
  ASSERT_TRUE(shows(approve)) << h->tree();
  EXPECT_LE(frameOf(approve).maxX(), 540);
  EXPECT_TRUE(h->get(test::byText(approve)).isTruncated());
  EXPECT_FALSE(h->get(test::byText("Use recovery key")).isTruncated());
  shot("cleared-removed-long-name");

  // A name of more than 24 code points that the button has the room for reads whole.
  const std::string name = "Lili's iMac (little, tall)";
  // This name has 26 characters, so a fixed limit of 24 would cut it although the button has the
  // room.
  sync->stateValue = {CodesSyncState::Removed{CodesSyncFailure{CodesSyncFailure::Removed{name, 0, 4, ""}}}};
  change();
  ASSERT_TRUE(shows("Approve from " + name)) << h->tree();
  EXPECT_FALSE(h->get(test::byText("Approve from " + name)).isTruncated());
  EXPECT_LE(frameOf("Approve from " + name).maxX(), 540);
  shot("cleared-removed-name-whole");
}

// A recovery on another device removed this Mac: the notice and its warning show while
// sync stands removed; once the next pass turns sync off the page is the codes list again.
TEST_F(CodesSyncScreensRender, TheRemovalNoticeGoesWhenTheStateLeavesRemoved) {
  twoCodes();
  mount();
  const std::string warning = "If that wasn't you, reset your codes by email now.";
  // Looks for the warning as part of a text, so it is found even where it runs on from the notice
  // in the same block.
  const auto showsWarning = [&] { return h->exists(test::byTextContaining(warning)); };
  sync->stateValue = {CodesSyncState::Removed{CodesSyncFailure{CodesSyncFailure::RemovedByRecovery{"Another device", 0, 7}}}};
  change();
  ASSERT_TRUE(showsWarning()) << h->tree();
  sync->stateValue = {CodesSyncState::Off{}};
  change();
  EXPECT_FALSE(showsWarning()) << h->tree();
  EXPECT_TRUE(shows("GitHub")) << h->tree();
  shot("removed-then-off-codes-list");
}

TEST_F(CodesSyncScreensRender, TheUnreadablePaneJoinsOnlyWhenIdle) {
  twoCodes();
  for (const std::optional<std::string>& from : {std::optional<std::string>("Studio"), std::optional<std::string>()}) {
    mountPane(paneOf(P::unreadable, from));
    EXPECT_TRUE(shows("Halvo couldn't read your codes on this Mac")) << h->tree();
    EXPECT_TRUE(shows(syncPausedSentence(from)));
    EXPECT_TRUE(shows("Sync paused until your codes are back"));
    shot(from ? "unreadable-from" : "unreadable");
  }
  // Busy: the join changes nothing, not even the route.
  screen->setRoute(syncRoute(RouteCase::setAside));
  sync->stepTime = std::chrono::seconds(5);
  // Starts a step for no other reason than to make the screen busy. The join button must then
  // leave the route alone too, for a route cleared without a call would take the person away from
  // where they were with nothing started.
  screen->perform(std::nullopt, screen->discard("x"));
  idle();
  tap("Get them from another Mac");
  EXPECT_EQ(screen->route(), syncRoute(RouteCase::setAside));
  EXPECT_EQ(sync->calls, Calls{"discard x"});
  // Ends the discard. The same button now starts the enrollment and clears the route, and since
  // that step is running in turn, the last tap shows that the recovery key can be reached while
  // busy.
  advance(6);
  tap("Get them from another Mac");
  EXPECT_EQ(screen->route(), std::nullopt);
  EXPECT_EQ(sync->calls, (Calls{"discard x", "startEnrollment"}));
  tap("Use recovery key");
  EXPECT_EQ(screen->route(), syncRoute(RouteCase::recoveryWhy));
}

TEST_F(CodesSyncScreensRender, SetAsideRowsAddBackOrDiscardOneAtATime) {
  twoCodes();
  screen->setRoute(syncRoute(RouteCase::setAside));
  mount();
  EXPECT_TRUE(shows("Nothing is set aside.")) << h->tree();
  shot("set-aside-empty");
  // One item with an account and one without, so that the heights of the two kinds of row can be
  // compared.
  CodesItem kept;
  kept.id = "k1";
  kept.issuer = "Dropbox";
  kept.account = "anna@example.com";
  CodesItem bare;
  bare.id = "k2";
  bare.issuer = "Fastmail";
  sync->setAside = {kept, bare};
  change();
  ASSERT_TRUE(shows("Dropbox")) << h->tree();
  EXPECT_FALSE(shows("Nothing is set aside."));
  // A row without an account keeps the two-line height.
  EXPECT_NEAR(h->get(test::byText("Dropbox")).frame().height(), h->get(test::byText("Fastmail")).frame().height(), 0.5);
  shot("set-aside-rows");
  sync->stepTime = std::chrono::seconds(5);
  h->tap(test::byText("Discard"));
  settle();
  // Every "Add back" on the page is tapped, the other row's as well: one step holds back all rows,
  // not just the row it belongs to.
  for (const auto& add : h->findAll(test::byText("Add back"))) h->tapAt({add.frame().midX(), add.frame().midY()});
  settle();
  EXPECT_EQ(sync->calls, Calls{"discard k1"});
}

TEST_F(CodesSyncScreensRender, ResetByEmailSendsOnceAndConfirms) {
  twoCodes();
  screen->setRoute(syncRoute(RouteCase::resetAsk));
  mount();
  EXPECT_TRUE(shows(resetByEmailSentence(std::nullopt))) << h->tree();
  shot("reset-ask");
  sync->stepTime = std::chrono::seconds(5);
  tap("Send the link");
  tap("Send the link");
  EXPECT_EQ(std::count(sync->calls.begin(), sync->calls.end(), "sendResetEmail"), 1);
  tap("Cancel");  // acts while the link is on its way
  EXPECT_EQ(screen->route(), std::nullopt);

  // The pane is set by hand, because the link's step never ends here: this test doesn't move the
  // fixture's clock.
  CodesSyncRoute sent = syncRoute(RouteCase::resetSent);
  sent.maskedEmail = "a\u2022\u2022\u2022@example.com";
  screen->setRoute(sent);
  settle();
  EXPECT_TRUE(shows("We sent a link to a\u2022\u2022\u2022@example.com. The reset happens 72 hours after you confirm, and "
                    "you can cancel it until then."))
      << h->tree();
  shot("reset-sent");
  tap("Done");
  EXPECT_EQ(screen->route(), std::nullopt);
}

TEST_F(CodesSyncScreensRender, BannersAnnounceAnArrivalOnceAndCopyDiagnostics) {
  twoCodes();
  sync->stateValue = {CodesSyncStatus{}};
  // Set before mounting, so the banner is there from the page's first drawing. It counts two codes
  // that came from "Studio".
  sync->arrivalValue = CodesSyncArrival{CodesSyncArrival::Case::approved, "Studio", 2};
  mount();
  ASSERT_TRUE(shows(approvedSentence("Studio", 2))) << h->tree();
  EXPECT_TRUE(shows("From now on they stay in sync on both."));
  shot("banner-arrival");
  // The banner leaving forgets the arrival, so it is said once.
  sync->arrivalValue = std::nullopt;
  change();
  EXPECT_FALSE(shows(approvedSentence("Studio", 2)));
  // Exactly one: had the arrival not been cleared, the same banner could come back, and the count
  // would also show a second clearing.
  EXPECT_EQ(std::count(sync->calls.begin(), sync->calls.end(), "clearArrival"), 1) << ::testing::PrintToString(sync->calls);

  const CodesSyncFailure mismatch{CodesSyncFailure::LogMismatch{}};
  sync->problemValue = mismatch;
  change();
  ASSERT_TRUE(shows("Copy diagnostics")) << h->tree();
  shot("banner-copy-diagnostics");
  tap("Copy diagnostics");
  EXPECT_TRUE(shows("Copied")) << h->tree();
  shot("banner-copied");
}

// The arrival's sentence counts the codes that came with it, whatever the list beside it
// shows (the ones this Mac had, those a later pass brought).
TEST_F(CodesSyncScreensRender, AnArrivalsSentenceCountsTheCodesThatCame) {
  using Case = CodesSyncArrival::Case;
  twoCodes();
  struct Row {
    const char* name;
    Case kind;
    std::int64_t came;
    std::string said;
  };
  // The list holds two codes in every row, while 1, 1 and 3 came. A sentence that took its number
  // from the list would say 2 each time and fail all three.
  for (const auto& c : std::vector<Row>{
           {"approved with one of the two listed", Case::approved, 1, approvedSentence("Studio", 1)},
           {"recovered with one of the two listed", Case::recovered, 1, recoveryAcceptedSentence(1)},
           {"more came than the list shows yet", Case::approved, 3, approvedSentence("Studio", 3)},
       }) {
    SCOPED_TRACE(c.name);
    sync->stateValue = {CodesSyncStatus{}};
    sync->arrivalValue = CodesSyncArrival{c.kind, c.kind == Case::approved ? "Studio" : "", c.came};
    mount();
    EXPECT_TRUE(shows(c.said)) << h->tree();
  }
}

// The foot's glyph sits in a 13-point box for the lock and a 14-point one for every other
// glyph, so the words start one point further after any glyph but the lock.
TEST_F(CodesSyncScreensRender, FootLinesSetTheirGlyphInItsOwnBox) {
  using T = CodesSyncLine::Tint;
  struct Case {
    std::string name;
    CodesSyncLine line;
    double box;
  };
  // The words start after the padding of 10, the glyph's box and a gap of 6: 10 + 13 + 6 = 29 for
  // the lock and 10 + 14 + 6 = 30 for the others. The tolerance of 0.5 is small enough to tell the
  // two apart.
  const std::vector<Case> cases{
      {"hidden", {Glyph::lock, T::quiet, std::nullopt, "Codes hidden on this Mac", std::nullopt}, 13},
      {"off", {Glyph::cloud, T::quiet, std::nullopt, "On this Mac only", CodesSyncLine::Link::turnOn}, 14},
      {"synced", {Glyph::check, T::ok, std::string("Synced "), "just now", std::nullopt}, 14},
      {"paused", {Glyph::cloudWarn, T::warn, std::nullopt, "Sync paused until your codes are back", CodesSyncLine::Link::tryNow},
       14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const View foot = View(CodesSyncFoot{c.line, screen, View()}).padding(10).frame(420, 46, Alignment::topLeading());
    h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), foot}), Size{420, 46});
    settle();
    // A line with a lead, such as "Synced ", draws it as a text of its own before the rest, so the
    // lead is what stands next to the glyph.
    const std::string first = c.line.lead ? *c.line.lead : c.line.text;
    ASSERT_TRUE(shows(first)) << h->tree();
    EXPECT_NEAR(frameOf(first).minX(), 10 + c.box + 6, 0.5);
    shot("foot-" + c.name);
  }
}

TEST_F(CodesSyncScreensRender, TheHeaderLineNamesTheMacsOnlyWhileSyncIsOn) {
  CodesSyncStatus on;
  on.macs = 3;
  sync->stateValue = {on};
  // Reads the text straight from the state, with no view mounted and no change announced. With
  // sync off, or with no sync screen at all, the title that was passed in comes back unchanged.
  EXPECT_EQ(CodesSyncHeaderLine::text("Codes", screen.get()), syncedOnMacsSentence(3));
  sync->stateValue = {CodesSyncState::Off{}};
  EXPECT_EQ(CodesSyncHeaderLine::text("Codes", screen.get()), "Codes");
  EXPECT_EQ(CodesSyncHeaderLine::text("Codes", nullptr), "Codes");

  // Drawn in the soft ink: 235, 235, 245 at 64 % over black.
  sync->stateValue = {on};
  const View line = View(CodesSyncHeaderLine{"Codes", screen}).padding(10).frame(360, 36, Alignment::topLeading());
  h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), line}), Size{360, 36});
  settle();
  ASSERT_TRUE(shows(syncedOnMacsSentence(3))) << h->tree();
  // 235 * 0.64 is about 150 and 245 * 0.64 about 157.
  EXPECT_TRUE(inkIn(frameOf(syncedOnMacsSentence(3)), 150, 150, 157)) << brightest(frameOf(syncedOnMacsSentence(3)));
  shot("header-line");

  // Shown, it follows sync turning off and on again.
  sync->stateValue = {CodesSyncState::Off{}};
  // The view is already mounted here, so the change has to be announced for the line to follow;
  // the checks at the top asked for the text directly and needed no such call.
  change();
  EXPECT_TRUE(shows("Codes")) << h->tree();
  on.macs = 2;
  sync->stateValue = {on};
  change();
  EXPECT_TRUE(shows(syncedOnMacsSentence(2))) << h->tree();
}

}  // namespace
}  // namespace halvo
