// The live engine keeps the Drop service's contract, against the stand-in in-process:
// one account with two friends, a request for it, an invitation from a friend's group
// and a group of its own.
#include <gtest/gtest.h>

#include <fstream>

#include "drop/engine/DropEngine.hpp"
#include "drop/tests/DropEngineFixture.hpp"
#include "drop/tests/DropServiceContract.hpp"

namespace halvo {
namespace {

using droptest::DropMacUnderTest;

struct EngineWorld {
  platform::ManualClock clock_{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop_{clock_};
  test::DropStandIn standIn;
  const std::string ada = "pidAda0000000000000000";
  const std::string ben = "pidBen0000000000000000";
  const std::string cai = "pidCai0000000000000000";
  const std::string dov = "pidDov0000000000000000";
  std::unique_ptr<DropMacUnderTest> mine, bens;
  std::optional<std::string> ownGroupId;

  EngineWorld() {
    for (const auto& [pid, name, tag, token] : std::vector<std::tuple<std::string, std::string, int, std::string>>{
             {ada, "ada", 1234, "tokAda"}, {ben, "ben", 5678, "tokBen"}, {cai, "cai", 4321, "tokCai"},
             {dov, "dov", 1111, "tokDov"}})
      standIn.addAccount({pid, name, tag, token});
    standIn.acceptRequest(standIn.addRequest(ada, ben));
    standIn.acceptRequest(standIn.addRequest(ada, cai));
    mine = std::make_unique<DropMacUnderTest>(loop_, standIn, "tokAda");
    bens = std::make_unique<DropMacUnderTest>(loop_, standIn, "tokBen");
    // The first refresh registers each home, which the services then make its account's
    // receiving one; the second reads that, so the contract starts from a settled world.
    for (int round = 0; round < 2; ++round) {
      settle(bens->engine->refresh());
      settle(mine->engine->refresh());
    }
  }
  void settle(platform::Task<void> task) { EXPECT_TRUE(droptest::finish(loop_, clock_, std::move(task), 30)); }

  platform::RunLoop& loop() { return loop_; }
  platform::ManualClock& clock() { return clock_; }
  DropService& service() { return *mine->engine; }
  std::string incomingRequest() {
    const std::string id = standIn.addRequest(dov, ada);
    settle(mine->engine->refresh());
    return id;
  }
  std::string groupInvite() {
    auto made = droptest::finish(loop_, clock_, bens->engine->makeGroup("Band", {ada}), 30);
    EXPECT_TRUE(made && *made);
    settle(mine->engine->refresh());
    return made && *made ? (*made)->id : std::string();
  }
  std::vector<std::string> twoFriends() { return {ben, cai}; }
  std::string ownGroup() {
    if (!ownGroupId) {
      auto made = droptest::finish(loop_, clock_, mine->engine->makeGroup("Ski", {ben}), 30);
      EXPECT_TRUE(made && *made);
      ownGroupId = made && *made ? (*made)->id : std::string();
    }
    return *ownGroupId;
  }
  DropPaths smallFile() {
    const auto path = mine->home.path() / "small.txt";
    std::ofstream(path) << "a small file";
    return {path};
  }
  std::size_t failureLines() const { return mine->lines.size(); }
  static constexpr const char* unknownID = "noSuchId00000000000000";
};

}  // namespace

namespace droptest {
using EngineWorlds = ::testing::Types<EngineWorld>;
INSTANTIATE_TYPED_TEST_SUITE_P(Engine, DropServiceContract, EngineWorlds);
}  // namespace droptest

}  // namespace halvo
