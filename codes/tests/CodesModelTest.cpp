/*
 * Covers the model's own state: which phase it is in, copying codes and waiting for the next one,
 * removal from this Mac, import batches, and moving between routes. Vault, lock, clipboard and
 * owner check are fakes that a test sets up first, and advance(seconds) moves the loop's time, so
 * limits can be checked to a hundredth of a second. Lines written through the log seam are
 * collected in `lines` and compared word for word. Several tests reuse one model for a series of
 * cases, so the order of their steps matters.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "codes/CodesMath.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "platform/Observation.hpp"

using namespace halvo;
using namespace halvo::testing;
using platform::OwnerCheck;

namespace {

using K = CodesModel::Phase::Kind;
using State = CodesVaultState::Kind;

// Adds nothing to the base: the codes start out locked and the model is on the list.
struct CodesModelState : CodesModelFixture {};

TEST_F(CodesModelState, StartsOnTheListWithNothingSet) {
  EXPECT_EQ(model->route(), CodesModel::Route::list());
  EXPECT_EQ(model->query.peek(), "");
  EXPECT_FALSE(model->busy.peek());
  EXPECT_FALSE(model->problem.peek());
  EXPECT_EQ(model->scanRun, 0);
  EXPECT_EQ(model->foundMark, CodesScanMark::none());
  EXPECT_TRUE(model->passedOver.empty());
}

// The vault's state comes first, and only a ready vault lets the lock decide between hidden and
// codes. The table ends on ready because the checks after it need that state.
TEST_F(CodesModelState, PhaseFollowsTheVaultAndTheLock) {
  EXPECT_EQ(makeModel(nullptr)->phase().kind, K::noVault);
  const CodesFailure locked = CodesFailure::of(CodesFailure::Kind::keychainLocked);
  const std::vector<std::pair<CodesVaultState, CodesModel::Phase>> cases = {
      {{State::unavailable, locked}, {K::unavailable, locked}},
      {{State::notSetUp, std::nullopt}, {K::notSetUp, std::nullopt}},
      {{State::loading, std::nullopt}, {K::opening, std::nullopt}},
      {{State::ready, std::nullopt}, {K::hidden, std::nullopt}},
  };
  for (const auto& [state, phase] : cases) {
    vault->vaultState = state;
    EXPECT_EQ(model->phase(), phase);
  }
  asks = false;
  EXPECT_EQ(model->phase().kind, K::codes);  // not asking: shown though never unlocked
  asks = true;
  unlocked();
  EXPECT_EQ(model->phase().kind, K::codes);
}

TEST_F(CodesModelState, VaultAndLockNoticesReachTheModelsObserversWhileItLives) {
  int told = 0;
  auto watch = model->changes().connect([&] { ++told; });
  bool redrawn = false;
  // Tracking notes what phase() reads and calls back when any of it changes. It is a second way to
  // hear of a change, beside the changes() signal, and the vault's notice has to reach both.
  auto tracking = platform::track([&] { (void)model->phase(); }, [&] { redrawn = true; });
  vault->emitChange();
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(redrawn);
  unlocked();
  // At least two, because unlocking may send more than one notice.
  EXPECT_GE(told, 2);
  // The watcher lets go first, since it is connected to a signal that belongs to the model.
  watch.reset();
  model.reset();
  vault->emitChange();  // the model is gone; its handlers do nothing
  lock->hide("the screen locked");
}

struct CodesModelCopying : CodesModelFixture {
  // Copying needs an item with a reading and codes that are not hidden, so both items get a
  // reading and the lock is opened. A test that wants a code to end soon sets that with endsIn().
  void SetUp() override {
    addItem("a1", "GitHub", "111111");
    addItem("b2", "Mail", "222222");
    unlocked();
  }
  std::vector<std::string> copied() const {
    std::vector<std::string> out;
    for (const auto& c : pasteboard->copies) out.push_back(c.secret);
    return out;
  }
};

TEST_F(CodesModelCopying, CopiesConcealedAndShowsCopiedForAMoment) {
  model->copyCode("a1");
  EXPECT_EQ(pasteboard->copies, (std::vector<MemoryCodesSecretPasteboard::Copy>{{"111111", "Codes"}}));
  EXPECT_EQ(model->copiedID.peek(), "a1");
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: copied item " + CodesMath::shortHash("a1") +
                                            " (concealed, this Mac only, clears in 60 s if still on the clipboard)"});
  // The mark lasts 1.7 s: still there after 1.69, gone a hundredth later.
  advance(1.69);
  EXPECT_EQ(model->copiedID.peek(), "a1");
  advance(0.01);
  EXPECT_EQ(model->copiedID.peek(), std::nullopt);
}

TEST_F(CodesModelCopying, WaitsForTheNextCodeOnlyWithinFiveSecondsOfTheEnd) {
  // The limit of 5 s is inclusive: 5.0 waits and 5.01 copies at once. With nothing left, or less
  // than nothing, the code has already ended and there is nothing to wait for, so it copies at
  // once too.
  const std::vector<std::pair<double, bool>> cases = {{5.0, true}, {5.01, false}, {0.0, false}, {-2.0, false}, {0.2, true}};
  for (const auto& [left, waits] : cases) {
    // Clears what the previous case left behind, so each case sees only its own copy and its own
    // wait.
    pasteboard->copies.clear();
    model->waiting = std::nullopt;
    endsIn("a1", left);
    model->copyCode("a1");
    EXPECT_EQ(model->waiting.peek().has_value(), waits) << left;
    EXPECT_EQ(pasteboard->copies.size(), waits ? 0u : 1u) << left;
  }
}

TEST_F(CodesModelCopying, AWaitCopiesTheCodeThatBeginsWhenTheOldOneEnds) {
  endsIn("a1", 3.0);
  const auto until = *vault->readings["a1"].validUntil;
  model->copyCode("a1");
  EXPECT_EQ(model->waiting.peek(), (CodesModel::Waiting{"a1", until}));
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: waiting 3.0 s to copy item " + CodesMath::shortHash("a1") +
                                            "'s next code (the current one ends first)"});
  advance(3.0);
  // The fake vault does not move on by itself, so the test puts in the new code once the old one
  // has ended. The copy takes 333333, the reading's current code, and neither the old 111111 nor
  // the following 444444.
  vault->readings["a1"] = CodesReading{"333333", "444444", until + std::chrono::seconds(30), 30};
  // The copy comes 0.05 s after the end and not right at it: nothing at 0.04, copied at 0.05.
  advance(0.04);
  EXPECT_TRUE(pasteboard->copies.empty());
  advance(0.01);
  EXPECT_EQ(copied(), std::vector<std::string>{"333333"});
  EXPECT_EQ(model->waiting.peek(), std::nullopt);
  EXPECT_EQ(model->copiedID.peek(), "a1");
}

TEST_F(CodesModelCopying, AnotherCopyCancelsAPendingWait) {
  endsIn("a1", 3.0);
  model->copyCode("a1");
  model->copyCode("b2");  // copied at once: the wait for a1 is over
  EXPECT_EQ(model->waiting.peek(), std::nullopt);
  // Well past the moment when a1's wait would have copied, so its absence shows that the wait was
  // really cancelled.
  advance(4);
  EXPECT_EQ(copied(), std::vector<std::string>{"222222"});

  endsIn("a1", 3.0);
  endsIn("b2", 2.0);
  model->copyCode("a1");
  model->copyCode("b2");  // b2 waits in its place
  EXPECT_EQ(model->waiting.peek()->id, "b2");
  advance(4);
  // b2 copies after its own 2 s. If a1's replaced wait were still running, 111111 would follow
  // about a second later, inside the 4 s.
  EXPECT_EQ(copied(), (std::vector<std::string>{"222222", "222222"}));
}

TEST_F(CodesModelCopying, AWaitEndsWithoutACopyWhenTheCodesWereHiddenMeanwhile) {
  endsIn("a1", 3.0);
  model->copyCode("a1");
  // Locking the screen hides the codes but not the timer, which still runs out. The model must
  // look at the lock again at that moment, or it would copy a code nobody is allowed to see.
  workspace.post(platform::SessionEvent::screenLocked);
  advance(4);
  EXPECT_TRUE(pasteboard->copies.empty());
  EXPECT_EQ(model->waiting.peek(), std::nullopt);
  EXPECT_EQ(model->copiedID.peek(), std::nullopt);
}

TEST_F(CodesModelCopying, TheCopiedMarkFollowsTheLatestCopy) {
  model->copyCode("a1");
  advance(1.0);
  model->copyCode("b2");
  // a1's mark was due to end at 1.7 s, and it is now 2.0 s. b2 was copied at 1.0 s, so its mark
  // ends at 2.7 s. The timer for a1 must check that the mark is still its own before clearing it.
  advance(1.0);  // a1's timer fired and left b2 alone
  EXPECT_EQ(model->copiedID.peek(), "b2");
  advance(0.69);
  EXPECT_EQ(model->copiedID.peek(), "b2");
  advance(0.01);
  EXPECT_EQ(model->copiedID.peek(), std::nullopt);
}

TEST_F(CodesModelCopying, NothingIsCopiedWhenHiddenUnknownDamagedOrUnread) {
  // "zz" does not exist, "c3" has a reading but is marked damaged, and "d4" has no reading. Damage
  // therefore wins over a code that could be copied. The problem is set through back(), so it has
  // to happen before d4 is added.
  vault->live.push_back(InMemoryCodesVault::item("c3", "Broken"));
  vault->live.back().problem = CodesItem::Problem::damaged;
  vault->readings["c3"] = CodesReading{"999999", std::nullopt, std::nullopt, std::nullopt};
  vault->live.push_back(InMemoryCodesVault::item("d4", "Unread"));
  for (const char* id : {"zz", "c3", "d4"}) model->copyCode(id);
  lock->hide("the screen locked");
  // Hiding the codes writes a line of its own, so the log is emptied after it and before the last
  // attempt.
  lines.clear();
  model->copyCode("a1");
  EXPECT_TRUE(pasteboard->copies.empty());
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(model->copiedID.peek(), std::nullopt);
}

TEST_F(CodesModelCopying, ARefusedPasteboardShowsCopyRefused) {
  pasteboard->outcome = CodesSecretPasteboard::Outcome::refused;
  model->copyCode("a1");
  EXPECT_EQ(model->problem.peek(), CodesFailure::of(CodesFailure::Kind::copyRefused));
  EXPECT_EQ(model->copiedID.peek(), std::nullopt);
  EXPECT_TRUE(lines.empty());
  pasteboard->outcome = CodesSecretPasteboard::Outcome::copied;
  // A copy that works also takes away the refusal still on screen.
  model->copyCode("a1");
  EXPECT_EQ(model->problem.peek(), std::nullopt);
}

TEST(CodesClearNote, NamesTheClearingChoice) {
  using C = CodesSecretPasteboard::ClearAfter;
  EXPECT_EQ(CodesSecretPasteboard::logNote(C::never), "never cleared, by choice");
  EXPECT_EQ(CodesSecretPasteboard::logNote(C::thirty), "clears in 30 s if still on the clipboard");
  EXPECT_EQ(CodesSecretPasteboard::logNote(C::twoMinutes), "clears in 120 s if still on the clipboard");
}

TEST_F(CodesModelState, UnlockShowsARefusalAndClearsOtherwise) {
  // The scripted answer is used by the next check. A wrong password becomes a failure with the
  // code in its text, while a cancel is no failure and also clears the one shown before.
  owner.script(OwnerCheck::wrongPassword());
  platform::spawn(loop, model->unlock());
  idle();
  EXPECT_EQ(model->problem.peek(), CodesFailure::unlockRefused("LAError -1"));
  owner.script(OwnerCheck::cancelled());
  platform::spawn(loop, model->unlock());
  idle();
  EXPECT_EQ(model->problem.peek(), std::nullopt);
  EXPECT_FALSE(lock->isUnlocked());
}

// Starts with an undo on offer and the trash open, so that a removal has something to reset and a
// failed one has something to leave alone. Unlocking here already asks the owner once, which the
// tests must allow for when they count reasons.
struct CodesModelRemoval : CodesModelFixture {
  void SetUp() override {
    addItem("a1", "GitHub");
    unlocked();
    model->undo = CodesModel::Undo{"a1", "GitHub"};
    model->setRoute(Route::trash());
  }
};

TEST_F(CodesModelRemoval, RemovesAfterTheOwnerConfirms) {
  owner.script(OwnerCheck::allowed());
  model->removeFromThisMac();
  idle();
  // Takes the last reason, because the first belongs to the unlock in SetUp.
  EXPECT_EQ(owner.reasons().back(), "remove your 2FA codes from this Mac");
  EXPECT_TRUE(vault->called("removeFromThisMac"));
  EXPECT_FALSE(lock->isUnlocked());
  EXPECT_EQ(model->undo.peek(), std::nullopt);
  EXPECT_EQ(model->route(), Route::list());
  EXPECT_EQ(model->notice.peek(), "Authenticator was removed from this Mac.");
  EXPECT_FALSE(model->busy.peek());
  // The order matters: the codes are hidden first, and the removal is logged after that.
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo Codes: codes hidden again (removed from this Mac)",
                                             "Halvo Codes: removed from this Mac by the person (Settings)"}));
}

// Three attempts on the same model. The first two stop at the owner check and never reach the
// vault; the third passes the check and fails in the vault, which leaves the codes unlocked and
// the route where it was.
TEST_F(CodesModelRemoval, RefusedCancelledAndFailedRemovals) {
  owner.script(OwnerCheck::cancelled());
  model->removeFromThisMac();
  idle();
  EXPECT_FALSE(vault->called("removeFromThisMac"));
  EXPECT_EQ(model->problem.peek(), std::nullopt);

  owner.script(OwnerCheck::wrongPassword());
  model->removeFromThisMac();
  idle();
  EXPECT_FALSE(vault->called("removeFromThisMac"));
  EXPECT_EQ(model->problem.peek(), CodesFailure::unlockRefused("LAError -1"));

  const auto locked = CodesFailure::of(CodesFailure::Kind::keychainLocked);
  vault->failures["removeFromThisMac"] = locked;
  owner.script(OwnerCheck::allowed());
  model->removeFromThisMac();
  idle();
  EXPECT_EQ(model->problem.peek(), locked);
  EXPECT_TRUE(lock->isUnlocked());
  EXPECT_EQ(model->route(), Route::trash());
  EXPECT_FALSE(model->busy.peek());
}

TEST_F(CodesModelRemoval, NothingStartsWithoutAVaultOrWhileBusy) {
  model->busy = true;
  model->removeFromThisMac();
  idle();
  EXPECT_TRUE(owner.reasons().size() == 1);  // only the unlock of SetUp
  auto bare = makeModel(nullptr);
  bare->removeFromThisMac();
  idle();
  EXPECT_EQ(owner.reasons().size(), 1u);
}

// The same call gives two texts: without a vault it says the codes are not open, with one it says
// another step was running. Nothing is running here, so the second text relies on the caller
// having turned the step away for that reason.
TEST_F(CodesModelState, IgnoredStepsSayWhy) {
  makeModel(nullptr)->logIgnored("adding a code");
  model->logIgnored("reading a backup file");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo Codes: adding a code was pressed but the codes are not open; nothing ran",
                       "Halvo Codes: reading a backup file was pressed while another step was running; nothing ran"}));
}

TEST_F(CodesModelState, PendingBatchPreviewOnlyForAnIncompleteReview) {
  CodesImportPreview preview;
  preview.origin = CodesImportPreview::Origin::google;
  // Parts 1 and 3 of 4 leave a gap, so the preview is handed back whole for the next part to join.
  preview.batch = CodesImportPreview::Batch{{1, 3}, 4};
  model->setRoute(Route::importingStep(ImportStep::review(preview)));
  EXPECT_EQ(model->pendingBatchPreview(), preview);
  preview.batch = CodesImportPreview::Batch{{1, 2, 3, 4}, 4};
  // The route holds its own copy of the preview, so a changed one has to be set again to count.
  model->setRoute(Route::importingStep(ImportStep::review(preview)));
  EXPECT_EQ(model->pendingBatchPreview(), std::nullopt);
  preview.batch.reset();
  // The found step has a preview too but is not a review, so it never counts as pending.
  model->setRoute(Route::adding(AddStep::found(preview)));
  EXPECT_EQ(model->pendingBatchPreview(), std::nullopt);
}

// The missing numbers are those from 1 up to the total that were not received, with the total
// taken as at least 1. For {2, 2, 9} of 3 that leaves 1 and 3: the second 2 adds nothing and 9
// lies outside the range. The list, in contrast, keeps repeats and strays as they came.
TEST(CodesImportBatch, ListsWhatCameAndWhatIsMissing) {
  struct Case {
    std::vector<std::int64_t> received;
    std::int64_t total;
    std::string list;
    std::vector<std::int64_t> missing;
  };
  const Case cases[] = {
      {{3, 1}, 4, "3, 1", {2, 4}},   // the order they were read in
      {{}, 0, "", {1}},              // an export announces at least one part
      {{2, 2, 9}, 3, "2, 2, 9", {1, 3}},  // repeats and strays change nothing missing
      {{1, 2}, 2, "1, 2", {}},
  };
  for (const auto& c : cases) {
    const CodesImportPreview::Batch batch{c.received, c.total};
    EXPECT_EQ(batch.receivedList(), c.list);
    EXPECT_EQ(batch.missing(), c.missing) << c.list;
  }
}

TEST(CodesRecoveryKeyText, NamesOnlyHowManyGroups) {
  const CodesRecoveryKey key{{"ABCD", "EFGH", "IJKL"}};
  std::ostringstream printed;
  printed << key;
  EXPECT_EQ(printed.str(), "CodesRecoveryKey(3 groups)");
  EXPECT_EQ(key.description(), printed.str());
  EXPECT_EQ(CodesRecoveryKey{}.description(), "CodesRecoveryKey(0 groups)");
  // GoogleTest prints values when a check fails, so the key's printed form must not hold its
  // groups or they would end up in test logs.
  EXPECT_EQ(::testing::PrintToString(key).find("ABCD"), std::string::npos);
}

TEST(CodesModelFileTypes, EachKindOffersItsTypes) {
  using T = CodesFileType;
  using B = CodesFailure::Backup;
  EXPECT_EQ(CodesModel::importFileTypes(std::nullopt), (std::vector<T>{T::plainText, T::text, T::data}));
  EXPECT_EQ(CodesModel::importFileTypes(B::aegis), (std::vector<T>{T::json, T::data}));
  EXPECT_EQ(CodesModel::importFileTypes(B::twoFAS), (std::vector<T>{T::twoFAS, T::json, T::data}));
  // Halvo's own backup is the one kind without the general data type, so its panel offers nothing
  // but that format.
  EXPECT_EQ(CodesModel::importFileTypes(B::halvo), (std::vector<T>{T::halvoCodes}));
}

// ---- route changes and going back

struct CodesModelRoutes : CodesModelFixture {};

TEST_F(CodesModelRoutes, OnlyARealChangeClearsTheFailureAndTheRefusedDuplicate) {
  const auto failure = CodesFailure::of(CodesFailure::Kind::missingName);
  model->problem = failure;
  model->refusedDuplicate = CodesDraft::link("otpauth://totp/x?secret=AAAA");
  // The model is already on the list, so this is no change and must not wipe a message the person
  // may still be reading.
  model->setRoute(Route::list());
  EXPECT_EQ(model->problem.peek(), failure);
  EXPECT_TRUE(model->refusedDuplicate.peek());
  model->setRoute(Route::trash());
  EXPECT_EQ(model->problem.peek(), std::nullopt);
  EXPECT_FALSE(model->refusedDuplicate.peek());
}

TEST_F(CodesModelRoutes, EnteringAndLeavingTheScan) {
  model->foundIn = std::string("Safari");
  model->scanBatch = CodesImportPreview::Batch{{1}, 3};
  model->batchParts = {"abc"};
  model->setRoute(Route::adding(AddStep::Kind::scan));
  // Entering the scan and leaving it each raise the run number, 1 here and 2 below. Going on from
  // the found step to the list no longer touches it.
  EXPECT_EQ(model->scanRun, 1);
  EXPECT_EQ(model->foundIn.peek(), std::nullopt);
  EXPECT_EQ(marks, std::vector<CodesScanMark>{CodesScanMark::sweeping()});
  EXPECT_EQ(model->scanBatch.peek(), (CodesImportPreview::Batch{{1}, 3}));  // still adding

  // The mark is set before the route changes, because entering the found step sends the overlay
  // whatever foundMark holds at that moment.
  model->foundMark = CodesScanMark::found(7, {10, 20, 30, 30});
  model->setRoute(Route::adding(AddStep::found({})));
  EXPECT_EQ(model->scanRun, 2);
  EXPECT_EQ(marks.back(), CodesScanMark::found(7, {10, 20, 30, 30}));
  // The found step is still one of the add screens, so the parts already read are kept. They are
  // dropped on the way to the list.
  EXPECT_FALSE(vault->called("forgetImport"));

  model->setRoute(Route::list());
  EXPECT_EQ(model->scanRun, 2);
  EXPECT_EQ(marks.back(), CodesScanMark::none());
  EXPECT_TRUE(vault->called("forgetImport"));
  EXPECT_EQ(model->scanBatch.peek(), std::nullopt);
  EXPECT_TRUE(model->batchParts.empty());
}

TEST_F(CodesModelRoutes, LeavingTheScanForTheListStopsItClearsTheMarkAndDropsTheExport) {
  model->setRoute(Route::adding(AddStep::Kind::scan));
  model->setRoute(Route::list());
  EXPECT_EQ(model->scanRun, 2);
  EXPECT_EQ(marks, (std::vector<CodesScanMark>{CodesScanMark::sweeping(), CodesScanMark::none()}));
  EXPECT_TRUE(vault->called("forgetImport"));
  // Between the add and import screens nothing is dropped or marked.
  marks.clear();
  // called() looks at all recorded calls, so the earlier forgetImport has to go before its absence
  // can be checked.
  vault->calls.clear();
  model->setRoute(Route::adding(AddStep::Kind::typeKey));
  model->setRoute(Route::importingStep(ImportStep::choose()));
  EXPECT_TRUE(marks.empty());
  EXPECT_FALSE(vault->called("forgetImport"));
}

// Each row gives a route and where back leads from it, with no value where there is no way back.
// Only backRoute() is asked and goBack() is not called, so the rows do not depend on one another.
// The steps that lead to the scan rely on the screen access the fixture starts with.
TEST_F(CodesModelRoutes, BackFollowsItsTable) {
  CodesImportPreview preview;
  const auto scan = Route::adding(AddStep::Kind::scan);
  const auto choose = Route::importingStep(ImportStep::choose());
  const std::vector<std::pair<Route, std::optional<Route>>> cases = {
      {Route::confirmDelete("a"), Route::list()},
      {Route::edit("a"), Route::list()},
      {Route::adding(AddStep::found(preview)), scan},
      {Route::adding(AddStep::added("a")), Route::list()},
      {Route::adding(AddStep::Kind::allow), Route::list()},
      {Route::adding(AddStep::Kind::reading), Route::list()},
      {Route::adding(AddStep::Kind::typeKey), Route::list()},
      {Route::adding(AddStep::Kind::pick), scan},
      {Route::adding(AddStep::Kind::image), scan},
      {Route::adding(AddStep::Kind::paste), scan},
      {Route::importingStep(ImportStep::password("/tmp/x.2fas", CodesFailure::Backup::twoFAS, true)), choose},
      {Route::importingStep(ImportStep::review(preview)), choose},
      {Route::importingStep(ImportStep::inProgress(CodesImportProgress::reading())), std::nullopt},
      {Route::importingStep(ImportStep::done({}, std::nullopt, CodesImportPreview::Origin::google, {})),
       Route::list()},
      {choose, scan},
      {Route::settingUp(SetupStep::Kind::intro), std::nullopt},
      {Route::settingUp(SetupStep::showKey({{"A"}})), std::nullopt},
      {Route::exportingStep(CodesModel::ExportStep::choose()), Route::list()},
      {Route::duplicates({"g", {"a", "b"}}), Route::list()},
      {Route::list(), std::nullopt},
      {Route::trash(), Route::list()},
      {Route::confirmDeleteAll(), Route::trash()},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    model->setRoute(cases[i].first);
    EXPECT_EQ(model->backRoute(), cases[i].second) << "case " << i;
  }
  // The same step went back to the scan in the table. Without access it leads to the allow or the
  // denied step instead. Access is read on each call, so the second change takes effect without
  // setting the route again.
  access = CodesScreenAccess::notAsked;
  model->setRoute(choose);
  EXPECT_EQ(model->backRoute(), Route::adding(AddStep::Kind::allow));
  access = CodesScreenAccess::denied;
  EXPECT_EQ(model->backRoute(), Route::adding(AddStep::Kind::denied));
}

TEST_F(CodesModelRoutes, GoingBackWhereThereIsNoWayBackDoesNothing) {
  const auto failure = CodesFailure::of(CodesFailure::Kind::copyRefused);
  for (const auto& r : {Route::importingStep(ImportStep::inProgress(CodesImportProgress::adding(1, 3))),
                        Route::settingUp(SetupStep::Kind::working)}) {
    model->setRoute(r);
    // Set after the route, since a route change clears it. It then shows that goBack() really did
    // nothing and did not just come back to the same route.
    model->problem = failure;
    model->goBack();
    EXPECT_EQ(model->route(), r);
    EXPECT_EQ(model->problem.peek(), failure);
  }
  model->setRoute(Route::confirmDeleteAll());
  model->goBack();
  EXPECT_EQ(model->route(), Route::trash());
}

}  // namespace
