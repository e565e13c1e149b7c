#pragma once
// The account side: accounts, passwords, two-step sign-in, the browser door with PKCE,
// sessions (one table every service reads), security, Confirm tokens, the team config,
// feedback and reviews. Mail the service would send is written to the mailbox folder and
// said on the output.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.hpp"
#include "services/ServiceHttp.hpp"
#include "services/ServiceStore.hpp"
#include "services/Services.hpp"

namespace halvo::services {

inline constexpr std::size_t kMaxEmailBytes = 254;               // an address, as SMTP limits it
inline constexpr std::size_t kMaxPasswordBytes = 1024;           // a password, UTF-8 bytes
inline constexpr std::size_t kMinPasswordBytes = 8;              // a new account's password, UTF-8 bytes
inline constexpr std::uint32_t kPasswordHashIterations = 5'000;  // PBKDF2-SHA256 rounds: a local service, a sign-in under 5 ms
inline constexpr std::int64_t kTwoStepPendingMs = 10 * 60'000;   // a password-checked sign-in waits this long for its code
inline constexpr std::int64_t kTwoStepPauseMs = 10 * 60'000;     // the pause after kTwoStepWrongInARow wrong codes
inline constexpr int kTwoStepWrongInARow = 5;
inline constexpr int kPasswordWrongInARow = 10;                  // wrong passwords before sign-in waits
inline constexpr std::int64_t kPasswordPauseMs = 5 * 60'000;
inline constexpr std::int64_t kSlowPathMs = 7 * 86'400'000;      // a lost two-step turns off after this
inline constexpr std::int64_t kHandoffMs = 10 * 60'000;          // a browser door's code lives this long
inline constexpr std::int64_t kConfirmTokenMs = 5 * 60'000;      // a Confirm token lives this long
inline constexpr std::int64_t kConfirmSkewMs = 5 * 60'000;       // a confirm signature's time may be this far off
inline constexpr std::int64_t kSessionMs = 90LL * 86'400'000;   // a session ends this long after its sign-in
inline constexpr std::int64_t kLockLinkMs = 7LL * 86'400'000;   // a sign-in alert's lock link works this long
inline constexpr int kBackupCodes = 10;
inline constexpr std::int64_t kClientWindowMs = 3'600'000;      // the window each local client's counts below are kept over
inline constexpr int kMaxSignUpsPerClient = 300;                 // new accounts one local user makes in a window
inline constexpr int kMaxAnonymousWritesPerClient = 100;         // reviews and mails asked without a session, one local user, a window
inline constexpr std::int64_t kMailKeepMs = kLockLinkMs;        // a mail file stays this long: as long as its lock link works
inline constexpr std::size_t kMaxFeedbackTextBytes = 64 * 1024;   // a report's text, bytes

// A password a request carries (a sign-in at either door), its key stretched before the
// services' lock is taken; the route uses the stretched key when the salt is still the row's.
struct PreparedPassword {
  std::string email;  // normalised
  std::string password;
  platform::Bytes salt;  // the account's, or a new one for an address without an account
  platform::Bytes hash;
};

class AccountRoutes {
 public:
  AccountRoutes(ServiceStore& store, ServiceEnvironment& env) : store_(store), env_(env) {}
  static platform::Result<void, StoreError> createTables(ServiceStore& store);

  // nullopt: not an account route.
  std::optional<platform::Result<ServiceReply, StoreError>> route(const ServiceRequest& request);
  // The account a request's session names (0: none).
  platform::Result<std::int64_t, StoreError> sessionAccount(const ServiceRequest& request);
  // The new account's id.
  platform::Result<std::int64_t, AccountMakeError> makeAccount(const std::string& email, const std::string& password);
  // A Confirm token of this account for this action, used up when it holds.
  platform::Result<bool, StoreError> takeConfirmToken(std::int64_t account, const std::string& token,
                                                     std::string_view action);
  // The address and password a sign-in request carries, before any lock.
  static std::optional<PreparedPassword> passwordOf(const ServiceRequest& request);
  // The salt of the address's account (none: no account, or one without a password).
  std::optional<platform::Bytes> saltOf(const std::string& email);
  // PBKDF2 of the password with that salt, or with a new salt when there is none.
  static void stretch(PreparedPassword& password, const std::optional<platform::Bytes>& salt);
  // What the next route call may use; cleared by the call after.
  void prepare(std::optional<PreparedPassword> password) { prepared_ = std::move(password); }
  // A mail for the mailbox, written once the request's transaction commits and the store's
  // lock is let go (deliver).
  void mail(const std::string& to, const std::string& subject, const std::string& text);
  struct Letter {
    std::string to, subject, text;
    std::int64_t at = 0;
  };
  // What a committed request leaves to do outside the store's lock: its mail, and the
  // accounts it locked (every session ended), whose hint sockets close.
  struct AfterCommit {
    std::vector<Letter> letters;
    std::vector<std::int64_t> signedOut;
  };
  AfterCommit takeAfterCommit();
  void forgetAfterCommit() { after_ = {}; }
  // Writes a mail file in the mailbox folder and says where (or that it could not).
  static void deliver(const std::filesystem::path& mailbox, const Letter& letter, const std::function<void(const std::string&)>& say);
  // Mail files written before `before` (ms since 1970, from their names) are removed.
  static void purgeMail(const std::filesystem::path& mailbox, std::int64_t before);

  // A locked account's sessions reach only what unlocking needs: the status, a Confirm for
  // the unlock, the unlock itself and a sign-out.
  static bool servedWhileLocked(std::string_view method, std::string_view path);
  // Whether the request's session names a locked account.
  platform::Result<bool, StoreError> sessionLocked(const ServiceRequest& request);

 private:
  using Answer = platform::Result<ServiceReply, StoreError>;
  Answer login(const ServiceRequest& r);
  Answer twoStep(const ServiceRequest& r);
  Answer twoStepLost(const ServiceRequest& r);
  Answer resendVerification(const ServiceRequest& r);
  Answer logout(const ServiceRequest& r);
  Answer browserStart(const ServiceRequest& r, const std::string& provider);
  Answer lockLink(const ServiceRequest& r);
  Answer handoff(const ServiceRequest& r);
  Answer securityStatus(std::int64_t account);
  Answer security(const ServiceRequest& r, std::int64_t account, const std::string& what);
  Answer confirmDevice(const ServiceRequest& r, std::int64_t account);
  Answer confirmKey(const ServiceRequest& r, std::int64_t account);
  Answer feedback(const ServiceRequest& r, std::int64_t account);
  Answer review(const ServiceRequest& r);

  Answer browserSignIn(const ServiceRequest& r, const std::string& provider);

  // A typed password against the address's account; a new address gets its account with it.
  struct PasswordCheck {
    enum class Is { right, wrong, paused, tooManyNew } is = Is::wrong;
    std::int64_t account = 0;
    bool twoStep = false;
    std::optional<std::int64_t> slowOffAt;
  };
  // Wrong passwords count per address and local client: a stranger's tries pause the
  // stranger, never the owner.
  platform::Result<PasswordCheck, StoreError> checkPassword(const std::string& email, const std::string& password,
                                                            const std::string& how, std::int64_t client);
  // The account locked, every session of it ended.
  platform::Result<void, StoreError> lockAccount(std::int64_t account);
  struct ClientTurns {
    std::int64_t since = 0;
    int used = 0;
  };
  // One more of a local client's turns in its window; false once it has used `limit`.
  bool takeTurn(std::map<std::int64_t, ClientTurns>& turns, std::int64_t client, int limit);
  platform::Bytes hashOf(const std::string& password, const platform::Bytes& salt) const;
  // A wrong two-step code counted; true when it starts the pause.
  platform::Result<bool, StoreError> countWrongCode(std::int64_t account, std::int64_t wrongSoFar);
  platform::Result<std::string, StoreError> newSession(std::int64_t account);
  platform::Result<std::int64_t, StoreError> accountFor(const std::string& email, bool makeIfNew,
                                                        const std::optional<std::string>& password,
                                                        const std::string& how);
  platform::Result<std::vector<std::string>, StoreError> newBackupCodes(std::int64_t account);
  std::int64_t now() const { return env_.nowMs(); }

  ServiceStore& store_;
  ServiceEnvironment& env_;
  std::optional<PreparedPassword> prepared_;
  AfterCommit after_;
  std::map<std::int64_t, ClientTurns> signUps_;
  std::map<std::int64_t, ClientTurns> anonymous_;
};

// The local client a request came from, as the counts per client key it (-1: not told).
std::int64_t clientOf(const ServiceRequest& request);

// The 6-digit RFC 6238 code of a key at a 30-second step.
std::string totpCode(platform::ByteView key, std::int64_t step);
// Whether a typed code is the key's at this time, a step either way allowed.
bool totpHolds(platform::ByteView key, std::int64_t nowMs, const std::string& code);

}  // namespace halvo::services
