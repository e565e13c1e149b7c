// The Drop and Cloud widgets: Drop's phases and faces per size over the in-memory service,
// the waiting files and their senders, the invite link's copy (said only when it went),
// sends from a friend's face and the silence while arranging; Cloud's headline, its rows
// and their fit, each state per size, and drops kept or refused with the keep's sentence.
// Pictures under artifacts/widgets/media/.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>

#include "cloud/CloudList.hpp"
#include "cloud/CloudStore.hpp"
#include "cloud/screens/CloudScreen.hpp"
#include "drop/screens/DropNav.hpp"
#include "drop/service/FakeDropService.hpp"
#include "drop/store/DropStore.hpp"
#include "platform/FileURL.hpp"
#include "platform/tests/LogLines.hpp"
#include "platform/tests/TempDir.hpp"
#include "widgets/media/CloudWidget.hpp"
#include "widgets/media/DropWidget.hpp"
#include "widgets/tests/WidgetsFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using testing::WidgetsFixture;

using testing::mediaShot;
using testing::sizeName;

// ---- Drop ----

struct DropWidgetFaces : WidgetsFixture {
  // Downloads of the in-memory service go under this folder and not into the user's own.
  platform::testing::TempDir home;
  // Points into the service that the store owns; set by make() when a service is built.
  FakeDropService* fake = nullptr;
  std::vector<std::string> lines, copied;
  // While false the pasteboard callback refuses, and nothing is added to `copied`.
  bool pasteboardTakes = true;
  DropNav nav;
  // Declared after the members its callbacks write to, so it is destroyed before them.
  std::unique_ptr<DropStore> store;

  // `start` none: no service at all.
  void make(std::optional<FakeDropService::Start> start) {
    // The store picks its service from environment variables, so the choice is steered through a
    // lookup function and the process's real environment is left alone.
    DropStoreChoice choice;
    const std::string named = start ? std::string(FakeDropService::toString(*start)) : std::string();
    // Captures by value, so the lookup stays valid after make() has returned.
    choice.environment = [named, start](std::string_view key) -> std::optional<std::string> {
      // With every variable unset, the store ends up with no service at all.
      if (!start) return std::nullopt;
      if (key == kDropFakeVariable) return "1";
      if (key == kDropFakeStartVariable) return named;
      return std::nullopt;
    };
    choice.makeInMemory = [this](FakeDropService::Start s) -> std::unique_ptr<DropService> {
      auto made = std::make_unique<FakeDropService>(loop, s, clock.wallNow(), "UTC", home.path() / "Downloads");
      // Ownership moves to the store on return; this raw pointer stays behind so that tests can
      // edit the service's state.
      fake = made.get();
      return made;
    };
    store = std::make_unique<DropStore>(std::move(choice), [this](const std::string& l) { lines.push_back(l); },
                                        [this](const std::string& t) {
                                          // False tells the store that the copy did not happen,
                                          // which the invite-link test relies on.
                                          if (!pasteboardTakes) return false;
                                          copied.push_back(t);
                                          return true;
                                        });
    // A fixed zone and locale keep dates and times the same on every machine.
    store->setTimeZone("UTC");
    store->setLocale("en_GB");
    if (fake) fake->setAutoplay(false);
    store->refresh();
    loop.runUntilIdle();
    // Looks the store up at each call, so a later make() hands the widget the new store without
    // rewiring.
    services->drop = [this] { return store.get(); };
    services->dropNav = &nav;
    services->loop = &loop;
  }
  // The service's state changed by hand, then mirrored.
  void change(const std::function<void(FakeDropService::State&)>& edit) {
    // Needs a service, as it edits through `fake`. The store works on a mirror, so without the
    // refresh the widget would go on showing the old state.
    edit(fake->state());
    store->refresh();
  }
  void show(WidgetSize size) {
    mount(WidgetKind::drop, size);
    h->advance(0.5);
  }
  void shot(const std::string& name) { mediaShot(*this, "drop-" + name); }
  DropArrival arrival(std::string id, std::string from, DropArrivalState::Case state) {
    DropArrival a;
    a.id = std::move(id);
    // Reads a.id because `id` has just been moved from.
    a.file = {a.id + ".pdf", 1000, DropFileKind::pdf};
    // Copied here and moved only in the next line; the other way round the sender's ID could come
    // out empty.
    a.fromID = from;
    a.fromHandle = {std::move(from), 1234};
    a.state.kind = state;
    return a;
  }
};

TEST_F(DropWidgetFaces, EachPhaseShowsItsFaceAtEachSize) {
  using S = FakeDropService::Start;
  const std::string offSentence = "Drop isn't open for your account yet. It opens to everyone soon.";
  struct Case {
    std::string name;
    std::optional<S> start;
    std::function<void(FakeDropService::State&)> edit;
    WidgetSize size;
    std::vector<std::string> shown, absent;
  };
  const auto noFriends = [](FakeDropService::State& s) { s.capabilities.friends = false; };
  // A friend who has been asked but has not accepted yet, the only one on the list.
  const auto pendingOnly = [](FakeDropService::State& s) {
    DropFriend f;
    f.id = "asked";
    f.handle = {"asked", 1111};
    f.status = DropFriend::Status::pending;
    s.friends = {f};
  };
  // Two saved arrivals: the recent list's rows, nothing waiting.
  const auto history = [this](FakeDropService::State& s) {
    s.arrivals = {arrival("trip", "birch", DropArrivalState::Case::saved), arrival("deck", "fennel", DropArrivalState::Case::autoSaved)};
  };
  // The two cases without a service come first, while `fake` is still null. Being signed out is
  // decided before the missing capability, hence the sign-in prompt where noFriends is set too. A
  // list with only a pending friend shows neither the name nor the invite at medium, yet small
  // still offers to add one.
  const Case cases[] = {
      {"off-no-service", std::nullopt, nullptr, WidgetSize::medium, {offSentence}, {"Sign in"}},
      {"off-no-service-small", std::nullopt, nullptr, WidgetSize::small, {offSentence}, {}},
      {"off-no-capability", S::friends, noFriends, WidgetSize::medium, {offSentence}, {"birch"}},
      // Signed out, the capability does not matter.
      {"signed-out-small", S::signedOut, noFriends, WidgetSize::small, {"Sign in to send files to friends", "Sign in"}, {offSentence}},
      {"signed-out-medium", S::signedOut, nullptr, WidgetSize::medium,
       {"Sign in to send files to friends. Getting files is always free.", "Sign in"}, {}},
      {"needs-name", S::needsName, nullptr, WidgetSize::medium, {"Pick the name friends add you by", "Choose a name"}, {}},
      {"invite-small", S::empty, nullptr, WidgetSize::small, {"Add a friend"}, {"Copy invite link"}},
      {"invite-medium", S::empty, nullptr, WidgetSize::medium,
       {"Send files to a friend's notch. Add them with their name#tag.", "Add a friend"}, {"Copy invite link", "You're quill#4821"}},
      {"invite-large", S::empty, nullptr, WidgetSize::large, {"Copy invite link", "You're quill#4821"}, {}},
      {"invite-wide", S::empty, nullptr, WidgetSize::wide, {"Copy invite link", "You're quill#4821"}, {}},
      {"pending-only-medium", S::empty, pendingOnly, WidgetSize::medium, {}, {"asked", "Add a friend"}},
      {"pending-only-small", S::empty, pendingOnly, WidgetSize::small, {"Add a friend"}, {}},
      {"people-small", S::friends, nullptr, WidgetSize::small, {"birch"}, {"fennel.v"}},
      {"people-medium", S::friends, nullptr, WidgetSize::medium, {"birch", "fennel.v", "Design crew", "cobalt_"}, {"thistle"}},
      {"people-large", S::friends, history, WidgetSize::large, {"birch", "cobalt_", "trip.pdf", "deck.pdf"}, {"thistle", "2 for you"}},
      {"people-wide", S::friends, history, WidgetSize::wide, {"birch", "thistle", "For you", "trip.pdf"}, {"Ski trip"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own store and service, so an edit made for one does not show up in the
    // next.
    make(c.start);
    if (c.edit) change(c.edit);
    show(c.size);
    for (const auto& t : c.shown) EXPECT_TRUE(shows(t)) << t;
    // The absent texts pin down what a size leaves out, for instance the copy button below the
    // large size.
    for (const auto& t : c.absent) EXPECT_FALSE(shows(t)) << t;
    shot(c.name);
  }
}

// The small tile's prompts keep the card's 12 pt inset all round: the title as far from the
// top as at the other sizes, the last line above the bottom inset, every word whole. The
// name prompt's pill would not fit the tile: the whole tile is its button.
TEST_F(DropWidgetFaces, TheSmallPromptsKeepTheirInsetAndShowWhole) {
  using S = FakeDropService::Start;
  // The card covers 10 to 128, so the inset leaves 22 to 116 for its contents; the checks below
  // add half a point for rounding.
  constexpr double kCardAt = 10, kSide = 118, kInset = 12;
  const struct {
    const char* name;
    S start;
    const char* button;
    const char* last;  // the lowest thing drawn: the pill's label, or the prompt
  } cases[] = {{"needs-name-small", S::needsName, "Choose a name", "Pick the name friends add you by"},
               {"signed-out-small", S::signedOut, "Sign in", "Sign in"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.start);
    show(WidgetSize::small);
    shot(c.name);
    const auto title = h->drawn("Drop");
    ASSERT_TRUE(title);
    EXPECT_GE(title->box.minY(), kCardAt + kInset - 0.5) << "the title rides up to the card's edge";
    const auto last = h->drawn(c.last);
    ASSERT_TRUE(last) << h->tree();
    const auto button = h->find(ui::test::byLabel(c.button));
    ASSERT_TRUE(button) << h->tree();
    // When the button's label is the lowest text, its pill reaches further down than the words, so
    // the pill's frame is measured. Otherwise the button is the whole tile, and the prompt's ink
    // is what counts.
    const double bottom = std::string(c.last) == c.button ? button.frame().maxY() : last->ink().maxY();
    EXPECT_LE(bottom, kCardAt + kSide - kInset + 0.5) << "it reaches into the bottom inset";
    for (const auto& t : h->drawnTexts()) EXPECT_TRUE(t.whole()) << t.text;
    // Starts from another route, so arriving at home can only come from the tap.
    nav.route.set(DropNav::Route::add);
    h->tap(ui::test::byLabel(c.button));
    EXPECT_EQ(nav.route.peek(), DropNav::Route::home) << "its button opens Drop at home";
  }
}

// The "You're" line is quiet; the handle in it reads brighter.
TEST_F(DropWidgetFaces, TheHandleStandsOutOfTheYoureLine) {
  make(FakeDropService::Start::empty);
  show(WidgetSize::large);
  const auto line = h->get(ui::test::byText("You're quill#4821")).frame();
  // Samples a share of the line's width point by point and keeps the strongest green value. A
  // maximum is used because the strokes cover few of the points, and an average would mostly
  // measure the ground.
  auto brightest = [&](double from, double to) {
    double most = 0;
    for (double y = line.minY(); y < line.maxY(); y += 1)
      for (double x = line.minX() + line.width() * from; x < line.minX() + line.width() * to; x += 1)
        most = std::max(most, h->pixel(x, y).g);
    return most;
  };
  // "You're " is 7 of the line's 17 characters, about 41 percent. The first range thus stays
  // within that word, and the second falls inside the handle.
  const double lead = brightest(0, 0.3), name = brightest(0.45, 0.65);
  EXPECT_GT(name, lead + 0.1) << "the handle is as quiet as the words before it";
}

TEST_F(DropWidgetFaces, WaitingFilesCountTheRightStatesAndNameEachSenderOnce) {
  using C = DropArrivalState::Case;
  make(FakeDropService::Start::friends);
  // Five of the seven wait: new, downloading, saved on another Mac, failed and asking. The two
  // from wick are already saved and must not count.
  change([&](FakeDropService::State& s) {
    s.arrivals = {arrival("a1", "birch", C::new_),          arrival("a2", "birch", C::downloading),
                  arrival("a3", "fennel", C::savedOnOtherMac), arrival("a4", "cobalt", C::failed),
                  arrival("a5", "larch", C::asks),           arrival("a6", "wick", C::saved),
                  arrival("a7", "wick", C::autoSaved)};
  });
  // birch sent two files and is named once. Four senders are waiting, but the line stops after
  // three, so larch is left out while still being part of the 5.
  EXPECT_EQ(DropWidgetFace::sendersLine(store->waitingArrivals()), "birch, fennel, cobalt");
  show(WidgetSize::small);
  EXPECT_TRUE(shows("5 for you"));
  EXPECT_TRUE(shows("birch, fennel, cobalt"));
  shot("waiting-small");
  show(WidgetSize::medium);
  EXPECT_TRUE(shows("5 for you")) << "the badge";
  shot("waiting-medium");
  // Opened without a screen, so the Drop screen seen afterwards must come from the tap on the
  // badge.
  vm->open(std::nullopt);
  h->tap(ui::test::byText("5 for you"));
  settle();
  EXPECT_EQ(vm->screen(), std::optional<WidgetKind>(WidgetKind::drop));
  EXPECT_EQ(nav.route.peek(), DropNav::Route::home);

  // One waiting file: one thumbnail, still its count.
  change([&](FakeDropService::State& s) { s.arrivals = {arrival("only", "birch", C::new_)}; });
  show(WidgetSize::small);
  EXPECT_TRUE(shows("1 for you"));
  shot("waiting-one");
}

TEST_F(DropWidgetFaces, TheRecentListKeepsOnlyArrivalsAndSends) {
  DropRecentItem in{DropArrival{}}, out{DropTransfer{}}, link{DropLink{}}, mac{DropRecentItem::FriendAddedMac{}};
  std::get<DropArrival>(in.entry).id = "in";
  std::get<DropTransfer>(out.entry).id = "out";
  // The input is mixed on purpose: the link and the added Mac fall out, and the arrival and the
  // transfer keep their order.
  const auto kept = DropWidgetFace::recentItems({link, in, mac, out});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id(), in.id());
  EXPECT_EQ(kept[1].id(), out.id());
}

// A saved file's row shows it in the file manager, as the Drop screen's row does.
TEST_F(DropWidgetFaces, ShowInFinderRevealsTheSavedFile) {
  make(FakeDropService::Start::friends);
  std::vector<std::string> revealed;
  DropFileOpener opener;
  // Takes the place of the file manager and notes only the path it would have shown.
  opener.reveal = [&](const std::filesystem::path& p) { revealed.push_back(p.string()); };
  store->setOpener(std::move(opener));
  change([&](FakeDropService::State& s) {
    auto trip = arrival("trip", "birch", DropArrivalState::Case::saved);
    // The row reveals the place stored with the arrival, not a path put together from the file's
    // name.
    trip.state.place = "/home/me/Downloads/trip.pdf";
    s.arrivals = {trip};
  });
  show(WidgetSize::large);
  h->tap(ui::test::byLabel("Show in Finder"));
  settle();
  EXPECT_EQ(revealed, std::vector<std::string>{"/home/me/Downloads/trip.pdf"});
}

TEST_F(DropWidgetFaces, TheInviteLinkSaysCopiedOnlyWhenThePasteboardTookIt) {
  make(FakeDropService::Start::empty);
  // Relies on the empty start giving an account that already has an invite link; both are
  // dereferenced unchecked.
  const std::string link = *store->session().me->inviteLink;
  pasteboardTakes = false;
  show(WidgetSize::large);
  h->tap(ui::test::byText("Copy invite link"));
  settle();
  EXPECT_TRUE(shows("Copy invite link")) << "a refused copy keeps the title";
  EXPECT_FALSE(shows("Invite link copied"));
  // The refusal is told by one toast, and the button keeps its first title.
  EXPECT_EQ(toasts, std::vector<std::string>{kDropInviteNotCopied});
  EXPECT_TRUE(copied.empty());

  pasteboardTakes = true;
  h->tap(ui::test::byText("Copy invite link"));
  settle();
  EXPECT_TRUE(shows("Invite link copied"));
  EXPECT_EQ(copied, std::vector<std::string>{link});
  shot("invite-copied");
  // Again: asked again, the title stays. It copies while arranging too.
  editing->set(true);
  settle();
  h->tap(ui::test::byText("Invite link copied"));
  settle();
  // The second tap copies again even though arranging is on.
  EXPECT_EQ(copied.size(), 2u);
  EXPECT_TRUE(shows("Invite link copied"));
  // Still the single toast of the refusal; neither successful copy adds one.
  EXPECT_EQ(toasts.size(), 1u);
}

TEST_F(DropWidgetFaces, AFileDroppedOnAFriendsFaceIsSentToThemOnceAndNothingWhileArranging) {
  make(FakeDropService::Start::friends);
  show(WidgetSize::medium);
  const auto file = home.path() / "plan.pdf";
  { std::ofstream(file) << "plan"; }
  DropPayload payload;
  // The conversion gives an optional; the absolute path of a file in the temporary folder is
  // expected to convert.
  payload.fileURLs = {*platform::fileURLOfPath(file.string())};
  const auto face = h->find(ui::test::byLabel("Send to birch#4170"));
  ASSERT_TRUE(face);
  const Point at{face.frame().midX(), face.frame().midY()};
  // Entering carries only the types on offer; the files come with the drop. The face has to settle
  // on the hover before the drop arrives.
  h->host().drag({DragEvent::Kind::enter, at, {}, {DropType::fileURL}});
  settle();
  EXPECT_TRUE(h->host().drag({DragEvent::Kind::drop, at, payload, {}}));
  loop.runUntilIdle();
  // The transfer starts in the service, and the store knows of it only after mirroring.
  store->refresh();
  const auto& transfers = store->transfers();
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].to, DropRecipient::toFriend("birch"));
  // The log line must name the widget as the source of the send.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("Halvo Drop: sending ") && l.find("the Drop widget") != std::string::npos;
  }));

  // A tap on the face opens the friend's card.
  vm->open(std::nullopt);
  h->tap(ui::test::byLabel("Send to birch#4170"));
  settle();
  EXPECT_EQ(nav.route.peek(), DropNav::Route::friendCard("birch", false));
  EXPECT_EQ(vm->screen(), std::optional<WidgetKind>(WidgetKind::drop));

  // Arranging: no files taken, no taps.
  vm->closeScreen();
  // Screen and route are put back first, so the last check shows that the tap while arranging
  // changed nothing.
  nav.route.set(DropNav::Route::home);
  editing->set(true);
  show(WidgetSize::medium);
  const auto again = h->find(ui::test::byLabel("Send to birch#4170"));
  ASSERT_TRUE(again);
  const Point there{again.frame().midX(), again.frame().midY()};
  h->host().drag({DragEvent::Kind::enter, there, {}, {DropType::fileURL}});
  // The same payload as before, now turned down: drag() reports whether the drop was taken.
  EXPECT_FALSE(h->host().drag({DragEvent::Kind::drop, there, payload, {}}));
  loop.runUntilIdle();
  store->refresh();
  // Still the one transfer from the first drop.
  EXPECT_EQ(store->transfers().size(), 1u);
  h->tap(ui::test::byLabel("Send to birch#4170"));
  settle();
  EXPECT_EQ(nav.route.peek(), DropNav::Route::home);
}

// ---- Cloud ----

CloudWire::Me account(std::int64_t quota, std::int64_t reserved, std::int64_t kept = 0) {
  CloudWire::Me me;
  me.ent.quotaBytes = quota;
  me.ent.state = "active";
  // Reserved and kept bytes are separate because the headline uses both: free room is the quota
  // less what is reserved, and being over is judged by what is kept.
  me.usage.reservedBytes = reserved;
  me.usage.keptBytes = kept;
  return me;
}

CloudShelfItem kept(std::string id, std::string name, std::optional<std::int64_t> at, std::string state = "kept") {
  CloudShelfItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.bytes = 2'400'000;
  i.state = std::move(state);
  // Milliseconds since the epoch; none stands for an item without a known date.
  i.keptAt = at;
  return i;
}

TEST(CloudWidgetRules, TheHeadlineSaysWhatIsFreeOrOver) {
  using K = CloudWidgetFace::State::Kind;
  struct Case {
    std::string name;
    CloudWire::Me me;
    CloudWidgetFace::Headline head;
  };
  auto over = account(1'000'000'000, 0, 1'500'000'000);
  // Free: 2 TB less 500 MB is 1.9995 TB, shown as 2.0 TB. Over: 1.5 GB kept against 1 GB is 500 MB
  // too much. With 3 GB reserved of 1 GB the free room stops at zero and does not go negative. A
  // quota of zero gives an empty headline.
  const Case cases[] = {
      {"free", account(2'000'000'000'000, 500'000'000), {"2.0 TB", "free of 2\u00a0TB", false}},
      {"over", over, {"500 MB over", "1.5 GB of 1\u00a0GB", true}},
      {"reserved past the quota", account(1'000'000'000, 3'000'000'000), {"0 bytes", "free of 1\u00a0GB", true}},
      {"no quota", account(0, 0), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CloudWidgetFace::headlineOf({K::account, c.me, false}), c.head);
  }
  EXPECT_EQ(CloudWidgetFace::headlineOf({K::asking, std::nullopt, false}), CloudWidgetFace::Headline{});
}

TEST(CloudWidgetRules, StateRowsAndTheEmptyText) {
  using K = CloudWidgetFace::State::Kind;
  const auto me = account(1, 0);
  // Being signed out wins over an account record that is still in memory.
  EXPECT_EQ(CloudWidgetFace::stateOf(false, me, false).kind, K::signedOut) << "a record held after signing out";
  // Without a record the face goes on asking, even after a failure.
  EXPECT_EQ(CloudWidgetFace::stateOf(true, std::nullopt, true).kind, K::asking);
  EXPECT_EQ(CloudWidgetFace::stateOf(true, me, true), (CloudWidgetFace::State{K::account, me, true}));

  CloudKeepProgress keep;
  keep.itemId = "b";
  keep.name = "b.txt";
  keep.stage = CloudKeepProgress::Stage::upload;
  // The running keep leads and takes the place of its own item b; the trashed t drops out, though
  // it is the newest. The rest go newest first, c at 2000 before a at 1000, and d without a date
  // comes last.
  const auto rows = CloudWidgetFace::rowsOf(
      {kept("a", "a.txt", 1000), kept("b", "b.txt", 3000), kept("t", "t.txt", 9000, "trashed"), kept("c", "c.txt", 2000),
       kept("d", "d.txt", std::nullopt)},
      keep);
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"keep-b", "c", "a", "d"}));

  EXPECT_EQ(CloudWidgetFace::emptyText(false, std::nullopt, "UTC"), "Nothing kept yet. Drop a file here to keep it.");
  EXPECT_EQ(CloudWidgetFace::emptyText(true, std::nullopt, "UTC"), "Halvo Cloud isn't answering. Halvo tries again soon.");
  // The base instant is 9:20 in UTC, and five minutes of 60,000 ms each make it 9:25.
  EXPECT_EQ(CloudWidgetFace::emptyText(true, 1'767'000'000'000 + 5 * 60'000, "UTC"),
            "Halvo Cloud isn't answering. Halvo tries again at 9:25.");
}

struct CloudWidgetFaces : WidgetsFixture {
  std::unique_ptr<platform::UserDefaults> cloudDefaults = platform::UserDefaults::inMemory();
  CloudStore store{loop, *cloudDefaults, nullptr};
  int fetches = 0;  // the list's asks of the server, each answered with nothing
  // While set, an ask waits for `heldAsk` before it answers; its stop token is kept.
  bool holdAsks = false;
  std::optional<platform::Completion<void>> heldAsk;
  std::stop_token heldStop;
  // listDeps() runs while members are still being initialised; it only captures `this`, and the
  // counters are read later, when an ask is made.
  std::shared_ptr<CloudList> list = std::make_shared<CloudList>(loop, listDeps());
  bool signedIn = true;
  std::shared_ptr<CloudScreenLive> live;
  std::vector<std::string> logged;
  // The screen's objects over the fixture's store and list, signed in as `signedIn` says.
  CloudScreenLive::Deps screenDeps() {
    CloudScreenLive::Deps d;
    d.loop = &loop;
    d.store = &store;
    d.list = list;
    // The fixture's wall time is in seconds, the Cloud code counts milliseconds.
    d.nowMs = [this] { return std::int64_t(wallNow() * 1000); };
    d.timeZone = "UTC";
    d.log = [this](const std::string& l) { logged.push_back(l); };
    // Reads the member at each ask, so a test can sign out without building the objects again.
    d.signedIn = [this] { return signedIn; };
    return d;
  }
  CloudWidgetFaces() {
    live = std::make_shared<CloudScreenLive>(screenDeps());
    store.log = [this](const std::string& l) { logged.push_back(l); };
    // Returns the current `live` at each call, which lets a test put another one in its place.
    services->cloud = [this] { return live; };
  }
  CloudList::Deps listDeps() {
    CloudList::Deps d;
    // A lambda that is a coroutine reads its captures from the closure object, so that object must
    // live as long as any ask it has suspended.
    d.fetch = [this](std::optional<std::string>) -> platform::Task<std::optional<CloudCallResult<CloudWire::Items>>> {
      ++fetches;
      if (holdAsks) {
        // Parks the ask: the completion is stored and not called, so the coroutine stays suspended
        // until the test calls it. The stop token shows whether the ask was cancelled meanwhile.
        auto hold = [this](platform::Completion<void> done, std::stop_token stop) {
          heldAsk.emplace(std::move(done));
          heldStop = std::move(stop);
        };
        co_await platform::awaitCompletion<void>(std::move(hold));
      }
      co_return std::nullopt;
    };
    d.nowMs = [this] { return std::int64_t(wallNow() * 1000); };
    d.log = [](const std::string&) {};
    return d;
  }
  ~CloudWidgetFaces() override {
    // The views go first, while the objects they observe are still attached; the base class would
    // drop the harness only after this body.
    h.reset();
    live->detach();
  }
  void show(WidgetSize size) {
    mount(WidgetKind::cloud, size);
    h->advance(0.3);
    settle();
  }
  void shot(const std::string& name) { mediaShot(*this, "cloud-" + name); }
};

// The face asks the sign-in's address, held in memory, at every drawing; the stored session
// (a keychain read) is never asked for it.
TEST_F(CloudWidgetFaces, TheFaceAsksTheSignInsAddressNotTheStoredSession) {
  int sessionReads = 0;
  bool hasAddress = false;
  CloudScreenLive::Deps d = screenDeps();
  // The comma expression counts the read and then answers yes, so a face that trusted the stored
  // session would show itself signed in.
  d.signedIn = [&] { return ++sessionReads, true; };
  d.accountSignedIn = [&] { return hasAddress; };
  platform::Signal<std::optional<std::string>> emails;
  d.accountEmails = &emails;
  // The fixture's first object is detached before another takes its place over the same store and
  // list.
  live->detach();
  live = std::make_shared<CloudScreenLive>(std::move(d));
  // The account record is there from the start, so only the missing address can cause the
  // signed-out words.
  store.me.set(account(100'000'000'000, 20'000'000'000, 20'000'000'000));
  show(WidgetSize::medium);
  EXPECT_TRUE(shows("Sign in to keep files in Cloud")) << "no address: signed out, whatever the stored session says";
  const int readsThen = sessionReads;
  // Signing in while the face shows draws it again at once, with no other change.
  hasAddress = true;
  // The address is set before the signal goes out, because the redraw that the signal causes asks
  // for it again.
  emails.emit(std::string("ann@example.com"));
  settle();
  EXPECT_FALSE(shows("Sign in to keep files in Cloud")) << "the face kept its signed-out words after the sign-in";
  show(WidgetSize::medium);
  EXPECT_FALSE(shows("Sign in to keep files in Cloud"));
  // Counted from after the first mount: neither the redraw nor the second mount may add a read.
  EXPECT_EQ(sessionReads, readsThen) << "the face read the stored session";
}

TEST_F(CloudWidgetFaces, EachStateAtEachSize) {
  // One hour before the fixture's start, which gives the "8:20" expected in the rows case.
  const std::int64_t today = std::int64_t(wallStart * 1000) - 3'600'000;
  struct Case {
    std::string name;
    bool signedIn;
    std::optional<CloudWire::Me> me;
    std::vector<CloudShelfItem> items;
    bool failed;
    std::vector<WidgetSize> sizes;
    std::vector<std::string> shown, absent;
  };
  const auto me = account(100'000'000'000, 20'000'000'000, 20'000'000'000);
  const std::vector<CloudShelfItem> three{kept("a", "Report.pdf", today), kept("b", "Photos", today - 86'400'000 * 3LL),
                                          kept("c", "Notes.txt", std::nullopt)};
  // 100 GB less 20 GB reserved gives the 80.0 GB of the storage case. The rows case has a failure
  // set as well: as long as there are rows to show, the sentence about the failure stays away.
  const Case cases[] = {
      {"signed-out", false, me, {}, false, {WidgetSize::small, WidgetSize::medium}, {"Sign in to keep files in Cloud"}, {"80.0 GB"}},
      {"asking", true, std::nullopt, {}, false, {WidgetSize::small, WidgetSize::wide}, {"Asking Halvo Cloud\u2026"}, {}},
      {"empty", true, me, {}, false, {WidgetSize::medium, WidgetSize::large, WidgetSize::wide},
       {"Nothing kept yet. Drop a file here to keep it."}, {}},
      {"failed", true, me, {}, true, {WidgetSize::medium}, {"Halvo Cloud isn't answering. Halvo tries again soon."}, {}},
      {"storage", true, me, three, false, {WidgetSize::small}, {"80.0 GB", "free of 100\u00a0GB"}, {"Report.pdf"}},
      {"rows", true, me, three, true, {WidgetSize::large, WidgetSize::wide}, {"Report.pdf", "Kept today at 8:20"},
       {"Halvo Cloud isn't answering. Halvo tries again soon."}},
  };
  for (const auto& c : cases) {
    // Store and list are shared by all cases, so each case sets all four inputs, the empty ones
    // included.
    signedIn = c.signedIn;
    store.me.set(c.me);
    list->items.set(c.items);
    list->failure.set(c.failed ? std::optional(CloudFailure::notAnswering("test")) : std::nullopt);
    for (const auto size : c.sizes) {
      SCOPED_TRACE(c.name + " " + sizeName(size));
      show(size);
      for (const auto& t : c.shown) EXPECT_TRUE(shows(t)) << t;
      for (const auto& t : c.absent) EXPECT_FALSE(shows(t)) << t;
      // The large size's storage headline is whole beside its free room.
      if (size == WidgetSize::large && c.signedIn && c.me) {
        // Matched by a part of the text, which avoids spelling out the space before the unit.
        const auto headline = h->get(ui::test::byTextContaining("20.0 GB of 100"));
        EXPECT_FALSE(headline.isTruncated()) << h->tree();
        const auto free = h->get(ui::test::byTextContaining("GB free"));
        EXPECT_FALSE(free.isTruncated());
        // At least 6 points between the two texts, less half a point for rounding.
        EXPECT_LE(headline.frame().maxX() + 6, free.frame().minX() + 0.5);
      }
      if (size == WidgetSize::wide) {
        // The Newest heading belongs to the wide size with an account, whether or not there are
        // rows; asking and signed out go without it.
        EXPECT_EQ(c.name != "asking" && c.name != "signed-out", shows("Newest"));
      }
      shot(c.name + "-" + sizeName(size));
    }
  }
}

TEST_F(CloudWidgetFaces, TheUsageBarFillsBlueOrOrangeWhenOver) {
  store.me.set(account(100'000'000'000, 50'000'000'000, 50'000'000'000));
  show(WidgetSize::small);
  shot("bar-half");
  // The bar sits 12 above the card's bottom; the card starts at 10.
  const double y = 10 + 118 - 12 - 2;
  // One point 5 in from the bar's left end and one 5 in from its right: at half full the first is
  // covered and the second is not.
  const auto filled = h->pixel(10 + 12 + 5, y), track = h->pixel(10 + 118 - 12 - 5, y);
  EXPECT_GT(filled.r, 0.8) << "the kept share is drawn bright";
  EXPECT_LT(track.r, 0.4) << "the rest is the faint track";
  store.me.set(account(1'000'000'000, 0, 1'500'000'000));
  settle();
  shot("bar-over");
  const auto over = h->pixel(10 + 12 + 5, y);
  EXPECT_GT(over.r, 0.8);
  // Red stays high for white and orange alike, so the missing blue is what tells them apart.
  EXPECT_LT(over.b, 0.3) << "over the quota the bar is orange";
}

TEST_F(CloudWidgetFaces, TheRowsThatDoNotFitAreCounted) {
  store.me.set(account(100'000'000'000, 0));
  const std::int64_t now = std::int64_t(wallStart * 1000);
  // By date alone One.txt would come first; the keep set below moves Two.txt to the front.
  list->items.set({kept("a", "One.txt", now - 1000), kept("b", "Two.txt", now - 2000), kept("c", "Three.txt", now - 3000)});
  CloudKeepProgress keep;
  keep.itemId = "b";
  keep.name = "Two.txt";
  keep.stage = CloudKeepProgress::Stage::upload;
  store.keeping.set(keep);
  show(WidgetSize::medium);
  shot("rows-medium");
  // Three rows, the keep standing in for its item: one shows with "+2 more" under it.
  EXPECT_TRUE(shows("Two.txt"));
  EXPECT_FALSE(shows("One.txt"));
  EXPECT_TRUE(shows("+2 more"));
}

TEST_F(CloudWidgetFaces, TheListIsAskedForOnceTheAccountIsKnownAndAgainWhenAKeepIsKept) {
  // A widget that comes while a keep already stands at kept reloads nothing for it.
  CloudKeepProgress done;
  done.itemId = "old";
  done.name = "old.txt";
  done.stage = CloudKeepProgress::Stage::kept;
  // Set before mounting, so the widget finds the finished keep and sees no change to it.
  store.keeping.set(done);
  show(WidgetSize::medium);
  loop.runUntilIdle();
  EXPECT_EQ(fetches, 0) << "no ask before the account record, nor for the keep it found kept";
  // Clearing the old keep is a change too, and it must not start a fetch either.
  store.keeping.set(std::nullopt);
  settle();
  loop.runUntilIdle();
  EXPECT_EQ(fetches, 0);
  // The arrival of the account record is what starts the first ask.
  store.me.set(account(100'000'000'000, 0));
  settle();
  loop.runUntilIdle();
  EXPECT_EQ(fetches, 1) << "asked once the record arrived";

  CloudKeepProgress keep;
  keep.itemId = "new";
  keep.name = "new.txt";
  keep.stage = CloudKeepProgress::Stage::upload;
  store.keeping.set(keep);
  settle();
  loop.runUntilIdle();
  EXPECT_EQ(fetches, 1) << "a keep under way asks nothing";
  keep.stage = CloudKeepProgress::Stage::kept;
  // It is the step from upload to kept that counts, seen while the widget is mounted.
  store.keeping.set(keep);
  settle();
  loop.runUntilIdle();
  EXPECT_EQ(fetches, 2) << "a kept file brings the list again";
  store.keeping.set(std::nullopt);
  settle();
  loop.runUntilIdle();
  EXPECT_EQ(fetches, 2) << "the keep's end asks nothing";
}

// The ask the widget started is cancelled when the record it was keyed on goes, and when the
// widget goes; the record alone keys it, signed in or not.
TEST_F(CloudWidgetFaces, TheListAskIsCancelledWhenItsKeyChangesOrTheWidgetGoes) {
  struct Case {
    const char* what;
    bool signedIn;
    std::function<void()> change;
  };
  // Each change takes away one thing the ask depends on: the mounted widget or the account record.
  // The last case shows that the ask also runs, and is cancelled, while signed out.
  const Case cases[] = {
      {"the widget goes", true, [this] { mounted->set(false); }},
      {"the record goes", true, [this] { store.me.set(std::nullopt); }},
      {"signed out, the record held", false, [this] { mounted->set(false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts the count again, since the case expects exactly one ask of its own.
    fetches = 0;
    holdAsks = true;
    signedIn = c.signedIn;
    // An earlier case may have hidden the widget or removed the record; both are put back before
    // mounting.
    mounted->set(true);
    store.me.set(account(100'000'000'000, 0));
    show(WidgetSize::medium);
    loop.runUntilIdle();
    ASSERT_EQ(fetches, 1);
    ASSERT_TRUE(heldAsk);
    // Checked before the change, so the stop seen afterwards can only stem from it.
    EXPECT_FALSE(heldStop.stop_requested()) << "running while shown and keyed";
    c.change();
    settle();
    loop.runUntilIdle();
    EXPECT_TRUE(heldStop.stop_requested());
    // Switched off before the parked ask is completed, so an ask that follows would be answered at
    // once. Completing the old one lets its coroutine run to its end.
    holdAsks = false;
    (*heldAsk)();
    heldAsk.reset();
    loop.runUntilIdle();
    // The harness goes before the next case sets its signals, so the old view does not react to
    // them.
    h.reset();
  }
}

TEST_F(CloudWidgetFaces, ADropIsKeptOrLogsWhyAndIsRefusedWhileArranging) {
  // The process ID in the name keeps test runs side by side from sharing the file.
  const auto file = std::filesystem::temp_directory_path() / ("cloud-widget-" + std::to_string(::getpid()) + ".txt");
  { std::ofstream(file) << "keep"; }
  DropPayload payload;
  payload.fileURLs = {*platform::fileURLOfPath(file.string())};
  // The middle of the small card: 10 of margin plus half of 118.
  const Point at{69, 69};

  // Signed out: the highlight still shows, and the keep's refusal is logged, never said.
  signedIn = false;
  show(WidgetSize::small);
  h->host().drag({DragEvent::Kind::enter, at, {}, {DropType::fileURL}});
  settle();
  EXPECT_TRUE(shows("Keep in Cloud"));
  EXPECT_FALSE(shows("free")) << "no free line outside an account";
  shot("drop-hover-signed-out");
  // Emptied just before the drop, so the count of two covers only what this drop logs.
  logged.clear();
  // The drop counts as taken even though the keep then fails; the outcome is known only later.
  EXPECT_TRUE(h->host().drag({DragEvent::Kind::drop, at, payload, {}}));
  settle();
  EXPECT_TRUE(toasts.empty()) << "the face shows nothing for a failed keep";
  EXPECT_EQ(std::ranges::count_if(logged, [](const std::string& l) { return l.starts_with("Halvo Cloud: server did not answer"); }), 2)
      << "the store's line and the screen handler's";
  // A refused keep must not leave its file in the queue.
  EXPECT_TRUE(store.waiting.peek().empty());

  // Another host's file is refused and logged; the drop is still taken, nothing is kept.
  {
    // Catches the process's log within this block, as the message does not come through the
    // fixture's own log callbacks.
    platform::testing::LogLines log;
    DropPayload elsewhere;
    // The URL names a host other than this machine, so its path must not be read as a local file.
    elsewhere.fileURLs = {"file://elsewhere.example/etc/passwd"};
    h->host().drag({DragEvent::Kind::enter, at, {}, {DropType::fileURL}});
    (void)h->host().drag({DragEvent::Kind::drop, at, elsewhere, {}});
    settle();
    EXPECT_TRUE(log.mention("Halvo Cloud: a dropped item was not kept"));
    EXPECT_TRUE(toasts.empty()) << "no keep was asked for";
  }

  // Arranging: no highlight, the drop refused, nothing said.
  editing->set(true);
  show(WidgetSize::small);
  h->host().drag({DragEvent::Kind::enter, at, {}, {DropType::fileURL}});
  settle();
  // Fails only when the words and a strongly blue edge appear together. The point read lies 2 in
  // from the card's left side.
  EXPECT_FALSE(shows("Keep in Cloud") && h->pixel(10 + 2, 60).b > 0.5);
  EXPECT_FALSE(h->host().drag({DragEvent::Kind::drop, at, payload, {}}));
  settle();
  EXPECT_TRUE(toasts.empty());
  std::filesystem::remove(file);
}

TEST_F(CloudWidgetFaces, TheFaceHandsTheDroppedFilesToItsKeepOnceAndOpensTheScreen) {
  std::vector<std::vector<std::filesystem::path>> kept;
  int opened = 0;
  // The face is used by itself, with a state and callbacks given by hand; no store, list or
  // fixture mount takes part.
  CloudWidgetFace face;
  face.size = WidgetSize::medium;
  face.state = CloudWidgetFace::stateOf(true, account(100'000'000'000, 0), false);
  face.open = [&] { ++opened; };
  face.keep = [&](std::vector<std::filesystem::path> urls) { kept.push_back(std::move(urls)); };
  // The window is exactly as large as the face, so the points below are counted from the face's
  // own corner, without the 10-point margin.
  h = std::make_unique<ui::test::Harness>(View(face).frame(246, 118).background(Color::black()), Size{246, 118});
  h->settle();
  const auto file = std::filesystem::temp_directory_path() / ("cloud-face-" + std::to_string(::getpid()) + ".txt");
  { std::ofstream(file) << "keep"; }
  DropPayload payload;
  payload.fileURLs = {*platform::fileURLOfPath(file.string())};
  h->host().drag({DragEvent::Kind::enter, {120, 60}, {}, {DropType::fileURL}});
  h->settle();
  // A quota of 100 GB with nothing reserved or kept.
  EXPECT_TRUE(shows("100.0 GB free")) << "the highlight's free line";
  ASSERT_TRUE(h->writePNG(testing::widgetArtifact("media/cloud-drop-hover-account.png")));
  // Clear of any text: the faint white fill over a ground of its own, so the face's texts
  // never show through under the highlight's words.
  const auto ground = h->pixel(200, 100);
  // White at 11 percent over a ground of 28, 28, 30 style values: for red 28 / 255 * 0.89 + 0.11
  // is about 0.208, for blue 30 / 255 * 0.89 + 0.11 about 0.215. A text shining through would move
  // the value beyond 0.02.
  EXPECT_NEAR(ground.r, 28 / 255.0 * 0.89 + 0.11, 0.02);
  EXPECT_NEAR(ground.b, 30 / 255.0 * 0.89 + 0.11, 0.02);
  EXPECT_TRUE(h->host().drag({DragEvent::Kind::drop, {120, 60}, payload, {}}));
  h->settle();
  // One drop leads to one call, with all its files in a single list.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], std::vector<std::filesystem::path>{file});
  // The empty text can be tapped again after the drop, and a tap on the face opens the screen.
  h->tap(ui::test::byText("Nothing kept yet. Drop a file here to keep it."));
  EXPECT_EQ(opened, 1);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace halvo
