// The share-link sheet: what a link costs of this month's reading, the lengths the
// account allows, the wait while the reading is used up, and the make button.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "cloud/screens/CloudScreen.hpp"
#include "cloud/CloudLink.hpp"
#include "cloud/CloudExport.hpp"
#include "cloud/CloudList.hpp"
#include "cloud/CloudStore.hpp"
#include "platform/UserDefaults.hpp"
#include "cloud/CloudText.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/WorkerPool.hpp"
#include "cloud/screens/tests/CloudScreenArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

constexpr std::int64_t kGB = 1'000'000'000;
constexpr std::int64_t kResets = 1'798'761'600'000;  // Mon 1 Jan 2027, UTC

TEST(CloudLinkSheetNote, SaysWhatALinkCostsOfTheMonthsReading) {
  struct Case {
    const char* name;
    std::int64_t bytes, used, allowance;
    std::string note;
  };
  const std::string resetDay = formatDayFromEpochMs(kResets, "UTC");
  for (const Case& c : {
           Case{"bigger than what is left", 2 * kGB, 9'500'000'000, 10 * kGB,
                "It's bigger than the " + formatByteCount(500'000'000) +
                    " left this month, so it's allowed once and uses the month up: new links after it wait until " + resetDay +
                    "."},
           Case{"fits", 200'000'000, 9'500'000'000, 10 * kGB,
                "It counts " + formatByteCount(200'000'000) + " once, however many people open it."},
           Case{"read beyond the allowance", 1, 11 * kGB, 10 * kGB,
                "It's bigger than the " + formatByteCount(0) +
                    " left this month, so it's allowed once and uses the month up: new links after it wait until " + resetDay +
                    "."},
           Case{"no overflow at the ends", 5, INT64_MIN, INT64_MAX,
                "It counts " + formatByteCount(5) + " once, however many people open it."},
           Case{"no meter: nothing to wait for", 2 * kGB, 0, 0,
                "It counts " + formatByteCount(2 * kGB) + " once, however many people open it."},
           Case{"no meter, read counted anyway", 2 * kGB, 3 * kGB, 0,
                "It counts " + formatByteCount(2 * kGB) + " once, however many people open it."},
       }) {
    SCOPED_TRACE(c.name);
    CloudWire::Usage usage;
    usage.readUsed = c.used;
    usage.readAllowance = c.allowance;
    usage.readResetsAt = kResets;
    EXPECT_EQ(CloudLinkSheet::readingNote(c.bytes, usage, "UTC"), c.note);
  }
}

struct CloudLinkSheetTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  int made = 0;
  bool closed = false;

  std::shared_ptr<CloudLinkModel> model(std::int64_t used, std::int64_t allowance) {
    CloudWire::Me me;
    me.ent.linkDaysMax = 30;
    me.usage.readUsed = used;
    me.usage.readAllowance = allowance;
    me.usage.readResetsAt = kResets;
    CloudShelfItem item;
    item.id = "AAAA";
    item.name = "Holiday.mov";
    item.bytes = 1'200'000'000;
    CloudLinkModel::Deps d;
    d.files = [this](std::string) -> platform::Task<CloudCallResult<CloudWire::ItemFiles>> {
      ++made;
      co_return std::unexpected(CloudCallFailure::bad(0, "not in this test"));
    };
    d.timeZone = "UTC";
    return std::make_shared<CloudLinkModel>(item, me, d);
  }
  ui::View sheet(const std::shared_ptr<CloudLinkModel>& m) {
    return ui::View(CloudLinkSheet{m, [this] { closed = true; }, &loop, [] { return kResets - 86'400'000; }, "UTC"})
        .padding(20)
        .frame(ui::FrameSpec{}.maxWidth(1e9).maxHeight(1e9).alignment(ui::Alignment::topLeading()))
        .background(ui::Color::black());
  }
};

TEST_F(CloudLinkSheetTest, ALengthTheAccountDoesNotAllowHidesTheUntilLineAndCannotBeMade) {
  auto m = model(0, 100 * kGB);
  ui::test::Harness h(sheet(m), {460, 640});
  EXPECT_TRUE(h.exists(ui::test::byText("Holiday.mov \u00B7 " + formatByteCount(1'200'000'000))));
  EXPECT_TRUE(h.exists(ui::test::byTextContaining("Works until ")));
  h.tap(ui::test::byLabel("1 year"));
  EXPECT_EQ(m->length.peek(), CloudLinkLength::year);
  EXPECT_FALSE(h.exists(ui::test::byTextContaining("Works until ")));
  h.tap(ui::test::byText("Copy link"));
  loop.runUntilIdle();
  EXPECT_EQ(made, 0);
  h.tap(ui::test::byLabel("30 days"));
  EXPECT_TRUE(h.exists(ui::test::byTextContaining("Works until ")));
  h.tap(ui::test::byText("Copy link"));
  loop.runUntilIdle();
  EXPECT_EQ(made, 1);
  h.settle();
  EXPECT_EQ(m->phase.peek().kind, CloudLinkModel::Phase::Case::failed);
  h.tap(ui::test::byText("Cancel"));
  EXPECT_TRUE(closed);
}

TEST_F(CloudLinkSheetTest, UsedUpReadingShowsTheWaitInsteadOfTheNoteAndCannotBeMade) {
  auto m = model(10 * kGB, 10 * kGB);
  ui::test::Harness h(sheet(m), {460, 640});
  EXPECT_FALSE(h.exists(ui::test::byTextContaining("once, however many people open it")));
  EXPECT_FALSE(h.exists(ui::test::byTextContaining("It's bigger than the")));
  EXPECT_TRUE(h.exists(ui::test::byText(CloudLinkModel::waitText(m->usage, {}).sentence)));
  h.tap(ui::test::byText("Copy link"));
  loop.runUntilIdle();
  EXPECT_EQ(made, 0);
}

// Each phase as the sheet draws it: its words, its one way on, and the parts bar's share.
TEST_F(CloudLinkSheetTest, EachPhaseShowsItsWordsAndItsButtonsDoWhatTheySay) {
  using P = CloudLinkModel::Phase;
  enum class Press { none, makes, closes };
  struct Case {
    const char* picture;
    P phase;
    std::int64_t used;
    std::vector<std::string> shows;
    std::string button;
    Press press;
    double filled;  // of the parts bar; below 0: no bar
  } cases[] = {
      {"cloud-link-choose.png", P{}, 0, {"Works for", "Works until Fri 1 Jan at 0:00, then the page says it has ended."}, "Copy link",
       Press::makes, -1},
      {"cloud-link-making.png", P{P::Case::making, 0, 0, {}, {}}, 0, {"Works for"}, "Making the link", Press::none, -1},
      {"cloud-link-failed-try-again.png",
       P{P::Case::failed, 0, 0, {}, {"Halvo Cloud didn't answer. Nothing was shared.", "Try again", "x"}}, 0,
       {"Halvo Cloud didn't answer. Nothing was shared."}, "Try again", Press::makes, -1},
      {"cloud-link-failed-done.png", P{P::Case::failed, 0, 0, {}, {"That file is no longer in Cloud.", "Done", "x"}}, 0,
       {"That file is no longer in Cloud."}, "Done", Press::closes, -1},
      {"cloud-link-copying.png", P{P::Case::copying, 3, 12, {}, {}}, 0, {"Copying for the link: 3 of 12 parts"}, "Close", Press::closes, 0.25},
      {"cloud-link-copying-none.png", P{P::Case::copying, 0, 0, {}, {}}, 0, {"Copying for the link: 0 of 0 parts"}, "Close", Press::closes, 0},
      {"cloud-link-copied.png", P{P::Case::copied, 0, 0, "Fri 1 Jan at 9:00", {}}, 0,
       {"Link copied. It works until Fri 1 Jan at 9:00.", "The key is the part after the #, so it never reaches a server."}, "Done",
       Press::closes, -1},
      {"cloud-link-used-up.png", P{}, 10 * kGB, {}, "Copy link", Press::none, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    made = 0;
    closed = false;
    auto m = model(c.used, 10 * kGB);
    m->length.set(CloudLinkLength::day);
    m->phase.set(c.phase);
    ui::test::Harness h(sheet(m), {460, 420});
    h.writePNG(halvo::testing::cloudScreenArtifact(c.picture));
    for (const std::string& line : c.shows) EXPECT_TRUE(h.exists(ui::test::byText(line))) << line;
    if (c.used >= 10 * kGB) {
      EXPECT_TRUE(h.exists(ui::test::byText(CloudLinkModel::waitText(m->usage, "UTC").sentence)));
    }
    if (c.phase.kind == P::Case::failed) {
      // A failure's button beside its sentence is the kit's small one.
      HalvoButton small;
      small.title = c.button;
      small.size = HalvoButton::Size::small;
      ui::test::Harness alone(ui::View(small).fixedSize(), {200, 60});
      EXPECT_EQ(h.get(ui::test::byLabel(c.button)).frame().height(), alone.get(ui::test::byLabel(c.button)).frame().height());
    }
    if (c.filled >= 0) {
      // Along the bar's middle: the copied share is near white, the rest the dim track.
      const ui::Rect words = h.get(ui::test::byTextContaining("Copying for the link")).frame();
      const double y = words.minY() - 8 - 2, left = 36, width = 388;
      int white = 0;
      for (double x = left + 0.5; x < left + width; x += 1)
        if (h.pixel(x, y).r > 0.7) ++white;
      EXPECT_NEAR(white / width, c.filled, 0.03);
    }
    h.tap(ui::test::byText(c.button));
    loop.runUntilIdle();
    EXPECT_EQ(made, c.press == Press::makes ? 1 : 0);
    EXPECT_EQ(closed, c.press == Press::closes);
  }
}

// When the screen asks for the list: on appearing, unless an answer under 30 s old is in
// hand or the account's record is not known yet; at once after a failed listing; and
// once more when a keep is kept.
struct CloudScreenListing : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  CloudStore store{loop, *defaults,
                   [](const std::filesystem::path& p) -> platform::Result<std::filesystem::path, std::error_code> { return p; }};
  std::int64_t nowMs = kResets;
  int fetches = 0;
  bool failing = false;
  std::shared_ptr<CloudList> list;
  std::shared_ptr<CloudScreenLive> live;

  void SetUp() override {
    CloudList::Deps d;
    d.fetch = [this](std::optional<std::string>) -> platform::Task<std::optional<CloudCallResult<CloudWire::Items>>> {
      ++fetches;
      if (failing) co_return CloudCallResult<CloudWire::Items>(std::unexpected(CloudCallFailure::bad(503, "down")));
      co_return CloudCallResult<CloudWire::Items>(CloudWire::Items{});
    };
    d.nowMs = [this] { return nowMs; };
    list = std::make_shared<CloudList>(loop, d);
    CloudScreenLive::Deps deps;
    deps.loop = &loop;
    deps.store = &store;
    deps.list = list;
    deps.nowMs = [this] { return nowMs; };
    deps.signedIn = [] { return true; };
    live = std::make_shared<CloudScreenLive>(deps);
    store.me.set(CloudWire::Me{});
  }
};

TEST_F(CloudScreenListing, AppearingAsksOnlyForAStaleOrFailedListAndAKeptKeepAsksOnce) {
  enum class Then { appears, keepKept };
  struct Case {
    const char* name;
    bool firstFails;
    std::int64_t secondsLater;
    Then then;
    int asked;  // by the second step
  } cases[] = {
      {"10 s after a listing", false, 10, Then::appears, 0},
      {"29 s after", false, 29, Then::appears, 0},
      {"30 s after", false, 30, Then::appears, 1},
      {"at once after a failure", true, 0, Then::appears, 1},
      {"a keep kept at once after a listing", false, 0, Then::keepKept, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    failing = c.firstFails;
    live->appeared();
    loop.runUntilIdle();
    ASSERT_EQ(fetches, 1) << "the first appearance asks";
    failing = false;
    nowMs += c.secondsLater * 1000;
    if (c.then == Then::appears) live->appeared();
    else live->keepFinished();
    loop.runUntilIdle();
    EXPECT_EQ(fetches - 1, c.asked);
    fetches = 0;
  }
}

// A sign-out while the screen shows turns it to the signed-out look without another
// appearance; signing in again turns it back.
TEST_F(CloudScreenListing, ASignOutWhileShownTurnsTheScreenToItsSignedOutLook) {
  platform::Signal<std::optional<std::string>> emails;
  CloudScreenLive::Deps deps;
  deps.loop = &loop;
  deps.store = &store;
  deps.list = list;
  deps.nowMs = [this] { return nowMs; };
  deps.signedIn = [] { return true; };
  deps.accountEmails = &emails;
  auto shown = std::make_shared<CloudScreenLive>(deps);
  shown->appeared();
  loop.runUntilIdle();
  EXPECT_NE(shown->bodyNow(shown).look, CloudScreenBody::Look::signedOut);
  emails.emit(std::nullopt);
  EXPECT_EQ(shown->bodyNow(shown).look, CloudScreenBody::Look::signedOut);
  emails.emit(std::string("ada@example.com"));
  EXPECT_NE(shown->bodyNow(shown).look, CloudScreenBody::Look::signedOut);
}

// A drop while Cloud is locked for the account keeps nothing: the locked card says why,
// or without one a single log line does; the keep is never asked for.
TEST_F(CloudScreenListing, ADropOnALockedAccountIsRefusedWithoutAKeep) {
  for (const bool cardShows : {true, false}) {
    SCOPED_TRACE(cardShows);
    std::vector<std::string> lines, storeLines;
    std::vector<std::optional<CloudLockedDrop>> cards;
    CloudScreenLive::Deps deps;
    deps.loop = &loop;
    deps.store = &store;
    deps.list = list;
    deps.nowMs = [this] { return nowMs; };
    deps.signedIn = [] { return true; };
    deps.log = [&lines](const std::string& line) { lines.push_back(line); };
    auto shown = std::make_shared<CloudScreenLive>(deps);
    store.log = [&storeLines](const std::string& line) { storeLines.push_back(line); };
    store.postLocked = nullptr;
    if (cardShows) store.postLocked = [&cards](const std::optional<CloudLockedDrop>& card) { cards.push_back(card); };
    CloudWire::Me held;
    held.hold = true;
    store.me.set(held);
    EXPECT_FALSE(shown->keepFiles({"/tmp/a.txt"}));
    const std::string refused =
        "Halvo Cloud: a drop on the Cloud screen was not kept (Cloud is locked for this account; nothing uploaded)";
    EXPECT_EQ(std::ranges::count(lines, refused), cardShows ? 0 : 1);
    EXPECT_EQ(cards.size(), cardShows ? 1u : 0u);
    EXPECT_TRUE(store.waiting.peek().empty()) << "nothing was handed to the keep";
    EXPECT_EQ(storeLines.size(), 1u) << "only the card's own line, no refused keep's";
    store.postLocked = nullptr;
    store.log = nullptr;
  }
}

// Each account-level button logs its own line and opens its own door: the signed-out
// banner's Open Settings is a door press by its name, not the Cloud key line's.
TEST_F(CloudScreenListing, EachBannerActLogsItsLineAndOpensItsDoor) {
  enum class Door { settings, mail };
  using A = CloudBanner::Act;
  struct Case {
    A act;
    std::string line;
    std::optional<Door> opened;
  } cases[] = {
      {A{A::Case::account, CloudLockedDrop::Action::openCloudSettings},
       "Halvo Cloud: openCloudSettings pressed on the Cloud screen", Door::settings},
      {A{A::Case::account, CloudLockedDrop::Action::writeToUs}, "Halvo Cloud: writeToUs pressed on the Cloud screen",
       Door::mail},
      {A{A::Case::cloudSettings, CloudLockedDrop::Action::writeToUs},
       "Halvo Cloud: the Cloud key line opened Settings > Cloud (the key and the recovery key live there)", Door::settings},
      {A{A::Case::retryNow, CloudLockedDrop::Action::writeToUs},
       "Halvo Cloud: Try now pressed on the Cloud screen (asking for the list again)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> lines;
    std::vector<Door> opened;
    CloudScreenLive::Deps deps;
    deps.loop = &loop;
    deps.store = &store;
    deps.list = list;
    deps.nowMs = [this] { return nowMs; };
    deps.log = [&lines](const std::string& line) { lines.push_back(line); };
    deps.openSettings = [&opened] { opened.push_back(Door::settings); };
    deps.writeToUs = [&opened] { opened.push_back(Door::mail); };
    auto shown = std::make_shared<CloudScreenLive>(deps);
    shown->act(c.act);
    loop.runUntilIdle();
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
    EXPECT_EQ(opened, c.opened ? std::vector<Door>{*c.opened} : std::vector<Door>{});
  }
}

// A keep that fails while the screen is up shows on the screen, with the fix its title names,
// as on the closed notch; answered here, it leaves the notch too. One without a fix can be
// put away. The listing's missing key leads where its title says: sync's switch.
TEST_F(CloudScreenListing, AKeepsFailureShowsOnTheScreenAndItsButtonFixesIt) {
  std::vector<std::optional<CloudKeepFailed>> posted;
  store.postFailure = [&posted](const std::optional<CloudKeepFailed>& f) { posted.push_back(f); };
  int syncOpened = 0, recoveryOpened = 0;
  store.openSyncSettings = [&] { ++syncOpened; };
  store.openRecoveryKeySettings = [&] { ++recoveryOpened; };
  store.log = [](const std::string&) {};
  EXPECT_FALSE(live->bodyNow(live).banner) << "no banner before a failure";

  const CloudFailure needsKey = CloudFailure::keyMissing(CloudKeyProblem::of(CloudKeyProblem::Case::noRecoveryKey));
  store.shownFailure.set(CloudKeepFailed{needsKey, "a.txt", 1, "/tmp/a.txt"});
  auto banner = live->bodyNow(live).banner;
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->sentence, needsKey.sentence);
  EXPECT_EQ(banner->actionTitle, "Set up the recovery key");
  EXPECT_TRUE(banner->warn);
  EXPECT_EQ(banner->log, "") << "the keep's failure has written its line";
  live->act(*banner->act);
  EXPECT_EQ(recoveryOpened, 1);
  EXPECT_FALSE(store.shownFailure.peek());
  ASSERT_FALSE(posted.empty());
  EXPECT_FALSE(posted.back()) << "the closed notch's failure ended with it";
  EXPECT_FALSE(live->bodyNow(live).banner);

  CloudFailure tooBig = CloudFailure::tooBig("big.mov", "AAAA", 10, 5);
  store.shownFailure.set(CloudKeepFailed{tooBig, "big.mov", 10, "/tmp/big.mov"});
  banner = live->bodyNow(live).banner;
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->actionTitle, "Not now");
  live->act(*banner->act);
  EXPECT_FALSE(store.shownFailure.peek());

  // The listing found no key and sync is off: "Open Passwords and codes…" opens sync's switch.
  const CloudFailure syncOff = CloudFailure::keyMissing(CloudKeyProblem::of(CloudKeyProblem::Case::syncOff));
  banner = cloudBanner(CloudWire::Me{}, syncOff, std::nullopt, std::nullopt, "UTC", std::nullopt);
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->actionTitle, "Open Passwords and codes\u2026");
  live->act(*banner->act);
  EXPECT_EQ(syncOpened, 1);
}

TEST_F(CloudScreenListing, NothingIsAskedBeforeTheAccountsRecordIsKnown) {
  store.me.set(std::nullopt);
  live->appeared();
  loop.runUntilIdle();
  EXPECT_EQ(fetches, 0);
  store.me.set(CloudWire::Me{});
  live->appeared();
  loop.runUntilIdle();
  EXPECT_EQ(fetches, 1);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Each drag out ends its session in the promise table, so a screen dragged from again and
// again holds only a table's worth of promises; a drag not yet ended keeps its own.
TEST_F(CloudScreenListing, DragsOutThatEndedLeaveTheirPromisesToBeEmptied) {
  CloudGetBackCenter::Deps back;
  back.loop = &loop;
  CloudGetBackCenter center(back);
  CloudScreenLive::Deps deps;
  deps.loop = &loop;
  deps.store = &store;
  deps.list = list;
  deps.center = &center;
  auto screen = std::make_shared<CloudScreenLive>(deps);
  CloudShelfItem item;
  item.id = "AAAA";
  item.name = "Plan.pdf";
  item.state = "kept";
  // The item is made only where it is let go outside the program: no window of ours takes it.
  EXPECT_TRUE(screen->dragOut(item).outsideOnly);
  screen->dragEnded();
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(screen->dragOut(item).promise);
    screen->dragEnded();
  }
  EXPECT_LE(screen->promises().size(), CloudPromiseTable::kEmptiedAt);
  // A drag that began and another that began over it before the first ended: both count as
  // ended once the second does.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(screen->dragOut(item).promise);
  screen->dragEnded();
  (void)screen->dragOut(item);
  EXPECT_LE(screen->promises().size(), CloudPromiseTable::kEmptiedAt);
}

// A press on a kept row that moves no further than the drag's threshold is a click, so it
// runs the row's tap wherever it is let go, past the row's edge too; one that moves further
// is a drag and runs no tap.
TEST(CloudDragOutSourceTest, APressThatStaysWithinFourPointsIsAClickWhereverItEnds) {
  struct Case {
    const char* what;
    ui::Point from;   // where the press starts, in the row (200 by 48 at 20, 20)
    double dx;        // how far it moves to the right before the release
    bool tapped, dragged;
  } cases[] = {
      {"released where it was pressed", {120, 44}, 0, true, false},
      {"released past the row's edge", {218, 44}, 3, true, false},
      {"moved exactly the threshold", {120, 44}, kCloudDragOutStartsBeyond, true, false},
      {"moved past the threshold", {120, 44}, kCloudDragOutStartsBeyond + 0.5, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int taps = 0;
    CloudShelfItem item;
    item.id = "AAAA";
    item.name = "Plan.pdf";
    item.state = "kept";
    ui::View row = ui::View(CloudDragOutSource{item, [&taps] { ++taps; }, nullptr, ui::Color::white(0.2)}).frame(200, 48);
    ui::test::Harness h(row.padding(20).frame(ui::FrameSpec{}.maxWidth(1e9).maxHeight(1e9).alignment(ui::Alignment::topLeading())),
                        {300, 100});
    h.pressAt(c.from);
    if (c.dx > 0) h.moveTo({c.from.x + c.dx, c.from.y});
    h.release();
    EXPECT_EQ(taps, c.tapped ? 1 : 0);
    EXPECT_EQ(h.dragOut().has_value(), c.dragged);
    if (h.dragOut()) {
      // The drag's picture lies in the row's bounds, held where the row was pressed.
      EXPECT_EQ(h.dragOut()->sourceSize, ui::Size(200, 48));
      EXPECT_EQ(h.dragOut()->pressedAt, ui::Point(c.from.x - 20, c.from.y - 20));
      h.finishDragOut(false);
    }
  }
}

// The share-link sheet is the screen's own: each showing of the screen has its own, it is
// gone once the screen goes away, and the screen shown again opens without it.
TEST_F(CloudScreenListing, TheShareLinkSheetIsTheScreensOwnAndGoesWithIt) {
  CloudScreenLive::Deps deps;
  deps.loop = &loop;
  deps.store = &store;
  deps.list = list;
  deps.nowMs = [this] { return nowMs; };
  deps.signedIn = [] { return true; };
  deps.shareLink = [](CloudShelfItem item) {
    CloudWire::Me me;
    me.ent.linkDaysMax = 30;
    return std::make_shared<CloudLinkModel>(std::move(item), me, CloudLinkModel::Deps{});
  };
  auto screen = std::make_shared<CloudScreenLive>(deps);
  CloudShelfItem item;
  item.id = "AAAA";
  item.name = "Holiday.mov";
  item.state = "kept";
  item.files = 1;
  item.bytes = 1'200'000'000;
  item.keptAt = nowMs;
  list->items.set({item});
  struct Holder {
    std::shared_ptr<CloudScreenLive> live;
    platform::Published<bool>* shown;
    ui::View body(ui::Ctx&) const { return shown->get() ? ui::View(CloudScreenPage{live}) : ui::View(ui::Color::black()); }
  };
  platform::Published<bool> shown{true};
  ui::test::Harness h(ui::View(Holder{screen, &shown}), {700, 700});
  ui::test::Harness other(ui::View(CloudScreenPage{screen}), {700, 700});
  const auto sheet = ui::test::byText("Copy link");
  h.tap(ui::test::byLabel("Share a link to Holiday.mov"));
  EXPECT_TRUE(h.exists(sheet));
  h.advance(1);
  EXPECT_TRUE(h.exists(sheet)) << "the sheet stays while the screen does";
  other.settle();
  EXPECT_FALSE(other.exists(sheet)) << "another showing of the screen has its own";

  shown.set(false);
  h.settle();
  shown.set(true);
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byLabel("Share a link to Holiday.mov")));
  EXPECT_FALSE(h.exists(sheet));

  h.tap(ui::test::byLabel("Share a link to Holiday.mov"));
  EXPECT_TRUE(h.exists(sheet));
  h.tap(ui::test::byText("Cancel"));
  EXPECT_FALSE(h.exists(sheet));
  h.tap(ui::test::byLabel("Share a link to Holiday.mov"));
  screen->detach();
  h.settle();
  EXPECT_FALSE(h.exists(sheet)) << "unwired, the screen shows no sheet";
}

// The row's folder icon: the copy shown by the file manager or its folder says nothing;
// where nothing showed it (no file manager, no opener), the notice says where it lies.
TEST_F(CloudScreenListing, ShowInFinderThatShowsNothingSaysWhereTheCopyIs) {
  const char* home = std::getenv("HALVO_HOME");
  const auto folder = std::filesystem::path(home && *home ? home : "/tmp") / "Kept here";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Plan.pdf") << "plan";
  struct Case {
    const char* what;
    std::optional<bool> shown;  // none: no way to show files at all
    bool said;
  } cases[] = {{"a file manager showed it", true, false}, {"nothing showed it", false, true}, {"no way to show it", std::nullopt, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CloudScreenLive::Deps deps;
    deps.loop = &loop;
    deps.store = &store;
    deps.list = list;
    deps.defaults = defaults.get();
    std::vector<std::string> asked;
    if (c.shown)
      deps.reveal = [&asked, shown = *c.shown](const std::string& path, std::function<void(bool)> done) {
        asked.push_back(path);
        done(shown);
      };
    auto screen = std::make_shared<CloudScreenLive>(deps);
    CloudShelfItem item;
    item.id = "AAAA";
    item.name = "Plan.pdf";
    item.state = "kept";
    CloudHerePaths::remember(item.id, folder / "Plan.pdf", *defaults);
    std::optional<std::optional<CloudScreenNotice>> notice;
    platform::spawn(loop, screen->runItemAct(CloudItemAct{CloudItemAct::Case::show, {item}, "", std::nullopt}),
                    [&](std::optional<CloudScreenNotice> n) { notice = std::move(n); });
    loop.runUntilIdle();
    ASSERT_TRUE(notice);
    if (c.shown) {
      EXPECT_EQ(asked, std::vector<std::string>{(folder / "Plan.pdf").string()});
    }
    ASSERT_EQ(notice->has_value(), c.said);
    if (!c.said) continue;
    EXPECT_EQ((*notice)->sentence, "Nothing opened: no file manager is on this computer. Plan.pdf is in " + folder.string() + ".");
    EXPECT_TRUE((*notice)->warn);
  }
}

// A Cloud key that is still being asked for when the test looks, and a server never reached.
class KeyStillComing final : public CloudKeyProviding {
 public:
  explicit KeyStillComing(platform::RunLoop& loop) : loop_(loop) {}
  platform::Task<CloudKeyAnswer> key() override {
    co_await platform::sleepFor(loop_, std::chrono::hours(1));
    co_return CloudKeyAnswer(std::unexpected(CloudKeyProblem{}));
  }

 private:
  platform::RunLoop& loop_;
};

class NoServer final : public SyncTransport {
 public:
  platform::Task<SyncTransportResult> send(SyncTransportRequest, std::int64_t) override { co_return SyncTransportResult{}; }
};

// Getting items back is started, not waited for: the act is over while the item still comes.
TEST_F(CloudScreenListing, GettingItemsBackReturnsWhileTheyAreStillComing) {
  NoServer server;
  CloudAPI api{DropHTTP{{{"https", "cloud.example", std::nullopt}, "macos/1.0.0 (1)"},
                        server,
                        dropSessionAtHand([] { return std::optional<std::string>("tok"); }),
                        dropDeviceAtHand([] { return std::optional<std::string>("dev"); })}};
  KeyStillComing keys(loop);
  platform::WorkerPool pool{1};
  CloudGetBackCenter::Deps centerDeps;
  centerDeps.loop = &loop;
  centerDeps.engine = [&]() -> std::unique_ptr<CloudExport> {
    CloudExport::Deps d;
    d.api = &api;
    d.keys = &keys;
    d.loop = &loop;
    d.pool = &pool;
    return std::make_unique<CloudExport>(d);
  };
  centerDeps.folder = [] { return std::filesystem::temp_directory_path(); };
  CloudGetBackCenter center(centerDeps);
  CloudScreenLive::Deps deps;
  deps.loop = &loop;
  deps.store = &store;
  deps.list = list;
  deps.center = &center;
  auto screen = std::make_shared<CloudScreenLive>(deps);
  CloudShelfItem item;
  item.id = "AAAAAAAAAAAAAAAAAAAAAA";
  item.name = "Plan.pdf";
  item.bytes = 10;
  item.state = "kept";
  std::optional<std::optional<CloudScreenNotice>> notice;
  platform::spawn(loop, screen->runItemAct(CloudItemAct{CloudItemAct::Case::getBack, {item}, "", std::nullopt}),
                  [&](std::optional<CloudScreenNotice> n) { notice = std::move(n); });
  loop.runUntil([&] { return center.isGoing(item.id); }, std::chrono::seconds(10));
  ASSERT_TRUE(center.isGoing(item.id)) << "the get back never started";
  loop.runUntilIdle();
  ASSERT_TRUE(notice) << "the act waited for the get back to end";
  EXPECT_FALSE(notice->has_value());
  EXPECT_TRUE(center.isGoing(item.id));
}

}  // namespace
}  // namespace halvo
