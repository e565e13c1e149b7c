// What the person does on the codes sync screens, over a hand-set sync and the codes
// lock's owner check: the steps' routes, the guards while busy, the delays on the manual
// clock, Touch ID in front of removal and new keys, and the failure buttons.
#include <gtest/gtest.h>

#include <cctype>

#include "codes/CodesSyncScreenModel.hpp"
#include "codes/CodesSyncText.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "codes/tests/CodesSyncFake.hpp"
#include "vault/RecoveryKey.hpp"

namespace halvo {
namespace {

using P = CodesSyncPane::Case;
using RouteCase = CodesSyncRoute::Case;
using A = CodesSyncAction;
using Calls = std::vector<std::string>;

using testing::syncEngineFailure;
using testing::syncRequest;
using testing::syncRoute;

// The turnOnKey and recoveryKey routes carry the key they show, so an expected route has to hold
// the same groups.
CodesSyncRoute keyRoute(RouteCase kind, std::vector<std::string> groups) {
  CodesSyncRoute r = syncRoute(kind);
  r.key = CodesRecoveryKey{std::move(groups)};
  return r;
}
// Puts a hyphen between groups but not in front of the first: {"ABCD", "EFGH"} becomes
// "ABCD-EFGH".
std::string joined(const std::vector<std::string>& groups) {
  std::string out;
  for (const auto& g : groups) out += (out.empty() ? "" : "-") + g;
  return out;
}

// Puts a CodesSyncModel over a fake sync and the fixture's codes model. Tests set the fake's
// answers, failures and step time, act on the screen, then compare its route, its problem and the
// calls the fake recorded in order. The owner check, pasteboard and log lines come from
// CodesModelFixture.
class CodesSyncActionsTest : public testing::CodesModelFixture {
 protected:
  // The fake gets the fixture's loop, so a stepTime set on it passes with advance() and not in
  // real time.
  std::shared_ptr<testing::FakeCodesSync> sync = std::make_shared<testing::FakeCodesSync>(loop);
  std::vector<std::string> copiedPlain;
  int accountPages = 0;
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> revealed;
  std::shared_ptr<CodesSyncModel> screen;

  void SetUp() override {
    // These seams record what would otherwise leave the process, so no test opens a page or
    // reveals a folder.
    model->seams.system.open = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    model->seams.system.downloadPage = [] { return std::string("https://halvo.example/download"); };
    model->seams.system.reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); };
    model->seams.system.codesFolder = [] { return std::filesystem::path("/data/Halvo/Codes"); };
    model->seams.accountPage = [this] { ++accountPages; };
    CodesSyncModel::Seams s;
    s.present = [] { return true; };
    s.copyPlain = [this](const std::string& text) { copiedPlain.push_back(text); };
    screen = CodesSyncModel::make(sync, model, s);
  }
  // Starts the step and drains the loop, so the step has ended on return as long as stepTime is
  // unset. Tests that look at the busy state call screen->perform() themselves and then move the
  // clock.
  void perform(CodesSyncModel::Step step) {
    screen->perform(std::nullopt, std::move(step));
    idle();
  }
  void enrolling() {
    // The enrollment's id is 32 times 'e'; the test for differing words hashes the same id to
    // build the failure it expects.
    sync->stateValue = {CodesEnrollment{std::string(32, 'e'), CodesEnrollment::Step::revealed, {"a", "b"}, 0}};
  }
  static CodesDevice device(std::string id, bool thisMac) { return {std::move(id), "Another device", thisMac, {}}; }
  // A well-formed key's text, and one with the version bits set.
  static std::string typedKey() {
    // Fixed bytes give the same text on each call, so a test can compare it with what reached the
    // sync.
    return joined(RecoveryKey::fromSecret(platform::Bytes(16, 0x5a))->groups());
  }
  // Only the one symbol is changed and the rest of the key stays as generated, yet the check is
  // expected to answer "newer" and not "typo".
  static std::string newerKey() {
    auto groups = RecoveryKey::fromSecret(platform::Bytes(16, 0))->groups();
    // Six groups of four symbols come first, so index 1 of the seventh group is symbol 6 × 4 + 2 =
    // 26. At five bits a symbol, the secret's 128 bits fill 25 symbols and three bits of this one,
    // which leaves its two low bits; '1' sets the lowest.
    groups[6][1] = '1';  // the 26th symbol's last bits are the version
    return joined(groups);
  }
};

TEST_F(CodesSyncActionsTest, TurningOnLeadsWhereTheSyncBegan) {
  using C = CodesTurnOnStart::Case;
  const std::vector<std::pair<CodesTurnOnStart, std::optional<CodesSyncRoute>>> cases{
      {{C::turnedBackOnHere, {}}, std::nullopt},
      {{C::joinsAccountVault, {}}, syncRoute(RouteCase::bringCodes)},
      {{C::newKey, {"ABCD", "EFGH"}}, keyRoute(RouteCase::turnOnKey, {"ABCD", "EFGH"})},
  };
  for (const auto& [start, route] : cases) {
    // Each case starts from the introduction, so the case that expects no route shows that
    // turnOn() cleared it.
    screen->setRoute(syncRoute(RouteCase::intro));
    sync->turnOnAnswer = start;
    perform(screen->turnOn());
    EXPECT_EQ(screen->route(), route);
    EXPECT_EQ(screen->problem.peek(), std::nullopt);
  }
  // A refusal keeps the route and shows.
  const auto refused = CodesSyncFailure::fromEngine(syncEngineFailure(62, "turn on refused"));
  sync->fails.emplace("turnOn", refused);
  screen->setRoute(syncRoute(RouteCase::intro));
  perform(screen->turnOn());
  // Unlike the three answers above, a failure must leave the person on the pane where they pressed
  // the button, with the reason next to it.
  EXPECT_EQ(screen->route(), syncRoute(RouteCase::intro));
  EXPECT_EQ(screen->problem.peek(), refused);
}

TEST_F(CodesSyncActionsTest, FinishingTurnOnShowsTheCountUnlessThePersonLeft) {
  addItem("a", "GitHub");
  addItem("b", "Mail");
  perform(screen->finishTurnOn());
  CodesSyncRoute on = syncRoute(RouteCase::syncOn);
  // The count comes from the codes held on this Mac, here the two items added above.
  on.codes = 2;
  EXPECT_EQ(screen->route(), on);
  // Left the progress pane: no sync-on pane, and the flag goes.
  screen->setRoute(std::nullopt);
  // The flag close() sets on the progress pane. The step still runs to its end; the flag only
  // keeps its result from opening a pane, and it is used up by that one run.
  screen->leftStages = true;
  perform(screen->finishTurnOn());
  EXPECT_EQ(screen->route(), std::nullopt);
  EXPECT_FALSE(screen->leftStages.peek());
  // The account got a vault meanwhile: bring the codes in, nothing shown as failed.
  sync->fails.emplace("finishTurnOn", CodesSyncFailure{CodesSyncFailure::VaultExists{}});
  // This outcome overrides the flag: even a person who left is taken to bringCodes, because
  // turning on cannot end without that choice.
  screen->leftStages = true;
  perform(screen->finishTurnOn());
  EXPECT_EQ(screen->route(), syncRoute(RouteCase::bringCodes));
  EXPECT_EQ(screen->problem.peek(), std::nullopt);
  EXPECT_FALSE(screen->busy.peek());
  EXPECT_FALSE(screen->leftStages.peek());
}

TEST_F(CodesSyncActionsTest, RefreshTurnsBackOnWhereTurnedOffHereElseShowsTheIntro) {
  // A step that takes a second keeps the screen busy until advance(1), which gives refresh() a
  // running step to meet.
  sync->stepTime = std::chrono::seconds(1);
  screen->perform(std::nullopt, screen->turnOff());
  ASSERT_TRUE(screen->busy.peek());
  // Never on here: the introduction, even while busy.
  screen->refresh();
  EXPECT_EQ(screen->route(), syncRoute(RouteCase::intro));
  // Turned off here: nothing while busy, turning on once it is not.
  sync->offHere = true;
  screen->refresh();
  // Finishes turnOff. Had the refresh been queued instead of dropped, a turnOn would appear in the
  // calls after it.
  advance(1);
  EXPECT_EQ(sync->calls, (Calls{"turnOff"}));
  sync->turnOnAnswer = {CodesTurnOnStart::Case::turnedBackOnHere, {}};
  screen->refresh();
  advance(1);
  EXPECT_EQ(sync->calls, (Calls{"turnOff", "turnOn"}));
  // The introduction set by the first refresh is gone, since turnedBackOnHere leads to no route.
  EXPECT_EQ(screen->route(), std::nullopt);
}

TEST_F(CodesSyncActionsTest, ClosingLeavesEachPaneItsOwnWay) {
  // The progress pane: the route stays, only the flag is set.
  sync->stateValue = {CodesTurnOnProgress{}};
  screen->setRoute(syncRoute(RouteCase::intro));
  screen->close();
  EXPECT_TRUE(screen->leftStages.peek());
  EXPECT_EQ(screen->route(), syncRoute(RouteCase::intro));
  // The route is still the introduction, so it is the flag that makes pane() come back empty while
  // the turn-on goes on.
  EXPECT_EQ(screen->pane(), std::nullopt);
  // The turn-on key is dropped, and so is the recovery's new key.
  screen->setRoute(keyRoute(RouteCase::turnOnKey, {"ABCD"}));
  // The sync is still in its turn-on progress here, but with the key route set, close() cancels
  // the turn-on and drops the route.
  screen->close();
  EXPECT_EQ(screen->route(), std::nullopt);
  sync->stateValue = {CodesRecoveryProgress{}};
  screen->setRoute(keyRoute(RouteCase::recoveryKey, {"ABCD"}));
  screen->close();
  EXPECT_EQ(screen->route(), std::nullopt);
  // There is no idle() before this check, so close() has to reach the sync before it returns.
  EXPECT_EQ(sync->calls, (Calls{"cancelTurnOn", "cancelRecovery"}));
  // Anything else only goes back.
  sync->stateValue = {CodesSyncState::Off{}};
  screen->setRoute(syncRoute(RouteCase::resetAsk));
  screen->close();
  EXPECT_EQ(screen->route(), std::nullopt);
  // Still the two cancels from above: leaving the reset question sends nothing.
  EXPECT_EQ(sync->calls.size(), 2u);
}

TEST_F(CodesSyncActionsTest, ATypedKeyIsCheckedHereBeforeAnythingIsSent) {
  struct Case {
    std::string typed;
    std::optional<CodesSyncFailure> shown;
  };
  const std::vector<Case> cases{
      {"ABCD-EFGH", CodesSyncFailure{CodesSyncFailure::RecoveryKeyTypo{}}},
      {newerKey(), CodesSyncFailure{CodesSyncFailure::RecoveryKeyNewer{}}},
  };
  for (const auto& c : cases) {
    // Lines and problem are cleared for each case, or the first case's failure would still be
    // there when the second expects none at 0.5 s.
    lines.clear();
    screen->problem = std::nullopt;
    screen->typedKey = c.typed;
    screen->enterRecoveryKey();
    // Busy is set at the press, although the verdict shows only later, after more than 0.5 s and
    // by 0.7 s.
    EXPECT_TRUE(screen->busy.peek());
    advance(0.5);
    // Falls within the first check's delay. The single log line expected below shows that it
    // started no second check.
    screen->enterRecoveryKey();  // a second press meanwhile does nothing
    EXPECT_EQ(screen->problem.peek(), std::nullopt);
    advance(0.2);
    EXPECT_FALSE(screen->busy.peek());
    EXPECT_EQ(screen->problem.peek(), c.shown);
    EXPECT_EQ(lines, Calls{c.shown->logLine()});
  }
  // Both keys failed the local check, so neither reached the sync.
  EXPECT_TRUE(sync->calls.empty());
  // A well-formed key goes as typed then; later edits do not reach the step.
  sync->stepTime = std::chrono::seconds(1);
  const std::string typed = typedKey();
  screen->setRoute(syncRoute(RouteCase::recoveryEntry));
  screen->typedKey = typed;
  screen->enterRecoveryKey();
  // The step must keep the text as it was at the press. If it read the field when it ran, the call
  // would end in "X".
  screen->typedKey = typed + "X";
  // One second is the fake's step time alone, so a well-formed key goes out without the delay a
  // rejected one gets.
  advance(1);
  EXPECT_EQ(sync->calls, Calls{"recover " + typed});
  // The field is emptied once the recovery succeeds, even though its text was edited after the
  // press.
  EXPECT_EQ(screen->typedKey.peek(), "");
  EXPECT_EQ(screen->route(), keyRoute(RouteCase::recoveryKey, sync->recoverGroups));
  // The check reads the key through its normal form: lower case, blanks, O for 0.
  std::string loose;
  // Rewrites the key as a person might type it: "A0-B" becomes "ao b". It must still count as well
  // formed.
  for (char c : typed) loose += c == '-' ? ' ' : c == '0' ? 'o' : static_cast<char>(std::tolower(c));
  EXPECT_EQ(CodesSyncModel::checkTypedRecoveryKey(loose), CodesSyncModel::TypedKey::wellFormed) << loose;
  // Replaces the last symbol and keeps the length, so it is the '#' that makes this a typo.
  EXPECT_EQ(CodesSyncModel::checkTypedRecoveryKey(typed.substr(0, typed.size() - 1) + "#"),
            CodesSyncModel::TypedKey::typo);
}

TEST_F(CodesSyncActionsTest, TheApprovedNameShowsForItsOwnTime) {
  perform(screen->approve(syncRequest(std::string(32, '1'), "Air")));
  EXPECT_EQ(screen->approvedName.peek(), "Air");
  advance(1.0);
  perform(screen->approve(syncRequest(std::string(32, '2'), "Mini")));
  // Now 2.2 s after "Air" and 1.2 s after "Mini". The timer started for "Air" may clear only its
  // own name; if it cleared whatever was shown, "Mini" would vanish early. The next second takes
  // "Mini" to 2.2 s, past its own time.
  advance(1.2);  // the first timer finds another name
  EXPECT_EQ(screen->approvedName.peek(), "Mini");
  advance(1.0);
  EXPECT_EQ(screen->approvedName.peek(), std::nullopt);
  EXPECT_EQ(sync->calls, (Calls{"approve " + std::string(32, '1'), "approve " + std::string(32, '2')}));
  // A refused approval names nobody.
  sync->fails.emplace("approve", CodesSyncFailure::fromEngine(syncEngineFailure(62)));
  perform(screen->approve(syncRequest(std::string(32, '3'), "Pro")));
  // The name is shown only after the sync accepted the approval, so a refused one must not look
  // approved.
  EXPECT_EQ(screen->approvedName.peek(), std::nullopt);
}

TEST_F(CodesSyncActionsTest, DenyingAfterComparingTheWordsIsLoggedAsAMismatch) {
  using S = CodesApprovalRequest::Step;
  const std::string id(32, 'c');
  // Denying from the list says nothing about the words, so no line is logged.
  screen->deny(syncRequest(id, "Air", S::listed));
  idle();
  EXPECT_TRUE(lines.empty());
  screen->deny(syncRequest(id, "Air", S::compared));
  idle();
  // The line carries a hash of the request's id, not the id itself.
  const CodesSyncFailure mismatch{CodesSyncFailure::WordsMismatchOnTrusted{codesSyncLogHash(id)}};
  EXPECT_EQ(lines, Calls{mismatch.logLine()});
  EXPECT_EQ(screen->problem.peek(), std::nullopt);  // logged, not shown
  // Both denials send the same call; the step changes only what is logged.
  EXPECT_EQ(sync->calls, (Calls{"deny " + id, "deny " + id}));
}

TEST_F(CodesSyncActionsTest, WordsThatDifferAbandonTheEnrollment) {
  // Without an enrollment there is no id to report and nothing to cancel, so the press must have
  // no effect.
  screen->wordsDiffer();  // not enrolling: nothing
  idle();
  EXPECT_TRUE(sync->calls.empty());
  EXPECT_EQ(screen->problem.peek(), std::nullopt);
  enrolling();
  screen->wordsDiffer();
  idle();
  const CodesSyncFailure mismatch{CodesSyncFailure::WordsMismatchOnNew{codesSyncLogHash(std::string(32, 'e'))}};
  EXPECT_EQ(sync->calls, Calls{"cancelEnrollment"});
  // On the Mac that asks to join, the mismatch is shown as well as logged; on the approving Mac it
  // is only logged.
  EXPECT_EQ(screen->problem.peek(), mismatch);
  EXPECT_EQ(lines, Calls{mismatch.logLine()});
  // The recovery key instead: the enrollment goes too, and the typed text.
  screen->typedKey = "AB";
  // Leaves the enrollment by choice, so the same cancel is sent but no new mismatch is expected.
  screen->useRecoveryKeyInstead();
  idle();
  EXPECT_EQ(sync->calls, (Calls{"cancelEnrollment", "cancelEnrollment"}));
  EXPECT_EQ(screen->route(), syncRoute(RouteCase::recoveryWhy));
  EXPECT_EQ(screen->typedKey.peek(), "");
  EXPECT_EQ(screen->pane()->kind, P::recoveryWhy);
}

TEST_F(CodesSyncActionsTest, RemovingAMacWaitsForTouchIDAndARefusalSendsNothing) {
  const std::string other(32, 'b');
  screen->removeMac(device(std::string(32, 'a'), true));  // this Mac: nothing, nothing asked
  idle();
  // No reason was recorded, so this Mac is turned away before the owner check and no prompt comes
  // up.
  EXPECT_TRUE(owner.reasons().empty());
  // Refused: the failure shows with its line, and nothing goes to the sync.
  owner.script({platform::OwnerCheck::Outcome::wrongPassword, 0, {}});
  screen->removeMac(device(other, false));
  idle();
  EXPECT_EQ(owner.reasons(), Calls{"remove a Mac from your 2FA codes"});
  // A wrongPassword outcome reaches the person as "LAError -1".
  const CodesSyncFailure refused{CodesSyncFailure::TouchIDRefused{"LAError -1"}};
  EXPECT_EQ(screen->problem.peek(), refused);
  // Searches the lines instead of comparing them all, so other lines may be logged around this
  // one.
  EXPECT_NE(std::find(lines.begin(), lines.end(), refused.logLine()), lines.end());
  EXPECT_FALSE(screen->busy.peek());
  // Cancelled: nothing at all.
  owner.script(platform::OwnerCheck::cancelled());
  // Cleared by hand, so the check below speaks for the cancelled prompt and not for the refusal
  // before it.
  screen->problem = std::nullopt;
  screen->removeMac(device(other, false));
  idle();
  EXPECT_EQ(screen->problem.peek(), std::nullopt);
  EXPECT_TRUE(sync->calls.empty());
  // Not busy while the prompt is up; the removal runs once allowed.
  screen->removeMac(device(other, false));
  // No answer is scripted this time, so the prompt stays open until owner.answer() and the state
  // in between can be checked.
  idle();
  EXPECT_FALSE(screen->busy.peek());
  ASSERT_TRUE(owner.answer(platform::OwnerCheck::allowed()));
  idle();
  EXPECT_EQ(sync->calls, Calls{"removeDevice " + other});
}

TEST_F(CodesSyncActionsTest, ANewRecoveryKeyIsMadeBehindTouchIDAndThenUsed) {
  // As if an earlier new key had been put to use. Asking for another must drop that mark, even
  // when the prompt is then cancelled.
  screen->newKeyInUse = true;
  owner.script(platform::OwnerCheck::cancelled());
  screen->makeNewRecoveryKey();
  idle();
  EXPECT_FALSE(screen->newKeyInUse.peek());
  EXPECT_EQ(screen->newKey.peek(), std::nullopt);
  EXPECT_EQ(owner.reasons(), Calls{"make a new recovery key"});
  owner.script(platform::OwnerCheck::allowed());
  screen->makeNewRecoveryKey();
  idle();
  // Making the key only shows it; it replaces the old one when useNewRecoveryKey() succeeds.
  EXPECT_EQ(screen->newKey.peek(), CodesRecoveryKey{sync->newKeyGroups});
  // Written down, it is used; a refusal keeps it.
  sync->fails.emplace("useNewRecoveryKey", CodesSyncFailure::fromEngine(syncEngineFailure(62)));
  perform(screen->useNewRecoveryKey());
  // The person may already have written this key down, so a failed attempt must keep it for
  // another try.
  EXPECT_EQ(screen->newKey.peek(), CodesRecoveryKey{sync->newKeyGroups});
  // The fake finds its failures by call name, so this one is removed before the second attempt.
  sync->fails.clear();
  perform(screen->useNewRecoveryKey());
  EXPECT_EQ(screen->newKey.peek(), std::nullopt);
  EXPECT_TRUE(screen->newKeyInUse.peek());
  // The key goes to the pasteboard concealed, for the codes.
  EXPECT_TRUE(screen->copyKey(CodesRecoveryKey{{"ABCD", "EFGH"}}));
  ASSERT_EQ(pasteboard->copies.size(), 1u);
  EXPECT_EQ(pasteboard->copies[0].area, "Codes");
}

TEST_F(CodesSyncActionsTest, StartingAgainGoesByTheFailuresRow) {
  const auto saved = CodesSyncFailure::fromEngine(syncEngineFailure(65, "pending step unreadable"));
  // Code 65 has a row for a saved step, and the code goes along with the call, as "startAgain 65".
  screen->startAgainAfter(saved);
  idle();
  // Code 69 stands for a turn-on that stopped, so starting again means turning on again.
  screen->startAgainAfter(CodesSyncFailure::fromEngine(syncEngineFailure(69, "turn on stopped")));
  idle();
  screen->startAgainAfter(CodesSyncFailure::unexpected("w", "y"));  // no row: ask to join
  idle();
  EXPECT_EQ(sync->calls, (Calls{"startAgain 65", "turnOn", "startEnrollment"}));
  // While busy the saved step and the turn-on wait; asking to join refuses too.
  sync->calls.clear();
  sync->stepTime = std::chrono::seconds(1);
  screen->perform(std::nullopt, screen->turnOff());
  screen->startAgainAfter(saved);
  screen->askToJoin();
  // Lets turnOff finish. A request that had been queued while busy, not refused, would show up
  // after it in the calls.
  advance(1);
  EXPECT_EQ(sync->calls, Calls{"turnOff"});
}

TEST_F(CodesSyncActionsTest, FailureButtonsThatMoveTheScreen) {
  const auto shown = CodesSyncFailure::unexpected("w", "y");
  const std::vector<std::pair<A, std::optional<CodesSyncRoute>>> cases{
      {A::resetByEmail, syncRoute(RouteCase::resetAsk)},   {A::continueRecovery, syncRoute(RouteCase::recoveryEntry)},
      {A::review, syncRoute(RouteCase::setAside)},         {A::bringCodesIn, syncRoute(RouteCase::bringCodes)},
      {A::cancel, std::nullopt},                         {A::useRecoveryKey, syncRoute(RouteCase::recoveryWhy)},
      {A::showNewKey, syncRoute(RouteCase::recoveryEntry)},
  };
  for (const auto& [action, route] : cases) {
    // The introduction is not the target of any case here, so each expected route has to come from
    // the button.
    screen->setRoute(syncRoute(RouteCase::intro));
    screen->problem = shown;
    screen->typedKey = "typo";
    screen->run(action, shown);
    idle();
    EXPECT_EQ(screen->route(), route) << title(action);
    EXPECT_EQ(screen->problem.peek(), std::nullopt) << title(action);
  }
  // Checked once after the loop, so it speaks for the last case, showNewKey.
  EXPECT_EQ(screen->typedKey.peek(), "");
  // Edit and try again only clear the problem.
  screen->setRoute(syncRoute(RouteCase::intro));
  for (auto action : {A::edit, A::tryAgain}) {
    screen->problem = shown;
    // Followed by no idle(): these two buttons take effect before run() returns.
    screen->run(action, shown);
    EXPECT_EQ(screen->problem.peek(), std::nullopt);
    EXPECT_EQ(screen->route(), syncRoute(RouteCase::intro));
  }
  EXPECT_TRUE(sync->calls.empty());
  // The same button opens and closes the details, so pressing it twice ends where it began.
  screen->run(A::showDetails, shown);
  EXPECT_TRUE(screen->detailsOpen.peek());
  screen->run(A::showDetails, shown);
  EXPECT_FALSE(screen->detailsOpen.peek());
}

TEST_F(CodesSyncActionsTest, FailureButtonsThatRunSteps) {
  const auto shown = CodesSyncFailure::unexpected("w", "y");
  const std::vector<std::pair<A, Calls>> cases{
      {A::sendLinkAgain, {"resendConfirmation"}},
      {A::setUpAgain, {"setUpAgain"}},
      {A::setUpThisMacAgain, {"setUpAgain"}},
      {A::setUpAgainFromThisMac, {"setUpAgain"}},
      {A::approveFromAnotherMac, {"setUpAgain", "startEnrollment"}},
      {A::askAgain, {"startEnrollment"}},
      {A::deleteDamagedCode, {"deleteDamagedCodes"}},
      {A::cancelReset, {"cancelReset"}},
      {A::tryNow, {"poke"}},
  };
  for (const auto& [action, calls] : cases) {
    // Cleared for each action, so the comparison covers one button's calls and their order, as
    // with setUpAgain before startEnrollment.
    sync->calls.clear();
    screen->run(action, shown);
    idle();
    EXPECT_EQ(sync->calls, calls) << title(action);
  }
  // Set up again failing asks nobody to join.
  sync->calls.clear();
  sync->fails.emplace("setUpAgain", CodesSyncFailure::fromEngine(syncEngineFailure(62)));
  screen->run(A::approveFromAnotherMac, shown);
  idle();
  // The second call depends on the first succeeding, so a failed setUpAgain must not be followed
  // by startEnrollment.
  EXPECT_EQ(sync->calls, Calls{"setUpAgain"});
  // Deny answers the first request the sync lists, closed or not; none listed, nothing.
  sync->calls.clear();
  sync->requestList = {syncRequest(std::string(32, '1'), "Air"), syncRequest(std::string(32, '2'), "Mini")};
  // Closing a request only hides it on the screen. The first one is closed here, and Deny must
  // still go to it and not to "Mini".
  screen->closed.modify([](auto& shut) { shut.insert(std::string(32, '1')); });
  screen->run(A::deny, shown);
  idle();
  sync->requestList.clear();
  screen->run(A::deny, shown);
  idle();
  // The one call is from the first press; with the list empty, the second press adds none.
  EXPECT_EQ(sync->calls, Calls{"deny " + std::string(32, '1')});
}

TEST_F(CodesSyncActionsTest, FailureButtonsThatReachOutside) {
  const auto shown = CodesSyncFailure::unexpected("w", "y");
  // The report is copied once per press, with one line each time.
  screen->run(A::copyDiagnostics, shown);
  screen->run(A::copyDiagnostics, shown);
  EXPECT_EQ(copiedPlain, (Calls{sync->report, sync->report}));
  // The mark stays set after the second press, which copies again instead of switching it off.
  EXPECT_TRUE(screen->copiedDiagnostics.peek());
  EXPECT_EQ(lines, (Calls{"Halvo Codes: diagnostics copied (hashes and counts only)",
                          "Halvo Codes: diagnostics copied (hashes and counts only)"}));
  screen->run(A::update, shown);
  screen->run(A::openDownloadPage, shown);
  // Both buttons take the address from the downloadPage seam, so they open the same page.
  EXPECT_EQ(opened, (Calls{"https://halvo.example/download", "https://halvo.example/download"}));
  screen->run(A::showTheFile, shown);
  // What is revealed is the codes folder, not a single file in it.
  EXPECT_EQ(revealed, std::vector<std::filesystem::path>{"/data/Halvo/Codes"});
  screen->run(A::signIn, shown);
  screen->run(A::switchAccount, shown);
  EXPECT_EQ(accountPages, 2);
  screen->run(A::chooseAnotherFile, shown);
  EXPECT_TRUE(model->route().isImporting(CodesModel::ImportStep::Kind::choose));
  // None of these buttons may start a sync step; they go through the seams, the plain copy or the
  // codes model's route.
  EXPECT_TRUE(sync->calls.empty());
}

TEST_F(CodesSyncActionsTest, AResetLinkSentShowsWhereItWent) {
  sync->resetSentTo = "a•••@example.com";
  perform(screen->sendResetEmail());
  CodesSyncRoute sent = syncRoute(RouteCase::resetSent);
  // The address is shown as the sync returned it, already masked, so the screen never needs the
  // full one.
  sent.maskedEmail = "a•••@example.com";
  EXPECT_EQ(screen->route(), sent);
  // Already pending: the route stays.
  screen->setRoute(syncRoute(RouteCase::resetAsk));
  // With no address returned there is nowhere to point the person to, so sendResetEmail() must not
  // open resetSent.
  sync->resetSentTo.reset();
  sync->reset = {};
  perform(screen->sendResetEmail());
  EXPECT_EQ(screen->route(), syncRoute(RouteCase::resetAsk));
}

}  // namespace
}  // namespace halvo
