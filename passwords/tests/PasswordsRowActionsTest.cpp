// The passwords model's row actions, deletes with undo, Recently deleted and the import
// hand-off.
#include <gtest/gtest.h>

#include "passwords/tests/PasswordsModelFixture.hpp"

using namespace halvo;
using namespace halvo::testing;

namespace {

// The twoLogins tests below seed through it before the model is made or refreshed, so the first
// refresh already sees both logins.
struct PasswordsRowActionsTest : PasswordsModelFixture {
  // The pair differs on purpose: "a" carries a code and "b" carries none but has a known username,
  // "bee", so one seed covers rows with and without a code.
  void twoLogins() {
    auto a = login("a", "Alpha");
    // The id "ca" has to agree in three places: on the login, in the facts' code map and as the
    // key of the reading. Copying the code of "a" then yields 123456.
    a.codeID = "ca";
    add(a);
    add(login("b", "Beta", "bee"));
    facts->codes = {{"a", "ca"}};
    readings["ca"] = CodesReading{"123456", "654321", std::nullopt, 30};
  }
};

}  // namespace

TEST_F(PasswordsRowActionsTest, CopiesFlagLogAndClearOnlyTheirOwnValue) {
  twoLogins();
  unlocked();
  pasteboard->choice = CodesSecretPasteboard::ClearAfter::thirty;
  makeAndRefresh();
  run(model->perform({PasswordsMenuItem::Act::copyUsername}, row("b")));
  EXPECT_TRUE(logged("Halvo Passwords: copied a username (site " + row("b").siteHash +
                     ", concealed, clears in 30 s if unchanged)"));
  EXPECT_EQ(pasteboard->copies.back().secret, "bee");
  advance(1.0);
  // This second copy comes 1 s after the first, so two copied flags overlap and each timer has to
  // recognise its own.
  run(model->copyPassword(row("a")));
  EXPECT_EQ(pasteboard->copies.back(), (MemoryCodesSecretPasteboard::Copy{"secret-a", "Passwords"}));
  advance(1.5);  // the first copy's timer finds another value
  // The clock stands 2.5 s after the first copy and 1.5 s after the second. A first timer that
  // cleared without comparing would have removed the flag of "a" by now. At 2.3 s after its own
  // copy that flag is gone too.
  EXPECT_EQ(model->copied.peek(), (PasswordsModel::Copied{"a", What::password}));
  advance(0.8);
  EXPECT_FALSE(model->copied.peek());
  // The seeded passwords begin with "secret", so looking for that word in each logged line catches
  // a password that leaked into the log.
  for (const auto& l : lines) EXPECT_EQ(l.find("secret"), std::string::npos) << l;

  // A refused write has to surface twice: as a sentence for the user, and as a log line that names
  // the kind of value but not the value.
  pasteboard->outcome = CodesSecretPasteboard::Outcome::refused;
  run(model->copyCode(row("a")));
  EXPECT_EQ(model->problem.peek(), std::string(PasswordsModel::pasteboardRefused));
  EXPECT_TRUE(logged("Halvo Passwords: copy failed (a code; pasteboard writeObjects false)"));
}

TEST_F(PasswordsRowActionsTest, CopyCommandLeavesTheFieldAndRecentlyDeletedAlone) {
  twoLogins();
  unlocked();
  makeAndRefresh();
  bool fieldSelected = true;
  // The lambda reads the local by reference, so changing fieldSelected later changes the answer
  // without setting the seam again.
  model->seams.fieldHasSelection = [&] { return fieldSelected; };
  model->selection = 0;
  EXPECT_FALSE(run(model->copyCommand()));
  fieldSelected = false;
  model->setFilter(Filter::deleted);
  // A row is picked again after each filter change, so a false answer comes from the filter and
  // not from an empty selection.
  model->selection = 0;
  EXPECT_FALSE(run(model->copyCommand()));
  model->setFilter(Filter::codes);
  model->selection = 0;
  EXPECT_TRUE(run(model->copyCommand()));
  // In the codes filter the same command takes the row's code, not its password.
  EXPECT_EQ(pasteboard->copies.back().secret, "123456");
}

TEST_F(PasswordsRowActionsTest, OpeningUnlocksFirstAndCodesCopyInTheCodesFilter) {
  twoLogins();
  makeAndRefresh();
  // With the unlock refused, open must stop before it moves the route. The same call then succeeds
  // once the answer changes.
  unlockAnswer = false;
  run(model->open(row("b")));
  EXPECT_EQ(model->route(), Route::list());
  unlockAnswer = true;
  run(model->open(row("b")));
  EXPECT_EQ(model->route(), Route::detail("b"));
  model->setRoute(Route::list());
  model->setFilter(Filter::codes);
  // In the codes filter a row has no detail to open from the list: opening it copies the code and
  // leaves the route alone.
  run(model->open(row("a")));
  EXPECT_EQ(model->route(), Route::list());
  EXPECT_EQ(model->copied.peek(), (PasswordsModel::Copied{"a", What::code}));
  model->askDelete("a");
  // Emptied after the question is raised, so whatever is found below could only come from the open
  // that follows.
  pasteboard->copies.clear();
  run(model->open(row("a")));  // its delete question is showing
  EXPECT_TRUE(pasteboard->copies.empty());
}

TEST_F(PasswordsRowActionsTest, PinsCountAndFailWithoutFacts) {
  twoLogins();
  facts->pinList = {"x", "y", "z"};
  makeAndRefresh();
  run(model->togglePin(row("a")));  // locked: nothing
  EXPECT_TRUE(facts->pinList.size() == 3 && lines.empty());
  unlocked();
  makeAndRefresh();
  run(model->togglePin(row("a")));
  // Three pins were there already, so adding "a" logs 4.
  EXPECT_TRUE(logged("Halvo Passwords: pinned a login (site " + row("a").siteHash + "; 4 pinned)"));
  facts->pinList = {"x", "y", "a"};
  run(model->refresh());
  auto pinned = row("a");
  // The flag is set on a copy of the row, and togglePin goes the unpinning way for it: x, y, a
  // loses "a", which leaves the 2 in the log.
  pinned.pinned = true;
  run(model->togglePin(pinned));
  EXPECT_TRUE(logged("Halvo Passwords: unpinned a login (site " + pinned.siteHash + "; 2 pinned)"));

  // Over the vault itself, whose facts name no pins, the pinned rows are counted.
  model->facts = std::make_shared<PasswordsVaultFacts>(vault);
  run(model->refresh());
  run(model->togglePin(row("b")));
  EXPECT_TRUE(logged("Halvo Passwords: pinned a login (site " + row("b").siteHash + "; 1 pinned)"));
  // Stops the test here if the pin did not reach the row, because the next toggle depends on that
  // flag to go the other way.
  ASSERT_TRUE(row("b").pinned);
  run(model->togglePin(row("b")));
  EXPECT_TRUE(logged("Halvo Passwords: unpinned a login (site " + row("b").siteHash + "; 0 pinned)"));

  // Built with null facts, the model has nowhere to write a pin. The log gives the cause, while
  // the user reads only the general save message.
  auto plain = PasswordsModel::make(vault, vault, nullptr, pasteboard, seams());
  run(plain->refresh());
  run(plain->togglePin(row("b")));
  EXPECT_TRUE(logged("Halvo Passwords: pin failed (store failed: pins not wired)"));
  EXPECT_EQ(plain->problem.peek(), "Halvo couldn't save the change on this Mac. Try again.");
}

TEST_F(PasswordsRowActionsTest, MenusByWhatTheRowStandsFor) {
  twoLogins();
  unlocked();
  makeAndRefresh();
  using A = PasswordsMenuItem::Act;
  // Reduces a menu to its acts in order, so the comparisons below also fix where the rules stand,
  // not just which entries exist.
  auto acts = [&](const PasswordsRowItem& r) {
    std::vector<A> out;
    for (auto i : model->menu(r)) out.push_back(i.act);
    return out;
  };
  EXPECT_EQ(acts(row("a")),
            (std::vector<A>{A::copyPassword, A::copyUsername, A::copyCode, A::rule, A::pin, A::edit, A::rule, A::delete_}));
  EXPECT_EQ(acts(row("b")), (std::vector<A>{A::copyPassword, A::copyUsername, A::rule, A::pin, A::edit, A::rule, A::delete_}));
  // The filter changes the menu for the same login: the copy entries go, and editing narrows to
  // name and site.
  model->setFilter(Filter::codes);
  auto pinned = row("a");
  pinned.pinned = true;
  EXPECT_EQ(acts(pinned), (std::vector<A>{A::unpin, A::editNameAndSite, A::nextCode, A::rule, A::delete_}));
  run(model->perform({A::nextCode}, row("a")));
  // The call carries the code's id, "ca", not the login's id, "a".
  EXPECT_EQ(codeCalls, std::vector<std::string>{"next ca"});
  run(model->nextCode(row("b")));  // no code: not even an unlock
  EXPECT_EQ(codeCalls.size(), 1u);
}

TEST_F(PasswordsRowActionsTest, MenuDeleteUnlocksFirst) {
  twoLogins();
  makeAndRefresh();
  unlockAnswer = false;
  run(model->perform({PasswordsMenuItem::Act::delete_}, row("a")));
  // A refused unlock must not even raise the question, since confirming it is the next step
  // towards the delete.
  EXPECT_FALSE(model->askingDelete.peek());
  unlockAnswer = true;
  run(model->perform({PasswordsMenuItem::Act::delete_}, row("a")));
  EXPECT_EQ(model->askingDelete.peek(), "a");
}

TEST_F(PasswordsRowActionsTest, FillFromSearch) {
  twoLogins();
  unlocked();
  makeAndRefresh();
  run(model->fillFromSearch());  // no query: the first visible row
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_EQ(filled[0].loginID, "a");
  EXPECT_TRUE(logged("Halvo Passwords: filled a login from search (site " + row("a").siteHash +
                     ", typed into the page in front)"));
  // A successful fill also stamps the login as used in the vault.
  EXPECT_TRUE(vault->contents().logins.at("a").lastUsed);

  fillAnswer = false;
  // Part of a title is enough: "bet" leaves Beta as the row that gets filled.
  model->setQuery("bet");
  run(model->fillFromSearch());
  EXPECT_EQ(model->problem.peek(), "No page in front took the login.");
  EXPECT_TRUE(logged("Halvo Passwords: fill from search failed (site " + row("b").siteHash +
                     "; no page in front took it)"));

  // Recently deleted shows its own list: Return acts on nothing the user sees.
  filled.clear();
  model->setFilter(Filter::deleted);
  model->setQuery("a");
  run(model->fillFromSearch());
  EXPECT_TRUE(filled.empty());

  model->setFilter(Filter::all);
  // A query that matches nothing must not fall back to the first row as an empty query does.
  model->setQuery("nothing");
  run(model->fillFromSearch());
  EXPECT_TRUE(filled.empty());
}

TEST_F(PasswordsRowActionsTest, DeleteOffersUndoThatExpiresOnlyForItself) {
  twoLogins();
  unlocked();
  makeAndRefresh();
  // The route shows the login about to be deleted, so confirming has to leave that detail for the
  // list.
  model->setRoute(Route::detail("a"));
  model->askDelete("a");
  run(model->confirmDelete(row("a")));
  EXPECT_FALSE(model->askingDelete.peek());
  EXPECT_EQ(model->route(), Route::list());
  EXPECT_EQ(model->undo.peek(), (PasswordsModel::Undo{"a", "Alpha", PasswordsRowItem::Kind::login}));
  // The hash is read from the vault's record, which stays there while trashed, because the row has
  // already left the list.
  EXPECT_TRUE(logged("Halvo Passwords: moved a login to Recently deleted (site " +
                     vault->contents().logins.at("a").summary().siteHash + ", kept 30 days; 1 items left)"));
  advance(5);
  model->setRoute(Route::detail("x"));
  run(model->confirmDelete(row("b")));
  EXPECT_EQ(model->route(), Route::detail("x"));  // another login's detail stays
  advance(4);  // the first offer's time is up; the second keeps its own
  EXPECT_EQ(model->undo.peek()->id, "b");
  EXPECT_TRUE(logged("Halvo Passwords: moved a login to Recently deleted (site " +
                     vault->contents().logins.at("b").summary().siteHash + ", kept 30 days; 0 items left)"));
  // This is 13.1 s after the first delete but 8.1 s after the second, so the second offer ends on
  // its own time.
  advance(4.1);
  EXPECT_FALSE(model->undo.peek());
  run(model->performUndo());  // expired: nothing
  EXPECT_FALSE(model->flashed.peek());
}

TEST_F(PasswordsRowActionsTest, UndoBringsBackFlashesAndRefusesTwice) {
  twoLogins();
  unlocked();
  makeAndRefresh();
  // Kept before the delete, since the row is not in the list to ask until the undo brings it back.
  const auto site = row("b").siteHash;
  run(model->confirmDelete(row("b")));
  EXPECT_EQ(model->rows().size(), 1u);
  // Both undos are spawned before the loop is run to idle, as with two quick presses. One may
  // restore and log; the other must find the offer taken, hence the count of exactly 1.
  platform::spawn(loop, model->performUndo());
  platform::spawn(loop, model->performUndo());
  loop.runUntilIdle();
  EXPECT_EQ(model->rows().size(), 2u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Halvo Passwords: delete undone (site " + site + ", back in the vault; 2 items)"),
            1);
  EXPECT_EQ(model->flashed.peek(), "b");
  advance(1.3);
  EXPECT_FALSE(model->flashed.peek());

  // A code's undo names the site of its name when no row came back.
  model->undo = PasswordsModel::Undo{"gone-code", "Acme", PasswordsRowItem::Kind::codeOnly};
  // The kind in the offer decides the path: a codeOnly undo goes to the codes' restore with its
  // id, and the site hash is made from the name.
  run(model->performUndo());
  EXPECT_EQ(codeCalls.back(), "restore gone-code");
  EXPECT_TRUE(logged("Halvo Passwords: delete undone (site " + PasswordsModel::siteHash("Acme") +
                     ", back in the vault; 2 items)"));
  // A login another device deleted for good meanwhile.
  model->undo = PasswordsModel::Undo{"nobody", "Nobody", PasswordsRowItem::Kind::login};
  // The id is in no vault record, so the restore fails as not found and the user gets the message
  // worded for a login.
  run(model->performUndo());
  EXPECT_TRUE(logged("Halvo Passwords: undo failed (not found)"));
  EXPECT_EQ(model->problem.peek(), "That login isn't here anymore: another device may have deleted it.");
}

TEST_F(PasswordsRowActionsTest, CodeDeleteGoesThroughTheCodesAndNeverMovesTheRoute) {
  PasswordsRowItem code;
  code.id = "c1", code.kind = PasswordsRowItem::Kind::codeOnly, code.name = "Acme", code.codeID = "c1";
  code.siteHash = PasswordsModel::siteHash("Acme");
  // Set before the model refreshes, so the code is already among its items when the delete is
  // confirmed.
  codeOnly = {code};
  unlocked();
  makeAndRefresh();
  // The route carries the code's own id on purpose. A login's delete would go back to the list
  // here; a code's must not.
  model->setRoute(Route::detail("c1"));
  run(model->confirmDelete(code));
  EXPECT_EQ(codeCalls, std::vector<std::string>{"trash c1"});
  EXPECT_EQ(model->route(), Route::detail("c1"));
  EXPECT_TRUE(logged("Halvo Passwords: moved a code to Recently deleted (site " + code.siteHash +
                     ", kept 30 days; 0 items left)"));
  EXPECT_EQ(model->undo.peek()->kind, PasswordsRowItem::Kind::codeOnly);
}

TEST_F(PasswordsRowActionsTest, RestoreAndDeleteForGood) {
  twoLogins();
  unlocked();
  // Both logins are trashed in the contents before the model is made, so neither passes through
  // confirmDelete and no undo offer exists.
  contents.logins["a"].trashedAt = clock.wallNow();
  contents.logins["b"].trashedAt = clock.wallNow();
  make();
  // With facts read from the vault, the trash list follows its trashedAt stamps and shrinks from 2
  // to 1 to 0 as the calls below act.
  model->facts = std::make_shared<PasswordsVaultFacts>(vault);
  run(model->refresh());
  ASSERT_EQ(model->trash().size(), 2u);
  // Held as copies, because restoring the first changes the list both were taken from.
  auto first = model->trash()[0];
  auto second = model->trash()[1];
  run(model->restore(first));
  EXPECT_TRUE(logged("Halvo Passwords: restored a login from Recently deleted (site " + first.summary.siteHash +
                     "; 1 left there)"));
  EXPECT_EQ(model->flashed.peek(), first.summary.id);
  model->askDelete(second.summary.id);
  run(model->deleteForGood(second));
  EXPECT_FALSE(model->askingDelete.peek());
  EXPECT_TRUE(logged("Halvo Passwords: deleted a login for good (site " + second.summary.siteHash +
                     ", from Recently deleted; 0 left there)"));
  EXPECT_EQ(model->gone.peek(), second.summary.title + " is gone for good.");
  // The message is checked on both sides of its end: still there at 3.9 s, gone at 4.1 s.
  advance(3.9);
  EXPECT_TRUE(model->gone.peek());
  advance(0.2);
  EXPECT_FALSE(model->gone.peek());
  model->askDelete(second.summary.id);
  run(model->deleteForGood(second));  // already gone: the ask still closes
  EXPECT_FALSE(model->askingDelete.peek());
  EXPECT_TRUE(logged("Halvo Passwords: delete now failed (not found)"));
}

TEST_F(PasswordsRowActionsTest, ImportHandOffAndDrops) {
  make();
  auto running = std::make_shared<PasswordsImportScreenModel>(PasswordsImportScreenModel::Seams{});
  auto other = std::make_shared<PasswordsImportScreenModel>(PasswordsImportScreenModel::Seams{});
  EXPECT_TRUE(model->showImport(running));
  running->setRunning(true);
  EXPECT_TRUE(model->showImport(running));  // the same screen again
  // While one import writes, a different screen is turned away and the running one stays in place.
  EXPECT_FALSE(model->showImport(other));
  EXPECT_EQ(model->problem.peek(), "Another import is still writing. Let it finish, then choose the file again.");
  EXPECT_EQ(model->importScreen.peek(), running);
  model->closeImport();  // a running import keeps its screen, the route goes back
  EXPECT_EQ(model->importScreen.peek(), running);
  EXPECT_EQ(model->route(), Route::list());
  // Closing only goes back from the import's own route; a route the user has since moved to is
  // kept.
  model->setRoute(Route::of(Route::Case::add));
  model->closeImport();
  EXPECT_EQ(model->route(), Route::of(Route::Case::add));

  int opened = 0;
  // The seam puts the screen in place during the call, so a dropped file has somewhere to go as
  // soon as it returns.
  model->seams.openImport = [&] {
    ++opened;
    model->showImport(other);
  };
  // The first import has to stop before it is closed, or it would keep its screen and "other"
  // would be refused.
  running->setRunning(false);
  model->closeImport();
  // The upper-case extension is deliberate: the drop is accepted all the same.
  EXPECT_TRUE(model->acceptDroppedFile(std::filesystem::path("/tmp/export.CSV")));
  EXPECT_EQ(opened, 1);
  ASSERT_TRUE(other->run.peek());
  EXPECT_EQ(other->run.peek()->file.url, std::filesystem::path("/tmp/export.CSV"));
  EXPECT_TRUE(model->acceptDroppedFile(std::nullopt));  // already open, and ignored while that file reads
  EXPECT_FALSE(other->refused.peek());
  // Ends the first file's run, so the next drop is heard. Having no path, it becomes a refusal on
  // the screen already open, and the opened count stays 1.
  other->startOver();
  EXPECT_TRUE(model->acceptDroppedFile(std::nullopt));
  EXPECT_EQ(opened, 1);
  ASSERT_TRUE(other->refused.peek());
  EXPECT_EQ(other->refused.peek()->refusal.text, "macOS gave no file address");

  model->setRoute(Route::list());
  // A seam that opens nothing leaves the drop without a screen, so the answer is false and the
  // problem tells the user how to pick the file.
  model->seams.openImport = [] {};
  EXPECT_FALSE(model->acceptDroppedFile(std::filesystem::path("/tmp/x.csv")));
  EXPECT_EQ(model->problem.peek(), "The import didn't open for that file. Choose Import passwords, then pick the file.");
}

// A model that ends while its refresh waits for the loop: the refresh is dropped, the loop
// turns on, and nothing of the model is touched.
TEST_F(PasswordsRowActionsTest, AModelEndedBeforeItsRefreshRunsLeavesTheLoopAlone) {
  twoLogins();
  unlocked();
  make();
  int asked = 0;
  auto counted = seams();
  // Each refresh asks for the code-only items, so this count tells whether a refresh body ran.
  counted.codeOnlyItems = [this, &asked] {
    ++asked;
    return codeOnly;
  };
  model = PasswordsModel::make(vault, vault, facts, pasteboard, counted);
  model->start(model->refresh());
  model->start(model->unlock());
  model.reset();  // the screen closed before the loop came to its tasks
  loop.runUntilIdle();
  // The two counts cover both queued tasks: the refresh would have raised the first and the unlock
  // the second.
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(unlockAsks, 0);
  // A model that lives runs the same refresh.
  model = PasswordsModel::make(vault, vault, facts, pasteboard, counted);
  model->start(model->refresh());
  loop.runUntilIdle();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(model->rows().size(), 2u);
  // A task of another screen object (a login's detail) is dropped when that object ended.
  auto detail = std::make_shared<int>(0);
  // The extra argument ties the task to a second owner. The model is still alive here, so the
  // count staying at 1 shows that the end of that owner alone drops the task.
  model->start(detail, model->refresh());
  detail.reset();
  loop.runUntilIdle();
  EXPECT_EQ(asked, 1);
}
