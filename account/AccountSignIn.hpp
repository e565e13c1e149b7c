#pragma once
// The account sign-in: e-mail and password with the second step, provider and browser
// sign-in through the family's shared flow, sign-out and the verification link again.
// A finished sign-in of any kind leaves the session ("halvoAccountSession") and e-mail
// ("halvoAccountEmail") in the keychain and publishes the e-mail; every account-bound
// feature reads the session through storedSession() or the same rule over the keychain. A
// session the keychain refused is kept in memory for the run instead. Main loop only; a
// sign-in's keychain writes run on the queue it is given and are awaited there.
//
// The program has one, made and configured once by the composition root and handed to
// whoever reads the account. Until configured it is signed out and sends nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/AccountServices.hpp"
#include "account/TwoStep.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"
#include "platform/Result.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class Executor;
class Http;
class KeychainStore;
class RunLoop;
class UserDefaults;
}  // namespace platform
namespace quorvo {
class QuorvoSignInFlow;
namespace signin {
class PendingStore;
class SignInVault;
}  // namespace signin
}  // namespace quorvo

inline constexpr std::string_view kAccountSessionItem = "halvoAccountSession";
inline constexpr std::string_view kAccountEmailItem = "halvoAccountEmail";
inline constexpr std::string_view kProviderSignInPendingItem = "halvoProviderSignInPending";
inline constexpr std::chrono::seconds kAccountRequestTimeLimit{20};
// In the user defaults, true from a sign-out (or a sign-in whose session the keychain would
// not keep) until a sign-in the keychain keeps: a session the keychain still holds then is
// not this Mac's any more.
inline constexpr std::string_view kAccountSignedOutKey = Settings::accountSignedOut.key;

// The session for every account-bound reader: this run's (a sign-in the keychain refused)
// when there is one, else the keychain's, none while the sign-out mark is set.
std::optional<std::string> storedAccountSession(
    const std::optional<std::string>& thisRun,
    const std::function<std::optional<std::string>(std::string_view account)>& readString,
    const platform::UserDefaults* defaults);
// Reads a keychain item with the caller waiting for nothing: its text (none when missing
// or unreadable) goes to `done`, on any thread, once. Reads answer in the order asked.
using AccountItemReadLater =
    std::function<void(std::string_view account, std::function<void(std::optional<std::string>)> done)>;
// The same rule for a request, which awaits it: this run's session and the sign-out mark
// are looked at on the caller's loop, and the keychain's item is read by `readLater`, so
// the loop never waits on the keychain and requests go out in the order they asked.
platform::Task<std::optional<std::string>> readStoredAccountSession(std::optional<std::string> thisRun,
                                                                    AccountItemReadLater readLater,
                                                                    const platform::UserDefaults* defaults);

struct SignedIn {
  std::string email;        // trimmed, lower-cased; empty when the service gave none
  bool sessionKept = true;  // false: the keychain refused the session, so it lasts this run
  bool taken = true;        // false: a sign-out came before the keychain answered
  bool operator==(const SignedIn&) const = default;
};

struct SignInError {
  enum class Kind { twostepNeeded, twostep, invalidCredentials, emailUnverified, rateLimited, network, server, signedOutMeanwhile };
  Kind kind = Kind::server;
  std::optional<TwoStepPending> pending;  // twostepNeeded
  TwoStepFailure failure;                 // twostep
  bool operator==(const SignInError&) const = default;
  static SignInError of(Kind k) { return {k, std::nullopt, {}}; }

  std::string message(const AccountOrigins& origins = {}, std::string_view timeZone = {}) const;
};

using SignInResult = platform::Result<SignedIn, SignInError>;

struct AccountSignInDependencies {
  platform::Http* http = nullptr;
  AccountKeychain keychain;
  std::function<bool()> installedWithHomebrew;  // the recorded install source
  bool sendsRequestRef = true;
  AccountOrigins origins;
  std::function<bool(const std::string&)> openURL;  // the default browser
  std::function<void(const std::string&)> log;      // one account line; the system log when unset
  std::function<void(const std::string&)> flowLog;  // "QuorvoSignIn: " lines; the system log when unset
  platform::UserDefaults* defaults = nullptr;       // keeps the sign-out mark; none: no mark
  // Where a sign-in's keychain writes run, one at a time in the order asked: a slow
  // keychain is waited for there, never on the loop. None: on the caller's thread.
  platform::Executor* keychainQueue = nullptr;
};

class AccountSignIn {
 public:
  AccountSignIn();
  ~AccountSignIn();
  AccountSignIn(const AccountSignIn&) = delete;
  AccountSignIn& operator=(const AccountSignIn&) = delete;

  // Sets the live dependencies, makes the shared flow over the keychain store and
  // restores the published e-mail from the keychain (no request).
  void configure(AccountSignInDependencies deps, platform::RunLoop& loop, platform::KeychainStore& store,
                 std::string keychainService);

  // None while nobody is signed in.
  const std::optional<std::string>& accountEmail() const { return email_; }
  void setAccountEmail(std::optional<std::string> email);
  platform::Signal<std::optional<std::string>>& accountEmailValues() { return values_; }

  platform::Task<SignInResult> signIn(std::string email, std::string password);
  platform::Task<SignInResult> submitTwoStep(TwoStepPending pending, std::string email, TwoStepAnswer answer);
  platform::Task<platform::Result<WallTime, TwoStepFailure>> twoStepLost(TwoStepPending pending);
  platform::Task<std::optional<int>> resendVerification(std::string email);
  // A removal the keychain refuses is logged and told as the flow's outcome; the session it
  // kept is never read again.
  void signOut();
  // The session of this run's sign-in the keychain refused, else the keychain's (none while
  // the sign-out mark is set).
  std::optional<std::string> storedSession() const;
  // Only the session the keychain refused; none once a sign-in is kept or after a sign-out.
  const std::optional<std::string>& sessionThisRun() const { return sessionThisRun_; }
  // The shared provider and browser sign-in flow; none before configure().
  std::shared_ptr<quorvo::QuorvoSignInFlow> signInFlow() const { return flow_; }

  // The shared flow's finish step: completes the sign-in with what the exchange gave.
  platform::Task<SignedIn> finishProviderSignIn(std::string token, std::string email) {
    return completeSignIn(std::move(token), std::move(email));
  }

  const AccountOrigins& origins() const { return deps_.origins; }
  static std::string signInSentence(const std::string& email);
  // The above, and that the sign-in lasts this run when the keychain refused its session.
  static std::string signInSentence(const SignedIn& signedIn);
  static constexpr std::string_view kSessionNotKeptSentence =
      "The keychain didn't keep the session, so Halvo will ask you to sign in again after it restarts.";
  static constexpr std::string_view kSignedOutMeanwhileSentence = "Signed out before the sign-in finished.";
  static constexpr std::string_view kSignOutNotRemovedSentence =
      "Signed out. The keychain didn't remove this Mac's sign-in, but Halvo won't use it again.";

 private:
  struct Answer {
    int status = 0;
    std::string body;
  };
  platform::Task<std::optional<Answer>> post(std::string path, std::string body, std::optional<std::string> bearer);
  platform::Task<SignedIn> completeSignIn(std::string token, std::string email);
  void announceSignIn(const SignedIn& signedIn);
  void log(const std::string& line) const;
  void markSignedOut(bool marked);
  WallTime now() const;

  AccountSignInDependencies deps_;
  platform::RunLoop* loop_ = nullptr;
  std::unique_ptr<quorvo::signin::SignInVault> vault_;
  std::unique_ptr<quorvo::signin::PendingStore> store_;
  std::shared_ptr<quorvo::QuorvoSignInFlow> flow_;
  std::optional<std::string> email_;
  std::optional<std::string> sessionThisRun_;
  std::uint64_t signOuts_ = 0;  // a sign-in whose writes a sign-out overtook takes no effect
  platform::Signal<std::optional<std::string>> values_;
};

}  // namespace halvo
