#pragma once
// The hint socket ("/v1/socket"): a web socket per signed-in home on which the services say
// "look now" when a drop, receipt, friend request or browser ask of its account changes, so
// no home waits for its next poll. Each socket waits in poll() on its connection and a pipe
// of its own; idle, nothing wakes.
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "services/ServiceHttp.hpp"

namespace halvo::services {

inline constexpr std::size_t kMaxHintFrameBytes = 4 * 1024;   // a frame a home sends (pings, a close), bytes
inline constexpr std::size_t kMaxHintsQueued = 64;            // hints waiting for one slow socket
inline constexpr int kHintSignedOutCode = 4001;               // the close a home without a session gets
// Open hint sockets at once: half the listener's connections, so sockets that never end
// cannot take every connection from the requests.
inline constexpr std::size_t kMaxHintSockets = 32;

// The Sec-WebSocket-Accept value of a handshake's key.
std::string hintAcceptOf(std::string_view key);
// One server frame: FIN, the opcode, an unmasked payload.
std::string hintFrame(std::uint8_t opcode, std::string_view payload);

class HintHub {
 public:
  // Wakes every socket of the account with a hint of this kind ("drop", "request", "receipt").
  void notify(std::int64_t account, std::string_view kind);
  // Answers the handshake on fd and pushes the account's hints until the home closes, the
  // connection breaks or stopFd becomes readable; fd is closed at the end. Account 0 (no
  // session) is told so with a 4001 close. `early` holds frames sent with the handshake.
  void serve(const ServiceRequest& request, std::int64_t account, int fd, int stopFd, std::string early = {});

 private:
  struct Watcher {
    std::int64_t account;
    int pipe[2];
    std::deque<std::string> kinds;
  };
  std::mutex mutex_;
  std::list<Watcher> watchers_;
};

}  // namespace halvo::services
