// The passwords model: observers, refresh and unlock, order and search, the chips and
// the keys, on the in-memory vault.
#include <gtest/gtest.h>

#include "codes/tests/CodesModelFixture.hpp"
#include "passwords/tests/PasswordsModelFixture.hpp"

using namespace halvo;
using namespace halvo::testing;

namespace {

// Each test sets its vault, facts and lid first and then builds the model, so one refresh reads
// the whole setup.
struct PasswordsListModelTest : PasswordsModelFixture {};

PasswordsRowItem codeRow(std::string id, std::string issuer, bool pinned = false) {
  PasswordsRowItem r;
  // The id is copied here because the parameter is moved into codeID below; swapping the two would
  // leave the row with an empty id.
  r.id = id;
  r.kind = PasswordsRowItem::Kind::codeOnly;
  r.name = std::move(issuer);
  r.codeID = std::move(id);
  r.pinned = pinned;
  // Hashes r.name, not issuer, which has already been moved from at this point.
  r.siteHash = PasswordsModel::siteHash(r.name);
  return r;
}

}  // namespace

// The hash is the first four hex digits of 32-bit FNV-1a over the lowercased text. The empty
// string leaves the offset basis 811c9dc5 untouched, hence "811c" and not an empty result.
TEST(PasswordsModelSiteHash, IsTheLowercasedFnvPrefix) {
  EXPECT_EQ(PasswordsModel::siteHash("abc"), "1a47");
  EXPECT_EQ(PasswordsModel::siteHash("ABC"), "1a47");
  EXPECT_EQ(PasswordsModel::siteHash(""), "811c");
}

// Of the codes d, a, b, c, b falls out for its trashedAt and c because the login already carries
// codeID "c". What remains keeps the order it came in, so d stays ahead of a and no sorting by
// name is expected here.
TEST(PasswordsModelCodeRows, DropTrashedAndLinkedCodesAndKeepOrder) {
  CodesItem a, b, c, d;
  a.id = "a", a.issuer = "Acme", a.account = "me", a.mark = 3;
  b.id = "b", b.issuer = "Bank";
  b.trashedAt = std::chrono::system_clock::now();
  c.id = "c", c.issuer = "Linked";
  d.id = "d", d.issuer = "Zeta", d.pinned = true;
  PasswordsRowItem login;
  login.codeID = "c";
  auto rows = PasswordsModel::codeOnlyRows({d, a, b, c}, {login});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "d");
  EXPECT_TRUE(rows[0].pinned);
  EXPECT_EQ(rows[1].name, "Acme");
  EXPECT_EQ(rows[1].username, "me");
  EXPECT_EQ(rows[1].codeID, "a");
  EXPECT_EQ(rows[1].mark, 3);
  EXPECT_EQ(rows[1].kind, PasswordsRowItem::Kind::codeOnly);
  EXPECT_EQ(rows[1].siteHash, PasswordsModel::siteHash("Acme"));
}

TEST(PasswordsTrashedDays, RoundUpAndStopAtZero) {
  // A fixed instant instead of the current time, so the day arithmetic gives the same result on
  // every run.
  const auto t0 = std::chrono::system_clock::time_point(std::chrono::hours(1000));
  PasswordsTrashedSummary s{{}, t0};
  EXPECT_EQ(s.daysLeft(t0), 30);
  // After 29 days and one second, 23:59:59 remain of the 30 days. The part of a day counts as a
  // whole one, so the answer is 1, and 0 first appears when the full 30 days are over.
  EXPECT_EQ(s.daysLeft(t0 + std::chrono::hours(24 * 29) + std::chrono::seconds(1)), 1);
  EXPECT_EQ(s.daysLeft(t0 + std::chrono::hours(24 * 30)), 0);
  EXPECT_EQ(s.daysLeft(t0 + std::chrono::hours(24 * 40)), 0);
}

// No login is added and no refresh is run, so a selection of 0 here comes from the observers alone
// and does not depend on there being a row to select.
TEST_F(PasswordsListModelTest, ObserversOfRouteFilterAndQuery) {
  make();
  model->problem = std::string("old");
  model->askingDelete = std::string("x");
  model->setRoute(Route::list());  // the same route keeps both
  EXPECT_TRUE(model->problem.peek());
  EXPECT_TRUE(model->askingDelete.peek());
  model->setRoute(Route::detail("a"));
  EXPECT_FALSE(model->problem.peek());
  EXPECT_FALSE(model->askingDelete.peek());

  model->setFilter(Filter::codes);  // empty query: no selection
  EXPECT_FALSE(model->selection.peek());
  model->setQuery("   ");  // the query observer trims
  EXPECT_FALSE(model->selection.peek());
  // The query is still three spaces. The filter observer takes that as a query and selects index
  // 0, while the query observer trimmed it to nothing and left no selection.
  model->setFilter(Filter::all);  // the filter observer does not
  EXPECT_EQ(model->selection.peek(), 0);
  model->setQuery("git");
  EXPECT_EQ(model->selection.peek(), 0);
}

TEST_F(PasswordsListModelTest, RefreshBuildsLoginRowsThenUnlinkedCodes) {
  auto a = login("a", "Alpha");
  a.codeID = "code-a";
  add(a);
  add(login("b", "Beta"));
  // The facts hold a code for b as well, but b's login has no codeID. This is what tells a lookup
  // led by the login apart from one that asks for every row.
  facts->codes = {{"a", "code-a"}, {"b", "code-b"}};
  facts->watch = {{"b", PasswordsWatchNote{PasswordsWatchNote::Case::weak, {}, 0}}};
  facts->shared = {{"a", "Family"}};
  facts->marks = {{"a", 4}};
  // "code-a" is already linked to login a, so its row must be dropped; with "lone" added after the
  // two logins the list has three rows, not four.
  codeOnly = {codeRow("code-a", "Alpha code"), codeRow("lone", "Lone")};
  unlocked();
  makeAndRefresh();
  ASSERT_EQ(model->rows().size(), 3u);
  EXPECT_EQ(row("a").codeID, "code-a");
  EXPECT_EQ(row("a").sharedWith, "Family");
  EXPECT_EQ(row("a").mark, 4);
  // b's summary has no code: the facts are not asked and it gets none.
  EXPECT_FALSE(row("b").codeID);
  EXPECT_EQ(facts->asked, std::vector<std::string>{"codeID a"});
  EXPECT_TRUE(row("b").watch);
  EXPECT_EQ(model->rows().back().id, "lone");
  EXPECT_EQ(model->phase(), Phase::ready());
  EXPECT_EQ(model->counts().logins, 2);
}

// Two refreshes with the lid shut write one line between them. A refresh that sees the lid open
// arms the line again, so the next closing brings the total to 2.
TEST_F(PasswordsListModelTest, LidClosedLineOncePerClosing) {
  add(login("a", "Alpha"));
  lid = true;
  makeAndRefresh();
  run(model->refresh());
  EXPECT_EQ(model->phase(), Phase::locked(true));
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Halvo Passwords: Touch ID unavailable (lid closed; asked for the Mac password)"),
            1);
  lid = false;
  run(model->refresh());
  lid = true;
  run(model->refresh());
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Halvo Passwords: Touch ID unavailable (lid closed; asked for the Mac password)"),
            2);
}

TEST_F(PasswordsListModelTest, AnOlderRefreshFinishingLastPublishesNothing) {
  add(login("a", "Alpha"));
  makeAndRefresh();
  // Turned on after the first refresh has finished. From here each refresh stops at the facts and
  // leaves a callback in held, which lets the test choose the order in which they finish.
  facts->hold = true;
  // The older refresh reads no pins and one login; the newer one reads pin "a" and two logins. The
  // two results differ in both, so a late overwrite would show in the rows and in the pins.
  facts->pinList = {};
  platform::spawn(loop, model->refresh());  // reads before the change
  loop.runUntilIdle();
  facts->pinList = {"a"};
  auto b = login("b", "Beta");
  (void)run(vault->save({b.title, b.websites, b.username, b.password, "", std::nullopt, PasswordsSource::manual()}));
  platform::spawn(loop, model->refresh());  // reads after it
  loop.runUntilIdle();
  ASSERT_EQ(facts->held.size(), 2u);
  // Both callbacks are moved out and the vector emptied before either is called, so a refresh that
  // resumes and holds again cannot disturb the one still waiting.
  auto older = std::move(facts->held[0]);
  auto newer = std::move(facts->held[1]);
  facts->held.clear();
  newer(true);
  loop.runUntilIdle();
  EXPECT_EQ(model->rows().size(), 2u);
  // The older refresh ends after the newer one has published. If it published too, the list would
  // fall back to one row and the pin on "a" would be lost.
  older(true);
  loop.runUntilIdle();
  EXPECT_EQ(model->rows().size(), 2u);
  EXPECT_EQ(model->pins, std::vector<std::string>{"a"});
}

// A refused unlock logs its line and leaves the phase as it was; an accepted one moves it to
// ready.
TEST_F(PasswordsListModelTest, UnlockLinesAndPhase) {
  add(login("a", "Alpha"));
  lid = true;
  makeAndRefresh();
  unlockAnswer = false;
  run(model->unlock());
  EXPECT_TRUE(logged("Halvo Passwords: unlock cancelled (still locked: usernames show, passwords and codes stay hidden)"));
  EXPECT_EQ(model->phase(), Phase::locked(true));
  unlockAnswer = true;
  // No refresh follows the opened lid, so the phase is still locked(true) when unlock starts, and
  // the line names the Mac password although the lid is open by then.
  lid = false;  // the method comes from the phase read at the start
  run(model->unlock());
  EXPECT_TRUE(logged(passwordsUnlockedLogLine("the Mac password", 1, 0)));
  EXPECT_EQ(model->phase(), Phase::ready());
  const auto before = lines.size();
  run(model->unlock());  // ready: nothing
  EXPECT_EQ(lines.size(), before);
  // One ask was refused and one accepted; the third call returned without asking because the phase
  // was already ready.
  EXPECT_EQ(unlockAsks, 2);
}

// Pinned rows come first in the order of pinList (b, a), then c, which is pinned but not in that
// list. The others go by name with digits compared as numbers, so "Mail 2" precedes "Mail 10".
// Equal names are settled by username, which puts amy at index 5 ahead of zed. The logins are
// added out of this order, so insertion order cannot pass.
TEST_F(PasswordsListModelTest, OrderPinsNamesAndUsernames) {
  add(login("m10", "Mail 10"));
  add(login("m2", "Mail 2"));
  add(login("s2", "Same", "zed"));
  add(login("s1", "Same", "amy"));
  auto pa = login("a", "Pinned A");
  pa.pinned = true;
  auto pb = login("b", "Pinned B");
  pb.pinned = true;
  auto pc = login("c", "Pinned C");
  pc.pinned = true;
  add(pa), add(pb), add(pc);
  facts->pinList = {"b", "a"};
  unlocked();
  makeAndRefresh();
  EXPECT_EQ(visibleNames(),
            (std::vector<std::string>{"Pinned B", "Pinned A", "Pinned C", "Mail 2", "Mail 10", "Same", "Same"}));
  EXPECT_EQ(model->visibleRows()[5].username, "amy");
}

// Lower scores rank first: 0 when the name begins with the query, 1 when a later word does, 2 when
// it is found inside the name, 3 when another field matches. For "ma" that gives Mail (0), My mail
// (1) and Gmail (2). Equal scores fall back to the usual name order, as Keys before Work for
// "intranet".
TEST_F(PasswordsListModelTest, SearchRanksAndFolds) {
  add(login("g", "Gmail"));
  add(login("m", "Mail"));
  add(login("y", "My mail"));
  add(login("d", "Digital", "me", "https://digital.example"));
  add(login("c", "Cafe", "cafe.home"));
  add(login("w", "Work", "me", "https://intranet.example"));
  auto coded = login("k", "Keys", "me", "https://keys-intranet.example");
  coded.codeID = "ck";
  add(coded);
  facts->codes = {{"k", "ck"}};
  unlocked();
  makeAndRefresh();
  struct Case {
    std::string query;
    Filter filter;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"ma", Filter::all, {"Mail", "My mail", "Gmail"}},
      {"git", Filter::all, {"Digital"}},
      {"café", Filter::all, {"Cafe"}},  // by the username cafe.home, not the name
      {"  ", Filter::all, {"Cafe", "Digital", "Gmail", "Keys", "Mail", "My mail", "Work"}},
      {"intranet", Filter::all, {"Keys", "Work"}},
      {"intranet", Filter::codes, {}},  // websites are not searched among codes
      {"KEYS", Filter::codes, {"Keys"}},
      // Spaces of every width and tabs around the text are no part of it.
      {"\u00a0git\u3000", Filter::all, {"Digital"}},
      {"\u2009\tma ", Filter::all, {"Mail", "My mail", "Gmail"}},
      {"\u00a0\u2003", Filter::all, {"Cafe", "Digital", "Gmail", "Keys", "Mail", "My mail", "Work"}},
  };
  for (const auto& c : cases) {
    model->setFilter(c.filter);
    model->setQuery(c.query);
    EXPECT_EQ(visibleNames(), c.names) << c.query;
  }
  EXPECT_EQ(PasswordsModel::matchScore(row("c"), "café", false), 3);
  EXPECT_EQ(PasswordsModel::matchScore(row("c"), "cafe", false), 0);
  // A query with a space begins no single word: it is found inside the name.
  EXPECT_EQ(PasswordsModel::matchScore(row("y"), "mail", false), 1);
  // "my ma" starts at a word of "Work my mail" but spans two, so it scores 2 as a match inside the
  // name and not 1 as a word start.
  PasswordsRowItem workMail;
  workMail.name = "Work my mail";
  EXPECT_EQ(PasswordsModel::matchScore(workMail, "my ma", false), 2);
}

TEST_F(PasswordsListModelTest, SelectionStopsAtTheEnds) {
  add(login("a", "A")), add(login("b", "B")), add(login("c", "C"));
  unlocked();
  makeAndRefresh();
  struct Case {
    std::optional<int> from;
    int step;
    int to;
  };
  // With three rows the index stays within 0 to 2: 0 plus 5 stops at 2, and 0 minus 1 stays at 0.
  // With nothing selected, a step in either direction lands on the first row.
  const Case cases[] = {{std::nullopt, 1, 0}, {std::nullopt, -1, 0}, {0, 5, 2}, {0, -1, 0}, {2, 1, 2}, {1, 1, 2}};
  for (const auto& c : cases) {
    model->selection = c.from;
    model->moveSelection(c.step);
    EXPECT_EQ(model->selection.peek(), c.to);
  }
  // An index past the last row, as can remain when the list shrinks, must give no row and not read
  // beyond the end.
  model->selection = 7;
  EXPECT_FALSE(model->selectedRow());
  model->setQuery("nothing matches");
  // With no visible rows there is no index to clamp to, so the step leaves the selection empty
  // instead of at 0.
  model->moveSelection(1);
  EXPECT_FALSE(model->selection.peek());
}

// Each press undoes one thing. The first drops the delete question and leaves the query "a" in
// place; the second empties the query, and the selection goes with it.
TEST_F(PasswordsListModelTest, EscapeClosesTheAskThenClearsTheQuery) {
  add(login("a", "A"));
  unlocked();
  makeAndRefresh();
  model->setQuery("a");
  model->askDelete("a");
  model->escapeSearch();
  EXPECT_FALSE(model->askingDelete.peek());
  EXPECT_EQ(model->query(), "a");
  model->escapeSearch();
  EXPECT_EQ(model->query(), "");
  EXPECT_FALSE(model->selection.peek());
}

TEST_F(PasswordsListModelTest, EmptinessSearchAndChips) {
  codeOnly = {codeRow("c1", "Codes only")};
  make();
  // Before the first refresh the list is not yet known, so it does not count as empty.
  EXPECT_FALSE(model->isEmpty());  // still opening
  unlocked();
  make();
  run(model->refresh());
  // Empty means no logins: the code-only row "c1" is there and does not change the answer, and the
  // search stays hidden.
  EXPECT_TRUE(model->isEmpty());
  EXPECT_FALSE(model->showsSearch());
  EXPECT_EQ(model->shownFilters(), (std::vector<Filter>{Filter::all, Filter::codes, Filter::watch, Filter::deleted}));

  add(login("a", "Alpha"));
  facts->shared = {{"a", "Family"}};
  unlocked();
  makeAndRefresh();
  EXPECT_FALSE(model->isEmpty());
  EXPECT_TRUE(model->showsSearch());
  EXPECT_EQ(model->shownFilters().size(), 5u);  // one shared row shows the chip at a shared count of 0
  EXPECT_EQ(model->count(Filter::all), 1);
  EXPECT_FALSE(model->count(Filter::deleted));

  model->choose(Filter::codes);
  EXPECT_TRUE(logged("Halvo Passwords: filter codes (1 shown of 1)"));
  const auto before = lines.size();
  // Choosing the filter already in force returns without a line, so a repeated click does not fill
  // the log.
  model->choose(Filter::codes);
  EXPECT_EQ(lines.size(), before);
  model->choose(Filter::deleted);
  EXPECT_TRUE(logged("Halvo Passwords: filter recently deleted (0 shown of 1)"));
  EXPECT_FALSE(model->showsSearch());
}

TEST_F(PasswordsListModelTest, SearchHasMatchesOnlyWithoutAnUndoOffer) {
  add(login("a", "Alpha"));
  unlocked();
  makeAndRefresh();
  model->setQuery("al");
  EXPECT_TRUE(model->searchHasMatches());
  // The query still matches Alpha; the undo offer alone turns the answer to false.
  model->undo = PasswordsModel::Undo{"x", "X", PasswordsRowItem::Kind::login};
  EXPECT_FALSE(model->searchHasMatches());
}

// Ignoring case and accents, "cafe" finds t1 by its title "Café" and t2 by its username
// "CAFE-user". The website is left out of the trash search, so "findme" finds nothing.
TEST_F(PasswordsListModelTest, VisibleTrashSearchesTitleAndUsername) {
  PasswordsLoginSummary s1, s2;
  s1.id = "t1", s1.title = "Café", s1.username = "x", s1.website = "https://findme.example";
  s2.id = "t2", s2.title = "Other", s2.username = "CAFE-user";
  facts->trash = {{s1, clock.wallNow()}, {s2, clock.wallNow()}};
  unlocked();
  makeAndRefresh();
  model->setQuery("cafe");
  EXPECT_EQ(model->visibleTrash().size(), 2u);
  model->setQuery("\u3000cafe\u00a0");
  EXPECT_EQ(model->visibleTrash().size(), 2u) << "the query's wide spaces were searched";
  model->setQuery("findme");
  EXPECT_TRUE(model->visibleTrash().empty());
}

namespace {
// The empty TestBody fills in GoogleTest's pure virtual, so the fixture can be created as a plain
// local inside another test. The runner does not call SetUp or TearDown on such an object.
struct CodesSide : CodesModelFixture {
  void TestBody() override {}
};
}  // namespace

// A code's row acts through the codes model: its trash leaves the codes' undo offer, its
// restore flashes the code, its pin toggles, and an id it does not know pins nothing.
TEST(PasswordsCodeSeams, ACodeRowActsThroughTheCodesModel) {
  // Declared before the seams, whose getter captures it by reference, so that it outlives them.
  CodesSide side;
  side.addItem("c1", "GitHub");
  // Cleared first, so an offer found after trashCode can have come from that call alone.
  side.model->undo = std::nullopt;
  PasswordsModel::Seams seams;
  PasswordsModel::useCodesModel(seams, [&] { return side.model; });
  seams.pinCode("c1");
  // Stops the test here if the vault is empty, since front() on an empty container is undefined.
  ASSERT_FALSE(side.vault->live.empty());
  EXPECT_TRUE(side.vault->live.front().pinned);
  seams.trashCode("c1");
  ASSERT_TRUE(side.model->undo.peek()) << "the codes' undo offer did not come";
  EXPECT_EQ(side.model->undo.peek()->id, "c1");
  seams.restoreCode("c1");
  ASSERT_TRUE(side.model->flashed.peek());
  EXPECT_EQ(side.model->flashed.peek()->id, "c1");
  // Restoring the code also withdraws the offer to undo its deletion.
  EXPECT_FALSE(side.model->undo.peek());

  PasswordsModel::Seams none;
  PasswordsModel::useCodesModel(none, [] { return std::shared_ptr<CodesModel>(); });
  none.trashCode("c1");  // no codes model: nothing happens, nothing breaks
  EXPECT_FALSE(side.vault->live.empty());
}
