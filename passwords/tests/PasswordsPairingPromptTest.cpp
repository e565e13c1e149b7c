// The pairing prompt over a memory pair store, a hand-answered unlock panel and a
// hand-driven clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "passwords/bridge/PasswordsPairingPane.hpp"
#include "passwords/bridge/PasswordsPairingPrompt.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Harness.hpp"
#include "platform/tests/ArtifactFolder.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using Problem = PasswordsPairingPrompt::Problem;

namespace {

constexpr const char* kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
constexpr const char* kOtherKey = "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8";

// Shared setup for the prompt tests. The pairing and the prompt both read `clock` and both append
// to `lines`, so one `advance` ages a request for both, and the log shows their messages in the
// order they happened. Work queued on `loop` runs only when a helper drains it, which lets a test
// stop at the moment the unlock panel is up.
struct PromptFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<PasswordsChromiumPairing::MemoryPairs> store = std::make_shared<PasswordsChromiumPairing::MemoryPairs>();
  std::shared_ptr<PasswordsChromiumPairing> pairing;
  std::shared_ptr<PasswordsPairingPrompt> prompt;
  std::vector<std::string> lines, reasons;
  std::optional<platform::Completion<CodesLock::Answer>> panel;  // the unlock panel, while up

  void SetUp() override {
    // The byte source hands back the same sixteen bytes on each call, so nothing in a run depends
    // on chance.
    pairing = std::make_shared<PasswordsChromiumPairing>(
        store, [this] { return clock.wallNow(); }, [] { return platform::Bytes(16, 9); },
        [this](const std::string& l) { lines.push_back(l); });
    PasswordsPairingPrompt::Seams s;
    // The notch never opens here. The request must still wait in the prompt, and the failed
    // opening is seen only as a log line.
    s.open = [] { return false; };
    s.authenticate = [this](std::string reason) { return ask(this, std::move(reason)); };
    s.now = [this] { return clock.wallNow(); };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    s.main = &loop;
    prompt = PasswordsPairingPrompt::make(pairing, s);
    // Without this hookup a request would reach the pairing but not the prompt, and
    // `prompt->request()` would stay empty.
    pairing->setOnRequest([this](const PasswordsChromiumPairing::Request& r) { prompt->deliverRequest(r); });
  }
  // A static coroutine that takes the fixture as a parameter: parameters are copied into the
  // coroutine frame, whereas captures of a lambda coroutine live in the lambda object and could be
  // gone by the time it resumes. `reason` is taken by value for the same cause.
  static platform::Task<CodesLock::Answer> ask(PromptFixture* f, std::string reason) {
    f->reasons.push_back(std::move(reason));
    // The completion is kept instead of called, so the coroutine stays suspended here until
    // `answer` fires it. The stop token is ignored: cancelling does not take the panel down.
    auto hold = [f](platform::Completion<CodesLock::Answer> done, const std::stop_token&) { f->panel = std::move(done); };
    auto a = co_await platform::awaitCompletion<CodesLock::Answer>(std::move(hold));
    co_return a;
  }
  // Returns once the task has finished or has nothing more to run, which for an approval usually
  // means it is parked on the unlock panel.
  void start(platform::Task<void> t) {
    platform::spawn(loop, std::move(t));
    loop.runUntilIdle();
  }
  // Plays the user's reply to the panel. The ASSERT leaves only this helper, so a test that calls
  // it with no panel up is marked failed but carries on.
  void answer(CodesLock::Answer a) {
    ASSERT_TRUE(panel) << "no unlock panel is up";
    auto done = std::move(*panel);
    // Cleared before the completion runs, because a moved-from optional still counts as set, and
    // because a resumed task may ask again and store a new panel that a later reset would throw
    // away.
    panel.reset();
    done(std::move(a));
    loop.runUntilIdle();
  }
  void requestPairing(const char* key = kKey) {
    ASSERT_TRUE(pairing->request(std::string(key), PasswordsBrowser::chrome, "131"));
    loop.runUntilIdle();
  }
};

}  // namespace

TEST_F(PromptFixture, ApprovedWithTheUnlockPairsTheExtension) {
  requestPairing();
  ASSERT_TRUE(prompt->request());
  EXPECT_EQ(lines[0], "Halvo Passwords: Chrome asked to pair (the four words are on the notch)");
  EXPECT_EQ(lines[1], "Halvo Passwords: the pairing prompt did not open (no notch is on a screen)");
  start(prompt->approve());
  ASSERT_TRUE(panel);
  EXPECT_EQ(reasons, std::vector<std::string>{"let Chrome fill your passwords"});
  // The first approval is still suspended, so this one has to return without adding a second
  // reason.
  start(prompt->approve());
  EXPECT_EQ(reasons.size(), 1u) << "a second Approve while the panel is up asked again";
  // Once the panel is up the decision belongs to it: turning down leaves the request in place, and
  // the allowed answer below still pairs.
  prompt->turnDown();
  EXPECT_TRUE(prompt->request()) << "turned down while the panel is up";
  answer(CodesLock::Answer::allowed());
  EXPECT_FALSE(prompt->request());
  EXPECT_FALSE(prompt->busy());
  EXPECT_TRUE(pairing->isPaired(std::string(kKey)));
}

TEST_F(PromptFixture, ExpiryCancelRefusalAndANewerRequest) {
  requestPairing();
  // One second past the five minutes a request lives, so Approve must end it before any unlock is
  // asked.
  clock.advance(301s);
  start(prompt->approve());
  EXPECT_FALSE(panel) << "Touch ID was asked for an expired request";
  EXPECT_EQ(prompt->problem(), Problem::ended);
  EXPECT_EQ(lines.back(), "Halvo Passwords: pairing not approved (the request expired before Approve)");
  start(prompt->resolveProblem());
  EXPECT_FALSE(prompt->request());

  requestPairing();
  start(prompt->approve());
  answer(CodesLock::Answer::cancelled());
  // Cancelling is not a failure: the request keeps waiting with no problem set, so the next
  // Approve can ask again.
  EXPECT_TRUE(prompt->request());
  EXPECT_EQ(prompt->problem(), std::nullopt);
  start(prompt->approve());
  answer(CodesLock::Answer::refused("evaluatePolicy false"));
  EXPECT_EQ(prompt->problem(), Problem::touchIDFailed);
  EXPECT_EQ(lines.back(), "Halvo Passwords: pairing not approved (Touch ID: evaluatePolicy false)");

  // Another extension asks while the panel is up: neither is paired by that panel.
  start(prompt->resolveProblem());
  // Resolving a failed Touch ID starts the approval over, which is why a panel is up again without
  // a call to `approve`.
  ASSERT_TRUE(panel);
  requestPairing(kOtherKey);
  answer(CodesLock::Answer::allowed());
  EXPECT_FALSE(pairing->isPaired(std::string(kKey)));
  EXPECT_FALSE(pairing->isPaired(std::string(kOtherKey)));
  EXPECT_TRUE(prompt->request());
  EXPECT_EQ(PasswordsPairingPrompt::headline(PasswordsBrowser::chromium), "Your browser wants to fill your passwords.");
  EXPECT_EQ(PasswordsPairingPrompt::instruction(PasswordsBrowser::other),
            "Does it show the same four words? Approve only if you just pressed Pair in Your browser.");
}

TEST_F(PromptFixture, AnUnreadablePairListIsNeverWrittenOver) {
  // The pairs could not be read: an approval must not store the new pair alone.
  store->pairs = {{"x", "chrome", 1}};
  // Reads fail while the seeded pair is still there, so the size check below can tell a skipped
  // save from one that replaced the list.
  store->refuseReads = true;
  requestPairing();
  start(prompt->approve());
  answer(CodesLock::Answer::allowed());
  EXPECT_EQ(prompt->problem(), Problem::notSaved);
  EXPECT_EQ(store->pairs.size(), 1u);
  store->refuseReads = false;
  // Resolving a failed save repeats the whole approval, unlock included, so it needs an answer of
  // its own. The seeded pair plus the new one then make two.
  start(prompt->resolveProblem());
  answer(CodesLock::Answer::allowed());
  EXPECT_EQ(store->pairs.size(), 2u) << "the stored pair was lost";
}

namespace {

std::string pairingArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("passwords-screens");
  return (base / name).string();
}

// Adds the drawn page to the prompt fixture. The harness is built in `mount`, not in `SetUp`, so a
// test can set the clock before the first drawing. As a member of the derived class it is
// destroyed before the prompt and loop its views use.
struct PaneFixture : PromptFixture {
  std::unique_ptr<ui::test::Harness> h;
  void mount() {
    // The page with no vault behind it: the request still takes it over.
    ui::View page = ui::View(PasswordsScreen{nullptr, {}, prompt}).padding(ui::EdgeInsets{16, 16, 16, 16}).frame(520, 420, ui::Alignment::topLeading());
    h = std::make_unique<ui::test::Harness>(ui::ZStack(ui::Alignment::topLeading(), {ui::View(ui::Color{0, 0, 0, 1}), page}),
                                            ui::Size{520, 420});
    settle();
  }
  // Loop work can change the view, and drawing can queue more loop work, so the two are alternated
  // three times. This moves harness time by 0.6 seconds but leaves `clock` alone, so a request
  // does not age here.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      loop.runUntilIdle();
      h->advance(0.2);  // past the card's fade
      h->settle();
    }
  }
  // Matches part of a text, so "wants to fill" finds the headline whichever browser it names.
  bool shows(const std::string& text) const { return h->exists(ui::test::byTextContaining(text)); }
};

}  // namespace

// The card on screen follows the prompt: nothing while no request waits; the headline,
// instruction and the request's four words while one does; Approve asks the unlock and
// pairs, Turn down ends the request; an expired request shows the ended line.
TEST_F(PaneFixture, CardShowsTheWaitingRequestAndItsButtonsActOnIt) {
  mount();
  EXPECT_FALSE(shows("wants to fill"));

  requestPairing();
  settle();
  ASSERT_TRUE(prompt->request());
  EXPECT_TRUE(shows("Chrome wants to fill your passwords."));
  EXPECT_TRUE(shows("Approve only if you just pressed Pair in Chrome."));
  ASSERT_EQ(prompt->request()->words.size(), 4u);
  for (const auto& word : prompt->request()->words) EXPECT_TRUE(shows(word)) << word;
  ASSERT_TRUE(h->writePNG(pairingArtifact("pairing-card.png")));
  // The expiry hint beside the buttons stays on one line: the free room is its.
  bool hintWhole = false;
  // `hintWhole` starts false, so a missing hint fails just as a cut or wrapped one does.
  for (const auto& t : h->drawnTexts())
    if (t.text.starts_with("The words work until ")) hintWhole = t.whole() && t.lines.size() == 1;
  EXPECT_TRUE(hintWhole);

  h->tap(ui::test::byText("Approve"));
  settle();
  ASSERT_TRUE(panel) << "Approve did not ask the unlock";
  EXPECT_EQ(reasons, std::vector<std::string>{"let Chrome fill your passwords"});
  answer(CodesLock::Answer::allowed());
  settle();
  EXPECT_TRUE(pairing->isPaired(std::string(kKey)));
  EXPECT_FALSE(shows("wants to fill")) << "the card stayed after pairing";

  requestPairing(kOtherKey);
  settle();
  h->tap(ui::test::byText("Not me"));
  settle();
  EXPECT_FALSE(prompt->request());
  EXPECT_FALSE(pairing->isPaired(std::string(kOtherKey)));
  EXPECT_FALSE(shows("wants to fill"));

  requestPairing(kOtherKey);
  // The card still offers Approve after the time has passed; expiry is found when the button is
  // pressed.
  clock.advance(301s);
  settle();
  h->tap(ui::test::byText("Approve"));
  settle();
  EXPECT_FALSE(panel) << "an expired request asked the unlock";
  EXPECT_TRUE(shows("This request ended. Press Pair in Chrome again."));
  ASSERT_TRUE(h->writePNG(pairingArtifact("pairing-card-ended.png")));
  h->tap(ui::test::byText("OK"));
  settle();
  EXPECT_FALSE(shows("wants to fill"));
}

TEST(PasswordsPairingTexts, TheAgeInWholeMinutesAndTheWordsLastFiveMinutes) {
  using Pane = PasswordsPairingPane;
  const auto at = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 14h + 3min;
  const std::pair<std::chrono::seconds, std::string> ages[] = {
      {0s, "just now"}, {30s, "just now"}, {59s, "just now"}, {-20s, "just now"},
      {60s, "1 min ago"}, {479s, "7 min ago"}, {3600s, "60 min ago"}};
  // Minutes are cut, not rounded: 479 seconds are 7 minutes and 59 seconds, shown as 7. A negative
  // age, from a clock set back, reads "just now", and an hour stays in minutes.
  for (const auto& [old, text] : ages) EXPECT_EQ(Pane::ageText(at, at + old), text) << old.count();
  const auto utc = PasswordsCalendar::utc();
  EXPECT_EQ(Pane::expiryText(at, utc), "The words work until 14:08.");
  // 14:03 less 4:05 is 9:58, and five minutes more gives 10:03, so the hour carries over.
  EXPECT_EQ(Pane::expiryText(at - 4h - 5min, utc), "The words work until 10:03.");
  // 14:03 plus 9:57 is midnight, so the words end at 0:05 the next day, with the hour left
  // unpadded.
  EXPECT_EQ(Pane::expiryText(at + 9h + 57min, utc), "The words work until 0:05.");
}

// Three words: the third starts a row of its own under the first.
TEST(PasswordsPairingTexts, WordTilesGoTwoToARow) {
  ui::test::Harness h(ui::View(PasswordsPairingWordTiles{{"maple", "orbit", "velvet"}}).frame(400, 200, ui::Alignment::topLeading()),
                      ui::Size{400, 200});
  h.settle();
  const auto first = h.get(ui::test::byText("maple")).frame(), second = h.get(ui::test::byText("orbit")).frame(),
             third = h.get(ui::test::byText("velvet")).frame();
  EXPECT_NEAR(first.midY(), second.midY(), 0.5);
  EXPECT_GT(second.midX(), first.midX());
  // Centres more than 54 apart show a real second row, not a small shift within the first.
  EXPECT_GT(third.midY(), first.midY() + 54);
  EXPECT_NEAR(third.midX(), first.midX(), 0.5);
  // The tiles also carry a single label with all the words in reading order.
  EXPECT_TRUE(h.exists(ui::test::byLabel("maple orbit velvet")));
}

// Each problem shows its line and its one way on: a failed Touch ID asks again, a save
// that failed approves again, an ended request closes with OK.
TEST_F(PaneFixture, EachProblemHasItsLineAndItsWayOn) {
  // A request made at 14:03 UTC, answered two minutes later.
  const auto now = clock.wallNow();
  const auto day = std::chrono::floor<std::chrono::days>(now);
  // The added day keeps the step forward whatever the starting time: from 20:00, today's 14:03
  // would lie almost six hours back, while tomorrow's is 18:03 ahead.
  clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(day + 24h + 14h + 3min - now));
  mount();
  requestPairing();
  clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::seconds(2 * 60)));
  settle();
  h->tap(ui::test::byText("Approve"));
  settle();
  answer(CodesLock::Answer::refused("no match"));
  settle();
  EXPECT_TRUE(shows("Touch ID did not work, so nothing was shared.")) << h->tree();
  EXPECT_TRUE(shows("2 min ago"));
  // The pane writes the time in the machine's own calendar, so the expected text is computed the
  // same way; a fixed "14:08" would hold only in some time zones.
  const auto until = PasswordsPairingPane::expiryText(prompt->request()->at, PasswordsCalendar::current());
  EXPECT_TRUE(shows(until));
  ASSERT_TRUE(h->writePNG(pairingArtifact("pairing-touchid-failed.png")));
  h->tap(ui::test::byText("Try again"));
  settle();
  EXPECT_FALSE(shows("Touch ID did not work")) << "the line clears as it asks again";
  EXPECT_EQ(reasons.size(), 2u);
  // Set while the panel is up, so the unlock succeeds and it is the save after it that fails.
  store->refuseReads = true;
  answer(CodesLock::Answer::allowed());
  settle();
  EXPECT_TRUE(shows("Halvo could not save the pairing. Nothing was shared."));
  ASSERT_TRUE(h->writePNG(pairingArtifact("pairing-not-saved.png")));
  store->refuseReads = false;
  h->tap(ui::test::byText("Try again"));
  settle();
  answer(CodesLock::Answer::allowed());
  settle();
  EXPECT_TRUE(pairing->isPaired(std::string(kKey)));
  EXPECT_FALSE(shows("Request"));

  // The age is read as the pane is drawn again: 479 seconds are 7 whole minutes.
  requestPairing(kOtherKey);
  clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::seconds(479)));
  // Moving the clock does not redraw the card by itself, so the same request is shown again. It is
  // past its five minutes by now but still on screen, since nobody has pressed Approve.
  prompt->show(*prompt->request());
  settle();
  EXPECT_TRUE(shows("7 min ago")) << h->tree();
  ASSERT_TRUE(h->writePNG(pairingArtifact("pairing-7-min-ago.png")));
}
