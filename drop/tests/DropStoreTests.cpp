// The Drop store over the demo service: which service it chooses, its mirror after every
// event, and the pattern of its actions (one line on success, a recorded failure).
#include <gtest/gtest.h>

#include <map>

#include "drop/engine/DropEngine.hpp"
#include "drop/store/DropStore.hpp"
#include "drop/tests/DropServiceContract.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

using Start = FakeDropService::Start;

struct StoreWorld {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};
  platform::testing::TempDir home;
  std::vector<std::string> lines;
  std::vector<std::string> copied;
  FakeDropService* fake = nullptr;
  std::map<std::string, std::string> environment;
  std::map<std::string, bool> defaults;
  int liveMade = 0;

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
  std::unique_ptr<DropStore> store(DropStoreChoice c) {
    return std::make_unique<DropStore>(std::move(c), [this](const std::string& l) { lines.push_back(l); },
                                       [this](const std::string& t) { copied.push_back(t); });
  }
};

TEST(DropStore, TheServiceIsChosenOnce) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::map<std::string, bool> defaults;
    std::string bundle;
    bool inMemory;
    bool live;
  };
  const std::string ours(kDropBundleIdentifier);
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
  StoreWorld wrongCase;
  wrongCase.environment = {{"HALVO_DROP_FAKE", "1"}, {"HALVO_DROP_FAKE_START", "Empty"}};
  EXPECT_FALSE(wrongCase.store(wrongCase.choice())->friends().empty());
}

TEST(DropStore, TheMirrorEqualsTheServiceAfterEveryEvent) {
  StoreWorld world;
  world.environment = {{"HALVO_DROP_FAKE", "1"}};
  auto store = world.store(world.choice());
  ASSERT_TRUE(world.fake);
  int mismatches = 0, events = 0;
  auto watch = world.fake->events().connect([&](const DropEvent&) {
    ++events;
    // The store heard it first (it subscribed first) and mirrors what the service shows.
    if (store->transfers() != world.fake->transfers() || store->friends() != world.fake->friends() ||
        store->arrivals() != world.fake->arrivals() || store->timeline() != world.fake->timeline())
      ++mismatches;
  });
  const std::string path = (world.home.path() / "report.pdf").string();
  world.fake->state().sizes[path] = 3'000'000;
  const auto bird = store->friends().front();
  auto sent = droptest::finish(world.loop, world.clock, store->send({path}, DropRecipient::toFriend(bird.id), "the Drop screen"));
  ASSERT_TRUE(sent && *sent);
  for (int i = 0; i < 200; ++i) world.fake->advance(FakeDropService::kStepSeconds);
  world.loop.runUntilIdle();
  EXPECT_GT(events, 0);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(store->transfers(), world.fake->transfers());
  EXPECT_EQ(std::count_if(world.lines.begin(), world.lines.end(),
                          [](const std::string& l) { return l.starts_with("Halvo Drop: sending \u2039report.pdf\u203A (3 MB) to \u2039"); }),
            1)
      << (world.lines.empty() ? "" : world.lines.back());
  EXPECT_NE(world.lines.back().find(" from the Drop screen"), std::string::npos) << world.lines.back();
}

TEST(DropStore, ActionsWriteOneLineOrRecordTheFailure) {
  StoreWorld world;
  world.environment = {{"HALVO_DROP_FAKE", "1"}};
  auto store = world.store(world.choice());
  const std::size_t before = world.lines.size();
  // A failure: recorded for the screens, no success line.
  auto none = droptest::finish(world.loop, world.clock, store->send({}, DropRecipient::toFriend("nobody")));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  ASSERT_TRUE(store->failure());
  EXPECT_EQ(world.lines.size(), before);
  // A link is copied and said with host and path only.
  const std::string path = (world.home.path() / "a.txt").string();
  world.fake->state().sizes[path] = 10;
  auto link = droptest::finish(world.loop, world.clock, store->makeLink({path}));
  ASSERT_TRUE(link && *link);
  if ((*link)->url) {
    ASSERT_EQ(world.copied.size(), 1u);
    EXPECT_EQ(world.copied[0], *(*link)->url);
    EXPECT_TRUE(world.lines.back().starts_with("Halvo Drop: link copied (")) << world.lines.back();
    EXPECT_EQ(world.lines.back().find("#"), std::string::npos);
  }
  // Unknown ids end silently.
  const std::size_t quiet = world.lines.size();
  EXPECT_TRUE(droptest::finish(world.loop, world.clock, store->cancel("no-such-send")));
  auto unsent = droptest::finish(world.loop, world.clock, store->unsend("no-such-send"));
  ASSERT_TRUE(unsent);
  EXPECT_FALSE(*unsent);
  auto saved = droptest::finish(world.loop, world.clock, store->save("no-such-arrival"));
  ASSERT_TRUE(saved);
  EXPECT_FALSE(*saved);
  EXPECT_EQ(world.lines.size(), quiet);
}

}  // namespace
}  // namespace halvo

#include "drop/store/DropActivityProvider.hpp"

namespace halvo {
namespace {

struct Posted {
  std::string id;
  bool pinned = false;
  DropNotchActivity activity;
};

TEST(DropActivityProvider, WingsFoldAfterTheySettleAndArrivalsLinger) {
  StoreWorld world;
  world.environment = {{"HALVO_DROP_FAKE", "1"}, {"HALVO_DROP_FAKE_START", "empty"}};
  auto store = world.store(world.choice());
  ASSERT_TRUE(world.fake);
  std::vector<Posted> posts;
  std::vector<std::string> ends;
  DropActivityBoard board;
  board.post = [&](const std::string& id, int, bool pinned, const DropNotchActivity& a) { posts.push_back({id, pinned, a}); };
  board.end = [&](const std::string& id) { ends.push_back(id); };
  board.schedule = [&](double seconds, std::function<void()> work) {
    (void)world.loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                           std::move(work));
  };
  DropActivityProvider provider(*store, board, [&](const std::string& l) { world.lines.push_back(l); });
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
  store->refresh();
  world.loop.runUntilIdle();
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.back().id, "drop.arrival");
  EXPECT_TRUE(posts.back().pinned);
  EXPECT_EQ(posts.back().activity.line(), "sent you a photo");
  EXPECT_EQ(posts.back().activity.phaseKey(), "arr:arr-1");
  EXPECT_EQ(world.lines.back(), "Halvo Drop: \u2039beach.jpg\u203A from \u2039birch#4170\u203A is on the notch (waiting for Save)");
  world.fake->state().arrivals.back().state.kind = DropArrivalState::Case::saved;
  store->refresh();
  world.loop.runUntilIdle();
  EXPECT_FALSE(posts.back().pinned);
  EXPECT_TRUE(ends.empty());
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
  world.fake->state().transfers.back().phase = {DropSendPhase::Case::uploaded, 0, 0, {1, 1, 1, 0, std::nullopt}, std::nullopt};
  store->refresh();
  world.loop.runUntilIdle();
  EXPECT_TRUE(posts.back().activity.showsSaved());
  EXPECT_EQ(posts.back().activity.phaseKey(), "send:send-1:up");
  world.clock.advance(std::chrono::milliseconds(2500));
  world.loop.runUntilIdle();
  EXPECT_EQ(ends.back(), "drop.wings");
  EXPECT_FALSE(store->wings());
}

}  // namespace
}  // namespace halvo
