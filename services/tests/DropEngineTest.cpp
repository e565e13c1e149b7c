// The program's own Drop engine, a home of each of two accounts, over the real HTTP client
// against the local services: names picked, a friend asked by name#tag and accepted, the
// same four words on both sides, a file sent from one home saved whole on the other, and a
// group the other joins.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "drop/crypto/DropChunks.hpp"
#include "drop/engine/DropEngine.hpp"
#include "drop/tests/DropEngineFixture.hpp"
#include "services/tests/LoopbackServicesFixture.hpp"

namespace halvo::droptest {
// The contract suite comes with the fixture's header; the drop tests run it.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DropServiceContract);
}  // namespace halvo::droptest

namespace halvo::services {
namespace {

using namespace std::chrono_literals;
using droptest::DropMacUnderTest;

class DropEngineTest : public testing::LoopbackServicesFixture {
 protected:
  DropEngineTest() : LoopbackServicesFixture(kDropTransportCeilingBytes) {}
  // The home fixture's own stand-in, never asked: every request goes over `transport`.
  test::DropStandIn unasked;

  void SetUp() override {
    // The services and the engines read one wall clock.
    clockMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    LoopbackServicesFixture::SetUp();
  }
  std::unique_ptr<DropMacUnderTest> home(const std::string& email) {
    auto mac = std::make_unique<DropMacUnderTest>(loop, unasked, signIn(email));
    mac->over = transport.get();
    const SyncOrigin o = origin();
    mac->tweak = [o](DropEngineEnvironment& env) { env.config = {o, "linux/0.1.0 (1)"}; };
    mac->make();
    return mac;
  }
};

TEST_F(DropEngineTest, TwoAccountsBecomeFriendsAndAFileSentFromOneIsSavedOnTheOther) {
  auto ada = home("ada@example.com"), bo = home("bo@example.com");
  // A new account picks its name first; its Mac registers once it has one.
  auto adaHandle = run(ada->engine->pickName("ada"));
  auto boHandle = run(bo->engine->pickName("bo"));
  ASSERT_TRUE(adaHandle && boHandle);
  for (auto* mac : {ada.get(), bo.get()}) {
    run(mac->engine->refresh());
    ASSERT_TRUE(mac->engine->registered()) << ::testing::PrintToString(mac->lines);
  }
  EXPECT_EQ(boHandle->name, "bo");
  EXPECT_GE(boHandle->tag, 1000);

  auto asked = run(ada->engine->addFriend(*boHandle));
  ASSERT_TRUE(asked) << asked.error().logLine({});
  run(bo->engine->refresh());
  ASSERT_EQ(bo->engine->requests().size(), 1u) << ::testing::PrintToString(bo->lines);
  EXPECT_EQ(bo->engine->requests()[0].from.handle, *adaHandle);
  auto accepted = run(bo->engine->accept(bo->engine->requests()[0].id));
  ASSERT_TRUE(accepted) << accepted.error().logLine({});
  run(ada->engine->refresh());
  ASSERT_EQ(ada->engine->friends().size(), 1u) << ::testing::PrintToString(ada->lines);
  const DropFriend boOnAda = ada->engine->friends()[0];
  EXPECT_EQ(boOnAda.handle, *boHandle);

  // The words each side pictures for the other, once each has read the other's list, are the same four.
  const auto verified = [](const DropListCheck& check) { return std::holds_alternative<DropListCheck::Verified>(check.outcome); };
  ASSERT_TRUE(verified(run(ada->engine->deviceList(boOnAda.id, false))));
  ASSERT_TRUE(verified(run(bo->engine->deviceList(bo->engine->friends()[0].id, false))));
  const auto words = [](const DropMacUnderTest& mac) { return mac.engine->friends()[0].words; };
  ASSERT_TRUE(words(*ada) && words(*bo)) << ::testing::PrintToString(ada->lines);
  EXPECT_EQ(words(*ada)->size(), 4u);
  EXPECT_EQ(*words(*ada), *words(*bo));

  // A file of three chunks, sent by the engine and saved by the other's engine.
  std::string content(static_cast<std::size_t>(2 * kDropChunkBytes + 1000), '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  const auto source = ada->home.path() / "film.mov";
  std::ofstream(source, std::ios::binary) << content;
  auto sent = run(ada->engine->send({source}, DropRecipient::toFriend(boOnAda.id)));
  ASSERT_TRUE(sent) << sent.error().logLine({});
  ASSERT_TRUE(loop.runUntil(
      [&] {
        const auto& jobs = ada->engine->journal().jobs;
        return !ada->engine->running(*sent) && !jobs.empty() && jobs.front().stage == DropJob::Stage::uploaded;
      },
      60s))
      << ::testing::PrintToString(ada->lines);
  run(bo->engine->refresh());
  ASSERT_EQ(bo->engine->arrivals().size(), 1u) << ::testing::PrintToString(bo->lines);
  auto saved = run(bo->engine->save(*sent));
  ASSERT_TRUE(saved) << saved.error().logLine({});
  EXPECT_EQ(*saved, bo->home.path() / "Downloads" / "Halvo Shared" / "ada" / "film.mov");
  std::ifstream in(*saved, std::ios::binary);
  const std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(got == content) << got.size() << " bytes came of " << content.size();
  run(ada->engine->refresh());
  EXPECT_EQ(parsed(get("/v1/inbox", ada->token.value_or(""), {{"halvo-device", ada->engine->device()->idText()}}))["outgoing"][0]
                ["recipients"][0]["state"],
            "saved");

  // A group of ada's with bo invited; bo joins it from his engine.
  auto group = run(ada->engine->makeGroup("Studio", {boOnAda.id}));
  ASSERT_TRUE(group) << group.error().logLine({});
  run(bo->engine->refresh());
  ASSERT_EQ(bo->engine->groupInvites().size(), 1u) << ::testing::PrintToString(bo->lines);
  auto joined = run(bo->engine->join(group->id));
  ASSERT_TRUE(joined) << joined.error().logLine({});
  EXPECT_EQ(joined->name, "Studio");
}

}  // namespace
}  // namespace halvo::services
