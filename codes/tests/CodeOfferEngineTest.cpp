// The code offer engine on the manual clock with every collaborator in memory.
#include <gtest/gtest.h>

#include "codes/offer/CodeOfferEngine.hpp"
#include "codes/tests/OfferFakes.hpp"

namespace halvo {
namespace {

using namespace offertest;
using K = CodeOffer::State::Kind;
using A = CodeOfferAction::Kind;

// The launched poll may come a third of its interval late, so it rides on other wake-ups.
TEST(CodeOfferEngine, TheLiveRepeatingTimerHasAThirdOfItsIntervalAsTolerance) {
  platform::ManualClock clock;
  platform::RunLoop loop(clock);
  // The 1.5 s deadline is when the tick is due and the wake at 2.0 s is the latest it may come, a
  // third of 1.5 s being 0.5 s. The loop can use that gap to join the tick to another wake-up.
  const auto start = clock.now();
  int ticks = 0;
  auto stop = CodeOfferEngine::liveRepeating(loop)(CodeOfferEngine::kPollSeconds, [&] { ++ticks; });
  EXPECT_EQ(loop.nextTimerDeadline(), start + std::chrono::milliseconds(1500));
  EXPECT_EQ(loop.nextTimerWake(), start + std::chrono::milliseconds(2000));
  // Three seconds hold two intervals of 1.5 s, so two ticks are due. The count stays at 2 through
  // three more seconds once the returned function has stopped the timer.
  clock.advance(std::chrono::milliseconds(3000));
  EXPECT_EQ(ticks, 2);
  stop();
  clock.advance(std::chrono::milliseconds(3000));
  EXPECT_EQ(ticks, 2) << "stopped";
}

// The rig holds back the page reading, so the engine can be seen between asking and being
// answered: it is already watching, but has nothing to offer until the answer arrives. The rig's
// clock starts at the beginning of a 30 s code period, and the later steps count from there.
TEST(CodeOfferEngine, OffersWithinOnePollAndKeepsItsCodeCurrent) {
  OfferRig rig;
  rig.reader->hold = true;
  rig.engine->start();
  EXPECT_FALSE(rig.offer());
  EXPECT_EQ(rig.engine->status().kind, CodeOfferEngine::Status::Kind::watching);
  rig.timers.advance(0.3);
  rig.reader->held();  // the reading answers on the main loop
  ASSERT_TRUE(rig.offer());
  EXPECT_EQ(rig.offer()->site, "example.com");
  EXPECT_EQ(rig.offer()->browser, "Chrome");
  ASSERT_EQ(rig.offer()->accounts.size(), 1u);
  EXPECT_EQ(rig.offer()->accounts[0].name, "Example");
  // With a single account there is nothing to choose, so Return may fill it. Offers with several
  // accounts, locked codes or filling switched off have this false.
  EXPECT_TRUE(rig.offer()->returnFills);
  EXPECT_TRUE(rig.logged("Halvo Codes: offer shown (/opt/google/chrome/chrome, 1 match)"));
  ASSERT_EQ(rig.posts.size(), 1u);
  const auto first = rig.offer()->accounts[0].code->digits;

  // At the code's end + 0.05 s the offer is posted again with the next code.
  rig.reader->hold = false;
  // 0.3 s and 29.7 s add up to 30.0 s, where the old digits still stand. The next 0.1 s crosses
  // 30.05 s, when the offer is renewed. The small margin past the period's end means the new code
  // is asked for when it is surely the current one.
  rig.timers.advance(29.7);
  EXPECT_EQ(rig.offer()->accounts[0].code->digits, first);
  rig.timers.advance(0.1);
  EXPECT_NE(rig.offer()->accounts[0].code->digits, first);
}

// An offer needs a one-time-code field and a saved code for the site at the same time. The first
// look has the wrong field, the second the right field on a site without a saved code, and the
// third has both. Each 1.5 s step is one poll interval, enough for the engine to see the changed
// page.
TEST(CodeOfferEngine, NoOfferWithoutACodeFieldOrAMatchingCode) {
  OfferRig rig;
  rig.fields->field->evidence.autocomplete = "email";
  rig.engine->start();
  EXPECT_FALSE(rig.offer());
  rig.fields->field->evidence.autocomplete = "one-time-code";
  rig.reader->address = "https://other.org/2fa";
  rig.timers.advance(1.5);
  EXPECT_FALSE(rig.offer());
  rig.reader->address = "https://example.com/2fa";
  rig.timers.advance(1.5);
  EXPECT_TRUE(rig.offer());
}

TEST(CodeOfferEngine, FillDropsThenTypesAndFoldsThenKeepsThePageQuiet) {
  OfferRig rig;
  rig.engine->start();
  ASSERT_TRUE(rig.offer());
  const auto digits = rig.offer()->accounts[0].code->digits;
  // An empty answer means the action was accepted; a refusal comes back as text. Accepting only
  // starts the drop here, and the rest of the fill waits for the drop's callbacks.
  EXPECT_EQ(rig.fill("id-ex"), std::nullopt);
  ASSERT_EQ(rig.drop->plays.size(), 1u);
  EXPECT_EQ(rig.drop->plays[0].digits, digits);
  EXPECT_EQ(rig.drop->plays[0].origin, CodeDropOrigin::peek("anna@example.com \u00B7 example.com in Chrome"));
  EXPECT_TRUE(rig.typer->typed.empty());  // nothing typed before the capsule lands
  // The test plays the animation by hand. Launch turns the offer to filling and landing types the
  // code, so the order matters: typing at launch would put digits in the field before the capsule
  // reaches it.
  rig.drop->plays[0].onLaunch();
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::of(K::filling));
  rig.drop->plays[0].onLand();
  EXPECT_EQ(rig.typer->typed, std::vector<std::string>{digits});
  EXPECT_TRUE(rig.logged("Halvo Codes: filled the offered code (/opt/google/chrome/chrome, typed through Accessibility)"));
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::of(K::filling));
  // Although the digits are typed at landing, filling stays up for a little over 0.40 s more, and
  // only then does the offer say filled. The two steps of 0.40 s and 0.01 s stand on either side
  // of that change.
  rig.timers.advance(0.40);
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::of(K::filling));
  rig.timers.advance(0.01);
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::of(K::filled));
  // This reaches 2.60 s after landing with the offer still up, and the next step reaches 2.62 s
  // with it gone. Filled therefore shows for about 2.2 s before the offer is withdrawn with that
  // as its reason.
  rig.timers.advance(2.19);
  ASSERT_TRUE(rig.offer());
  rig.timers.advance(0.02);
  EXPECT_FALSE(rig.offer());
  EXPECT_TRUE(rig.logged("Halvo Codes: offer withdrawn (/opt/google/chrome/chrome, filled)"));

  // The same page stays quiet for 30 s from the fill; another path may be offered at once.
  rig.timers.advance(20);
  EXPECT_FALSE(rig.offer());
  rig.reader->address = "https://accounts.example.com/login/2fa?again=1";
  rig.timers.advance(1.5);
  EXPECT_TRUE(rig.offer());
  rig.act({A::dismiss, {}, false, {}});
}

// Without a drop there is no landing to wait for, so the fill types and turns to filled within the
// call. That makes the moment of the fill the zero point for the times below.
TEST(CodeOfferEngine, QuietEndsThirtySecondsAfterTheFill) {
  OfferRig rig(false);
  rig.engine->start();
  rig.fill("id-ex");
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::of(K::filled));  // no drop: at once
  // The filled offer has long left by 28 s, so its absence here comes from the quiet time and not
  // from a fill still showing. Three more seconds reach 31 s, past the 30 s limit, and the page is
  // offered again.
  rig.timers.advance(28);
  EXPECT_FALSE(rig.offer());
  rig.timers.advance(3);
  EXPECT_TRUE(rig.offer());
}

// A code with too little time left could expire before the site checks it, so the engine waits for
// the next one. Starting at 29.6 s leaves 0.4 s, which is under the limit of one second.
TEST(CodeOfferEngine, AFillWithUnderOneSecondLeftTypesTheNextCode) {
  OfferRig rig(false);
  rig.timers.advance(29.6);  // the engine starts late in the code's period
  rig.engine->start();
  ASSERT_TRUE(rig.offer());
  const auto current = rig.offer()->accounts[0].code->digits;
  rig.fill("id-ex");
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::of(K::filling));
  EXPECT_TRUE(rig.typer->typed.empty());
  // 29.6 s and 0.44 s give 30.04 s, just before the new code is taken at 30.05 s; the next 0.02 s
  // gives 30.06 s. Until then the offer says filling, so the wait is visible to the user.
  rig.timers.advance(0.44);
  EXPECT_TRUE(rig.typer->typed.empty());
  rig.timers.advance(0.02);
  ASSERT_EQ(rig.typer->typed.size(), 1u);
  EXPECT_NE(rig.typer->typed[0], current);
  // Differing from the old digits is not enough: the typed code must be the one that is valid at
  // the time of typing.
  EXPECT_EQ(rig.typer->typed[0], rig.lookup->code("id-ex", rig.timers.now)->digits);
}

// A fill that fails keeps the offer up with the problem as its state, so the user can see why
// nothing was filled. The cases cover checks made before typing as well as answers given by the
// typer.
TEST(CodeOfferEngine, FillProblemsShowOnTheOffer) {
  struct Case {
    const char* name;
    // Runs after the offer is up, so that each case breaks only the fill. The no code case renames
    // the saved entry, leaving the offer with an id the lookup can no longer make a code for.
    std::function<void(OfferRig&)> arrange;
    CodeOffer::State state;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"no accessibility", [](OfferRig& r) { r.trusted = false; }, CodeOffer::State::failed(CodeOfferProblem::needsAccessibility),
       "Halvo Codes: fill skipped (Accessibility not granted, /opt/google/chrome/chrome)"},
      {"focus moved before", [](OfferRig& r) { r.fields->focused = false; }, CodeOffer::State::failed(CodeOfferProblem::focusMoved),
       "Halvo Codes: fill stopped (focus moved before typing, /opt/google/chrome/chrome)"},
      {"no code", [](OfferRig& r) { r.lookup->saved[0].id = "gone"; }, CodeOffer::State::failed(CodeOfferProblem::noCode),
       "Halvo Codes: fill skipped (no code could be made, /opt/google/chrome/chrome)"},
      {"refused", [](OfferRig& r) { r.typer->answer = CodeTypingResult::notAllowed(); },
       CodeOffer::State::failed(CodeOfferProblem::needsAccessibility),
       "Halvo Codes: fill refused (key events not allowed, /opt/google/chrome/chrome)"},
      {"focus moved while", [](OfferRig& r) { r.typer->answer = CodeTypingResult::moved(3); },
       CodeOffer::State::failed(CodeOfferProblem::focusMoved),
       "Halvo Codes: fill stopped (focus moved while typing, /opt/google/chrome/chrome)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OfferRig rig(false);
    rig.engine->start();
    ASSERT_TRUE(rig.offer());
    c.arrange(rig);
    rig.fill("id-ex");
    ASSERT_TRUE(rig.offer());
    EXPECT_EQ(rig.offer()->state, c.state);
    EXPECT_TRUE(rig.logged(c.line));
    // The failed state has to be posted as well as kept in the engine, because whoever shows the
    // offer learns of changes through posts.
    EXPECT_TRUE(rig.posts.back() == *rig.offer());
  }
}

// A locked offer still names its account but carries no code, so Return cannot fill it. Unlocking
// is asynchronous: the offer says unlocking until the lookup's callback answers, and the test
// gives that answer itself.
TEST(CodeOfferEngine, LockedOfferThenUnlock) {
  OfferRig rig;
  rig.lookup->locked = true;
  rig.engine->start();
  ASSERT_TRUE(rig.offer());
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::of(K::locked));
  EXPECT_FALSE(rig.offer()->accounts[0].code);
  EXPECT_TRUE(rig.logged("Halvo Codes: offer shown (/opt/google/chrome/chrome, 1 match, locked)"));
  EXPECT_FALSE(rig.offer()->returnFills);

  // Cancelled: stays locked.
  EXPECT_EQ(rig.act({A::unlockCodes, {}, false, {}}), std::nullopt);
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::of(K::unlocking));
  rig.lookup->pendingUnlock(false);
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::of(K::locked));
  EXPECT_TRUE(rig.logged("Halvo Codes: unlock cancelled or failed (/opt/google/chrome/chrome); the offer stays locked"));

  rig.act({A::unlockCodes, {}, false, {}});
  // The lookup has to be open before the callback says so, because the engine fetches the codes
  // during that call. The checks below find a code without any poll in between.
  rig.lookup->locked = false;
  rig.lookup->pendingUnlock(true);
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::of(K::offering));
  EXPECT_TRUE(rig.offer()->accounts[0].code);
  EXPECT_TRUE(rig.logged("Halvo Codes: codes unlocked for the offer (/opt/google/chrome/chrome)"));
  // A second unlock is refused with a reason and not ignored, since the codes are already open.
  EXPECT_EQ(rig.act({A::unlockCodes, {}, false, {}}), "codes are not locked");
}

// Declining a locked offer is taken as declining to unlock, so it reaches further than the usual
// Not now: it holds back locked offers on other sites too, until the codes are open.
TEST(CodeOfferEngine, NotNowOnALockedOfferKeepsLockedOffersAwayUntilCodesUnlock) {
  OfferRig rig;
  rig.lookup->locked = true;
  rig.engine->start();
  rig.act({A::later, {}, false, {}});
  EXPECT_FALSE(rig.offer());
  EXPECT_TRUE(rig.logged("Halvo Codes: offer withdrawn (/opt/google/chrome/chrome, Not now)"));
  // A second entry that matches other.com is needed here. Without it the missing offer would only
  // show that no code matched, and not that the declined lock holds it back.
  rig.lookup->saved.push_back({"id-o", "Other", "", "", std::nullopt, std::nullopt, true});
  rig.reader->address = "https://other.com/2fa";
  rig.timers.advance(1.5);
  EXPECT_FALSE(rig.offer());  // declined lock: no locked offer anywhere
  rig.lookup->locked = false;
  rig.timers.advance(1.5);
  EXPECT_TRUE(rig.offer());
}

// Dismissing quiets the whole site and not just the page, so another path on example.com stays
// without an offer. A visit to other.com ends the quiet, and example.com is offered again on the
// first poll after the return.
TEST(CodeOfferEngine, NotNowQuietsTheSiteUntilAnotherSiteIsSeen) {
  OfferRig rig;
  rig.lookup->saved.push_back({"id-o", "Other", "", "", std::nullopt, std::nullopt, true});
  rig.engine->start();
  rig.act({A::dismiss, {}, false, {}});
  rig.reader->address = "https://example.com/other/2fa";
  rig.timers.advance(1.5);
  EXPECT_FALSE(rig.offer());
  rig.reader->address = "https://other.com/2fa";
  rig.timers.advance(1.5);
  EXPECT_TRUE(rig.offer());
  rig.reader->address = "https://example.com/2fa";
  rig.timers.advance(1.5);
  ASSERT_TRUE(rig.offer());
  EXPECT_EQ(rig.offer()->site, "example.com");
}

TEST(CodeOfferEngine, TwoAccountsPickIsRememberedUnderTheSitesKey) {
  OfferRig rig;
  // All three entries match the one site, so the user must choose. Their shown names differ only
  // by the label, which decides the order of the rows.
  rig.lookup->saved = {{"id-a", "Example", "", "anna", std::nullopt, std::nullopt, true},
                       {"id-b", "Example", "Example work", "bob", std::nullopt, std::nullopt, true},
                       {"id-c", "Example", "Example test", "cy", std::nullopt, std::nullopt, true}};
  rig.engine->start();
  ASSERT_TRUE(rig.offer());
  ASSERT_EQ(rig.offer()->accounts.size(), 3u);
  EXPECT_FALSE(rig.offer()->returnFills);
  EXPECT_EQ(rig.offer()->pickQuestion(), "3 accounts on example.com. Which one are you signing in with?");
  rig.fill("id-c");  // the third row as shown (sorted by name: Example, Example test, Example work)
  ASSERT_EQ(rig.drop->plays.size(), 1u);
  // The index counts from zero in the order shown. The names sort as Example, Example test,
  // Example work, so id-c is at 1 even though it was saved last.
  EXPECT_EQ(rig.drop->plays[0].origin, CodeDropOrigin::pick(1));
  // Choosing a row narrows the offer to that account and stores the pick straight away. The drop
  // has not landed at this point, so remembering does not depend on the code having been typed.
  ASSERT_EQ(rig.offer()->accounts.size(), 1u);
  EXPECT_EQ(rig.offer()->accounts[0].id, "id-c");
  const auto stored = rig.defaults->object("codes.offer.picks");
  ASSERT_TRUE(stored && stored->asDictionary());
  // SHA-256 of "example.com", first 16 bytes.
  const auto& dict = *stored->asDictionary();
  ASSERT_TRUE(dict.contains("a379a6f6eeafb9a55e378c118034e275"));
  EXPECT_EQ(*dict.at("a379a6f6eeafb9a55e378c118034e275").asString(), "id-c");

  // The next offer on the site puts the pick first.
  rig.act({A::dismiss, {}, false, {}});
  // No entry matches other.org, so it gives no offer, but seeing another site still lifts the
  // quiet that the dismissal put on example.com. Without this stop the return below would show
  // nothing.
  rig.reader->address = "https://other.org/";
  rig.timers.advance(1.5);
  rig.reader->address = "https://example.com/2fa";
  rig.timers.advance(1.5);
  ASSERT_TRUE(rig.offer());
  EXPECT_EQ(rig.offer()->accounts[0].id, "id-c");
  EXPECT_EQ(rig.offer()->remembered, "id-c");
}

// The offer lists at most four accounts, while the log line keeps the full number of matches. With
// five entries the list is cut to 4 and the log still says 5.
TEST(CodeOfferEngine, FiveMatchesGiveFourAccountsAndCountFive) {
  OfferRig rig;
  rig.lookup->saved.clear();
  for (int i = 0; i < 5; ++i)
    rig.lookup->saved.push_back({std::string("id").append(std::to_string(i)), "Example", "", std::string("a").append(std::to_string(i)), std::nullopt,
                                 std::nullopt, true});
  rig.engine->start();
  ASSERT_TRUE(rig.offer());
  EXPECT_EQ(rig.offer()->accounts.size(), 4u);
  EXPECT_TRUE(rig.logged("Halvo Codes: offer shown (/opt/google/chrome/chrome, 5 matches)"));
}

TEST(CodeOfferEngine, MatchesWithoutAnyCodeAreSkippedWithTheirCount) {
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    OfferRig rig;
    if (n == 2) rig.lookup->saved.push_back({"id-o", "Example", "", "other", std::nullopt, std::nullopt, true});
    // The entries still match the site, but none of them yields a code. An offer with nothing to
    // fill or copy would be useless, so it is skipped, and the log gives the number of matches as
    // the reason's only detail.
    rig.lookup->makesCodes = false;
    rig.engine->start();
    EXPECT_FALSE(rig.offer());
    EXPECT_TRUE(rig.logged("Halvo Codes: offer skipped (no code could be made, /opt/google/chrome/chrome, " +
                           std::to_string(n) + " match(es))"));
  }
}

// Return is caught only while the pointer is over the offer, since at other times the key belongs
// to the browser. The catcher must also let go once the code is filled, even though the pointer
// has not moved away.
TEST(CodeOfferEngine, ReturnFillsOnlyWhileThePointerRestsOnAOneAccountOffer) {
  OfferRig rig(false);
  rig.engine->start();
  EXPECT_FALSE(rig.catcher->catching);
  rig.act({A::pointerOverPeek, {}, true, {}});
  ASSERT_TRUE(rig.catcher->catching);
  rig.catcher->onReturn();
  EXPECT_TRUE(rig.logged("Halvo Codes: Return pressed over the offer (/opt/google/chrome/chrome)"));
  EXPECT_EQ(rig.typer->typed.size(), 1u);
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::of(K::filled));
  EXPECT_FALSE(rig.catcher->catching);  // filled: Return no longer fills

  // A refused tap is logged once and turns Return off for this offer.
  OfferRig other;
  other.catcher->refuse = true;
  other.engine->start();
  other.act({A::pointerOverPeek, {}, true, {}});
  EXPECT_FALSE(other.offer()->returnFills);
  // Leaving and entering again would normally start the catcher anew. The number of starts stays
  // at 1 because the refusal has already cleared returnFills for this offer, which also keeps the
  // log line from repeating.
  other.act({A::pointerOverPeek, {}, false, {}});
  other.act({A::pointerOverPeek, {}, true, {}});
  EXPECT_EQ(other.catcher->starts, 1);
  EXPECT_EQ(std::count(other.lines.begin(), other.lines.end(),
                       "Halvo Codes: Return not caught (keyboard event tap refused, /opt/google/chrome/chrome)"),
            1);
}

TEST(CodeOfferEngine, CopyAndItsRefusals) {
  OfferRig rig;
  rig.prefs.fills = false;
  rig.engine->start();
  ASSERT_TRUE(rig.offer());
  EXPECT_FALSE(rig.offer()->returnFills);
  // With filling switched off the same fill action copies the code, so the caller does not need to
  // know the setting.
  EXPECT_EQ(rig.fill("id-ex"), std::nullopt);  // filling off: copies
  EXPECT_EQ(rig.pasteboard->copied.size(), 1u);
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::of(K::copied));
  // The copied mark belongs to the code that was copied. At 30.1 s the next code has taken its
  // place, so the offer goes back to offering and the new code can be copied in turn.
  rig.timers.advance(30.1);
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::of(K::offering));  // the next period
  rig.pasteboard->refuse = true;
  // A refused clipboard is reported twice: as text to the caller and as a failed state on the
  // offer. The two refusals after it, an id that is not offered and an action the offer does not
  // know, are answered with text alone.
  EXPECT_EQ(rig.act({A::copyCode, "id-ex", false, {}}), "macOS refused the clipboard");
  EXPECT_EQ(rig.offer()->state, CodeOffer::State::failed(CodeOfferProblem::copyFailed));
  EXPECT_EQ(rig.act({A::copyCode, "nope", false, {}}), "that code is not on offer");
  EXPECT_EQ(rig.act({A::other, {}, false, "allow"}), "a code offer has no allow");
  EXPECT_EQ(rig.act({A::openSettings, {}, false, {}}), std::nullopt);
  EXPECT_EQ(rig.opened, 1);
  EXPECT_TRUE(rig.logged("Halvo Codes: opened Privacy & Security > Accessibility for Halvo"));
  // Settings that did not come up are never logged as opened.
  rig.lines.clear();
  rig.settingsRefusal = "no settings program of this desktop is installed";
  EXPECT_EQ(rig.act({A::openSettings, {}, false, {}}), "no settings program of this desktop is installed");
  EXPECT_FALSE(rig.logged("Halvo Codes: opened Privacy & Security > Accessibility for Halvo"));
  EXPECT_TRUE(rig.logged("Halvo Codes: Accessibility settings not opened (no settings program of this desktop is installed)"));
  rig.act({A::dismiss, {}, false, {}});
  EXPECT_EQ(rig.fill("id-ex"), "the code offer already left");
}

// Each cause ends an offer that is already up, and the log must give the matching reason. Causes
// that change what the engine reads need a 1.5 s step to reach the next poll; a new front app,
// stop and Not now act at once.
TEST(CodeOfferEngine, EachWithdrawReason) {
  struct Case {
    const char* reason;
    std::function<void(OfferRig&)> cause;
  };
  const std::vector<Case> cases = {
      {"the offer stopped", [](OfferRig& r) { r.engine->stop(); }},
      {"the browser left the front", [](OfferRig& r) { r.frontHandler("/usr/bin/xterm", 77); }},
      {"the browser left the front", [](OfferRig& r) { r.frontHandler("/opt/google/chrome/chrome", 4343); }},
      {"the offer is off", [](OfferRig& r) { r.prefs.offers = false; r.timers.advance(1.5); }},
      {"the offer is off", [](OfferRig& r) { r.lookup->saved.clear(); r.timers.advance(1.5); }},
      {"the page is not a web page", [](OfferRig& r) { r.reader->address = "about:blank"; r.timers.advance(1.5); }},
      {"no page in front", [](OfferRig& r) { r.reader->answer = BrowserAddressReading::nothing(); r.timers.advance(1.5); }},
      {"the page has no site", [](OfferRig& r) { r.reader->address = "http://127.0.0.1/2fa"; r.timers.advance(1.5); }},
      {"a login offer has this page", [](OfferRig& r) { r.loginHeld.insert("example.com"); r.timers.advance(1.5); }},
      {"the page changed", [](OfferRig& r) { r.reader->address = "https://example.com/other"; r.timers.advance(1.5); }},
      {"Not now", [](OfferRig& r) { r.act({A::later, {}, false, {}}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    OfferRig rig;
    rig.engine->start();
    ASSERT_TRUE(rig.offer());
    c.cause(rig);
    // Another process of the browser and another page of the site are offered afresh.
    const std::string why = c.reason;
    if (why != "the browser left the front" && why != "the page changed") {
      EXPECT_FALSE(rig.offer());
    }
    // One end is expected even where a fresh offer follows, so the old offer is closed before its
    // successor counts as new.
    EXPECT_EQ(rig.ends, 1);
    bool found = false;
    for (const auto& l : rig.lines)
      found = found || (l.starts_with("Halvo Codes: offer withdrawn (") && l.ends_with(std::string(", ") + c.reason + ")"));
    EXPECT_TRUE(found);
  }
  // A failed reading keeps the offer.
  OfferRig rig;
  rig.engine->start();
  // A failure means the page could not be read, which says nothing about whether it is still
  // there. Reading nothing, in the table above, means there is no page and does end the offer.
  rig.reader->answer = BrowserAddressReading::failure(-1712);
  rig.timers.advance(1.5);
  EXPECT_TRUE(rig.offer());
  EXPECT_EQ(rig.ends, 0);
}

TEST(CodeOfferEngine, StatusAndPollingFollowTheFrontApp) {
  OfferRig rig;
  rig.program = "/usr/bin/xterm";
  rig.engine->start();
  // Starting twice must not set up a second round of polling. With no browser in front there
  // should be no timer at all, which the pending count of 0 confirms.
  rig.engine->start();
  EXPECT_EQ(rig.engine->status().kind, CodeOfferEngine::Status::Kind::idle);
  EXPECT_EQ(rig.timers.pending(), 0u);  // nothing polls without a browser
  rig.frontHandler("/opt/google/chrome/chrome", 4242);
  EXPECT_EQ(rig.engine->status(), (CodeOfferEngine::Status{CodeOfferEngine::Status::Kind::watching, "/opt/google/chrome/chrome"}));
  EXPECT_GE(rig.fields->prepared, 1);
  rig.prefs.offers = false;
  // Polling goes on while offers are switched off, and that is how the engine notices a changed
  // setting or an emptied list. Both withdraw an offer with the same reason, but the status tells
  // them apart.
  rig.timers.advance(1.5);
  EXPECT_EQ(rig.engine->status().kind, CodeOfferEngine::Status::Kind::switchedOff);
  rig.prefs.offers = true;
  rig.lookup->saved.clear();
  rig.timers.advance(1.5);
  EXPECT_EQ(rig.engine->status().kind, CodeOfferEngine::Status::Kind::noCodes);

  // Without accessibility the address alone must suggest a code step.
  OfferRig bare;
  bare.trusted = false;
  bare.engine->start();
  EXPECT_FALSE(bare.offer());  // the script reader reads nothing here
}

// This way of filling needs no offer and no started engine: it types into whatever field is
// focused in the given app. The outcome arrives through the callback, where an empty problem means
// the code was typed.
TEST(CodeOfferEngine, FillFromTheCodesScreen) {
  OfferRig rig(false);
  std::vector<std::optional<CodeOfferProblem>> answers;
  auto done = [&](std::optional<CodeOfferProblem> p) { answers.push_back(p); };
  rig.engine->fillFromCodesScreen("id-ex", std::string("/usr/bin/xterm"), 900, done);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], std::nullopt);
  EXPECT_TRUE(rig.logged("Halvo Codes: filled a code from the codes screen (/usr/bin/xterm, typed through Accessibility)"));
  rig.prefs.fills = false;
  // The fill setting applies here too, but there is no fallback to copying as there is on an
  // offer. Without a program name the log says no app in its place.
  rig.engine->fillFromCodesScreen("id-ex", std::nullopt, 900, done);
  EXPECT_TRUE(answers.back().has_value());
  EXPECT_TRUE(rig.logged("Halvo Codes: fill skipped (Fill in is switched off in Settings, no app, from the codes screen)"));
  rig.prefs.fills = true;
  rig.fields->field.reset();
  rig.engine->fillFromCodesScreen("id-ex", std::string("x"), 900, done);
  EXPECT_TRUE(rig.logged("Halvo Codes: fill stopped (no text field focused in the app in front, x, from the codes screen)"));
  // Under a second left: the next code is typed.
  rig.fields = std::make_shared<FakeFields>();
  OfferRig late(false);
  // Half a second is left in the period, so the one-second limit applies here as it does on an
  // offer. 29.5 s and 0.56 s give 30.06 s, just past the renewal at 30.05 s.
  late.timers.advance(29.5);
  late.engine->fillFromCodesScreen("id-ex", std::string("x"), 900, done);
  EXPECT_TRUE(late.typer->typed.empty());
  late.timers.advance(0.56);
  ASSERT_EQ(late.typer->typed.size(), 1u);
  EXPECT_EQ(late.typer->typed[0], late.lookup->code("id-ex", late.timers.now)->digits);
}

}  // namespace
}  // namespace halvo
