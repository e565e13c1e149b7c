// Serial lanes: one name's operations one after another in call order, each caller with
// its own result, a failure never blocking the lane, other names side by side, and no
// lane left once its last operation ended.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "vault/sync/SyncLanes.hpp"

namespace halvo {
namespace {

using Outcome = platform::Result<int, SyncFailure>;

KeyStoreName laneName(std::string slot) {
  KeyStoreName n;
  n.kind = KeyStoreName::Kind::pendingRequest;
  n.account = "e0123456789abcdef0123456789abcdef";
  n.vaultId = Bytes(16, 1);
  n.deviceId = Bytes(16, 2);
  n.slot = std::move(slot);
  return n;
}

class SyncLanesTest : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SyncLanes lanes;
  std::vector<std::string> events;
  std::map<std::string, std::function<void()>> held;  // a started body, waiting to be let go
  std::map<std::string, Outcome> results;

  // A body that starts, waits until the test lets it go, then answers.
  static platform::Task<Outcome> body(std::vector<std::string>& log, std::map<std::string, std::function<void()>>& hold,
                                      std::string tag, Outcome answer) {
    log.push_back(tag + " starts");
    auto park = [&hold, tag](platform::Completion<std::monostate> done, std::stop_token) {
      hold[tag] = [done] { done(std::monostate{}); };
    };
    auto wait = platform::awaitCompletion<std::monostate>(std::move(park));
    (void)co_await wait;
    log.push_back(tag + " ends");
    co_return answer;
  }
  void call(const std::string& slot, const std::string& tag, Outcome answer) {
    auto work = body(events, held, tag, std::move(answer));
    auto queued = lanes.run<int>(laneName(slot), std::move(work));
    platform::spawn(loop, std::move(queued), [this, tag](Outcome r) { results.emplace(tag, std::move(r)); });
  }
  void letGo(const std::string& tag) {
    ASSERT_TRUE(held.contains(tag)) << tag << " has not started";
    auto wake = std::move(held[tag]);
    held.erase(tag);
    wake();
    loop.runUntilIdle();
  }
};

// A body that waits to be let go and notes whether it was told to stop.
platform::Task<Outcome> watchfulBody(std::function<void()>& hold, bool& stopSeen) {
  auto park = [&hold](platform::Completion<std::monostate> done, std::stop_token) {
    hold = [done] { done(std::monostate{}); };
  };
  auto wait = platform::awaitCompletion<std::monostate>(std::move(park));
  (void)co_await wait;
  std::stop_token stop = co_await platform::currentStopToken();
  stopSeen = stop.stop_requested();
  co_return 7;
}

// A body is not its caller's child: the caller cancelled (a scheduler stopping its pass)
// leaves the body's calls running, and the caller still waits for the body's result.
TEST_F(SyncLanesTest, CancellingTheCallerLeavesTheBodyRunning) {
  std::function<void()> hold;
  bool stopSeen = true;
  std::optional<Outcome> got;
  std::stop_source stop;
  platform::spawn(loop, lanes.run<int>(laneName("a"), watchfulBody(hold, stopSeen)),
                  [&got](Outcome r) { got = std::move(r); }, stop);
  loop.runUntilIdle();
  ASSERT_TRUE(hold);
  stop.request_stop();
  loop.runUntilIdle();
  EXPECT_FALSE(got);
  hold();
  loop.runUntilIdle();
  EXPECT_FALSE(stopSeen);
  ASSERT_TRUE(got);
  ASSERT_TRUE(*got);
  EXPECT_EQ(**got, 7);
  EXPECT_TRUE(lanes.isIdle(laneName("a")));
}

TEST_F(SyncLanesTest, OneNamesOperationsRunInCallOrderEachWithItsOwnResult) {
  const auto failure = SyncFailure::flightBusy("stored request");
  call("reset-email", "first", 1);
  call("reset-email", "second", std::unexpected(failure));
  call("reset-email", "third", 3);
  loop.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"first starts"}));

  letGo("first");
  EXPECT_EQ(events, (std::vector<std::string>{"first starts", "first ends", "second starts"}));
  EXPECT_FALSE(lanes.isIdle(laneName("reset-email")));  // the third still waits behind it

  letGo("second");  // its failure goes to its caller; the lane goes on
  EXPECT_EQ(events.back(), "third starts");
  letGo("third");
  EXPECT_EQ(events, (std::vector<std::string>{"first starts", "first ends", "second starts", "second ends",
                                              "third starts", "third ends"}));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results.at("first"), Outcome(1));
  EXPECT_EQ(results.at("second"), Outcome(std::unexpected(failure)));
  EXPECT_EQ(results.at("third"), Outcome(3));
  EXPECT_TRUE(lanes.isIdle(laneName("reset-email")));
  EXPECT_EQ(lanes.busyLanes(), 0u);
}

TEST_F(SyncLanesTest, OtherNamesRunSideBySide) {
  call("reset-email", "reset", 1);
  call("sync-pause", "pause", 2);
  loop.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"reset starts", "pause starts"}));
  EXPECT_EQ(lanes.busyLanes(), 2u);
  letGo("pause");  // the later one may end first
  EXPECT_TRUE(lanes.isIdle(laneName("sync-pause")));
  EXPECT_FALSE(lanes.isIdle(laneName("reset-email")));
  letGo("reset");
  EXPECT_EQ(results.at("reset"), Outcome(1));
  EXPECT_EQ(results.at("pause"), Outcome(2));
  EXPECT_EQ(lanes.busyLanes(), 0u);
}

}  // namespace
}  // namespace halvo
