#pragma once
// The local server the password clients outside Halvo talk to: one Unix socket in the
// group container, one request frame and one reply per connection, except Chromium
// subscriptions, which stay open for pushes. It runs its own non-blocking loop on a
// thread of its own; every request is checked (peer, then a whole frame within its
// deadline) before it is routed on the main loop. Held connections cost a turn nothing:
// the loop waits on an epoll set and looks only at those with events.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "passwords/bridge/PasswordsBridgePeer.hpp"
#include "passwords/bridge/PasswordsChromiumPairing.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class PasswordsBridgeRouter;

struct PasswordsBridgePush {
  enum class Case { offerPicked, lockChanged, paired };
  Case kind = Case::lockChanged;
  std::string loginID;                      // offerPicked
  bool locked = false;                      // lockChanged
  PasswordsChromiumPairing::KeyHash keyHash{};  // paired: selects the receiver, never sent
  static PasswordsBridgePush offerPicked(std::string id) { return {Case::offerPicked, std::move(id), false, {}}; }
  static PasswordsBridgePush lockChanged(bool locked) { return {Case::lockChanged, {}, locked, {}}; }
  static PasswordsBridgePush paired(const PasswordsChromiumPairing::KeyHash& h) { return {Case::paired, {}, false, h}; }
  // The frame's text.
  std::string message() const;
};

class PasswordsBridgeServer {
 public:
  struct State {
    enum class Case { listening, failed, stopped, anotherHalvoListening };
    Case kind = Case::stopped;
    std::string text;  // listening: the path; failed: the reason
    bool operator==(const State&) const = default;
  };
  struct Target {
    enum class Case { safari, everyone, browser };
    Case kind = Case::everyone;
    PasswordsBrowser browser = PasswordsBrowser::other;
  };
  using SteadyTime = std::chrono::steady_clock::time_point;
  // Who is at the other end of an accepted connection: begun on the bridge thread right
  // after the accept (what must be read at once), and the check it gives back finished
  // on `checks`.
  using PeerCheck = std::function<std::function<PasswordsBridgePeerCheck::Result()>(int fd)>;
  struct Seams {
    PeerCheck peerCheck;
    // Where the checks are finished, each connection's apart, so a check that waits on
    // another program (a browser's version from the package database) holds up neither
    // accepting nor other requests. None: on the bridge thread.
    platform::Executor* checks = nullptr;
    // Time for the deadlines; the loop re-reads it on every wake.
    std::function<SteadyTime()> now;
    platform::Executor* main = nullptr;  // where the router runs
    std::function<void(const std::string&)> log;
    std::function<void(const std::string& name, const std::string& message)> safariPush;  // none here
  };

  // How long a request frame may take to arrive from the accept, and a reply or push to
  // leave: the whole frame, so a peer that trickles a byte at a time is bounded too.
  static constexpr std::chrono::seconds frameDeadline{2};
  // The listening socket's backlog, in connections, and connections accepted per turn of the loop.
  static constexpr int backlog = 16;
  static constexpr std::size_t acceptBatch = 16;
  // Bytes read from one connection per turn of the loop, in bytes.
  static constexpr std::size_t readBudget = 16 * 1024;
  // Ready connections taken from the kernel per turn of the loop.
  static constexpr std::size_t eventBatch = 256;
  // One log line per this while accepts fail for want of descriptors or memory.
  static constexpr std::chrono::seconds acceptLogEvery{60};
  // Dropped sockets the closer thread may have waiting, in descriptors; past it the loop
  // closes them itself, so a closer that falls behind cannot run the process out of them.
  static constexpr std::size_t closerBacklog = 256;
  // Descriptors the process's table holds room for before the loop serves.
  static constexpr int descriptorRoom = 2048;
  // How long the listening socket rests when an accept fails for want of descriptors or
  // memory: the waiting connection keeps it readable, so looking again at once would spin.
  static constexpr std::chrono::milliseconds acceptPause{100};

  PasswordsBridgeServer(std::shared_ptr<PasswordsBridgeRouter> router, Seams seams);
  ~PasswordsBridgeServer();
  PasswordsBridgeServer(const PasswordsBridgeServer&) = delete;
  PasswordsBridgeServer& operator=(const PasswordsBridgeServer&) = delete;

  // Binds and starts the loop. Once: later calls return the first state. It may wait on
  // another process (a copy already at the path is asked whether it answers), so not on
  // the main loop: launch() is for there.
  State start(const std::filesystem::path& socketPath);
  // The same on the bridge's own thread: returns at once. Once, as start().
  void launch(const std::filesystem::path& socketPath);
  State state() const;
  // Ends the loop and closes every connection; the socket file is removed.
  void stop();

  bool hasSubscriber(PasswordsBrowser browser);
  bool push(const PasswordsBridgePush& push, const Target& target);
  void broadcast(const PasswordsBridgePush& push);
  // Makes the loop look at its deadlines again (after the clock moved).
  void wake();

  // For tests: connections now open, waiting for a frame and subscribed, and whether the
  // listening socket rests.
  struct Counts {
    std::size_t open = 0, pending = 0, subscribers = 0;
    bool acceptResting = false;  // the listening socket rests after a failed accept
  };
  Counts counts();

 private:
  struct Loop;
  std::shared_ptr<PasswordsBridgeRouter> router_;
  std::shared_ptr<Loop> loop_;
  std::thread thread_;
};

}  // namespace halvo
