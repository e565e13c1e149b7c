/*
 * Drives CodesQuitSave through whole quits on a clock moved by hand. begin() tells whether the
 * quit has to wait; if so, the save starts once the loop runs, and a single reply follows from the
 * save's answer or the two-second cap, whichever ends first. The one that loses is only counted in
 * lateEnds(). The QuitSaveFixture tests replace the pending, save and log seams to end the save at
 * a chosen moment, while the store test at the end saves through a real store.
 */
#include <gtest/gtest.h>

#include "codes/CodesQuitSave.hpp"
#include "vault/tests/VaultStoreFixture.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

// A quit save on the manual clock whose save answers when the test says so.
struct QuitSaveFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  // Read through the seam at each call, so a test can still change it after SetUp has built quit.
  bool pending = true;
  int saves = 0;
  CodesQuitSave::SaveDone answer;  // the save in flight
  int replies = 0;
  std::vector<std::string> lines;
  std::shared_ptr<CodesQuitSave> quit;

  void SetUp() override {
    // The store getter can stay empty because pending and save are replaced below, before make()
    // takes the seams.
    auto s = CodesQuitSave::live(loop, {}, [this] { ++replies; });
    s.pending = [this] { return pending; };
    s.save = [this](CodesQuitSave::SaveDone done) {
      ++saves;
      // Keeping the callback leaves the save in flight until the test calls answer, with nullopt
      // for success or a string as the reason for failure.
      answer = std::move(done);
    };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    quit = CodesQuitSave::make(std::move(s));
  }
};

TEST_F(QuitSaveFixture, NothingUnsavedQuitsAtOnceWithoutALine) {
  pending = false;
  EXPECT_FALSE(quit->begin());
  loop.runUntilIdle();
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(replies, 0);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(quit->lastId(), 0u);
}

TEST_F(QuitSaveFixture, ASaveThatEndsIn40msRepliesOnceAndCancelsTheCap) {
  ASSERT_TRUE(quit->begin());
  EXPECT_EQ(replies, 0) << "the reply never comes before the delegate answered";
  loop.runUntilIdle();
  ASSERT_EQ(saves, 1);
  clock.advance(40ms);
  answer(std::nullopt);
  EXPECT_EQ(replies, 1);
  ASSERT_EQ(lines, std::vector<std::string>{"Halvo Codes: waited 40 ms for the codes file to save before quitting"});
  // The answer cancelled the cap, but the cap still has to come back through the loop, so its late
  // end is counted only after this run.
  loop.runUntilIdle();
  EXPECT_EQ(quit->lateEnds(), 1) << "the cancelled cap returns at once and ends late";
  clock.advance(5s);
  loop.runUntilIdle();
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(quit->lateEnds(), 1) << "the cap ended once, when it was cancelled";
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(QuitSaveFixture, ASaveThatNeverEndsQuitsAtTheCapAndALateSaveOnlyCounts) {
  ASSERT_TRUE(quit->begin());
  loop.runUntilIdle();
  // One millisecond short of the cap, so the next step lands exactly on it and pins the limit at 2
  // s.
  clock.advance(1999ms);
  EXPECT_EQ(replies, 0);
  clock.advance(1ms);
  EXPECT_EQ(replies, 1);
  ASSERT_EQ(lines, std::vector<std::string>{"Halvo Codes: quit after 2 s, the codes file was still saving"});
  answer(std::nullopt);
  EXPECT_EQ(replies, 1);
  // Here the cap won, so the late end is the save's.
  EXPECT_EQ(quit->lateEnds(), 1);
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(QuitSaveFixture, AFailedSaveQuitsWithItsReason) {
  ASSERT_TRUE(quit->begin());
  loop.runUntilIdle();
  clock.advance(7ms);
  answer(std::string("write failed (errno 28)"));
  EXPECT_EQ(replies, 1);
  loop.runUntilIdle();
  EXPECT_EQ(quit->lateEnds(), 1) << "the cancelled cap ends late";
  ASSERT_EQ(lines, std::vector<std::string>{
                       "Halvo Codes: quit after 7 ms, the codes file did not save (write failed (errno 28))"});
}

TEST_F(QuitSaveFixture, QuittingAgainWhileWaitingStartsNoSecondWait) {
  ASSERT_TRUE(quit->begin());
  ASSERT_TRUE(quit->begin());
  loop.runUntilIdle();
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(quit->lastId(), 1u);
  answer(std::nullopt);
  EXPECT_EQ(replies, 1);
  // After the wait ended a new quit request waits again, under a new id.
  ASSERT_TRUE(quit->begin());
  EXPECT_EQ(quit->lastId(), 2u);
}

TEST(CodesQuitSaveText, DurationsInSecondsOrMilliseconds) {
  EXPECT_EQ(CodesQuitSave::durationText(2s), "2 s");
  EXPECT_EQ(CodesQuitSave::durationText(1500ms), "1500 ms");
  // Whole seconds print as seconds and the rest as milliseconds rounded down: 2500 µs gives 2 ms.
  EXPECT_EQ(CodesQuitSave::durationText(std::chrono::microseconds(2500)), "2 ms");
}

// The live seams over a real store: an unsaved change holds the quit until the writer
// has written it, and then nothing is pending.
class QuitSaveStoreTest : public halvo::testing::VaultStoreTest {};

TEST_F(QuitSaveStoreTest, AnUnsavedChangeIsWrittenBeforeTheReply) {
  setUpVault(mac);
  loop.runUntilIdle();
  int replies = 0;
  std::vector<std::string> lines;
  auto s = CodesQuitSave::live(loop, [this] { return mac.store; }, [&] { ++replies; });
  s.log = [&](const std::string& l) { lines.push_back(l); };
  auto quit = CodesQuitSave::make(std::move(s));
  EXPECT_FALSE(quit->begin()) << "everything was saved";

  VaultOTPDraft draft;
  draft.kind = VaultOTPKind::totp;
  draft.secret = "JBFHX9CSUMMI2IFV";
  draft.algorithm = VaultOTPAlgorithm::sha1;
  draft.digits = 6;
  draft.period = 30;
  draft.issuer = "Example";
  draft.account = "ann";
  ASSERT_TRUE(mac.store->add(draft, false));
  // Without an unsaved change here, begin() would return false and no wait would be tested.
  ASSERT_FALSE(mac.store->isFullySaved());
  ASSERT_TRUE(quit->begin());
  loop.runUntilIdle();
  EXPECT_EQ(replies, 1);
  EXPECT_TRUE(mac.store->isFullySaved());
  // The manual clock never moves during this wait, hence 0 ms.
  ASSERT_EQ(lines, std::vector<std::string>{"Halvo Codes: waited 0 ms for the codes file to save before quitting"});
  // A second launch reads the code back from the file.
  makeStore(mac);
  load(mac);
  EXPECT_EQ(mac.store->liveItems().size(), 1u);
}

}  // namespace
