#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/AskPassPrompt.hpp"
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
  platform::WorkerPool pool{1};
  platform::PamOwnerAuthentication pam(prompt, pool,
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

  platform::PamOwnerAuthentication unprompted(nullptr, pool, {});
  EXPECT_EQ(unprompted.cannotEvaluate(), "no password prompt is registered");
}

}  // namespace

namespace {

using halvo::platform::AskPassPrompt;

TEST(AskPassPrompt, FindsTheDesktopsAskPassProgram) {
  std::map<std::string, std::string> env;
  bool zenity = true;
  auto find = [&] {
    return AskPassPrompt::find(
        [&](std::string_view k) -> std::optional<std::string> {
          auto it = env.find(std::string(k));
          return it == env.end() ? std::nullopt : std::optional(it->second);
        },
        [&](std::string_view) { return zenity; });
  };
  EXPECT_EQ(find(), (AskPassPrompt::Program{"zenity", {"--entry", "--hide-text", "--title=Halvo", "--text"}}));
  env["SSH_ASKPASS"] = "/usr/bin/ssh-askpass";
  EXPECT_EQ(find(), (AskPassPrompt::Program{"/usr/bin/ssh-askpass", {}}));
  env["SUDO_ASKPASS"] = "/opt/ask";
  EXPECT_EQ(find(), (AskPassPrompt::Program{"/opt/ask", {}}));
  env.clear();
  zenity = false;
  EXPECT_EQ(find(), std::nullopt);
}

TEST(AskPassPrompt, WhatWasTypedOrCancelled) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::ScriptedProcessRunner runner;
  platform::WorkerPool pool{1};
  AskPassPrompt prompt({"/opt/ask", {}}, runner, pool);
  auto ask = [&] {
    std::optional<std::optional<std::string>> got;
    platform::spawn(loop, prompt.askPassword("show your 2FA codes"), [&](std::optional<std::string> t) { got = t; });
    EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }));
    return got.value_or("not answered");
  };
  platform::ProcessResult typed;
  typed.exitCode = 0;
  typed.standardOutput = platform::bytesOf("correct horse\n");
  runner.respond("/opt/ask", typed);
  EXPECT_EQ(ask(), "correct horse");
  platform::ProcessResult closed;
  closed.exitCode = 1;
  runner.respond("/opt/ask", closed);
  EXPECT_EQ(ask(), std::nullopt);
  EXPECT_EQ(ask(), std::nullopt);  // the program is not there
  ASSERT_EQ(runner.calls().size(), 3u);
  EXPECT_EQ(runner.calls()[0].arguments, std::vector<std::string>{"Halvo is trying to show your 2FA codes."});
}

}  // namespace
