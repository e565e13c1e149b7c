/*
 * Runs the owner check and the ask-pass prompt on a run loop the test drives itself: a coroutine
 * is spawned on the loop, its callback fills an optional, and the loop runs until that optional
 * has a value. The owner check takes its password from a prompt and is tried at three depths:
 * against the machine's real PAM, with a scripted checker in its options, and through the static
 * function that turns one PAM answer into an outcome and a sentence. The ask-pass tests cover
 * picking the program from the environment and turning its exit code and output into an answer.
 */
#include <gtest/gtest.h>
#include <security/pam_appl.h>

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
  // One entry for each time a password was asked for, so the test can count the asks as well as
  // read them.
  std::vector<std::string> reasons;
  // Starts out empty, which the owner check takes as a cancelled prompt; the test fills it between
  // its two checks.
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
  // Declared after the loop, the prompt and the pool, so it is destroyed before them.
  platform::PamOwnerAuthentication pam(prompt, pool,
                                       {"halvo-test", "halvo-no-such-user-4711", false});
  EXPECT_EQ(pam.cannotEvaluate(), std::nullopt);
  auto evaluate = [&] {
    std::optional<OwnerCheck> got;
    platform::spawn(loop, pam.evaluate("show your 2FA codes"), [&](OwnerCheck c) { got = c; });
    EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }, 20s));
    // A check that never ends comes back as allowed, the one outcome both uses below reject, so
    // running out of time can't be mistaken for a cancel or a refusal.
    return got.value_or(OwnerCheck::allowed());
  };
  EXPECT_EQ(evaluate(), OwnerCheck::cancelled());
  prompt->typed = "not the password";
  OwnerCheck check = evaluate();
  // Which refusal comes back depends on this machine's PAM stack, so only the two outcomes that
  // would be wrong on every machine are ruled out.
  EXPECT_NE(check.outcome, OwnerCheck::Outcome::allowed);
  EXPECT_NE(check.outcome, OwnerCheck::Outcome::cancelled);
  // Two entries for two checks: the reason reaches the prompt unchanged, and the cancelled check
  // had asked as well.
  EXPECT_EQ(prompt->reasons, (std::vector<std::string>{"show your 2FA codes", "show your 2FA codes"}));

  // With no prompt there is nobody to ask for a password, and that is known up front, without
  // starting a check.
  platform::PamOwnerAuthentication unprompted(nullptr, pool, {});
  EXPECT_EQ(unprompted.cannotEvaluate(), "no password prompt is registered");
}

// A prompt that stays up between tries: it gives the scripted answers in order (none:
// cancelled) and notes how it was asked and how the check ended.
struct WindowLikePrompt : platform::PasswordPrompt {
  // One script for the first ask and the asks after it: both draw from it through take(), so the
  // order here is the order of the tries.
  std::vector<std::optional<std::string>> answers;
  std::vector<int> againWithLeft;
  int checks = 0;
  // Empty until the end is told, so a prompt that never hears of it differs from one told the
  // check was refused.
  std::optional<bool> finishedAllowed;
  int finishes = 0;
  std::size_t next = 0;
  // Past the end of the script the answer is a cancel, so an ask too many ends the check rather
  // than reading beyond the vector.
  std::optional<std::string> take() { return next < answers.size() ? answers[next++] : std::nullopt; }
  platform::Task<std::optional<std::string>> askPassword(std::string) override { co_return take(); }
  // The first ask counts as one of the three, so at most two asks follow it, with 2 and then 1
  // left.
  int tries() const override { return 3; }
  void checking() override { ++checks; }
  std::vector<std::string> againSaid;
  platform::Task<std::optional<std::string>> askAgain(int left, std::string said) override {
    againWithLeft.push_back(left);
    againSaid.push_back(std::move(said));
    co_return take();
  }
  // Counted as well as kept: a second call with the same value would not show in finishedAllowed
  // alone.
  void finished(bool allowed) override {
    ++finishes;
    finishedAllowed = allowed;
  }
};

// Three tries in the one window: a wrong password asks again in place with the tries
// left, the third wrong one ends the check as wrong, a cancel at any try is a cancel, a
// lock-out ends at once; the window is told the end exactly once.
TEST(PamOwnerAuthentication, AWindowPromptTakesThreeTriesThenTheCheckFails) {
  using Outcome = OwnerCheck::Outcome;
  using Answers = std::vector<std::optional<std::string>>;
  struct Case {
    const char* name;
    Answers typed;
    Outcome outcome;
    std::vector<int> askedAgain;
    // How many passwords reached the checker. A cancel hands none over, so cancelling at once
    // leaves this at 0.
    int checked;
    std::vector<std::string> saidAgain;  // what each ask again was told PAM answered
  };
  const std::string sorry = "PAM answered: Sorry, try again.";
  // Take "right at the third": "a" is refused without words, so the next ask has 2 left and an
  // empty text; "b" is refused with PAM's words, so the last has 1 left and repeats them. In
  // "three wrong" a good password stays unused at the end, so a fourth ask would show up as
  // allowed.
  const std::vector<Case> cases{
      {"right at once", {"owner-pass"}, Outcome::allowed, {}, 1, {}},
      {"right at the third", {"a", "b", "owner-pass"}, Outcome::allowed, {2, 1}, 3, {"", sorry}},
      {"three wrong", {"a", "b", "c", "owner-pass"}, Outcome::wrongPassword, {2, 1}, 3, {"", sorry}},
      {"cancelled after one wrong", {"b", std::nullopt}, Outcome::cancelled, {2}, 1, {sorry}},
      {"cancelled at once", {std::nullopt}, Outcome::cancelled, {}, 0, {}},
      {"locked out", {"locked"}, Outcome::lockedOut, {}, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ManualClock clock;
    platform::RunLoop loop{clock};
    platform::WorkerPool pool{1};
    auto prompt = std::make_shared<WindowLikePrompt>();
    prompt->answers = c.typed;
    std::vector<std::string> seen;
    platform::PamOwnerAuthentication::Options options{"halvo-test", "ada", false, {}};
    // Answers in PAM's place and notes each user and password it is given. "b" is the wrong
    // password that comes with words; "a" and "c" fall through to a wrong one without any.
    options.checker = [&seen](const std::string& user, std::string& password) {
      seen.push_back(user + ":" + password);
      if (password == "locked") return OwnerCheck{Outcome::lockedOut, 7, "Maximum number of tries exceeded"};
      if (password == "b") return OwnerCheck{Outcome::wrongPassword, 0, "PAM answered: Sorry, try again."};
      return password == "owner-pass" ? OwnerCheck::allowed() : OwnerCheck::wrongPassword();
    };
    platform::PamOwnerAuthentication pam(prompt, pool, options);
    std::optional<OwnerCheck> got;
    platform::spawn(loop, pam.evaluate("show your 2FA codes"), [&](OwnerCheck r) { got = r; });
    ASSERT_TRUE(loop.runUntil([&] { return got.has_value(); }, 20s));
    EXPECT_EQ(got->outcome, c.outcome);
    EXPECT_EQ(prompt->againWithLeft, c.askedAgain);
    EXPECT_EQ(prompt->againSaid, c.saidAgain);
    EXPECT_EQ(prompt->checks, c.checked);
    // The prompt is told of a check exactly as often as one is made, never for a cancel.
    EXPECT_EQ(static_cast<int>(seen.size()), c.checked);
    EXPECT_EQ(prompt->finishes, 1);
    // An empty optional does not equal false, so a refusal passes only if finished() was really
    // called with false.
    EXPECT_EQ(prompt->finishedAllowed, c.outcome == Outcome::allowed);
  }
}

// A refusal no password can change (PAM never asked for one) ends the check and says why;
// a password turned down stays a wrong one, and says why when the account's entry tells.
// What it says names no button: the codes pane that repeats it has only "Try again".
TEST(PamOwnerAuthentication, SaysWhyARefusalCanNeverPass) {
  using Outcome = OwnerCheck::Outcome;
  using platform::PamAnswer;
  using platform::PasswordEntry;
  struct Case {
    const char* name;
    // In order: PAM's code, whether it asked for a password, its own text for the code, and the
    // messages it sent during the conversation.
    PamAnswer answer;
    PasswordEntry entry;
    Outcome outcome;
    std::string said;
  };
  // The cases fix what wins. Not having been asked outranks a locked entry, so that pair fails
  // without advice about the password. A message sent three times is said once, and one that ends
  // in a full stop gets no second. An unknown user fails outright even though a password was asked
  // for.
  const std::vector<Case> cases{
      {"right", {PAM_SUCCESS, true, "Success", {}}, PasswordEntry::usable, Outcome::allowed, ""},
      {"wrong", {PAM_AUTH_ERR, true, "Authentication failure", {}}, PasswordEntry::usable, Outcome::wrongPassword, ""},
      {"wrong, with PAM's words", {PAM_AUTH_ERR, true, "Authentication failure", {"Authentication failed"}},
       PasswordEntry::usable, Outcome::wrongPassword, "PAM answered: Authentication failed."},
      {"wrong, PAM saying one thing three times", {PAM_AUTH_ERR, true, "Authentication failure",
                                                    {"Account expired", "Account expired", "Account expired"}},
       PasswordEntry::usable, Outcome::wrongPassword, "PAM answered: Account expired."},
      {"wrong, PAM's words end their sentence", {PAM_AUTH_ERR, true, "Authentication failure", {"Sorry, try again."}},
       PasswordEntry::unknown, Outcome::wrongPassword, "PAM answered: Sorry, try again."},
      {"wrong, entry unread", {PAM_AUTH_ERR, true, "Authentication failure", {}}, PasswordEntry::unknown,
       Outcome::wrongPassword, ""},
      {"locked entry", {PAM_AUTH_ERR, true, "Authentication failure", {}}, PasswordEntry::locked,
       Outcome::wrongPassword, "PAM turned the password down: the password of ada is locked, and its own check never "
       "takes one. Give ada a password (sudo passwd ada), or run Halvo as a user who has one."},
      {"empty entry", {PAM_AUTH_ERR, true, "Authentication failure", {}}, PasswordEntry::empty, Outcome::wrongPassword,
       "PAM turned the password down: ada has no password, and its own check never takes one. Give ada a password "
       "(sudo passwd ada), or run Halvo as a user who has one."},
      {"locked, refused unasked", {PAM_AUTH_ERR, false, "Authentication failure", {}}, PasswordEntry::locked,
       Outcome::failed, "PAM refused the halvo service without asking for a password."},
      {"service refused unasked", {PAM_AUTH_ERR, false, "Authentication failure", {}}, PasswordEntry::unknown,
       Outcome::failed, "PAM refused the halvo service without asking for a password."},
      {"refused unasked, with PAM's words", {PAM_AUTH_ERR, false, "Authentication failure", {"Access denied"}},
       PasswordEntry::unknown, Outcome::failed,
       "PAM refused the halvo service without asking for a password (Access denied)."},
      {"unknown user", {PAM_USER_UNKNOWN, true, "User not known to the underlying authentication module", {}},
       PasswordEntry::unknown, Outcome::failed,
       "PAM answered: User not known to the underlying authentication module."},
      {"too many tries", {PAM_MAXTRIES, true, "Have exhausted maximum number of retries for service", {}},
       PasswordEntry::usable, Outcome::lockedOut,
       "PAM stopped after too many tries (Have exhausted maximum number of retries for service)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needs no prompt, pool or loop: the outcome and the sentence follow from these four arguments
    // alone.
    const OwnerCheck got = platform::PamOwnerAuthentication::sort(c.answer, c.entry, "ada", "halvo");
    EXPECT_EQ(got.outcome, c.outcome);
    EXPECT_EQ(got.said(), c.said);
  }
  // root sets its own password: no sudo in what it is told to run.
  const OwnerCheck root = platform::PamOwnerAuthentication::sort({PAM_AUTH_ERR, true, "Authentication failure", {}},
                                                                 PasswordEntry::locked, "root", "halvo");
  // Matches from "password of root" onwards, so the opening words are left unchecked; the bracket
  // right before passwd is what makes a sudo there fail the match.
  EXPECT_NE(root.said().find("password of root is locked, and its own check never takes one. Give root a password "
                             "(passwd root), or run Halvo as a user who has one."),
            std::string::npos)
      << root.said();
}

}  // namespace

namespace {

using halvo::platform::AskPassPrompt;

// Only a program the person named is used: a zenity on the path is not asked.
TEST(AskPassPrompt, TakesOnlyAConfiguredAskPassProgram) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::optional<AskPassPrompt::Program> found;
  };
  // An empty variable counts as none, and SUDO_ASKPASS wins when both are set.
  for (const auto& [env, found] : {
           Case{{}, std::nullopt},
           Case{{{"SSH_ASKPASS", ""}}, std::nullopt},
           Case{{{"SSH_ASKPASS", "/usr/bin/ssh-askpass"}}, AskPassPrompt::Program{"/usr/bin/ssh-askpass", {}}},
           Case{{{"SSH_ASKPASS", "/usr/bin/ssh-askpass"}, {"SUDO_ASKPASS", "/opt/ask"}}, AskPassPrompt::Program{"/opt/ask", {}}},
       }) {
    // The lookup is handed in, so the variables of the machine running the test play no part. A
    // variable set to nothing comes back as an empty string, not as missing, which leaves it to
    // find() to turn it down.
    const auto got = AskPassPrompt::find([&env](std::string_view k) -> std::optional<std::string> {
      auto it = env.find(std::string(k));
      return it == env.end() ? std::nullopt : std::optional(it->second);
    });
    // Names the first variable in the map's sorted order, so the case with both set is labelled
    // SSH_ASKPASS too.
    EXPECT_EQ(got, found) << (env.empty() ? "no ask-pass" : env.begin()->first);
  }
}

TEST(AskPassPrompt, WhatWasTypedOrCancelled) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::ScriptedProcessRunner runner;
  platform::WorkerPool pool{1};
  AskPassPrompt prompt({"/opt/ask", {}}, runner, pool);
  auto ask = [&] {
    // The outer optional tells whether the prompt has answered, the inner one whether something
    // was typed; a single one could not tell a cancel from no answer yet.
    std::optional<std::optional<std::string>> got;
    platform::spawn(loop, prompt.askPassword("show your 2FA codes"), [&](std::optional<std::string> t) { got = t; });
    EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }));
    return got.value_or("not answered");
  };
  platform::ProcessResult typed;
  typed.exitCode = 0;
  // The line end the program prints is not part of the password; the space inside it is.
  typed.standardOutput = platform::bytesOf("correct horse\n");
  runner.respond("/opt/ask", typed);
  EXPECT_EQ(ask(), "correct horse");
  platform::ProcessResult closed;
  // An exit code of 1 reads as the person closing the prompt, so nothing was typed.
  closed.exitCode = 1;
  runner.respond("/opt/ask", closed);
  EXPECT_EQ(ask(), std::nullopt);
  EXPECT_EQ(ask(), std::nullopt);  // the program is not there
  // A run that found no program is recorded too, which makes three. Asserted, since the next line
  // indexes the first.
  ASSERT_EQ(runner.calls().size(), 3u);
  // The reason is set into a sentence and passed as the only argument, so it has to read on from
  // "trying to".
  EXPECT_EQ(runner.calls()[0].arguments, std::vector<std::string>{"Halvo is trying to show your 2FA codes."});
}

}  // namespace
