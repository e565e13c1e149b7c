// One login's detail state: opening in every phase, the race with a lock, copies, the
// logins of one site, deleting from the detail, and the detail's words.
#include <gtest/gtest.h>

#include "codes/CodesLock.hpp"
#include "passwords/models/PasswordsDetailState.hpp"
#include "passwords/tests/PasswordsModelFixture.hpp"
#include "passwords/vault/PasswordsLockBridge.hpp"
#include "platform/OwnerAuthentication.hpp"

using namespace halvo;
using namespace halvo::testing;
using namespace std::chrono_literals;

namespace {

using halvo::testing::HeldReading;

struct PasswordsDetailStateTest : PasswordsModelFixture {
  using State = PasswordsDetailState;
  using Screen = State::Screen;
  using DPhase = State::Phase;

  // Runs the opening to its end before returning, so the caller sees a finished phase. A test that
  // has to act in the middle of a read makes the state itself and spawns open() on the loop.
  std::shared_ptr<State> open(const std::string& id, Screen screen = Screen::detail) {
    auto state = State::make(model, id, screen);
    run(state->open());
    return state;
  }
};

// Built from sys_days, so the parts are read as UTC whatever zone the machine is in.
PasswordsDate at(int y, unsigned m, unsigned d, int hh, int mm) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm};
}

}  // namespace

TEST_F(PasswordsDetailStateTest, OpeningByRowAndLock) {
  // The capital S is deliberate test data: Beta's address has a small one, and the two must still
  // count as logins of one site further down.
  auto a = login("a", "Alpha", "ann", "https://Site.example");
  add(a);
  add(login("b", "Beta", "bob", "https://site.example"));
  PasswordsRowItem code;
  code.id = "c1", code.kind = PasswordsRowItem::Kind::codeOnly, code.name = "Acme", code.codeID = "c1";
  codeOnly = {code};
  makeAndRefresh();  // locked

  // An id without a row has no site to take a hash from, so the log line carries the hash of the
  // id itself, and the title falls back to "Passwords" with an empty website.
  auto nobody = open("nobody");
  EXPECT_EQ(nobody->phase.peek(), DPhase::of(DPhase::Case::missing));
  EXPECT_TRUE(logged("Halvo Passwords: opening a login failed (site " + PasswordsModel::siteHash("nobody") +
                     "; not found)"));
  EXPECT_EQ(nobody->title(), "Passwords");
  EXPECT_EQ(nobody->website(), "");

  // While locked, the state holds no login at all; the title and username it still shows can be
  // given without unlocking, which is what the log's "usernames only" refers to.
  auto locked = open("a");
  EXPECT_EQ(locked->phase.peek(), DPhase::of(DPhase::Case::locked));
  EXPECT_FALSE(locked->login.peek());
  EXPECT_EQ(locked->title(), "Alpha");
  EXPECT_EQ(locked->username(), "ann");
  EXPECT_TRUE(logged("Halvo Passwords: login opened while locked (site " + row("a").siteHash +
                     "; usernames only until Touch ID)"));

  // Still locked, yet this screen is ready at once: it lists the logins of a site and needs no
  // password for that.
  auto two = open("a", Screen::twoLogins);
  EXPECT_EQ(two->phase.peek(), DPhase::of(DPhase::Case::ready));
  EXPECT_EQ(two->siblings.peek().size(), 2u);  // the site compared without letter case

  // A row that is only a code has no login to read, so the state is ready with an empty login.
  // Callers can't take a ready phase to mean that a login is present.
  auto codeState = open("c1");
  EXPECT_EQ(codeState->phase.peek(), DPhase::of(DPhase::Case::ready));
  EXPECT_FALSE(codeState->login.peek());

  run(model->unlock());
  // The same id as in the locked case, now after the unlock, so the login is read with its
  // password. The log line depends on the screen asked for: reveal reports large type.
  auto ready = open("a", Screen::reveal);
  EXPECT_EQ(ready->phase.peek(), DPhase::of(DPhase::Case::ready));
  ASSERT_TRUE(ready->login.peek());
  EXPECT_EQ(ready->login.peek()->password, "secret-a");
  EXPECT_TRUE(logged("Halvo Passwords: showed a password in large type (site " + row("a").siteHash +
                     "; unlocked with Touch ID)"));

  (void)run(vault->trash("b"));  // gone from the vault, still a row until the next refresh
  (void)run(vault->deleteForGood("b"));
  // Here the row is found and the read from the vault comes back empty, the second way to end up
  // missing. Because the row is still there, the log can use its site hash, unlike the case of
  // nobody above.
  auto gone = open("b");
  EXPECT_EQ(gone->phase.peek(), DPhase::of(DPhase::Case::missing));
  EXPECT_TRUE(logged("Halvo Passwords: opening a login failed (site " + row("b").siteHash + "; not found)"));
}

TEST_F(PasswordsDetailStateTest, AReadBegunBeforeALockNeverShowsItsLogin) {
  add(login("a", "Alpha"));
  unlocked();
  make();
  // Stands between the model and the vault and keeps each read waiting until the test calls its
  // entry in held. That is how the test puts a lock, or a second opening, between the start of a
  // read and its answer.
  auto held = std::make_shared<HeldReading>(vault);
  model->reading = held;
  run(model->refresh());
  auto state = State::make(model, "a", Screen::detail);
  // Spawned and not run to its end as open() in the fixture would do, since the read can't finish
  // until the test lets it.
  platform::spawn(loop, state->open());
  loop.runUntilIdle();
  ASSERT_EQ(held->held.size(), 1u);
  state->clearRevealed();  // the screen forgets as the vault locks
  // The answer arrives after clearRevealed. It must be dropped, or the password would be back in
  // the state after the screen had forgotten it.
  held->held[0](true);
  loop.runUntilIdle();
  EXPECT_FALSE(state->login.peek());

  // Two overlapping opens: only the newer one applies.
  held->held.clear();
  platform::spawn(loop, state->open());
  platform::spawn(loop, state->open());
  loop.runUntilIdle();
  ASSERT_EQ(held->held.size(), 2u);
  // Answers the newer opening first. Entry 0 belongs to the older one and is let go last, so its
  // late answer is the one that must be ignored.
  held->held[1](true);
  loop.runUntilIdle();
  EXPECT_TRUE(state->login.peek());
  // Emptied by hand so that the next check can fail: with the newer opening's login still in
  // place, a late write by the older one would go unnoticed.
  state->login = std::nullopt;
  held->held[0](true);
  loop.runUntilIdle();
  EXPECT_FALSE(state->login.peek());
}

TEST_F(PasswordsDetailStateTest, ConflictsFromTheHistory) {
  auto a = login("a", "Alpha");
  a.history = {{"older", at(2026, 5, 1, 10, 0), std::string("Office iMac")}};
  add(a);
  auto b = login("b", "Beta");
  // A device name made only of spaces counts as no name, so this entry doesn't make a conflict,
  // although the password in it differs from the current one just as Alpha's does.
  b.history = {{"older", at(2026, 5, 1, 10, 0), std::string("   ")}};
  add(b);
  unlocked();
  makeAndRefresh();
  auto state = open("a", Screen::conflict);
  ASSERT_TRUE(state->conflict.peek());
  EXPECT_EQ(state->conflict.peek()->device, "Office iMac");
  // The index points into the login's History, so the screen can later find the password it speaks
  // of.
  EXPECT_EQ(state->conflict.peek()->historyIndex, 0);
  EXPECT_TRUE(logged("Halvo Passwords: merged a conflict (site " + row("a").siteHash +
                     "; password changed on 2 devices, kept the newer, saved the other in History)"));
  auto none = open("b", Screen::conflict);
  EXPECT_FALSE(none->conflict.peek());
  EXPECT_TRUE(logged("Halvo Passwords: conflict not found (site " + row("b").siteHash +
                     "; no History entry from another device, showing the login)"));

  struct Case {
    std::chrono::seconds apart;
    std::string minutes;
  };
  // Minutes are rounded to the nearest whole one: 150 s is 2.5 and gives 3, 89 s is about 1.48 and
  // gives 1, 29 s is about 0.48 and gives 0. The log names the distance when the times of both
  // changes are known.
  for (const auto& c : {Case{150s, "3"}, Case{89s, "1"}, Case{29s, "0"}}) {
    PasswordsDetailSeams seams;
    // Replaces the search through the History with a fixed conflict, so the distance between the
    // two changes can be set exactly. The case is captured by copy because the function is stored
    // and called later, from inside open().
    seams.conflict = [c](const PasswordsLogin&) {
      const auto theirs = at(2026, 5, 1, 10, 0);
      return std::optional(PasswordsDetailConflict{"Office", theirs, theirs + c.apart, 0});
    };
    PasswordsDetailSeams::registerFor(model, seams);
    // Emptied in each round, so a match can only come from the opening that follows and not from
    // an earlier one.
    lines.clear();
    (void)open("a", Screen::conflict);
    EXPECT_TRUE(logged("Halvo Passwords: merged a conflict (site " + row("a").siteHash +
                       "; password changed on 2 devices " + c.minutes + " min apart, kept the newer, saved the other in History)"))
        << c.minutes;
  }
  // Puts empty seams back for this model, so the made-up conflict ends with the loop that needed
  // it.
  PasswordsDetailSeams::registerFor(model, {});
}

TEST_F(PasswordsDetailStateTest, CopiesMarkTheirFieldAndReportFailures) {
  auto a = login("a", "Alpha");
  a.codeID = "ca";
  add(a);
  facts->codes = {{"a", "ca"}};
  readings["ca"] = CodesReading{"111222", std::nullopt, std::nullopt, 30};
  unlocked();
  makeAndRefresh();
  auto state = open("a");
  run(state->copyPassword(State::Field::of(State::Field::Case::password)));
  EXPECT_EQ(pasteboard->copies.back().secret, "secret-a");
  EXPECT_EQ(state->copied.peek(), State::Field::of(State::Field::Case::password));
  // The times overlap on purpose. When the code's mark is checked, 2.5 s have passed since the
  // password was copied but only 1.5 s since the code was, and the mark must still be there: the
  // first copy's end must not clear the second copy's mark. One second later the code's own 2.5 s
  // have passed and it is gone.
  advance(1.0);
  state->copyCode();
  EXPECT_EQ(pasteboard->copies.back().secret, "111222");
  advance(1.5);
  EXPECT_EQ(state->copied.peek(), State::Field::of(State::Field::Case::code));
  advance(1.0);
  EXPECT_FALSE(state->copied.peek());
  // Alpha has no older passwords, so entry 3 doesn't exist. The failure is reported twice: in the
  // log with the site hash, and in problem as a sentence for the user.
  run(state->copyPassword(State::HistoryID::older(3)));
  EXPECT_TRUE(logged("Halvo Passwords: copy old password failed (site " + row("a").siteHash + "; not found)"));
  EXPECT_EQ(state->problem.peek(), "That login isn't here anymore: another device may have deleted it.");
  // The password copied above is "secret-a", so finding "secret" in a line would mean that a
  // password had reached the log.
  for (const auto& l : lines) EXPECT_EQ(l.find("secret"), std::string::npos) << l;

  // A read that fails on the History screen names its own action, the current password too.
  const std::string failed = "Halvo Passwords: copy old password failed (site " + row("a").siteHash + "; not found)";
  // Removed in the vault while the state is still open on it, so a copy that reads the vault finds
  // nothing. Both the current password and an older one must then report the same action.
  ASSERT_TRUE(run(vault->deleteForGood("a")));
  for (auto which : {State::HistoryID::now(), State::HistoryID::older(0)}) {
    // Needed because the same line was already logged further up and would satisfy the check
    // without a new failure.
    lines.clear();
    run(state->copyPassword(which));
    EXPECT_TRUE(logged(failed)) << (lines.empty() ? "" : lines.back());
  }
}

TEST_F(PasswordsDetailStateTest, DeletingLeavesTheDetailOnlyWhenTheUndoNamesIt) {
  add(login("a", "Alpha"));
  unlocked();
  makeAndRefresh();
  // Puts the route on the detail first, so that finding it on the list afterwards is the work of
  // remove().
  model->setRoute(PasswordsModel::Route::detail("a"));
  auto state = open("a");
  state->askDelete();
  run(state->remove());
  EXPECT_FALSE(state->askingDelete.peek());
  // The deleted login is dropped from the state too, so its password doesn't outlive the deletion
  // there. The undo checked below keeps the id "a", which is how the deletion can be traced back
  // to this login.
  EXPECT_FALSE(state->login.peek());
  EXPECT_EQ(model->route(), PasswordsModel::Route::list());
  EXPECT_EQ(model->undo.peek()->id, "a");
}

// The launch's Watch door lands on the Watch list with the login picked (none picked when
// it is not there), through the seams registered for the model; the offer's address is
// the login's site as an https page.
TEST_F(PasswordsDetailStateTest, TheLaunchsWatchAndOfferDoors) {
  add(login("a", "Alpha", "ann", "alpha.example"));
  add(login("w", "Weak", "me", "https://weak.example/sign-in"));
  add(login("z", "Zed", "zed", "https://zed.example"));
  add(login("n", "No site", "me", ""));
  // Only z and w are on the Watch list, with z given first, so picking w can't come from simply
  // taking the first entry.
  facts->watch = {{"z", PasswordsWatchNote{PasswordsWatchNote::Case::old, {}, 0}},
                  {"w", PasswordsWatchNote{PasswordsWatchNote::Case::breached, {}, 0}}};
  unlocked();
  makeAndRefresh();
  std::vector<std::string> opened;
  PasswordsDetailSeams seams;
  // Notes the id before passing it on, which shows both that the state went through the registered
  // seam and that it handed over its own login.
  seams.openWatch = [&](const std::string& id) {
    opened.push_back(id);
    passwordsOpenWatch(*model, id);
  };
  PasswordsDetailSeams::registerFor(model, seams);
  model->setRoute(PasswordsModel::Route::detail("w"));
  open("w")->openWatch();
  EXPECT_EQ(opened, std::vector<std::string>{"w"});
  EXPECT_EQ(model->route(), PasswordsModel::Route::list());
  EXPECT_EQ(model->filter(), PasswordsModel::Filter::watch);
  ASSERT_TRUE(model->selectedRow());
  EXPECT_EQ(model->selectedRow()->id, "w");
  // Goes back to the full list first, so the next call has to set the Watch filter again and not
  // merely find it there.
  model->choose(PasswordsModel::Filter::all);
  passwordsOpenWatch(*model, "a");
  EXPECT_EQ(model->filter(), PasswordsModel::Filter::watch);
  EXPECT_FALSE(model->selectedRow()) << "a login not on Watch is not picked";

  const std::pair<std::string, std::optional<std::string>> addresses[] = {
      {"a", "https://alpha.example"}, {"w", "https://weak.example/sign-in"}, {"n", std::nullopt}, {"gone", std::nullopt}};
  for (const auto& [id, address] : addresses) EXPECT_EQ(passwordsOfferPreviewAddress(*model, id), address) << id;
}

// The launch's seams: the reveal pane reads the lock's last unlock, Watch opens the list
// on the login, and the offer button hands the preview the login's https address, or
// says in the log that nothing showed.
TEST_F(PasswordsDetailStateTest, TheLaunchsSeamsReachTheLockWatchAndTheOffer) {
  add(login("a", "Alpha", "ann", "alpha.example"));
  add(login("n", "No site", "me", ""));
  add(login("w", "Weak", "me", "https://weak.example"));
  facts->watch = {{"w", PasswordsWatchNote{PasswordsWatchNote::Case::weak, {}, 0}}};
  unlocked();
  makeAndRefresh();
  platform::ScriptedOwnerAuthentication owner;
  std::vector<std::string> said;
  auto log = [&said](const std::string& l) { said.push_back(l); };
  // The bridge is given everything it needs from outside: the policy, the way to ask the owner,
  // the wall clock and the log. The answer is scripted and the clock is the fixture's, so an
  // unlock happens at a known moment.
  auto lock = PasswordsLockBridge::make({[] { return PasswordsUnlockPolicy::once; }, std::nullopt,
                                         [&owner, log](std::string p) { return CodesLock::liveAuthenticate(owner, log, std::move(p)); },
                                         [this] { return clock.wallNow(); }, log},
                                        loop);
  std::vector<std::string> previewed;
  // The seams are registered for the model and could keep the bridge alive if they held it
  // directly. Through the weak pointer they only look: once the bridge is gone they answer that
  // there is no unlock time.
  std::weak_ptr<PasswordsLockBridge> weakLock = lock;
  PasswordsDetailSeams::registerFor(
      model, passwordsLiveDetailSeams(
                 model,
                 [weakLock]() -> std::optional<PasswordsDate> {
                   auto l = weakLock.lock();
                   return l ? l->unlockedAt() : std::nullopt;
                 },
                 [&previewed](const std::string& address) { previewed.push_back(address); }, log));
  // Looks the seams up at each call, as a screen would, so the checks go through what was
  // registered and not through a local copy.
  const auto seams = [&] { return PasswordsDetailSeams::current(*model); };
  EXPECT_EQ(seams().unlockedAt(), std::nullopt) << "locked: no time";
  // The answer has to be in place before the unlock asks for it.
  owner.script(platform::OwnerCheck::allowed());
  // The clock stands still unless the test moves it, so the time taken here is exactly the one the
  // lock notes during the unlock.
  const auto at = clock.wallNow();
  bool opened = false;
  platform::spawn(loop, lock->unlock(PasswordsUnlockReason::show("alpha.example")), [&opened](auto r) { opened = r.has_value(); });
  loop.runUntilIdle();
  ASSERT_TRUE(opened);
  EXPECT_EQ(seams().unlockedAt(), std::optional<PasswordsDate>(at));

  model->setRoute(PasswordsModel::Route::detail("w"));
  open("w")->openWatch();
  EXPECT_EQ(model->filter(), PasswordsModel::Filter::watch);
  EXPECT_EQ(model->route(), PasswordsModel::Route::list());

  open("a")->previewOffer();
  EXPECT_EQ(previewed, std::vector<std::string>{"https://alpha.example"});
  // Making the lock and unlocking it may have written to the same log. Emptying it allows the
  // exact comparison below: one line and nothing else.
  said.clear();
  open("n")->previewOffer();
  EXPECT_EQ(previewed.size(), 1u);
  EXPECT_EQ(said, std::vector<std::string>{"Halvo Passwords: notch offer preview not shown (no website)"});
}

TEST(PasswordsDetailSiblings, LastUsedFirstThenUsernames) {
  // Without a day the summary has no last use at all, which is not the same as an old one: such
  // logins come after every used one.
  auto summary = [](std::string id, std::string user, std::optional<int> day, std::string site = "https://a.example") {
    PasswordsLoginSummary s;
    s.id = std::move(id), s.username = std::move(user), s.website = std::move(site);
    if (day) s.lastUsed = PasswordsUse{at(2026, 5, static_cast<unsigned>(*day), 9, 0), PasswordsBrowser::safari};
    return s;
  };
  auto list = PasswordsDetailState::siblingsOf(
      "https://A.example", {summary("never-b", "bea", std::nullopt), summary("old", "zed", 1), summary("new", "yan", 2),
                            summary("never-a", "amy", std::nullopt), summary("same", "abe", 1),
                            summary("sub", "x", 3, "https://www.a.example")});
  std::vector<std::string> ids;
  for (const auto& s : list) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"new", "same", "old", "never-a", "never-b"}));
  // Digits by their value, as a file browser sorts names.
  list = PasswordsDetailState::siblingsOf("https://a.example", {summary("ten", "user10", std::nullopt),
                                                                summary("two", "user2", std::nullopt),
                                                                summary("ten-used", "user10", 4),
                                                                summary("two-used", "user2", 4)});
  ids.clear();
  for (const auto& s : list) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"two-used", "ten-used", "two", "ten"}));
  EXPECT_TRUE(PasswordsDetailState::siblingsOf("", {summary("x", "x", 1)}).empty());
}

TEST(PasswordsDetailTexts, TimesDaysOriginsAndLabels) {
  using S = PasswordsDetailState;
  const auto utc = PasswordsCalendar::utc();
  const auto now = at(2026, 3, 3, 12, 0);
  EXPECT_EQ(S::clockTime(at(2026, 1, 1, 9, 5), utc), "9:05");
  EXPECT_EQ(S::clockTime(at(2026, 1, 1, 0, 0), utc), "0:00");
  struct Case {
    PasswordsDate date;
    std::string text;
  };
  // Days are counted by the calendar, not in spans of 24 hours: 23:59 on 2 March is only about 12
  // hours before now and still reads as yesterday. Older dates lose their time, and the year
  // appears only when it isn't the current one.
  for (const auto& c : {Case{at(2026, 3, 3, 8, 7), "today at 8:07"}, Case{at(2026, 3, 2, 23, 59), "yesterday at 23:59"},
                        Case{at(2026, 1, 20, 10, 0), "20 Jan"}, Case{at(2025, 12, 31, 10, 0), "31 Dec 2025"}})
    EXPECT_EQ(S::whenText(c.date, now, utc), c.text);
  EXPECT_EQ(S::whenText(at(2026, 3, 1, 10, 0), at(2026, 3, 2, 1, 0), utc), "yesterday at 10:00");  // across a month
  // A calendar three hours ahead of UTC. 22:00 on 2 March becomes 1:00 on 3 March, and now becomes
  // 15:00 on that same day, so the text says today where UTC would say yesterday.
  const PasswordsCalendar east{[](PasswordsDate) -> std::int64_t { return 3 * 3600; }, {}};
  EXPECT_EQ(S::whenText(at(2026, 3, 2, 22, 0), now, east), "today at 1:00");

  EXPECT_EQ(S::useLine({at(2026, 3, 3, 9, 5), PasswordsBrowser::safari}, now, utc), "Used today at 9:05 in Safari");
  // A browser that isn't known by name is left out of the line, together with its "in".
  EXPECT_EQ(S::useLine({at(2026, 3, 3, 9, 5), PasswordsBrowser::other}, now, utc), "Used today at 9:05");
  // The date shown is that of the import, 3 March 2025, and not the 1 January 2024 passed beside
  // it. The two lines that follow have no date in their source and use the one passed in. Unlike
  // whenText, this line gives the year for 2026 too.
  EXPECT_EQ(S::originLine(PasswordsSource::imported(PasswordsImportFormat::onePassword1PUX,
                                                    passwordsMs(at(2025, 3, 3, 10, 0))),
                          at(2024, 1, 1, 0, 0), now, utc),
            "Imported from 1Password 3 Mar 2025");
  EXPECT_EQ(S::originLine(PasswordsSource::savedInBrowser(PasswordsBrowser::other), at(2026, 2, 1, 0, 0), now, utc),
            "Saved in your browser 1 Feb 2026");
  EXPECT_EQ(S::originLine(PasswordsSource::manual(), at(2026, 3, 3, 7, 30), now, utc), "Added in Halvo today at 7:30");
  EXPECT_EQ(S::replacedLine(PasswordsBrowser::other, std::nullopt), "Replaced on this Mac");
  EXPECT_EQ(S::replacedLine(PasswordsBrowser::chrome, std::string("Work Mac")), "Replaced in Chrome on Work Mac");
  EXPECT_EQ(S::importKeptLine(PasswordsImportFormat::bitwardenJSON), "From Bitwarden, kept when you imported");
  EXPECT_EQ(S::countPhrase(0, "digit", "digits"), "no digits");
  EXPECT_EQ(S::countPhrase(1, "digit", "digits"), "1 digit");
  EXPECT_EQ(S::countPhrase(2, "digit", "digits"), "2 digits");
  EXPECT_FALSE(S::codeSentence({}, 3));
  // With a single login the sentence doesn't name anyone, as there is nothing to choose between.
  // With two, it says whose code it is; with nobody having a code there is no sentence.
  EXPECT_EQ(S::codeSentence({"ann"}, 1), "The code that follows comes from the login you picked.");
  EXPECT_EQ(S::codeSentence({"ann"}, 2),
            "The code that follows comes from the login you picked: here only ann has one.");
  // Accepts the limit with or without a thousands separator, so the check doesn't hang on how the
  // number is grouped.
  EXPECT_EQ(S::sentence(PasswordsWriteError::overLimit(1001, 1000)).find("1,000") != std::string::npos ||
                S::sentence(PasswordsWriteError::overLimit(1001, 1000)).find("1000") != std::string::npos,
            true);
  EXPECT_EQ(S::watchAdvice({PasswordsWatchNote::Case::breached, {}, 0}, "example.com"),
            (S::Advice{"This password is in a known breach.", "Change it on example.com.", "Change it"}));
  EXPECT_EQ(S::watchAdvice({PasswordsWatchNote::Case::old, {}, 2019}, "x").title, "Not changed since 2019.");
  EXPECT_EQ(S::siblingsHeader(1, "a.example"), "1 logins on a.example, last used first");
  // Letters, digits and symbols in that order: A and b, then 3 and the Arabic-Indic three, then
  // the space and !.
  EXPECT_EQ(S::characterCounts("Ab3 !٣"), std::make_tuple(2, 2, 2));
}

TEST_F(PasswordsDetailStateTest, RestoreAndItsUndoThenTheConflictSwap) {
  clock.advance(std::chrono::hours(24 * 400));
  const auto t = clock.wallNow();
  auto a = login("a", "Alpha");
  a.password = "newest";
  // The History is kept newest first, so entry 0 is the other device's from an hour ago and entry
  // 1 is this Mac's from 50 hours ago, the only one without a device name.
  a.history = {{"theirs-older", t - std::chrono::hours(1), std::string("Studio's MacBook Air")},
               {"mine", t - std::chrono::hours(50), std::nullopt}};
  add(a);
  auto b = a;
  b.id = "b";
  b.title = "Beta";
  add(b);
  unlocked();
  makeAndRefresh();
  PasswordsDetailSeams utc;
  // Sets the calendar to UTC, so that "Today" and the clock times below come out the same in any
  // zone.
  utc.calendar = PasswordsCalendar::utc();
  PasswordsDetailSeams::registerFor(model, utc);
  auto state = open("a", Screen::history);
  // Asking only marks the entry; restore() then does the work. Entry 1 is "mine", which becomes
  // current while "newest" moves to the front of the History.
  state->askRestore(1);
  run(state->restore());
  EXPECT_FALSE(state->askingRestore.peek());
  ASSERT_TRUE(state->restored.peek());
  EXPECT_EQ(state->login.peek()->password, "mine");
  EXPECT_EQ(state->login.peek()->history.front().password, "newest");
  EXPECT_EQ(state->historyDate(0), "Today");
  EXPECT_TRUE(logged("Halvo Passwords: restored an older password (site " + row("a").siteHash +
                     "; the current one moved to History, 2 older kept)"));
  run(state->undoRestore());
  EXPECT_FALSE(state->restored.peek());
  EXPECT_EQ(state->login.peek()->password, "newest");
  // Must do nothing, and the count below proves it. The History starts with 2 entries, the restore
  // adds the password it displaced and the undo adds one more, which makes 4; another undo that
  // still acted would make 5.
  run(state->undoRestore());  // nothing left to undo
  EXPECT_EQ(vault->contents().logins.at("a").history.size(), 4u);

  state->askRestore(9);  // outside the History: nothing
  run(state->restore());
  EXPECT_EQ(state->login.peek()->password, "newest");

  // The conflict screen: this Mac's password in, and back out.
  auto conflict = open("b", Screen::conflict);
  ASSERT_TRUE(conflict->conflict.peek());
  // The time in the expected sentence is worked out from the login itself, because it depends on
  // where the fixture's clock started. The rest is fixed and uses the short device name.
  EXPECT_EQ(State::conflictSentence(*conflict->conflict.peek(), PasswordsCalendar::utc()),
            "Changed on two devices, the newer at " + State::clockTime(conflict->login.peek()->history[0].replacedAt,
                                                                       PasswordsCalendar::utc()) +
                ". Halvo kept the MacBook Air's and saved this Mac's in History.");
  PasswordsDetailConflict c = *conflict->conflict.peek();
  // The index says which entry chooseMine brings back. The conflict found above points at the
  // other device's entry 0, so it is set here to entry 1; the whole value is copied, changed and
  // assigned again.
  c.historyIndex = 1;  // this Mac's password, saved by the merge
  conflict->conflict = c;
  run(conflict->chooseMine());
  EXPECT_TRUE(conflict->mineChosen.peek());
  EXPECT_EQ(conflict->login.peek()->password, "mine");
  // A second choice must not count as another swap: the one undo that follows still has to bring
  // "newest" back.
  run(conflict->chooseMine());  // already chosen
  run(conflict->undoChoice());
  EXPECT_FALSE(conflict->mineChosen.peek());
  EXPECT_EQ(conflict->login.peek()->password, "newest");
  EXPECT_TRUE(logged("Halvo Passwords: conflict choice undone (site " + row("b").siteHash +
                     "; the newer password is current again)"));
  PasswordsDetailSeams::registerFor(model, {});
}

TEST_F(PasswordsDetailStateTest, AFailedRestoreReportsAndKeepsWhatWasThere) {
  auto a = login("a", "Alpha");
  a.history = {{"old", clock.wallNow(), std::nullopt}};
  add(a);
  unlocked();
  makeAndRefresh();
  // Opened while the login is still in the vault, so the state has its History loaded. The login
  // is trashed right after, and the failure therefore comes from the write and not from a missing
  // entry.
  auto state = open("a", Screen::history);
  (void)run(vault->trash("a"));
  state->askRestore(0);
  run(state->restore());
  EXPECT_FALSE(state->restored.peek());
  // The busy mark has to be taken back after a failure as well, or the state would go on looking
  // as if a restore were running.
  EXPECT_FALSE(state->busy.peek());
  EXPECT_EQ(state->problem.peek(), "That login isn't here anymore: another device may have deleted it.");
  EXPECT_TRUE(logged("Halvo Passwords: restore failed (site " + row("a").siteHash + "; not found)"));
}

TEST(PasswordsStrength, CutOffsAndPatterns) {
  struct Case {
    std::string password;
    int score;
  };
  // The bits are the length times the base-2 logarithm of the pool: 8 * log2(26) is 37.6, then cut
  // to 30. The rows pin the limits between scores: 23.5 gives 0 and 30 gives 1; 40.4 gives 2; 59.5
  // still gives 2 but 60.3 gives 3; 72.4 gives 3 and 92 gives 4. A year takes off 12, so the
  // capped 30 falls to 18 and to score 0; a run takes off 10.
  const Case cases[] = {
      {"", 0},
      {"abcdefgh", 1},             // 37.6 bits, capped at 30
      {"abcde", 0},                // 23.5
      {"abcdefghijkl12", 3},       // 14 characters escape the cap: 72.4
      {"abcdefghijk12", 1},        // 13 characters: capped
      {"abcdefghi2024", 0},        // capped, then a year
      {"aB3$eF6&hI9(kL2)", 4},     // 16 mixed: about 105
      {"aBcDe5fGhI", 2},           // 59.5
      {"aBcDefGhI5", 1},           // the digit at the end: capped
      {"\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00ee\u00ef", 2},  // eight non-ASCII letters: pool 33, 40.4
      {"Xq7!Xq7!aaaZ", 3},         // 12 mixed, 78.8 less a run: 68.8
      {"Xq7!Xq7!Xq7!Xq", 4},       // 14 mixed: 92
      {"aB3$2019aB3", 3},          // 11 mixed, 72.3 less a year: 60.3
  };
  for (const auto& c : cases) EXPECT_EQ(PasswordsDetailState::strength(c.password), c.score) << c.password;
  EXPECT_EQ(PasswordsDetailState::characterCounts("\u00e9\u00e8"), std::make_tuple(2, 0, 0));
  EXPECT_EQ(PasswordsDetailState::characterSummary(1, 0, 0),
            (std::vector<std::string>{"1 characters: ", "1 letter", "no digits", "no symbols"}));
  // Gives the number of characters in each row, counted as they are seen and not in bytes or code
  // points.
  auto widths = [](const std::string& p) {
    std::vector<std::size_t> out;
    for (const auto& r : PasswordsDetailState::largeTypeRows(p)) out.push_back(r.size());
    return out;
  };
  EXPECT_EQ(widths(""), std::vector<std::size_t>{});
  EXPECT_EQ(widths("12345678"), std::vector<std::size_t>{8});
  // Eight characters still fit one row; the ninth starts a second, and the rows are then evened
  // out, 5 and 4 instead of 8 and 1. Twenty need three rows and give 7, 7 and 6, the longer ones
  // first.
  EXPECT_EQ(widths("123456789"), (std::vector<std::size_t>{5, 4}));
  EXPECT_EQ(widths("12345678901234567890"), (std::vector<std::size_t>{7, 7, 6}));
  EXPECT_EQ(widths("e\u0301\U0001F600a"), std::vector<std::size_t>{3});  // a letter with its mark, an emoji
  // The owner's part is cut off after a curly apostrophe here, and after a straight one in the
  // conflict sentence tested above. A name without such a part stays whole.
  EXPECT_EQ(PasswordsDetailState::shortDeviceName("Studio\u2019s MacBook Air"), "MacBook Air");
  EXPECT_EQ(PasswordsDetailState::shortDeviceName("Studio"), "Studio");
  EXPECT_EQ(PasswordsDetailState::historyHeader(1), "1 older password, newest first");
}

// The screens read back only from their exact texts.
TEST(PasswordsDetailScreens, EachScreenReadsBackOnlyFromItsText) {
  const std::pair<PasswordsDetailState::Screen, const char*> texts[] = {
      {PasswordsDetailState::Screen::detail, "detail"},       {PasswordsDetailState::Screen::reveal, "reveal"},
      {PasswordsDetailState::Screen::twoLogins, "twoLogins"}, {PasswordsDetailState::Screen::history, "history"},
      {PasswordsDetailState::Screen::conflict, "conflict"}};
  // Goes through both directions for each screen, so a word changed in only one of the two
  // functions fails here.
  for (const auto& [screen, text] : texts) {
    EXPECT_EQ(toString(screen), text);
    EXPECT_EQ(passwordsDetailScreenFromString(text), screen);
  }
  // Each of these misses by little: nothing at all, a capital, a space before or after, a small l,
  // one letter too many. The reading neither trims nor ignores case, and it answers with nothing
  // instead of falling back to a screen.
  for (const char* near : {"", "Detail", " reveal", "twologins", "history ", "conflicts"})
    EXPECT_EQ(passwordsDetailScreenFromString(near), std::nullopt) << near;
}
