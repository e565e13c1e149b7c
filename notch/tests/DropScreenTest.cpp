// The Drop screen over the demo service, drawn offscreen into $HALVO_ARTIFACT_DIR/screens/:
// the home column's sections from the store, a file let go on a friend's face sent to that
// friend, the copied marks, and the panes shown without an account or a name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "drop/service/FakeDropService.hpp"
#include "drop/store/DropItemTexts.hpp"
#include "drop/store/DropStore.hpp"
#include "notch/modules/DropScreen.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/TempDir.hpp"
#include "notch/tests/ScreenArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

// One demo store and one live screen on a manual clock, with what they log, copy and open kept for
// the tests to read. The closures made in the constructor hold this object's address, so a world
// has to stay where it was built.
struct DropScreenWorld {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'372'800)};
  platform::RunLoop loop{clock};
  platform::testing::TempDir home;
  // Borrowed: the factory hands the owning pointer on and keeps only this one. It stays null if
  // the store never asks for the in-memory service, which is why tests assert it before use.
  FakeDropService* fake = nullptr;
  std::vector<std::string> lines, copied;
  std::unique_ptr<DropStore> store;
  std::shared_ptr<DropScreenLive> live;

  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> opened;

  // An empty start leaves the start variable unset, so the demo begins in its default state. With
  // withCard the screen also gets defaults, a link opener and a log, which the first-open card's
  // test needs.
  explicit DropScreenWorld(std::string start = "", bool withCard = false) {
    DropStoreChoice choice;
    // Takes start by value, since the closure is moved into the store's choice and the parameter
    // ends with the constructor.
    choice.environment = [start](std::string_view key) -> std::optional<std::string> {
      if (key == kDropFakeVariable) return "1";
      if (key == kDropFakeStartVariable && !start.empty()) return start;
      return std::nullopt;
    };
    choice.makeInMemory = [this](FakeDropService::Start s) -> std::unique_ptr<DropService> {
      auto made = std::make_unique<FakeDropService>(loop, s, clock.wallNow(), "UTC", home.path() / "Downloads");
      // The raw pointer has to be taken before the return gives up ownership.
      fake = made.get();
      return made;
    };
    store = std::make_unique<DropStore>(std::move(choice), [this](const std::string& l) { lines.push_back(l); },
                                        [this](const std::string& t) { copied.push_back(t); });
    // A fixed zone keeps the store's times the same on every machine.
    store->setTimeZone("UTC");
    if (fake) fake->setAutoplay(false);
    DropScreenLive::Deps deps{store.get(), &loop, [this] { return clock.wallNow(); }};
    if (withCard) {
      deps.defaults = defaults.get();
      // Notes the link and returns false, as if no app had taken it, so the failure path and its
      // log line can be tested without opening anything.
      deps.openURL = [this](const std::string& url) {
        opened.push_back(url);
        return false;
      };
      deps.log = [this](const std::string& l) { lines.push_back(l); };
    }
    live = std::make_shared<DropScreenLive>(std::move(deps));
  }
  // Builds a new page over the current live object, so a later harness shows whatever state that
  // object holds by then.
  View page() const { return View(DropScreenPage{live}).frame(560, 560, Alignment::topLeading()).background(Color::black()); }
};

TEST(DropScreen, TheHomeColumnShowsFriendsRecentAndYourHandle) {
  DropScreenWorld world;
  ASSERT_TRUE(world.fake);
  const auto& me = *world.store->session().me;
  test::Harness screen(world.page(), {560, 560});
  screen.advance(1);
  EXPECT_TRUE(screen.exists(test::byText("Friends and groups")));
  std::size_t accepted = 0;
  // Adds 1 for an accepted friend and 0 for another status, so the request still waiting in the
  // demo does not raise the expected count.
  for (const auto& f : world.store->friends()) accepted += f.status == DropFriend::Status::friend_;
  EXPECT_TRUE(screen.exists(test::byText(dropFriendsCountText(accepted, world.store->groups().size()))));
  // The demo starts with one friend request and nothing sent or received.
  EXPECT_TRUE(screen.exists(test::byText("Asking to add you")));
  EXPECT_TRUE(screen.exists(test::byText("wants to add you")));
  EXPECT_TRUE(screen.exists(test::byText("Send files to a friend's notch. Add them with their name#tag.")));
  EXPECT_TRUE(screen.exists(test::byText("Add")));
  // One face per recent recipient still known, at most eight.
  std::size_t faces = 0;
  // Counts the recent recipients whose face is on screen instead of demanding them all, because
  // the row stops at eight.
  for (const auto& r : world.store->recent())
    faces += screen.exists(test::byId("drop.face." + r.id)) ? 1 : 0;
  // Without this lower bound a row with no faces at all would pass.
  EXPECT_GT(faces, 0u);
  EXPECT_LE(faces, 8u);
  EXPECT_TRUE(screen.writePNG(screenArtifact("drop-screen-home.png")));

  // The copy button under your handle copies it and turns into a check.
  screen.tap(test::byLabel("Copy " + me.handle.description()));
  screen.advance(0.3);
  ASSERT_EQ(world.copied.size(), 1u);
  // Looks for the handle inside the copied text, which leaves room for words around it.
  EXPECT_NE(world.copied[0].find(me.handle.description()), std::string::npos);
  EXPECT_TRUE(world.live->copiedHandle.peek());
  // Shown again: the marks start over.
  world.live->appeared();
  EXPECT_FALSE(world.live->copiedHandle.peek());
}

// The first time, the home column opens with the first-open card above everything; its
// answer keeps it away for good, also from a screen made later.
TEST(DropScreen, TheFirstOpenCardLeadsTheHomeColumnUntilAnswered) {
  DropScreenWorld world("", true);
  const std::string title = "Send files straight to a friend's notch";
  {
    // This harness lives in its own block, so the first screen is gone before the live object is
    // replaced further down.
    test::Harness screen(world.page(), {560, 560});
    screen.advance(1);
    ASSERT_TRUE(screen.exists(test::byText(title)));
    // Y grows downwards, so the smaller minY is the higher one.
    EXPECT_LT(screen.get(test::byText(title)).frame().minY(), screen.get(test::byText("Friends and groups")).frame().minY());
    EXPECT_TRUE(screen.writePNG(screenArtifact("drop-screen-intro.png")));
    screen.tap(test::byText("How it works"));
    screen.advance(0.3);
    // Following the help link counts as an answer: the card goes although the opener returned
    // false.
    EXPECT_FALSE(screen.exists(test::byText(title)));
    EXPECT_TRUE(screen.exists(test::byText("Friends and groups")));
  }
  EXPECT_EQ(world.opened, std::vector<std::string>{"https://halvo.app/help/drop"});
  EXPECT_EQ(world.defaults->boolForKey("halvo.screenIntro.drop.answered"), true);
  EXPECT_NE(std::find(world.lines.begin(), world.lines.end(),
                      "Halvo: could not open https://halvo.app/help/drop from the first-open card (no app took the link)"),
            world.lines.end());
  // A second screen over the same store and defaults. The new object remembers nothing of the tap,
  // so only the stored answer can keep the card away.
  world.live = std::make_shared<DropScreenLive>(DropScreenLive::Deps{
      .store = world.store.get(), .loop = &world.loop, .now = {}, .defaults = world.defaults.get(), .openURL = {}, .log = {}});
  test::Harness again(world.page(), {560, 560});
  again.advance(1);
  EXPECT_FALSE(again.exists(test::byText(title)));
}

TEST(DropScreen, AFileLetGoOnAFriendsFaceIsSentToThatFriendAndShowsInRecent) {
  DropScreenWorld world;
  ASSERT_TRUE(world.fake);
  // Recent recipients need not be friends, and a friend may still be pending, so this takes the
  // first one whose friendship is accepted.
  std::optional<DropRecipient> target;
  for (const auto& r : world.store->recent())
    if (r.kind == DropRecipient::Case::friend_)
      if (auto f = world.store->friendWith(r.id); f && f->status == DropFriend::Status::friend_) {
        target = r;
        break;
      }
  ASSERT_TRUE(target);
  const auto file = world.home.path() / "plan.pdf";
  // The temporary stream closes at the end of this statement, so the contents are on disk before
  // the file is dropped.
  std::ofstream(file) << "the plan";
  test::Harness screen(world.page(), {560, 560});
  screen.advance(1);
  DropPayload payload;
  // An absolute path after the two slashes gives a URL with an empty host, which means a file on
  // this machine.
  payload.fileURLs = {"file://" + file.string()};
  screen.dragFiles(test::byId("drop.face." + target->id), DragEvent::Kind::drop, payload);
  // The drop's work is queued on the loop. It has to run before the refresh, or the store would
  // read the service's state too early.
  world.loop.runUntilIdle();
  world.store->refresh();
  ASSERT_EQ(world.fake->state().transfers.size(), 1u);
  EXPECT_EQ(world.fake->state().transfers[0].to, *target);
  EXPECT_EQ(world.fake->state().transfers[0].file.name, "plan.pdf");
  screen.advance(1);
  ASSERT_FALSE(world.store->timeline().empty());
  EXPECT_TRUE(screen.exists(test::byText("plan.pdf")));
  // The hint belongs to an empty timeline, so the first transfer takes it away.
  EXPECT_FALSE(screen.exists(test::byText("Send files to a friend's notch. Add them with their name#tag.")));
  EXPECT_TRUE(screen.writePNG(screenArtifact("drop-screen-sent.png")));
  // Another machine's file is not sent.
  payload.fileURLs = {"file://elsewhere.example/tmp/x.pdf"};
  // The same face gets a drop whose URL names another host. The count below stays at 1, so nothing
  // was sent for it.
  screen.dragFiles(test::byId("drop.face." + target->id), DragEvent::Kind::drop, payload);
  world.loop.runUntilIdle();
  EXPECT_EQ(world.fake->state().transfers.size(), 1u);
}

TEST(DropScreen, WithoutAnAccountOrANameItAsksForThem) {
  struct Case {
    const char* start;
    const char* heading;
    const char* picture;
  };
  // The start string reaches the demo through its environment variable when the store is made, so
  // each case needs a world of its own.
  for (const auto& c : {Case{"signedOut", "Sign in to use Drop", "drop-screen-sign-in.png"},
                        Case{"needsName", "Pick the name friends add you by", "drop-screen-name.png"}}) {
    SCOPED_TRACE(c.start);
    DropScreenWorld world(c.start);
    test::Harness screen(world.page(), {560, 560});
    screen.advance(1);
    EXPECT_TRUE(screen.exists(test::byText(c.heading)));
    // The pane takes the place of the home column; it is not laid over it.
    EXPECT_FALSE(screen.exists(test::byText("Friends and groups")));
    EXPECT_TRUE(screen.writePNG(screenArtifact(c.picture)));
  }
}

}  // namespace
}  // namespace halvo
