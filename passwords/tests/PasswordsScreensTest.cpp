// The passwords page on screen: every state of the list and of a login's panes rendered
// offscreen into $HALVO_ARTIFACT_DIR/passwords-screens/ with pixel probes, and the
// search field's keys, the locked rows and a lock on the reveal pane driven through the
// harness on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "codes/CodesMath.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "codes/tests/CodesSyncFake.hpp"
#include "kit/HoverBus.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/style/StyledText.hpp"
#include "passwords/detail/PasswordsDetailPanes.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "passwords/tests/PasswordsArtifacts.hpp"
#include "passwords/tests/PasswordsModelFixture.hpp"
#include "kit/views/CaptureShield.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace std::chrono;
using testing::PasswordsModelFixture;

std::string artifact(const std::string& name) { return testing::passwordsArtifact(name); }

class PasswordsScreensTest : public PasswordsModelFixture {
 protected:
  std::unique_ptr<test::Harness> h;

  void seed() {
    auto d = login("d", "Digital", "ann@digital.example", "https://digital.example");
    d.password = "d1g-S3cret!42";
    d.history = {{"older-one", clock.wallNow() - hours(30), std::string("Studio's MacBook Air")}};
    add(d);
    auto e = login("e", "Example", "ann", "https://example.com");
    e.codeID = "code-e";
    add(e);
    add(login("e2", "Example two", "bob", "https://example.com"));
    auto w = login("w", "Weak site", "me", "https://weak.example");
    add(w);
    facts->codes = {{"e", "code-e"}};
    facts->watch = {{"w", PasswordsWatchNote{PasswordsWatchNote::Case::breached, {}, 0}}};
    readings["code-e"] = CodesReading{"123456", "654321", clock.wallNow() + seconds(20), 30};
  }
  // The notch's keys as the page claims them ahead of its fields; none while unclaimed.
  std::function<bool(const KeyRouter::Key&)> claimed;
  bool claimsKeys = false;
  void mount(Size size = {560, 520}, EnvValues env = {}) {
    PasswordsPanel panel;
    if (claimsKeys)
      panel.ownKeys = [this](std::function<bool(const KeyRouter::Key&)> keys) -> std::function<void()> {
        claimed = std::move(keys);
        return [this] { claimed = nullptr; };
      };
    View page = View(PasswordsScreen{model, panel, nullptr}).padding(EdgeInsets{20, 22, 16, 22}).frame(size.width, size.height, Alignment::topLeading());
    h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), size, std::move(env));
    h->clock().advance(clock.wallNow() - h->clock().wallNow());
    settle();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      loop.runUntilIdle();
      h->settle();
    }
  }
  void step(double seconds) {
    const int frames = static_cast<int>(std::ceil(seconds * 20));
    for (int i = 0; i < frames; ++i) {
      clock.advance(duration_cast<platform::Clock::Duration>(duration<double>(seconds / frames)));
      loop.runUntilIdle();
      h->advance(seconds / frames);
    }
    settle();
  }
  void shot(const std::string& name) { ASSERT_TRUE(h->writePNG(artifact(name + ".png"))); }
  int count(Rect r, const std::function<bool(Color)>& test) {
    int n = 0;
    for (double x = r.minX(); x < r.maxX(); x += 1)
      for (double y = r.minY(); y < r.maxY(); y += 1) n += test(h->pixel(x, y));
    return n;
  }
  Rect whole() const { return Rect{0, 0, 560, 520}; }
  static bool near(Color c, double r, double g, double b, double tol = 0.05) {
    return std::abs(c.r - r) < tol && std::abs(c.g - g) < tol && std::abs(c.b - b) < tol;
  }
  static bool copiedWash(Color c) { return near(c, 48 / 255.0 * 0.12, 209 / 255.0 * 0.12, 88 / 255.0 * 0.12, 0.02); }
  static bool breachRed(Color c) { return near(c, 1, 138 / 255.0, 130 / 255.0, 0.08); }
  static bool dangerRed(Color c) { return near(c, 1, 69 / 255.0, 58 / 255.0, 0.12); }
  static bool digitBlue(Color c) { return near(c, 90 / 255.0, 169 / 255.0, 1, 0.1); }
  // The question's card: red 255, 69, 58 at 0.11 over the black pane.
  static bool askCard(Color c) { return near(c, 0.11, 69 / 255.0 * 0.11, 58 / 255.0 * 0.11, 0.015); }
  static bool green(Color c) { return c.g > c.r + 0.25 && c.g > c.b + 0.2; }
  bool shows(const std::string& text) const { return h->exists(test::byTextContaining(text)); }
};

TEST_F(PasswordsScreensTest, ListStates) {
  seed();
  unlocked();
  PasswordsLoginSummary gone;
  gone.id = "t1", gone.title = "Old bank", gone.username = "me";
  facts->trash = {{gone, clock.wallNow() - hours(24 * 3)}};
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string shows;
    std::function<bool()> probe = nullptr;
  };
  bool lineWholeAtOnce = false;
  const Case cases[] = {
      {"list-ready", [] {}, "Digital",
       [&] { return shows("123\u2009456") && count(whole(), breachRed) > 10; }},
      {"list-next-code", [&] {
         readings["code-e"].validUntil = clock.wallNow() + seconds(3);
         step(1.5);  // a chip reads its code again on the first tick of the next second
       }, "next ",
       [&] { return shows("654 321"); }},
      {"search-match", [&] { model->setQuery("git"); }, "Digital",
       [&] {
         // The faint box behind the title's match: white at 0.14 over the picked row's wash.
         const Rect title = h->get(test::byText("Digital")).frame();
         const int box = count(title, [](Color c) { return near(c, 0.226, 0.226, 0.226, 0.03); });
         return !shows("Example") && box > 30;
       }},
      {"search-no-match", [&] { model->setQuery("zzz"); }, "No passwords match \u201c"},
      {"chip-codes", [&] { model->choose(PasswordsModel::Filter::codes); }, "Example",
       [&] { return !shows("Digital"); }},
      {"chip-watch", [&] { model->choose(PasswordsModel::Filter::watch); }, "Weak site"},
      {"chip-deleted", [&] { model->choose(PasswordsModel::Filter::deleted); }, "27 days left",
       [&] {  // the login's mark is drawn undimmed
         const auto marks = h->findAll(test::byTypeName("CodesMark"));
         return !marks.empty() && std::all_of(marks.begin(), marks.end(), [](const auto& m) { return m.opacity() > 0.999; });
       }},
      {"row-menu", [&] { h->hover(test::byText("Digital")); h->tap(test::byLabel("More for Digital")); }, "Copy username"},
      {"delete-ask", [&] {
         model->askDelete("d");
         step(0.6);
       }, "Delete this login?",
       [&] { return count(whole(), dangerRed) > 10 && count(whole(), askCard) > 2000 && shows("Moves to Recently deleted for 30 days."); }},
      {"trash-days-left", [&] {
         PasswordsLoginSummary a, b, c;
         a.id = "t2", a.title = "Almost gone", b.id = "t3", b.title = "Two days", c.id = "t4", c.title = "Past due";
         const auto day = hours(24);
         facts->trash = {{a, clock.wallNow() - 29 * day - hours(1)}, {b, clock.wallNow() - 28 * day}, {c, clock.wallNow() - 31 * day}};
         run(model->refresh());
         model->choose(PasswordsModel::Filter::deleted);
       }, "1 day left", [&] { return shows("2 days left") && shows("0 days left"); }},
      {"delete-now-ask", [&] {
         facts->trash = {{gone, clock.wallNow() - hours(24 * 3)}};
         run(model->refresh());
         model->choose(PasswordsModel::Filter::deleted);
         model->askDelete("t1");
       }, "Gone for good, on all your devices.",
       [&] {
         // The page's placeholder and foot are drawn whole while the page settles in.
         bool search = false, foot = false;
         for (const auto& t : h->drawnTexts()) {
           search |= t.text == "Search Recently deleted" && t.whole();
           foot |= t.text == "Kept for 30 days, then gone for good." && t.whole();
         }
         return search && foot && shows("Delete this login now?") && count(whole(), askCard) > 2000;
       }},
      {"undo-foot", [&] { run(model->confirmDelete(row("d"))); }, "Digital moved to Recently deleted"},
      {"gone-for-good", [&] {
         (void)run(vault->trash("w"));
         model->choose(PasswordsModel::Filter::deleted);
         PasswordsTrashedSummary weak{vault->contents().logins.at("w").summary(), clock.wallNow()};
         run(model->deleteForGood(weak));
       }, "Weak site is gone for good."},
      {"problem-line", [&] {
         model->problem = std::string("Halvo couldn't save the change on this Mac. Try again.");
         settle();
         // The line has no transition of its own: it is there whole before any time passes,
         // while the page's spring moves the rows below it.
         lineWholeAtOnce = h->get(test::byTypeName("PasswordsProblemLine")).opacity() > 0.99;
         step(0.8);
       }, "Halvo couldn't save",
       [&] {
         // Then the box lies between the chips and the first row.
         const Rect box = h->get(test::byTypeName("PasswordsProblemLine")).frame();
         const Rect first = h->get(test::byTypeName("PasswordsRow")).frame();
         return lineWholeAtOnce && box.maxY() <= first.minY() && box.minY() > h->get(test::byLabel("All, 4")).frame().maxY();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    run(model->refresh());
    mount();
    c.arrange();
    settle();
    shot(c.name);
    EXPECT_TRUE(shows(c.shows)) << h->tree();
    if (c.probe) {
      EXPECT_TRUE(c.probe());
    }
  }
}

TEST_F(PasswordsScreensTest, CopiedRowWashAndWords) {
  seed();
  unlocked();
  pasteboard->choice = CodesSecretPasteboard::ClearAfter::thirty;
  makeAndRefresh();
  mount();
  h->tap(test::byLabel("Copy the code for Example"));
  step(0.3);
  shot("list-copied");
  EXPECT_TRUE(shows("Copied, clears in 30 s"));
  EXPECT_GT(count(whole(), copiedWash), 200);
  EXPECT_EQ(pasteboard->copies.back().secret, "123456");
  step(2.4);
  EXPECT_FALSE(shows("Copied, clears in 30 s"));
}

TEST_F(PasswordsScreensTest, LockedListDrawsDotsAndAsksFirst) {
  seed();
  makeAndRefresh();
  mount();
  shot("list-locked");
  EXPECT_TRUE(shows("Passwords and codes are hidden"));
  EXPECT_FALSE(shows("123\u2009456"));
  EXPECT_TRUE(shows("\u2022\u2022\u2022 \u2022\u2022\u2022"));
  {
    // The dots are drawn whole at their 0.08 tracking: 1.6 points between each two of the seven.
    const std::string dots = "\u2022\u2022\u2022 \u2022\u2022\u2022";
    bool whole = false;
    double width = 0;
    for (const auto& t : h->drawnTexts())
      if (t.text == dots) whole = t.whole(), width = t.box.width();
    EXPECT_TRUE(whole);
    const double untracked = ui::TextMeasure::runWidth(dots, textStyle(20, HalvoType::Weight::semibold, 1.0).font());
    EXPECT_NEAR(width, untracked + 6 * 1.6, 0.5);
  }
  unlockAnswer = false;
  h->tap(test::byLabel("Copy the code for Example"));
  settle();
  EXPECT_EQ(unlockAsks, 1);
  EXPECT_TRUE(pasteboard->copies.empty());

  lid = true;
  run(model->refresh());
  settle();
  shot("list-lid-closed");
  EXPECT_TRUE(shows("Touch ID isn't available with the lid closed"));
}

TEST_F(PasswordsScreensTest, WelcomePaneOfAnEmptyVault) {
  PasswordsRowItem code;
  code.id = "c1", code.kind = PasswordsRowItem::Kind::codeOnly, code.name = "Acme", code.codeID = "c1";
  codeOnly = {code};
  readings["c1"] = CodesReading{"111222", std::nullopt, clock.wallNow() + seconds(20), 30};
  unlocked();
  makeAndRefresh();
  mount();
  shot("welcome");
  EXPECT_TRUE(shows("No passwords yet"));
  // The welcome's key stands on the neutral 30-point tile.
  const auto tile = h->get(test::byTypeName("PasswordsTile")).frame();
  EXPECT_NEAR(tile.width(), 30, 0.01);
  EXPECT_NEAR(tile.height(), 30, 0.01);
  EXPECT_TRUE(shows("Your 1 code"));
  EXPECT_TRUE(shows("111\u2009222"));
}

// The codes side of the page: a codes model over an empty vault and a codes sync whose
// state the test sets.
struct PasswordsCodesSide : testing::CodesModelFixture {
  void TestBody() override {}
};

// Where the passwords live follows the codes sync; an empty vault is the welcome whatever
// the sync is doing, a Mac joining an account included (the way in is the codes' screen).
TEST_F(PasswordsScreensTest, TheFootAndTheEmptyPageFollowTheCodesSync) {
  PasswordsCodesSide side;
  side.vault->vaultState = CodesVaultState{CodesVaultState::Kind::notSetUp, std::nullopt};
  auto fake = std::make_shared<testing::FakeCodesSync>(loop);
  CodesSyncModel::Seams seams;
  seams.present = [] { return true; };
  seams.copyPlain = [](const std::string&) {};
  auto sync = CodesSyncModel::make(fake, side.model, seams);
  auto mountWithSync = [&] {
    PasswordsPanel panel;
    panel.sync = [sync] { return sync; };
    View page = View(PasswordsScreen{model, panel, nullptr}).padding(EdgeInsets{20, 22, 16, 22}).frame(560, 520, Alignment::topLeading());
    h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), Size{560, 520});
    settle();
  };
  seed();
  unlocked();
  makeAndRefresh();
  struct Case {
    const char* name;
    CodesSyncState state;
    std::string shown, notShown;
  };
  const std::vector<Case> cases{
      {"off", {CodesSyncState::Off{}}, "On this Mac only", "Synced"},
      {"on", {CodesSyncStatus{2, std::nullopt, 0}}, "Synced", "On this Mac only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake->stateValue = c.state;
    fake->change();
    mountWithSync();
    EXPECT_TRUE(shows(c.shown)) << h->tree();
    EXPECT_FALSE(shows(c.notShown));
  }
  shot("foot-synced");

  // An empty vault on a Mac that signed in to an account that already holds items.
  contents.logins.clear();
  makeAndRefresh();
  fake->stateValue = {CodesSyncState::AccountHasCodes{CodesAccountVault{3, {CodesDevice{"m1", "Studio", false, std::nullopt}}}}};
  fake->change();
  mountWithSync();
  shot("joined-empty");
  ASSERT_EQ(sync->pane() ? sync->pane()->kind : CodesSyncPane::Case::intro, CodesSyncPane::Case::newMac);
  EXPECT_TRUE(shows("No passwords yet")) << h->tree();
  EXPECT_TRUE(shows("Import passwords"));
  EXPECT_FALSE(shows("Bring your codes to this Mac"));
  EXPECT_FALSE(shows("Approve from Studio"));
}

TEST_F(PasswordsScreensTest, SearchFieldKeys) {
  seed();
  unlocked();
  makeAndRefresh();
  mount();
  EXPECT_TRUE(shows("Search passwords"));
  h->tap(test::byText("Search passwords"));
  h->type("e");
  settle();
  ASSERT_EQ(model->query(), "e") << h->tree();
  const int n = static_cast<int>(model->visibleRows().size());
  ASSERT_GT(n, 1);
  for (int i = 0; i < n + 2; ++i) h->key(Key::down);
  EXPECT_EQ(model->selection.peek(), n - 1);
  for (int i = 0; i < n + 2; ++i) h->key(Key::up);
  EXPECT_EQ(model->selection.peek(), 0);
  // Command-C copies the chosen row's password; in Recently deleted it is the field's.
  KeyEvent copyKey;
  copyKey.text = "c";
  copyKey.modifiers = Modifier::super;
  h->host().key(copyKey);
  settle();
  ASSERT_FALSE(pasteboard->copies.empty());
  EXPECT_EQ(pasteboard->copies.back().secret, vault->contents().logins.at(model->visibleRows()[0].id).password);
  // Held down, the key copies once and types nothing; the arrows go on acting on their repeats.
  const auto copies = pasteboard->copies.size();
  KeyEvent held = copyKey;
  held.isRepeat = true;
  for (const char* letter : {"c", "C"}) {
    held.text = letter;
    h->host().key(held);
  }
  settle();
  EXPECT_EQ(pasteboard->copies.size(), copies) << "a held Super+C copied again";
  EXPECT_EQ(model->query(), "e") << "the repeats were typed into the search";
  KeyEvent downHeld;
  downHeld.key = Key::down;
  downHeld.isRepeat = true;
  h->host().key(downHeld);
  EXPECT_EQ(model->selection.peek(), 1) << "an arrow's repeat moves the selection";
  model->askDelete("d");
  h->key(Key::escape);
  EXPECT_FALSE(model->askingDelete.peek());
  EXPECT_EQ(model->query(), "e");
  h->key(Key::escape);
  EXPECT_EQ(model->query(), "");
  // The shortcut hint says what its keys do, for the page they open.
  EXPECT_EQ(h->get(test::byTypeName("KeyCaps")).helpText(), "Open passwords from anywhere");
  model->choose(PasswordsModel::Filter::codes);
  settle();
  EXPECT_TRUE(shows("Search codes"));
  EXPECT_EQ(h->get(test::byTypeName("KeyCaps")).helpText(), "Open codes from anywhere");
  model->choose(PasswordsModel::Filter::deleted);
  settle();
  EXPECT_TRUE(shows("Search Recently deleted"));
}

// Away from the field the pane's Escape still undoes: the question first, then the query;
// with neither, Escape is the notch's again.
TEST_F(PasswordsScreensTest, EscapeOnThePaneClosesTheQuestionThenClearsTheQuery) {
  seed();
  unlocked();
  makeAndRefresh();
  claimsKeys = true;
  mount();
  EXPECT_FALSE(claimed) << "nothing to undo: the notch keeps its Escape";
  model->setQuery("e");
  model->askDelete("d");
  settle();
  ASSERT_TRUE(claimed);
  EXPECT_TRUE(claimed(KeyRouter::Escape{}));
  settle();
  EXPECT_FALSE(model->askingDelete.peek());
  EXPECT_EQ(model->query(), "e");
  ASSERT_TRUE(claimed);
  EXPECT_TRUE(claimed(KeyRouter::Escape{}));
  settle();
  EXPECT_EQ(model->query(), "");
  EXPECT_FALSE(claimed);
}

// The problem line's OK takes it away at once (no fade of its own keeps it drawn), and the
// page's spring brings the rows back where they stood.
TEST_F(PasswordsScreensTest, TheProblemLinesOKTakesItAwayWithThePagesAnimation) {
  seed();
  unlocked();
  makeAndRefresh();
  mount();
  const double firstRow = h->get(test::byTypeName("PasswordsRow")).frame().minY();
  model->problem = std::string("Halvo couldn't save the change on this Mac. Try again.");
  step(0.8);
  ASSERT_TRUE(h->exists(test::byTypeName("PasswordsProblemLine")));
  EXPECT_GT(h->get(test::byTypeName("PasswordsRow")).frame().minY(), firstRow);
  h->tap(test::byLabel("OK"));
  settle();
  EXPECT_EQ(model->problem.peek(), std::nullopt);
  // It fades out as the page's spring slides the rows back up, and is gone once they rest.
  step(0.8);
  EXPECT_FALSE(h->exists(test::byTypeName("PasswordsProblemLine"))) << h->tree();
  EXPECT_EQ(h->get(test::byTypeName("PasswordsRow")).frame().minY(), firstRow);
}

TEST_F(PasswordsScreensTest, ALongListBuildsTheRowsItShowsAndFollowsThePickedRow) {
  for (int i = 0; i < 40; ++i) {
    // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
#pragma GCC diagnostic pop
    add(login("s" + n, "Site " + n, "me", "https://site" + n + ".example"));
  }
  unlocked();
  makeAndRefresh();
  mount();
  ASSERT_TRUE(shows("Site 00")) << h->tree();
  // The rows far below what the list shows are not built.
  EXPECT_FALSE(shows("Site 39"));
  EXPECT_FALSE(shows("Site 20"));
  // Picking down to the last row builds it and brings it into view.
  const Rect field = h->get(test::byText("Search passwords")).frame();
  h->tap(test::byText("Search passwords"));
  h->type("site");
  settle();
  for (int i = 0; i < 39; ++i) h->key(Key::down);
  settle();
  ASSERT_EQ(model->selection.peek(), 39);
  ASSERT_TRUE(shows("Site 39")) << h->tree();
  const Rect last = h->get(test::byText("Site 39")).frame();
  EXPECT_GT(last.minY(), field.maxY());
  EXPECT_LT(last.maxY(), 520);
  EXPECT_FALSE(shows("Site 00"));
  shot("list-long-picked-last");
}

TEST_F(PasswordsScreensTest, DetailStates) {
  seed();
  unlocked();
  pasteboard->choice = CodesSecretPasteboard::ClearAfter::thirty;
  struct Case {
    std::string name;
    PasswordsModel::Route route;
    std::function<void()> arrange;
    std::string shows;
    std::function<bool()> probe = nullptr;
  };
  const Case cases[] = {
      {"detail-ready", Route::detail("d"), [] {}, "Username"},
      {"detail-copied", Route::detail("d"), [&] {
         h->tap(test::byLabel("Copy password"));
         step(0.4);
       }, "Copied, clears in 30 s",
       [&] { return count(whole(), green) > 20; }},
      {"detail-missing", Route::detail("nobody"), [] {}, "Back to Passwords"},
      {"reveal", Route::of(Route::Case::reveal, "d"), [] {}, "Unlocked with Touch ID",
       [&] {
         // Beside the buttons and their copy key the line keeps to one line, drawn whole.
         const auto line = h->drawn("Unlocked with Touch ID");
         return count(whole(), digitBlue) > 20 && line && line->whole() && line->lines.size() == 1;
       }},
      {"history", Route::of(Route::Case::history, "d"), [] {}, "1 older password, newest first"},
      {"history-ask", Route::of(Route::Case::history, "d"), [&] { h->tap(test::byText("Restore")); }, "password again?"},
      {"history-restored", Route::of(Route::Case::history, "d"), [&] {
         h->tap(test::byText("Restore"));
         step(0.4);
         // The question's own Restore stands under the rows, after theirs.
         const auto all = h->findAll(test::byText("Restore") | test::byLabel("Restore"));
         const Rect r = all.back().frame();
         h->tapAt({r.midX(), r.midY()});
       }, "Restored"},
      {"two-logins", Route::of(Route::Case::twoLogins, "e"), [] {}, "2 logins on https://example.com, last used first"},
      {"conflict", Route::of(Route::Case::conflict, "d"), [] {}, "Changed on two devices",
       [&] {
         // The pill stays inside the pane's 22-point padding.
         const auto pill = h->findAll(test::byTextContaining("Studio's MacBook Air, "));
         return !pill.empty() && pill.front().frame().maxX() <= 560 - 22 && shows("Use this Mac's");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    run(model->refresh());
    model->setRoute(c.route);
    mount();
    c.arrange();
    settle();
    shot(c.name);
    EXPECT_TRUE(shows(c.shows)) << h->tree();
    if (c.probe) {
      EXPECT_TRUE(c.probe());
    }
  }
}

// The logins of one site: the first is the one offered first, each row is one button that
// opens its login, and the code button copies that login's code and greens its row. The code
// is drawn anew on its own quarter-second schedule, with nothing else publishing.
TEST_F(PasswordsScreensTest, TwoLoginsRowsOpenTheirLoginAndCopyTheirCode) {
  seed();
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::twoLogins, "e"));
  mount();
  step(0.3);
  shot("two-logins");
  // The codes list's row ring: the seconds left stand inside it.
  const auto left = CodesMath::countdown(30, clock.wallNow());
  ASSERT_TRUE(left);
  EXPECT_TRUE(h->exists(test::byText(std::to_string(left->secondsLeft)))) << h->tree();
  EXPECT_EQ(h->findAll(test::byTextContaining("offered first")).size(), 1u);
  EXPECT_EQ(h->get(test::byTextContaining("offered first")).text(), "Not used yet \u00b7 offered first");
  for (const char* label : {"ann on Example", "bob on Example two"})
    EXPECT_TRUE(h->get(test::byLabel(label)).traits() & AccessibilityTrait::button) << label;
  const Rect first = h->get(test::byLabel("ann on Example")).frame();
  auto green = [](Color c) { return c.g > c.r + 0.05 && c.g > c.b + 0.05; };
  EXPECT_LT(count(Rect{first.minX(), first.minY(), 40, first.height()}, green), 5);
  h->tap(test::byLabel("Copy the code"));
  step(0.3);
  ASSERT_FALSE(pasteboard->copies.empty());
  EXPECT_EQ(pasteboard->copies.back().secret, "123456");
  EXPECT_GT(count(Rect{first.minX(), first.minY(), 40, first.height()}, green), 20) << "the copied row is not green";
  shot("two-logins-copied");

  readings.erase("code-e");
  step(0.3);
  EXPECT_TRUE(h->exists(test::byText("Can't open this code")));

  h->tap(test::byText("bob"));
  settle();
  EXPECT_EQ(model->route(), PasswordsModel::Route::detail("e2"));
}

TEST_F(PasswordsScreensTest, TwoLoginsWhileLockedShowDotsAndCopyNothing) {
  seed();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::twoLogins, "e"));
  mount();
  EXPECT_TRUE(h->exists(test::byText("\u2022\u2022\u2022 \u2022\u2022\u2022") | test::byTextContaining("\u2022\u2022\u2022")));
  h->tap(test::byLabel("Copy the code"));
  settle();
  EXPECT_TRUE(pasteboard->copies.empty());
  h->tap(test::byText("ann"));
  settle();
  EXPECT_EQ(model->route(), PasswordsModel::Route::detail("e"));
}

// History reads top to bottom: the rows (or, with none older, the empty sentence inside the
// group under Now), then the restore question, then the closing line.
TEST_F(PasswordsScreensTest, HistoryAsksUnderItsRowsAndKeepsTheEmptySentenceInTheGroup) {
  seed();
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::history, "e"));
  mount();
  step(0.4);
  const Rect now = h->get(test::byText("Now")).frame();
  const Rect empty = h->get(test::byTextContaining("No older passwords yet. When")).frame();
  const Rect closing = h->get(test::byTextContaining("Old passwords stay with the login")).frame();
  EXPECT_GT(empty.minY(), now.maxY());
  EXPECT_NEAR(empty.minX(), now.minX(), 1) << "the sentence is not inset like the rows";
  EXPECT_LT(empty.maxY(), closing.minY());

  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::history, "d"));
  step(0.4);
  h->tap(test::byText("Restore"));
  step(0.4);
  const Rect older = h->get(test::byText("Restore")).frame();
  const Rect question = h->get(test::byTextContaining("password again?")).frame();
  EXPECT_GT(question.minY(), older.maxY()) << "the question stands above the rows";
  EXPECT_LT(question.maxY(), h->get(test::byTextContaining("Old passwords stay with the login")).frame().minY());
}

// A Watch finding reads as one sentence led by its title beside its button; the History link
// counts the older passwords after a dot, and names none while locked.
TEST_F(PasswordsScreensTest, DetailWatchNoteAndHistoryLink) {
  seed();
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::detail("w"));
  mount();
  step(0.4);
  EXPECT_TRUE(shows("This password is in a known breach. Change it on https://weak.example.")) << h->tree();
  EXPECT_TRUE(h->exists(test::byText("Change it")));
  shot("detail-watch");
  model->setRoute(PasswordsModel::Route::detail("d"));
  step(0.4);
  EXPECT_TRUE(h->exists(test::byText("History")));
  EXPECT_TRUE(h->exists(test::byText("\u00b7 1 older password")));
  h->tap(test::byText("History"));
  step(0.4);
  EXPECT_EQ(model->route(), PasswordsModel::Route::of(PasswordsModel::Route::Case::history, "d"));

  // A site with two logins links to them from the header.
  model->setRoute(PasswordsModel::Route::detail("e"));
  step(0.4);
  shot("detail-two-link");
  // The link's own inset is the whole gap after the dot.
  const Rect dot = h->get(test::byText(" \u00b7")).frame(), link = h->get(test::byText("2 logins")).frame();
  EXPECT_NEAR(link.minX() - dot.maxX(), 4, 0.6);
  h->tap(test::byLabel("2 logins"));
  step(0.4);
  EXPECT_EQ(model->route(), PasswordsModel::Route::of(PasswordsModel::Route::Case::twoLogins, "e"));
}

// In the notch the pointer is the panel's hover bus: the detail links and the search's clear
// button light while the bus puts the pointer on them, and go back when it leaves.
TEST_F(PasswordsScreensTest, LinksAndTheClearButtonLightUnderTheBusPointer) {
  seed();
  unlocked();
  makeAndRefresh();
  struct Case {
    const char* name;
    std::function<void()> go;
    test::Query target;
  };
  const Case cases[] = {
      {"two logins", [&] { model->setRoute(PasswordsModel::Route::detail("e")); }, test::byLabel("2 logins")},
      {"history", [&] { model->setRoute(PasswordsModel::Route::detail("d")); }, test::byText("History")},
      {"clear", [&] { model->setQuery("dig"); }, test::byLabel("Clear the search")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->setRoute(PasswordsModel::Route::list());
    model->setQuery("");
    c.go();
    auto bus = std::make_shared<HoverBus>();
    EnvValues env;
    env.set(kitenv::kitHoverBus, bus);
    mount({560, 520}, env);
    step(0.4);
    ASSERT_TRUE(h->exists(c.target)) << h->tree();
    const Rect r = h->get(c.target).frame();
    auto light = [&] {
      double sum = 0;
      int n = 0;
      for (double x = r.minX(); x < r.maxX(); x += 0.5)
        for (double y = r.minY(); y < r.maxY(); y += 0.5, ++n) sum += h->pixel(x, y).r;
      return sum / n;
    };
    const double rest = light();
    bus->location.set(Point{r.midX(), r.midY()});
    step(0.2);
    EXPECT_GT(light(), rest + 0.01) << "not lit under the bus pointer";
    bus->location.set(std::nullopt);
    step(0.2);
    EXPECT_NEAR(light(), rest, 0.004) << "still lit after the pointer left";
  }
}

// A Recently deleted row keeps no state of its own: under the pointer it draws just as it
// does at rest.
TEST_F(PasswordsScreensTest, ARecentlyDeletedRowHasNoHoverGround) {
  seed();
  unlocked();
  PasswordsLoginSummary gone;
  gone.id = "t1", gone.title = "Old bank", gone.username = "me";
  facts->trash = {{gone, clock.wallNow() - hours(24 * 3)}};
  makeAndRefresh();
  model->choose(PasswordsModel::Filter::deleted);
  auto bus = std::make_shared<HoverBus>();
  EnvValues env;
  env.set(kitenv::kitHoverBus, bus);
  mount({560, 520}, env);
  step(0.4);
  ASSERT_TRUE(shows("27 days left")) << h->tree();
  const Rect title = h->get(test::byText("Old bank")).frame();
  // Bare ground in the row's leading inset, left of its mark.
  const Point ground{title.minX() - 30 - 12 - 6, title.maxY()};
  const double rest = h->pixel(ground.x, ground.y).r;
  // Either pointer: the notch's bus and the window's own.
  bus->location.set(Point{title.midX(), title.midY()});
  h->hover(test::byText("Old bank"));
  step(0.2);
  EXPECT_NEAR(h->pixel(ground.x, ground.y).r, rest, 0.004) << "the row drew a hover ground";
}

// A Recently deleted row holds its title over its username even when the username is
// empty: rows with and without one stand alike, their titles at the same height in them.
TEST_F(PasswordsScreensTest, RecentlyDeletedRowsStandAlikeWithOrWithoutAUsername) {
  unlocked();
  PasswordsLoginSummary named, bare;
  named.id = "t1", named.title = "Old bank", named.username = "me";
  bare.id = "t2", bare.title = "Router";
  facts->trash = {{named, clock.wallNow() - hours(24 * 3)}, {bare, clock.wallNow() - hours(24 * 3)}};
  makeAndRefresh();
  model->choose(PasswordsModel::Filter::deleted);
  mount();
  step(0.4);
  shot("trash-empty-username");
  const Rect withName = h->get(test::byLabel("Old bank, me")).frame();
  const Rect without = h->get(test::byLabel("Router")).frame();
  EXPECT_NEAR(without.height(), withName.height(), 0.5) << "the row without a username is shorter";
  EXPECT_NEAR(h->get(test::byText("Router")).frame().minY() - without.minY(),
              h->get(test::byText("Old bank")).frame().minY() - withName.minY(), 0.5);
}

// A login's notes are blanked while a capture of the notch runs; the conflict pane of a
// login that the watch flags shows the conflict, never the watch note.
TEST_F(PasswordsScreensTest, DetailNotesBlankInACaptureAndNoWatchNoteOnTheConflictPane) {
  seed();
  facts->watch["d"] = PasswordsWatchNote{PasswordsWatchNote::Case::breached, {}, 0};
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::detail("w"));
  mount();
  step(0.4);
  ASSERT_TRUE(shows("This password is in a known breach."));

  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::conflict, "d"));
  step(0.4);
  EXPECT_TRUE(shows("Changed on two devices")) << h->tree();
  EXPECT_FALSE(shows("This password is in a known breach.")) << h->tree();

  const std::string notes = "Recovery phone is the old one";
  auto d = login("n", "Noted", "ann", "https://noted.example");
  d.notes = notes;
  add(d);
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::detail("n"));
  auto shield = std::make_shared<CaptureShield>();
  EnvValues env;
  env.set(kitenv::captureShield, shield);
  mount({560, 520}, env);
  step(0.4);
  ASSERT_TRUE(shows(notes)) << h->tree();
  shield->active.set(true);
  settle();
  EXPECT_NEAR(h->get(test::byTextContaining(notes)).opacity(), 0, 1e-6);
  shield->active.set(false);
  settle();
  EXPECT_NEAR(h->get(test::byTextContaining(notes)).opacity(), 1, 1e-6);
}

TEST_F(PasswordsScreensTest, DetailLockedThenOpening) {
  seed();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::detail("d"));
  mount();
  shot("detail-locked");
  EXPECT_TRUE(shows("Passwords and codes are hidden"));
  EXPECT_FALSE(shows("Notes"));
}

// The detail pane's opening belongs to the pane: it is cancelled once the pane leaves.
TEST_F(PasswordsScreensTest, TheDetailPanesOpeningEndsWithThePane) {
  seed();
  makeAndRefresh();
  std::vector<std::stop_source> given;
  auto inner = model->seams.start;
  model->seams.start = [&given, inner](platform::Task<void> task, std::stop_source stop) {
    given.push_back(stop);
    inner(std::move(task), stop);
  };
  model->setRoute(PasswordsModel::Route::detail("d"));
  mount();
  ASSERT_FALSE(given.empty()) << "the pane opened nothing";
  auto stopped = [&] { return std::count_if(given.begin(), given.end(), [](const auto& s) { return s.stop_requested(); }); };
  EXPECT_EQ(stopped(), 0);
  model->setRoute(PasswordsModel::Route::list());
  settle();
  EXPECT_GE(stopped(), 1) << "the pane's opening outlived the pane";
}

// Escape reaches the notch before any view, so the reveal pane claims it to hide the
// password; Super+C copies with nothing focused.
TEST_F(PasswordsScreensTest, TheRevealPanesEscapeHidesAndSuperCCopiesWithNothingFocused) {
  seed();
  unlocked();
  makeAndRefresh();
  claimsKeys = true;
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::reveal, "d"));
  mount();
  KeyEvent copy;
  copy.key = Key::character;
  copy.text = "c";
  copy.modifiers = Modifier::super;
  h->key(copy);
  settle();
  ASSERT_FALSE(pasteboard->copies.empty());
  EXPECT_EQ(pasteboard->copies.back().secret, vault->contents().logins.at("d").password);
  ASSERT_TRUE(claimed) << "the pane holds the notch's keys while it shows";
  EXPECT_FALSE(claimed(KeyRouter::Letter{"x"}));
  EXPECT_TRUE(claimed(KeyRouter::Escape{}));
  settle();
  EXPECT_EQ(model->route().kind, PasswordsModel::Route::Case::detail);
  EXPECT_FALSE(claimed) << "given back when the pane leaves";
}

// With the password hidden there is nothing to hide: Escape stays the notch's own.
TEST_F(PasswordsScreensTest, OnTheLockedRevealPaneEscapeStaysTheNotchs) {
  seed();
  makeAndRefresh();
  claimsKeys = true;
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::reveal, "d"));
  mount();
  ASSERT_TRUE(shows("Show with Touch ID"));
  ASSERT_TRUE(claimed);
  EXPECT_FALSE(claimed(KeyRouter::Escape{}));
  settle();
  EXPECT_EQ(model->route().kind, PasswordsModel::Route::Case::reveal);
}

TEST_F(PasswordsScreensTest, LockingOnTheRevealPaneHidesThePasswordAtOnce) {
  seed();
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::reveal, "d"));
  mount();
  EXPECT_GT(count(whole(), digitBlue), 20);
  run(vault->lock());
  run(model->refresh());
  h->settle();  // the very next frame, before any reload
  EXPECT_EQ(count(whole(), digitBlue), 0);
  settle();
  shot("reveal-locked");
  EXPECT_TRUE(shows("Show with Touch ID"));
}

}  // namespace
}  // namespace halvo
