#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/OwnerAuthentication.hpp"
#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using platform::OwnerCheck;

namespace {

// The real PAM conversation, for a user with no password that can match. Whatever the
// stack of this machine, a made-up user with a made-up password never passes.
struct NoPrompt : platform::PasswordPrompt {
  std::vector<std::string> reasons;
  std::optional<std::string> typed;
  platform::Task<std::optional<std::string>> askPassword(std::string reason) override {
    reasons.push_back(reason);
    co_return typed;
  }
};

TEST(PamOwnerAuthentication, AMadeUpUserNeverPassesAndACancelledPromptIsCancelled) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto prompt = std::make_shared<NoPrompt>();
  platform::PamOwnerAuthentication pam(prompt, platform::WorkerPool::shared(),
                                       {"halvo-test", "halvo-no-such-user-4711", false});
  EXPECT_EQ(pam.cannotEvaluate(), std::nullopt);
  auto evaluate = [&] {
    std::optional<OwnerCheck> got;
    platform::spawn(loop, pam.evaluate("show your 2FA codes"), [&](OwnerCheck c) { got = c; });
    EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }, 20s));
    return got.value_or(OwnerCheck::allowed());
  };
  EXPECT_EQ(evaluate(), OwnerCheck::cancelled());
  prompt->typed = "not the password";
  OwnerCheck check = evaluate();
  EXPECT_NE(check.outcome, OwnerCheck::Outcome::allowed);
  EXPECT_NE(check.outcome, OwnerCheck::Outcome::cancelled);
  EXPECT_EQ(prompt->reasons, (std::vector<std::string>{"show your 2FA codes", "show your 2FA codes"}));

  platform::PamOwnerAuthentication unprompted(nullptr);
  EXPECT_EQ(unprompted.cannotEvaluate(), "no password prompt is registered");
}

}  // namespace
