#pragma once
// Stand-in for the system's device-owner check (Touch ID or the account password): the
// person types their login password into a prompt of ours and PAM checks it for the
// user this process runs as.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Task.hpp"

namespace halvo::platform {

struct OwnerCheck {
  enum class Outcome {
    allowed,
    cancelled,      // the person (or the program) closed the prompt
    wrongPassword,  // PAM_AUTH_ERR
    lockedOut,      // PAM_MAXTRIES: too many tries
    failed,         // any other PAM result; `code` and `detail` say which
    unavailable,    // no check can be made here; `detail` says why
  };
  Outcome outcome = Outcome::failed;
  int code = 0;        // the PAM result code of failed
  std::string detail;  // PAM's own text, or why no check can be made

  bool operator==(const OwnerCheck&) const = default;
  // What the check answered, in a sentence to show after a failure's own; empty when
  // there is nothing to add (allowed, cancelled, a plain wrong password).
  std::string said() const;
  static OwnerCheck allowed() { return {Outcome::allowed, 0, {}}; }
  static OwnerCheck cancelled() { return {Outcome::cancelled, 0, {}}; }
  static OwnerCheck wrongPassword() { return {Outcome::wrongPassword, 0, {}}; }
  static OwnerCheck failed(int code, std::string detail) { return {Outcome::failed, code, std::move(detail)}; }
  static OwnerCheck unavailable(std::string why) { return {Outcome::unavailable, 0, std::move(why)}; }
};

// Asks the person for their login password, showing why; none when the prompt was
// cancelled. Main thread. A prompt that stays up between tries (a window of ours) takes
// more than one: after a wrong password it is asked again in place, and told when the
// check is over whatever its outcome.
class PasswordPrompt {
 public:
  virtual ~PasswordPrompt() = default;
  virtual Task<std::optional<std::string>> askPassword(std::string reason) = 0;
  // How many passwords one check may try.
  virtual int tries() const { return 1; }
  // PAM is looking at what was typed.
  virtual void checking() {}
  // The last password was wrong; `left` tries remain, and `said` is what the check
  // answered it (OwnerCheck::said(), empty when PAM said nothing more). None: cancelled.
  virtual Task<std::optional<std::string>> askAgain(int left, std::string said) {
    (void)left;
    (void)said;
    co_return std::nullopt;
  }
  // The check is over; the prompt goes away.
  virtual void finished(bool allowed) { (void)allowed; }
};

class OwnerAuthentication {
 public:
  virtual ~OwnerAuthentication() = default;
  // Why no check can be made here, or none when one can.
  virtual std::optional<std::string> cannotEvaluate() const = 0;
  // Prompts with the reason and checks the answer. Run on the main loop.
  virtual Task<OwnerCheck> evaluate(std::string reason) = 0;
};

// What PAM answered one password, with what tells its refusals apart.
struct PamAnswer {
  int code = 0;                   // pam_authenticate's result
  bool askedForPassword = false;  // whether PAM asked for the password at all
  std::string text;               // pam_strerror of the result
  std::vector<std::string> said;  // PAM's own error and information messages
};

// The user's own password entry, where this process may read it: a locked or empty one
// is turned down by PAM whatever is typed.
enum class PasswordEntry { usable, locked, empty, unknown };
PasswordEntry passwordEntryOf(const std::string& user);
// Whether the PAM stack that checks is the system's own, so that the user's entry above
// is the one its password check reads; `environment` reads a variable (std::getenv).
bool stackReadsSystemEntry(const std::function<const char*(const char*)>& environment);

class PamOwnerAuthentication final : public OwnerAuthentication {
 public:
  struct Options {
    // A service without its own file in /etc/pam.d falls back to PAM's "other" stack.
    std::string service = "halvo";
    // Empty: the login name of this process's real user.
    std::string user;
    // PAM's delay after a failed try, against guessing; tests turn it off.
    bool failDelay = true;
    // What checks a password for the user (it wipes the password); none: PAM.
    std::function<OwnerCheck(const std::string& user, std::string& password)> checker = {};
  };

  // `prompt` may be none until the screens register one; until then no check can be made.
  PamOwnerAuthentication(std::shared_ptr<PasswordPrompt> prompt, Executor& worker, Options options);

  void setPrompt(std::shared_ptr<PasswordPrompt> prompt) { prompt_ = std::move(prompt); }
  const std::shared_ptr<PasswordPrompt>& prompt() const { return prompt_; }
  std::optional<std::string> cannotEvaluate() const override;
  Task<OwnerCheck> evaluate(std::string reason) override;

  // Sorts PAM's answer: a service PAM refused without asking for a password fails at once
  // and says so, rather than reading as a wrong password; a wrong password says why when
  // the account's entry (locked, empty) rules out its own password check.
  static OwnerCheck sort(const PamAnswer& answer, PasswordEntry entry, const std::string& user,
                         const std::string& service);
  // The blocking PAM conversation itself; wipes the password before it returns.
  static OwnerCheck check(const Options& options, const std::string& user, std::string& password);
  // The login name of this process's real user, or none.
  static std::optional<std::string> currentUser();

 private:
  std::shared_ptr<PasswordPrompt> prompt_;
  Executor& worker_;
  Options options_;
};

// Test double: answers from a script, in order; with the script empty an evaluation
// waits until answer() is called, so a test can look while the prompt is "up".
class ScriptedOwnerAuthentication final : public OwnerAuthentication {
 public:
  std::optional<std::string> unavailable;  // what cannotEvaluate() answers

  void script(OwnerCheck next) { scripted_.push_back(std::move(next)); }
  // Completes the oldest waiting evaluation; false when none waits.
  bool answer(OwnerCheck result);
  std::size_t waiting() const { return waiting_.size(); }
  // The reasons asked with, in order.
  const std::vector<std::string>& reasons() const { return reasons_; }

  std::optional<std::string> cannotEvaluate() const override { return unavailable; }
  Task<OwnerCheck> evaluate(std::string reason) override;

 private:
  std::deque<OwnerCheck> scripted_;
  std::deque<Completion<OwnerCheck>> waiting_;
  std::vector<std::string> reasons_;
};

}  // namespace halvo::platform
