#pragma once
// The hint socket ("/v1/socket"): a web socket per signed-in home on which the services say
// "look now" when a drop, receipt, friend request or browser ask of its account changes, so
// no home waits for its next poll. The listener hands each upgraded connection over; one
// thread of the hub waits in poll() on all of them and a pipe, so an open socket holds no
// thread and idle, nothing wakes. A socket lives as long as its session.
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "services/ServiceHttp.hpp"
#include "services/ServiceListener.hpp"

namespace halvo::services {

inline constexpr std::size_t kMaxHintFrameBytes = 4 * 1024;     // a frame a home sends (pings, a close), bytes
inline constexpr std::size_t kMaxHintPendingBytes = 64 * 1024;  // answers waiting for one slow socket, bytes; past it the socket ends
inline constexpr int kHintSignedOutCode = 4001;                 // the close a home without a session gets
inline constexpr std::size_t kMaxHintSocketsPerAccount = 8;     // open hint sockets of one account (its homes)
inline constexpr std::size_t kMaxHintSockets = 512;             // open hint sockets, all accounts
inline constexpr std::size_t kMaxHintSocketsPerClient = 64;     // open hint sockets of one local user, all its accounts
// The other local users together hold at most kMaxHintSockets less one user's share: the
// person who runs the services always has that share.
inline constexpr std::chrono::seconds kHintSessionRecheck{30};  // how often each socket's session is looked at again

// The Sec-WebSocket-Accept value of a handshake's key.
std::string hintAcceptOf(std::string_view key);
// One server frame: FIN, the opcode, an unmasked payload.
std::string hintFrame(std::uint8_t opcode, std::string_view payload);

class HintHub {
 public:
  // `signedIn` says whether a session still names an account; a socket whose session ended
  // (expired, its account gone) is closed with 4001 at its next look.
  // `ownUser` is the local user whose share the others leave free (none: this process's own).
  explicit HintHub(std::function<bool(const std::string& session)> signedIn = {}, std::optional<std::uint32_t> ownUser = std::nullopt);
  ~HintHub();
  HintHub(const HintHub&) = delete;
  HintHub& operator=(const HintHub&) = delete;

  // Wakes every socket of the account with a hint of this kind ("drop", "request", "receipt").
  void notify(std::int64_t account, std::string_view kind);
  // The handshake's answer for the account its session names (0: none, told so with a 4001
  // close once open): a 101 whose connection the hub then keeps, or a refusal.
  ServiceUpgradeAnswer upgrade(const ServiceRequest& request, std::int64_t account);
  // A session signed out: its sockets are closed with 4001 now.
  void sessionEnded(const std::string& session);
  // Every session of the account ended (it was locked): all its sockets are closed with 4001 now.
  void accountSignedOut(std::int64_t account);
  // Every socket is closed with a going-away close (the listener stops).
  void stop();
  // Open sockets (those counted against the limits).
  std::size_t openSockets();

 private:
  struct Socket {
    int fd = -1;
    std::int64_t account = 0;
    std::optional<std::uint32_t> user;  // the local user of its connection
    std::string session;
    std::string in, out;
    std::function<void()> release;
    bool closing = false;  // a close was queued: once sent, the connection is let go
  };
  void adopt(Socket socket);
  void loop();
  void wake();
  void queueTo(Socket& s, std::string frame);
  bool flush(Socket& s);
  void readFrom(Socket& s);
  bool isOwn(const std::optional<std::uint32_t>& user) const { return user && user == ownUser_; }
  // A counted socket gives its slots back; under mutex_.
  void release(const Socket& s);

  std::function<bool(const std::string&)> signedIn_;
  std::mutex mutex_;  // guards everything below but `sockets_`, the loop's own
  std::vector<Socket> handed_;
  std::vector<std::pair<std::int64_t, std::string>> hints_;
  std::vector<std::string> ended_;
  std::vector<std::int64_t> endedAccounts_;
  std::optional<std::uint32_t> ownUser_;
  std::map<std::uint32_t, std::size_t> perClient_;
  std::size_t others_ = 0;  // sockets of every user but ownUser_ (or none told)
  std::size_t open_ = 0;                      // sockets handed out or kept
  std::map<std::int64_t, std::size_t> perAccount_;
  bool stopping_ = false;
  int wake_[2] = {-1, -1};
  std::list<Socket> pending_;  // handshakes answered whose connections are not handed over yet
  std::list<Socket> sockets_;  // the loop's own
  std::thread thread_;
};

}  // namespace halvo::services
