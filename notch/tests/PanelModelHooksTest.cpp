/*
 * Puts PanelModelHooks on a panel model over scripted gates and checks what the model answers
 * through them. A test sets plain flags or a gate's scripted answer, drives the model by opening,
 * closing or keys, then reads both the model's replies and what the gates recorded. The service
 * callbacks read the fixture's flags when they are called, so a flag can change mid-test without
 * new hooks. The closing test needs no panel: it runs ReviewEventSender alone over scripted HTTP
 * and a manual clock.
 */
#include "notch/PanelModelHooks.hpp"
#include "platform/ScriptedHttp.hpp"

#include <gtest/gtest.h>

#include "notch/FirstRunSession.hpp"
#include "notch/TourSession.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo {
namespace {

using State = NotchViewModel::PanelState;

// Keeps the holder from each ask and the reason from each yield, so a test sees how often the gate
// was consulted as well as with what.
struct ScriptedGate : CodesCardGate {
  bool answer = false;
  std::vector<std::optional<std::string>> holders;
  std::vector<std::string> yields;
  bool decide(const NotchViewModel&, bool, const std::optional<std::string>& holder) override {
    holders.push_back(holder);
    return answer;
  }
  void yield(const std::string& reason) override { yields.push_back(reason); }
};

struct ScriptedPasswords : PasswordsFirstRunGate {
  // Refuses until a test says otherwise; the reason given here is what the refusal's log line must
  // quote.
  CardVerdict verdict{false, "not yet"};
  std::vector<PasswordsFirstRunOpenFacts> asked;
  CardVerdict rule(const PasswordsFirstRunOpenFacts& facts) override {
    asked.push_back(facts);
    return verdict;
  }
  void yield(const std::string&) override {}
};

// Refuses every ask, so tests look only at the facts it was handed.
struct ScriptedHowFound : HowFoundGate {
  std::vector<HowFoundFacts> asked;
  bool decide(const HowFoundFacts& facts) override {
    asked.push_back(facts);
    return false;
  }
  void yield(const std::string&) override {}
  void shown() override {}
  Delivery reply(const Reply&) override { return Delivery::notKept; }
};

struct ScriptedNudger : ReviewNudger {
  bool answer = false;
  // The status is optional because a request that fails in transport has none; such a failure is
  // stored as an empty optional.
  std::vector<std::pair<QuorvoReviewAsk::Event, std::optional<int>>> completions;
  std::vector<std::string> ids;
  bool decide(bool, platform::UserDefaults&, QuorvoReviewAsk&) override { return answer; }
  // The id is recorded but left out of the body, so tests can compare bodies as fixed strings and
  // check the id separately.
  std::optional<std::string> eventBody(QuorvoReviewAsk::Event e, const std::string& id) override {
    ids.push_back(id);
    return "{\"event\":\"" + std::string(toString(e)) + "\"}";
  }
  void completed(QuorvoReviewAsk::Event e, const HttpResult& r) override { completions.emplace_back(e, r.status); }
};

// A panel model with its hooks over scripted features; this notch is given a tour and a
// setup of its own.
struct HooksTest : ::testing::Test, halvo::test::PanelFixture {
  bool hasSession = false, playing = false, busy = false, signedIn = false;
  int toggles = 0;
  std::shared_ptr<TourSession> tour = std::make_shared<TourSession>();
  std::shared_ptr<SetupSession> setup = std::make_shared<SetupSession>();
  std::shared_ptr<CameraCheck> camera = std::make_shared<CameraCheck>(CameraCheck::Devices{}, loop, nullptr);
  std::shared_ptr<ScriptedGate> codes = std::make_shared<ScriptedGate>();
  std::shared_ptr<ScriptedPasswords> passwords = std::make_shared<ScriptedPasswords>();
  std::shared_ptr<ScriptedHowFound> howFound = std::make_shared<ScriptedHowFound>();
  std::shared_ptr<ScriptedNudger> nudger = std::make_shared<ScriptedNudger>();
  // Works on the fixture's own defaults and clock, so the days it marks can be read back from
  // `defaults` and today changes only when the test moves the clock.
  std::shared_ptr<QuorvoReviewAsk> ask =
      std::make_shared<QuorvoReviewAsk>(QuorvoApp::halvo, *defaults, [this] { return clock.wallNow(); });
  // Held by pointer so that a test can drop or replace the hooks while the model lives on.
  // Declared last, it is destroyed before the members its services refer to.
  std::unique_ptr<PanelModelHooks> hooks;

  HooksTest() {
    TourSession::registerFor(vm, tour);
    // Without this flag and with nobody signed in, opening would bring up the welcome card. The
    // test of that card removes it again.
    defaults->set("hasLaunchedBefore", true);
    hooks = std::make_unique<PanelModelHooks>(vm, services());
  }
  // Makes a new bundle at each call over the same gates and flags, so a second set of hooks still
  // reports to the objects the test is watching.
  PanelHookServices services() {
    PanelHookServices s;
    s.loop = &loop;
    s.music.hasActiveSession = [this] { return hasSession; };
    s.music.isPlaying = [this] { return playing; };
    // The two colours differ in red, 1 against 0.5, so reading 0.5 back can only mean the second.
    s.music.albumTint = [this] { return hasSession ? std::optional(Tint{{1, 0, 0, 1}, {0.5, 0, 0, 1}}) : std::nullopt; };
    s.music.togglePlayPause = [this] { ++toggles; };
    s.camera = camera;
    s.setup = setup;
    s.holder.desk = std::make_shared<NoticeDesk>();
    s.signInBusy = [this] { return busy; };
    s.signedIn = [this] { return signedIn; };
    s.defaults = defaults.get();
    s.codesGate = codes;
    s.passwordsFirstRun = passwords;
    s.howFound = howFound;
    s.reviewNudger = nudger;
    s.reviewAsk = ask;
    return s;
  }
  // Closes first so that the open is a new opening, in which the cards are decided again.
  void reopen(bool byHover = false) {
    vm->close();
    vm->open(std::nullopt, byHover);
  }
};

TEST_F(HooksTest, MusicAnswersForTheClosedFace) {
  struct Case {
    bool session, playing;
    MusicPresence presence;
  };
  // The first case claims to be playing without a session: the session is asked about first in
  // effect, and the answer is none.
  for (const auto& c : {Case{false, true, MusicPresence::none}, Case{true, true, MusicPresence::playing},
                        Case{true, false, MusicPresence::paused}}) {
    hasSession = c.session;
    playing = c.playing;
    EXPECT_EQ(vm->musicPresence(), c.presence) << c.session << c.playing;
  }
  // The loop's last case left hasSession true; without a session there would be no tint to
  // dereference.
  EXPECT_EQ(vm->albumTint()->value.r, 0.5);
  vm->togglePlayback();
  EXPECT_EQ(toggles, 1);
}

TEST_F(HooksTest, CameraCheckIsClosedByTheFirstEscape) {
  EXPECT_FALSE(vm->dismissOverlay());
  camera->openNow();
  vm->open(NotchTab::shelf);
  EXPECT_EQ(vm->shellSurface().kind, ShellSurface::Kind::cameraCheck);
  EXPECT_EQ(vm->handleKey(KeyRouter::Escape{}), KeyOutcome::escape);
  EXPECT_FALSE(camera->isPresented());
  EXPECT_EQ(vm->state(), State::open);  // the check closed, the panel did not
}

TEST_F(HooksTest, WelcomeShowsOnAFreshInstallUntilAnswered) {
  platform::testing::LogLines lines;
  defaults->remove("hasLaunchedBefore");
  vm->open(std::nullopt);
  EXPECT_TRUE(vm->welcomeCard());  // nobody signed in, never launched: even without a first run
  vm->dismissWelcomeCard();
  // Dismissing writes the same flag that marks an earlier launch, which is why the reopening below
  // finds no card.
  EXPECT_EQ(defaults->boolForKey("hasLaunchedBefore"), true);
  EXPECT_TRUE(lines.mention("Halvo: the welcome was answered (not now); it will not show again"));
  reopen();
  EXPECT_FALSE(vm->welcomeCard());
  setup->inProgress = true;  // now only the first run brings it back
  reopen();
  EXPECT_TRUE(vm->welcomeCard());
  EXPECT_TRUE(vm->setupShowing());
  // The first run held by the setup speaks for it.
  setup->firstRun = std::make_shared<FirstRunSession>();
  // inProgress is still true here, yet the answer turns false: once there is a first-run session,
  // its state counts instead of the flag.
  EXPECT_FALSE(vm->setupShowing());
}

TEST_F(HooksTest, WelcomeYieldsAndTourHoldsOnlyWhileNoSignInIsBusy) {
  EXPECT_FALSE(vm->welcomeYields());
  tour->save(TourRecord::at(TourRecord::Status::offered, TourRecord::Kind::onRequest, TourStep::openClose));
  EXPECT_TRUE(vm->tourHoldsOpen());
  busy = true;
  EXPECT_TRUE(vm->welcomeYields());
  EXPECT_FALSE(vm->tourHoldsOpen());
  // Cleared again so that the last false can come only from the tour's status and not from the
  // sign-in.
  busy = false;
  tour->save(TourRecord::at(TourRecord::Status::running, TourRecord::Kind::onRequest, TourStep::pages));  // running: no hold
  EXPECT_FALSE(vm->tourHoldsOpen());
}

// Nothing is opened or asked here: the day must already be in the stored list by the time the
// fixture is built.
TEST_F(HooksTest, AMadeNotchCountsTodayAsAnActiveDay) {
  const auto days = defaults->stringArrayForKey("quorvo.review.halvo.activeDays");
  ASSERT_TRUE(days);
  EXPECT_EQ(days->size(), 1u) << "before any opening";
}

TEST_F(HooksTest, ReviewNeverShowsWhileTheTourHasTheNotch) {
  // The nudger agrees throughout, so each refusal in the loop is due to the tour alone.
  nudger->answer = true;
  for (auto status : {TourRecord::Status::running, TourRecord::Status::offered, TourRecord::Status::youreSet}) {
    tour->save(TourRecord::at(status, TourRecord::Kind::onRequest, TourStep::pages));
    EXPECT_FALSE(vm->reviewOnOpen());
  }
  tour->save(TourRecord::at(TourRecord::Status::finished, TourRecord::Kind::onRequest, TourStep::pages));
  EXPECT_TRUE(vm->reviewOnOpen());
  // The clock has not moved since the fixture marked the day, and marking the same day again adds
  // nothing, so the count stays 1.
  EXPECT_EQ(ask->activeDayCount(), 1u);  // every ask marks today as a day of use
  // The controller's hooks send the review ask's events to the reviews service.
  platform::ScriptedHttp http;
  auto s = services();
  s.reviewEvents = std::make_shared<ReviewEventSender>(
      [] { return std::string("https://reviews.example.test"); }, [] { return std::string("mac"); }, nudger, http,
      loop);
  // The new hooks are built before the assignment destroys the old ones, so for a moment both
  // exist on one model.
  hooks = std::make_unique<PanelModelHooks>(vm, s);
  hooks->sendReviewEvents();
  vm->openReviewCard();
  ASSERT_EQ(http.requestCount(), 1u);
  EXPECT_EQ(http.requests()[0].request.body, "{\"event\":\"shown\"}");
}

// The holder says what already claims the opening. Opening on a tab gives a reason, while opening
// with nullopt gives an empty holder.
TEST_F(HooksTest, CodesCardAsksItsNotchsGateWithTheHolder) {
  codes->answer = true;
  vm->open(NotchTab::shelf);
  EXPECT_TRUE(vm->codesCard.shown());
  EXPECT_EQ(codes->holders.back(), "the place it was opened for");
  vm->close();
  EXPECT_EQ(codes->yields, std::vector<std::string>{"the notch closing"});

  auto own = std::make_shared<ScriptedGate>();  // a gate of this notch's own wins over the shared one
  CodesCardGate::registerFor(vm, own);
  vm->open(std::nullopt);
  EXPECT_EQ(own->holders, std::vector<std::optional<std::string>>{std::nullopt});  // no reason: none
  // Still the single ask from the first opening: the shared gate is not consulted once the notch
  // has its own.
  EXPECT_EQ(codes->holders.size(), 1u);
}

TEST_F(HooksTest, PasswordsFirstRunUpOnAnotherNotchIsReportedAndTheRefusalLoggedOnce) {
  auto other = NotchViewModel::make(vm->geometry(), grid, modes, loop);
  passwords->noteShownOn(other);
  other->open(NotchTab::shelf);
  // No hooks are made for `other`, so the test notes the card on it and raises it by hand.
  other->passwordsFirstRun.shown.set(true);
  passwords->pendingOffer = true;
  defaults->set("passwords.firstRun.shown.v1", true);

  platform::testing::LogLines lines;
  vm->open(std::nullopt);
  ASSERT_EQ(passwords->asked.size(), 1u);
  const auto& facts = passwords->asked[0];
  EXPECT_TRUE(facts.shownOnAnotherNotch);
  EXPECT_TRUE(facts.shownBefore);
  EXPECT_FALSE(facts.tourOnNotch);
  // Compares the whole log, so a second refusal line would fail as surely as a missing one.
  EXPECT_EQ(lines.lines, std::vector<std::string>{"Halvo Passwords: first run not offered (not yet)"});
  EXPECT_FALSE(vm->passwordsFirstRun.shown());

  passwords->verdict = {true, ""};
  reopen();
  EXPECT_TRUE(vm->passwordsFirstRun.shown());
  EXPECT_EQ(passwords->shownOn(), vm);
  // Showing the card uses up the pending offer and moves the gate's note from `other` to this
  // notch.
  EXPECT_FALSE(passwords->pendingOffer);
  other->close();
  reopen();
  EXPECT_FALSE(passwords->asked.back().shownOnAnotherNotch);  // its own notch is not "another"
}

TEST_F(HooksTest, HowFoundGetsTheOpeningsFacts) {
  passwords->verdict = {false, "no"};
  tour->save(TourRecord::at(TourRecord::Status::youreSet, TourRecord::Kind::onRequest, TourStep::agentCard));
  setup->inProgress = true;
  vm->open(std::nullopt, true);
  ASSERT_EQ(howFound->asked.size(), 1u);
  // The first run brings the welcome, whose name the cards see as this opening's reason.
  EXPECT_EQ(howFound->asked[0], (HowFoundFacts{"the welcome card", true, true, true}));
}

TEST_F(HooksTest, HandlersTurnNeutralOnceTheHooksAreGone) {
  // Everything is set to the opposite of the neutral answer first, so the neutral results below
  // can only come from the hooks being gone.
  hasSession = playing = true;
  camera->openNow();
  codes->answer = true;
  hooks.reset();
  EXPECT_EQ(vm->musicPresence(), MusicPresence::none);
  EXPECT_FALSE(vm->cameraCheckShowing());
  EXPECT_FALSE(vm->dismissOverlay());
  vm->togglePlayback();
  EXPECT_EQ(toggles, 0);
  vm->open(std::nullopt);
  EXPECT_FALSE(vm->codesCard.shown());
  // The gate was willing to show its card, but with the hooks gone it is not even asked.
  EXPECT_TRUE(codes->holders.empty());
}

TEST(ReviewEventSenderTest, PostsEachEventToTheReviewsService) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::ScriptedHttp http;
  http.answer("POST", "/v1/review/ask", 200, "");
  auto nudger = std::make_shared<ScriptedNudger>();
  std::string address = "https://api.example.test/v1/";
  int idReads = 0;
  // The address is read again for each event, which the loop at the end relies on when it changes
  // `address`. The id is read once; a second read would give "mac-2".
  ReviewEventSender sender([&] { return address; }, [&] { return "mac-" + std::to_string(++idReads); }, nudger, http,
                           loop);
  sender(QuorvoReviewAsk::Event::later);
  sender(QuorvoReviewAsk::Event::never);
  loop.runUntilIdle();
  ASSERT_EQ(http.requestCount(), 2u);
  const auto requests = http.requests();
  const auto& first = requests[0].request;
  EXPECT_EQ(first.method, "POST");
  // The base already ends in "/v1/", and the result carries that part once and without a doubled
  // slash.
  EXPECT_EQ(first.url, "https://api.example.test/v1/review/ask");
  EXPECT_EQ(first.timeLimit, std::chrono::seconds(15));
  EXPECT_EQ(first.headers, (std::vector<platform::HttpHeader>{{"Content-Type", "application/json"}}));
  EXPECT_EQ(first.body, "{\"event\":\"later\"}");
  EXPECT_EQ(nudger->ids, (std::vector<std::string>{"mac-1", "mac-1"}));  // read once
  EXPECT_EQ(nudger->completions.back(), std::pair(QuorvoReviewAsk::Event::never, std::optional(200)));

  http.fail("POST", "/v1/review/ask", {platform::HttpFailureKind::transport, "refused"});
  sender(QuorvoReviewAsk::Event::shown);
  loop.runUntilIdle();
  // The transport failure still reaches the nudger as a completion, with no status in it.
  EXPECT_EQ(nudger->completions.back(), std::pair(QuorvoReviewAsk::Event::shown, std::optional<int>()));

  // Among these are an address without a scheme, one with another scheme, ones without a host and
  // one with a space. The count stays at 3: two answered posts and the failed one.
  for (const char* bad : {"", "api.example.test", "ftp://x", "https://", "https:///path", "https://a b"}) {
    address = bad;
    sender(QuorvoReviewAsk::Event::shown);
    EXPECT_EQ(http.requestCount(), 3u) << bad;  // no address, nothing sent
  }
}

}  // namespace
}  // namespace halvo
