// The Drop store over the demo service: which service it chooses, its mirror after every
// event, and the pattern of its actions (one line on success, a recorded failure).
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>

#include "drop/engine/DropEngine.hpp"
#include "drop/store/DropStore.hpp"
#include "drop/tests/DropServiceContract.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

using Start = FakeDropService::Start;

// The world a store is tested in: the clock stands still until a test moves it, the loop runs on
// that clock, and what the store logs or copies is collected. The store's callbacks and the
// closures of choice() keep a pointer to this struct, so it must outlive the store and must not be
// moved; tests declare it first.
struct StoreWorld {
  // This start also decides the day in an expected line further down, Sun, 3 Jan, which is seven
  // days after it.
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};
  platform::testing::TempDir home;
  std::vector<std::string> lines;
  std::vector<std::string> copied;
  bool pasteboardTakes = true;  // false: the pasteboard refuses what is copied
  // Points into the service that the store owns, so it is good only as long as that store lives.
  // It stays null when no in-memory service is made, which is why tests assert it before use.
  FakeDropService* fake = nullptr;
  std::map<std::string, std::string> environment;
  std::map<std::string, bool> defaults;
  // Counts how often a live engine was asked for, since the null it returns leaves no other trace.
  int liveMade = 0;

  // Builds the choice from the maps of this world instead of the real environment and settings.
  // The maps are looked up when the store asks, and a key that is not there gives nullopt, which
  // differs from an empty text or false.
  DropStoreChoice choice(std::string bundle = std::string(kDropBundleIdentifier)) {
    DropStoreChoice c;
    c.environment = [this](std::string_view key) -> std::optional<std::string> {
      auto it = environment.find(std::string(key));
      return it == environment.end() ? std::nullopt : std::optional(it->second);
    };
    c.defaultsBool = [this](std::string_view key) -> std::optional<bool> {
      auto it = defaults.find(std::string(key));
      return it == defaults.end() ? std::nullopt : std::optional(it->second);
    };
    c.bundleIdentifier = std::move(bundle);
    c.makeInMemory = [this](Start start) -> std::unique_ptr<DropService> {
      auto made = std::make_unique<FakeDropService>(loop, start, clock.wallNow(), "UTC", home.path() / "Downloads");
      fake = made.get();
      return made;
    };
    c.makeLiveEngine = [this]() -> DropEngine* {
      ++liveMade;
      return nullptr;  // no engine here: the choice is what is tested
    };
    return c;
  }
  // The first callback collects each log line, the second plays the pasteboard: it notes the text
  // even when it answers false, so copied also lists what a refusing pasteboard was offered.
  std::unique_ptr<DropStore> store(DropStoreChoice c) {
    return std::make_unique<DropStore>(std::move(c), [this](const std::string& l) { lines.push_back(l); },
                                       [this](const std::string& t) {
                                         copied.push_back(t);
                                         return pasteboardTakes;
                                       });
  }
};

TEST(DropStore, TheServiceIsChosenOnce) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::map<std::string, bool> defaults;
    std::string bundle;
    // inMemory: the demo service is made; live: the live engine is asked for. Both false means
    // that Drop is off.
    bool inMemory;
    bool live;
  };
  const std::string ours(kDropBundleIdentifier);
  // The demo is asked for by the variable set to exactly 1 or by the setting; a value of true does
  // not count and leaves the live engine. With the setting for off, or under another bundle
  // identifier, neither is made.
  const std::vector<Case> cases = {
      {"the demo by the variable", {{"HALVO_DROP_FAKE", "1"}}, {}, ours, true, false},
      {"only \"1\" asks for it", {{"HALVO_DROP_FAKE", "true"}}, {}, ours, false, true},
      {"the demo by the setting", {}, {{"halvoDropFake", true}}, ours, true, false},
      {"the live engine", {}, {}, ours, false, true},
      {"Drop turned off", {}, {{"halvoDropOff", true}}, ours, false, false},
      {"another build", {}, {}, "com.pelk27w.halvo.unbundled", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreWorld world;
    world.environment = c.environment;
    world.defaults = c.defaults;
    auto store = world.store(world.choice(c.bundle));
    EXPECT_EQ(store->service() != nullptr, c.inMemory);
    // service() is null for the live choice too, because the engine made here is null, so only
    // this count tells live from off.
    EXPECT_EQ(world.liveMade, c.live ? 1 : 0);
    if (!c.inMemory) {
      EXPECT_EQ(store->session().kind, DropSession::Case::signedOut);
      EXPECT_FALSE(store->liveCapabilities());
    }
  }
  // The demo's start scene, matched exactly.
  StoreWorld world;
  world.environment = {{"HALVO_DROP_FAKE", "1"}, {"HALVO_DROP_FAKE_START", "empty"}};
  auto store = world.store(world.choice());
  EXPECT_TRUE(store->friends().empty());
  // With a capital E the value names no scene, and the store opens with a scene that has friends.
  StoreWorld wrongCase;
  wrongCase.environment = {{"HALVO_DROP_FAKE", "1"}, {"HALVO_DROP_FAKE_START", "Empty"}};
  EXPECT_FALSE(wrongCase.store(wrongCase.choice())->friends().empty());
}

TEST(DropStore, TheMirrorEqualsTheServiceAfterEveryEvent) {
  StoreWorld world;
  world.environment = {{"HALVO_DROP_FAKE", "1"}};
  auto store = world.store(world.choice());
  ASSERT_TRUE(world.fake);
  // The delivered line below names a weekday, which depends on the time zone.
  store->setTimeZone("UTC");
  int mismatches = 0, events = 0;
  auto watch = world.fake->events().connect([&](const DropEvent&) {
    ++events;
    // The store heard it first (it subscribed first) and mirrors what the service shows.
    if (store->transfers() != world.fake->transfers() || store->friends() != world.fake->friends() ||
        store->arrivals() != world.fake->arrivals() || store->timeline() != world.fake->timeline())
      ++mismatches;
  });
  const std::string path = (world.home.path() / "report.pdf").string();
  // No file is written: the demo service takes the size from this table, and 3,000,000 bytes read
  // as 3 MB in the lines below.
  world.fake->state().sizes[path] = 3'000'000;
  const auto bird = store->friends().front();
  auto sent = droptest::finish(world.loop, world.clock, store->send({path}, DropRecipient::toFriend(bird.id), "the Drop screen"));
  // Two layers: the outer one says that the task finished, the inner one that the send was
  // accepted. The tests below read finish() results the same way.
  ASSERT_TRUE(sent && *sent);
  // Each step moves the demo forward, and 200 of them carry the file through upload, delivery and
  // saving, which the last expected lines need.
  for (int i = 0; i < 200; ++i) world.fake->advance(FakeDropService::kStepSeconds);
  world.loop.runUntilIdle();
  // Without at least one event, a mismatch count of zero would prove nothing.
  EXPECT_GT(events, 0);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(store->transfers(), world.fake->transfers());
  EXPECT_EQ(std::count_if(world.lines.begin(), world.lines.end(),
                          [](const std::string& l) { return l.starts_with("Halvo Drop: sending \u2039report.pdf\u203A (3 MB) to \u2039"); }),
            1)
      << (world.lines.empty() ? "" : world.lines.back());
  auto sending = std::ranges::find_if(world.lines, [](const std::string& l) { return l.starts_with("Halvo Drop: sending "); });
  ASSERT_NE(sending, world.lines.end());
  EXPECT_TRUE(sending->ends_with(" from the Drop screen")) << *sending;
  // Its progress lines follow, each once, in their order.
  std::vector<std::string> progress;
  for (auto it = sending + 1; it != world.lines.end(); ++it)
    if (it->find("report.pdf") != std::string::npos) progress.push_back(*it);
  EXPECT_EQ(progress, (std::vector<std::string>{
                          "Halvo Drop: \u2039report.pdf\u203A uploaded to \u2039birch#4170\u203A (3 MB, encrypted)",
                          "Halvo Drop: \u2039report.pdf\u203A delivered to \u2039birch#4170\u203A's Mac (kept until Sun, 3 Jan or "
                          "until saved)",
                          "Halvo Drop: \u2039birch\u203A saved \u2039report.pdf\u203A",
                      }));
}

TEST(DropStore, ActionsWriteOneLineOrRecordTheFailure) {
  StoreWorld world;
  world.environment = {{"HALVO_DROP_FAKE", "1"}};
  auto store = world.store(world.choice());
  const std::size_t before = world.lines.size();
  // A failure: recorded for the screens, no success line.
  auto none = droptest::finish(world.loop, world.clock, store->send({}, DropRecipient::toFriend("nobody")));
  // The task must finish even though the send fails; only the inner result is empty.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  ASSERT_TRUE(store->failure());
  EXPECT_EQ(world.lines.size(), before);
  // A link is copied and said with host and path only.
  const std::string path = (world.home.path() / "a.txt").string();
  world.fake->state().sizes[path] = 10;
  auto link = droptest::finish(world.loop, world.clock, store->makeLink({path}));
  ASSERT_TRUE(link && *link);
  // The address is optional, so the copy is checked only when there is one.
  if ((*link)->url) {
    ASSERT_EQ(world.copied.size(), 1u);
    EXPECT_EQ(world.copied[0], *(*link)->url);
    EXPECT_TRUE(world.lines.back().starts_with("Halvo Drop: link copied (")) << world.lines.back();
    // The copied text is the whole address, but the log must not carry the part that begins at the
    // # sign.
    EXPECT_EQ(world.lines.back().find("#"), std::string::npos);
  }
  // Unknown ids end silently.
  const std::size_t quiet = world.lines.size();
  // stop() has no result to look at, so only finishing and the unchanged line count are checked
  // for it.
  EXPECT_TRUE(droptest::finish(world.loop, world.clock, store->stop("no-such-send")));
  auto unsent = droptest::finish(world.loop, world.clock, store->unsend("no-such-send"));
  ASSERT_TRUE(unsent);
  EXPECT_FALSE(*unsent);
  auto saved = droptest::finish(world.loop, world.clock, store->save("no-such-arrival"));
  ASSERT_TRUE(saved);
  EXPECT_FALSE(*saved);
  EXPECT_EQ(world.lines.size(), quiet);
}

// A service whose every operation raises an error that is no DropFailure; it reads as the
// demo's sample scene.
class RaisingDropService final : public DropService {
 public:
  // Takes over the wrapped service. Reads and events come from it, so the store sees friends,
  // requests and groups with ids that exist.
  explicit RaisingDropService(std::unique_ptr<DropService> reads) : reads_(std::move(reads)) {}
  DropSession session() const override { return reads_->session(); }
  std::vector<DropFriend> friends() const override { return reads_->friends(); }
  std::vector<DropGroup> groups() const override { return reads_->groups(); }
  std::vector<DropRecipient> recent() const override { return reads_->recent(); }
  std::vector<DropRequest> requests() const override { return reads_->requests(); }
  std::vector<DropGroupInvite> groupInvites() const override { return reads_->groupInvites(); }
  std::vector<DropTransfer> transfers() const override { return reads_->transfers(); }
  std::vector<DropLink> links() const override { return reads_->links(); }
  std::vector<DropArrival> arrivals() const override { return reads_->arrivals(); }
  std::vector<DropRecentItem> timeline() const override { return reads_->timeline(); }
  std::vector<DropPerson> blocked() const override { return reads_->blocked(); }
  DropSettings settings() const override { return reads_->settings(); }
  DropLimits limits() const override { return reads_->limits(); }
  DropCapabilities capabilities() const override { return reads_->capabilities(); }
  platform::Signal<DropEvent>& events() override { return reads_->events(); }

  DropTask<std::string> send(DropPaths, DropRecipient) override { return raise<std::string>(); }
  DropTask<DropLink> makeLink(DropPaths) override { return raise<DropLink>(); }
  // cancel, ignore and decline return a plain task with no place for a DropFailure, hence the
  // second helper; an exception is the only way they can fail.
  platform::Task<void> cancel(std::string) override { return raiseNever(); }
  DropTask<void> unsend(std::string) override { return raise<void>(); }
  DropTask<std::filesystem::path> save(std::string) override { return raise<std::filesystem::path>(); }
  DropTask<std::filesystem::path> saveDraggedOut(std::string, std::filesystem::path) override {
    return raise<std::filesystem::path>();
  }
  DropTask<void> moveToTrash(std::string) override { return raise<void>(); }
  DropTask<void> askAgain(std::string) override { return raise<void>(); }
  DropTask<void> setAlwaysSave(bool, std::string) override { return raise<void>(); }
  DropTask<void> setTellMeWhenSaved(bool) override { return raise<void>(); }
  DropTask<DropHandle> pickName(std::string) override { return raise<DropHandle>(); }
  DropTask<void> addFriend(DropHandle) override { return raise<void>(); }
  DropTask<DropFriend> accept(std::string) override { return raise<DropFriend>(); }
  platform::Task<void> ignore(std::string) override { return raiseNever(); }
  DropTask<void> block(std::string) override { return raise<void>(); }
  DropTask<void> unblock(std::string) override { return raise<void>(); }
  DropTask<void> remove(std::string) override { return raise<void>(); }
  DropTask<DropGroup> makeGroup(std::string, std::vector<std::string>) override { return raise<DropGroup>(); }
  DropTask<DropGroup> join(std::string) override { return raise<DropGroup>(); }
  platform::Task<void> decline(std::string) override { return raiseNever(); }
  DropTask<void> leave(std::string) override { return raise<void>(); }
  DropTask<DropGroup> addMembers(std::vector<std::string>, std::string) override { return raise<DropGroup>(); }
  DropTask<void> removeMember(std::string, std::string) override { return raise<void>(); }
  DropTask<void> setReceivingMac(std::string) override { return raise<void>(); }
  // The one operation that does not raise: the store can still bring its mirror up to date.
  platform::Task<void> refresh() override { return reads_->refresh(); }

 private:
  // The co_return is never reached, but it makes this a coroutine. The throw then happens inside
  // the coroutine and is the task's to pass on; without it the function would throw at the call,
  // before there is a task.
  template <class T>
  static DropTask<T> raise() {
    throw std::runtime_error("the disk went away");
    co_return DropOutcome<T>{};
  }
  static platform::Task<void> raiseNever() {
    throw std::runtime_error("the disk went away");
    co_return;
  }
  std::unique_ptr<DropService> reads_;
};

// Whether the action ended without an error escaping it.
template <class T>
platform::Task<bool> endedInItself(platform::Task<T> action) {
  // The action is a parameter by value, so it lives in this coroutine until it has been awaited.
  // Its result is dropped; the answer is true when nothing was thrown out of it, whatever the
  // outcome inside.
  bool escaped = false;
  try {
    co_await std::move(action);
  } catch (...) {
    escaped = true;
  }
  co_return !escaped;
}

// A call that fails with an error of another kind than the service's own is said in one
// line, and the action ends with its empty result: the screens' failure stays as it was.
TEST(DropStore, AnErrorOfAnotherKindIsSaidInOneLine) {
  StoreWorld world;
  world.environment = {{"HALVO_DROP_FAKE", "1"}};
  auto choice = world.choice();
  // The world's own maker is copied into the closure before the assignment replaces it; a
  // reference would make the closure call itself. Because that maker still runs, world.fake is set
  // as usual, behind the raising wrapper.
  choice.makeInMemory = [inner = choice.makeInMemory](Start start) -> std::unique_ptr<DropService> {
    return std::make_unique<RaisingDropService>(inner(start));
  };
  auto store = world.store(std::move(choice));
  // The ids below come from front(), so the scene has to hold at least one of each. They must be
  // real ids: the store ends silently for unknown ones and would not reach the raising call.
  ASSERT_FALSE(store->friends().empty());
  ASSERT_FALSE(store->requests().empty());
  ASSERT_FALSE(store->groups().empty());
  const std::string friendID = store->friends().front().id;
  const std::string requestID = store->requests().front().id;
  const std::string groupID = store->groups().front().id;
  struct Case {
    const char* what;
    std::function<platform::Task<bool>(DropStore&)> run;
  };
  const std::vector<Case> cases = {
      {"pick a name", [](DropStore& s) { return endedInItself(s.pickName("river")); }},
      {"send", [friendID](DropStore& s) { return endedInItself(s.send({"/tmp/a.txt"}, DropRecipient::toFriend(friendID))); }},
      {"copy a link", [](DropStore& s) { return endedInItself(s.makeLink({"/tmp/a.txt"})); }},
      {"receiving Mac", [](DropStore& s) { return endedInItself(s.setReceivingMac("Studio")); }},
      {"ignore, which never fails", [requestID](DropStore& s) { return endedInItself(s.ignore(requestID)); }},
      {"leave a group", [groupID](DropStore& s) { return endedInItself(s.leaveGroup(groupID)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, because one store serves them all and the line is compared as the
    // whole log.
    world.lines.clear();
    auto ended = droptest::finish(world.loop, world.clock, c.run(*store));
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*ended) << "the error stays in the action";
    EXPECT_EQ(world.lines, std::vector<std::string>{"Halvo Drop: a call failed (the disk went away)"});
    EXPECT_FALSE(store->failure()) << "the screens' failure is the service's own only";
  }
}

// A send stopped while it goes up says how far it got, in whole percent rounded down.
TEST(DropStore, StoppingASendSaysWhereItStopped) {
  struct Case {
    std::int64_t sent, total;
    const char* percent;
  };
  // 512 of 1000 is 51.2 and reads 51. 29 and 57 of 100 catch a calculation in floating point: 0.29
  // * 100 comes to just under 29 and would be cut to 28. A total of 0 gives 0 without dividing,
  // and 9 of 4 is held at 100.
  for (const Case& c : {Case{512, 1000, "51"}, Case{29, 100, "29"}, Case{57, 100, "57"}, Case{5, 0, "0"}, Case{9, 4, "100"}}) {
    SCOPED_TRACE(c.percent);
    StoreWorld world;
    world.environment = {{"HALVO_DROP_FAKE", "1"}};
    auto store = world.store(world.choice());
    ASSERT_TRUE(world.fake);
    DropTransfer going;
    going.id = "out-stop";
    going.file = {"plan.pdf", c.total, DropFileKind::pdf};
    going.to = DropRecipient::toFriend(store->friends().front().id);
    going.toName = "birch";
    going.toHandle = DropHandle{"birch", 4170};
    going.phase = {DropSendPhase::Case::sending, c.sent, c.total, {}, std::nullopt};
    // Put straight into the demo's state, past its operations, so the store has to be refreshed
    // before it knows the send.
    world.fake->state().transfers.push_back(going);
    store->refresh();
    world.lines.clear();
    EXPECT_TRUE(droptest::finish(world.loop, world.clock, store->stop("out-stop")));
    ASSERT_FALSE(world.lines.empty());
    EXPECT_EQ(world.lines.front(), std::string("Halvo Drop: cancelled \u2039plan.pdf\u203A to \u2039birch#4170\u203A (stopped at ") +
                                       c.percent + "%)");
  }
}

}  // namespace
}  // namespace halvo

#include "drop/model/DropWording.hpp"
#include "drop/store/DropActivityProvider.hpp"

namespace halvo {
namespace {

// One call of board.post, kept so that a test can look back at the latest. The whole number that
// comes with a post is not kept.
struct Posted {
  std::string id;
  bool pinned = false;
  DropActivity activity;
};

TEST(DropActivityProvider, WingsFoldAfterTheySettleAndArrivalsLinger) {
  StoreWorld world;
  // The empty scene has no sends or arrivals of its own, so each post below comes from what the
  // test puts in.
  world.environment = {{"HALVO_DROP_FAKE", "1"}, {"HALVO_DROP_FAKE_START", "empty"}};
  auto store = world.store(world.choice());
  ASSERT_TRUE(world.fake);
  std::vector<Posted> posts;
  std::vector<std::string> ends;
  // The provider speaks to the notch through these functions, so plain lists can take its place.
  DropActivityBoard board;
  board.post = [&](const std::string& id, int, bool pinned, const DropActivity& a) { posts.push_back({id, pinned, a}); };
  board.end = [&](const std::string& id) { ends.push_back(id); };
  // The delay is put on the loop, which runs on the manual clock. A scheduled end therefore comes
  // only after clock.advance() has passed it and the loop has been run.
  board.schedule = [&](double seconds, std::function<void()> work) {
    (void)world.loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                           std::move(work));
  };
  DropActivityProvider provider(*store, board, [&](const std::string& l) { world.lines.push_back(l); });
  // The provider starts to watch the store here; changes made later are seen through refresh() and
  // a run of the loop.
  provider.follow();
  EXPECT_TRUE(posts.empty());

  // An arrival that waits is posted pinned and stays; saved, it lingers 4 s.
  DropArrival a;
  a.id = "arr-1";
  a.file = {"beach.jpg", 10, DropFileKind::photo};
  a.fromID = "birch";
  a.fromHandle = {"birch", 4170};
  a.state.kind = DropArrivalState::Case::new_;
  world.fake->state().arrivals.push_back(a);
  // The pattern of the whole test: change the demo's state, refresh the store's mirror, then run
  // the loop so that the provider's work is done before the lists are read.
  store->refresh();
  world.loop.runUntilIdle();
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.back().id, "drop.arrival");
  EXPECT_TRUE(posts.back().pinned);
  EXPECT_EQ(posts.back().activity.line(), "sent you a photo");
  // The key is built from the arrival's id and carries no suffix while it waits; one that saved
  // itself ends in :auto.
  EXPECT_EQ(posts.back().activity.phaseKey(), "arr:arr-1");
  EXPECT_EQ(world.lines.back(), "Halvo Drop: \u2039beach.jpg\u203A from \u2039birch#4170\u203A is on the notch (waiting for Save)");
  world.fake->state().arrivals.back().state.kind = DropArrivalState::Case::saved;
  store->refresh();
  world.loop.runUntilIdle();
  // Saving posts the arrival once more without the pin and only schedules its end.
  EXPECT_FALSE(posts.back().pinned);
  EXPECT_TRUE(ends.empty());
  // 3.9 s and then 0.2 s more stand on both sides of the 4 s: no end before it, one end after it.
  world.clock.advance(std::chrono::milliseconds(3900));
  world.loop.runUntilIdle();
  EXPECT_TRUE(ends.empty());
  world.clock.advance(std::chrono::milliseconds(200));
  world.loop.runUntilIdle();
  EXPECT_EQ(ends, std::vector<std::string>{"drop.arrival"});

  // A send going up shows as wings, refreshed in place; settled, it folds 2.4 s later.
  DropTransfer t;
  t.id = "send-1";
  t.file = {"plan.pdf", 100, DropFileKind::pdf};
  t.to = DropRecipient::toFriend("birch");
  t.toName = "birch";
  t.phase = {DropSendPhase::Case::sending, 50, 100, {}, std::nullopt};
  world.fake->state().transfers.push_back(t);
  store->refresh();
  world.loop.runUntilIdle();
  EXPECT_EQ(posts.back().id, "drop.wings");
  EXPECT_EQ(posts.back().activity.progress(), 0.5);
  EXPECT_EQ(posts.back().activity.phaseKey(), "send:send-1:going");
  // The receipts say one person and one saved, so the wings show the saved mark, and the phase key
  // changes from going to up.
  world.fake->state().transfers.back().phase = {DropSendPhase::Case::uploaded, 0, 0, {1, 1, 1, 0, std::nullopt}, std::nullopt};
  store->refresh();
  world.loop.runUntilIdle();
  EXPECT_TRUE(posts.back().activity.showsSaved());
  EXPECT_EQ(posts.back().activity.phaseKey(), "send:send-1:up");
  // 100 ms past the 2.4 s after which settled wings fold.
  world.clock.advance(std::chrono::milliseconds(2500));
  world.loop.runUntilIdle();
  EXPECT_EQ(ends.back(), "drop.wings");
  // The store's own wings are cleared too, not just the post.
  EXPECT_FALSE(store->wings());
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// What a person's action on each Drop activity does, or why it is refused.
TEST(DropActivityProvider, ActionsActOrRefuseWithTheirReasons) {
  StoreWorld world;
  world.environment = {{"HALVO_DROP_FAKE", "1"}};
  auto store = world.store(world.choice());
  ASSERT_TRUE(world.fake);
  world.fake->setAutoplay(false);
  int started = 0;
  std::vector<std::string> revealed, opened, ends;
  DropActivityBoard board;
  board.post = [](const std::string&, int, bool, const DropActivity&) {};
  board.end = [&](const std::string& id) { ends.push_back(id); };
  // Nothing is scheduled here, so an end that shows up in ends was called for at once.
  board.schedule = [](double, std::function<void()>) {};
  // Counting happens here and not in the store, so a case can expect a start although the store
  // holds no send s1 or arrival a1.
  board.run = [&](platform::Task<void> action) {
    ++started;
    platform::spawn(world.loop, std::move(action));
  };
  board.reveal = [&](const std::filesystem::path& f) { revealed.push_back(f.string()); };
  board.open = [&](const std::string& url) { opened.push_back(url); };
  DropActivityProvider provider(*store, board, {});

  using K = DropNotchAction::Kind;
  using P = DropSendPhase::Case;
  using A = DropArrivalState::Case;
  // The name is what a refusal repeats, as in: a Drop send has no saveFile.
  auto act = [](K kind, std::string name) { return DropNotchAction{kind, false, std::move(name)}; };
  // The activity is made directly and not taken from the store, so handle() has to decide from the
  // activity itself.
  auto send = [](P phase, DropReceipts receipts = {}) {
    DropTransfer t;
    t.id = "s1";
    t.file = {"plan.pdf", 100, DropFileKind::pdf};
    t.to = DropRecipient::toFriend("birch");
    t.toName = "birch";
    t.phase.kind = phase;
    t.phase.receipts = receipts;
    return DropActivity{t};
  };
  // place is filled for each state. Revealing a file that still asks must therefore be refused
  // because of its state, not because the path is empty.
  auto arrival = [](A state, std::optional<DropFailure> failure = std::nullopt) {
    DropArrival a;
    a.id = "a1";
    a.file = {"beach.jpg", 10, DropFileKind::photo};
    a.fromID = "birch";
    a.fromHandle = {"birch", 4170};
    a.state.kind = state;
    a.state.place = "/home/me/Downloads/Halvo Shared/birch/beach.jpg";
    a.state.failure = std::move(failure);
    return DropActivity{a};
  };
  DropLink link;
  link.id = "l1";
  link.phase.kind = DropLinkPhase::Case::ready;
  // The refusal of a send that is past calling back: its status line, lower case.
  auto calledBack = [](const DropActivity& a) {
    // Built from the activity's own line, so a change in the wording of the status carries over to
    // the expected refusal.
    std::string line = a.line();
    line = platform::asciiLowered(line);
    return "plan.pdf can no longer be called back (" + line + ")";
  };
  const DropFile beach{"beach.jpg", 10, DropFileKind::photo};
  const DropHandle birch{"birch", 4170};

  struct Case {
    const char* what;
    DropNotchAction action;
    DropActivity activity;
    std::optional<std::string> refusal;  // none: acted
    int starts = 0;                      // store actions started
    std::vector<std::string> revealed{}, opened{}, ends{};
  };
  // A send can be called back while somebody is still undecided. Of 3 people, 1 saved and 1
  // dismissed leaves 1, so cancel starts; 2 saved and 1 dismissed leaves none, so it is refused.
  // An arrival can be saved only in a state that waits, and trashed only when it saved itself.
  // What a fix does depends on the failure: it ends the post, asks again, opens the storage
  // settings, tries again, or is sent to Settings.
  const std::vector<Case> cases = {
      {"any action on a link", act(K::cancel, "cancel"), DropActivity{link}, "a Drop link on the notch has no cancel"},
      {"a send has only cancel", act(K::saveFile, "saveFile"), send(P::sending), "a Drop send has no saveFile"},
      {"cancel while sending", act(K::cancel, "cancel"), send(P::sending), std::nullopt, 1},
      {"cancel while encrypting", act(K::cancel, "cancel"), send(P::encrypting), std::nullopt, 1},
      {"cancel with one person pending", act(K::cancel, "cancel"), send(P::uploaded, {3, 3, 1, 1, std::nullopt}),
       std::nullopt, 1},
      {"cancel when two saved and one dismissed", act(K::cancel, "cancel"), send(P::uploaded, {3, 3, 2, 1, std::nullopt}),
       calledBack(send(P::uploaded, {3, 3, 2, 1, std::nullopt}))},
      {"cancel a failed send", act(K::cancel, "cancel"), send(P::failed), calledBack(send(P::failed))},
      {"always save", DropNotchAction{K::alwaysSave, true, "alwaysSave"}, arrival(A::new_), std::nullopt, 1},
      {"reveal a saved file", act(K::revealFile, "revealFile"), arrival(A::saved), std::nullopt, 0,
       {"/home/me/Downloads/Halvo Shared/birch/beach.jpg"}},
      {"reveal before it is saved", act(K::revealFile, "revealFile"), arrival(A::asks),
       "beach.jpg is not saved on this Mac yet"},
      {"save one that waits", act(K::saveFile, "saveFile"), arrival(A::asks), std::nullopt, 1},
      {"save one that saved itself", act(K::saveFile, "saveFile"), arrival(A::autoSaved),
       "beach.jpg is not waiting for Save (already saved)"},
      {"save one that is saving", act(K::saveFile, "saveFile"), arrival(A::saving),
       "beach.jpg is not waiting for Save (saving now)"},
      {"save one the sender unsent", act(K::saveFile, "saveFile"), arrival(A::unsent),
       "beach.jpg is not waiting for Save (unsent by the sender)"},
      {"trash one that saved itself", act(K::trashFile, "trashFile"), arrival(A::autoSaved), std::nullopt, 1},
      {"trash one saved by hand", act(K::trashFile, "trashFile"), arrival(A::saved),
       "only a file that saved itself goes to the Trash from here"},
      {"fix without a failure", act(K::fixFailure, "fixFailure"), arrival(A::new_), "beach.jpg has no problem to fix"},
      {"fix: ok ends it", act(K::fixFailure, "fixFailure"), arrival(A::failed, DropFailure::notOnServer(beach)),
       std::nullopt, 0, {}, {}, {"drop.arrival"}},
      {"fix: ask again", act(K::fixFailure, "fixFailure"),
       arrival(A::failed, DropFailure::endedBeforeSaved(beach, birch, 7, DropDate{})), std::nullopt, 1},
      {"fix: free up space", act(K::fixFailure, "fixFailure"),
       arrival(A::failed, DropFailure::diskFull(beach, birch, 10, 1, "Macintosh HD", DropDate{})), std::nullopt, 0, {},
       {"x-apple.systempreferences:com.apple.settings.Storage"}},
      {"fix: try again", act(K::fixFailure, "fixFailure"),
       arrival(A::failed, DropFailure::saveFailed(beach, birch, "no", DropDate{})), std::nullopt, 1},
      {"fix: done from settings", act(K::fixFailure, "fixFailure"),
       arrival(A::failed, DropFailure::cantRead(beach, "torn")),
       std::string(title(DropFix::sendAgain)) + " is done from Settings \u203A Drop, not the notch"},
      {"an action arrivals have no answer for", act(K::other, "openFile"), arrival(A::saved),
       "a file sent with Drop has no openFile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    started = 0;
    revealed.clear();
    opened.clear();
    ends.clear();
    EXPECT_EQ(provider.handle(c.action, c.activity), c.refusal);
    EXPECT_EQ(started, c.starts);
    EXPECT_EQ(revealed, c.revealed);
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(ends, c.ends);
    // Lets the started tasks end before the next case, since provider, store and loop are shared.
    world.loop.runUntilIdle();
  }
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// What the closed faces read of a Drop activity, for each kind of payload.
TEST(DropActivity, WhatTheFacesRead) {
  using P = DropSendPhase::Case;
  using L = DropLinkPhase::Case;
  using A = DropArrivalState::Case;
  auto send = [](P phase, std::int64_t sent, std::int64_t total, DropReceipts receipts = {}, bool group = false) {
    DropTransfer t;
    t.id = "s1";
    t.to = group ? DropRecipient::toGroup("g1") : DropRecipient::toFriend("f1");
    t.toName = group ? "Climbing" : "birch";
    t.hue = DropHue::teal;
    t.phase = {phase, sent, total, receipts, std::nullopt};
    return DropActivity{t};
  };
  auto link = [](L phase, std::int64_t sent, std::int64_t total) {
    DropLink l;
    l.id = "l1";
    l.phase = {phase, sent, total, DropDate{}, std::nullopt};
    return DropActivity{l};
  };
  auto arrival = [](A state, DropFileKind kind) {
    DropArrival a;
    a.id = "a1";
    a.file = {"x", 1, kind};
    a.fromID = "f1";
    a.fromHandle = {"birch", 4170};
    a.hue = DropHue::pink;
    a.state.kind = state;
    return DropActivity{a};
  };
  struct Case {
    const char* what;
    DropActivity activity;
    // Empty for an arrival, which has no progress to show; 0.0 is a real value of a send or link.
    std::optional<double> progress;
    bool showsSaved;
    std::string phaseKey;
  };
  const DropReceipts oneSaved{1, 1, 1, 0, std::nullopt};
  // Progress is sent over total and does not pass 1: 25 of 100 is 0.25, 5 of 0 is 0 and 150 of 100
  // is 1. Sending, encrypting and waiting offline share the key ending in going, and unsent and
  // cancelled share stopped, so moving between them leaves the key as it is. A save by one friend
  // shows as saved, but the same receipts in a group do not.
  const std::vector<Case> cases = {
      {"sending a quarter", send(P::sending, 25, 100), 0.25, false, "send:s1:going"},
      {"sending, nothing to send", send(P::sending, 5, 0), 0.0, false, "send:s1:going"},
      {"sending past the end", send(P::waitingOffline, 150, 100), 1.0, false, "send:s1:going"},
      {"encrypting", send(P::encrypting, 0, 0), 0.0, false, "send:s1:going"},
      {"uploaded, saved by the friend", send(P::uploaded, 0, 0, oneSaved), 1.0, true, "send:s1:up"},
      {"uploaded, saved in a group", send(P::uploaded, 0, 0, oneSaved, true), 1.0, false, "send:s1:up"},
      {"failed", send(P::failed, 0, 0), 0.0, false, "send:s1:failed"},
      {"unsent", send(P::unsent, 0, 0), 0.0, false, "send:s1:stopped"},
      {"cancelled", send(P::cancelled, 0, 0), 0.0, false, "send:s1:stopped"},
      {"link uploading", link(L::uploading, 1, 4), 0.25, false, "link:l1:live"},
      {"link paused, no total", link(L::paused, 1, 0), 0.0, false, "link:l1:live"},
      {"link ready", link(L::ready, 0, 0), 1.0, false, "link:l1:live"},
      {"link preparing", link(L::preparing, 0, 0), 0.0, false, "link:l1:live"},
      {"link ended", link(L::ended, 0, 0), 0.0, false, "link:l1:over"},
      {"link removed", link(L::removed, 0, 0), 0.0, false, "link:l1:over"},
      {"arrival that saved itself", arrival(A::autoSaved, DropFileKind::photo), std::nullopt, true, "arr:a1:auto"},
      {"arrival that asks", arrival(A::asks, DropFileKind::app), std::nullopt, false, "arr:a1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.activity.progress(), c.progress);
    EXPECT_EQ(c.activity.showsSaved(), c.showsSaved);
    EXPECT_EQ(c.activity.phaseKey(), c.phaseKey);
  }
  // Lines of an arrival by its kind; a send's and a link's are their status lines.
  const std::vector<std::pair<DropFileKind, std::string>> lines = {
      {DropFileKind::photo, "sent you a photo"}, {DropFileKind::video, "sent you a video"},
      {DropFileKind::app, "sent you an app"},     {DropFileKind::pdf, "sent you a PDF"},
      {DropFileKind::script, "sent you a file"},
  };
  // The script row shows that a kind without words of its own reads as a file.
  for (const auto& [kind, line] : lines) EXPECT_EQ(arrival(A::new_, kind).line(), line);
  // Once an arrival has saved itself, its kind no longer matters for the line.
  EXPECT_EQ(arrival(A::autoSaved, DropFileKind::video).line(), "Saved");
  EXPECT_EQ(send(P::sending, 1, 2).line(), dropStatusLine(*send(P::sending, 1, 2).sending()));
  // The faces: the recipient or sender with their share key; a link has none.
  EXPECT_EQ(send(P::sending, 1, 2).face(), (DropFaceLook{DropHue::teal, "birch", false, "fan-friend:f1"}));
  EXPECT_EQ(send(P::sending, 1, 2, {}, true).face(), (DropFaceLook{DropHue::teal, "Climbing", true, "fan-group:g1"}));
  // The same key as for a send to f1: it is made from the friend, not from the direction.
  EXPECT_EQ(arrival(A::new_, DropFileKind::photo).face(), (DropFaceLook{DropHue::pink, "birch", false, "fan-friend:f1"}));
  EXPECT_FALSE(link(L::ready, 0, 0).face());
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Opening a saved file: a photo goes to the desktop, a program is only ever shown, a file
// moved away is said to be gone.
TEST(DropStore, OpeningAReceivedFile) {
  // exists, marked, markRefused and opens tell the opener below how to act; the fields from answer
  // on are what must come of it.
  struct Case {
    const char* what;
    DropFileKind kind;
    DropArrivalState::Case state;
    bool exists, marked;
    // The reason given when the mark cannot be set; empty when setting it works.
    std::optional<std::string> markRefused;
    bool opens;
    // True only when a file was really opened. Showing it in the file manager answers false as
    // well, though no failure is recorded.
    bool answer;
    std::vector<std::string> opened{}, revealed{}, lines{};
    std::optional<std::string> why{};  // the failure's, when one is reported
    bool gone = false;
  };
  const std::string place = "/home/me/Downloads/Halvo Shared/birch/x";
  const std::string opened = "Halvo Drop: opened \u2039x\u203A from \u2039birch#4170\u203A";
  const std::string shown =
      "Halvo Drop: showed \u2039x\u203A from \u2039birch#4170\u203A in the file manager (received apps, installers and "
      "scripts are never opened here)";
  const std::string remarked = "Halvo Drop: \u2039x\u203A had lost its quarantine flag; set it again before opening";
  using A = DropArrivalState::Case;
  // The kind decides the way. A photo opens even without its mark, while an app, script or
  // installer is shown, and only once it has the mark. If the mark is gone it is set again first,
  // and if that fails the file is not even shown. An arrival that is not saved yet gives false
  // with no line and no failure.
  const std::vector<Case> cases = {
      {"a photo opens", DropFileKind::photo, A::saved, true, false, {}, true, true, {place}, {}, {opened}},
      {"a photo that saved itself opens", DropFileKind::photo, A::autoSaved, true, true, {}, true, true, {place}, {},
       {opened}},
      {"an app is shown", DropFileKind::app, A::saved, true, true, {}, true, false, {}, {place}, {shown}},
      {"a script is shown", DropFileKind::script, A::saved, true, true, {}, true, false, {}, {place}, {shown}},
      {"an installer that lost its mark is marked, then shown", DropFileKind::installer, A::saved, true, false, {}, true,
       false, {}, {place}, {remarked, shown}},
      {"an app whose mark cannot be set is not shown", DropFileKind::app, A::saved, true, false,
       "setxattr failed (Operation not supported)", true, false, {}, {}, {},
       "the quarantine flag was gone and could not be set again: setxattr failed (Operation not supported)"},
      {"a file moved away", DropFileKind::photo, A::saved, false, true, {}, true, false, {}, {}, {},
       "not at \u2039~/Downloads/Halvo Shared/birch/x\u203A anymore: moved, renamed or deleted", true},
      {"nothing opens it", DropFileKind::pdf, A::saved, true, true, {}, false, false, {}, {}, {},
       "macOS did not open it; no app for this kind of file, or it refused"},
      {"still waiting", DropFileKind::photo, A::asks, true, true, {}, true, false, {}, {}, {}},
      {"still downloading", DropFileKind::photo, A::downloading, true, true, {}, true, false, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreWorld world;
    world.environment = {{"HALVO_DROP_FAKE", "1"}, {"HALVO_DROP_FAKE_START", "empty"}};
    auto store = world.store(world.choice());
    ASSERT_TRUE(world.fake);
    DropArrival a;
    a.id = "a1";
    a.file = {"x", 10, c.kind};
    a.fromHandle = {"birch", 4170};
    a.state.kind = c.state;
    // The path is given even for the arrivals that are not saved, so their refusal comes from the
    // state.
    a.state.place = place;
    world.fake->state().arrivals.push_back(a);
    store->refresh();
    std::vector<std::string> openedPaths, revealedPaths;
    DropFileOpener opener;
    // No disk is touched: each question is answered from the case, and the two actions only note
    // their path.
    opener.exists = [&](const std::filesystem::path&) { return c.exists; };
    opener.isQuarantined = [&](const std::filesystem::path&) { return c.marked; };
    opener.quarantine = [&](const std::filesystem::path&) { return c.markRefused; };
    opener.open = [&](const std::filesystem::path& p) {
      // A refused opening is not noted, so opened stays empty in the row where nothing opens the
      // file.
      if (c.opens) openedPaths.push_back(p.string());
      return c.opens;
    };
    opener.reveal = [&](const std::filesystem::path& p) { revealedPaths.push_back(p.string()); };
    // With this home the place is worded as ~/Downloads in the failure.
    opener.home = "/home/me";
    store->setOpener(opener);
    // Leaves out what making and refreshing the store wrote, so the lines below are those of
    // openArrival() alone.
    world.lines.clear();
    EXPECT_EQ(store->openArrival("a1"), c.answer);
    EXPECT_EQ(openedPaths, c.opened);
    EXPECT_EQ(revealedPaths, c.revealed);
    if (c.why) {
      ASSERT_TRUE(store->failure());
      ASSERT_EQ(world.lines.size(), 1u);  // the failure's own line
      EXPECT_EQ(world.lines[0], store->failure()->logLine(""));
      // The failure compares as a whole, with the flag for a file that has gone; only the moved
      // file sets it.
      EXPECT_EQ(*store->failure(), DropFailure::openFailed(a.file, c.gone, *c.why));
    } else {
      EXPECT_FALSE(store->failure());
      EXPECT_EQ(world.lines, c.lines);
    }
  }
}

// The opener on disk sees a file where the file manager would: through a link to it, and
// not in a link whose file has gone, which is reported gone like a file moved away.
TEST(DropStore, TheOpenerOnDiskFollowsLinks) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> make;  // in a scratch folder, the path to open
    bool exists;
  };
  // The last two rows differ in depth: the end of the chain has to be looked at, since the first
  // link of two does exist as a link.
  const std::vector<Case> cases = {
      {"a file",
       [](const fs::path& in) {
         std::ofstream(in / "a.pdf") << "pdf";
         return in / "a.pdf";
       },
       true},
      {"nothing there", [](const fs::path& in) { return in / "gone.pdf"; }, false},
      {"a link to a file",
       [](const fs::path& in) {
         std::ofstream(in / "real.pdf") << "pdf";
         fs::create_symlink(in / "real.pdf", in / "link.pdf");
         return in / "link.pdf";
       },
       true},
      {"a link whose file has gone",
       [](const fs::path& in) {
         // A link can be made to a path that does not exist; missing.pdf is never written.
         fs::create_symlink(in / "missing.pdf", in / "dangling.pdf");
         return in / "dangling.pdf";
       },
       false},
      {"a link to a link whose file has gone",
       [](const fs::path& in) {
         fs::create_symlink(in / "missing.pdf", in / "first.pdf");
         fs::create_symlink(in / "first.pdf", in / "second.pdf");
         return in / "second.pdf";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreWorld world;
    world.environment = {{"HALVO_DROP_FAKE", "1"}, {"HALVO_DROP_FAKE_START", "empty"}};
    auto store = world.store(world.choice());
    ASSERT_TRUE(world.fake);
    // The same folder serves as the opener's home, so the expected failure names the file as ~/
    // and its name.
    const fs::path place = c.make(world.home.path());
    std::vector<std::string> opened;
    // exists is the one on disk here, unlike in the test above; opening is only noted, so no
    // program starts.
    auto opener = DropFileOpener::onDisk(
        [&](const fs::path& p) {
          opened.push_back(p.string());
          return true;
        },
        [](const fs::path&) {}, world.home.path());
    // Marked as quarantined whatever the disk says, so the outcome depends on the links only.
    opener.isQuarantined = [](const fs::path&) { return true; };
    EXPECT_EQ(opener.exists(place), c.exists);
    DropArrival a;
    a.id = "a1";
    a.file = {place.filename().string(), 3, DropFileKind::pdf};
    a.fromHandle = {"birch", 4170};
    a.state.kind = DropArrivalState::Case::saved;
    a.state.place = place.string();
    world.fake->state().arrivals.push_back(a);
    store->refresh();
    store->setOpener(opener);
    EXPECT_EQ(store->openArrival("a1"), c.exists);
    EXPECT_EQ(opened.size(), c.exists ? 1u : 0u);
    // Opening and failing exclude each other: each row has exactly one of them.
    EXPECT_EQ(store->failure().has_value(), !c.exists);
    if (!c.exists && store->failure()) {
      EXPECT_EQ(*store->failure(),
                DropFailure::openFailed(a.file, true,
                                        "not at \u2039~/" + place.filename().string() + "\u203A anymore: moved, renamed or deleted"));
    }
  }
}

// Files the desktop's opener could run are shown in the file manager and left read-only,
// whatever their kind was taken for: by name, by executable bit, by their first bytes.
TEST(DropStore, ReceivedFilesThatCouldRunAreShownNotOpened) {
  struct Case {
    const char* name;
    std::string content;
    std::filesystem::perms mode;
    // True when the file must be shown instead of opened.
    bool runs;
  };
  using P = std::filesystem::perms;
  // Octal 0644, with no executable bit, so rows with this mode have to be caught by name or
  // content.
  const P plain = P::owner_read | P::owner_write | P::group_read | P::others_read;
  // Names are matched without regard to case, as Setup.MSI shows. picture.png and readme.txt pass
  // by name and are caught by their first bytes. The literal for the first is split after \x7f
  // because E is a hex digit too and would be read as part of the escape.
  const std::vector<Case> cases = {
      {"tool.jar", "PK", plain, true},
      {"setup.exe", "data", plain, true},
      {"Setup.MSI", "data", plain, true},
      {"run.bat", "echo", plain, true},
      {"launch.desktop", "[Desktop Entry]", plain, true},
      {"go.sh", "echo hi", plain, true},
      {"Thing.AppImage", "data", plain, true},
      {"notes", "plain words", plain | P::owner_exec, true},  // an executable bit
      {"picture.png", "\x7f" "ELF\x02", plain, true},          // a program under a photo's name
      {"readme.txt", "#!/bin/sh\nrm -rf ~", plain, true},
      {"report.pdf", "%PDF-1.7", plain, false},
      {"photo.jpg", "\xff\xd8\xff", plain, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreWorld world;
    world.environment = {{"HALVO_DROP_FAKE", "1"}, {"HALVO_DROP_FAKE_START", "empty"}};
    auto store = world.store(world.choice());
    ASSERT_TRUE(world.fake);
    const auto place = world.home.path() / c.name;
    std::ofstream(place, std::ios::binary) << c.content;
    std::filesystem::permissions(place, c.mode);
    DropArrival a;
    a.id = "a1";
    // The kind comes from the name alone, so a program called picture.png arrives with the kind
    // its name gives, and the file itself has to be looked into.
    a.file = {c.name, 10, DropFile::kindForName(c.name)};
    a.fromHandle = {"birch", 4170};
    a.state.kind = DropArrivalState::Case::saved;
    a.state.place = place.string();
    world.fake->state().arrivals.push_back(a);
    store->refresh();
    std::vector<std::string> opened, revealed;
    auto opener = DropFileOpener::onDisk(
        [&](const std::filesystem::path& p) {
          opened.push_back(p.string());
          return true;
        },
        [&](const std::filesystem::path& p) { revealed.push_back(p.string()); }, world.home.path());
    opener.isQuarantined = [](const std::filesystem::path&) { return true; };
    store->setOpener(opener);
    EXPECT_EQ(store->openArrival("a1"), !c.runs);
    EXPECT_EQ(opened.size(), c.runs ? 0u : 1u);
    EXPECT_EQ(revealed.size(), c.runs ? 1u : 0u);
    // The mode is read back after the call, because openArrival() changes it for files that could
    // run.
    const P left = std::filesystem::status(place).permissions();
    const P written = P::owner_write | P::group_write | P::others_write;
    const P runnable = P::owner_exec | P::group_exec | P::others_exec;
    if (c.runs) {
      // No write and no executable bit may be left for anyone: 0644 has to lose at least its owner
      // write bit, and the 0744 of notes its executable bit too. Read bits are not checked.
      EXPECT_EQ(left & (written | runnable), P::none);
    } else {
      // A document keeps its mode bit for bit.
      EXPECT_EQ(left, c.mode);
    }
  }
}

// Media types that name programs, launchers, packages and scripts; documents do not.
TEST(DropStore, MediaTypesThatRunCode) {
  // Case and the parameter after the semicolon make no difference, a made-up type with executable
  // at its end counts, and an empty text does not.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"application/x-executable", true},         {"application/x-sharedlib", true},
      {"application/x-ms-dos-executable", true},  {"application/x-msi", true},
      {"application/java-archive", true},         {"application/x-desktop", true},
      {"application/x-shellscript", true},        {"application/vnd.appimage", true},
      {"Application/X-Executable; charset=binary", true}, {"application/x-something-executable", true},
      {"application/pdf", false},                 {"image/png", false},
      {"text/plain", false},                      {"", false},
  };
  for (const auto& [mime, runs] : cases) EXPECT_EQ(dropMimeRunsCode(mime), runs) << mime;
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// An arrival seen while it comes in keeps the notch; what it becomes decides how it leaves.
TEST(DropActivityProvider, AnArrivalSeenComingInLeavesByWhatItBecomes) {
  struct Case {
    DropArrivalState::Case becomes;
    bool postedAgain;
    std::optional<std::string> line;  // of the last post
    int lingerMs;                     // 0: ends at once
  };
  using A = DropArrivalState::Case;
  // Only a save by hand is posted again, now without the pin, and lingers for 4 s. The other three
  // end the post at once, so line is empty and there is nothing to wait for.
  const std::vector<Case> cases = {
      {A::saved, true, "sent you a photo", 4000},
      {A::autoSaved, false, std::nullopt, 0},
      {A::deleted, false, std::nullopt, 0},
      {A::unsent, false, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.becomes));
    StoreWorld world;
    world.environment = {{"HALVO_DROP_FAKE", "1"}, {"HALVO_DROP_FAKE_START", "empty"}};
    auto store = world.store(world.choice());
    ASSERT_TRUE(world.fake);
    std::vector<std::pair<bool, DropActivity>> posts;
    std::vector<std::string> ends;
    DropActivityBoard board;
    board.post = [&](const std::string&, int, bool pinned, const DropActivity& a) { posts.emplace_back(pinned, a); };
    board.end = [&](const std::string& id) { ends.push_back(id); };
    board.schedule = [&](double seconds, std::function<void()> work) {
      (void)world.loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                             std::move(work));
    };
    DropActivityProvider provider(*store, board, {});
    provider.follow();
    DropArrival a;
    a.id = "a1";
    a.file = {"beach.jpg", 10, DropFileKind::photo};
    a.fromHandle = {"birch", 4170};
    // First seen while it downloads, and pinned for that; the case then changes the state of this
    // same arrival.
    a.state.kind = A::downloading;
    world.fake->state().arrivals.push_back(a);
    store->refresh();
    world.loop.runUntilIdle();
    ASSERT_FALSE(posts.empty());
    EXPECT_TRUE(posts.back().first);
    // Counted before the change, to tell a new post from the one made for the download.
    const std::size_t before = posts.size();
    world.fake->state().arrivals.back().state.kind = c.becomes;
    store->refresh();
    world.loop.runUntilIdle();
    EXPECT_EQ(posts.size() > before, c.postedAgain);
    if (c.line) {
      EXPECT_FALSE(posts.back().first);
      EXPECT_EQ(posts.back().second.line(), *c.line);
    }
    if (c.lingerMs > 0) {
      EXPECT_TRUE(ends.empty());
      // The end must not come 100 ms before the time is up, and must have come 100 ms after: 3900
      // and then 4100 ms for the 4 s.
      world.clock.advance(std::chrono::milliseconds(c.lingerMs - 100));
      world.loop.runUntilIdle();
      EXPECT_TRUE(ends.empty());
      world.clock.advance(std::chrono::milliseconds(200));
      world.loop.runUntilIdle();
    }
    EXPECT_EQ(ends, std::vector<std::string>{"drop.arrival"});
  }
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// A typed name is lower-cased by Unicode before the rule: the Kelvin sign's name goes to
// the service as kite, and a refused name is said as it was lowered.
TEST(DropStore, ATypedNameIsLowerCasedByUnicode) {
  StoreWorld world;
  world.environment = {{"HALVO_DROP_FAKE", "1"}};
  auto store = world.store(world.choice());
  ASSERT_TRUE(world.fake);
  // U+212A looks like K and becomes the plain letter k in Unicode lower case. Lowering ASCII
  // letters alone would leave it, and the name would fail the rule.
  auto kelvin = droptest::finish(world.loop, world.clock, store->pickName("\u212Aite"));
  // Three layers: the task finished, the store gave an answer, and the answer is either a handle
  // or a problem.
  ASSERT_TRUE(kelvin && *kelvin);
  EXPECT_EQ(**kelvin, (DropPicked{DropHandle{"kite", 4821}}));
  world.lines.clear();
  // The accented letter is lowered but stays outside a to z, so the name is still refused.
  auto refused = droptest::finish(world.loop, world.clock, store->pickName("JOS\u00C9"));
  ASSERT_TRUE(refused && *refused);
  EXPECT_EQ(**refused, DropPicked{DropHandleProblem::nameShape});
  EXPECT_EQ(world.lines, std::vector<std::string>{"Halvo Drop: name not set (\"\u2039jos\u00E9\u203A\" is not 2 to 20 of a "
                                                  "to z, 0 to 9 and . _ -)"});
}

// The name rule and the group rules answer before the service is asked; the actions on
// people, groups and requests write one line each; ids no longer listed do nothing.
TEST(DropStore, ActionsOnPeopleAndGroups) {
  StoreWorld world;
  world.environment = {{"HALVO_DROP_FAKE", "1"}};
  auto store = world.store(world.choice());
  ASSERT_TRUE(world.fake);
  auto run = [&](platform::Task<void> task) { EXPECT_TRUE(droptest::finish(world.loop, world.clock, std::move(task))); };
  // Counts the demo's record of calls, which shows whether a name got past the rule.
  auto calls = [&](std::string_view op) {
    return std::ranges::count(world.fake->state().calls, std::string(op));
  };

  // Names: trimmed and lowered before the rule; a refused one never reaches the service.
  const std::vector<std::pair<std::string, bool>> names = {
      {"  Ben.Smith \n", true}, {"b", false},     {".ben", false},
      {"ben.", false},          {"be..n", false}, {std::string(21, 'a'), false},
      {"\u00A0kite\u2003", true}, {std::string(20, 'a'), true},
  };
  // Between 2 and 20 characters pass, so 20 letters do and 21 do not; a dot may not stand first,
  // last or twice in a row. The no-break space and the em space are trimmed like plain ones. The
  // last row matters later: its 20 letters become the handle that is copied further down, so a
  // passing name added after it changes that check.
  for (const auto& [typed, passes] : names) {
    SCOPED_TRACE(typed);
    const auto before = calls("pickName");
    world.lines.clear();
    auto picked = droptest::finish(world.loop, world.clock, store->pickName(typed));
    ASSERT_TRUE(picked);
    // The difference counts this name's call only, because the record grows through the whole
    // test.
    EXPECT_EQ(calls("pickName") - before, passes ? 1 : 0);
    if (!passes) {
      ASSERT_TRUE(*picked);
      EXPECT_EQ(**picked, DropPicked{DropHandleProblem::nameShape});
      ASSERT_EQ(world.lines.size(), 1u);
      EXPECT_TRUE(world.lines[0].starts_with("Halvo Drop: name not set (\"\u2039")) << world.lines[0];
      EXPECT_TRUE(world.lines[0].ends_with("\u203A\" is not 2 to 20 of a to z, 0 to 9 and . _ -)")) << world.lines[0];
    }
  }

  // Group rules, in their order: a name, a friend, then the head count.
  using G = DropGroupProblem::Kind;
  struct GroupCase {
    std::string name;
    // adding is the number of friends being invited, already the members there are, yourself
    // included.
    std::size_t adding, already;
    std::optional<DropGroupProblem> problem;
  };
  // The two numbers are added up and may reach 20: 19 and 1 pass, 20 and 1 make 21, and so do 3
  // and 18. A blank name is reported first even when no friend is chosen either, and wide or
  // no-break spaces alone are blank.
  const std::vector<GroupCase> groups = {
      {"", 0, 1, DropGroupProblem{G::noName, 0}},   {"  \n", 3, 1, DropGroupProblem{G::noName, 0}},
      {"Crew", 0, 1, DropGroupProblem{G::noFriends, 0}}, {"Crew", 19, 1, std::nullopt},
      {"Crew", 20, 1, DropGroupProblem{G::tooMany, 21}}, {"Crew", 3, 18, DropGroupProblem{G::tooMany, 21}},
      {"Crew", 2, 18, std::nullopt}, {"\u00A0\u3000", 3, 1, DropGroupProblem{G::noName, 0}},
  };
  for (const auto& c : groups) EXPECT_EQ(DropStore::groupProblem(c.name, c.adding, c.already), c.problem) << c.name;
  EXPECT_EQ((DropGroupProblem{G::tooMany, 21}.sentence()), "A group holds up to 20 people, you included. This would be 21.");

  // Groups made with one and with two invites.
  world.lines.clear();
  // The spaces around the name are gone in the line, and one invite is written in the singular.
  auto one = droptest::finish(world.loop, world.clock, store->makeGroup("  Hikers ", {"birch"}));
  ASSERT_TRUE(one && *one);
  EXPECT_EQ(world.lines.back(), "Halvo Drop: group \"\u2039Hikers\u203A\" made with 1 invite sent");
  auto two = droptest::finish(world.loop, world.clock, store->makeGroup("Cooks", {"birch", "fennel"}));
  ASSERT_TRUE(two && *two);
  EXPECT_EQ(world.lines.back(), "Halvo Drop: group \"\u2039Cooks\u203A\" made with 2 invites sent");
  auto blank = droptest::finish(world.loop, world.clock, store->makeGroup(" ", {"birch"}));
  ASSERT_TRUE(blank);
  // A refused name ends with an empty result and one line that holds the reason.
  EXPECT_FALSE(*blank);
  EXPECT_EQ(world.lines.back(), "Halvo Drop: group not made (Give the group a name.)");

  // A request's sender blocked; then nothing of what is no longer listed does anything.
  run(store->blockRequestSender("req-sorrel"));
  EXPECT_EQ(world.lines.back(), "Halvo Drop: blocked \u2039sorrel#1187\u203A (requests and files dropped silently)");
  const std::size_t quiet = world.lines.size();
  // The request went away with the first block, so the same call is now one for an unknown id.
  run(store->blockRequestSender("req-sorrel"));
  run(store->joinGroup("no-such-invite"));
  run(store->notNow("no-such-invite"));
  run(store->removeFriend("no-such-friend"));
  run(store->leaveGroup("no-such-group"));
  run(store->accept("no-such-request"));
  run(store->ignore("no-such-request"));
  auto added = droptest::finish(world.loop, world.clock, store->addMembers({"birch"}, "no-such-group"));
  ASSERT_TRUE(added);
  EXPECT_FALSE(*added);
  EXPECT_EQ(world.lines.size(), quiet);

  // Typed text without "#" is no handle: nothing asked, nothing written.
  auto problem = droptest::finish(world.loop, world.clock, store->addFriend("birch"));
  ASSERT_TRUE(problem);
  // The inner value holds an error, and that is why it tests false although the task finished.
  ASSERT_FALSE(*problem);
  EXPECT_EQ(problem->error(), DropHandleProblem::notAHandle);
  EXPECT_EQ(world.lines.size(), quiet);

  // Leaving a group and setting the Mac that saves.
  run(store->leaveGroup("crew"));
  EXPECT_EQ(world.lines.back(), "Halvo Drop: left the group \"\u2039Design crew\u203A\" (files already saved stay)");
  run(store->setReceivingMac("MacBook Air"));
  EXPECT_EQ(world.lines.back(),
            "Halvo Drop: \u2039MacBook Air\u203A is now the Mac that saves files (the others show new files with Save)");

  // Copies: the handle plain on the clipboard, the invite link never in the log.
  // (the name picked above is the handle now)
  ASSERT_TRUE(store->session().me);
  const std::string mine = store->session().me->handle.description();
  EXPECT_EQ(mine, std::string(20, 'a') + "#4821");
  store->copyHandle();
  // The copied text has no quote marks, unlike the log line.
  EXPECT_EQ(world.copied.back(), mine);
  EXPECT_EQ(world.lines.back(), "Halvo Drop: copied \u2039" + mine + "\u203A");
  EXPECT_TRUE(store->copyInviteLink());
  EXPECT_EQ(world.lines.back(), "Halvo Drop: invite link copied (one-time token)");
  // The last copied text is the link itself, and the line must not contain it.
  EXPECT_EQ(world.lines.back().find(world.copied.back()), std::string::npos);
  // A pasteboard that refuses the link is no copy.
  world.pasteboardTakes = false;
  EXPECT_FALSE(store->copyInviteLink());
  EXPECT_EQ(world.lines.back(), "Halvo Drop: the invite link was not copied (the pasteboard refused it)");
}

// With Drop off the rules still speak, but nothing else does.
TEST(DropStore, WithDropOffOnlyTheRulesSpeak) {
  StoreWorld world;
  auto store = world.store(world.choice("org.example.other"));
  ASSERT_FALSE(store->service());
  auto blank = droptest::finish(world.loop, world.clock, store->makeGroup("", {}));
  ASSERT_TRUE(blank);
  EXPECT_EQ(world.lines, std::vector<std::string>{"Halvo Drop: group not made (Give the group a name.)"});
  // This passes the group rules and then meets no service: it ends without a result to check and
  // without a line.
  auto valid = droptest::finish(world.loop, world.clock, store->makeGroup("Crew", {"birch"}));
  ASSERT_TRUE(valid);
  auto problem = droptest::finish(world.loop, world.clock, store->addFriend("no hash"));
  ASSERT_TRUE(problem);
  ASSERT_FALSE(*problem);
  EXPECT_EQ(problem->error(), DropHandleProblem::notAHandle);
  store->copyHandle();
  EXPECT_FALSE(store->copyInviteLink()) << "signed out, nothing is copied";
  EXPECT_TRUE(world.copied.empty());
  // Still the one line from the blank group name: none of the later calls wrote any.
  EXPECT_EQ(world.lines.size(), 1u);
}

// The drop bay: the first four recent friends and groups still listed, then copy link;
// each target's caption; files let go on a target.
TEST(DropStore, TheDropBay) {
  StoreWorld world;
  world.environment = {{"HALVO_DROP_FAKE", "1"}};
  auto store = world.store(world.choice());
  ASSERT_TRUE(world.fake);
  // Groups and links are both on in this scene; the crew and copy link targets below count on
  // them.
  ASSERT_TRUE(store->capabilities().links && store->capabilities().groups);
  using R = DropRecipient;
  EXPECT_EQ(store->bayRecipients(),
            (std::vector<R>{R::toFriend("birch"), R::toFriend("fennel"), R::toGroup("crew"), R::toFriend("cobalt")}));
  const auto targets = store->bayTargets();
  ASSERT_EQ(targets.size(), 5u);
  EXPECT_EQ(targets.back().kind, DropFaceTarget::Case::copyLink);
  store->noteSendOpened();
  EXPECT_EQ(world.lines.back(), "Halvo Drop: Send opened in the drop bay (4 recent friends and groups, and Copy link)");

  using Band = DropStore::Band;
  // gone and stranger name ids that are not listed, for the wording used when nothing is known of
  // a target.
  const DropFaceTarget crew{DropFaceTarget::Case::recipient, R::toGroup("crew")};
  const DropFaceTarget gone{DropFaceTarget::Case::recipient, R::toGroup("no-such-group")};
  const DropFaceTarget birch{DropFaceTarget::Case::recipient, R::toFriend("birch")};
  const DropFaceTarget stranger{DropFaceTarget::Case::recipient, R::toFriend("no-such-friend")};
  const DropFaceTarget link{DropFaceTarget::Case::copyLink, std::nullopt};
  // Its four parts are the lead, the name, the handle and a note. Only a listed friend has a
  // handle; an unlisted target falls back to the bare word friend or group.
  EXPECT_EQ(store->band(std::nullopt), (Band{"Send to", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(store->band(link), (Band{"Let go to", "copy a link", std::nullopt, "anyone can open it for 1 hour"}));
  EXPECT_EQ(store->band(crew), (Band{"Send to", "Design crew", std::nullopt, "5 people"}));
  EXPECT_EQ(store->band(gone), (Band{"Send to", "group", std::nullopt, std::nullopt}));
  EXPECT_EQ(store->band(birch), (Band{"Send to", "birch", DropHandle{"birch", 4170}, std::nullopt}));
  EXPECT_EQ(store->band(stranger), (Band{"Send to", "friend", std::nullopt, std::nullopt}));

  // Let go on a friend: a send from the bay; on copy link: a link.
  const std::string path = (world.home.path() / "notes.txt").string();
  world.fake->state().sizes[path] = 1'000;
  auto sent = droptest::finish(world.loop, world.clock, store->drop({path}, birch, "the drop bay"));
  ASSERT_TRUE(sent);
  EXPECT_TRUE(*sent);
  EXPECT_TRUE(std::ranges::any_of(world.lines, [](const std::string& l) {
    return l.starts_with("Halvo Drop: sending \u2039notes.txt\u203A") && l.ends_with(" from the drop bay");
  }));
  auto linked = droptest::finish(world.loop, world.clock, store->drop({path}, link, "the drop bay"));
  ASSERT_TRUE(linked);
  EXPECT_TRUE(*linked);

  // The recent ones leave out a friend since removed and every group while groups are off.
  world.fake->state().capabilities.groups = false;
  // The first friend in the list is birch, the one missing from the recent ones below.
  world.fake->state().friends.erase(world.fake->state().friends.begin());
  store->refresh();
  // Not cut to four as in the bay: five friends are left once birch and the group are gone.
  EXPECT_EQ(store->recentRecipients(), (std::vector<R>{R::toFriend("fennel"), R::toFriend("cobalt"), R::toFriend("thistle"),
                                                       R::toFriend("larch"), R::toFriend("wick")}));
  // A friend is worded by the handle, which need not equal the id; an unlisted group is just
  // called group.
  EXPECT_EQ(store->kindWord(R::toFriend("fennel")), "fennel.v#2290");
  EXPECT_EQ(store->kindWord(R::toGroup("no-such-group")), "group");
}

}  // namespace
}  // namespace halvo
