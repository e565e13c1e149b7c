/*
 * Checks how CodesModel carries out edits: pinning, renaming, deleting and restoring, merging
 * duplicates, settling held changes and adding codes by hand, together with the two sort orders
 * for items. The tests drive the model against an in-memory vault and then look at what the vault
 * was asked, which route and problem the model shows, and which lines were logged. A refusal is
 * planted in the vault before the step that should meet it. Adding a code finishes later, so those
 * tests call idle() before looking at the result. The other edits are checked straight after the
 * call.
 */
#include <gtest/gtest.h>

#include "codes/CodesItemOrder.hpp"
#include "codes/CodesMath.hpp"
#include "codes/tests/CodesModelFixture.hpp"

using namespace halvo;
using namespace halvo::testing;
using Call = InMemoryCodesVault::Call;

namespace {

const CodesFailure locked = CodesFailure::of(CodesFailure::Kind::keychainLocked);

// Starts the tests built on it with two live codes, a1 and b2.
struct CodesModelEdits : CodesModelFixture {
  void SetUp() override {
    addItem("a1", "GitHub");
    addItem("b2", "Mail");
    // Forgets what was recorded during set-up, so the tests can compare complete call lists.
    vault->calls.clear();
  }
  // Picks the calls of one operation in the order they were made. Other calls the model makes on
  // the vault then don't disturb an exact comparison.
  std::vector<Call> callsOf(const std::string& op) const {
    std::vector<Call> out;
    for (const auto& c : vault->calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
};

TEST_F(CodesModelEdits, PinningFlipsTheStoredFlagAndStaysPut) {
  model->setRoute(Route::edit("a1"));
  model->togglePin("a1");
  // The second press sends false because the first one changed the stored flag. The model turns
  // round what the vault holds now, not what it held when the page opened.
  model->togglePin("a1");
  // An unknown id has no flag to turn round, so it never reaches the vault: the list below holds
  // two calls, not three.
  model->togglePin("nope");
  EXPECT_EQ(callsOf("setPinned"), (std::vector<Call>{{"setPinned", {"a1", "true"}}, {"setPinned", {"a1", "false"}}}));
  EXPECT_EQ(model->route(), Route::edit("a1"));
  EXPECT_TRUE(lines.empty());
}

TEST_F(CodesModelEdits, SavingANameTrimsBothFieldsAndGoesBackToTheList) {
  model->setRoute(Route::edit("a1"));
  // Spaces, tabs and line breaks are cut from both ends, while the space inside the name stays.
  model->saveEdit("a1", "  GitHub Work \n", "\tme@example.com ");
  EXPECT_EQ(callsOf("edit"), (std::vector<Call>{{"edit", {"a1", "GitHub Work", "me@example.com"}}}));
  EXPECT_EQ(model->route(), Route::list());
}

TEST_F(CodesModelEdits, ABlankNameSavesNothing) {
  model->setRoute(Route::edit("a1"));
  // Nothing is left of this name after trimming. It is refused before the vault is called, and the
  // edit page stays open.
  model->saveEdit("a1", "  \n ", "someone");
  EXPECT_EQ(model->problem.peek(), CodesFailure::of(CodesFailure::Kind::missingName));
  EXPECT_TRUE(callsOf("edit").empty());
  EXPECT_EQ(model->route(), Route::edit("a1"));
}

// After a refusal the model stops where it is: the page doesn't change, no undo is offered and no
// line claims success. The problem carries the vault's own failure.
TEST_F(CodesModelEdits, AVaultRefusalIsShownAndTheRestOfTheStepDoesNotRun) {
  vault->failures["edit"] = locked;
  vault->failures["trash"] = locked;
  vault->failures["mergeDuplicates"] = locked;
  vault->failures["resolve"] = locked;
  model->setRoute(Route::edit("a1"));
  model->saveEdit("a1", "New", "");
  EXPECT_EQ(model->problem.peek(), locked);
  EXPECT_EQ(model->route(), Route::edit("a1"));
  model->trash("a1");
  // An undo offered here would promise to bring back a code that was never moved.
  EXPECT_EQ(model->undo.peek(), std::nullopt);
  model->setRoute(Route::duplicates({"0123456789abcdef", {"a1", "b2"}}));
  model->mergeDuplicates({"0123456789abcdef", {"a1", "b2"}}, "a1");
  EXPECT_EQ(model->problem.peek(), locked);
  EXPECT_EQ(model->route().kind, Route::Kind::duplicates);
  // The log line for a held change comes only after the vault has accepted it, so nothing is
  // logged here.
  model->resolveHeldChange({"a1.issuer", "a1", locked}, true);
  EXPECT_TRUE(lines.empty());
}

TEST_F(CodesModelEdits, WithoutAVaultEditsPassTheGateAndChangeOnlyTheModel) {
  // A model without a vault still walks through its pages. The undo offer below has an empty name
  // because there is no item to read it from.
  auto bare = makeModel(nullptr);
  bare->setRoute(Route::edit("a1"));
  bare->saveEdit("a1", "Name", "");
  EXPECT_EQ(bare->route(), Route::list());
  bare->trash("a1");
  EXPECT_EQ(bare->undo.peek(), (CodesModel::Undo{"a1", ""}));
}

TEST_F(CodesModelEdits, TrashOffersUndoAndRestoreFlashesTheRow) {
  // A code without a name can be deleted too, and its undo offer carries an empty name.
  vault->live.push_back(InMemoryCodesVault::item("c3", ""));
  model->setRoute(Route::confirmDelete("c3"));
  model->trash("c3");
  EXPECT_EQ(model->undo.peek(), (CodesModel::Undo{"c3", ""}));
  EXPECT_EQ(model->route(), Route::list());
  // There is one undo offer at a time, so deleting a1 replaces the offer for c3.
  model->trash("a1");
  EXPECT_EQ(model->undo.peek(), (CodesModel::Undo{"a1", "GitHub"}));

  model->setRoute(Route::trash());
  model->restore("c3");  // another code: the offer stays
  EXPECT_EQ(model->undo.peek(), (CodesModel::Undo{"a1", "GitHub"}));
  // The number goes up with every flash. Without it, flashing the same row twice running would
  // give an equal value, and the second could not be told from the first.
  EXPECT_EQ(model->flashed.peek(), (CodesModel::Flashed{"c3", 1}));
  EXPECT_EQ(model->route(), Route::list());
  // Restoring the very code on offer withdraws the offer, since there is nothing left to undo.
  model->restore("a1");
  EXPECT_EQ(model->undo.peek(), std::nullopt);
  EXPECT_EQ(model->flashed.peek(), (CodesModel::Flashed{"a1", 2}));
  model->flash("a1");
  EXPECT_EQ(model->flashed.peek(), (CodesModel::Flashed{"a1", 3}));
}

// Refuses to delete one id for good, as a store refusal would.
struct StubbornVault : InMemoryCodesVault {
  std::string refuses;
  Result<> deleteNow(const std::string& id) override {
    if (id == refuses) {
      // The refused attempt is recorded as well, so the test sees where the run stopped and not
      // just what was deleted.
      calls.push_back({"deleteNow", {id}});
      return std::unexpected(CodesFailure::deleteRefused("h", "x"));
    }
    return InMemoryCodesVault::deleteNow(id);
  }
};

TEST_F(CodesModelEdits, EmptyingRecentlyDeletedGoesNewestFirstAndStopsAtTheFirstRefusal) {
  auto stubborn = std::make_shared<StubbornVault>();
  const auto base = clock.wallNow();
  // Newest first means t0 and t2, both at 9 minutes, then t1 at 5 and t3 at 1. The tie goes to the
  // smaller id, though t0 was put in last.
  for (auto [id, minutes] : std::vector<std::pair<std::string, int>>{{"t1", 5}, {"t2", 9}, {"t3", 1}, {"t0", 9}}) {
    stubborn->trashed.push_back(InMemoryCodesVault::item(id, id));
    stubborn->trashed.back().trashedAt = base + std::chrono::minutes(minutes);
  }
  stubborn->refuses = "t1";
  auto m = makeModel(stubborn);
  m->setRoute(Route::confirmDeleteAll());
  m->emptyRecentlyDeleted();
  std::vector<std::string> order;
  for (const auto& c : stubborn->calls) order.push_back(c.args.at(0));
  // t1 is refused and t3 is never tried. The two deletions before the refusal stand.
  EXPECT_EQ(order, (std::vector<std::string>{"t0", "t2", "t1"}));
  EXPECT_EQ(m->problem.peek(), CodesFailure::deleteRefused("h", "x"));
  EXPECT_EQ(m->route(), Route::confirmDeleteAll());
  EXPECT_TRUE(lines.empty());
  // With the refusal gone, the second run finds only t1 and t3. That is why the line says 2 codes
  // and not 4, and only now does the page change.
  stubborn->refuses.clear();
  m->emptyRecentlyDeleted();
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: deleted 2 codes for good from Recently deleted"});
  EXPECT_EQ(m->route(), Route::trash());
}

TEST_F(CodesModelEdits, EmptyingCountsOneCodeAndNoCodes) {
  // Emptying an empty list is a normal run: it logs a count of 0 and ends on the same page.
  model->emptyRecentlyDeleted();
  vault->trashed.push_back(InMemoryCodesVault::item("t1", "x"));
  model->emptyRecentlyDeleted();
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo Codes: deleted 0 codes for good from Recently deleted",
                                             "Halvo Codes: deleted 1 code for good from Recently deleted"}));
  EXPECT_EQ(model->route(), Route::trash());
}

TEST(CodesItemOrder, LatestMoveFirstThenIdNeverMovedLast) {
  std::vector<CodesItem> items;
  const auto t = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  // The dates decide first: d at 2, then b and e at 1, with the tie broken by id. Items without a
  // date follow, again by id, which gives d b e a c.
  for (auto [id, at] : std::vector<std::pair<std::string, std::optional<int>>>{
           {"c", std::nullopt}, {"b", 1}, {"a", std::nullopt}, {"d", 2}, {"e", 1}}) {
    items.push_back(InMemoryCodesVault::item(id, id));
    if (at) items.back().trashedAt = t + std::chrono::seconds(*at);
  }
  sortCodesItemsByRecentUse(items);
  std::string order;
  for (const auto& i : items) order += i.id;
  EXPECT_EQ(order, "dbeac");
}

TEST_F(CodesModelEdits, Duplicates) {
  // The id "gone" belongs to no item in the vault, as when a code vanished after the group was
  // found.
  const CodesDuplicateGroup group{"0123456789abcdef", {"a1", "gone", "b2"}};
  model->openDuplicates(group);
  EXPECT_EQ(model->route(), Route::duplicates(group));
  // The missing id is passed over and the two codes still here are returned, b2 before a1. A group
  // with no code left gives two empty results, so callers must check before they dereference.
  auto [last, first] = model->duplicatePair(group);
  EXPECT_EQ(last->id, "b2");
  EXPECT_EQ(first->id, "a1");
  auto none = model->duplicatePair({"x", {"gone"}});
  EXPECT_FALSE(none.first || none.second);

  // The logged numbers come from two places: 3 is the size of the group, with the missing id
  // counted, and 2 is what the vault reports as moved.
  vault->mergedCount = 2;
  model->mergeDuplicates(group, "b2");
  // The vault gets the id to keep first and then the whole group, including the kept id.
  EXPECT_EQ(callsOf("mergeDuplicates"), (std::vector<Call>{{"mergeDuplicates", {"b2", "a1,gone,b2"}}}));
  EXPECT_EQ(lines.back(), "Halvo Codes: merged 3 likely duplicates, kept item " + CodesMath::shortHash("b2") +
                              ", 2 to Recently deleted");
  EXPECT_EQ(model->route(), Route::list());

  model->keepBoth(group);  // from the list: the route stays
  // The log shows the first eight characters of the group's id. A shorter id such as "ab" is
  // written whole.
  EXPECT_EQ(lines.back(), "Halvo Codes: kept 3 likely duplicates (group 01234567)");
  EXPECT_EQ(model->route(), Route::list());
  model->openDuplicates(group);
  // Leaving the duplicates page doesn't depend on the group: this one is not the group that is
  // open, and the list still comes back.
  model->keepBoth({"ab", {"a1", "b2"}});
  EXPECT_EQ(model->route(), Route::list());
  EXPECT_EQ(lines.back(), "Halvo Codes: kept 2 likely duplicates (group ab)");
}

TEST_F(CodesModelEdits, HeldChangesAreUsedOrDismissed) {
  vault->conflicts.push_back({"a1.issuer", "a1", "Another device changed this code's name", "line"});
  model->resolveHeldChange({"a1.issuer", "a1", locked}, true);
  model->resolveHeldChange({"a1.issuer", "a1", locked}, false);
  // The vault is told the id of the change, a1.issuer, while the log names the item, a1, by its
  // short hash.
  EXPECT_EQ(callsOf("resolve"),
            (std::vector<Call>{{"resolve", {"a1.issuer", "true"}}, {"resolve", {"a1.issuer", "false"}}}));
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo Codes: held change on item " + CodesMath::shortHash("a1") + " used",
                                             "Halvo Codes: held change on item " + CodesMath::shortHash("a1") +
                                                 " dismissed"}));
}

TEST_F(CodesModelEdits, EntryPointsOfAdding) {
  model->startAdding();
  EXPECT_EQ(model->route(), Route::adding(AddStep::Kind::typeKey));
  const std::vector<std::pair<CodesScreenAccess, AddStep::Kind>> cases = {
      {CodesScreenAccess::notAsked, AddStep::Kind::allow},
      {CodesScreenAccess::denied, AddStep::Kind::denied},
      {CodesScreenAccess::granted, AddStep::Kind::scan},
  };
  for (auto [a, step] : cases) {
    // The answer is read anew at every press, so a permission given or taken away between two
    // presses changes the next step without a new model.
    access = a;
    model->startScan();
    EXPECT_EQ(model->route(), Route::adding(step));
  }
}

// ---- adding one code by hand

struct CodesModelAddByHand : CodesModelEdits {
  // Mind the order of the arguments: the secret comes before the account, so that most tests can
  // leave the account out.
  CodesManualEntry entry(std::string issuer, std::string secret, std::string account = "") {
    CodesManualEntry e;
    e.issuer = std::move(issuer);
    e.secret = std::move(secret);
    e.account = std::move(account);
    return e;
  }
};

TEST(CodesLinkFailure, SortsPastedTextByItsStart) {
  using N = CodesFailure::NotACode;
  // An empty result means the text may go on as a link. Only the start is looked at, with case
  // ignored. A web address, with or without its scheme, is told apart from other text so that the
  // person gets a fitting message.
  const std::vector<std::pair<std::string, std::optional<N>>> cases = {
      {"otpauth://totp/x?secret=A", std::nullopt},
      {"OTPAUTH-MIGRATION://offline?data=x", std::nullopt},
      {"HTTPS://example.com", N::pastedWebPage},
      {"http://example.com", N::pastedWebPage},
      {"www.example.com", N::pastedWebPage},
      {"hello", N::pastedText},
      {" otpauth://totp/x", N::pastedText},  // not trimmed here
  };
  for (const auto& [text, kind] : cases) {
    auto failure = CodesModel::linkFailure(text);
    EXPECT_EQ(failure, kind ? std::optional(CodesFailure::notACode(*kind)) : std::nullopt) << text;
  }
}

TEST_F(CodesModelAddByHand, APastedLinkIsTrimmedKeptAsWrittenAndAdded) {
  model->setRoute(Route::adding(AddStep::Kind::paste));
  model->addLink("  OTPAUTH://totp/GitHub:me?secret=JBFHX9CSUMMI2IFV \n");
  // The model is busy from the moment of the press, before the vault has answered. This is what
  // turns away a second press.
  EXPECT_TRUE(model->busy.peek());
  idle();
  ASSERT_EQ(vault->addedDrafts.size(), 1u);
  // Only the ends are trimmed. The upper-case scheme reaches the vault as it was pasted.
  EXPECT_EQ(std::get<std::string>(vault->addedDrafts[0].value), "OTPAUTH://totp/GitHub:me?secret=JBFHX9CSUMMI2IFV");
  // The second argument says whether to add despite an equal secret. A first attempt always sends
  // false.
  EXPECT_EQ(callsOf("add").at(0).args.at(1), "false");
  // The vault picks the id, so it is read back from the item it has just stored.
  const std::string id = vault->live.back().id;
  EXPECT_EQ(model->route(), Route::adding(AddStep::added(id)));
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: added item " + CodesMath::shortHash(id) + " by hand"});
  EXPECT_FALSE(model->busy.peek());
}

TEST_F(CodesModelAddByHand, PastedWebAddressesAndTextAreRefusedAndLogged) {
  // These refusals are made by the model itself, before any draft reaches the vault, and they are
  // logged. A blank name is refused at the same stage but leaves no line.
  model->addLink(" www.example.com ");
  EXPECT_EQ(model->problem.peek(), CodesFailure::notACode(CodesFailure::NotACode::pastedWebPage));
  model->addLink("hello");
  EXPECT_EQ(model->problem.peek(), CodesFailure::notACode(CodesFailure::NotACode::pastedText));
  EXPECT_EQ(lines, (std::vector<std::string>{CodesFailure::notACode(CodesFailure::NotACode::pastedWebPage).logLine(),
                                             CodesFailure::notACode(CodesFailure::NotACode::pastedText).logLine()}));
  EXPECT_TRUE(vault->addedDrafts.empty());
}

TEST_F(CodesModelAddByHand, TypedEntries) {
  // A setup link in the key field is added as a link, name or not.
  model->addTyped(entry("", "  otpauth://totp/x?secret=JBSWY3DP "));
  // The link went through with an empty name, so the key field is looked at before the name is
  // checked.
  idle();
  ASSERT_EQ(vault->addedDrafts.size(), 1u);
  EXPECT_EQ(std::get<std::string>(vault->addedDrafts[0].value), "otpauth://totp/x?secret=JBSWY3DP");

  model->addTyped(entry(" \t", "JBFHX9CSUMMI2IFV"));
  EXPECT_EQ(model->problem.peek(), CodesFailure::of(CodesFailure::Kind::missingName));
  EXPECT_EQ(vault->addedDrafts.size(), 1u);
  EXPECT_TRUE(lines.size() == 1);  // only the first add's line

  // A migration link in the key field goes on as a key; the entry is handed over as typed.
  model->addTyped(entry(" Bank ", "otpauth-migration://offline?data=x"));
  idle();
  ASSERT_EQ(vault->addedDrafts.size(), 2u);
  const auto& typed = std::get<CodesManualEntry>(vault->addedDrafts[1].value);
  // The spaces around the name are still there. saveEdit trims what it is given, but a typed entry
  // is passed to the vault untouched.
  EXPECT_EQ(typed.issuer, " Bank ");
  EXPECT_EQ(typed.account, "");
  EXPECT_EQ(typed.secret, "otpauth-migration://offline?data=x");
}

TEST_F(CodesModelAddByHand, AddingWhileBusyOrWithoutAVaultOnlyLogs) {
  // Keeps the first add waiting inside the vault, so the model is still busy when the second link
  // arrives.
  vault->holdAsync = true;
  model->addLink("otpauth://totp/a?secret=AAAA");
  idle();
  model->addLink("otpauth://totp/b?secret=BBBB");
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Codes: adding a code was pressed while another step was running; nothing ran"});
  // One draft means the second press never reached the vault. It is dropped, not queued for later.
  EXPECT_EQ(vault->addedDrafts.size(), 1u);
  vault->release();
  idle();
  EXPECT_FALSE(model->busy.peek());
  // The first add has finished by now and logged its own line, which must not mix with the next
  // check.
  lines.clear();
  makeModel(nullptr)->add(CodesDraft::link("otpauth://totp/a?secret=AAAA"), false);
  EXPECT_EQ(lines,
            std::vector<std::string>{"Halvo Codes: adding a code was pressed but the codes are not open; nothing ran"});
}

TEST_F(CodesModelAddByHand, ADuplicateIsKeptForAddAnyway) {
  const auto duplicate = CodesFailure::alreadyAdded("GitHub");
  // This refusal is used up by the first add. The second one, from addAnyway, meets no planted
  // failure.
  vault->nextFailures["add"].push_back(duplicate);
  model->setRoute(Route::adding(AddStep::Kind::typeKey));
  model->addTyped(entry("GitHub", "JBFHX9CSUMMI2IFV"));
  idle();
  EXPECT_EQ(model->problem.peek(), duplicate);
  // The model keeps the refused draft itself, because the failure carries only a name and the code
  // could not be added from that.
  ASSERT_TRUE(model->refusedDuplicate.peek());
  EXPECT_EQ(model->route(), Route::adding(AddStep::Kind::typeKey));
  EXPECT_TRUE(lines.empty());

  // The problem goes away at once, before the vault has answered, as the next check shows.
  model->perform(CodesFailure::Action::addAnyway, *model->problem.peek());
  EXPECT_EQ(model->problem.peek(), std::nullopt);
  idle();
  EXPECT_EQ(callsOf("add").back().args, (std::vector<std::string>{"GitHub", "true"}));
  const std::string id = vault->live.back().id;
  EXPECT_EQ(model->route(), Route::adding(AddStep::added(id)));
  // Once the draft has been added it is forgotten, so a second addAnyway would find nothing to
  // add.
  EXPECT_FALSE(model->refusedDuplicate.peek());
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: added item " + CodesMath::shortHash(id) +
                                            " by hand (same secret as a code here, the person's choice)"});
}

TEST_F(CodesModelAddByHand, OtherRefusalsDropTheRefusedDuplicateAndAddAnywayWithoutOneDoesNothing) {
  // With no refused draft, addAnyway leaves even an unrelated problem in place.
  model->problem = CodesFailure::of(CodesFailure::Kind::copyRefused);
  model->addAnyway();
  idle();
  EXPECT_EQ(model->problem.peek(), CodesFailure::of(CodesFailure::Kind::copyRefused));
  EXPECT_TRUE(vault->addedDrafts.empty());

  // A draft left over from an earlier refusal. If a later failure of another kind didn't clear it,
  // addAnyway would add this old link instead of what the person typed last.
  model->refusedDuplicate = CodesDraft::link("otpauth://totp/a?secret=AAAA");
  vault->nextFailures["add"].push_back(CodesFailure::of(CodesFailure::Kind::invalidSetupKey));
  model->addTyped(entry("Bank", "not base32!"));
  idle();
  EXPECT_EQ(model->problem.peek(), CodesFailure::of(CodesFailure::Kind::invalidSetupKey));
  EXPECT_FALSE(model->refusedDuplicate.peek());
  EXPECT_FALSE(model->busy.peek());
}

// The display order: pinned first by when they were added, then issuer and account as a file
// manager sorts names (case ignored, digit runs by value), then id; unpinned never by date.
TEST(CodesItemOrder, DisplayOrderComparesNumbersByValue) {
  const auto t = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  auto item = [&](std::string id, std::string issuer, std::string account, bool pinned, int hours) {
    CodesItem i;
    i.id = std::move(id);
    i.issuer = std::move(issuer);
    i.account = std::move(account);
    i.pinned = pinned;
    i.addedAt = t + std::chrono::hours(hours);
    return i;
  };
  struct Case {
    const char* what;
    std::vector<CodesItem> items;
    std::string order;
  };
  // The ids are chosen so that a simpler order would fail. By plain characters "acme 10" comes
  // before "acme 9", because 1 is less than 9, and would give "ab". By value 9 comes before 10,
  // which gives "ba". In the pinned row Aaa is first by name, yet it comes last because it isn't
  // pinned.
  const std::vector<Case> cases{
      {"digit runs by value", {item("a", "acme 10", "", false, 0), item("b", "acme 9", "", false, 0)}, "ba"},
      {"case ignored before the number", {item("a", "Site 10", "", false, 0), item("b", "site 2", "", false, 0)}, "ba"},
      {"accounts likewise", {item("a", "Acme", "user10", false, 0), item("b", "Acme", "User9", false, 0)}, "ba"},
      {"pinned by date first", {item("z", "Aaa", "", false, 0), item("y", "Zed", "", true, 2), item("x", "Yak", "", true, 1)}, "xyz"},
      {"unpinned never by date", {item("a", "Beta", "", false, 0), item("b", "Alpha", "", false, 9)}, "ba"},
      {"equal names by id", {item("b", "Acme", "me", false, 0), item("a", "ACME", "me", false, 0)}, "ab"},
  };
  // Takes a copy of the case, because the sort works in place and the table is const.
  for (auto c : cases) {
    sortCodesForDisplay(c.items);
    std::string order;
    for (const auto& i : c.items) order += i.id;
    EXPECT_EQ(order, c.order) << c.what;
  }
}

}  // namespace
