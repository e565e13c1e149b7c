#pragma once
// The local stand-in of the remote services on one machine: the account, sync, Drop and
// Cloud routes answered from one database. handle() takes one decoded request at a time and
// runs it in one transaction; a route it does not serve answers 501 with a sentence.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/Result.hpp"
#include "services/ServiceHttp.hpp"
#include "services/ServiceStore.hpp"

namespace halvo::services {

struct ServiceEnvironment {
  std::function<std::int64_t()> nowMs;              // the wall clock, ms since 1970
  std::function<void(const std::string&)> say;      // one line on the services' output
  std::string origin;                               // "http://127.0.0.1:PORT", for links in pages
  // Told, after a request's transaction commits, each account whose Drop state it changed
  // and the kind of change ("drop", "request", "receipt", "group"), and each whose browser
  // ask to open Cloud changed ("cloud_approval"), for the hint socket.
  std::function<void(std::int64_t account, const std::string& kind)> hint = {};
  // What /v1/switches answers for "passwords_sync": whether logins may sync.
  bool passwordsSync = true;
  // Told, after it commits, of a session that signed out, so its hint sockets end with it.
  std::function<void(const std::string& session)> sessionEnded = {};
  // Told, after it commits, of an account whose every session ended (it was locked).
  std::function<void(std::int64_t account)> accountSignedOut = {};
};

enum class AccountMakeError { badEmail, badPassword, exists, store, badHandle, handleTaken };
std::string_view sentence(AccountMakeError e);

struct DropHandleChoice {
  std::string name;  // empty: none picked yet
  std::int64_t tag = 0;
};
// "name#tag" as typed (the name may be empty: a tag held before a name is picked).
std::optional<DropHandleChoice> dropHandleFromText(std::string_view text);

inline constexpr std::int64_t kSweepEveryMs = 60'000;                 // rows past their time are purged this often
inline constexpr std::int64_t kReplayKeepMs = 7LL * 86'400'000;       // an operation id's answer is replayed this long
inline constexpr std::int64_t kEndedRowsKeepMs = 86'400'000;          // an ended ask or challenge is still told of this long
inline constexpr std::int64_t kEndedLinkToldMs = 30LL * 86'400'000;   // an ended link's page says it ended this long (its copies go at once)

class AccountRoutes;
class SyncRoutes;
class DropRoutes;
class CloudRoutes;

class Services {
 public:
  static platform::Result<std::unique_ptr<Services>, StoreError> make(ServiceStore& store, ServiceEnvironment env);
  ~Services();

  ServiceReply handle(const ServiceRequest& request);
  // Asked once a request's head is in, before any of its body is read: a refusal, or none.
  // A route that needs a session refuses a body without one before it is sent.
  std::optional<ServiceReply> admit(const ServiceRequest& head, std::uint64_t declaredBytes);
  // An account made by command rather than by its first sign-in; with a handle, its Drop
  // profile holds that tag (and name) from the start.
  platform::Result<void, AccountMakeError> makeAccount(const std::string& email, const std::string& password,
                                                       const std::optional<DropHandleChoice>& handle = std::nullopt);
  void setOrigin(std::string origin);
  // The account a request's session names, 0 when none or locked (the hint socket's handshake).
  std::int64_t accountOf(const ServiceRequest& request);

 private:
  Services(ServiceStore& store, ServiceEnvironment env);
  // Rows past their clock (sessions, pending sign-ins, codes, tokens, challenges, replays,
  // ended links with their copies) purged in a transaction of their own.
  // True when it swept now: the mailbox is purged too, once the store's lock is let go.
  bool sweep();
  // One request in its transaction, under the store's lock; what it leaves to do after is in `after`.
  // One request in its transaction, under the store's lock.
  ServiceReply answer(const ServiceRequest& request);
  // Files in the kept folder that no row names (a run killed between writing and commit).
  static platform::Result<void, StoreError> sweepOrphans(ServiceStore& store);
  bool hintsFor(const ServiceRequest& request, std::int64_t account) const;
  void addNeighbours(std::int64_t account, std::set<std::int64_t>& into);
  void hintAfter(const ServiceRequest& request, std::int64_t account, std::set<std::int64_t> accounts);
  ServiceStore& store_;
  ServiceEnvironment env_;
  std::unique_ptr<AccountRoutes> account_;
  std::unique_ptr<SyncRoutes> sync_;
  std::unique_ptr<DropRoutes> drop_;
  std::unique_ptr<CloudRoutes> cloud_;
  std::mutex mutex_;  // one request at a time: SQLite has one writer
  std::int64_t lastSweepMs_ = 0;
  bool swept_ = false;
};

}  // namespace halvo::services
