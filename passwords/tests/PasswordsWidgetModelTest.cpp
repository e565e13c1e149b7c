// The passwords widget's model over the in-memory vault: nothing before the first read,
// the snapshot's parts, the page in front and its logins, the shelf order and the doors;
// its actions on the manual clock: one Touch ID prompt at a time, a vault that locked
// again under an unlocked snapshot, the copied and filled marks and their timers, the
// problems, the fill's log line, locking by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "passwords/widget/PasswordsWidgetModel.hpp"
#include "passwords/tests/PasswordsModelFixture.hpp"

namespace halvo {
namespace {

using namespace std::chrono;
using testing::PasswordsModelFixture;
using Widget = PasswordsWidgetModel;

struct PasswordsWidgetModelTest : PasswordsModelFixture {
  // No page in front, answered only once the test lets it.
  static platform::Task<std::optional<PasswordsFrontPage>> heldPage(std::vector<platform::Completion<bool>>* held) {
    auto start = [held](platform::Completion<bool> done, std::stop_token) { held->push_back(std::move(done)); };
    (void)co_await platform::awaitCompletion<bool>(start);
    co_return std::nullopt;
  }
  std::shared_ptr<Widget> widget;
  std::vector<PasswordsWidgetDoor> opened;
  void makeWidget(std::optional<PasswordsFrontPage> page = std::nullopt) {
    make();
    auto seams = Widget::Seams::defaults(pasteboard, loop);
    if (page)
      seams.frontPage = [page]() -> platform::Task<std::optional<PasswordsFrontPage>> { co_return page; };
    seams.open = [this](PasswordsWidgetDoor d) { opened.push_back(d); };
    widget = std::make_shared<Widget>(vault, seams);
  }
};

TEST_F(PasswordsWidgetModelTest, NothingBeforeTheFirstReadThenTheSnapshot) {
  auto d = login("d", "Digital", "ann", "https://digital.example");
  d.codeID = "c";
  add(d);
  add(login("e", "Example", "bob", "https://example.com"));
  makeWidget();
  EXPECT_FALSE(widget->snapshot());
  EXPECT_EQ(widget->phase.peek().kind, Widget::Phase::Case::opening);
  run(widget->refresh());
  ASSERT_TRUE(widget->snapshot());
  const auto snap = *widget->snapshot();
  EXPECT_EQ(snap.counts.logins, 2);
  EXPECT_EQ(snap.shelf.size(), 2u);
  EXPECT_TRUE(snap.locked) << "a locked vault still gives its summaries";
  EXPECT_FALSE(snap.front) << "the defaults have no page in front";
  EXPECT_EQ(snap.watch, PasswordsWatchSummary{});

  unlocked();
  makeWidget();
  run(widget->refresh());
  EXPECT_FALSE(widget->snapshot()->locked);
  widget->open(PasswordsWidgetDoor::watch);
  EXPECT_EQ(opened, std::vector<PasswordsWidgetDoor>{PasswordsWidgetDoor::watch});
}

// A reading always lands once its reads are done, also when the task that started it was
// cancelled meanwhile (the face left the screen); of two overlapping readings the one that
// finishes last wins.
TEST_F(PasswordsWidgetModelTest, AReadingAlwaysPublishesAndTheLastToFinishWins) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  for (bool leaves : {true, false}) {
    makeWidget();
    std::vector<platform::Completion<bool>> held;
    widget->seams.frontPage = [&held]() { return heldPage(&held); };
    auto shown = platform::spawn(loop, widget->refresh());
    loop.runUntilIdle();
    ASSERT_EQ(held.size(), 1u);
    if (leaves) shown.request_stop();
    std::exchange(held, {})[0](true);
    loop.runUntilIdle();
    ASSERT_TRUE(widget->snapshot()) << leaves;
    EXPECT_EQ(widget->snapshot()->counts.logins, 1) << leaves;
  }
  // Two readings under way, each holding its page; the Watch counts tell them apart.
  makeWidget();
  std::vector<platform::Completion<bool>> held;
  widget->seams.frontPage = [&held]() { return heldPage(&held); };
  auto reads = std::make_shared<std::int64_t>(0);
  widget->seams.watch = [reads]() -> platform::Task<PasswordsWatchSummary> {
    PasswordsWatchSummary summary;
    summary.breached = ++*reads;
    co_return summary;
  };
  platform::spawn(loop, widget->refresh());
  loop.runUntilIdle();
  platform::spawn(loop, widget->refresh());
  loop.runUntilIdle();
  ASSERT_EQ(held.size(), 2u);
  held[1](true);
  loop.runUntilIdle();
  EXPECT_EQ(widget->snapshot()->watch.breached, 2);
  held[0](true);
  loop.runUntilIdle();
  EXPECT_EQ(widget->snapshot()->watch.breached, 1) << "the reading that finished last is what shows";
}

TEST(PasswordsWidgetDoors, ADoorComesOnlyFromItsExactText) {
  using D = PasswordsWidgetDoor;
  const std::vector<std::pair<std::string_view, std::optional<D>>> cases{
      {"vault", D::vault},      {"codes", D::codes},       {"watch", D::watch},     {"importPick", D::importPick},
      {"add", D::add},          {"", std::nullopt},        {"Vault", std::nullopt}, {"importpick", std::nullopt},
      {" add", std::nullopt},   {"watch ", std::nullopt},  {"lock", std::nullopt},
  };
  for (const auto& [text, door] : cases) EXPECT_EQ(passwordsWidgetDoorFromString(text), door) << '"' << text << '"';
  for (auto door : {D::vault, D::codes, D::watch, D::importPick, D::add})
    EXPECT_EQ(passwordsWidgetDoorFromString(toString(door)), door);
}

TEST_F(PasswordsWidgetModelTest, ThePageInFrontAndItsLogins) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  makeWidget(PasswordsFrontPage{"https://digital.example/login", PasswordsBrowser::chrome, "Chrome", "124"});
  run(widget->refresh());
  ASSERT_TRUE(widget->snapshot()->front);
  EXPECT_EQ(widget->snapshot()->front->page.browserName, "Chrome");
  ASSERT_EQ(widget->snapshot()->front->logins.size(), 1u);
  EXPECT_EQ(widget->snapshot()->front->logins[0].id, "d");
  // A page without logins gives no front at all, not an empty one.
  makeWidget(PasswordsFrontPage{"https://elsewhere.example/", PasswordsBrowser::safari, "Safari", "17"});
  run(widget->refresh());
  EXPECT_FALSE(widget->snapshot()->front);
}

TEST(PasswordsWidgetShelf, PinnedFirstThenNewestUseThenNeverUsed) {
  const auto t0 = PasswordsDate{} + hours(24 * 20000);
  auto summary = [](std::string id, bool pinned, std::optional<PasswordsDate> used) {
    PasswordsLoginSummary s;
    s.id = std::move(id);
    s.pinned = pinned;
    if (used) s.lastUsed = PasswordsUse{*used, PasswordsBrowser::chrome};
    return s;
  };
  const std::vector<PasswordsLoginSummary> vaultOrder = {
      summary("never1", false, std::nullopt), summary("yesterday", false, t0 - hours(24)), summary("pinNever", true, std::nullopt),
      summary("minute", false, t0 - minutes(1)), summary("same1", false, t0 - hours(2)), summary("pinUsed", true, t0),
      summary("same2", false, t0 - hours(2)), summary("never2", false, std::nullopt)};
  std::vector<std::string> ids;
  for (const auto& s : Widget::shelfOrder(vaultOrder)) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"pinNever", "pinUsed", "minute", "same1", "same2", "yesterday", "never1", "never2"}));
}

// The in-memory vault, except that a credential read can be made to fail as the test says.
class FailingReads final : public PasswordsVaultReading {
 public:
  explicit FailingReads(std::shared_ptr<FakePasswordsVault> vault) : inner(std::move(vault)) {}
  std::shared_ptr<FakePasswordsVault> inner;
  std::optional<PasswordsVaultError> fail;
  std::vector<std::string> reasons;
  platform::Task<PasswordsCounts> counts() override { return inner->counts(); }
  platform::Task<std::vector<PasswordsLoginSummary>> summaries() override { return inner->summaries(); }
  platform::Task<std::vector<PasswordsLoginSummary>> summaries(std::string page) override { return inner->summaries(std::move(page)); }
  platform::Task<PasswordsLockState> lockState() override { return inner->lockState(); }
  platform::Task<PasswordsResult<PasswordsCredential>> credential(std::string id, PasswordsUnlockReason reason) override {
    reasons.push_back(reason.value);
    if (fail) return failed(*fail);
    return inner->credential(std::move(id), std::move(reason));
  }
  platform::Task<PasswordsResult<PasswordsLogin>> login(std::string id, PasswordsUnlockReason reason) override {
    return inner->login(std::move(id), std::move(reason));
  }
  static platform::Task<PasswordsResult<PasswordsCredential>> failed(PasswordsVaultError e) { co_return std::unexpected(std::move(e)); }
};

struct PasswordsWidgetActionsTest : PasswordsModelFixture {
  std::shared_ptr<Widget> widget;
  std::shared_ptr<FailingReads> reads;
  std::vector<platform::Completion<bool>> prompts;  // Touch ID prompts waiting for an answer
  std::vector<PasswordsUnlockReason> promptReasons;
  std::vector<std::pair<PasswordsCredential, PasswordsFrontPage>> fills;
  bool fillWorks = true;
  std::optional<PasswordsDate> unlockedSince;
  int locks = 0;

  static platform::Task<bool> prompt(PasswordsWidgetActionsTest* t, PasswordsUnlockReason reason) {
    t->promptReasons.push_back(reason);
    auto start = [t](platform::Completion<bool> done, std::stop_token) { t->prompts.push_back(std::move(done)); };
    auto answer = co_await platform::awaitCompletion<bool>(start);
    co_return answer;
  }
  static platform::Task<bool> filling(PasswordsWidgetActionsTest* t, PasswordsCredential c, PasswordsFrontPage page) {
    t->fills.emplace_back(std::move(c), std::move(page));
    co_return t->fillWorks;
  }
  void answer(bool yes) {
    auto waiting = std::move(prompts);
    prompts.clear();
    for (auto& done : waiting) done(yes);
    loop.runUntilIdle();
  }
  void makeWidget(std::optional<PasswordsFrontPage> page = std::nullopt) {
    make();
    reads = std::make_shared<FailingReads>(vault);
    auto seams = Widget::Seams::defaults(pasteboard, loop);
    if (page) seams.frontPage = [page]() -> platform::Task<std::optional<PasswordsFrontPage>> { co_return page; };
    seams.unlock = [this](PasswordsUnlockReason r) { return prompt(this, std::move(r)); };
    seams.fill = [this](PasswordsCredential c, PasswordsFrontPage p) { return filling(this, std::move(c), std::move(p)); };
    seams.code = [](const std::string& id, PasswordsDate) -> std::optional<std::string> {
      if (id == "d") return std::string("123456");
      return std::nullopt;
    };
    seams.unlockedAt = [this] { return unlockedSince; };
    seams.lockNow = [this] { ++locks; };
    seams.now = [this] { return clock.wallNow(); };
    seams.log = [this](const std::string& l) { lines.push_back(l); };
    widget = std::make_shared<Widget>(reads, seams);
    run(widget->refresh());
  }
  PasswordsLoginSummary summary(const std::string& id) const {
    const auto snap = widget->snapshot();
    for (const auto& l : snap->shelf)
      if (l.id == id) return l;
    ADD_FAILURE() << "no login " << id;
    return {};
  }
  void start(platform::Task<void> action) {
    platform::spawn(loop, std::move(action));
    loop.runUntilIdle();
  }
  std::vector<std::string> copiedSecrets() const {
    std::vector<std::string> out;
    for (const auto& c : pasteboard->copies) out.push_back(c.secret);
    return out;
  }
};

TEST_F(PasswordsWidgetActionsTest, OneTouchIDPromptAtATimeAndItsAnswerUnlocksAtOnce) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  makeWidget();  // locked
  const auto d = summary("d");
  start(widget->copyPassword(d));
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_TRUE(widget->asking.peek());
  EXPECT_EQ(promptReasons[0], PasswordsUnlockReason::copy("https://digital.example"));
  const auto before = lines.size();
  // A second copy while the prompt is up gives up at once: no prompt, no line.
  start(widget->copyPassword(d));
  EXPECT_EQ(prompts.size(), 1u);
  EXPECT_EQ(lines.size(), before);
  unlocked();  // the vault behind the prompt opens
  reads->inner = std::make_shared<FakePasswordsVault>(contents, [this] { return clock.wallNow(); });
  answer(true);
  EXPECT_FALSE(widget->asking.peek());
  EXPECT_FALSE(widget->snapshot()->locked) << "unlocked before any refresh";
  EXPECT_EQ(copiedSecrets(), std::vector<std::string>{"secret-d"});
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines[before - 1], "Halvo Passwords: asked for Touch ID (copy from the widget, the vault was locked)");
  EXPECT_EQ(lines[before], "Halvo Passwords: unlocked with Touch ID from the widget (passwords and codes, until a lock, sleep or 30 minutes away)");
  EXPECT_EQ(lines[before + 1], "Halvo Passwords: copied a password from the widget (site " + d.siteHash +
                                   ", concealed, clears in 60 s if still on the clipboard)");
  for (const auto& l : lines) EXPECT_EQ(l.find("secret-d"), std::string::npos) << "a secret reached the log";

  // A cancelled prompt copies nothing and leaves the problem as it was.
  widget->lockNow();
  start(widget->copyCode(d));
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(promptReasons.back(), PasswordsUnlockReason::unlockFromWidget());
  answer(false);
  EXPECT_EQ(lines.back(), "Halvo Passwords: unlock cancelled (still locked: usernames show, passwords and codes stay hidden)");
  EXPECT_EQ(copiedSecrets().size(), 1u);
  EXPECT_TRUE(widget->snapshot()->locked);
  EXPECT_FALSE(widget->problem.peek());
}

TEST_F(PasswordsWidgetActionsTest, AVaultThatLockedAgainUnderAnUnlockedSnapshot) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  makeWidget();
  ASSERT_FALSE(widget->snapshot()->locked);
  const auto d = summary("d");
  // The table of failures a credential read may bring, and what the widget says.
  const std::pair<PasswordsVaultError, std::string> failures[] = {
      {PasswordsWriteError::notFound(), "copy from the widget failed (site " + d.siteHash + "; not found)"},
      {PasswordsWriteError::storeFailed("disk"), "copy from the widget failed (site " + d.siteHash + "; the store failed)"},
      {PasswordsGateError::refused("no owner"), "copy from the widget failed (site " + d.siteHash + "; no owner)"},
      {PasswordsWriteError::locked(), "copy from the widget refused (site " + d.siteHash + "; the vault locked again)"},
  };
  for (const auto& [error, line] : failures) {
    reads->fail = error;
    start(widget->copyPassword(d));
    EXPECT_EQ(lines.back(), "Halvo Passwords: " + line);
  }
  EXPECT_TRUE(prompts.empty()) << "the widget asked for Touch ID itself under an unlocked snapshot";
  EXPECT_TRUE(widget->snapshot()->locked) << "a locked answer marks the snapshot";
  EXPECT_TRUE(pasteboard->copies.empty());
  EXPECT_FALSE(widget->problem.peek());
  EXPECT_EQ(Widget::failureText(PasswordsWriteError::tooLarge(5000)), "too large");
  EXPECT_EQ(Widget::failureText(PasswordsWriteError::overLimit(5001, 5000)), "over the limit");
  EXPECT_EQ(Widget::failureText(PasswordsGateError::cancelled()), "cancelled");
}

TEST_F(PasswordsWidgetActionsTest, CopiedMarksClearOnTheirOwnTimersAndRefusalsStay) {
  auto d = login("d", "Digital", "ann", "https://digital.example");
  d.codeID = "c";
  add(d);
  add(login("e", "Example", "bob", "https://example.com"));
  unlocked();
  makeWidget();
  const auto sd = summary("d"), se = summary("e");
  using Mark = Widget::Copied::What;
  start(widget->copyPassword(sd));
  advance(1.0);
  start(widget->copyPassword(sd));  // again within 1.7 s: the first timer still clears it
  advance(0.75);
  EXPECT_FALSE(widget->copied.peek());

  start(widget->copyPassword(sd));
  advance(1.0);
  start(widget->copyPassword(se));  // another login in between keeps its full 1.7 s
  advance(0.75);
  ASSERT_TRUE(widget->copied.peek());
  EXPECT_EQ(*widget->copied.peek(), (Widget::Copied{"e", Mark::password}));
  advance(1.0);
  EXPECT_FALSE(widget->copied.peek());

  // A refused copy leaves the earlier mark to its timer and sets the problem; a code
  // that copies clears it.
  start(widget->copyPassword(sd));
  pasteboard->outcome = CodesSecretPasteboard::Outcome::refused;
  start(widget->copyPassword(se));
  EXPECT_EQ(widget->problem.peek(), PasswordsWidgetProblem::copyRefused());
  EXPECT_EQ(*widget->copied.peek(), (Widget::Copied{"d", Mark::password}));
  EXPECT_EQ(lines.back(), "Halvo Passwords: copy failed from the widget (site " + se.siteHash + "; the clipboard refused it)");
  advance(2.0);
  EXPECT_FALSE(widget->copied.peek());
  EXPECT_TRUE(widget->problem.peek()) << "no timer clears a problem";
  pasteboard->outcome = CodesSecretPasteboard::Outcome::copied;
  start(widget->copyCode(se));  // no code for it
  EXPECT_EQ(lines.back(), "Halvo Passwords: code not copied from the widget (site " + se.siteHash + "; no code to read)");
  EXPECT_TRUE(widget->problem.peek());
  start(widget->copyCode(sd));
  EXPECT_FALSE(widget->problem.peek());
  EXPECT_EQ(*widget->copied.peek(), (Widget::Copied{"d", Mark::code}));
  EXPECT_EQ(copiedSecrets().back(), "123456");
  EXPECT_EQ(lines.back(), "Halvo Passwords: copied a code from the widget (site " + sd.siteHash +
                              ", concealed, clears in 60 s if still on the clipboard)");
}

TEST_F(PasswordsWidgetActionsTest, FillsThePageAsItWasReadAndSaysWhichLogin) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  add(login("d2", "Digital 2", "bea", "https://digital.example"));
  add(login("x", "Elsewhere", "cy", "https://elsewhere.example"));
  unlocked();
  const PasswordsFrontPage page{"https://WWW.Digital.Example:8443/login?next=/", PasswordsBrowser::chrome, "Chrome", "124"};
  makeWidget(page);
  const auto front = widget->snapshot()->front;
  ASSERT_TRUE(front);
  ASSERT_EQ(front->logins.size(), 2u);
  const auto first = front->logins[0], second = front->logins[1];
  start(widget->fill(second));
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].first.password, "secret-" + second.id);
  EXPECT_EQ(fills[0].second, page);
  EXPECT_EQ(reads->reasons.back(), "digital.example") << "the site is the page's host without www";
  EXPECT_EQ(lines.back(), "Halvo Passwords: filled from the widget (site " + second.siteHash + ", Chrome 124; login 2 of 2)");
  EXPECT_EQ(widget->filledID.peek(), second.id);
  advance(2.1);
  EXPECT_TRUE(widget->filledID.peek());
  advance(0.2);
  EXPECT_FALSE(widget->filledID.peek());

  // A login not on the page is told as the first one.
  start(widget->fill(summary("x")));
  EXPECT_EQ(lines.back(), "Halvo Passwords: filled from the widget (site " + summary("x").siteHash + ", Chrome 124; login 1 of 2, the one used last)");
  fillWorks = false;
  start(widget->fill(first));
  EXPECT_EQ(widget->problem.peek(), PasswordsWidgetProblem::fillFailed(first.id));
  EXPECT_EQ(lines.back(), "Halvo Passwords: fill from the widget found no password field (site " + first.siteHash +
                              ", Chrome 124; the page changed after the widget read it)");
  EXPECT_EQ(widget->filledID.peek(), summary("x").id) << "a failed fill leaves the earlier mark";
  fillWorks = true;
  start(widget->fill(first));
  EXPECT_FALSE(widget->problem.peek());

  // Without a page in front nothing happens at all.
  makeWidget();
  const auto count = lines.size();
  start(widget->fill(summary("d")));
  EXPECT_EQ(lines.size(), count);
  EXPECT_EQ(fills.size(), 4u);
}

// Every road of the actions, each line checked: a login appears only as "site <hash>",
// never by its title, user name, site, password or code.
TEST_F(PasswordsWidgetActionsTest, TheLogNamesALoginByItsSiteHashOnly) {
  auto d = login("d", "Digital Bank", "ann.smith", "https://digital-bank.example");
  d.codeID = "c";
  add(d);
  add(login("e", "Example Shop", "bob.jones", "https://example-shop.example"));
  const PasswordsFrontPage page{"https://digital-bank.example/login", PasswordsBrowser::safari, "Safari", "17"};
  makeWidget(page);  // locked
  const auto sd = summary("d"), se = summary("e");
  start(widget->copyPassword(sd));
  answer(false);  // cancelled
  start(widget->copyPassword(sd));
  unlocked();
  reads->inner = std::make_shared<FakePasswordsVault>(contents, [this] { return clock.wallNow(); });
  answer(true);
  start(widget->copyCode(sd));
  start(widget->copyCode(se));  // no code
  pasteboard->outcome = CodesSecretPasteboard::Outcome::refused;
  start(widget->copyPassword(se));
  pasteboard->outcome = CodesSecretPasteboard::Outcome::copied;
  start(widget->fill(sd));
  fillWorks = false;
  start(widget->fill(sd));
  reads->fail = PasswordsWriteError::locked();
  start(widget->copyPassword(se));
  reads->fail = PasswordsWriteError::notFound();
  start(widget->fill(sd));  // locked again: Touch ID first
  answer(true);
  widget->lockNow();
  ASSERT_GE(lines.size(), 12u);
  const std::vector<std::string> secrets{"Digital Bank", "Example Shop", "ann.smith", "bob.jones", "digital-bank", "example-shop",
                                         "secret-d", "secret-e", "123456"};
  int naming = 0;
  for (const auto& line : lines) {
    EXPECT_TRUE(line.starts_with("Halvo Passwords: ")) << line;
    for (const auto& s : secrets) EXPECT_EQ(line.find(s), std::string::npos) << "'" << s << "' in: " << line;
    if (line.find("site ") == std::string::npos) continue;
    ++naming;
    const bool byD = line.find("site " + sd.siteHash) != std::string::npos, byE = line.find("site " + se.siteHash) != std::string::npos;
    EXPECT_TRUE(byD != byE) << line;
  }
  EXPECT_EQ(naming, 8) << "copied password, code, no code, refused, filled, no field, locked again, fill failed";
}

TEST(PasswordsWidgetPageSite, HostLowercasedWithoutALeadingWww) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://www.example.com/login", "example.com"}, {"https://WWW.Example.COM", "example.com"},
      {"https://login.www.example.com/", "login.www.example.com"}, {"https://ann:pw@www.site.example:8080/x", "site.example"},
      {"https://[::1]:8443/", "[::1]"}, {"about:blank", ""}, {"", ""}, {"https:///path", ""},
  };
  for (const auto& [url, site] : cases) EXPECT_EQ(Widget::pageSite(url), site) << url;
}

TEST_F(PasswordsWidgetActionsTest, LockingByHand) {
  add(login("d", "Digital", "ann", "https://digital.example"));
  unlocked();
  make();
  // Before the first read: the vault locks and the line is written; the phase stays.
  auto seams = Widget::Seams::defaults(pasteboard, loop);
  seams.lockNow = [this] { ++locks; };
  seams.log = [this](const std::string& l) { lines.push_back(l); };
  auto early = std::make_shared<Widget>(vault, seams);
  early->lockNow();
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(early->phase.peek().kind, Widget::Phase::Case::opening);
  EXPECT_EQ(lines.back(), "Halvo Passwords: locked by hand from the widget (was unlocked; Touch ID unlocks)");

  makeWidget();
  unlockedSince = PasswordsDate{} + std::chrono::hours(24 * 20000) + std::chrono::minutes(5);
  widget->lockNow();
  EXPECT_EQ(locks, 2);
  EXPECT_TRUE(widget->snapshot()->locked);
  const auto& line = lines.back();
  EXPECT_TRUE(line.starts_with("Halvo Passwords: locked by hand from the widget (unlocked since ")) << line;
  EXPECT_TRUE(line.ends_with(":05; Touch ID unlocks)")) << line;
}

}  // namespace
}  // namespace halvo
