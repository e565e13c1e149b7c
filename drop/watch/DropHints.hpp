#pragma once
// The hint socket: one long-lived web socket to the Drop service ("v1/socket" of its
// origin) on which the service says something changed. A hint makes the engine look at
// once; a close makes it redial after 2, 4, 8 … s (capped at 900 s, up to a quarter
// more at random), except a 4001 close: signed out, it stays down until started again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "drop/api/DropHTTP.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

inline constexpr std::chrono::seconds kDropHintRedialCap{900};
inline constexpr double kDropHintJitterShare = 0.25;
inline constexpr std::chrono::seconds kDropHintHandshakeLimit{60};
inline constexpr std::size_t kDropHintFrameMaxBytes = 64 * 1024;  // larger frames are ignored
inline constexpr int kDropHintSignedOutCode = 4001;
inline constexpr int kDropHintGoingAwayCode = 1001;

// The kind a text frame carries when it is a hint ("drop" when it names none); none for
// anything else: not JSON, not an object, no "t" of exactly "hint".
std::optional<std::string> dropHintKind(std::string_view frame);

// The socket's address for an origin: "wss" for https; plain "ws" only for a loopback
// origin (tests), so a session token never travels in the clear; none otherwise.
std::optional<std::string> dropHintSocketURL(const SyncOrigin& origin);

// One web-socket connection, as the hint source needs it.
class DropHintConnection {
 public:
  virtual ~DropHintConnection() = default;
  virtual void sendText(std::string text) = 0;
  virtual void close(int code) = 0;  // no callback follows
};

struct DropHintEvents {
  std::function<void()> opened;
  std::function<void(std::string text)> text;
  std::function<void()> binary;
  std::function<void(int code)> closed;  // 0 when no close frame came
};

class DropHintTransport {
 public:
  virtual ~DropHintTransport() = default;
  // Events arrive on the run loop; none after the connection is closed from this side.
  virtual std::unique_ptr<DropHintConnection> connect(std::string url, std::map<std::string, std::string> headers,
                                                      DropHintEvents events) = 0;
};

class DropHintSource {
 public:
  virtual ~DropHintSource() = default;
  virtual void start(std::function<void(std::string kind)> onHint, std::function<void()> onOpen,
                     std::function<void()> onSignedOut) = 0;
  virtual void stop() = 0;
  virtual void ping() = 0;
};

class WebSocketDropHints final : public DropHintSource {
 public:
  using Provider = DropDeviceSource;
  using Log = std::function<void(const std::string&)>;
  using Random = std::function<double()>;  // uniform in [0, 1]
  WebSocketDropHints(DropAPIConfig config, DropSessionSource session, Provider deviceId, DropHintTransport& transport,
                     platform::RunLoop& loop, Log log, Random random = {});
  ~WebSocketDropHints() override;

  void start(std::function<void(std::string kind)> onHint, std::function<void()> onOpen,
             std::function<void()> onSignedOut) override;
  void stop() override;
  void ping() override;

  bool running() const { return running_; }
  std::int64_t failures() const { return failures_; }
  bool connected() const { return connection_ != nullptr; }
  // The delay of the pending redial, for tests.
  std::optional<std::chrono::milliseconds> pendingRedial() const { return redialDelay_; }

 private:
  // Reads the session and then this Mac's device, and dials with them (dial) unless
  // stopped or asked again meanwhile.
  void attempt();
  void dial(std::optional<std::string> token, std::optional<std::string> device);
  void closed(std::uint64_t id, int code);

  DropAPIConfig config_;
  DropSessionSource session_;
  Provider deviceId_;
  DropHintTransport& transport_;
  platform::RunLoop& loop_;
  Log log_;
  Random random_;
  std::function<void(std::string)> onHint_;
  std::function<void()> onOpen_, onSignedOut_;
  bool running_ = false;
  std::int64_t failures_ = 0;
  std::unique_ptr<DropHintConnection> connection_;
  std::uint64_t connectionId_ = 0;
  std::uint64_t sessionAsk_ = 0;  // the session and device reads a dial waits for; a stop forgets them
  std::optional<platform::WorkItem> redial_, handshake_;
  std::optional<std::chrono::milliseconds> redialDelay_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
